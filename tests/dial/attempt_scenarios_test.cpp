// Stories where something arrives while an attempt waits, or arrives late
// for an attempt that has ended: a redial refused at its start, a status
// reply of the previous connection, a disconnect during a line change's
// cache cleaning, and a hot-key change carried out while a box is open.
#include "dial/dial_fixture.hpp"

#include "switching/line_change.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;
using Script = SimRasDialer::Script;

using AttemptScenario = DialScenario;

// A redial whose start is refused at once (the dial call, reading the
// credentials back, or one of the sequence's own failure exits) is tried
// again at the redial interval.
TEST_F(AttemptScenario, RedialRefusedAtItsStartIsTriedAgainAtTheRedialInterval) {
    struct Case {
        const char* what;
        std::uint32_t SimRasDialer::*fault;
        const char* status;   // what the refusal shows
    } cases[] = {
        {"the dial call", &SimRasDialer::fail_dial, "错误代码633"},
        {"reading the credentials back", &SimRasDialer::fail_get_credentials, "错误代码633"},
        {"writing the entry (the sequence's own failure exit)", &SimRasDialer::fail_set_entry, "连接已经断开"},
    };
    ras.script("127.0.1.3", Script::dropping(5000));
    start();
    w.main.redialcheck.checked = true;
    w.main.redialtime.text = "15";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t dials = ras.dials.size();
        const int redials = client->dial.RedialCount;
        connect("中转加速", "江苏联通01");
        w.loop.run_for(3000);
        ASSERT_TRUE(w.state.VpnConnected);
        // Dropped 5 s after it came up; the drop watcher's redial is refused
        // at its start.
        ras.*c.fault = 633;
        for (int i = 0; i < 120 && client->dial.RedialCount == redials; ++i) w.loop.run_for(500);
        ASSERT_EQ(client->dial.RedialCount, redials + 1);
        ASSERT_FALSE(w.state.VpnConnected);
        ASSERT_EQ(ras.dials.size(), dials + 1) << "no second dial yet";
        EXPECT_EQ(w.main.statuslabel.text.rfind(c.status, 0), 0u) << w.main.statuslabel.text;
        ras.*c.fault = 0;
        const std::int64_t refused = w.loop.elapsed_ms();
        // Tried again 15 s after the refusal, and it comes up.
        run_to(refused + 15000 - 600);
        EXPECT_EQ(ras.dials.size(), dials + 1);
        run_to(refused + 15000 + 3500);
        EXPECT_EQ(ras.dials.size(), dials + 2);
        EXPECT_EQ(client->dial.RedialCount, redials + 2);
        EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text;
        client->dial.btn_disconnClick();
        w.loop.run_for(40000);
        EXPECT_EQ(ras.dials.size(), dials + 2) << "the user's disconnect ends the redials";
    }
}

// The status reply of a connection that has ended, arriving while the next
// attempt waits for its pre-dial reply, changes nothing of that attempt.
TEST_F(AttemptScenario, StatusReplyOfAnEndedConnectionLeavesTheNextAttemptAlone) {
    start();
    ASSERT_TRUE(service_->control("status?reply=overlimit"));
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    ASSERT_FALSE(client->dial.connection().StatusReportOff);
    // The first status report is under way (sent, its reply not back) when
    // the user disconnects and connects again.
    w.loop.run_for(1500);
    w.loop.hold_workers(true);
    w.loop.run_for(5000);
    ASSERT_TRUE(client->reports.status_busy());
    ASSERT_EQ(logged("statuscheckqz168.php").size(), 0u);
    client->dial.btn_disconnClick();
    // Both replies come back while the new attempt waits for its own.
    w.loop.after(100, [&] { w.loop.hold_workers(false); });
    connect("中转加速", "上海电信01");
    EXPECT_EQ(ras.dials.size(), 2u) << w.main.statuslabel.text;
    EXPECT_TRUE(w.dialogs.boxes.empty()) << last_box();
    EXPECT_TRUE(dialling_state());
    ASSERT_TRUE(service_->control("status?reply="));
    w.loop.run_for(3000);
    EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text;
}

// A disconnect while a line change cleans the cache ends the change: nothing
// is dialled afterwards (the automatic change hangs up first and then
// cleans; the one-click change cleans while still connected).
TEST_F(AttemptScenario, DisconnectDuringALineChangesCleaningEndsTheChange) {
    struct Case {
        const char* change;
        bool automatic;
    } cases[] = {
        {"automatic", true},
        {"one-click", false},
    };
    start();
    const auto real_clean = client->line_change.ops.clean_cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        w.main.acldelcheck.checked = true;
        if (c.automatic)
            automatic("30");
        else
            hot_key_on();
        const auto disconnect = once([&] { client->main_window.N6Click(); });
        client->line_change.ops.clean_cache = [&, disconnect] {
            const bool ok = real_clean();
            disconnect();
            return ok;
        };
        connect("中转加速", "江苏联通01");
        w.loop.run_for(3000);
        ASSERT_TRUE(w.state.VpnConnected);
        const std::size_t dials = ras.dials.size();
        if (c.automatic)
            w.loop.run_for(40000);   // the change's tick
        else
            client->main_window.HotKeyDown();
        w.loop.run_for(10000);
        EXPECT_EQ(ras.dials.size(), dials) << "a dial the user did not ask for";
        EXPECT_EQ(w.main.IPAddrTxt.text, "江苏联通01") << "the ended change moved on to the next line";
        EXPECT_TRUE(ras.active_connections().empty());
        EXPECT_TRUE(idle());
        EXPECT_EQ(w.main.statuslabel.text, "连接已经断开");
        EXPECT_FALSE(w.timers.autochangeline.enabled());
        w.main.aclcheck.checked = false;
        w.main.shortcutkeycheck.checked = false;
        w.loop.run_for(30000);   // the one-click lock ends
    }
}

// On Windows a message box runs its own loop, which delivers the hot key: a
// change carried out while a failure box of the connect sequence is open
// keeps the connection it started when the box closes.
TEST_F(AttemptScenario, HotKeyChangeDuringAFailureBoxSurvivesTheBoxClosing) {
    struct Case {
        const char* box;
        std::uint32_t SimRasDialer::*fault;
    } cases[] = {
        {"entry not written", &SimRasDialer::fail_set_entry},
        {"credentials not written", &SimRasDialer::fail_set_credentials},
    };
    start();
    hot_key_on();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        ras.*c.fault = 621;
        const auto press = once([&] {
            ras.*c.fault = 0;
            client->main_window.HotKeyDown();
        });
        w.dialogs.on_box = [&, press](const SimDialogs::Box&) { press(); };
        const std::size_t dials = ras.dials.size();
        connect("中转加速", "江苏联通01");
        w.dialogs.on_box = nullptr;
        ASSERT_EQ(ras.dials.size(), dials + 1) << "the change dialled inside the box";
        EXPECT_EQ(ras.active_connections().size(), 1u) << "the box's closing ended the change's dial";
        EXPECT_TRUE(dialling_state());
        w.loop.run_for(3000);
        EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text;
        client->dial.btn_disconnClick();
        w.loop.run_for(30000);   // the one-click lock ends
    }
}

}  // namespace
}  // namespace qz
