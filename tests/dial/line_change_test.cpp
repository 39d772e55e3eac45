// Changing line automatically, with the one-click command and with the hot
// key, against the stand-in service on the virtual clock.
#include "dial/dial_fixture.hpp"
#include "switching/line_change.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;
using Strings = std::vector<std::string>;

// Wraps the client's hooks so each test can watch hang-ups, dials and cache cleanings on the
// virtual clock, while every wrapper still calls the hook it replaced.
class LineChangeScenario : public DialScenario {
protected:
    // The moments of each hang-up ("down") and each dial (its server).
    std::vector<std::pair<std::int64_t, std::string>> events;
    // Needs a started client; each wrapper captures the previous hook by value and stamps the
    // entry with the loop's elapsed milliseconds before chaining, so calling it twice would log
    // every event twice.
    void record_events() {
        auto down = client->dial.ops.tunnel_down;
        client->dial.ops.tunnel_down = [this, down] {
            events.emplace_back(w.loop.elapsed_ms(), "down");
            if (down) down();
        };
        auto before = client->dial.ops.routes_before_dial;
        client->dial.ops.routes_before_dial = [this, before](const std::string& server) {
            events.emplace_back(w.loop.elapsed_ms(), server);
            if (before) before(server);
        };
    }
    // Records each cleaning and whether a connection was still up then.
    std::vector<bool> cleaned_while_connected;
    bool clean_result = true;
    // The original cleaning always runs first; its result is then ANDed with clean_result, so
    // setting clean_result to false makes a cleaning report failure even when the real one
    // succeeds.
    void record_cleaning() {
        auto real = client->line_change.ops.clean_cache;
        client->line_change.ops.clean_cache = [this, real] {
            cleaned_while_connected.push_back(!ras.active_connections().empty());
            return real() && clean_result;
        };
    }
};

// The timer interval checked is 10 s longer than the chosen seconds, as the cases show: 30 gives
// 40000 ms and 180 gives 190000 ms.
TEST_F(LineChangeScenario, AutomaticChangeEveryIntervalGoesDownTheListAndWrapsAround) {
    struct Case {
        const char* seconds;
        int interval_ms;
    } cases[] = {{"30", 40000}, {"180", 190000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The client is started and hooked only on the first case; the second case reuses it after
        // the first case's disconnect, which keeps the hooks from being wrapped twice.
        if (!client) {
            start();
            record_events();
        }
        automatic(c.seconds);
        connect("中转加速", "上海电信01");
        const std::int64_t t0 = w.loop.elapsed_ms();
        EXPECT_TRUE(w.timers.autochangeline.enabled());
        EXPECT_EQ(w.timers.autochangeline.interval(), c.interval_ms);
        // Cleared after connecting so that the first dial does not appear in the expected list.
        events.clear();
        // Each change: hang up at the tick, dial the next row 2 s later; the
        // first row follows the last.
        run_to(t0 + 4 * c.interval_ms + 2000);
        const char* order[] = {"127.0.1.2", "127.0.1.3", "127.0.1.1", "127.0.1.2"};
        std::vector<std::pair<std::int64_t, std::string>> expected;
        for (int n = 1; n <= 4; ++n) {
            expected.emplace_back(t0 + n * c.interval_ms, "down");
            expected.emplace_back(t0 + n * c.interval_ms + 2000, order[n - 1]);
        }
        EXPECT_EQ(events, expected);
        // The shown address and the dial's current node follow the focused row, so the list focus
        // moves with each change.
        EXPECT_EQ(w.main.IPAddrTxt.text, w.main.vt1.focused->name);
        EXPECT_EQ(client->dial.CurrentLineNode, w.main.vt1.focused);
        EXPECT_TRUE(w.timers.autochangeline.enabled()) << "the change's own hang-up leaves it running";
        // The user's disconnect stops it.
        client->dial.btn_disconnClick();
        EXPECT_FALSE(w.timers.autochangeline.enabled());
        // Three more intervals after the disconnect must add no dial.
        const std::size_t dials = ras.dials.size();
        w.loop.run_for(3 * c.interval_ms);
        EXPECT_EQ(ras.dials.size(), dials);
    }
}

TEST_F(LineChangeScenario, WithOneRowTheSameLineIsDialledAgainAfterTwoSeconds) {
    start();
    record_events();
    automatic("30");
    choose("中转加速", "上海电信02");
    // Leaving only the focused row makes the "next row" wrap back onto the same line.
    w.main.vt1.rows = {w.main.vt1.focused};
    client->dial.btn_connClick();
    const std::int64_t t0 = w.loop.elapsed_ms();
    std::string label_at_hang_up;
    auto down = client->dial.ops.tunnel_down;
    // Captures the status label at the moment of hang-up, before the original hook runs.
    client->dial.ops.tunnel_down = [&, down] {
        label_at_hang_up = w.main.statuslabel.text;
        down();
    };
    run_to(t0 + 42000);
    EXPECT_EQ(events, (std::vector<std::pair<std::int64_t, std::string>>{
                          {t0, "127.0.1.2"}, {t0 + 40000, "down"}, {t0 + 42000, "127.0.1.2"}}));
    EXPECT_EQ(label_at_hang_up, "连接已经断开");
    EXPECT_EQ(w.main.statuslabel.colour, kRed);
}

// With automatic change off, calling the tick directly must neither dial nor hang up.
TEST_F(LineChangeScenario, AutomaticChangeOffDoesNothingOnATick) {
    start();
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    client->line_change.autochangelineTimer();
    EXPECT_EQ(ras.dials.size(), 1u);
    EXPECT_FALSE(ras.active_connections().empty());
}

TEST_F(LineChangeScenario, OneClickLockRefusesAt10SecondsAndAcceptsAt30) {
    start();
    hot_key_on();
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    ASSERT_TRUE(w.state.HotKeyFlag);
    const std::int64_t t0 = w.loop.elapsed_ms();
    // The call returns only after the virtual clock has advanced 2000 ms, because the pause before
    // the new dial runs inside it.
    client->main_window.HotKeyDown();   // WM_HOTKEY
    EXPECT_EQ(dialled(), (Strings{"127.0.1.1", "127.0.1.2"}));
    EXPECT_EQ(w.loop.elapsed_ms(), t0 + 2000) << "the 2-s wait";
    EXPECT_TRUE(w.timers.onechangetime.enabled());

    run_to(t0 + 10000);
    client->main_window.HotKeyDown();
    EXPECT_EQ(ras.dials.size(), 2u);
    ASSERT_FALSE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.dialogs.boxes.back().text, "你更换IP太频繁了，别累坏了，请稍等一下即可");
    EXPECT_EQ(w.dialogs.boxes.back().kind, BoxKind::Warning);
    // Saved so that the accepted change at 30 s can be shown to add no warning.
    const std::size_t boxes = w.dialogs.boxes.size();

    run_to(t0 + 30000);
    EXPECT_FALSE(w.timers.onechangetime.enabled());
    client->main_window.HotKeyDown();
    EXPECT_EQ(dialled(), (Strings{"127.0.1.1", "127.0.1.2", "127.0.1.3"}));
    EXPECT_EQ(w.dialogs.boxes.size(), boxes);

    // The tray and main-menu item runs the same command (and meets the lock).
    client->main_window.onechangelineClick();
    // The change at 30 s set the lock again, so the menu command right after it is refused with
    // one more box.
    EXPECT_EQ(w.dialogs.boxes.size(), boxes + 1);
}

TEST_F(LineChangeScenario, OneClickWithTheHotKeyOffOnlySetsTheLock) {
    start();
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_FALSE(w.state.HotKeyFlag);
    // With the hot-key flag off, no dial happens and the connection stays up, but the lock timer
    // is still started.
    client->main_window.HotKeyDown();
    EXPECT_EQ(ras.dials.size(), 1u);
    EXPECT_TRUE(w.state.VpnConnected);
    EXPECT_FALSE(ras.active_connections().empty());
    EXPECT_TRUE(w.timers.onechangetime.enabled());
}

TEST_F(LineChangeScenario, CleaningOrderAndFailedCleaning) {
    start();
    record_cleaning();
    w.main.acldelcheck.checked = true;
    automatic("180");
    hot_key_on();
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.CleanCacheFlag);
    // Connecting also cleans because the delete box is checked, so only cleanings after this count
    // are checked.
    const std::size_t connect_cleanings = cleaned_while_connected.size();

    // One-click: cleans first, hangs up afterwards.
    client->line_change.onechangelineClick();
    ASSERT_EQ(cleaned_while_connected.size(), connect_cleanings + 1);
    EXPECT_TRUE(cleaned_while_connected.back());
    EXPECT_EQ(ras.dials.size(), 2u);
    w.loop.run_for(30000);

    // Automatic: hangs up first, then cleans.
    ASSERT_TRUE(w.state.AutoChangeFlag);
    client->line_change.autochangelineTimer();
    // False: the automatic change had already hung up when it cleaned.
    EXPECT_FALSE(cleaned_while_connected.back());
    EXPECT_EQ(ras.dials.size(), 3u);
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);

    // A failed cleaning: the automatic change leaves the line hung up...
    clean_result = false;
    // This connection came from the automatic change above; the failed cleaning leaves it down and
    // starts no dial.
    client->line_change.autochangelineTimer();
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_EQ(ras.dials.size(), 3u);
    // ...the one-click change keeps the line and sets no lock.
    clean_result = true;
    // Dials again by hand, because the failed automatic change left no connection.
    client->dial.btn_connClick();
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    clean_result = false;
    const std::size_t dials = ras.dials.size();
    client->line_change.onechangelineClick();
    EXPECT_FALSE(ras.active_connections().empty());
    EXPECT_EQ(ras.dials.size(), dials);
    EXPECT_FALSE(w.timers.onechangetime.enabled());
}

TEST_F(LineChangeScenario, AFailedDialAfterAChangeGoesOnToTheNextLine) {
    // Every dial to the second row fails with error 691.
    ras.script("127.0.1.2", SimRasDialer::Script::failing(691));
    start();
    automatic("30");
    connect("中转加速", "上海电信01");
    const std::int64_t t0 = w.loop.elapsed_ms();
    // At 40 s the change dials 上海电信02, refused 2 s later; the watcher
    // restarts the change at once (after 1 s) and it dials 江苏联通01.
    run_to(t0 + 40000 + 2000 + 3000 + 1000 + 2000);
    EXPECT_EQ(dialled(), (Strings{"127.0.1.1", "127.0.1.2", "127.0.1.3"}));
    EXPECT_TRUE(w.timers.autochangeline.enabled());
}

}  // namespace
}  // namespace qz
