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
// reply and RAS event is taken against it, and it holds the work that is
// going to dial: Idle means nothing will dial unless someone asks.
//   Idle           nothing dialled and nothing pending
//   Preparing      the connect sequence runs; it can wait (cache cleaning, the
//                  pass of pending messages, the L2TP service restart, the
//                  pre-dial reply, a message box) with the window answering
//   Dialling       the dial is under way: progress, the 14-s time-out
//   Connected      the tunnel is up: traffic display, the drop watcher, reports
//   HangingUp      the one teardown runs
//   ChangePending  a line change has hung up (or restarts after a failed
//                  dial) and waits (its cleaning, its pause) before it dials
//   RedialPending  an attempt of a redial ended; its retry waits for the
//                  redial interval
// Each has its attempt number (attempt()): every start, every end and every
// pending step raises it, and code that waited acts only while the number it
// took is still the current one.
//
// What each event does in each phase (the transition table; "-" changes
// nothing, "supersedes" drops the pending work and starts the user's dial):
//
//  event \ phase       Idle      Preparing   Dialling    Connected  HangingUp ChangePending RedialPending
//  user connect        Preparing -           -           -          -         supersedes    supersedes
//  user disconnect     teardown  teardown    teardown    teardown   -         teardown      teardown
//  exit                teardown  teardown    teardown    teardown   -         teardown      teardown
//  progress tick       -         -           up/error    -          -         -             -
//  14-s tick           -         -           up/timeout  -          -         -             -
//  drop watcher tick   -         -           -           drop?      -         -             -
//  RAS event, its dial -         -           recorded    recorded   -         -             -
//  RAS event, stale    -         -           -           -          -         -             -
//  status reply token  -         -           -           teardown   -         -             -
//  stale status reply  -         -           -           -          -         -             -
//  automatic change    change    change      change      change     -         - (busy)      change
//  hot key             change    change      change      change     -         - (busy)      change
//  box closes          its attempt only: the step after a box acts while the box's attempt is current
//
// ("busy": a change under way refuses another; the hot key says so in its
// box.) "teardown" ends in Idle, or in RedialPending for an attempt of a redial
// that ended by anything but the user's disconnect, the exit or a change;
// "change" hangs up and goes to ChangePending; a pending change dials when its
// pause ends, a pending redial when its retry is due (both only while their
// attempt is current).
enum class ConnectionPhase { Idle, Preparing, Dialling, Connected, HangingUp, ChangePending, RedialPending };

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
    Failed,         // the connect sequence's own failure exits: told like a disconnect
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
    // The line change's steps. The change takes the current attempt number
    // at its very first step and hands it here: the hang-up ends what runs
    // and makes the change pending (the number it carries from then on is
    // returned; nothing when `seen` is no longer current). The dial is the
    // twin's, for the pending change only. A change that gives up (its
    // cleaning failed) leaves Idle.
    std::optional<std::uint64_t> hang_up_for_change(std::uint64_t seen);
    std::uint64_t pend_change();
    void dial_for_change(std::uint64_t change);
    void drop_change(std::uint64_t change);
    // The connect sequence's failure exits (and those of the steps it calls):
    // told like the disconnect command, but an attempt of a redial is tried
    // again.
    void fail_attempt();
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

    // The one wait of an attempt. Every step that lets window messages
    // through while it waits (a responsive wait, a pass of pending messages,
    // a message box, a request awaited with the window answering, the cache
    // cleaning, a service restart) runs inside it; the answer says whether
    // the attempt numbered `attempt` is still the current one afterwards
    // (and the window not closing). What comes after acts only if it is.
    bool wait(std::uint64_t attempt, const std::function<void()>& step);
    bool current(std::uint64_t attempt) const;

    ConnectionPhase phase() const { return phase_; }
    // Raised by every start, every end and every pending step of an
    // attempt: code that waited compares it with the number it saw before.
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
    void connect(ConnectOrigin origin, std::uint64_t pending = 0);
    bool box(std::uint64_t attempt, const std::string& text, BoxKind kind);
    void connect_sequence(ConnectOrigin origin, std::uint64_t attempt);
    // The one teardown of every way out: the stop report when due, the
    // status texts of the way, the controls, the timers, the hang-up and the
    // entry, the tunnel's routes and DNS servers. Ends in Idle.
    void end_connection(Ending how, std::uint32_t code = 0);
    void connected_actions();
    void redial(std::uint64_t pending = 0);
    // An attempt of a redial ended: the retry is due at the redial interval
    // (up to the limit), or the phase is Idle.
    void pend_redial();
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
    // The retry of a redial that ended (phase RedialPending).
    OneShot redial_retry_;
    std::mt19937 random_;
    // The five timers of the dial and the connection belong to this subsystem.
    TimerClaim dialupstatus_, dialupcheck_, timer2_, rast12_, autodialstatus_;
};

}  // namespace qz
