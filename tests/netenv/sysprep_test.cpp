// L2TP preparation with its waits on the virtual clock, the menu command, and
// the browser cleaning protocol.
#include "netenv_fixture.hpp"

namespace qz::test {
namespace {

class SysPrep : public ::testing::Test, public NetWorld {
protected:
    std::int64_t at(const std::string& what) const {
        for (const auto& e : services.events)
            if (e.what == what) return std::int64_t(e.tick) - 1000000;
        return -1;
    }
    std::uint32_t prohibit() {
        auto v = w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec");
        return v ? v->dword : 0;
    }
};

// The shared layout: the remote-access service runs in the one netsvcs host
// with the other network services. That host is ended and the six services
// started again.
TEST_F(SysPrep, EndsTheSharedNetsvcsHostAndStartsTheSixServicesWithTheirWaits) {
    for (const char* cmd : {"C:\\Windows\\system32\\svchost.exe -k netsvcs",
                            "C:\\WINDOWS\\system32\\svchost.exe -k netsvcs -p"}) {
        SCOPED_TRACE(cmd);
        NetWorld n;
        n.services.processes[3].command_line = cmd;   // pid 800
        auto t0 = n.w.loop.elapsed_ms();
        EXPECT_TRUE(n.net->prep.forcel2tpsettings());
        auto at = [&](const std::string& what) -> std::int64_t {
            for (const auto& e : n.services.events)
                if (e.what == what) return std::int64_t(e.tick) - 1000000;
            return -1;
        };
        EXPECT_EQ(n.w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec")->dword, 1u);
        EXPECT_EQ(n.w.loop.elapsed_ms() - t0, 16000);
        EXPECT_EQ(at("terminate 800"), 0);
        const char* names[] = {"AudioSrv", "CryptSvc", "RasMan", "Dhcp", "lanmanworkstation", "netman"};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(at(std::string("start ") + names[i] + ": ok"), 1000 * i);
            // the second attempt, a second later, finds it running
            EXPECT_EQ(at(std::string("start ") + names[i] + ": 1056"), 1000 * (i + 1));
        }
        EXPECT_EQ(n.services.service("Spooler").state, kServiceRunning);   // another host is left alone
        EXPECT_TRUE(n.services.process_exists(700));
        EXPECT_EQ(n.services.open_handles(), 0);
    }
}

// Windows 10 from 1703 on a computer with more than 3.5 GB runs each service
// in a host of its own ("svchost.exe -k netsvcs -p -s RasMan"); a shared
// netsvcs host remains for the services that are never split, first in the
// snapshot. The remote-access service is stopped and started through the
// service manager; no process is ended.
TEST_F(SysPrep, SplitHostsRestartTheServiceThroughTheManagerAndEndNoProcess) {
    services.processes.clear();
    services.services.clear();
    services.split_computer();
    services.service("RasMan").stop_ms = 1500;
    auto before = services.processes;
    auto t0 = w.loop.elapsed_ms();
    EXPECT_TRUE(net->prep.forcel2tpsettings());
    EXPECT_EQ(prohibit(), 1u);
    for (const auto& e : services.events) EXPECT_EQ(e.what.rfind("terminate", 0), std::string::npos) << e.what;
    EXPECT_EQ(at("stop RasMan"), 0);
    EXPECT_EQ(at("stopped RasMan"), 1500);
    EXPECT_GE(at("start RasMan: ok"), 1500);   // started only once it had stopped
    EXPECT_LT(at("start RasMan: ok"), 2000);
    EXPECT_LT(w.loop.elapsed_ms() - t0, 2000);
    // Its host ended with its only service; every other process is still there.
    for (const auto& p : before)
        EXPECT_EQ(services.process_exists(p.pid), p.pid != 1200) << p.pid << " " << p.command_line;
    const auto& ras = services.service("RasMan");
    EXPECT_EQ(ras.state, kServiceRunning);
    EXPECT_EQ(services.command_line(ras.host_pid), "C:\\WINDOWS\\system32\\svchost.exe -k netsvcs -p -s RasMan");
    for (const char* other : {"gpsvc", "Winmgmt", "Schedule", "AudioSrv", "CryptSvc", "Dhcp", "LanmanWorkstation",
                              "Netman"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(services.service(other).state, kServiceRunning);
        EXPECT_EQ(at(std::string("start ") + other + ": ok"), -1);
    }
    EXPECT_EQ(services.open_handles(), 0);
}

// Only the process the service manager names as the remote-access service's
// host is ever ended, and only when it is a shared netsvcs host; any other
// host gets the service restarted through the manager.
TEST_F(SysPrep, OnlyTheServicesOwnSharedNetsvcsHostIsEverEnded) {
    struct Case {
        const char* exe;
        const char* cmd;
        bool readable;
        bool ended;
    } cases[] = {
        {"svchost.exe", "C:\\Windows\\system32\\svchost.exe -k netsvcs", true, true},
        {"SVCHOST.EXE", "C:\\WINDOWS\\system32\\svchost.exe -k netsvcs -p", true, true},   // image name in capitals
        {"svchost.exe", "C:\\WINDOWS\\system32\\svchost.exe -k netsvcs -p -s RasMan", true, false},   // its own
        {"svchost.exe", "C:\\Windows\\system32\\svchost.exe -K NETSVCS", true, false},   // the switch is case-sensitive
        {"svchost.exe", "C:\\Windows\\system32\\svchost.exe -k netsvcs", false, false},   // command line unreadable
        {"rasman_host.exe", "C:\\Tools\\rasman_host.exe -k netsvcs", true, false},   // not a service host
        {"svchost.exe", "C:\\Windows\\system32\\svchost.exe -k LocalSystemNetworkRestricted", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.cmd + (c.readable ? "" : " (unreadable)"));
        NetWorld n;
        n.services.processes.clear();
        n.services.services.clear();
        // A shared netsvcs host that does not run the service comes first.
        n.services.add_process(650, "svchost.exe", "C:\\Windows\\system32\\svchost.exe -k netsvcs");
        n.services.add_service("gpsvc", 650);
        n.services.add_process(820, c.exe, c.cmd, c.readable);
        n.services.add_service("RasMan", 820);
        n.services.add_service("Themes", 820);   // keeps the host alive across a restart
        n.services.add_process(900, "explorer.exe", "C:\\Windows\\Explorer.EXE");
        EXPECT_TRUE(n.net->prep.forcel2tpsettings());
        std::vector<std::string> ended, restarted;
        for (const auto& e : n.services.events) {
            if (e.what.rfind("terminate ", 0) == 0) ended.push_back(e.what);
            if (e.what == "stop RasMan" || e.what == "start RasMan: ok") restarted.push_back(e.what);
        }
        if (c.ended) {
            EXPECT_EQ(ended, std::vector<std::string>{"terminate 820"});
        } else {
            EXPECT_TRUE(ended.empty());
            EXPECT_EQ(restarted, (std::vector<std::string>{"stop RasMan", "start RasMan: ok"}));
            EXPECT_TRUE(n.services.process_exists(820));
            EXPECT_EQ(n.services.service("Themes").state, kServiceRunning);
        }
        EXPECT_TRUE(n.services.process_exists(650));
        EXPECT_TRUE(n.services.process_exists(900));
        EXPECT_EQ(n.services.service("gpsvc").state, kServiceRunning);
        EXPECT_EQ(n.services.service("RasMan").state, kServiceRunning);
    }
}

// With the service not running, not installed, or no service manager, there is
// nothing to restart: only the registry value is written, at once.
TEST_F(SysPrep, NothingRunningNothingEndedOrRestarted) {
    enum What { Stopped, Missing, NoManager };
    for (What what : {Stopped, Missing, NoManager}) {
        SCOPED_TRACE(what);
        NetWorld n;
        n.services.processes.clear();
        n.services.services.clear();
        n.services.split_computer();
        if (what == Stopped) {
            n.services.service("RasMan").state = kServiceStopped;
            n.services.service("RasMan").host_pid = 0;
        }
        if (what == Missing) n.services.services.erase("rasman");
        if (what == NoManager) n.services.manager_available = false;
        auto before = n.services.processes.size();
        auto t0 = n.w.loop.elapsed_ms();
        EXPECT_TRUE(n.net->prep.forcel2tpsettings());
        EXPECT_EQ(n.w.loop.elapsed_ms(), t0);
        EXPECT_EQ(n.services.processes.size(), before);
        for (const auto& e : n.services.events) {
            EXPECT_EQ(e.what.rfind("terminate", 0), std::string::npos) << e.what;
            EXPECT_EQ(e.what.rfind("st", 0), std::string::npos) << e.what;   // no stop, no start
        }
        EXPECT_EQ(n.w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec")->dword, 1u);
        EXPECT_EQ(n.services.open_handles(), 0);
    }
}

// A service that will not stop (dependent services running, or a stop that
// never completes) is not started again and no process is ended; the
// preparation says it failed.
TEST_F(SysPrep, AServiceThatWillNotStopFailsThePreparationAndEndsNothing) {
    enum What { Refused, Hangs, WillNotStart };
    for (What what : {Refused, Hangs, WillNotStart}) {
        SCOPED_TRACE(what);
        NetWorld n;
        n.services.processes.clear();
        n.services.services.clear();
        n.services.split_computer();
        auto& ras = n.services.service("RasMan");
        if (what == Refused) ras.stop_error = 1051;
        if (what == Hangs) ras.never_stops = true;
        if (what == WillNotStart) ras.start_error = 1058;
        auto t0 = n.w.loop.elapsed_ms();
        EXPECT_FALSE(n.net->prep.forcel2tpsettings());
        EXPECT_LE(n.w.loop.elapsed_ms() - t0, 31000);   // a bounded wait
        int starts = 0;
        for (const auto& e : n.services.events) {
            EXPECT_EQ(e.what.rfind("terminate", 0), std::string::npos) << e.what;
            if (e.what.rfind("start RasMan", 0) == 0) ++starts;
        }
        EXPECT_EQ(starts, what == WillNotStart ? 1 : 0);
        if (what != WillNotStart) {
            EXPECT_TRUE(n.services.process_exists(1200));
        }
        EXPECT_EQ(n.services.open_handles(), 0);
    }
}

TEST_F(SysPrep, MenuCommandSaysWhenTheServiceCouldNotBeRestarted) {
    services.processes.clear();
    services.services.clear();
    services.split_computer();
    services.service("RasMan").stop_error = 1051;
    MainWindow mw(w.app);
    net->wire(mw.ops, nullptr);
    w.dialogs.queue_answer(BoxAnswer::Yes);
    mw.L2TPQ1Click();
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_EQ(w.dialogs.boxes[1].kind, BoxKind::Warning);
    EXPECT_EQ(w.dialogs.boxes[1].text.find("强制生效OK"), std::string::npos);
    EXPECT_NE(w.dialogs.boxes[1].text.find("无法重新启动远程访问服务"), std::string::npos);
}

TEST_F(SysPrep, MissingServiceIsPassedOverWithTheUsualWait) {
    services.services.erase("dhcp");
    net->prep.forcel2tpsettings();
    EXPECT_EQ(at("open Dhcp: 1060"), 3000);
    EXPECT_EQ(at("start lanmanworkstation: ok"), 4000);
}

TEST_F(SysPrep, ClosingDuringTheWaitEndsItAtOnceAndStillStartsTheServices) {
    Timer& closer = w.loop.timer("closer", 8000, [this] { w.loop.set_closing(); });
    closer.enable();
    auto t0 = w.loop.elapsed_ms();
    net->prep.forcel2tpsettings();
    EXPECT_EQ(w.loop.elapsed_ms() - t0, 8000);
    EXPECT_EQ(services.services["netman"].state, kServiceRunning);
    EXPECT_EQ(services.services["rasman"].state, kServiceRunning);
}

TEST_F(SysPrep, RegistryWriteFailureStopsEverything) {
    w.registry.set_read_only(Hive::LocalMachine, true);
    EXPECT_FALSE(net->prep.forcel2tpsettings());
    EXPECT_TRUE(services.events.empty());
}

// The menu command says "done" only when the preparation was done.
TEST_F(SysPrep, MenuCommandReportsAFailedPreparationAsSuch) {
    w.registry.set_read_only(Hive::LocalMachine, true);
    MainWindow mw(w.app);
    net->wire(mw.ops, nullptr);
    w.dialogs.queue_answer(BoxAnswer::Yes);
    mw.L2TPQ1Click();
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_EQ(w.dialogs.boxes[1].kind, BoxKind::Warning);
    EXPECT_EQ(w.dialogs.boxes[1].text.find("强制生效OK"), std::string::npos);
    EXPECT_TRUE(services.events.empty());
}

TEST_F(SysPrep, MenuCommandAsksAndTells) {
    w.dialogs.queue_answer(BoxAnswer::No);
    MainWindow mw(w.app);
    net->wire(mw.ops, nullptr);
    mw.L2TPQ1Click();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "确定要强制生效L2TP的设置吗？");
    EXPECT_EQ(prohibit(), 0u);   // No: not even the registry value
    EXPECT_FALSE(w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec"));

    const std::pair<int, const char*> cases[] = {
        {1, "强制生效OK!\r\n\r\n尝试继续连接"}, {2, "Have finished setting!\r\n\r\nTry to connect"}};
    for (auto [lang, text] : cases) {
        w.state.LangCode = lang;
        w.dialogs.boxes.clear();
        w.dialogs.queue_answer(BoxAnswer::Yes);
        mw.L2TPQ1Click();
        ASSERT_EQ(w.dialogs.boxes.size(), 2u);
        EXPECT_EQ(w.dialogs.boxes[1].text, text);
        EXPECT_EQ(w.dialogs.boxes[1].kind, BoxKind::Information);
        EXPECT_EQ(prohibit(), 1u);
    }
}

TEST_F(SysPrep, CleaningProtocol) {
    const std::string dir = *cache.folder + "\\";
    cache.files = {dir + "user@site[1].txt", dir + "index.dat"};
    cache.entries = {"http://a.example/", "http://b.example/x.css"};
    w.state.CleanCacheFlag = false;
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_TRUE(cache.log.empty());

    w.state.CleanCacheFlag = true;
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_EQ(w.main.statuslabel.text, "正在清理缓存和cookies");
    EXPECT_EQ(w.main.statuslabel.colour, kRed);
    EXPECT_EQ(cache.log, (std::vector<std::string>{"end session", "delete cookies: 1", "first entry",
                                                   "delete entry http://a.example/",
                                                   "delete entry http://b.example/x.css", "end walk"}));
    EXPECT_EQ(cache.files, (std::set<std::string>{dir + "index.dat"}));
    EXPECT_TRUE(cache.entries.empty());

    // no Cookies folder, an empty cache: nothing happens, no error
    cache.log.clear();
    cache.folder.reset();
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_EQ(cache.log, (std::vector<std::string>{"end session", "first entry", "end walk"}));
    // a walk that fails half-way ends quietly
    cache.entries = {"http://a.example/", "http://b.example/", "http://c.example/"};
    cache.fail_at = 1;
    EXPECT_TRUE(net->prep.clearurlcache());
    EXPECT_EQ(cache.entries.size(), 2u);
}

// "ProhibitIpSec" is a machine-wide switch every other IPsec VPN of the
// computer depends on: its value before the client first set it is recorded
// first, kept while the client is installed (a start's replay leaves it: mode
// two needs the switch), and put back by the uninstaller's replay.
TEST_F(SysPrep, ProhibitIpSecComesBackOnlyWithTheUninstallersRepair) {
    const struct Case {
        const char* name;
        std::optional<std::uint32_t> before;   // nothing: no value
        bool as_text;                           // stored as text: counts for nothing
    } cases[] = {
        {"no value", std::nullopt, false},
        {"0", 0u, false},
        {"2", 2u, false},
        {"text", std::nullopt, true},
        {"already 1", 1u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        auto& reg = n.w.registry;
        reg.create_key(Hive::LocalMachine, kRasManParametersKey);
        if (c.before) reg.write_dword(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec", *c.before);
        if (c.as_text) reg.write_string(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec", "0");
        n.start();
        ASSERT_TRUE(n.net->prep.forcel2tpsettings());
        ASSERT_EQ(reg.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec")->dword, 1u);
        // a second preparation keeps the first value before
        ASSERT_TRUE(n.net->prep.forcel2tpsettings());
        n.exit_sequence();
        // the next start's replay leaves the switch, silently (nothing to
        // replay when the client changed nothing)
        const bool changed = c.name != std::string("already 1");
        n.net = std::make_unique<NetEnv>(n.w.app);
        EXPECT_EQ(n.net->repair_at_start(), changed ? RepairOutcome::Repaired : RepairOutcome::Nothing);
        EXPECT_TRUE(n.w.dialogs.boxes.empty());
        EXPECT_EQ(reg.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec")->dword, 1u);
        // the uninstaller's puts it back as it was
        n.net = std::make_unique<NetEnv>(n.w.app);
        n.net->repair_at_start(RepairScope::Uninstall);
        const auto after = reg.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
        if (!changed) {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->dword, 1u);
        } else if (c.before) {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->type, RegType::Dword);
            EXPECT_EQ(after->dword, *c.before);
        } else {
            EXPECT_FALSE(after.has_value());
        }
        EXPECT_FALSE(n.w.files.exists(n.net->journal.path()));
    }
}

// The record comes before the change: when it cannot be written, the switch
// stays as it was and the preparation fails.
TEST_F(SysPrep, ProhibitIpSecIsNotChangedWithoutItsRecord) {
    w.registry.create_key(Hive::LocalMachine, kRasManParametersKey);
    w.files.fail_writes = true;
    EXPECT_FALSE(net->prep.forcel2tpsettings());
    EXPECT_FALSE(w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec"));
}

// The Cookies folder is named under the user's own key, which any program of
// the user can change: the elevated client cleans it only when it lies inside
// the user's own profile folder and belongs to the user. A planted folder
// keeps every file.
TEST_F(SysPrep, CookiesOnlyInTheUsersOwnCookiesFolder) {
    const struct Case {
        const char* folder;
        bool owned;
        bool cleaned;
    } cases[] = {
        {"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Cookies", true, true},
        {"c:\\users\\USER\\Cookies", true, true},
        {"C:\\ProgramData\\qzadslclient", true, false},
        {"C:\\Windows\\System32\\config", true, false},
        {"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Cookies", false, false},
        {"C:\\Users\\user", true, false},
        {"C:\\Users\\userx\\Cookies", true, false},
        {"C:\\Users\\user\\..\\..\\ProgramData\\qzadslclient", true, false},
        {"C:\\Users\\user\\.\\Cookies", true, false},
        {"C:\\Users\\user\\...\\Cookies", true, false},
        {"C:\\Users\\user\\Cookies:stream", true, false},
        {"C:\\Users\\user/../Admin\\Cookies", true, false},
        {"\\\\?\\C:\\Users\\user\\Cookies", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        SimBrowserCache planted;
        planted.profile = "C:\\Users\\user";
        planted.folder = c.folder;
        planted.folder_owned_by_user = c.owned;
        const std::string dir = std::string(c.folder) + "\\";
        planted.files = {dir + "journal.txt", dir + "keep.dat"};
        const auto before = planted.files;
        SystemPrep prep(w.app, services, services, planted);
        prep.clearcookies();
        if (c.cleaned)
            EXPECT_EQ(planted.files, (std::set<std::string>{dir + "keep.dat"}));
        else
            EXPECT_EQ(planted.files, before);
    }
}

}  // namespace
}  // namespace qz::test
