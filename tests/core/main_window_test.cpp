/*
 * Drives the main window through login, show, close and the end of the session in a simulated
 * world. The fixture replaces each network undo step in window.ops with a recorder, so tests can
 * compare the exact order of steps, while flags in w.state decide which steps run. Close goes
 * through the close query and may refuse or minimise, whereas FormClose and end_session run the
 * exit sequence without asking. FormShow arms the mainshow timer, whose tick performs the show
 * sequence. log_in must come before anything that needs a created window.
 */
#include <gtest/gtest.h>

#include "windows/login_window.hpp"
#include "windows/main_window.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

struct MainWindowTest : ::testing::Test {
    test::SimWorld w;
    MainWindow window{w.app};
    std::vector<std::string> steps;

    void SetUp() override {
        // Returns one callable per step name, and each call appends that name; the names are
        // string literals, so they outlive every recorder.
        auto record = [this](const char* name) { return [this, name] { steps.emplace_back(name); }; };
        auto& ops = window.ops;
        ops.stop_speed_test = record("stop_speed_test");
        ops.delrouterlist = record("delrouterlist");
        ops.delrouterlist2 = record("delrouterlist2");
        ops.delrouterlistip = record("delrouterlistip");
        ops.delrouterlistdns = record("delrouterlistdns");
        ops.restore_default_route = record("restore_default_route");
        ops.setlocaldns = record("setlocaldns");
        ops.clearvpnentry = record("clearvpnentry");
        // Disconnect also clears VpnConnected, leaving the state as a hang-up would.
        ops.disconnect = [this] {
            steps.emplace_back("disconnect");
            w.state.VpnConnected = false;
        };
        // The tray starts enabled so a test can see whether exit turns it off.
        w.tray.enable("x");
    }
    void log_in() {
        // The script runs when the login window is shown. Marking success and closing the form
        // makes FormCreate return true.
        w.windows.login_script = [this](LoginWindow& login) {
            w.state.LoginSucceeded = true;
            login.form.closed = true;
        };
        ASSERT_TRUE(window.FormCreate());
    }
};

TEST_F(MainWindowTest, AbandonedLoginEndsWithCodeZeroAndWritesNothing) {
    // Pressing exit in the login window makes FormCreate return false and end the process with
    // code 0. It writes nothing to the registry, leaves the tray off and shows no message box.
    w.windows.login_script = [](LoginWindow& login) { login.btn_exitClick(); };
    w.tray.enabled = false;
    EXPECT_FALSE(window.FormCreate());
    EXPECT_EQ(w.windows.login_shown, 1);
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(w.process.exit_code, 0);
    EXPECT_EQ(w.registry.write_count(), 0u);
    EXPECT_FALSE(w.tray.enabled);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST_F(MainWindowTest, SuccessfulLoginEnablesTheTrayWithTheCaption) {
    w.tray.enabled = false;
    // A successful login enables the tray with the window caption as its hint.
    log_in();
    EXPECT_FALSE(w.process.exited);
    EXPECT_TRUE(w.tray.enabled);
    EXPECT_EQ(w.tray.hint, "澄川动态IP客户端 v16.8");
}

TEST_F(MainWindowTest, ExitSequenceUndoesEveryChangeInOrder) {
    log_in();
    auto& st = w.state;
    // With every applied flag set and the DNS marked as replaced, all eight recorded steps run.
    st.VpnRoutesApplied = st.NodeRouteApplied = st.ServerRouteApplied = st.DnsRoutesApplied = true;
    st.LocalBlockApplied = true;
    st.DnsChangedFlag = DnsChange::Replaced;
    w.files.write_atomic(st.ProgramDir + "route.bat", "x");
    window.Close();
    // The speed test stops before the routes change.
    const std::vector<std::string> expected = {"stop_speed_test",  "delrouterlist",         "delrouterlist2",
                                               "delrouterlistip",  "delrouterlistdns",      "restore_default_route",
                                               "setlocaldns",      "clearvpnentry"};
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(w.tray.enabled);
    // Both batch files go, whether or not they were ever written.
    const std::vector<std::string> deleted = {st.ProgramDir + "delroute.bat", st.ProgramDir + "route.bat"};
    // delroute.bat is deleted first and route.bat second, even though only route.bat exists here.
    EXPECT_EQ(w.files.deleted, deleted);
    EXPECT_FALSE(w.files.exists(st.ProgramDir + "route.bat"));
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(w.process.exit_code, 0);
}

TEST_F(MainWindowTest, ExitWithoutChangesOnlyHangsUp) {
    log_in();
    // DnsChange::Own skips setlocaldns, and with no route flag set only the two unconditional
    // steps remain.
    w.state.DnsChangedFlag = DnsChange::Own;
    window.Close();
    EXPECT_EQ(steps, (std::vector<std::string>{"stop_speed_test", "clearvpnentry"}));
    EXPECT_TRUE(w.process.exited);
}

TEST_F(MainWindowTest, AFailingStepDoesNotStopTheSequence) {
    log_in();
    w.state.VpnRoutesApplied = true;
    // The throwing step records nothing, yet clearvpnentry still runs and the process still exits.
    window.ops.delrouterlist = [] { throw std::runtime_error("route table unreadable"); };
    window.Close();
    EXPECT_EQ(steps, (std::vector<std::string>{"stop_speed_test", "clearvpnentry"}));
    EXPECT_TRUE(w.process.exited);
    // What the step swallowed is on record, named by the step.
    EXPECT_EQ(w.errors.entries(), (std::vector<Fault>{{"exit: network", "route table unreadable"}}));
    w.errors.clear();
}

TEST_F(MainWindowTest, ExitRemembersTheListPositionAndSavesSettings) {
    log_in();
    // Area index 3 and line index 12 are written as text under the machine key, while acltime goes
    // under the user key.
    w.main.AreaTxt2.index = 3;
    w.main.IPAddrTxt.index = 12;
    w.main.acltime.text = "99";
    window.Close();
    auto area = w.registry.read(Hive::LocalMachine, kMachineKey, "AREACombobox2");
    auto line = w.registry.read(Hive::LocalMachine, kMachineKey, "IPCombobox2");
    ASSERT_TRUE(area && line);
    EXPECT_EQ(area->text, "3");
    EXPECT_EQ(line->text, "12");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "acltime")->text, "99");
}

TEST_F(MainWindowTest, ExitReleasesTheHotKey) {
    log_in();
    w.main.shortcutkeycheck.checked = true;
    // Saving with shortcutkeycheck ticked registers the hot key, which Close must then unregister.
    window.settings.savesettings();
    ASSERT_FALSE(w.hotkeys.registered.empty());
    window.Close();
    EXPECT_TRUE(w.hotkeys.registered.empty());
}

TEST_F(MainWindowTest, CloseWhileConnectedAnsweredNoMinimises) {
    log_in();
    w.state.VpnConnected = true;
    // Answering No minimises the window; it neither exits nor runs any step.
    w.dialogs.queue_answer(BoxAnswer::No);
    window.Close();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "VPN正在连接,关闭将断开VPN连接,您确定要关闭吗");
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::YesNoQuestion);
    EXPECT_TRUE(w.windows.main_minimised);
    EXPECT_FALSE(w.process.exited);
    EXPECT_TRUE(steps.empty());

    // The question follows the LangCode current when it is asked. Answering Yes runs the exit
    // sequence without calling ops.disconnect.
    w.state.LangCode = 2;
    w.dialogs.queue_answer(BoxAnswer::Yes);
    window.Close();
    EXPECT_EQ(w.dialogs.boxes[1].text, "Network is connected, are you sure you want to close it?");
    EXPECT_EQ(steps, (std::vector<std::string>{"stop_speed_test", "clearvpnentry"}));
    EXPECT_TRUE(w.process.exited);
}

TEST_F(MainWindowTest, TrayExitDisconnectsFirstAndDoesNotAsk) {
    log_in();
    w.state.VpnConnected = true;
    // The tray exit item hangs up through ops.disconnect before any other step and asks no
    // question.
    window.N7Click();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "disconnect");
    EXPECT_TRUE(w.process.exited);
}

TEST_F(MainWindowTest, InvalidSettingsRefuseTheClose) {
    log_in();
    // Ticking both automatic change and automatic redial fails the settings check. Close then
    // shows the error, keeps the window open and saves nothing.
    w.main.aclcheck.checked = w.main.redialcheck.checked = true;
    window.Close();
    EXPECT_FALSE(w.process.exited);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "自动换IP和自动重拨不能同时启用");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "aclcheck"), std::nullopt);
}

// The exit sequence itself asks nothing: the close query has had its say, and
// a save that fails its check writes nothing and shows nothing.
TEST_F(MainWindowTest, ExitSequenceShowsNoMessageWhateverTheSettings) {
    log_in();
    w.main.aclcheck.checked = w.main.redialcheck.checked = true;
    // FormClose skips both the check message and the save, yet still runs the steps and exits.
    window.FormClose();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "aclcheck"), std::nullopt);
    EXPECT_EQ(steps, (std::vector<std::string>{"stop_speed_test", "clearvpnentry"}));
    EXPECT_TRUE(w.process.exited);
}

// The end of the Windows session: no question and no message whatever the
// settings; the routes, the block, the DNS servers and the phonebook entry
// come back before anything is written to the registry; settings that pass
// the check are saved, the others not at all; the process ends with code 0.
TEST(MainWindowEndOfSession, NetworkFirstNothingAskedInvalidSettingsNotSaved) {
    struct Case {
        const char* what;
        std::function<void(MainForm&)> settings;
        bool saved;
    };
    const Case cases[] = {
        {"valid settings", [](MainForm& f) { f.acltime.text = "99"; }, true},
        {"change and redial both ticked", [](MainForm& f) {
             f.acltime.text = "99";
             f.aclcheck.checked = f.redialcheck.checked = true;
         }, false},
        {"interval below 30", [](MainForm& f) { f.acltime.text = "29"; }, false},
        {"redial interval not a number", [](MainForm& f) {
             f.acltime.text = "99";
             f.redialtime.text = "1x";
         }, false},
        {"no hot key", [](MainForm& f) {
             // An empty hot key name fails the check because shortcutkeycheck is ticked during
             // setup.
             f.acltime.text = "99";
             f.shortcutname.text.clear();
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::SimWorld w;
        MainWindow window{w.app};
        std::vector<std::string> steps;
        std::vector<std::size_t> writes_seen;
        auto record = [&](const char* name) {
            // Each step also records the registry write count at the moment it runs.
            return [&, name] {
                steps.emplace_back(name);
                writes_seen.push_back(w.registry.write_count());
            };
        };
        auto& ops = window.ops;
        ops.stop_speed_test = record("stop_speed_test");
        ops.delrouterlist = record("delrouterlist");
        ops.delrouterlist2 = record("delrouterlist2");
        ops.delrouterlistip = record("delrouterlistip");
        ops.delrouterlistdns = record("delrouterlistdns");
        ops.restore_default_route = record("restore_default_route");
        ops.setlocaldns = record("setlocaldns");
        ops.clearvpnentry = record("clearvpnentry");
        w.windows.login_script = [&](LoginWindow& login) {
            w.state.LoginSucceeded = true;
            login.form.closed = true;
        };
        ASSERT_TRUE(window.FormCreate());
        auto& st = w.state;
        st.VpnConnected = true;
        st.VpnRoutesApplied = st.NodeRouteApplied = st.ServerRouteApplied = st.DnsRoutesApplied = true;
        st.LocalBlockApplied = true;
        st.DnsChangedFlag = DnsChange::Replaced;
        w.main.shortcutkeycheck.checked = true;
        c.settings(w.main);
        // Taken after setup, so a step that sees this same count proves no registry write came
        // before or between the network steps.
        const std::size_t writes_before = w.registry.write_count();

        window.end_session();

        EXPECT_TRUE(w.dialogs.boxes.empty());
        const std::vector<std::string> expected = {"stop_speed_test",  "delrouterlist",         "delrouterlist2",
                                                   "delrouterlistip",  "delrouterlistdns",      "restore_default_route",
                                                   "setlocaldns",      "clearvpnentry"};
        EXPECT_EQ(steps, expected);
        // Equal counts at every step mean any saving happens only after clearvpnentry.
        for (std::size_t seen : writes_seen) EXPECT_EQ(seen, writes_before);
        const auto acltime = w.registry.read(Hive::CurrentUser, kUserKey, "acltime");
        EXPECT_EQ(acltime.has_value(), c.saved);
        if (c.saved && acltime) {
            EXPECT_EQ(acltime->text, "99");
            // A successful save also sets HotKeyFlag, because the hot key box was ticked.
            EXPECT_TRUE(st.HotKeyFlag);
        }
        // The list position is kept either way; the hot key is released.
        EXPECT_TRUE(w.registry.read(Hive::LocalMachine, kMachineKey, "IPCombobox2").has_value());
        EXPECT_TRUE(w.hotkeys.registered.empty());
        EXPECT_FALSE(w.tray.enabled);
        EXPECT_TRUE(w.process.exited);
        EXPECT_EQ(w.process.exit_code, 0);
    }
}

TEST_F(MainWindowTest, ShowSequenceRunsOnTheNextTickOfEveryShow) {
    log_in();
    auto& st = w.state;
    st.LoginUserDigest = "u";
    st.LoginPassDigest = "p";
    st.PrimaryNode = "127.0.0.1:8006";
    w.main.IPAddrTxt.text = "香港01";
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "acltime", "40");
    int built = 0, clicked = 0, route = 0, dns_read = 0, dns_choice = 0;
    // Each stub counts its calls, so the test can check that every show-sequence step runs exactly
    // once per show.
    window.ops.build_area_list = [&] { ++built; return true; };
    window.ops.click_current_area = [&] { ++clicked; };
    window.ops.apply_route_type = [&] { ++route; };
    window.ops.read_own_dns = [&] { ++dns_read; };
    window.ops.load_dns_choice = [&] { ++dns_choice; };

    window.FormShow();
    EXPECT_TRUE(w.timers.mainshow.enabled());
    // mainshow has a 1000 ms interval, so nothing runs at 999 and the whole sequence runs on the
    // tick at 1000.
    w.loop.run_for(999);
    EXPECT_EQ(built, 0);
    w.loop.run_for(1);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(route, 1);
    // Digest A is the MD5 hex of the user digest, the pass digest and salt a joined, here "up"
    // plus the salt. Digest B hashes A joined with salt b. Both are 32 hex characters.
    EXPECT_EQ(st.SessionDigestA, md5hex(w.md5, "up" + w.app.profile.session_salt_a));
    EXPECT_EQ(st.SessionDigestB, md5hex(w.md5, st.SessionDigestA + w.app.profile.session_salt_b));
    EXPECT_EQ(st.SessionDigestA.size(), 32u);
    EXPECT_EQ(w.main.linelabel.text, "当前节点：香港01");
    EXPECT_EQ(dns_read, 1);
    EXPECT_EQ(dns_choice, 1);
    // acltime is reloaded from the value 40 written to the registry before the show.
    EXPECT_EQ(w.main.acltime.text, "40");
    // Both pages use the primary node's host and port.
    EXPECT_EQ(w.main.web1.url, "http://127.0.0.1:8006/qzclient168/maintop.htm");
    EXPECT_EQ(w.main.web2.url, "http://127.0.0.1:8006/qzclient168/news.htm");
    // The sequence disables its own timer and clears ShowSequencePending, so it runs once per
    // show.
    EXPECT_FALSE(w.timers.mainshow.enabled());
    EXPECT_FALSE(window.ShowSequencePending);

    // A later show event runs it all again, settings reload included.
    w.registry.write_string(Hive::CurrentUser, kUserKey, "acltime", "50");
    window.FormShow();
    w.loop.run_for(1000);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(w.main.acltime.text, "50");
}

TEST_F(MainWindowTest, ShowSequenceStepsFailAlone) {
    log_in();
    int fallback = 0;
    // A false result from build_area_list leads to one select_first_area call, and
    // click_current_area still runs, its throw logged.
    window.ops.build_area_list = [] { return false; };
    window.ops.select_first_area = [&] { ++fallback; };
    window.ops.click_current_area = [] { throw std::runtime_error("no area"); };
    window.ops.read_own_dns = [] { throw std::runtime_error("no adapter listing"); };
    int dns_choice = 0;
    window.ops.load_dns_choice = [&] { ++dns_choice; };
    w.state.LangCode = 2;
    w.main.IPAddrTxt.text = "HK01";
    window.FormShow();
    w.loop.run_for(1000);
    EXPECT_EQ(fallback, 1);
    // With code 2 the line label uses the English prefix.
    EXPECT_EQ(w.main.linelabel.text, "Line:HK01");
    EXPECT_EQ(dns_choice, 1);
    EXPECT_FALSE(w.timers.mainshow.enabled());
    // Each failing step is logged under its own name with its message, and the later steps, such
    // as load_dns_choice, still run.
    EXPECT_EQ(w.errors.entries(), (std::vector<Fault>{{"mainshow: current area", "no area"},
                                                    {"mainshow: own DNS servers", "no adapter listing"}}));
    w.errors.clear();
}

TEST_F(MainWindowTest, AboutBoxByLanguage) {
    // N1Click and N8Click both show the about box, in the language current at each click.
    window.N1Click();
    w.state.LangCode = 2;
    window.N8Click();
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "澄川动态IP客户端 v16.8");
    EXPECT_EQ(w.dialogs.boxes[0].caption, "关于");
    EXPECT_EQ(w.dialogs.boxes[1].text, "QZ ADSL Network Client v16.8");
    EXPECT_EQ(w.dialogs.boxes[1].caption, "About");
}

TEST_F(MainWindowTest, TimersAreCreatedDisabledWithTheirIntervals) {
    // Constructing the window is enough: these thirteen timers exist, disabled, without any login
    // or show.
    const std::pair<const char*, int> timers[] = {
        {"mainshow", 1000},     {"Timer1", 2000},         {"Timer2", 1000},        {"rast12", 4000},
        {"dialupcheck", 14000}, {"dialupstatus", 1000},   {"autodialstatus", 20000}, {"statuscheck", 218000},
        {"statuscheck1", 4000}, {"statuscheck2", 16000},  {"vercheck", 15000},     {"autochangeline", 30000},
        {"onechangetime", 15000}};
    for (auto& [name, ms] : timers) {
        Timer* t = w.loop.find_timer(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->interval(), ms) << name;
        EXPECT_FALSE(t->enabled()) << name;
    }
}

TEST_F(MainWindowTest, EnterConnects) {
    int connects = 0;
    window.ops.connect = [&] { ++connects; };
    window.FormKeyPress('a');
    // Only key code 13, a carriage return, connects; the letter before it does nothing.
    window.FormKeyPress(13);
    EXPECT_EQ(connects, 1);
}

}  // namespace
}  // namespace qz
