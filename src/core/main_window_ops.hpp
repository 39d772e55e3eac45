#pragma once
// The operations of the other subsystems that the main window's life calls,
// apart from the window so that a subsystem can wire its own in without
// depending on the window's controller.
#include <functional>
#include <string>

namespace qz {

// Operations of the other subsystems that the window's life calls. Each is
// wired in when the application is put together; an unset one does nothing
// (and a step that needs a result counts as failed).
struct MainWindowOperations {
    // show sequence
    std::function<bool()> build_area_list;         // step 1; false or unset: fallback
    std::function<void()> select_first_area;       // step 1 fallback
    std::function<void()> click_current_area;      // step 2
    std::function<void()> apply_route_type;        // step 4
    std::function<void()> read_own_dns;            // step 6: the adapter's own DNS servers (getlocaldns)
    std::function<void()> load_dns_choice;         // step 7: the DNS choice from the registry
    // exit sequence, in the order they run
    std::function<void()> stop_speed_test;         // SpeedTestRunning cleared
    std::function<void()> delrouterlist, delrouterlist2, delrouterlistip, delrouterlistdns;
    std::function<void()> restore_default_route;   // fillrouterlistdef2 + addrouterlistdef2; LocalBlockApplied cleared
    std::function<void()> setlocaldns;             // put back the adapter's own DNS servers; DnsChangedFlag Own
    std::function<void()> clearvpnentry;           // hang up, delete the dial-up entry
    // commands (the dialling subsystem fills the connection's)
    std::function<void()> disconnect;              // btn_disconnClick
    std::function<void()> connect;                 // btn_connClick
    std::function<void()> connect2;                // btn_conn2Click (the line change's dial)
    std::function<void()> disconnect2;             // btn_disconn2Click (the line change's hang-up)
    std::function<void()> rb_pptp;                 // rb_pptpClick
    std::function<void()> rb_lp2p;                // rb_lp2pClick
    // HotKeyDown; unset: the hot key clicks the one-click line change
    std::function<void()> hotkey;
    std::function<void()> reload_lines;            // N14Click
    std::function<void()> force_l2tp;              // L2TPQ1Click
    std::function<void()> one_change_line;         // onechangelineClick
    std::function<void()> resumed;                 // the computer woke from sleep
    std::function<void()> open_register, open_recharge, open_password, open_advanced;
    // the login window, shown modally at creation
    std::function<void()> run_login;
};

}  // namespace qz
