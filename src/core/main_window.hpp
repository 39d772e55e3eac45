#pragma once
// The main window's life: the login gate at creation, the show sequence, the
// close query, the exit sequence, the menu and tray commands.
#include <functional>
#include <string>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/lang.hpp"
#include "core/settings.hpp"

namespace qz {

class LoginWindow;

class MainWindow {
public:
    explicit MainWindow(App& app);

    // Operations of the other subsystems that the window's life calls. Each is
    // wired in when the application is put together; an unset one does nothing
    // (and a step that needs a result counts as failed).
    struct Operations {
        // show sequence
        std::function<bool()> build_area_list;         // step 1; false or unset: fallback
        std::function<void()> select_first_area;       // step 1 fallback
        std::function<void()> click_current_area;      // step 2
        std::function<void()> apply_route_type;        // step 4
        std::function<bool(std::string&)> getlocaldns; // step 6
        // exit sequence, in the order they run
        std::function<void()> delrouterlist, delrouterlist2, delrouterlistip, delrouterlistdns;
        std::function<void()> restore_default_route;   // fillrouterlistdef2 + addrouterlistdef2
        std::function<void()> setlocaldns;             // put back the adapter's own DNS servers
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
    } ops;

    Settings settings;

    // FormCreate: the login gate. Returns false when the login did not succeed
    // (the exit sequence has then run and the process is ending).
    bool FormCreate();
    void FormShow();
    void mainshowTimer();
    bool FormCloseQuery();
    // The exit sequence; it always ends the process.
    void FormClose();
    // The exit sequence at the end of the Windows session (shutdown, restart,
    // log-off), without the close query: no question, no message, the
    // network put back first, settings that fail the check not saved. It
    // always ends the process.
    void end_session();
    // Why the program holds the end of the session for a moment, for the
    // system's shutdown screen.
    std::string end_session_reason() const;
    // Close(): the close query, then the exit sequence when it allows.
    void Close();
    void FormKeyPress(char key);

    // Menu and tray commands.
    void N11Click();
    void N3Click();
    void N4Click();
    void N1Click();    // About
    void N14Click();
    void L2TPQ1Click();
    void N15Click();
    void onechangelineClick();
    void N9Click();    // show the main window
    void N7Click();    // exit
    void N5Click();
    void N6Click();
    void N16Click();
    void N8Click();    // About
    void tray_left_click();
    // Controls and window events.
    void btn_connClick();
    void btn_disconnClick();
    void btn_conn2Click();
    void rb_pptpClick();
    void rb_lp2pClick();
    // WM_HOTKEY: the registered hot key was pressed.
    void HotKeyDown();

    // Binds the window's own commands (menus, tray, the connection buttons,
    // the mode buttons, Enter, the hot key) and declares its controls without
    // an action. The other subsystems bind theirs when the client is put
    // together.
    void bind_commands(CommandTable& table);

    void about_box();
    const Texts& texts() const { return texts_; }
    // "2" arms the show sequence; private to the window's life.
    std::string ShowSequencePending;

private:
    void remember_and_save();
    void put_network_back();
    void finish_exit();
    App& app_;
    Texts texts_;
    TimerClaim mainshow_claim_;
};

}  // namespace qz
