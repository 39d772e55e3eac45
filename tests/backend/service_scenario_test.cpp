// The login and the line catalogue against the stand-in service over loopback,
// with the real libcurl client: discovery, node fallback, every account
// reply, the update paths, language variants, the requests as the service
// logged them, and the catalogue as the main window shows it.
#include <gtest/gtest.h>

#include <memory>

#include "account/update_prompt.hpp"
#include "backend/backend.hpp"
#include "backend/ini_document.hpp"
#include "backend/line_catalogue.hpp"
#include "windows/login_window.hpp"
#include "core/strings.hpp"
#include "windows/main_window.hpp"
#include "service/client_suite.hpp"

namespace qz {
namespace {


// Fixture for end-to-end logins against the service: each test drives a real LoginWindow or the
// HTTP helpers, then checks the shared state in w and the request lines the service logged. Faults
// are switched on through control() before the step they should affect.
class ServiceScenario : public qzsvc_test::ClientSuite {
protected:
    // The base SetUp runs first because it provides app_. If it failed fatally, the reminder is
    // never built, so no test body runs over a half-built app.
    void SetUp() override {
        ClientSuite::SetUp();
        if (HasFatalFailure()) return;
        reminder_ = std::make_unique<UpdateReminder>(*app_);   // the owner of vercheck
    }

    // The service writes the line of a request it cut off only after the
    // client has seen the cut: wait (at most 3 s) for that many lines.
    std::vector<std::string> logged_eventually(const std::string& file, std::size_t count) const {
        // Polls up to 60 times at 50 ms, about 3 s in all. It returns whatever it has at the end,
        // even if that is fewer lines than count, so the caller's size check reports the shortfall
        // instead of hanging.
        auto lines = logged(file);
        for (int i = 0; i < 60 && lines.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lines = logged(file);
        }
        return lines;
    }

    // Builds a fresh login window for every call, so no form state carries over between attempts.
    // With lang_index at -1 the window's default language stays in place. Otherwise the index is
    // set after FormCreate and langChange is run by hand, so the chosen language is applied before
    // the credentials are typed and the login button is pressed. The window is returned so callers
    // can read Label3 and closed after the attempt.
    std::unique_ptr<LoginWindow> try_login(const std::string& user, const std::string& pass, int lang_index = -1) {
        auto l = std::make_unique<LoginWindow>(*app_);
        l->FormCreate();
        if (lang_index >= 0) {
            l->form.lang.index = lang_index;
            l->langChange();
        }
        l->form.edt_user.text = user;
        l->form.edt_pass.text = pass;
        l->btn_loginClick();
        return l;
    }

    // Kept alive for the whole test so the version-check timer it owns exists during
    // UpdateWithLater's 60 s run.
    std::unique_ptr<UpdateReminder> reminder_;
};

// With no faults, the node the discovery request went to becomes primary and the node named in its
// reply becomes backup. Exactly one discovery request is made.
TEST_F(ServiceScenario, DiscoveryThroughTheFirstNode) {
    auto l = try_login("demo", "demo1234");
    ASSERT_TRUE(w.state.LoginSucceeded) << l->form.Label3.text;
    EXPECT_EQ(w.state.PrimaryNode, host("discovery"));
    EXPECT_EQ(w.state.BackupNode, host("second_node"));
    EXPECT_EQ(w.state.PublicIp, "127.0.0.1");
    EXPECT_EQ(w.state.DirectRouteIp, "127.0.0.1");
    EXPECT_EQ(w.state.LatestVersion, "16.8");
    EXPECT_EQ(w.state.StatusIntervalMs, 60000);
    EXPECT_EQ(w.state.DownloadUrl, "http://" + host("account_service") + "/qzclient168/download.htm");
    EXPECT_EQ(w.main.userlabel.text, "用户名：demo  有效期至2099-12-31");
    // A single line shows the client made no second discovery attempt once the first node
    // answered.
    EXPECT_EQ(logged("netcheckqz168.php").size(), 1u);
}

TEST_F(ServiceScenario, DiscoveryThroughTheSecondNodeWhenTheFirstIsDown) {
    // Passing a port limits the cut to the first node, so the second node still answers discovery.
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=close&port=" + port("discovery")));
    auto l = try_login("demo", "demo1234");
    ASSERT_TRUE(w.state.LoginSucceeded) << l->form.Label3.text;
    EXPECT_EQ(w.state.PrimaryNode, host("second_node"));
    EXPECT_EQ(w.state.BackupNode, host("discovery"));   // the node named in the reply
    const auto checks = logged("usercheckqz168.php");
    ASSERT_EQ(checks.size(), 1u);
    // Two discovery lines: the cut request on the first node, which the service logs late, and the
    // answered one on the second.
    EXPECT_EQ(logged_eventually("netcheckqz168.php", 2).size(), 2u);
    // The one account check went to the second node, which became primary.
    EXPECT_NE(checks[0].find("\"port\":" + port("second_node")), std::string::npos);
}

TEST_F(ServiceScenario, DiscoveryFailsWhenBothNodesAreDown) {
    // Without a port the cut applies to both nodes, so every discovery attempt fails.
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=close"));
    auto l = try_login("demo", "demo1234");
    EXPECT_FALSE(w.state.LoginSucceeded);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    // The network message goes only to the dialog box. Account replies, by contrast, also fill
    // Label3, as EachAccountReply checks.
    EXPECT_FALSE(l->form.Label3.visible);
    EXPECT_EQ(logged_eventually("netcheckqz168.php", 2).size(), 2u);
    EXPECT_TRUE(logged("usercheckqz168.php").empty());
}

// A forged discovery reply naming a node with a path (every later request,
// the panes and the posted password would go there): the reply counts as
// none, the login ends with the network message, and no account check is sent.
TEST_F(ServiceScenario, DiscoveryReplyNamingNoPlainNodeFailsTheLogin) {
    // Fields are split by '|', and the third field, the backup node, carries a path after the
    // host. That makes the whole reply unusable, so PrimaryNode stays empty.
    const std::string reply = "127.0.0.1-127.0.0.1|16.8-1-0-60000|" + host("discovery") +
                              "/sysadmin/useradmin/stopcheckqz168.php?x=|(http://h/d.htm)|0";
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=body&text=" + qzsvc_test::control_value(reply)));
    auto l = try_login("demo", "demo1234");
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_EQ(w.state.PrimaryNode, "");
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    EXPECT_TRUE(logged("usercheckqz168.php").empty());
    EXPECT_TRUE(logged("stopcheckqz168.php").empty());
}

TEST_F(ServiceScenario, AccountCheckFallsBackToTheBackupNode) {
    // A 500 only on the first node's account check. The client then retries on the backup and
    // moves both node names to it, as the recharge URL and the line list then show.
    ASSERT_TRUE(control("fault?path=usercheckqz168.php&mode=500&port=" + port("discovery")));
    auto l = try_login("demo", "demo1234");
    ASSERT_TRUE(w.state.LoginSucceeded) << l->form.Label3.text;
    // Both now name the backup node, and the later requests go there.
    EXPECT_EQ(w.state.PrimaryNode, host("second_node"));
    EXPECT_EQ(w.state.BackupNode, host("second_node"));
    EXPECT_EQ(w.state.RechargeUrl, "http://" + host("second_node") + "/sysadmin/useradmin/reckon_new_saveqz168.php");
    const auto checks = logged("usercheckqz168.php");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_NE(checks[0].find("\"port\":" + port("discovery")), std::string::npos);
    EXPECT_NE(checks[1].find("\"port\":" + port("second_node")), std::string::npos);
    const auto lists = logged("vpnlistqz168.php");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find("\"port\":" + port("second_node")), std::string::npos);
}

// Every account outcome in one login each. The dialog boxes are cleared per case because each
// failing case asserts exactly one box.
TEST_F(ServiceScenario, EachAccountReply) {
    struct Case {
        const char* user;
        const char* pass;
        const char* message;   // empty: success
    } cases[] = {
        {"demo", "wrongpass", "用户名或密码错误"},
        {"nosuchuser", "whatever", "用户名或密码错误"},
        {"expired", "expired1", "此帐户已过期，请及时充值后才能使用此功能"},
        {"usedup", "usedup12", "此帐户免费测试时间已经用完，请注册正式帐户"},
        {"bob", "bobpass1", ""},
    };
    for (const auto& c : cases) {
        w.dialogs.boxes.clear();
        auto l = try_login(c.user, c.pass);
        // A message whose first character is the terminator is the empty-string success case.
        if (*c.message) {
            EXPECT_FALSE(w.state.LoginSucceeded) << c.user;
            ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c.user;
            EXPECT_EQ(w.dialogs.boxes[0].text, c.message);
            EXPECT_EQ(l->form.Label3.text, c.message);
        } else {
            EXPECT_TRUE(w.state.LoginSucceeded) << c.user << " " << l->form.Label3.text;
            EXPECT_TRUE(w.dialogs.boxes.empty());
        }
    }
}

TEST_F(ServiceScenario, EmptyAccountReplyOnBothNodesIsANetworkFailure) {
    // No port, so the account check is cut on both nodes. An empty reply counts as the network
    // message, not as an account error.
    ASSERT_TRUE(control("fault?path=usercheckqz168.php&mode=close"));
    auto l = try_login("demo", "demo1234");
    EXPECT_FALSE(w.state.LoginSucceeded);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    EXPECT_FALSE(l->form.Label3.visible);
    // One account check per node, two in all. The cut ones are logged late, hence the wait.
    EXPECT_EQ(logged_eventually("usercheckqz168.php", 2).size(), 2u);
}

TEST_F(ServiceScenario, ForcedUpdateOpensTheDownloadWithoutAnAccountCheck) {
    // Mode 3 with a newer version forces the update. The login window closes and the download page
    // opens without an update prompt or an account check.
    ASSERT_TRUE(control("version?latest=16.9&mode=3"));
    auto l = try_login("demo", "demo1234");
    EXPECT_TRUE(l->form.closed);
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_EQ(w.shell.opened, (std::vector<std::string>{w.state.DownloadUrl}));
    EXPECT_EQ(w.windows.update_shown, 0);
    EXPECT_TRUE(logged("usercheckqz168.php").empty());
}

TEST_F(ServiceScenario, UpdateWithTheDownloadChosen) {
    // Mode 1 offers the update. The script presses the prompt's first button, which picks the
    // download and ends the login like the forced case.
    ASSERT_TRUE(control("version?latest=16.9&mode=1"));
    w.windows.update_script = [](UpdatePrompt& p) { p.sButton1Click(); };
    auto l = try_login("demo", "demo1234");
    EXPECT_EQ(w.windows.update_shown, 1);
    EXPECT_TRUE(l->form.closed);
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_EQ(w.shell.opened, (std::vector<std::string>{"http://" + host("account_service") +
                                                        "/qzclient168/download.htm"}));
    EXPECT_TRUE(logged("usercheckqz168.php").empty());
}

TEST_F(ServiceScenario, UpdateWithLater) {
    ASSERT_TRUE(control("version?latest=16.9&mode=1"));
    // The second button postpones the update, so the login goes on. Running the loop for 60000 ms,
    // the status interval from discovery, should bring two tray balloons and leave the
    // version-check timer disabled.
    w.windows.update_script = [](UpdatePrompt& p) { p.sButton2Click(); };
    auto l = try_login("demo", "demo1234");
    EXPECT_EQ(w.windows.update_shown, 1);
    EXPECT_TRUE(w.state.LoginSucceeded);
    EXPECT_TRUE(w.shell.opened.empty());
    w.loop.run_for(60000);
    EXPECT_EQ(w.tray.balloons.size(), 2u);
    EXPECT_FALSE(w.timers.vercheck.enabled());
}

// Index 1 gives the _en pages, 2 gives _tw, and 0 gives no suffix. Index 0 comes last, so
// switching back to the default language is also covered. The _tw case leaves the validity text
// unchecked.
TEST_F(ServiceScenario, LanguageVariants) {
    struct Case {
        int lang_index;
        const char* suffix;
        const char* validity;
        const char* first_area;
    } cases[] = {
        {1, "_en", "Valid until 2099-12-31", "Relay"},
        {2, "_tw", nullptr, "中轉加速"},
        {0, "", "有效期至2099-12-31", "中转加速"},
    };
    for (const auto& c : cases) {
        // Rebasing log_start_ makes logged() count only this iteration's requests, and clearing
        // LoginSucceeded stops a previous success from passing this case.
        log_start_ = service_->log_lines().size();
        w.state.LoginSucceeded = false;
        auto l = try_login("demo", "demo1234", c.lang_index);
        ASSERT_TRUE(w.state.LoginSucceeded) << c.suffix;
        EXPECT_EQ(logged(std::string("usercheckqz168") + c.suffix + ".php").size(), 1u) << c.suffix;
        EXPECT_EQ(logged(std::string("vpnlistqz168") + c.suffix + ".php").size(), 1u) << c.suffix;
        if (c.validity) {
            EXPECT_EQ(w.state.AccountInfoText, c.validity);
        }
        ASSERT_TRUE(w.state.LineCatalogue);
        ASSERT_GT(w.state.LineCatalogue->section_count(), 0u);
        EXPECT_EQ(w.state.LineCatalogue->section_name(0), c.first_area);
    }
}

TEST_F(ServiceScenario, RequestsAsTheServiceSawThem) {
    // The spaces around the user name must be gone in the posted UserID field.
    auto l = try_login(" demo ", "demo1234");
    ASSERT_TRUE(w.state.LoginSucceeded);
    const auto checks = logged("usercheckqz168.php");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].find("\"method\":\"POST\""), std::string::npos) << checks[0];
    // Fields in list order, the user name trimmed; the service logs the
    // password as its digest.
    EXPECT_NE(checks[0].find("\"form\":[[\"UserID\",\"demo\"],[\"Upassword\",\"hmac:"), std::string::npos) << checks[0];
    EXPECT_NE(checks[0].find("\"user_agent\":\"Mozilla/3.0 (compatible; Indy Library)\""), std::string::npos);
    const auto lists = logged("vpnlistqz168.php");
    ASSERT_EQ(lists.size(), 1u);
    // The line list is a GET with viewstr and viewuser joined by a doubled '&', as the service
    // logs it.
    EXPECT_NE(lists[0].find("\"query\":\"viewstr=" + w.state.ViewStr + "&&viewuser=demo\""), std::string::npos)
        << lists[0];
    EXPECT_NE(lists[0].find("\"status\":200"), std::string::npos);   // the service accepted the digest
    const auto discovery = logged("netcheckqz168.php");
    ASSERT_EQ(discovery.size(), 1u);
    EXPECT_NE(discovery[0].find("\"method\":\"GET\""), std::string::npos);
}

TEST_F(ServiceScenario, NonAsciiFieldValuesTravelAsUtf8) {
    // No such account exists, so the login fails. The test only checks that the name reached the
    // service as UTF-8 text.
    auto l = try_login("张三", "密码12345");
    EXPECT_FALSE(w.state.LoginSucceeded);
    const auto checks = logged("usercheckqz168.php");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].find("[\"UserID\",\"张三\"]"), std::string::npos) << checks[0];
}

// Outside input that must neither hang nor mislead the client: a captive
// portal's redirect, a node that trickles, an oversize reply, GBK bytes under
// a UTF-8 label.
TEST_F(ServiceScenario, RedirectIsNoAnswerOfTheServiceForAPost) {
    // Nodes are set directly, without a login, so backendpost targets the second node.
    w.state.PrimaryNode = host("second_node");
    w.state.BackupNode = host("second_node");
    // the portal sends the account check to a page that answers 200
    ASSERT_TRUE(control("fault?path=usercheckqz168.php&mode=redirect&to=/sysadmin/useradmin/netcheckqz168.php"));
    // A redirect answering the account post counts as no reply, so the result is empty.
    EXPECT_EQ(backendpost(*app_, kUsercheckFile, {"UserID=demo", "Upassword=x"}, kUsercheckTimeoutMs, true), "");
    // An empty discovery log proves the redirect target was never requested.
    EXPECT_TRUE(logged("netcheckqz168.php").empty());   // never followed
}

TEST_F(ServiceScenario, PageFetchFollowsAFewRedirectsAtMost) {
    const std::string url = "http://" + host("discovery") + "/sysadmin/useradmin/netcheckqz168.php";
    // The undisturbed page is fetched first and used as the reference the redirected fetch must
    // match.
    const std::string plain = httpget(curl_, codec_, url);
    ASSERT_FALSE(plain.empty());
    struct Case {
        const char* fault;
        bool answered;
        std::size_t requests;
    };
    const Case cases[] = {
        {"fault?path=netcheckqz168.php&mode=redirect&count=3", true, 4},   // three hops, then the page
        {"fault?path=netcheckqz168.php&mode=redirect", false, 4},          // a loop: given up after three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // reset drops the previous case's fault, and log_start_ is rebased so only this case's
        // requests are counted.
        ASSERT_TRUE(control("reset"));
        log_start_ = service_->log_lines().size();
        ASSERT_TRUE(control(c.fault));
        EXPECT_EQ(httpget(curl_, codec_, url), c.answered ? plain : "");
        EXPECT_EQ(logged("netcheckqz168.php").size(), c.requests);
    }
}

TEST_F(ServiceScenario, TricklingNodeIsCutOffAtTheDeadline) {
    // The node sends its reply slowly, with 150 ms between bytes.
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=trickle&ms=150"));
    HttpRequest req;
    req.url = "http://" + host("discovery") + "/sysadmin/useradmin/netcheckqz168.php";
    req.connect_timeout_ms = 500;
    req.read_timeout_ms = 1000;   // each byte comes well within it; the whole reply would take seconds
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = curl_.send(req);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    // The lower bound of 2.4 s shows the client kept reading until the overall deadline instead of
    // failing early. The upper bound shows it did not wait for the whole reply.
    EXPECT_GE(waited, std::chrono::milliseconds(2400));
    EXPECT_LT(waited, std::chrono::milliseconds(3500));   // connect + read + 1 s margin = 2.5 s
}

TEST_F(ServiceScenario, OversizeReplyIsAFailure) {
    const std::string url = "http://" + host("discovery") + "/sysadmin/useradmin/netcheckqz168.php";
    struct Case {
        std::size_t bytes;
        bool answered;
    };
    // A reply of exactly kMaxReplyBytes is accepted and one byte more is refused. 8u << 20, which
    // is 8,388,608 bytes, checks a far larger reply.
    const Case cases[] = {{kMaxReplyBytes, true}, {kMaxReplyBytes + 1, false}, {8u << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=oversize&bytes=" + std::to_string(c.bytes)));
        // httpget reports a refused reply as an empty string.
        EXPECT_EQ(httpget(curl_, codec_, url).empty(), !c.answered);
    }
}

TEST_F(ServiceScenario, GbkUnderAUtf8LabelStillShowsItsChinese) {
    auto l = try_login("demo", "demo1234");
    ASSERT_TRUE(w.state.LoginSucceeded);
    // Builds the same line-list URL the login used, from the state the login filled in.
    const std::string url = line_list_url(w.state, kVpnlistFile, "demo");
    const std::string plain = httpget(curl_, codec_, url);
    ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << "the demo list names its areas in Chinese";
    // Neither the UTF-8 replacement character nor any other damage may appear in the reference
    // text.
    ASSERT_EQ(plain.find("\xEF\xBF\xBD"), std::string::npos);
    ASSERT_TRUE(control("fault?path=vpnlistqz168.php&mode=gbk-as-utf8"));
    // After the fault, the same reply comes as GBK bytes labelled UTF-8. httpget must still return
    // the identical UTF-8 text.
    EXPECT_EQ(httpget(curl_, codec_, url), plain);
}

// The main window's show sequence with the catalogue wired in, after a real
// login.
class CatalogueScenario : public ServiceScenario {
protected:
    // The catalogue's row callbacks write into rows, and search_area answers search_area_index.
    // This lets tests read what the list would show. login_script logs in as demo whenever the
    // main window's show sequence opens the login window.
    void SetUp() override {
        ServiceScenario::SetUp();
        if (HasFatalFailure()) return;
        window_ = std::make_unique<MainWindow>(*app_);
        catalogue_ = std::make_unique<LineCatalogueController>(*app_);
        catalogue_->ops.clear_rows = [this] { rows.clear(); };
        catalogue_->ops.add_row = [this](ps r) { rows.push_back(std::move(r)); };
        catalogue_->ops.search_area_index = [this] { return search_area; };
        wire_line_catalogue(window_->ops, *catalogue_);
        w.windows.login_script = [](LoginWindow& l) {
            l.form.edt_user.text = "demo";
            l.form.edt_pass.text = "demo1234";
            l.btn_loginClick();
        };
    }
    void start() {
        // FormCreate must succeed before FormShow. The one-second loop run lets the login and the
        // catalogue fill-in queued by the show sequence complete.
        ASSERT_TRUE(window_->FormCreate());
        window_->FormShow();
        w.loop.run_for(1000);
    }
    std::vector<std::string> row_names() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    }
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LineCatalogueController> catalogue_;
    std::vector<ps> rows;
    int search_area = -1;
};

TEST_F(CatalogueScenario, ShowSequenceBuildsTheListsAndPointsThePanes) {
    start();
    // The six areas in reply order. Both area boxes and the side bar must list them alike.
    const std::vector<std::string> areas = {"中转加速", "华东地区", "华南地区", "西部地区", "华北地区", "智能分组"};
    EXPECT_EQ(w.main.AreaTxt2.items, areas);
    EXPECT_EQ(w.main.AreaTxt.items, areas);
    ASSERT_EQ(w.main.sb.items.size(), areas.size());
    EXPECT_EQ(w.main.AreaTxt2.index, 0);
    EXPECT_TRUE(w.main.sb.items[0].bold);
    EXPECT_FALSE(w.main.sb.items[0].colour);
    EXPECT_FALSE(w.main.sb.items[1].bold);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"上海电信01", "上海电信02", "江苏联通01"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ip, "127.0.1.1");   // the scrambled address decoded
    EXPECT_EQ(rows[0].onlinerate, "32%");
    EXPECT_EQ(rows[0].marknum, "2");
    EXPECT_EQ(rows[0].l2tpstatus, "1");
    EXPECT_EQ(rows[0].mode, "1");
    // No delay has been measured at this point, so the delay column shows NA.
    EXPECT_EQ(rows[0].delay, "NA");
    EXPECT_EQ(w.main.IPAddrTxt.text, "上海电信01");
    EXPECT_EQ(w.main.linelabel.text, "当前节点：上海电信01");
    EXPECT_EQ(w.main.web1.url, "http://" + w.state.PrimaryNode + "/qzclient168/maintop.htm");
    EXPECT_EQ(w.main.web2.url, "http://" + w.state.PrimaryNode + "/qzclient168/news.htm");
}

TEST_F(CatalogueScenario, RememberedAreaAndLineAreRestored) {
    w.registry.create_key(Hive::LocalMachine, kMachineKey);
    w.registry.write_string(Hive::LocalMachine, kMachineKey, kAreaIndexValue, "4");
    w.registry.write_string(Hive::LocalMachine, kMachineKey, kLineIndexValue, "2");
    start();
    EXPECT_EQ(w.main.AreaTxt2.text, "华北地区");
    EXPECT_EQ(w.main.IPAddrTxt.text, "石家庄移动01");
    EXPECT_EQ(row_names(), (std::vector<std::string>{"北京联通01", "天津电信01", "石家庄移动01"}));
    // The side bar highlights the restored area, not the first one.
    EXPECT_TRUE(w.main.sb.items[4].bold);
}

TEST_F(CatalogueScenario, AreaClicksAndTheEmptyArea) {
    start();
    // Clicking an area refills the rows and moves the bold highlight from the old item to the new
    // one.
    catalogue_->areaitemclick(1);
    EXPECT_EQ(w.main.AreaTxt2.text, "华东地区");
    EXPECT_EQ(row_names(), (std::vector<std::string>{"杭州电信01", "南京移动01", "合肥电信01"}));
    EXPECT_FALSE(w.main.sb.items[0].bold);
    EXPECT_TRUE(w.main.sb.items[1].bold);
    // An empty area clears the rows. Its side-bar item is coloured green and made bold, and the
    // line box keeps the previous area's names.
    catalogue_->areaitemclick(3);   // 西部地区 has no lines
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(w.main.sb.items[3].colour, std::optional<Rgb>(kGreen));
    EXPECT_TRUE(w.main.sb.items[3].bold);
    EXPECT_FALSE(w.main.sb.items[1].bold);
    EXPECT_EQ(w.main.IPAddrTxt.items.front(), "杭州电信01");   // the previous area's names stay
}

TEST_F(CatalogueScenario, SearchRefill) {
    start();
    // Area 5 holds group lines: their mode is "2" and modekey names the carrier.
    catalogue_->areaitemclick(5);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mode, "2");        // group line
    EXPECT_EQ(rows[0].modekey, "电信");
    // The search box applies to area 5. The catalogue is rebuilt first and then the area change
    // runs, so the filter on "上海" takes effect.
    search_area = 5;
    w.main.linenametxt.text = "上海";
    catalogue_->rebuildarealist();
    catalogue_->AreaTxt2Change2();
    EXPECT_EQ(row_names(), (std::vector<std::string>{"上海或联通"}));
    // Only the rows are filtered: the line box still holds both names. The search text and the
    // area index stay as they were.
    EXPECT_EQ(w.main.IPAddrTxt.items.size(), 2u);
    EXPECT_EQ(w.main.linenametxt.text, "上海");
    EXPECT_EQ(w.main.AreaTxt2.index, 5);
}

TEST_F(CatalogueScenario, ReloadWithAnEmptyReplyKeepsTheCatalogue) {
    start();
    const auto before = w.state.LineCatalogue;
    // An empty reload reply shows a message but keeps the catalogue object and the rows unchanged.
    ASSERT_TRUE(control("fault?path=flushvpnlistqz168.php&mode=empty"));
    window_->N14Click();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "无法更新服务器列表，请稍后再试");
    EXPECT_EQ(w.state.LineCatalogue, before);
    EXPECT_EQ(rows.size(), 3u);
    // With the fault cleared, a reload after choosing area 2 adds no new message box and replaces
    // the catalogue.
    ASSERT_TRUE(control("fault?path=flushvpnlistqz168.php&mode=none"));
    catalogue_->areaitemclick(2);
    window_->N14Click();
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_NE(w.state.LineCatalogue, before);
    // After a reload the remembered area (none here: the first) is shown.
    EXPECT_EQ(w.main.AreaTxt2.index, 0);
    // With no area remembered, the reload falls back to the first area and its rows, not to the
    // area 2 chosen before it.
    EXPECT_EQ(row_names(), (std::vector<std::string>{"上海电信01", "上海电信02", "江苏联通01"}));
    const auto flushes = logged("flushvpnlistqz168.php");
    ASSERT_EQ(flushes.size(), 2u);
    // The second reload sends the same viewstr and viewuser query as the first line list, and the
    // service accepted it.
    EXPECT_NE(flushes[1].find("\"query\":\"viewstr=" + w.state.ViewStr + "&&viewuser=demo\""), std::string::npos);
    EXPECT_NE(flushes[1].find("\"status\":200"), std::string::npos);
}

}  // namespace
}  // namespace qz
