// The connection's transition table, pair by pair: the client is brought into
// each phase (inside the wait where the phase only exists while something
// waits), one event arrives, and what follows is compared with the table.
// The "none" column is the phase left alone; a pair that must change nothing
// has the same row as it.
#include "dial/dial_fixture.hpp"

#include <ostream>
#include <tuple>

#include "core/commands.hpp"
#include "switching/line_change.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;
using Script = SimRasDialer::Script;
using P = ConnectionPhase;

// Where the client is brought: a phase, and for a pending change which
// pause it is in (the change's own 2 s, or the 1 s before the automatic
// change restarts after a failed dial).
enum class Where { Idle, Preparing, Dialling, Connected, HangingUp, ChangePause, RestartPause, RedialPending };

P phase_of(Where w) {
    switch (w) {
    case Where::Idle: return P::Idle;
    case Where::Preparing: return P::Preparing;
    case Where::Dialling: return P::Dialling;
    case Where::Connected: return P::Connected;
    case Where::HangingUp: return P::HangingUp;
    case Where::ChangePause:
    case Where::RestartPause: return P::ChangePending;
    case Where::RedialPending: return P::RedialPending;
    }
    return P::Idle;
}
const char* name(Where w) {
    constexpr const char* names[] = {"Idle",      "Preparing",   "Dialling",     "Connected",
                                     "HangingUp", "ChangePause", "RestartPause", "RedialPending"};
    return names[static_cast<int>(w)];
}

enum class Event {
    None,          // nothing arrives
    Connect,       // Enter: the user's connect command
    Disconnect,    // the tray's disconnect
    Exit,          // the exit sequence's hang-up
    ProgressTick,  // dialupstatus
    CheckTick,     // the 14-s check
    DropTick,      // the drop watcher
    RasCurrent,    // a RAS error event naming the current dial
    RasStale,      // a RAS error event naming another dial
    StatusToken,   // a status report whose reply is the over-limit token
    AutoChange,    // the automatic change's tick
    HotKey,        // the line-change hot key
};

const char* name(P p) {
    switch (p) {
    case P::Idle: return "Idle";
    case P::Preparing: return "Preparing";
    case P::Dialling: return "Dialling";
    case P::Connected: return "Connected";
    case P::HangingUp: return "HangingUp";
    case P::ChangePending: return "ChangePending";
    case P::RedialPending: return "RedialPending";
    }
    return "?";
}
const char* name(Event e) {
    constexpr const char* names[] = {"None",     "Connect",  "Disconnect",  "Exit",       "ProgressTick", "CheckTick",
                                     "DropTick", "RasCurrent", "RasStale", "StatusToken", "AutoChange",   "HotKey"};
    return names[static_cast<int>(e)];
}

// What follows an event: the phase when the event's handler has returned,
// the dials it started itself, the phase 1.5 s later, and the dials started
// from the event until 16 s after it (a pending redial is retried within).
struct Outcome {
    P after;
    int during;
    P later;
    int total;
    bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{" << name(o.after) << ", " << o.during << " dials, then " << name(o.later) << ", " << o.total
        << " dials}";
}

constexpr P I = P::Idle, Pr = P::Preparing, D = P::Dialling, C = P::Connected, H = P::HangingUp,
            CP = P::ChangePending, RP = P::RedialPending;

// The table. Columns: None, Connect, Disconnect, Exit, ProgressTick,
// CheckTick, DropTick, RasCurrent, RasStale, StatusToken, AutoChange, HotKey.
const std::map<Where, std::vector<Outcome>> kTable = {
    // Idle: only a connect or a change dials.
    {Where::Idle,
     {{I, 0, I, 0}, {D, 1, D, 1}, {I, 0, I, 0}, {I, 0, I, 0}, {I, 0, I, 0}, {I, 0, I, 0}, {I, 0, I, 0},
      {I, 0, I, 0}, {I, 0, I, 0}, {I, 0, I, 0}, {D, 1, D, 1}, {D, 1, D, 1}}},
    // Preparing (inside the pass of pending messages): the sequence dials
    // after the wait unless a disconnect, the exit or a change ended it.
    {Where::Preparing,
     {{Pr, 0, D, 1}, {Pr, 0, D, 1}, {I, 0, I, 0}, {I, 0, I, 0}, {Pr, 0, D, 1}, {Pr, 0, D, 1}, {Pr, 0, D, 1},
      {Pr, 0, D, 1}, {Pr, 0, D, 1}, {Pr, 0, D, 1}, {D, 1, D, 1}, {D, 1, D, 1}}},
    // Dialling (a dial that never finishes): the 14-s check times it out, its
    // own error event ends it at the next progress tick.
    {Where::Dialling,
     {{D, 0, D, 0}, {D, 0, D, 0}, {I, 0, I, 0}, {I, 0, I, 0}, {D, 0, D, 0}, {I, 0, I, 0}, {D, 0, D, 0},
      {D, 0, I, 0}, {D, 0, D, 0}, {D, 0, D, 0}, {D, 1, D, 1}, {D, 1, D, 1}}},
    // Connected: the token ends the session once its reply is back.
    {Where::Connected,
     {{C, 0, C, 0}, {C, 0, C, 0}, {I, 0, I, 0}, {I, 0, I, 0}, {C, 0, C, 0}, {C, 0, C, 0}, {C, 0, C, 0},
      {C, 0, C, 0}, {C, 0, C, 0}, {C, 0, I, 0}, {D, 1, D, 1}, {D, 1, D, 1}}},
    // Hanging up (inside the teardown of the user's disconnect): nothing
    // starts and nothing ends twice.
    {Where::HangingUp,
     {{H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0},
      {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}, {H, 0, I, 0}}},
    // A change in its pause: it dials when the pause ends; the user's connect
    // takes its place, a disconnect or the exit ends it, and a second change
    // meanwhile is refused.
    {Where::ChangePause,
     {{CP, 0, D, 1}, {D, 1, D, 1}, {I, 0, I, 0}, {I, 0, I, 0}, {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1},
      {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1}}},
    // The second before the automatic change restarts after a failed dial:
    // the change runs when it ends, unless the user's connect, a disconnect,
    // the exit or another change came first.
    {Where::RestartPause,
     {{CP, 0, D, 1}, {D, 1, D, 1}, {I, 0, I, 0}, {I, 0, I, 0}, {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1},
      {CP, 0, D, 1}, {CP, 0, D, 1}, {CP, 0, D, 1}, {D, 1, D, 1}, {D, 1, D, 1}}},
    // A redial waiting for its retry: retried at the redial interval unless
    // the user's connect, a disconnect, the exit or a change came first.
    {Where::RedialPending,
     {{RP, 0, RP, 1}, {D, 1, D, 1}, {I, 0, I, 0}, {I, 0, I, 0}, {RP, 0, RP, 1}, {RP, 0, RP, 1}, {RP, 0, RP, 1},
      {RP, 0, RP, 1}, {RP, 0, RP, 1}, {RP, 0, RP, 1}, {D, 1, D, 1}, {D, 1, D, 1}}},
};

// A line whose pre-dial check issues the credentials: its connection is
// reported, so a status reply can end it.
const std::string kLine = "上海电信01";
const std::string kServer = "127.0.1.1";

class PhaseTable : public DialScenario, public ::testing::WithParamInterface<std::tuple<Where, Event>> {
protected:
    void deliver(Event e) {
        Client& c = *client;
        switch (e) {
        case Event::None: break;
        case Event::Connect: c.commands.named.run(kEnterEvent); break;
        case Event::Disconnect: c.main_window.N6Click(); break;
        case Event::Exit: c.main_window.ops.clearvpnentry(); break;
        case Event::ProgressTick: c.dial.dialupstatusTimer(); break;
        case Event::CheckTick: c.dial.dialupcheckTimer(); break;
        case Event::DropTick: c.dial.autodialstatusTimer(); break;
        case Event::RasCurrent: ras.emit_event(c.dial.connection().VpnConnHandle, 691); break;
        case Event::RasStale: ras.emit_event(c.dial.connection().VpnConnHandle + 1000, 691); break;
        case Event::StatusToken:
            ASSERT_TRUE(service_->control("status?reply=overlimit"));
            c.reports.start_status_report();
            break;
        case Event::AutoChange:
            w.state.AutoChangeFlag = true;
            c.line_change.autochangelineTimer();
            break;
        case Event::HotKey:
            w.state.HotKeyFlag = true;
            c.main_window.HotKeyDown();
            break;
        }
    }

    // Brings the client into the phase and calls fire while it is there.
    void bring(Where where, const std::function<void()>& fire) {
        switch (where) {
        case Where::Idle:
            choose("中转加速", kLine);
            fire();
            break;
        case Where::Preparing: {
            choose("中转加速", kLine);
            w.windows.on_pump = fire;
            client->dial.btn_connClick();
            break;
        }
        case Where::Dialling:
            ras.script(kServer, Script::hanging());
            connect("中转加速", kLine);
            w.loop.run_for(1200);   // past its last progress event
            fire();
            break;
        case Where::Connected:
            connect("中转加速", kLine);
            w.loop.run_for(3000);
            fire();
            break;
        case Where::HangingUp: {
            connect("中转加速", kLine);
            w.loop.run_for(3000);
            auto down = client->dial.ops.tunnel_down;
            client->dial.ops.tunnel_down = [down, fire] {
                fire();
                if (down) down();
            };
            client->main_window.N6Click();
            break;
        }
        case Where::ChangePause:
            automatic("300");
            connect("中转加速", kLine);
            w.loop.run_for(3000);
            w.loop.after(1000, fire);
            client->line_change.autochangelineTimer();
            break;
        case Where::RestartPause: {
            // The first dial fails; the line answers again from then on.
            automatic("300");
            ras.script(kServer, Script::failing(691));
            auto restart = client->dial.ops.restart_autochange;
            auto first = std::make_shared<bool>(true);
            client->dial.ops.restart_autochange = [this, restart, fire, first] {
                if (*first) {
                    *first = false;
                    ras.script(kServer, Script{});
                    w.loop.after(500, fire);
                }
                restart();
            };
            connect("中转加速", kLine);
            w.loop.run_for(4000);
            break;
        }
        case Where::RedialPending:
            ras.script(kServer, Script::dropping(5000));
            w.main.redialcheck.checked = true;
            w.main.redialtime.text = "15";
            connect("中转加速", kLine);
            w.loop.run_for(3000);
            ras.fail_dial = 633;
            for (int i = 0; i < 120 && client->dial.RedialCount == 0; ++i) w.loop.run_for(500);
            ras.fail_dial = 0;
            fire();
            break;
        }
    }
};

TEST_P(PhaseTable, EventInPhase) {
    const auto [where, event] = GetParam();
    const P phase = phase_of(where);
    start();
    bool fired = false;
    std::size_t dials = 0;
    std::int64_t returned = 0;
    Outcome got{};
    // Fires once, at the first moment the phase is reached.
    bring(where, [&] {
        if (fired) return;
        fired = true;
        ASSERT_EQ(name(client->dial.phase()), std::string(name(phase)));
        dials = ras.dials.size();
        deliver(event);
        got.after = client->dial.phase();
        got.during = static_cast<int>(ras.dials.size() - dials);
        returned = w.loop.elapsed_ms();
    });
    w.windows.on_pump = nullptr;
    ASSERT_TRUE(fired) << "the phase was never reached";
    run_to(std::max(returned + 1500, w.loop.elapsed_ms()));
    got.later = client->dial.phase();
    run_to(std::max(returned + 16000, w.loop.elapsed_ms()));
    got.total = static_cast<int>(ras.dials.size() - dials);
    EXPECT_EQ(got, kTable.at(where).at(static_cast<std::size_t>(event)));
    // Whatever the pair, the controls and VpnConnected follow the phase.
    EXPECT_EQ(w.state.VpnConnected, client->dial.phase() == P::Connected);
    if (client->dial.phase() == P::Dialling || client->dial.phase() == P::Connected)
        EXPECT_TRUE(dialling_state());
    else
        EXPECT_EQ(ras.active_connections().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPair, PhaseTable,
    ::testing::Combine(::testing::Values(Where::Idle, Where::Preparing, Where::Dialling, Where::Connected,
                                         Where::HangingUp, Where::ChangePause, Where::RestartPause,
                                         Where::RedialPending),
                       ::testing::Values(Event::None, Event::Connect, Event::Disconnect, Event::Exit,
                                         Event::ProgressTick, Event::CheckTick, Event::DropTick, Event::RasCurrent,
                                         Event::RasStale, Event::StatusToken, Event::AutoChange, Event::HotKey)),
    [](const ::testing::TestParamInfo<std::tuple<Where, Event>>& pair) {
        return std::string(name(std::get<0>(pair.param))) + "_" + name(std::get<1>(pair.param));
    });

}  // namespace
}  // namespace qz
