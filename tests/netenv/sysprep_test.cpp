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

TEST_F(SysPrep, EndsTheNetsvcsHostAndStartsTheSixServicesWithTheirWaits) {
    auto t0 = w.loop.elapsed_ms();
    EXPECT_TRUE(net->prep.forcel2tpsettings());
    EXPECT_EQ(prohibit(), 1u);
    EXPECT_EQ(w.loop.elapsed_ms() - t0, 16000);
    EXPECT_EQ(at("terminate 800"), 0);
    const char* names[] = {"AudioSrv", "CryptSvc", "RasMan", "Dhcp", "lanmanworkstation", "netman"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(at(std::string("start ") + names[i] + ": ok"), 1000 * i);
        // the second attempt, a second later, finds it running
        EXPECT_EQ(at(std::string("start ") + names[i] + ": 1056"), 1000 * (i + 1));
    }
    EXPECT_EQ(services.services["spooler"].state, kServiceRunning);   // another host is left alone
    EXPECT_EQ(services.open_handles(), 0);
}

TEST_F(SysPrep, NoMatchingHostWritesOnlyTheRegistryValue) {
    struct Case {
        const char* exe;
        const char* cmd;
        bool readable;
    } cases[] = {
        {"svchost.exe", "svchost.exe -k LocalService", true},
        {"svchost.exe", "svchost.exe -K NETSVCS", true},      // the switch is compared case-sensitively
        {"svchost.exe", "svchost.exe -k netsvcs", false},     // command line cannot be read
        {"other.exe", "other.exe -k netsvcs", true},          // another image name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        NetWorld n;
        n.services.processes.clear();
        n.services.add_process(500, c.exe, c.cmd, c.readable);
        auto t0 = n.w.loop.elapsed_ms();
        EXPECT_TRUE(n.net->prep.forcel2tpsettings());
        EXPECT_EQ(n.w.loop.elapsed_ms(), t0);
        EXPECT_TRUE(n.services.events.empty());
        EXPECT_EQ(n.w.registry.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec")->dword, 1u);
    }
}

TEST_F(SysPrep, CapitalImageNameMatchesAndOnlyTheFirstHostEnds) {
    services.processes.clear();
    services.add_process(810, "SVCHOST.EXE", "svchost.exe -k netsvcs");
    services.add_process(820, "svchost.exe", "svchost.exe -k netsvcs");
    net->prep.forcel2tpsettings();
    EXPECT_EQ(at("terminate 810"), 0);
    EXPECT_EQ(at("terminate 820"), -1);
}

TEST_F(SysPrep, MissingServiceIsPassedOverWithTheUsualWait) {
    services.services.erase("rasman");
    net->prep.forcel2tpsettings();
    EXPECT_EQ(at("open RasMan: 1060"), 2000);
    EXPECT_EQ(at("start Dhcp: ok"), 3000);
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
    cache.files = {dir + "user@site[1].txt", dir + "index.dat", dir + "Low\\deep.txt"};
    cache.entries = {"http://a.example/", "http://b.example/x.css"};
    w.state.CleanCacheFlag = "1";
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_TRUE(cache.log.empty());

    w.state.CleanCacheFlag = "2";
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_EQ(w.main.statuslabel.text, "正在清理缓存和cookies");
    EXPECT_EQ(w.main.statuslabel.colour, kRed);
    EXPECT_EQ(cache.log.front(), "end session");
    EXPECT_EQ(cache.files, (std::set<std::string>{dir + "index.dat", dir + "Low\\deep.txt"}));
    EXPECT_TRUE(cache.entries.empty());

    // an empty cache and a folder without cookie files: nothing happens, no error
    cache.log.clear();
    EXPECT_TRUE(net->prep.clean_before_connect());
    EXPECT_EQ(std::count_if(cache.log.begin(), cache.log.end(),
                            [](const std::string& l) { return l.rfind("delete entry", 0) == 0; }),
              0);
    // a walk that fails half-way ends quietly
    cache.entries = {"http://a.example/", "http://b.example/", "http://c.example/"};
    cache.fail_at = 1;
    EXPECT_TRUE(net->prep.clearurlcache());
    EXPECT_EQ(cache.entries.size(), 2u);
}

}  // namespace
}  // namespace qz::test
