// The client as the program entries put it together: the login gate, then the
// main window's show sequence filling the area bar, the line selector and the
// rows of the line list through the wiring in Client; area clicks, the
// line-name search and the reload reach the catalogue through the same wiring.
#include <gtest/gtest.h>

#include "account/account_windows.hpp"
#include "backend/fake_http.hpp"
#include "windows/login_window.hpp"
#include "client/client.hpp"
#include "core/settings.hpp"
#include "platform/sim/sim_secret.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

using test::RecordingHttp;

// Three areas, the middle one without lines.
constexpr const char* kCatalogue =
    "[中转加速]\n上海电信01=abc,32%,1,1|1,\n上海电信02=abd,58%,2,1|1,\n江苏联通01=abe,75%,1,1|1,\n"
    "[西部地区]\n"
    "[华南地区]\n广州电信01=abf,20%,1,1|1,\n深圳联通01=abg,66%,1,1|1,\n";
constexpr const char* kReloaded = "[华北地区]\n北京联通01=abh,41%,1,1|1,\n";

struct ClientFixture : ::testing::Test {
    test::SimWorld w;
    RecordingHttp http;
    SimSecretStore secret;
    std::string catalogue = kCatalogue;
    std::string reloaded = kReloaded;
    std::string password = "demo1234";

    void SetUp() override {
        w.ports.http = &http;
        w.ports.secret = &secret;
        http.handler = [this](const HttpRequest& r) -> HttpResponse {
            auto has = [&](const char* s) { return r.url.find(s) != std::string::npos; };
            if (has("netcheckqz168"))
                return RecordingHttp::reply("203.0.113.5-127.0.0.1|16.8-1-x-60000|127.0.0.1:8006|(http://127.0.0.1:8000/d)|0");
            if (has("usercheckqz168")) {
                return RecordingHttp::reply(r.body.find("Upassword=demo1234") != std::string::npos ? "有效期至2099-12-31"
                                                                                                  : "error");
            }
            if (has("flushvpnlistqz168")) return RecordingHttp::reply(reloaded);
            if (has("vpnlistqz168")) return RecordingHttp::reply(catalogue);
            return RecordingHttp::status(404);
        };
        w.windows.login_script = [this](LoginWindow& login) {
            login.form.edt_user.text = "demo";
            login.form.edt_pass.text = password;
            login.btn_loginClick();
        };
    }

    void remember(const char* area, const char* line) {
        w.registry.create_key(Hive::LocalMachine, kMachineKey);
        w.registry.write_string(Hive::LocalMachine, kMachineKey, "AREACombobox2", area);
        w.registry.write_string(Hive::LocalMachine, kMachineKey, "IPCombobox2", line);
    }

    // Start-up, the main window shown, the show sequence's tick.
    void start_and_show(Client& client) {
        ASSERT_TRUE(client.start());
        client.main_window.FormShow();
        w.loop.run_for(1000);
    }

    std::vector<std::string> bar() const {
        std::vector<std::string> out;
        for (const auto& item : w.main.sb.items)
            out.push_back(item.title + (item.bold ? " [bold]" : "") + (item.colour ? " [coloured]" : ""));
        return out;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& row : w.main.vt1.rows) out.push_back(row->name + " " + row->delay + " " + row->onlinerate);
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(ClientFixture, ShowSequenceFillsBarSelectorAndRowsOfTheRememberedArea) {
    remember("2", "1");
    Client client(w.app);
    start_and_show(client);

    EXPECT_EQ(bar(), (Strings{"中转加速", "西部地区", "华南地区 [bold]"}));
    EXPECT_EQ(w.main.IPAddrTxt.items, (Strings{"广州电信01", "深圳联通01"}));
    EXPECT_EQ(w.main.IPAddrTxt.index, 1);
    EXPECT_EQ(rows(), (Strings{"广州电信01 NA 20%", "深圳联通01 NA 66%"}));
    EXPECT_EQ(w.main.linelabel.text, "当前节点：深圳联通01");
    EXPECT_EQ(w.main.web1.url, "http://127.0.0.1:8006/qzclient168/maintop.htm");
    EXPECT_EQ(w.main.web2.url, "http://127.0.0.1:8006/qzclient168/news.htm");
}

TEST_F(ClientFixture, NothingRememberedOpensTheFirstArea) {
    Client client(w.app);
    start_and_show(client);
    EXPECT_EQ(bar(), (Strings{"中转加速 [bold]", "西部地区", "华南地区"}));
    EXPECT_EQ(rows(), (Strings{"上海电信01 NA 32%", "上海电信02 NA 58%", "江苏联通01 NA 75%"}));
    EXPECT_EQ(w.main.IPAddrTxt.index, 0);
}

TEST_F(ClientFixture, AreaClicksReachTheListThroughTheWiring) {
    Client client(w.app);
    start_and_show(client);

    // An area without lines: green and bold, no rows, the selector keeps its lines.
    client.catalogue.areaitemclick(1);
    EXPECT_EQ(bar(), (Strings{"中转加速", "西部地区 [bold] [coloured]", "华南地区"}));
    EXPECT_TRUE(w.main.vt1.rows.empty());
    EXPECT_EQ(w.main.IPAddrTxt.items.size(), 3u);

    client.catalogue.areaitemclick(2);
    EXPECT_EQ(bar(), (Strings{"中转加速", "西部地区", "华南地区 [bold]"}));
    EXPECT_EQ(rows(), (Strings{"广州电信01 NA 20%", "深圳联通01 NA 66%"}));
}

TEST_F(ClientFixture, LineNameSearchFiltersTheCurrentAreaAndFocusesTheFirstHit) {
    Client client(w.app);
    start_and_show(client);
    client.catalogue.areaitemclick(0);

    w.main.linenametxt.text = "电信";
    client.lines.line_list.linenamesearchClick();
    EXPECT_EQ(rows(), (Strings{"上海电信01 NA 32%", "上海电信02 NA 58%"}));
    ASSERT_TRUE(w.main.vt1.focused);
    EXPECT_EQ(w.main.vt1.focused->name, "上海电信01");
    // The selector keeps every line of the area; the bar keeps the area current.
    EXPECT_EQ(w.main.IPAddrTxt.items.size(), 3u);
    EXPECT_EQ(w.main.AreaTxt2.index, 0);
    EXPECT_EQ(w.main.linenametxt.text, "电信");
}

TEST_F(ClientFixture, ReloadCommandReplacesTheCatalogue) {
    Client client(w.app);
    start_and_show(client);
    client.main_window.N14Click();
    EXPECT_EQ(bar(), (Strings{"华北地区 [bold]"}));
    EXPECT_EQ(rows(), (Strings{"北京联通01 NA 41%"}));
}

// The reload's request runs off the window thread: while it is under way the
// window keeps dispatching (a timer ticks) and a second reload is refused.
TEST_F(ClientFixture, ReloadWaitsResponsivelyAndRefusesASecondReload) {
    Client client(w.app);
    start_and_show(client);
    auto flushes = [&] {
        std::size_t n = 0;
        for (const auto& r : http.requests) n += r.url.find("flushvpnlistqz168") != std::string::npos;
        return n;
    };
    int ticks = 0;
    Timer& beat = w.loop.timer("beat", 200, [&] { ++ticks; });
    beat.enable();
    std::size_t sent_at_second_reload = 99;
    w.loop.hold_workers(true);   // the reload's request stays under way
    w.loop.after(1000, [&] {
        client.main_window.N14Click();
        sent_at_second_reload = flushes();
    });
    w.loop.after(5000, [&] { w.loop.hold_workers(false); });
    client.main_window.N14Click();
    beat.disable();
    EXPECT_EQ(sent_at_second_reload, 0u);
    EXPECT_GE(ticks, 24);
    EXPECT_EQ(flushes(), 1u);
    EXPECT_EQ(bar(), (Strings{"华北地区 [bold]"}));
    EXPECT_EQ(rows(), (Strings{"北京联通01 NA 41%"}));
}

TEST_F(ClientFixture, SpeedTestReadsLineValuesFromTheCatalogueInForce) {
    Client client(w.app);
    start_and_show(client);
    const auto& value = client.lines.speed_test.ops.catalogue_value;
    ASSERT_TRUE(value);
    EXPECT_EQ(value("华南地区", "深圳联通01"), std::optional<std::string>("abg,66%,1,1|1,"));
    EXPECT_EQ(value("华南地区", "北京联通01"), std::nullopt);
    EXPECT_EQ(value("华北地区", "北京联通01"), std::nullopt);
    client.main_window.N14Click();   // the reloaded catalogue replaces the old one
    EXPECT_EQ(value("华北地区", "北京联通01"), std::optional<std::string>("abh,41%,1,1|1,"));
}

// Closing the window stops a running batch test: no echo goes out while the
// network is put back.
TEST_F(ClientFixture, ExitStopsARunningBatchSpeedTest) {
    Client client(w.app);
    start_and_show(client);
    client.lines.speed_test.btn_speedClick();
    ASSERT_TRUE(w.state.SpeedTestRunning);
    auto& ops = client.main_window.ops;
    std::optional<bool> running_at_hang_up;
    ops.clearvpnentry = [&, hang_up = ops.clearvpnentry] {
        running_at_hang_up = w.state.SpeedTestRunning;
        hang_up();
    };
    client.main_window.Close();
    ASSERT_TRUE(w.process.exited);
    EXPECT_EQ(running_at_hang_up, false);
}

TEST_F(ClientFixture, AccountMenuOpensFreshWindowsWithTextsOfTheCurrentLanguage) {
    Client client(w.app);
    start_and_show(client);
    std::vector<std::string> seen;
    w.windows.register_script = [&](RegisterWindow& window) {
        seen.push_back(window.form.caption + "|" + window.form.sButton2.text);
        window.sButton2Click();
    };
    w.windows.recharge_script = [&](RechargeWindow& window) {
        seen.push_back(window.form.caption + "|" + window.form.sButton1.text);
    };
    client.main_window.N11Click();
    w.app.state.LangCode = 2;
    client.main_window.N3Click();
    client.main_window.N11Click();
    EXPECT_EQ(seen, (Strings{"帐户注册|取消", "Top Up by Pre-paid cards|Submit", "Register|Cancel"}));
    EXPECT_EQ(w.windows.register_shown, 2);
    EXPECT_EQ(w.windows.recharge_shown, 1);
}

TEST_F(ClientFixture, RefusedLoginEndsWithoutMainWindow) {
    password = "wrong";
    Client client(w.app);
    EXPECT_FALSE(client.start());
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(w.process.exit_code, 0);
    ASSERT_FALSE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.dialogs.boxes.front().text, "用户名或密码错误");
    EXPECT_TRUE(w.main.sb.items.empty());
    EXPECT_TRUE(w.main.vt1.rows.empty());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// One running copy: a second start leaves the network (and the journal the
// running copy keeps) alone, asks the running copy to come forward and ends.
struct FakeInstanceLock : InstanceLock {
    bool held_elsewhere = false;
    int brought_forward = 0;
    bool acquire() override { return !held_elsewhere; }
    void bring_forward_running_copy() override { ++brought_forward; }
};

TEST_F(ClientFixture, OnlyTheCopyHoldingTheLockRepairsAndChangesAnything) {
    for (bool second_copy : {true, false}) {
        SCOPED_TRACE(second_copy);
        test::SimWorld s;
        s.ports.http = &http;
        s.ports.secret = &secret;
        s.windows.login_script = w.windows.login_script;
        FakeInstanceLock lock;
        lock.held_elsewhere = second_copy;
        s.ports.instance = &lock;
        s.iphelper.home_network();
        // the running copy's block is in force and recorded in its journal
        ForwardRow def = s.iphelper.routes_to("0.0.0.0").at(0);
        s.iphelper.delete_route(def);
        const std::string journal_path = "/journal/netenv.journal";
        s.files.files[journal_path] =
            NetJournal::serialise({JournalRecord{JournalRecord::Kind::DefaultRouteDeleted, def, {}, false, {}}});
        const std::string journal_before = s.files.files[journal_path];
        s.iphelper.log.clear();

        Client client(s.app, journal_path);
        EXPECT_EQ(client.start(), !second_copy);
        EXPECT_EQ(lock.brought_forward, second_copy ? 1 : 0);
        EXPECT_EQ(s.services.debug_privilege, !second_copy);
        if (second_copy) {
            EXPECT_TRUE(s.iphelper.log.empty());
            EXPECT_TRUE(s.iphelper.routes_to("0.0.0.0").empty());
            EXPECT_EQ(s.files.files[journal_path], journal_before);
            EXPECT_TRUE(s.dialogs.boxes.empty());
            EXPECT_FALSE(s.state.LoginSucceeded);
            EXPECT_FALSE(s.process.exited);   // no exit sequence either
        } else {
            EXPECT_EQ(s.iphelper.routes_to("0.0.0.0").size(), 1u);   // the leftover was repaired
            EXPECT_FALSE(s.files.exists(journal_path));
        }
    }
}

}  // namespace
}  // namespace qz
