// The login window's account check against an in-process recording HTTP
// client: every request and every reply can be chosen and looked at.
#include <gtest/gtest.h>

#include "account/update_prompt.hpp"
#include "account/account_windows.hpp"
#include "backend/backend.hpp"
#include "backend/ini_document.hpp"
#include "windows/login_window.hpp"
#include "backend/fake_http.hpp"
#include "platform/sim/sim_secret.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

using test::RecordingHttp;

// Two sections with one line each; the later checks look only at the section names.
constexpr const char* kCatalogue = "[香港]\nHK01=abc,90%,1,1|1,\n[Japan]\nJP01=def,80%,2,2|1,\n";

// Each request is answered by a marker in its URL: discovery, account check or line list. An empty
// reply string makes discovery and the account check answer status 0, and the line list 404. Any
// other URL gets 404.
struct LoginFixture : ::testing::Test {
    test::SimWorld w;
    UpdateReminder reminder{w.app};   // the owner of vercheck
    RecordingHttp http;
    SimSecretStore secret;
    // The discovery reply is split by '|': two IPs joined by '-', a version field, the node host,
    // and a download address in parentheses. The tests show the first IP becomes the local IP
    // label and the node becomes PrimaryNode. Version 16.9 with a second part of 1 shows the
    // update prompt, and with 3 forces the update.
    std::string discovery = "203.0.113.5-198.51.100.7|16.8-1-x-218000|127.0.0.1:9001|(http://127.0.0.1:9001/setup.exe)|";
    std::string account = "到期时间:2030-01-01";
    std::string catalogue = kCatalogue;
    bool first_discovery_down = false;

    void SetUp() override {
        w.ports.http = &http;
        w.ports.secret = &secret;
        http.handler = [this](const HttpRequest& r) -> HttpResponse {
            auto has = [&](const char* s) { return r.url.find(s) != std::string::npos; };
            if (has("netcheckqz168")) {
                // With first_discovery_down set, only the first discovery URL fails, so discovery
                // falls through to the second address.
                if (first_discovery_down && r.url == w.app.profile.first_discovery_url()) return RecordingHttp::status(0);
                return discovery.empty() ? RecordingHttp::status(0) : RecordingHttp::reply(discovery);
            }
            if (has("usercheckqz168")) return account.empty() ? RecordingHttp::status(0) : RecordingHttp::reply(account);
            if (has("vpnlistqz168")) return catalogue.empty() ? RecordingHttp::status(404) : RecordingHttp::reply(catalogue);
            return RecordingHttp::status(404);
        };
    }
    // Creates the window and runs FormCreate, which restores saved values, then overwrites the
    // name and password fields.
    std::unique_ptr<LoginWindow> login(const std::string& user = "demo", const std::string& pass = "pass 1") {
        auto l = std::make_unique<LoginWindow>(w.app);
        l->FormCreate();
        l->form.edt_user.text = user;
        l->form.edt_pass.text = pass;
        return l;
    }
    // Gives the method and URL of each request in send order, for exact sequence checks.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : http.requests) out.push_back(r.method + " " + r.url);
        return out;
    }
    // Reads under kUserKey in CurrentUser; an empty optional means the value was never written.
    std::optional<RegValue> user_value(const char* name) { return w.registry.read(Hive::CurrentUser, kUserKey, name); }
};

// The requests run off the window thread: while discovery is under way the
// window keeps dispatching (a timer ticks, a posted press arrives) and a
// second press of the button or of Enter is refused.
TEST_F(LoginFixture, TheWindowKeepsAnsweringAndASecondPressIsRefusedWhileARequestRuns) {
    auto l = login();
    int ticks = 0;
    Timer& beat = w.loop.timer("beat", 200, [&] { ++ticks; });
    beat.enable();
    std::size_t sent_at_second_press = 99;
    // Discovery cannot finish until the callback at 5000 ms releases the workers, so
    // btn_loginClick does not return before then.
    w.loop.hold_workers(true);   // discovery stays under way
    // At 1000 ms, a second click and an Enter key (13) are tried while discovery is held.
    w.loop.after(1000, [&] {
        l->btn_loginClick();
        l->edt_KeyPress(13);
        sent_at_second_press = http.requests.size();
    });
    w.loop.after(5000, [&] { w.loop.hold_workers(false); });
    l->btn_loginClick();
    // 0 shows no request had reached the client yet, and the second presses added none of their
    // own.
    EXPECT_EQ(sent_at_second_press, 0u);
    // At least 24 of the 25 periods of 200 ms in the 5000 ms hold ticked, so the loop kept
    // dispatching during the request.
    EXPECT_GE(ticks, 24);
    EXPECT_TRUE(w.state.LoginSucceeded);
    EXPECT_EQ(urls().size(), 3u);   // one discovery, one account check, one list: no second attempt
    EXPECT_EQ(w.state.PrimaryNode, "127.0.0.1:9001");
}

TEST_F(LoginFixture, SuccessRunsTheStepsInOrder) {
    // The name has spaces around it. The requests and state use the trimmed "demo", while the
    // saved username keeps the spaces.
    auto l = login("  demo ", "pass 1");
    l->form.chkpass.checked = true;
    l->form.chkstatus.checked = true;
    // Two route types are offered, so the check below shows the login selects index 0.
    w.main.routetype.items = {"全局加速", "智能加速"};
    l->btn_loginClick();

    const std::string node = "127.0.0.1:9001";
    // The order is: GET discovery at the profile's first address, POST the account check to the
    // discovered node, then GET the line list with ViewStr and the user name in the query, where
    // "&&" is sent as written.
    EXPECT_EQ(urls(), (std::vector<std::string>{
                          "GET " + w.app.profile.first_discovery_url(),
                          "POST http://" + node + "/sysadmin/useradmin/usercheckqz168.php",
                          "GET http://" + node + "/sysadmin/useradmin/vpnlistqz168.php?viewstr=" + w.state.ViewStr +
                              "&&viewuser=demo",
                      }));
    // The form body encodes the space in the password as '+', and the account check's read timeout
    // is 2000 ms.
    EXPECT_EQ(http.requests[1].body, "UserID=demo&Upassword=pass+1");
    EXPECT_EQ(http.requests[1].read_timeout_ms, 2000);
    // The digests of the trimmed name and password.
    EXPECT_EQ(w.state.LoginUserDigest, "2c29848a5ec430432f4846f32be3262e");
    EXPECT_EQ(w.state.LoginPassDigest, "fe3b7dcb5fa977543f2c96f3be511c5c");
    EXPECT_EQ(w.state.ViewStr, "e6b31264");

    EXPECT_TRUE(w.state.LoginSucceeded);
    EXPECT_TRUE(l->form.closed);
    EXPECT_EQ(w.windows.pumps, 2);   // FormCreate, then painting the progress text
    EXPECT_EQ(w.state.AccountUser, "demo");
    EXPECT_EQ(w.state.AccountPassword, "pass 1");
    EXPECT_EQ(w.state.AccountInfoText, account);
    EXPECT_EQ(w.state.PasswordUrl, "http://" + node + "/sysadmin/useradmin/mypass_saveqz168.php");
    EXPECT_EQ(w.state.RegisterUrl, "http://" + node + "/sysadmin/useradmin/user_self_new_saveqz168.php");
    EXPECT_EQ(w.state.RechargeUrl, "http://" + node + "/sysadmin/useradmin/reckon_new_saveqz168.php");
    // The user label shows the account reply after the name.
    EXPECT_EQ(w.main.userlabel.text, "用户名：demo  " + account);
    EXPECT_EQ(w.main.statuslabel.text, "未连接");
    EXPECT_EQ(w.main.localiplabel.text, "本地IP为：203.0.113.5");
    EXPECT_EQ(w.main.routetype.index, 0);
    ASSERT_TRUE(w.state.LineCatalogue);
    EXPECT_EQ(w.state.LineCatalogue->section_names(), (std::vector<std::string>{"香港", "Japan"}));
    EXPECT_TRUE(w.dialogs.boxes.empty());
    // Version 16.8 is no update, so vercheck stays off.
    EXPECT_FALSE(w.timers.vercheck.enabled());

    // Saved choices: the name as typed, the password only in protected form.
    EXPECT_EQ(user_value("savepassword")->dword, 1u);
    EXPECT_EQ(user_value("saveautodial")->dword, 1u);
    EXPECT_EQ(user_value("savelang")->text, "0");
    EXPECT_EQ(user_value("username")->text, "  demo ");
    // The stored password differs from the plain text, and the fixture's SimSecretStore unprotects
    // it back to the password.
    const auto stored = user_value("password");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->text, "pass 1");
    EXPECT_EQ(secret.unprotect(stored->text), std::optional<std::string>("pass 1"));
}

TEST_F(LoginFixture, UntickedRememberKeepsOldValuesButWritesNoNewOnes) {
    // The earlier username survives. savepassword is recorded as 0, and no password value is
    // written.
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "username", "old");
    auto l = login();
    l->btn_loginClick();
    ASSERT_TRUE(w.state.LoginSucceeded);
    EXPECT_EQ(user_value("savepassword")->dword, 0u);
    EXPECT_EQ(user_value("username")->text, "old");
    EXPECT_FALSE(user_value("password"));
}

TEST_F(LoginFixture, RefusedRepliesShowTheirMessage) {
    struct Case {
        const char* reply;
        const char* zh;
    } cases[] = {
        {"error", "用户名或密码错误"},
        {"expire", "此帐户已过期，请及时充值后才能使用此功能"},
        {"useup", "此帐户免费测试时间已经用完，请注册正式帐户"},
    };
    // Each refusal word as the whole reply gives a plain box with the Chinese title and the same
    // text on a visible Label3. Focus goes back to the user field and no catalogue is fetched.
    for (const auto& c : cases) {
        account = c.reply;
        w.dialogs.boxes.clear();
        auto l = login();
        l->btn_loginClick();
        EXPECT_FALSE(w.state.LoginSucceeded) << c.reply;
        EXPECT_FALSE(l->form.closed) << c.reply;
        ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c.reply;
        EXPECT_EQ(w.dialogs.boxes[0].text, c.zh);
        EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Plain);
        EXPECT_EQ(w.dialogs.boxes[0].caption, kAppTitleZh);
        EXPECT_EQ(l->form.Label3.text, c.zh);
        EXPECT_TRUE(l->form.Label3.visible);
        EXPECT_TRUE(l->form.edt_user.focused);
        EXPECT_FALSE(w.state.LineCatalogue);
    }
}

TEST_F(LoginFixture, EmptyAccountReplyIsANetworkFailure) {
    // Status 0 from the account check counts as a network failure rather than a refusal: the
    // busy-network box is shown and Label3 stays hidden.
    account.clear();
    auto l = login();
    l->btn_loginClick();
    EXPECT_FALSE(w.state.LoginSucceeded);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    EXPECT_FALSE(l->form.Label3.visible);
    EXPECT_TRUE(l->form.edt_user.focused);
    // The account check was tried on both nodes.
    EXPECT_EQ(http.requests.size(), 3u);
}

TEST_F(LoginFixture, ReplyWithALineBreakIsNotAWordAndSucceeds) {
    // "error\n" does not equal the refusal word, so the login goes ahead; the user label shows the
    // line break as a space.
    account = "error\n";
    auto l = login();
    l->btn_loginClick();
    EXPECT_TRUE(w.state.LoginSucceeded);
    EXPECT_EQ(w.state.AccountInfoText, "error\n");                    // kept as it came
    EXPECT_EQ(w.main.userlabel.text, "用户名：demo  error ");   // shown as one line
}

TEST_F(LoginFixture, DiscoveryFailureStopsBeforeTheAccountCheck) {
    // Both discovery addresses answer status 0, so two requests go out and the account check is
    // never sent. The window stays open with focus on the user field.
    discovery.clear();
    auto l = login();
    l->btn_loginClick();
    EXPECT_EQ(http.requests.size(), 2u);   // the two discovery addresses
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    EXPECT_FALSE(l->form.Label3.visible);
    EXPECT_TRUE(l->form.edt_user.focused);
    EXPECT_FALSE(l->form.closed);
    // The user may try again.
    discovery = "1.1.1.1-2.2.2.2|16.8-1-x-1|127.0.0.1:9001|(u)|";
    l->btn_loginClick();
    EXPECT_TRUE(w.state.LoginSucceeded);
}

// The system's MD5 failing is an error the user sees: no request goes out
// with digests the service would refuse, and a later attempt can succeed.
TEST_F(LoginFixture, AnMd5FailureIsShownAndNothingIsSent) {
    w.md5.failing = true;
    auto l = login();
    l->btn_loginClick();
    // The digests are computed before any request, so a failing MD5 sends nothing and leaves
    // LoginUserDigest empty; the box is a warning.
    EXPECT_TRUE(http.requests.empty());
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_TRUE(w.state.LoginUserDigest.empty());
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "系统无法计算MD5摘要，请重试");
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Warning);
    EXPECT_FALSE(l->form.closed);
    w.md5.failing = false;
    l->btn_loginClick();
    EXPECT_TRUE(w.state.LoginSucceeded);
    // 32 characters: the hex form of the 16-byte MD5 digest.
    EXPECT_EQ(w.state.LoginUserDigest.size(), 32u);
}

TEST_F(LoginFixture, APressWhileAnAttemptRunsStartsNoSecond) {
    auto l = login();
    int nested = 0;
    // on_pump fires while the window paints its progress text. A click and an Enter from inside it
    // must not start a nested attempt, and the hook runs once.
    w.windows.on_pump = [&] {
        ++nested;
        l->btn_loginClick();   // the button pressed again while the status line paints
        l->edt_KeyPress(13);
    };
    l->btn_loginClick();
    EXPECT_EQ(nested, 1);
    EXPECT_TRUE(w.state.LoginSucceeded);
    int discoveries = 0;
    for (const auto& r : http.requests) discoveries += r.url.find("netcheckqz168") != std::string::npos;
    EXPECT_EQ(discoveries, 1);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

// Exit while a request of the attempt runs ends the attempt there: nothing
// logs in afterwards, no later request goes out, nothing is saved and no
// message follows, whichever request the Exit came during.
TEST_F(LoginFixture, ExitDuringARequestEndsTheAttempt) {
    struct Case {
        const char* during;      // the request under way when Exit is pressed
        std::size_t requests;    // how many went out in all
    } cases[] = {
        {"netcheckqz168", 1},
        {"usercheckqz168", 2},
        {"vpnlistqz168", 3},
    };
    // Each case resets the success flag, the requests and the boxes, then wraps the handler so
    // Exit is pressed inside the request named by during. The request count shows nothing was sent
    // after it.
    for (const auto& c : cases) {
        w.state.LoginSucceeded = false;
        http.requests.clear();
        w.dialogs.boxes.clear();
        auto l = login();
        auto answer = http.handler;
        // The wrapper still forwards to the saved handler, so a reply comes back after the attempt
        // has already ended.
        http.handler = [&, answer](const HttpRequest& r) {
            if (r.url.find(c.during) != std::string::npos) l->btn_exitClick();
            return answer(r);
        };
        l->btn_loginClick();
        // The saved handler is put back so the next case wraps the fixture's handler, not this
        // wrapper.
        http.handler = answer;
        EXPECT_TRUE(l->form.closed) << c.during;
        EXPECT_FALSE(w.state.LoginSucceeded) << c.during;
        EXPECT_EQ(http.requests.size(), c.requests) << c.during;
        EXPECT_TRUE(w.dialogs.boxes.empty()) << c.during;
        // An unwritten savelang shows the attempt saved nothing.
        EXPECT_FALSE(user_value("savelang")) << c.during;
        EXPECT_FALSE(w.state.LineCatalogue) << c.during;
    }
}

// The wait gives up at the Exit itself, not when the request comes back: the
// window closes at once, and the late reply changes nothing.
TEST_F(LoginFixture, ExitEndsTheWaitAtOnceAndTheLateReplyIsDropped) {
    auto l = login();
    w.loop.hold_workers(true);   // discovery stays under way
    w.loop.after(1000, [&] { l->btn_exitClick(); });
    l->btn_loginClick();
    // 1000 ms elapsed shows btn_loginClick returned at the Exit, not when the held discovery would
    // have finished.
    EXPECT_EQ(w.loop.elapsed_ms(), 1000);
    EXPECT_TRUE(l->form.closed);
    w.loop.hold_workers(false);
    // Releasing the workers and running 60 s lets the late discovery reply arrive. It sends no
    // account check and sets no PrimaryNode.
    w.loop.run_for(60000);
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_EQ(http.requests.size(), 1u);   // the discovery, and no account check after it
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_TRUE(w.state.PrimaryNode.empty());
}

TEST_F(LoginFixture, SecondDiscoveryNodeBecomesPrimary) {
    // The first discovery address fails, so the reply comes from the second. The second node host
    // then becomes primary and the discovered node the backup, and the account check goes to the
    // second node host first.
    first_discovery_down = true;
    auto l = login();
    l->btn_loginClick();
    ASSERT_TRUE(w.state.LoginSucceeded);
    EXPECT_EQ(w.state.PrimaryNode, w.app.profile.second_node_host);
    EXPECT_EQ(w.state.BackupNode, "127.0.0.1:9001");
    EXPECT_EQ(http.requests[2].url,
              "http://" + w.app.profile.second_node_host + "/sysadmin/useradmin/usercheckqz168.php");
}

TEST_F(LoginFixture, EnglishMessagesAndEndpoints) {
    auto l = login();
    // Language index 1 is English: the endpoints gain "_en", the messages and the box title are
    // English, and savelang is stored as "1".
    l->form.lang.index = 1;
    l->langChange();
    account = "expire";
    l->btn_loginClick();
    EXPECT_EQ(http.requests[1].url, "http://127.0.0.1:9001/sysadmin/useradmin/usercheckqz168_en.php");
    EXPECT_EQ(w.dialogs.boxes.back().text, "This account has expired, please recharge in time to use");
    EXPECT_EQ(w.dialogs.boxes.back().caption, kAppTitleEn);
    // The same window is used for a second, accepted attempt.
    account = "ok";
    l->btn_loginClick();
    EXPECT_NE(http.requests.back().url.find("/vpnlistqz168_en.php?"), std::string::npos);
    EXPECT_EQ(w.main.userlabel.text, "UserName：demo  ok");
    EXPECT_EQ(w.main.statuslabel.text, "Disconnected");
    EXPECT_EQ(w.main.localiplabel.text, "Local IP：203.0.113.5");
    EXPECT_EQ(user_value("savelang")->text, "1");
}

TEST_F(LoginFixture, TraditionalEndpointsAndPrefixOnlyMapped) {
    // Index 2 selects the "_tw" endpoints and the traditional forms of the fixed texts.
    auto l = login();
    l->form.lang.index = 2;
    l->langChange();
    account = "状态";   // run-time data is not mapped
    l->btn_loginClick();
    EXPECT_EQ(http.requests[1].url, "http://127.0.0.1:9001/sysadmin/useradmin/usercheckqz168_tw.php");
    EXPECT_NE(http.requests[2].url.find("/vpnlistqz168_tw.php?"), std::string::npos);
    EXPECT_EQ(w.main.statuslabel.text, "未連接");
    EXPECT_EQ(w.main.userlabel.text, "用戶名：demo  状态");
}

TEST_F(LoginFixture, EmptyLineListLeavesAnEmptyCatalogue) {
    // A 404 for the line list still succeeds, with a catalogue of no sections and no box.
    catalogue.clear();
    auto l = login();
    l->btn_loginClick();
    ASSERT_TRUE(w.state.LoginSucceeded);
    ASSERT_TRUE(w.state.LineCatalogue);
    EXPECT_EQ(w.state.LineCatalogue->section_count(), 0u);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST_F(LoginFixture, OnlyVersion169IsAnUpdate) {
    // Only exactly "16.9" counts: "16.90", "16.10", "17.0" and an empty version give no prompt and
    // leave vercheck off.
    for (const char* version : {"16.8", "16.10", "17.0", "16.90", ""}) {
        discovery = std::string("1.1.1.1-2.2.2.2|") + version + "-1-x-1|127.0.0.1:9001|(http://d/x)|";
        w.state.LoginSucceeded = false;
        auto l = login();
        l->btn_loginClick();
        EXPECT_TRUE(w.state.LoginSucceeded) << version;
        EXPECT_EQ(w.windows.update_shown, 0) << version;
        EXPECT_FALSE(w.timers.vercheck.enabled()) << version;
    }
}

TEST_F(LoginFixture, ForcedUpdateOpensTheDownloadAndEnds) {
    // Second version part 3 forces the update. There is no prompt, and the download opens at once.
    // The window closes, no account check follows, and vercheck is enabled.
    discovery = "1.1.1.1-2.2.2.2|16.9-3-x-1|127.0.0.1:9001|(http://127.0.0.1:9001/new.exe)|";
    auto l = login();
    l->btn_loginClick();
    EXPECT_TRUE(l->form.closed);
    EXPECT_FALSE(w.state.LoginSucceeded);
    EXPECT_EQ(w.windows.update_shown, 0);
    EXPECT_EQ(w.shell.opened, (std::vector<std::string>{"http://127.0.0.1:9001/new.exe"}));
    EXPECT_EQ(http.requests.size(), 1u);   // no account check
    EXPECT_TRUE(w.timers.vercheck.enabled());
}

TEST_F(LoginFixture, ForcedUpdateWithAnAddressThatIsNoWebAddressOpensNothing) {
    // The forced download address is no web address, so the shell opens nothing, though the window
    // still closes.
    discovery = "1.1.1.1-2.2.2.2|16.9-3-x-1|127.0.0.1:9001|(C:\\Windows\\System32\\calc.exe)|";
    auto l = login();
    l->btn_loginClick();
    EXPECT_TRUE(l->form.closed);
    EXPECT_TRUE(w.shell.opened.empty());
}

TEST_F(LoginFixture, ChoosingTheDownloadEndsTheLogin) {
    discovery = "1.1.1.1-2.2.2.2|16.9-1-x-1|127.0.0.1:9001|(http://127.0.0.1:9001/new.exe)|";
    std::string caption, label_during;
    // update_script runs while the prompt is shown; it records the caption and label, then presses
    // download.
    w.windows.update_script = [&](UpdatePrompt& p) {
        caption = p.form.caption;
        label_during = p.form.sLabel1.text;
        p.sButton1Click();
    };
    auto l = login();
    l->btn_loginClick();
    EXPECT_EQ(w.windows.update_shown, 1);
    EXPECT_EQ(caption, "软件更新");
    EXPECT_EQ(label_during, "已经有新版，请立即下载更新，否则可能无法使用");
    // After the prompt, Label3 on the login window carries the update note.
    EXPECT_EQ(l->form.Label3.text, "已经新版本，旧版本可能无法使用，建议您下载最新版本");
    EXPECT_TRUE(w.state.UpdateAccepted);
    EXPECT_EQ(w.shell.opened, (std::vector<std::string>{"http://127.0.0.1:9001/new.exe"}));
    EXPECT_TRUE(l->form.closed);
    EXPECT_FALSE(w.state.LoginSucceeded);
    // Only discovery was sent: accepting the download ends the login before the account check.
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(LoginFixture, LaterContinuesAndTwoBalloonsFollow) {
    discovery = "1.1.1.1-2.2.2.2|16.9-1-x-1|127.0.0.1:9001|(http://d/x)|";
    // Choosing later (sButton2Click) lets the login finish and enables vercheck for the reminder
    // balloons.
    w.windows.update_script = [](UpdatePrompt& p) { p.sButton2Click(); };
    auto l = login();
    l->btn_loginClick();
    EXPECT_EQ(w.windows.update_shown, 1);
    EXPECT_TRUE(w.state.LoginSucceeded);
    EXPECT_TRUE(w.shell.opened.empty());
    EXPECT_FALSE(w.state.UpdateAccepted);
    ASSERT_TRUE(w.timers.vercheck.enabled());

    // vercheck fires every 15 s. The first balloon has the info icon and lasts 10 s, and the
    // second uses LangCode at the time it is shown. Within the next 15 s the timer goes off, and
    // no further balloons come.
    w.loop.run_for(15000);
    ASSERT_EQ(w.tray.balloons.size(), 1u);
    EXPECT_EQ(w.tray.balloons[0].title, "更新提示");
    EXPECT_EQ(w.tray.balloons[0].text, "已经有更新版本，强烈建议您下载最新版本");
    EXPECT_EQ(w.tray.balloons[0].seconds, 10);
    EXPECT_EQ(w.tray.balloons[0].icon, BalloonIcon::Info);
    // A language change between the two hints shows in the second.
    w.state.LangCode = 2;
    w.loop.run_for(15000);
    ASSERT_EQ(w.tray.balloons.size(), 2u);
    EXPECT_EQ(w.tray.balloons[1].title, "Update Info");
    w.loop.run_for(15000);
    EXPECT_FALSE(w.timers.vercheck.enabled());
    w.loop.run_for(60000);
    EXPECT_EQ(w.tray.balloons.size(), 2u);
}

TEST_F(LoginFixture, ClosingThePromptIsLater) {
    discovery = "1.1.1.1-2.2.2.2|16.9-1-x-1|127.0.0.1:9001|(http://d/x)|";
    auto l = login();   // no script: the host closes the window
    l->btn_loginClick();
    EXPECT_EQ(w.windows.update_shown, 1);
    EXPECT_TRUE(w.state.LoginSucceeded);
}

TEST_F(LoginFixture, SavedValuesRestoredAtCreation) {
    // With savepassword 1, the name and the protected password are restored into the fields and
    // the box is ticked.
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "savepassword", 1);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "username", "alice");
    w.registry.write_string(Hive::CurrentUser, kUserKey, "password", secret.protect("s3cret"));
    LoginWindow a(w.app);
    a.FormCreate();
    EXPECT_TRUE(a.form.chkpass.checked);
    EXPECT_EQ(a.form.edt_user.text, "alice");
    EXPECT_EQ(a.form.edt_pass.text, "s3cret");

    // A password stored in plain text by an earlier version is still taken.
    w.registry.write_string(Hive::CurrentUser, kUserKey, "password", "plainold");
    LoginWindow b(w.app);
    b.FormCreate();
    EXPECT_EQ(b.form.edt_pass.text, "plainold");

    // With savepassword 0, neither field is restored, though the username and password values are
    // still stored.
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "savepassword", 0);
    LoginWindow c(w.app);
    c.FormCreate();
    EXPECT_FALSE(c.form.chkpass.checked);
    EXPECT_EQ(c.form.edt_user.text, "");
    EXPECT_EQ(c.form.edt_pass.text, "");
}

TEST_F(LoginFixture, AccountButtonsOpenFreshWindowsInTheCurrentLanguage) {
    // The scripts record each new window's caption: register, recharge in English after the
    // language change, then register again in English. Each window takes the language current when
    // it opens.
    std::vector<std::string> captions;
    w.windows.register_script = [&](RegisterWindow& r) { captions.push_back(r.form.caption); };
    w.windows.recharge_script = [&](RechargeWindow& r) { captions.push_back(r.form.caption); };
    auto l = login();
    l->sButton1Click();
    l->form.lang.index = 1;
    l->langChange();
    l->sButton2Click();
    l->sButton1Click();
    EXPECT_EQ(captions, (std::vector<std::string>{"帐户注册", "Top Up by Pre-paid cards", "Register"}));
    // sButton3Click and sButton4Click open the profile's website and support chat addresses
    // through the shell, in that order.
    l->sButton3Click();
    l->sButton4Click();
    EXPECT_EQ(w.shell.opened, (std::vector<std::string>{w.app.profile.website_url, w.app.profile.support_chat_url}));
}

}  // namespace
}  // namespace qz
