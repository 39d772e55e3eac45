// The connection as one value: every click, tick, reply and RAS event is taken
// against where the connection is, so no dial starts that the user did not
// ask for and no hang-up ends a dial the user started. And what each way a
// connection ends puts back: routes, DNS servers and the phonebook entry.
#include "dial/dial_fixture.hpp"

#include "core/settings.hpp"
#include "switching/line_change.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;
using Script = SimRasDialer::Script;

using PhaseScenario = DialScenario;

// ------------------------------------------------------------------ Enter

// Enter in a box that stays enabled while connected (the interval boxes, the
// hot-key box), Enter in the line list and the tray's hidden connect item run
// the connect command; it acts only where the phase takes it, never over a
// dial or a connection. Nor does the line change's twin.
TEST_F(PhaseScenario, EnterConnectsOnlyWhileNothingIsDialledOrUp) {
    start();
    choose("中转加速", "江苏联通01");
    client->commands.named.run(kEnterEvent);
    ASSERT_EQ(ras.dials.size(), 1u) << "idle: Enter connects";
    const std::int64_t t0 = w.loop.elapsed_ms();

    // While the dial is under way, and once the tunnel is up.
    for (int at : {500, 3500}) {
        run_to(t0 + at);
        SCOPED_TRACE(at);
        const auto handle = client->dial.connection().VpnConnHandle;
        const bool routes_applied = w.state.VpnRoutesApplied;
        const DnsChange dns_flag = w.state.DnsChangedFlag;
        client->commands.named.run(kEnterEvent);
        client->lines.line_list.vt1KeyPress('\r');
        client->main_window.N5Click();
        client->main_window.btn_conn2Click();
        EXPECT_EQ(ras.dials.size(), 1u);
        EXPECT_EQ(client->dial.connection().VpnConnHandle, handle);
        EXPECT_EQ(ras.active_connections().size(), 1u);
        EXPECT_EQ(w.state.VpnRoutesApplied, routes_applied);
        EXPECT_EQ(w.state.DnsChangedFlag, dns_flag);
    }
    EXPECT_TRUE(w.state.VpnConnected);
    // The drop watcher finds the connection it watches, not a new dial.
    w.loop.run_for(25000);
    EXPECT_TRUE(w.state.VpnConnected);
    EXPECT_EQ(ras.dials.size(), 1u);
}

// ------------------------------------------------ a disconnect during a wait

// The connect sequence lets window messages through in four places; a
// disconnect there (the user's, or the one a status reply ending the session
// runs) ends the attempt before anything is dialled.
TEST_F(PhaseScenario, DisconnectDuringAnyWaitEndsTheAttemptBeforeItDials) {
    struct Wait {
        const char* name;
        const char* area;
        const char* line;
    } waits[] = {
        {"cache cleaning", "中转加速", "江苏联通01"},
        {"pass of pending messages", "中转加速", "江苏联通01"},
        {"L2TP service restart", "华东地区", "杭州电信01"},
        {"pre-dial reply", "中转加速", "上海电信01"},
    };
    struct End {
        const char* name;
        std::function<void(Client&)> run;
    } ends[] = {
        {"the tray's disconnect", [](Client& c) { c.main_window.N6Click(); }},
        {"a status reply ending the session", [](Client& c) { c.reports.ops.btn_disconnClick(); }},
    };
    start();
    const auto real_clean = client->dial.ops.clean_before_connect;
    const auto real_l2tp = client->dial.ops.forcel2tpsettings;
    for (const auto& wait : waits) {
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(wait.name) + ", " + end.name);
            const std::string which = wait.name;
            auto inject = once([&] { end.run(*client); });
            w.main.acldelcheck.checked = which == "cache cleaning";
            client->dial.ops.clean_before_connect = [&, inject] {
                const bool ok = real_clean();
                if (which == "cache cleaning") inject();
                return ok;
            };
            w.windows.on_pump = [&, inject] {
                if (which == "pass of pending messages") inject();
            };
            if (which == "L2TP service restart")
                w.registry.delete_value(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
            client->dial.ops.forcel2tpsettings = [&, inject] {
                const bool ok = real_l2tp();
                inject();
                return ok;
            };
            if (which == "pre-dial reply") {
                w.loop.hold_workers(true);
                w.loop.after(100, [&, inject] {
                    inject();
                    w.loop.hold_workers(false);
                });
            }
            const std::size_t dials = ras.dials.size();
            connect(wait.area, wait.line);
            EXPECT_EQ(ras.dials.size(), dials);
            EXPECT_TRUE(ras.active_connections().empty());
            EXPECT_TRUE(ras.entries().empty());
            EXPECT_TRUE(idle());
            EXPECT_FALSE(w.state.VpnConnected);
            EXPECT_EQ(w.main.statuslabel.text, "连接已经断开");
            w.loop.hold_workers(false);
            w.loop.run_for(20000);
            EXPECT_EQ(ras.dials.size(), dials);
        }
    }
}

// ------------------------------------------------------------ every time-out

// A dial the automatic change starts after a time-out has its own 14 s.
TEST_F(PhaseScenario, DialStartedAfterATimeOutHasItsOwnTimeOut) {
    for (const char* server : {"127.0.1.1", "127.0.1.2", "127.0.1.3"}) ras.script(server, Script::hanging());
    start();
    automatic("30");
    connect("中转加速", "上海电信01");
    const std::int64_t t0 = w.loop.elapsed_ms();
    // Abandoned at 14 s; the change starts 1 s later and dials 2 s after that.
    run_to(t0 + 17500);
    ASSERT_EQ(dialled(), (std::vector<std::string>{"127.0.1.1", "127.0.1.2"}));
    EXPECT_TRUE(w.timers.dialupcheck.enabled());
    EXPECT_EQ(ras.active_connections().size(), 1u);
    // That dial is abandoned 14 s after it started and the change goes on.
    run_to(t0 + 17000 + 14000 + 3500);
    EXPECT_EQ(dialled(), (std::vector<std::string>{"127.0.1.1", "127.0.1.2", "127.0.1.3"}));
    EXPECT_LE(ras.active_connections().size(), 1u);
}

// A dial the user starts within 14 s of ending another has its own 14 s:
// the earlier dial's check does not end it.
TEST_F(PhaseScenario, DialStartedAfterADisconnectHasItsOwnTimeOut) {
    ras.script("127.0.1.3", Script::hanging());
    start();
    connect("中转加速", "江苏联通01");
    const std::int64_t t0 = w.loop.elapsed_ms();
    run_to(t0 + 5000);
    client->dial.btn_disconnClick();
    run_to(t0 + 6000);
    connect("中转加速", "江苏联通01");
    run_to(t0 + 6000 + 13500);
    EXPECT_EQ(client->dial.phase(), ConnectionPhase::Dialling) << w.main.statuslabel.text;
    EXPECT_EQ(ras.active_connections().size(), 1u);
    run_to(t0 + 6000 + 14500);
    EXPECT_EQ(w.main.statuslabel.text, "不能连接，请更换其它线路再试");
    EXPECT_TRUE(ras.active_connections().empty());
}

// ------------------------------------------------------------ drop watcher

// After a drop the watcher stops: a tick can no longer take the user's new
// dial for a drop and hang it up.
TEST_F(PhaseScenario, DropWatcherRunsOnlyWhileConnected) {
    ras.script("127.0.1.3", Script::dropping(5000));
    Script slow;
    slow.connect_after_ms = 10000;
    ras.script("127.0.1.8", slow);
    start();
    connect("中转加速", "江苏联通01");
    const std::int64_t t0 = w.loop.elapsed_ms();
    run_to(t0 + 23000);   // up at 2 s, dropped at 7 s, noticed at 22 s
    ASSERT_FALSE(w.state.VpnConnected);
    ASSERT_EQ(w.main.statuslabel.text, "已断开连接");
    EXPECT_FALSE(w.timers.autodialstatus.enabled());
    const auto balloons = w.tray.balloons.size();

    // The user dials a line that is still negotiating 42 s after the first
    // connection came up.
    run_to(t0 + 35000);
    connect("华南地区", "深圳联通01");
    run_to(t0 + 46500);
    EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text;
    EXPECT_EQ(ras.dials.size(), 2u);
    EXPECT_EQ(ras.active_connections().size(), 1u);
    // The new connection's own watcher.
    EXPECT_TRUE(w.timers.autodialstatus.enabled());
    EXPECT_EQ(w.tray.balloons.size(), balloons + 1) << "only the connected notice";
}

// With redial on, a redial that fails is tried again at the redial interval.
TEST_F(PhaseScenario, FailedRedialIsTriedAgainAtTheRedialInterval) {
    ras.script("127.0.1.3", Script::dropping(5000));
    start();
    w.main.redialcheck.checked = true;
    w.main.redialtime.text = "15";
    connect("中转加速", "江苏联通01");
    const std::int64_t t0 = w.loop.elapsed_ms();
    // Up at 3 s (the watcher's tick after the event), dropped at 7 s, the
    // drop seen 20 s after the tunnel came up: the redial, refused 2 s later.
    run_to(t0 + 21000);
    ras.script("127.0.1.3", Script::failing(691));
    run_to(t0 + 23500);
    ASSERT_EQ(ras.dials.size(), 2u);
    EXPECT_EQ(client->dial.RedialCount, 1);
    run_to(t0 + 26500);
    EXPECT_TRUE(idle());
    EXPECT_EQ(w.main.statuslabel.text, "错误：691 用户名和密码无法验证");
    // Tried again 15 s after the refusal.
    ras.script("127.0.1.3", Script{});
    run_to(t0 + 26000 + 15000 - 500);
    EXPECT_EQ(ras.dials.size(), 2u);
    run_to(t0 + 26000 + 15000 + 4000);
    EXPECT_EQ(ras.dials.size(), 3u);
    EXPECT_EQ(client->dial.RedialCount, 2);
    EXPECT_TRUE(w.state.VpnConnected);
}

// ------------------------------------------------------------ RAS events

// A notifier event counts only for the dial it names: a late one of a dial
// that was hung up does not fail the next.
TEST_F(PhaseScenario, LateEventOfAnEarlierDialDoesNotCountForTheCurrentOne) {
    ras.script("127.0.1.3", Script::hanging());
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(1000);
    const std::uint64_t first = client->dial.connection().VpnConnHandle;
    ASSERT_NE(first, 0u);
    client->dial.btn_disconnClick();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(500);
    const std::uint64_t second = client->dial.connection().VpnConnHandle;
    ASSERT_NE(second, first);
    ras.emit_event(first, 691);
    w.loop.run_for(1500);
    EXPECT_TRUE(dialling_state());
    EXPECT_EQ(client->dial.phase(), ConnectionPhase::Dialling);
    EXPECT_EQ(w.main.statuslabel.text, "正在建立连接");
    EXPECT_EQ(ras.active_connections().size(), 1u);
    // The current dial's own error ends it.
    ras.emit_event(second, 691);
    w.loop.run_for(1000);
    EXPECT_EQ(w.main.statuslabel.text, "错误：691 用户名和密码无法验证");
    EXPECT_TRUE(idle());
    EXPECT_EQ(client->dial.phase(), ConnectionPhase::Idle);
}

// ------------------------------------------------------------ the hot key

// The hot key while the connect sequence waits: the change is carried out
// (the waiting attempt ends without dialling, the next line is dialled) and
// the lock is set.
TEST_F(PhaseScenario, HotKeyDuringAWaitCarriesOutTheChange) {
    struct Case {
        const char* wait;
        const char* area;
        const char* line;
    } cases[] = {
        {"pre-dial reply", "中转加速", "上海电信01"},
        {"L2TP service restart", "华东地区", "杭州电信01"},
    };
    start();
    hot_key_on();
    const auto real_l2tp = client->dial.ops.forcel2tpsettings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        const std::string which = c.wait;
        auto press = once([&] { client->main_window.HotKeyDown(); });
        if (which == "pre-dial reply") {
            w.loop.hold_workers(true);
            w.loop.after(100, [&, press] {
                w.loop.hold_workers(false);
                press();
            });
        } else {
            w.registry.delete_value(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
            client->dial.ops.forcel2tpsettings = [&, press] {
                const bool ok = real_l2tp();
                press();
                return ok;
            };
        }
        const std::size_t dials = ras.dials.size();
        connect(c.area, c.line);
        ASSERT_EQ(ras.dials.size(), dials + 1) << w.main.statuslabel.text;
        EXPECT_NE(client->dial.CurrentLineNode->name, c.line);
        EXPECT_EQ(w.main.IPAddrTxt.text, client->dial.CurrentLineNode->name);
        EXPECT_TRUE(dialling_state());
        EXPECT_TRUE(w.timers.onechangetime.enabled());
        EXPECT_EQ(ras.active_connections().size(), 1u);
        w.loop.run_for(3000);
        EXPECT_TRUE(w.state.VpnConnected);
        client->dial.btn_disconnClick();
        client->dial.ops.forcel2tpsettings = real_l2tp;
        w.loop.run_for(30000);   // the lock ends
    }
}

// ------------------------------------------------------ the change interval

// The automatic change's interval is read as the settings check reads it
// (leading blanks allowed) and capped so that the interval in milliseconds
// cannot wrap.
TEST_F(PhaseScenario, AutoChangeIntervalReadAsTheCheckReadsItAndCapped) {
    struct Case {
        const char* seconds;
        int interval_ms;
    } cases[] = {
        {"30", 40000},
        {" 60", 70000},
        {"+90", 100000},
        {"2147473", 2147483000},
        {"2147483647", 2147483000},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        automatic(c.seconds);
        connect("中转加速", "江苏联通01");
        ASSERT_FALSE(ras.dials.empty()) << last_box();
        EXPECT_TRUE(w.timers.autochangeline.enabled());
        EXPECT_EQ(w.timers.autochangeline.interval(), c.interval_ms);
        client->dial.btn_disconnClick();
        EXPECT_FALSE(w.timers.autochangeline.enabled());
    }
}

// ------------------------------------------------------ the one-click lock

// The lock's end is a timer of its own: its tick inside another wait does not
// hold that wait up.
TEST_F(PhaseScenario, OneClickLockEndsByTimerNotByANestedWait) {
    start();
    hot_key_on();
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    client->main_window.HotKeyDown();
    const std::int64_t locked_at = w.loop.elapsed_ms();
    ASSERT_TRUE(w.timers.onechangetime.enabled());
    w.loop.run_for(3000);
    client->dial.btn_disconnClick();

    // A pre-dial reply that arrives 1 s after the connect, across the lock's
    // first tick (15 s after it was set).
    run_to(locked_at + 14500);
    w.loop.hold_workers(true);
    w.loop.after(1000, [&] { w.loop.hold_workers(false); });
    connect("中转加速", "上海电信01");
    EXPECT_LT(w.loop.elapsed_ms(), locked_at + 16000) << "the connect waited for the lock";
    EXPECT_EQ(ras.dials.size(), 3u);
    // The lock holds about 27 s.
    run_to(locked_at + 26500);
    EXPECT_TRUE(w.timers.onechangetime.enabled());
    run_to(locked_at + 27500);
    EXPECT_FALSE(w.timers.onechangetime.enabled());
}

// ---------------------------------------------------- L2TP preparation fails

// A dial that needs L2TP and cannot prepare it ends like the menu command's
// preparation: its message, no dial, the window idle.
TEST_F(PhaseScenario, FailedL2tpPreparationEndsTheAttemptWithItsMessage) {
    struct Case {
        const char* what;
        bool registry_read_only;   // the switch cannot be written
        bool restart_fails;        // the service restart reports a failure
    } cases[] = {
        {"switch not written", true, false},
        {"preparation failed", false, true},
    };
    start();
    const auto real_l2tp = client->dial.ops.forcel2tpsettings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.registry.set_read_only(Hive::LocalMachine, false);
        w.registry.delete_value(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
        w.registry.set_read_only(Hive::LocalMachine, c.registry_read_only);
        client->dial.ops.forcel2tpsettings = [&] { return c.restart_fails ? false : real_l2tp(); };
        connect("华东地区", "杭州电信01");
        EXPECT_EQ(last_box(), "L2TP设置未能强制生效：无法写入系统设置。请以管理员身份运行客户端后重试。");
        EXPECT_EQ(w.dialogs.boxes.back().kind, BoxKind::Warning);
        EXPECT_TRUE(ras.dials.empty());
        EXPECT_TRUE(ras.entries().empty());
        EXPECT_TRUE(idle());
        EXPECT_FALSE(w.state.VpnConnected);
    }
    w.registry.set_read_only(Hive::LocalMachine, false);
}

// ------------------------------------------- what each way out puts back

struct WayOut {
    const char* name;
    Script script;
    int run_ms;             // after the connect, before the way out
    bool exits;             // the process ends
    std::function<void(PhaseScenario&, Client&, test::SimWorld&)> act;
};
void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class WayOutScenario : public PhaseScenario, public ::testing::WithParamInterface<WayOut> {};

const std::string kLan = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{LAN}";

// The routing table, the adapter's DNS servers and the phonebook as they were
// before the connect; only the node route stays while the process lives, and
// the local-network block while it is disconnected.
TEST_P(WayOutScenario, PutsRoutesDnsAndPhonebookBack) {
    const WayOut& way = GetParam();
    ras.script("127.0.1.3", way.script);
    w.registry.create_key(Hive::LocalMachine, kLan);
    w.registry.write_string(Hive::LocalMachine, kLan, "NameServer", "");
    w.registry.write_string(Hive::LocalMachine, kLan, "DhcpNameServer", "192.168.1.1");
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "2");
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", "8.8.8.8,8.8.4.4");
    start();
    auto dns = [&] {
        auto v = w.registry.read(Hive::LocalMachine, kLan, "NameServer");
        return v ? v->text : std::string("<none>");
    };
    const auto routes_before = routes();
    const std::string dns_before = dns();
    w.main.stoplocalcheck.checked = true;   // the local-network block: host routes for the server and DNS
    connect("中转加速", "江苏联通01");
    ASSERT_FALSE(ras.dials.empty());
    w.loop.run_for(1000);
    EXPECT_NE(routes(), routes_before) << "the dial changed the table";
    w.loop.run_for(way.run_ms - 1000);
    if (way.script.fail_code == 0 && !way.script.never_finishes && way.script.drop_after_ms == 0) {
        ASSERT_TRUE(w.state.VpnConnected);
        EXPECT_NE(dns(), dns_before) << "the tunnel's DNS servers are in force";
    }
    way.act(*this, *client, w);

    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_EQ(dns(), dns_before);
    EXPECT_EQ(w.state.DnsChangedFlag, DnsChange::Own);
    EXPECT_FALSE(w.state.VpnRoutesApplied);
    EXPECT_FALSE(w.state.ServerRouteApplied);
    EXPECT_FALSE(w.state.DnsRoutesApplied);
    if (way.exits) {
        EXPECT_TRUE(w.process.exited);
        EXPECT_EQ(routes(), routes_before);
    } else {
        EXPECT_FALSE(w.state.VpnConnected);
        EXPECT_TRUE(idle());
        // What differs from before: at most the node route and the block's
        // missing default route.
        auto after = routes();
        std::vector<RouteKey> added, removed;
        for (const auto& r : after)
            if (std::find(routes_before.begin(), routes_before.end(), r) == routes_before.end()) added.push_back(r);
        for (const auto& r : routes_before)
            if (std::find(after.begin(), after.end(), r) == after.end()) removed.push_back(r);
        EXPECT_LE(added.size(), 1u) << "the node route only";
        if (added.size() == 1) {
            EXPECT_EQ(std::get<1>(added[0]), Ipv4{0xffffffffu}) << "a host route";
        }
        EXPECT_LE(removed.size(), 1u) << "the default route only (the block)";
        if (removed.size() == 1) {
            EXPECT_EQ(std::get<1>(removed[0]), Ipv4{0u});
        }
        EXPECT_TRUE(w.state.LocalBlockApplied);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, WayOutScenario,
    ::testing::Values(
        WayOut{"disconnect", Script{}, 3000, false,
               [](PhaseScenario&, Client& c, test::SimWorld&) { c.main_window.btn_disconnClick(); }},
        WayOut{"drop", Script::dropping(3000), 3000, false,
               [](PhaseScenario&, Client&, test::SimWorld& w) { w.loop.run_for(20000); }},
        WayOut{"dial error", Script::failing(691), 1500, false,
               [](PhaseScenario&, Client&, test::SimWorld& w) { w.loop.run_for(2000); }},
        WayOut{"time-out", Script::hanging(), 3000, false,
               [](PhaseScenario&, Client&, test::SimWorld& w) { w.loop.run_for(12000); }},
        WayOut{"close box with a live tunnel", Script{}, 3000, true,
               [](PhaseScenario&, Client& c, test::SimWorld& w) {
                   w.dialogs.queue_answer(BoxAnswer::Yes);
                   c.main_window.Close();
               }},
        WayOut{"close box during the dial", Script::hanging(), 3000, true,
               [](PhaseScenario&, Client& c, test::SimWorld&) { c.main_window.Close(); }},
        WayOut{"tray exit with a live tunnel", Script{}, 3000, true,
               [](PhaseScenario&, Client& c, test::SimWorld& w) {
                   w.dialogs.queue_answer(BoxAnswer::Yes);
                   c.main_window.N7Click();
               }}),
    [](const ::testing::TestParamInfo<WayOut>& way_info) {
        std::string name;
        for (const char* c = way_info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace qz
