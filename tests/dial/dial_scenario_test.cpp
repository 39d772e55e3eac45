// Connecting, watching and ending a connection, one story per path: the
// client as the program entries put it together, logged in to the stand-in
// service over loopback (real libcurl), dialling on the simulated dialer, on
// the virtual clock.
#include "dial/dial_fixture.hpp"


namespace qz {

// Tray states by name in failure messages.
void PrintTo(TrayState s, std::ostream* os) {
    *os << (s == TrayState::Idle ? "Idle" : s == TrayState::Dialling ? "Dialling" : "Connected");
}
namespace {

using dial_test::DialScenario;
using Strings = std::vector<std::string>;

// ------------------------------------------------------------------ credentials

TEST_F(DialScenario, CredentialSchemesWithoutPreDialCheck) {
    struct Case {
        const char* area;
        const char* line;
        const char* server;
        const char* user;
    } cases[] = {
        {"中转加速", "江苏联通01", "127.0.1.3", "demo"},                  // 1: the account itself
        {"华南地区", "深圳联通01", "127.0.1.8", "radiusyun03\\demo"},     // 3
        {"华东地区", "杭州电信01", "127.0.1.4", "radiusyun05\\demo"},     // 5
        {"华北地区", "石家庄移动01", "127.0.1.12", "radiusyun07\\demo"},  // 7
    };
    start();
    for (const auto& c : cases) {
        connect(c.area, c.line);
        ASSERT_FALSE(ras.dials.empty()) << c.line << ": " << last_box() << w.main.statuslabel.text;
        EXPECT_EQ(last_dial().server, c.server);
        EXPECT_EQ(last_dial().credentials, (RasCredentials{c.user, "demo1234"})) << c.line;
        EXPECT_TRUE(client->dial.connection().StatusReportOff) << c.line;
        client->dial.btn_disconnClick();
    }
    EXPECT_TRUE(logged("ipcheckqz168.php").empty());
}

TEST_F(DialScenario, PreDialCheckFormsAndTheRequestItSends) {
    struct Case {
        const char* area;
        const char* line;
        RasCredentials credentials;
        bool reports;
    } cases[] = {
        {"中转加速", "上海电信01", {"sh01_demo", "Sh01pass!"}, true},   // first form: issued pair
        {"中转加速", "上海电信02", {"sh02_demo", "demo1234"}, false},   // second form: issued user
        {"华东地区", "南京移动01", {"demo", "demo1234"}, false},        // own-credentials token
    };
    start();
    for (const auto& c : cases) {
        connect(c.area, c.line);
        ASSERT_FALSE(ras.dials.empty()) << c.line << ": " << last_box() << w.main.statuslabel.text;
        EXPECT_EQ(last_dial().credentials, c.credentials) << c.line;
        EXPECT_EQ(client->dial.connection().StatusReportOff, !c.reports) << c.line;
        client->dial.btn_disconnClick();
    }
    const auto posts = logged("ipcheckqz168.php");
    ASSERT_EQ(posts.size(), 3u);
    // The fields in order; the password only as the service logs it.
    EXPECT_NE(posts[0].find("\"form\":[[\"serverip\",\"127.0.1.1\"],[\"username\",\"demo\"],[\"Upassword\","),
              std::string::npos)
        << posts[0];
    EXPECT_NE(posts[0].find("[\"checkcode\",\"" +
                            md5hex(w.md5, w.state.SessionDigestA + profile_.checkcode_salt + w.state.SessionDigestB).value() +
                            "\"]"),
              std::string::npos)
        << posts[0];
    // The pre-dial password is never shown or kept.
    for (const auto& box : w.dialogs.boxes) EXPECT_EQ(box.text.find("Sh01pass!"), std::string::npos);
}

TEST_F(DialScenario, PreDialCheckWithoutReplyOrWithoutUserNameEndsIdle) {
    start();
    ASSERT_TRUE(service_->control("fault?path=ipcheckqz168.php&mode=close"));
    connect("中转加速", "上海电信01");
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_TRUE(idle());
    EXPECT_EQ(w.main.statuslabel.text, "服务器繁忙或此时网络质量差，请更换线路或稍后再试");

    ASSERT_TRUE(service_->control("fault?path=ipcheckqz168.php&mode=garbage"));
    connect("中转加速", "上海电信01");
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_TRUE(idle());
    EXPECT_EQ(last_box(), "无法向服务器查询线路信息，请重新尝试连接或稍后再试.");
}

// The system's MD5 failing is an error the user sees: no pre-dial request goes
// out with a check code the service must refuse, whether the digest fails at
// the connect or the session digests failed when the window was shown.
TEST_F(DialScenario, AnMd5FailureEndsTheConnectIdleWithItsMessage) {
    start();
    const std::string a = w.state.SessionDigestA;
    ASSERT_EQ(a.size(), 32u);
    w.md5.failing = true;
    connect("中转加速", "上海电信01");
    EXPECT_TRUE(logged("ipcheckqz168.php").empty());
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_TRUE(idle());
    EXPECT_EQ(last_box(), "系统无法计算MD5摘要，请重试");

    // A show event while MD5 fails leaves the session digests empty (never
    // the digest of zeros), and the connect says so after MD5 recovers.
    client->commands.named.run(kShowEvent);
    w.loop.run_for(1000);
    EXPECT_EQ(w.state.SessionDigestA, "");
    EXPECT_EQ(w.state.SessionDigestB, "");
    w.md5.failing = false;
    w.dialogs.boxes.clear();
    connect("中转加速", "上海电信01");
    EXPECT_TRUE(logged("ipcheckqz168.php").empty());
    EXPECT_EQ(last_box(), "系统无法计算MD5摘要，请重试");

    // The next show derives them again and the line connects.
    client->commands.named.run(kShowEvent);
    w.loop.run_for(1000);
    EXPECT_EQ(w.state.SessionDigestA, a);
    connect("中转加速", "上海电信01");
    EXPECT_EQ(logged("ipcheckqz168.php").size(), 1u);
    EXPECT_FALSE(ras.dials.empty()) << last_box();
}

// ------------------------------------------------------------ mode and L2TP

TEST_F(DialScenario, ModeChoiceByProtocolRuleAndModeButtons) {
    struct Case {
        const char* area;
        const char* line;   // its protocol rule in the comment
        bool pptp_button;
        const char* device;
        std::uint32_t strategy;
    } cases[] = {
        {"中转加速", "江苏联通01", true, "WAN 微型端口 (PPTP)", kVpnStrategyPptpFirst},   // 1, mode one chosen
        {"中转加速", "江苏联通01", false, "WAN 微型端口 (L2TP)", kVpnStrategyL2tpOnly},   // 1, mode two chosen
        {"华南地区", "深圳联通01", false, "WAN 微型端口 (PPTP)", kVpnStrategyPptpFirst},  // 2: always mode one
        {"华东地区", "杭州电信01", true, "WAN 微型端口 (L2TP)", kVpnStrategyL2tpOnly},    // 3: always mode two
        {"华北地区", "天津电信01", true, "WAN 微型端口 (L2TP)", kVpnStrategyL2tpOnly},    // 4: mode two
    };
    start();
    for (const auto& c : cases) {
        w.main.rb_pptp.checked = c.pptp_button;
        w.main.rb_lp2p.checked = !c.pptp_button;
        connect(c.area, c.line);
        ASSERT_FALSE(ras.dials.empty()) << c.line;
        const RasEntry* e = ras.entry(last_dial().entry_name);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->device_name, c.device) << c.line;
        EXPECT_EQ(e->vpn_strategy, c.strategy) << c.line;
        EXPECT_EQ(e->device_type, "vpn");
        EXPECT_EQ(e->phone_number, last_dial().server);
        client->dial.btn_disconnClick();
    }
}

TEST_F(DialScenario, EnhancedEncryptionOnlyForModeOneAndDeviceNameByLanguage) {
    start();
    w.main.sCheckBox1.checked = true;
    w.main.rb_pptp.checked = true;
    w.main.rb_lp2p.checked = false;
    connect("华南地区", "深圳联通01");
    const RasEntry* one = ras.entry(last_dial().entry_name);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->options, 0x21301618u);
    EXPECT_EQ(one->encryption_type, kEncryptionRequireMax);
    client->dial.btn_disconnClick();

    w.state.LangCode = 2;
    connect("华东地区", "杭州电信01");
    const RasEntry* two = ras.entry(last_dial().entry_name);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->options, 0x39341618u);
    EXPECT_EQ(two->encryption_type, kEncryptionOptional);
    EXPECT_EQ(two->device_name, "WAN Miniport (L2TP)");
}

TEST_F(DialScenario, L2tpPreparationOnFirstUse) {
    start();
    w.registry.delete_value(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
    const auto boxes = w.dialogs.boxes.size();
    connect("华东地区", "杭州电信01");   // always mode two
    ASSERT_EQ(w.dialogs.boxes.size(), boxes + 1);
    EXPECT_EQ(w.dialogs.boxes.back().text,
              "1、此台电脑是第一次使用模式二，点击确定后将自动进行必要的参数设置，请稍等10秒左右\r\n\r\n"
              "2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试");
    auto v = w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dword, 1u);
    EXPECT_FALSE(ras.dials.empty());
    client->dial.btn_disconnClick();

    // The second time nothing is asked.
    connect("华东地区", "杭州电信01");
    EXPECT_EQ(w.dialogs.boxes.size(), boxes + 1);
}

TEST_F(DialScenario, L2tpWithoutTheRasManKeyEndsIdleWithItsMessage) {
    rasman_key = false;
    start();
    connect("华东地区", "杭州电信01");
    EXPECT_EQ(last_box(), "系统出错，不支持L2TP，将以模式一连接");
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_TRUE(idle());
}

// ------------------------------------------------------------------ group lines

TEST_F(DialScenario, GroupLineDrawsMembersByTheirWeight) {
    start();
    client->dial.random().seed(1234);
    std::map<std::string, int> drawn;
    for (int i = 0; i < 300; ++i) {
        connect("智能分组", "上海或联通");   // 上海|电信 & 联通
        ASSERT_FALSE(ras.dials.empty());
        ++drawn[last_dial().server];
        client->dial.btn_disconnClick();
    }
    // Members: 上海电信01 and 上海电信02 (first alternative), 江苏联通01,
    // 深圳联通01, 北京联通01 (second): five lines, equally likely.
    EXPECT_EQ(drawn.size(), 5u);
    for (const auto& [server, n] : drawn) {
        EXPECT_GT(n, 35) << server;
        EXPECT_LT(n, 85) << server;
    }
}

// -------------------------------------------------------- the dial and its watch

TEST_F(DialScenario, ConnectWatchAndDisconnect) {
    start();
    const auto routes_before = routes();
    connect("中转加速", "江苏联通01");
    EXPECT_TRUE(dialling_state());
    EXPECT_EQ(w.main.statuslabel.text, "正在建立连接");
    EXPECT_EQ(w.main.linelabel.text, "连接线路：江苏联通01");
    const std::string entry = client->dial.connection().DialEntryName;
    EXPECT_NE(ras.entry(entry), nullptr);

    w.loop.run_for(3000);   // the dial comes up after about 2 s; the watcher sees it within 1 s
    EXPECT_TRUE(w.state.VpnConnected);
    EXPECT_EQ(w.main.statuslabel.text, "连接成功");
    EXPECT_EQ(ras.entry(entry), nullptr) << "the entry goes once the tunnel is up";
    ASSERT_FALSE(w.tray.balloons.empty());
    EXPECT_EQ(w.tray.balloons.back().text.substr(0, std::string("用户名:demo\n").size()), "用户名:demo\n");
    EXPECT_TRUE(w.timers.autodialstatus.enabled());
    EXPECT_FALSE(w.timers.dialupcheck.enabled());

    w.loop.run_for(8000);
    EXPECT_EQ(w.main.datalabel.text.rfind("已加速:", 0), 0u) << w.main.datalabel.text;
    EXPECT_NE(w.main.datalabel.text.find("在线时间:00:00:"), std::string::npos) << w.main.datalabel.text;
    EXPECT_EQ(w.main.datalabel.colour, kRed);

    client->dial.btn_disconnClick();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w.state.VpnConnected);
    EXPECT_EQ(w.main.statuslabel.text, "连接已经断开");
    EXPECT_EQ(w.main.StatusBar1.panels.at(0), "连接已断开");
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_FALSE(w.timers.autodialstatus.enabled());
    EXPECT_FALSE(w.main.datalabel.colour.has_value());
    // Only the node route remains of the routes the connection added.
    auto routes_after = routes();
    EXPECT_LE(routes_after.size(), routes_before.size() + 1);

    // A second disconnect changes nothing.
    client->dial.btn_disconnClick();
    EXPECT_TRUE(idle());
    EXPECT_EQ(w.main.statuslabel.text, "连接已经断开");
}

TEST_F(DialScenario, DialErrorShowsItsTextAndReturnsIdle) {
    ras.script("127.0.1.3", SimRasDialer::Script::failing(691));
    ras.script("127.0.1.8", SimRasDialer::Script::failing(650));
    start();
    w.state.LangCode = 2;
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    EXPECT_EQ(w.main.statuslabel.text, "Error:691 Username or password cannot be verified");
    EXPECT_EQ(w.main.statuslabel.colour, kRed);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w.timers.dialupstatus.enabled());
    EXPECT_TRUE(ras.entries().empty());

    connect("华南地区", "深圳联通01");
    w.loop.run_for(3000);
    EXPECT_EQ(w.main.statuslabel.text, "Error:650 Unable to connect, please replace the line");
}

TEST_F(DialScenario, DialThatNeverFinishesIsAbandonedAt14Seconds) {
    ras.script("127.0.1.3", SimRasDialer::Script::hanging());
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(13000);
    EXPECT_TRUE(dialling_state());
    w.loop.run_for(1000);
    EXPECT_EQ(w.main.statuslabel.text, "不能连接，请更换其它线路再试");
    EXPECT_TRUE(w.main.btn_conn.enabled);
    EXPECT_FALSE(w.main.sCheckBox1.enabled) << "stays disabled until the next full return to idle";
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_FALSE(w.state.VpnConnected);
}

TEST_F(DialScenario, ConnectionSeenFirstByTheTimeOutGetsTheConnectedActions) {
    SimRasDialer::Script late;
    late.connect_after_ms = 13950;
    ras.script("127.0.1.3", late);
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(14000);
    EXPECT_TRUE(w.state.VpnConnected);
    EXPECT_EQ(w.main.statuslabel.text, "连接成功");
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_FALSE(w.timers.dialupcheck.enabled());
}

TEST_F(DialScenario, DropWithRedialOffTellsOnceAndWithRedialOnDialsAgain) {
    ras.script("127.0.1.3", SimRasDialer::Script::dropping(30000));
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    w.loop.run_for(30000);   // dropped at ~32 s; the watcher checks at 22 s and 42 s
    w.loop.run_for(10000);
    EXPECT_FALSE(w.state.VpnConnected);
    EXPECT_EQ(w.main.statuslabel.text, "已断开连接");
    ASSERT_FALSE(w.tray.balloons.empty());
    EXPECT_EQ(w.tray.balloons.back().title, "断开提示");
    EXPECT_TRUE(idle());
    EXPECT_EQ(ras.dials.size(), 1u);
    // The watcher watched that connection; it has stopped with it.
    EXPECT_FALSE(w.timers.autodialstatus.enabled());
    const auto balloons = w.tray.balloons.size();
    w.loop.run_for(40000);
    EXPECT_EQ(w.tray.balloons.size(), balloons);
    EXPECT_EQ(w.main.statuslabel.text, "已断开连接");

    // With redial on, the next drop dials again and the watcher takes the
    // redial interval.
    client->dial.btn_disconnClick();
    w.main.redialcheck.checked = true;
    w.main.redialtime.text = "15";
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    w.loop.run_for(40000);
    EXPECT_EQ(client->dial.RedialCount, 1);
    EXPECT_EQ(ras.dials.size(), 3u);
    EXPECT_EQ(w.timers.autodialstatus.interval(), 15000);
    w.loop.run_for(3000);
    EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text;
}

TEST_F(DialScenario, WakingFromSleepChecksTheConnectionAtOnce) {
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    ras.drop(client->dial.connection().VpnConnHandle);
    client->commands.named.run(kResumeEvent);
    EXPECT_FALSE(w.state.VpnConnected);
    EXPECT_EQ(w.main.statuslabel.text, "已断开连接");
}

TEST_F(DialScenario, ShowingTheWindowAgainRunsTheShowSequence) {
    start();
    EXPECT_FALSE(w.timers.mainshow.enabled());
    client->commands.named.run(kShowEvent);   // restored from the tray
    EXPECT_TRUE(w.timers.mainshow.enabled());
    w.loop.run_for(1000);
    EXPECT_FALSE(w.timers.mainshow.enabled());
}

TEST_F(DialScenario, RedialLimitStopsTheWatcher) {
    start();
    w.main.redialcheck.checked = true;
    w.main.redialtime.text = "15";
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    client->dial.RedialCount = kRedialLimit - 1;
    ras.drop(client->dial.connection().VpnConnHandle);
    w.loop.run_for(20000);
    EXPECT_EQ(client->dial.RedialCount, kRedialLimit);
    EXPECT_FALSE(w.timers.autodialstatus.enabled());
}

TEST_F(DialScenario, DisconnectDuringADialHangsItUpAndRemovesItsEntry) {
    ras.script("127.0.1.3", SimRasDialer::Script::hanging());
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(1000);
    ASSERT_EQ(ras.active_connections().size(), 1u);
    client->dial.btn_disconnClick();
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_TRUE(idle());
    w.loop.run_for(20000);
    EXPECT_EQ(w.main.statuslabel.text, "连接已经断开") << "no time-out text after a disconnect";
}

TEST_F(DialScenario, DisconnectWhileWaitingForThePreDialReplyDialsNothing) {
    start();
    ASSERT_TRUE(service_->control("fault?path=ipcheckqz168.php&mode=delay&ms=1500"));
    // The disconnect comes in while the request is under way (a timer of the
    // window thread runs inside the responsive wait).
    w.loop.hold_workers(true);
    w.loop.after(100, [&] {
        client->dial.btn_disconnClick();
        w.loop.hold_workers(false);
    });
    connect("中转加速", "上海电信01");
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_TRUE(idle());
}

TEST_F(DialScenario, SecondConnectWhileTheFirstWaitsIsRefused) {
    start();
    w.loop.hold_workers(true);
    w.loop.after(100, [&] {
        client->main_window.N5Click();   // the tray's connect
        w.loop.hold_workers(false);
    });
    connect("中转加速", "上海电信01");
    EXPECT_EQ(ras.dials.size(), 1u);
    EXPECT_EQ(logged("ipcheckqz168.php").size(), 1u);
}

TEST_F(DialScenario, EntryAndCredentialWriteFailuresShowTheLongMessage) {
    start();
    for (int which = 0; which < 2; ++which) {
        ras.fail_set_entry = which == 0 ? 621 : 0;
        ras.fail_set_credentials = which == 1 ? 635 : 0;
        connect("中转加速", "江苏联通01");
        EXPECT_EQ(last_box().rfind("无法建立连接，请您尝试以下其中一种或多种操作:\r\n\r\n1、", 0), 0u) << which;
        EXPECT_TRUE(ras.dials.empty());
        EXPECT_TRUE(ras.entries().empty());
        EXPECT_TRUE(idle());
        // No phonebook entry is left for the next start's repair.
        for (const auto& record : client->net.journal.pending())
            EXPECT_NE(record.kind, JournalRecord::Kind::RasEntry) << which << " " << record.adapter;
    }
}

TEST_F(DialScenario, DialStartFailureShowsTheCodeAndLeavesNoEntry) {
    start();
    ras.fail_dial = 633;
    w.state.LangCode = 2;
    connect("中转加速", "江苏联通01");
    EXPECT_EQ(w.main.statuslabel.text.rfind("Error cole:633-", 0), 0u) << w.main.statuslabel.text;
    EXPECT_TRUE(idle());
    EXPECT_TRUE(ras.entries().empty());
}

TEST_F(DialScenario, NoLineChosenOrEmptyCatalogueValue) {
    start();
    w.main.IPAddrTxt.text = "  ";
    client->dial.btn_connClick();
    EXPECT_TRUE(w.main.IPAddrTxt.focused);
    EXPECT_TRUE(idle());

    w.main.IPAddrTxt.text = "不存在的线路";
    client->dial.btn_connClick();
    EXPECT_EQ(last_box(), "发生错误，请关闭程序再重新运行");
    EXPECT_TRUE(dialling_state()) << "the user returns to idle with the disconnect command";
    client->dial.btn_disconnClick();
    EXPECT_TRUE(idle());
}

TEST_F(DialScenario, CrashDuringADialLeavesNoStaleEntryAfterTheNextStart) {
    ras.script("127.0.1.3", SimRasDialer::Script::hanging());
    start();
    connect("中转加速", "江苏联通01");
    w.loop.run_for(1000);
    const std::string entry = client->dial.connection().DialEntryName;
    ASSERT_NE(ras.entry(entry), nullptr);
    // The process ends without its exit sequence: the entry and the dial are
    // still there, the journal names the entry.
    client.reset();
    ASSERT_NE(ras.entry(entry), nullptr);
    // The next start repairs before anything else.
    w.state.LoginSucceeded = false;
    client = std::make_unique<Client>(*app_);
    ASSERT_TRUE(client->start());
    EXPECT_EQ(ras.entry(entry), nullptr);
    EXPECT_TRUE(ras.active_connections().empty());
}

TEST_F(DialScenario, EntryThatCannotBeJournalledIsNotWritten) {
    start();
    w.files.fail_writes = true;
    connect("中转加速", "江苏联通01");
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_EQ(last_box().rfind("无法写入网络更改记录，客户端不会拨号", 0), 0u) << last_box();
    EXPECT_TRUE(idle());
}

// A forged discovery reply names, as the address to keep outside the
// tunnel, the LAN's own network address or 0.0.0.0: no route is made for it,
// and the computer's routes are as they were while connected and after exit.
class ForgedDirectRoute : public DialScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForgedDirectRoute, LeavesTheRoutingTableAsItWas) {
    const std::string reply = std::string("198.51.100.99-") + GetParam() + "|16.8-1-0-60000|" + host("discovery") +
                              "|(http://" + host("account_service") + "/qzclient168/download.htm)|0";
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=body&text=" + qzsvc_test::control_value(reply)));
    const auto routes_before = routes();
    start();
    ASSERT_EQ(w.state.DirectRouteIp, GetParam());
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block on" : "block off");
        w.main.stoplocalcheck.checked = block;
        connect("中转加速", "江苏联通01");
        w.loop.run_for(3000);
        ASSERT_TRUE(w.state.VpnConnected);
        for (const auto& r : routes())
            EXPECT_FALSE(std::get<0>(r) == sim_ip(GetParam()) && std::get<1>(r) == 0xFFFFFFFFu)
                << "a host route to the forged address";
        client->dial.btn_disconnClick();
        w.loop.run_for(1000);
    }
    w.dialogs.queue_answer(BoxAnswer::Yes);
    client->main_window.N7Click();
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(routes(), routes_before);
}

INSTANTIATE_TEST_SUITE_P(OnLinkNetworkAndZero, ForgedDirectRoute, ::testing::Values("192.168.1.0", "0.0.0.0"));

TEST_F(DialScenario, ExitWhileConnectedHangsUpAndPutsTheNetworkBack) {
    start();
    const auto routes_before = routes();
    w.main.stoplocalcheck.checked = true;   // the local-network block
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    EXPECT_NE(routes(), routes_before);
    w.dialogs.queue_answer(BoxAnswer::Yes);
    client->main_window.N7Click();
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_EQ(routes(), routes_before);
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(w.process.exit_code, 0);
}

// ------------------------------------------------------------------ tray icon

// The tray icon follows the dial: dialling from the moment the dial starts,
// connected when it comes up, idle again on an error, the time-out, a drop,
// a failed start or a hang-up.
TEST_F(DialScenario, TrayIconFollowsEachDialPath) {
    using S = TrayState;
    using Script = SimRasDialer::Script;
    struct Case {
        const char* path;
        Script script;
        std::uint32_t fail_start;   // the dial call itself fails with this code
        int run_ms;                 // virtual time after the click
        bool hang_up;               // the user disconnects afterwards
        std::vector<S> seen;        // the states set, repeats folded
    } cases[] = {
        {"dial under way", Script{}, 0, 500, false, {S::Dialling}},
        {"connected", Script{}, 0, 3000, false, {S::Dialling, S::Connected}},
        {"connected, then hang-up", Script{}, 0, 3000, true, {S::Dialling, S::Connected, S::Idle}},
        {"hang-up during the dial", Script::hanging(), 0, 1000, true, {S::Dialling, S::Idle}},
        {"dial error", Script::failing(691), 0, 3000, false, {S::Dialling, S::Idle}},
        {"time-out", Script::hanging(), 0, 14500, false, {S::Dialling, S::Idle}},
        {"drop", Script::dropping(5000), 0, 25000, false, {S::Dialling, S::Connected, S::Idle}},
        {"dial start failure", Script{}, 633, 1000, false, {S::Idle}},
    };
    start();
    for (const auto& c : cases) {
        ras.script("127.0.1.3", c.script);
        ras.fail_dial = c.fail_start;
        w.tray.states.clear();
        connect("中转加速", "江苏联通01");
        w.loop.run_for(c.run_ms);
        if (c.hang_up) client->dial.btn_disconnClick();
        std::vector<S> seen;
        for (S s : w.tray.states)
            if (seen.empty() || seen.back() != s) seen.push_back(s);
        EXPECT_EQ(seen, c.seen) << c.path;
        EXPECT_EQ(w.tray.state, c.seen.back()) << c.path;
        // Back to idle for the next path.
        client->dial.btn_disconnClick();
        ras.fail_dial = 0;
        w.loop.run_for(1000);
    }
}


// ------------------------------------------------------------------ the computer's own links

// Watched every 100 ms of the virtual clock from the first connect through a
// drop, the redial and the exit: with the block on, no IPv6 route out and no
// IPv4 default route of the computer's own is ever in the table until the
// exit, which puts them back; with it off, IPv6 is out while the tunnel is up
// and back in the gap between the drop and the redial (the computer is free
// to use its link then), and a DHCP default route that comes back while
// connected is gone within a second.
class OwnLinks : public DialScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnLinks, CarryNothingOutThroughEveryTransition) {
    {
        const bool block = GetParam();
        w.iphelper.home_network6();
        start();
        const auto v4_before = routes();
        const auto v6_before = w.iphelper.routes6;
        auto v6_out = [&] {
            return std::any_of(w.iphelper.routes6.begin(), w.iphelper.routes6.end(),
                               [](const ForwardRow6& r) { return r.prefix_len == 0; });
        };
        auto v4_own_default = [&] { return !w.iphelper.routes_to("0.0.0.0").empty(); };
        std::vector<std::string> seen;   // what was open, and when
        auto watch = [&](int ms, const char* stage) {
            for (int t = 0; t < ms; t += 100) {
                w.loop.run_for(100);
                const bool up = w.state.VpnConnected;
                if ((block || up) && v6_out()) seen.push_back(std::string(stage) + ": IPv6 out");
                if (block && v4_own_default()) seen.push_back(std::string(stage) + ": IPv4 default");
                if (!block && !up && !v6_out()) seen.push_back(std::string(stage) + ": IPv6 gone while free");
            }
        };
        w.main.stoplocalcheck.checked = block;
        w.main.redialcheck.checked = true;
        w.main.redialtime.text = "15";
        connect("中转加速", "江苏联通01");
        watch(3000, "connect");
        ASSERT_TRUE(w.state.VpnConnected);
        // DHCP brings a default route back while connected.
        w.iphelper.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12, 5, kRouteTypeIndirect, 2);
        w.loop.run_for(1000);
        const auto defaults = w.iphelper.routes_to("0.0.0.0");
        EXPECT_TRUE(std::none_of(defaults.begin(), defaults.end(), [](const ForwardRow& r) { return r.metric[0] == 5; }));
        ras.drop(client->dial.connection().VpnConnHandle);
        watch(40000, "drop and redial");
        EXPECT_EQ(client->dial.RedialCount, 1);
        EXPECT_TRUE(w.state.VpnConnected);
        EXPECT_EQ(seen, std::vector<std::string>{});
        w.dialogs.queue_answer(BoxAnswer::Yes);
        client->main_window.N7Click();
        EXPECT_TRUE(w.process.exited);
        EXPECT_EQ(w.iphelper.routes6, v6_before);
        if (block) {
            EXPECT_EQ(routes(), v4_before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockOnAndOff, OwnLinks, ::testing::Bool());

}  // namespace
}  // namespace qz
