#pragma once
// The dialling subsystem: the connect sequence (btn_connClick and its twin),
// the five timers that watch a dial and a connection (progress, the 14-s
// time-out, the after-connect actions, traffic and online time, the drop
// watcher with redial), and the disconnect (btn_disconnClick, its twin and
// clearvpnentry).
//
// The connection's own values (server, entry name, unique id, start time,
// handle, report flag: core/connection.hpp) are owned here; other subsystems
// get them as a copy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/app.hpp"
#include "core/connection.hpp"
#include "core/lang.hpp"
#include "dial/dial_lines.hpp"
#include "ports/ras.hpp"

namespace qz {

class Settings;

// The drop watcher stops for good after this many redials in a process's life.
inline constexpr int kRedialLimit = 1000;
// The status query polls a hang-up every 50 ms for at most 3000 ms.
inline constexpr int kHangUpPollMs = 50;
inline constexpr int kHangUpLimitMs = 3000;
// The redial interval in seconds is taken up to this, so that it fits a
// timer's interval in milliseconds.
inline constexpr long long kRedialMaxSeconds = 2147483;

// Where the connection is. One value, owned by Dialling; every click, tick,
// reply and RAS event is taken against it.
//   Idle       nothing dialled (after a failed attempt or a drop too)
//   Preparing  the connect sequence runs; it can wait (cache cleaning, the
//              pass of pending messages, the L2TP service restart, the
//              pre-dial reply) with the window answering
//   Dialling   the dial is under way: progress, the 14-s time-out
//   Connected  the tunnel is up: traffic display, the drop watcher, reports
//   HangingUp  the one teardown runs
enum class ConnectionPhase { Idle, Preparing, Dialling, Connected, HangingUp };

// Who asked for a connect.
enum class ConnectOrigin {
    User,     // the connect button, Enter, the tray and list menu items
    Change,   // the automatic, one-click or hot-key line change
    Redial,   // the drop watcher, or its retry after a failed redial
};

// The ways a connection or an attempt ends; each runs the same teardown and
// differs only in what the user is told.
enum class Ending {
    Disconnect,     // the user's disconnect (and a status reply ending the session)
    ChangeHangUp,   // the line change's own hang-up: the automatic change keeps running
    DialError,      // the dial failed with a RAS error code
    TimeOut,        // the dial did not finish in 14 s
    Drop,           // the tunnel went down
    StartFailed,    // reading the credentials back or starting the dial failed
    Exit,           // the exit sequence
};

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
        // The L2TP preparation's service restart; false: it failed (the
        // switch could not be written).
        std::function<bool()> forcel2tpsettings;
        // Records the switch as it is before it is first changed; false: not
        // recorded, so it must not be changed.
        std::function<bool()> record_prohibit_ipsec;
        // Tunnel up: the route set and the chosen DNS servers.
        std::function<void()> tunnel_up;
        // Tunnel down: the connection's routes and the DNS servers go back.
        std::function<void()> tunnel_down;
        // Stops a running batch speed test (the connection came online).
        std::function<void()> stop_speed_test;
        // The automatic line change (line switching owns its timer): armed
        // after the user's dial has started, stopped by the user's
        // disconnect, and restarted at once (when it runs) after a dial error
        // and after the 14-s check.
        std::function<void()> arm_autochange;
        std::function<void()> stop_autochange;
        std::function<void()> restart_autochange;
        // The session reports (they own their timers): started when a
        // connection dialled with issued credentials comes up, stopped at
        // every end.
        std::function<void()> start_reports;
        std::function<void()> stop_reports;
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
    ~Dialling();
    Dialling(const Dialling&) = delete;
    Dialling& operator=(const Dialling&) = delete;

    // Connect: the user's command (acts only while the connect button could
    // be clicked: idle), and the twin the line change calls.
    void btn_connClick();
    void btn_conn2Click();
    // Disconnect: the user's command, and the twin the line change calls.
    void btn_disconnClick();
    void btn_disconn2Click();
    // The exit sequence's hang-up: the teardown without a word to the user.
    void end_for_exit();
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
    // The computer woke from sleep: a connection is checked now instead of
    // at the drop watcher's next tick.
    void resume_check();

    // The two control states of the main window.
    void idle_controls();
    void dialling_controls();

    ConnectionPhase phase() const { return phase_; }
    // Raised by every start and every end of an attempt: code that waited
    // compares it with the number it saw before the wait.
    std::uint64_t attempt() const { return attempt_; }
    const Connection& connection() const { return conn_; }
    // The dial state as the notifier and the status query leave it.
    std::uint32_t dial_state() const { return dial_state_; }
    std::string state_text() const;
    // The row that had the focus when the connect command ran.
    std::shared_ptr<ps> CurrentLineNode;
    int RedialCount = 0;
    // A connect sequence is running; a second one is refused meanwhile.
    bool connecting() const { return phase_ == ConnectionPhase::Preparing; }
    // The generator of group-line draws and unique ids, seeded once.
    std::mt19937& random() { return random_; }
    // The error text shown for a dial error code, in the current language.
    std::string dial_error_text(std::uint32_t code) const;

private:
    // Every change of the phase; VpnConnected follows it.
    void set_phase(ConnectionPhase phase);
    void connect(ConnectOrigin origin);
    void connect_sequence(ConnectOrigin origin, std::uint64_t attempt);
    // The attempt numbered `attempt` no longer runs: it was ended (or
    // replaced) while the sequence waited, or the window is closing.
    bool ended(std::uint64_t attempt) const;
    // The one teardown of every way out: the stop report when due, the
    // status texts of the way, the controls, the timers, the hang-up and the
    // entry, the tunnel's routes and DNS servers. Ends in Idle.
    void end_connection(Ending how, std::uint32_t code = 0);
    void connected_actions();
    void redial();
    void schedule_redial_retry();
    void query_status();
    bool hang_up_and_wait(std::uint64_t handle);
    void delete_dial_entry();
    void reset_counters();
    std::optional<RasStatistics> counters();
    std::string long_failure_message() const;
    bool prepare_l2tp(std::uint64_t attempt);   // false: the attempt ended
    void on_dial_event(std::uint64_t handle, std::uint32_t state);

    App& app_;
    RasDialer& ras_;
    Settings* settings_;
    Texts texts_;
    Connection conn_;
    ConnectionPhase phase_ = ConnectionPhase::Idle;
    ConnectOrigin origin_ = ConnectOrigin::User;
    std::uint64_t attempt_ = 0;
    std::uint32_t dial_state_ = 0;
    // The traffic counters start from here after a reset.
    RasStatistics counter_base_{};
    std::uint64_t counter_handle_ = 0;
    // A redial that failed is tried again at the redial interval.
    OneShot redial_retry_;
    std::mt19937 random_;
    // The five timers of the dial and the connection belong to this subsystem.
    TimerClaim dialupstatus_, dialupcheck_, timer2_, rast12_, autodialstatus_;
};

}  // namespace qz
