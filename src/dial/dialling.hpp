#pragma once
// The dialling subsystem: the connect sequence (btn_connClick and its twin),
// the five timers that watch a dial and a connection (progress, the 14-s
// time-out, the after-connect actions, traffic and online time, the drop
// watcher with redial), and the disconnect (btn_disconnClick, its twin and
// clearvpnentry).
//
// The connection's own values (server, entry name, unique id, start time,
// handle, report flag) live here; other subsystems get them as a copy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/app.hpp"
#include "core/lang.hpp"
#include "dial/dial_lines.hpp"
#include "ports/ras.hpp"

namespace qz {

class Settings;

// What only the connection owns. Window thread; workers get a copy.
struct Connection {
    std::string DialServer;
    std::string DialEntryName;
    std::string SessionUniqueId;
    std::chrono::system_clock::time_point ConnectStartTime{};
    std::uint64_t VpnConnHandle = 0;
    bool StatusReportOff = true;
};

// The drop watcher stops for good after this many redials in a process's life.
inline constexpr int kRedialLimit = 1000;
// The status query polls a hang-up every 50 ms for at most 3000 ms.
inline constexpr int kHangUpPollMs = 50;
inline constexpr int kHangUpLimitMs = 3000;

class Dialling {
public:
    // Operations of other subsystems the dial calls; each is wired in when
    // the client is put together. An unset one does nothing (and a step that
    // needs a result counts as succeeded, except where noted).
    struct Operations {
        // Cache and cookie cleaning before a connect; false ends the connect
        // silently.
        std::function<bool()> clean_before_connect;
        // The routes that must exist before the tunnel (node route, the
        // local-network block on or off); server: the plain server address.
        std::function<void(const std::string& server)> routes_before_dial;
        // The L2TP preparation's service restart; its result.
        std::function<bool()> forcel2tpsettings;
        // Tunnel up: the route set and the chosen DNS servers.
        std::function<void()> tunnel_up;
        // Tunnel down: the connection's routes and the DNS servers go back.
        std::function<void()> tunnel_down;
        // Stops a running batch speed test (the connection came online).
        std::function<void()> stop_speed_test;
        // One automatic line change (line switching).
        std::function<void()> autochangelineTimer;
        // Starts the stop report from a copy of the connection taken before
        // the hang-up (session reports).
        std::function<void(const Connection&)> stop_report;
        // The network-change journal: the entry name is recorded before the
        // entry is written (false: it could not be recorded, so the entry is
        // not written) and forgotten once the entry is deleted.
        std::function<bool(const std::string& entry)> record_entry;
        std::function<void(const std::string& entry)> forget_entry;
    } ops;

    Dialling(App& app, RasDialer& ras, Settings& settings);
    Dialling(const Dialling&) = delete;
    Dialling& operator=(const Dialling&) = delete;

    // Connect: the user's command, and the twin the line change calls.
    void btn_connClick();
    void btn_conn2Click();
    // Disconnect: the user's command, and the twin the line change calls.
    void btn_disconnClick();
    void btn_disconn2Click();
    // Hang up what is left of the current dial and delete its entry.
    void clearvpnentry();
    // The mode buttons.
    void rb_pptpClick();
    void rb_lp2pClick();

    // Timer ticks.
    void dialupstatusTimer();
    void dialupcheckTimer();
    void Timer2Timer();
    void rast12Timer();
    void autodialstatusTimer();
    // The computer woke from sleep: the drop watcher, when it runs, checks the
    // connection now instead of at its next tick.
    void resume_check();

    // The two control states of the main window.
    void idle_controls();
    void dialling_controls();

    const Connection& connection() const { return conn_; }
    // The dial state as the notifier and the status query leave it.
    std::uint32_t dial_state() const { return dial_state_; }
    std::string state_text() const;
    // The row that had the focus when the connect command ran.
    std::shared_ptr<ps> CurrentLineNode;
    int RedialCount = 0;
    // A connect sequence is running (it can wait for the pre-dial reply or a
    // service restart); a second one is refused meanwhile.
    bool connecting() const { return connecting_; }
    // The generator of group-line draws and unique ids, seeded once.
    std::mt19937& random() { return random_; }
    // The error text shown for a dial error code, in the current language.
    std::string dial_error_text(std::uint32_t code) const;

private:
    void connect(bool twin);
    void connect_sequence(bool twin);
    void disconnect(bool keep_autochange);
    void connected_actions();
    void error_exit(std::uint32_t code);
    void restart_autochange();
    void query_status();
    bool hang_up_and_wait(std::uint64_t handle);
    void delete_dial_entry();
    void reset_counters();
    std::optional<RasStatistics> counters();
    std::string long_failure_message() const;
    bool prepare_l2tp();   // false: the attempt ended
    void on_dial_event(std::uint64_t handle, std::uint32_t state);

    App& app_;
    RasDialer& ras_;
    Settings* settings_;
    Texts texts_;
    Connection conn_;
    std::uint32_t dial_state_ = 0;
    // The traffic counters start from here after a reset.
    RasStatistics counter_base_{};
    std::uint64_t counter_handle_ = 0;
    bool connecting_ = false;
    // Raised by every disconnect: a connect sequence that waited sees it and
    // ends instead of dialling after the user disconnected.
    std::uint64_t disconnects_ = 0;
    std::mt19937 random_;
    // The five timers of the dial and the connection belong to this subsystem.
    TimerClaim dialupstatus_, dialupcheck_, timer2_, rast12_, autodialstatus_;
};

}  // namespace qz
