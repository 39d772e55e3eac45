// The account windows on simulated facilities: each window's checks in order
// (message, warning icon, focus, nothing posted), the request each sends
// (address before and after a login, fields in order, read time-out), the
// refusal of a second submit while a request runs, and a window that closes
// only on success.
#include <gtest/gtest.h>

#include <map>

#include "account/account_windows.hpp"
#include "backend/fake_http.hpp"
#include "backend/backend.hpp"
#include "windows/main_window.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

using Entries = std::map<std::string, std::string>;

// One row of a check table: a label for failures, the entries typed into the boxes, and the
// expected message and focus.
struct CheckCase {
    const char* what;
    Entries entries;
    const char* message;   // English; empty: every check passes and the request goes out
    const char* focus;     // the box focused after the message; empty: none
};

class AccountWindows : public ::testing::Test {
protected:
    // English texts, and every request is answered "ok", so a row that passes all checks must
    // close the window.
    AccountWindows() {
        w.ports.http = &http;
        w.state.LangCode = 2;
        http.handler = [](const HttpRequest&) { return test::RecordingHttp::reply("ok"); };
    }

    template <class Window>
    void run_checks(const CheckCase* begin, const CheckCase* end) {
        // A fresh window per row, so focus and closed state come from this row only.
        for (const CheckCase* c = begin; c != end; ++c) {
            Window win(w.app);
            win.FormShow();
            for (const auto& [name, text] : c->entries) {
                // find gives null for a name the form lacks; the assert stops before that pointer
                // is used.
                Control* box = win.form.find(name);
                ASSERT_NE(box, nullptr) << name;
                box->text = text;
            }
            // Boxes and requests are cleared so both counts refer to this submit alone.
            w.dialogs.boxes.clear();
            http.requests.clear();
            win.sButton1Click();
            ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c->what;
            const auto& box = w.dialogs.boxes[0];
            EXPECT_EQ(box.kind, BoxKind::Warning) << c->what;
            // The caption is checked in English as well, since it follows the language too.
            EXPECT_EQ(box.caption, "QZ ADSL Network Client v16.8") << c->what;
            std::string focused;
            // Joins the names of all focused controls: none gives an empty string matching an
            // empty focus, two would give a joined name and fail.
            for (const auto& [name, control] : win.form.controls())
                if (control->focused) focused += std::string(name);
            // An empty message marks a row that passes every check; the single box is then the
            // reply's message.
            if (*c->message) {
                EXPECT_EQ(box.text, c->message) << c->what;
                EXPECT_EQ(focused, c->focus) << c->what;
                EXPECT_TRUE(http.requests.empty()) << c->what;
                EXPECT_FALSE(win.form.closed) << c->what;
                // The entries stay as typed.
                for (const auto& [name, text] : c->entries) EXPECT_EQ(win.form.find(name)->text, text) << c->what;
            } else {
                EXPECT_EQ(http.requests.size(), 1u) << c->what;
                EXPECT_TRUE(win.form.closed) << c->what;   // the reply "ok"
            }
        }
    }

    test::SimWorld w;
    test::RecordingHttp http;
};

// Among the contact boxes only the full name is filled, which meets the rule that at least one be
// given.
const Entries kGoodRegistration = {{"UserID", "newuser1"}, {"Upassword", "secret1"}, {"Upassword2", "secret1"},
                                   {"User_True", "Zhang San"}};

// Takes the base by value, so the shared tables stay as they are while the changes override
// matching keys.
Entries with(Entries base, const Entries& changes) {
    for (const auto& [k, v] : changes) base[k] = v;
    return base;
}

// Blanks alone count as an empty name, so the name is trimmed first. The length rule counts after
// trimming: " abcde " has seven characters but five left, so it fails. The match is made on the
// untrimmed texts, so " secret1" against "secret1" fails and focuses the first password box.
// Contact boxes with only blanks count as empty.
TEST_F(AccountWindows, RegistrationChecksInOrder) {
    const char* kName = "User name can only be letters and numbers or a combination of the two";
    const CheckCase cases[] = {
        {"empty user name", with(kGoodRegistration, {{"UserID", ""}}), "The user name cannot be empty", "UserID"},
        {"blanks only", with(kGoodRegistration, {{"UserID", "  \t "}}), "The user name cannot be empty", "UserID"},
        {"Chinese character", with(kGoodRegistration, {{"UserID", "user中"}}), kName, "UserID"},
        {"blank inside", with(kGoodRegistration, {{"UserID", "new user"}}), kName, "UserID"},
        {"underscore", with(kGoodRegistration, {{"UserID", "new_user"}}), kName, "UserID"},
        {"hyphen", with(kGoodRegistration, {{"UserID", "new-user"}}), kName, "UserID"},
        {"five characters and blanks", with(kGoodRegistration, {{"Upassword", " abcde "}, {"Upassword2", " abcde "}}),
         "Need at least 6", "Upassword"},
        {"password checked before the bad confirmation",
         with(kGoodRegistration, {{"Upassword", "abc"}, {"Upassword2", ""}}), "Need at least 6", "Upassword"},
        {"empty confirmation", with(kGoodRegistration, {{"Upassword2", "   "}}), "Confirm Password can not be empty",
         "Upassword2"},
        {"leading blank in one box only", with(kGoodRegistration, {{"Upassword", " secret1"}}),
         "The two input password do not match", "Upassword"},
        {"case differs", with(kGoodRegistration, {{"Upassword2", "Secret1"}}), "The two input password do not match",
         "Upassword"},
        {"no contact information", with(kGoodRegistration, {{"User_True", " "}}),
         "The above 4 at least need to fill in 1", "User_True"},
        {"user name with blanks at its ends", with(kGoodRegistration, {{"UserID", "  newuser1 "}}), "", ""},
        {"only the full name", kGoodRegistration, "", ""},
        {"only the address", with(kGoodRegistration, {{"User_True", ""}, {"User_Address", "Road 1"}}), "", ""},
        {"six Chinese characters are six", with(kGoodRegistration, {{"Upassword", "密码密码密码"}, {"Upassword2", "密码密码密码"}}),
         "", ""},
    };
    // Rows run in order through one helper, each on its own window.
    run_checks<RegisterWindow>(std::begin(cases), std::end(cases));
}

TEST_F(AccountWindows, RegistrationRefusedWhileConnectedBeforeAnyEntry) {
    // The connection refusal comes before any entry check, even with every box empty, and sets no
    // focus.
    w.state.VpnConnected = true;
    const CheckCase cases[] = {
        {"connected, entries empty", {}, "Please disconnect before you operate", ""},
        {"connected, entries good", kGoodRegistration, "Please disconnect before you operate", ""},
    };
    run_checks<RegisterWindow>(std::begin(cases), std::end(cases));
}

const Entries kGoodRecharge = {{"UserID", "demo"},
                               {"Upassword", "demo1234"},
                               {"mycardid", "100000000000000001"},
                               {"mycardpass", "qzcard000001"}};

TEST_F(AccountWindows, RechargeChecksInOrder) {
    w.state.VpnConnected = true;   // recharge does not look at the connection
    // A card number of 17 characters fails even with blanks around it, and 18 of any kind pass.
    // Length counts characters, not bytes: "卡号-卡号-卡号-卡号-卡号-卡号" is 6 × 2 + 5 = 17 characters and
    // fails, and one more hyphen makes 18 and passes. A card password of 11 characters fails,
    // while 12 and 100 pass.
    const CheckCase cases[] = {
        {"empty user name", with(kGoodRecharge, {{"UserID", " "}}), "The user name cannot be empty", "UserID"},
        {"dot in the name", with(kGoodRecharge, {{"UserID", "de.mo"}}),
         "User name can only be letters and numbers or a combination of the two", "UserID"},
        {"empty password", with(kGoodRecharge, {{"Upassword", "  "}}), "Password can not be empty", "Upassword"},
        {"empty card number", with(kGoodRecharge, {{"mycardid", ""}}), "Card number can not be empty", "mycardid"},
        {"17-character card number", with(kGoodRecharge, {{"mycardid", "10000000000000000"}}),
         "Card number format is wrong", "mycardid"},
        {"17 characters and blanks", with(kGoodRecharge, {{"mycardid", " 10000000000000000 "}}),
         "Card number format is wrong", "mycardid"},
        {"empty card password", with(kGoodRecharge, {{"mycardpass", ""}}), "Card password can not be empty",
         "mycardpass"},
        {"11-character card password", with(kGoodRecharge, {{"mycardpass", "qzcard00000"}}),
         "Card password format is wrong", "mycardpass"},
        {"17 Chinese characters and hyphens", with(kGoodRecharge, {{"mycardid", "卡号-卡号-卡号-卡号-卡号-卡号"}}),
         "Card number format is wrong", "mycardid"},
        {"18 characters of any kind", with(kGoodRecharge, {{"mycardid", "卡号-卡号-卡号-卡号-卡号-卡号-"}}), "", ""},
        {"a long card password", with(kGoodRecharge, {{"mycardpass", std::string(100, 'x')}}), "", ""},
        {"everything good, while connected", kGoodRecharge, "", ""},
    };
    // Recharge runs its checks even while connected, unlike registration.
    run_checks<RechargeWindow>(std::begin(cases), std::end(cases));
}

const Entries kGoodPassword = {
    {"UserID", "demo"}, {"Upassword", "demo1234"}, {"Upassword1", "newpass1"}, {"Upassword2", "newpass1"}};

// Six blanks trim to nothing, so the new password fails the length rule; a mismatch focuses the
// new password box, not the confirmation; the new password may repeat the old.
TEST_F(AccountWindows, PasswordChangeChecksInOrder) {
    const CheckCase cases[] = {
        {"empty user name", with(kGoodPassword, {{"UserID", ""}}), "The user name cannot be empty", "UserID"},
        {"Chinese user name", with(kGoodPassword, {{"UserID", "用户"}}),
         "User name can only be letters and numbers or a combination of the two", "UserID"},
        {"empty old password", with(kGoodPassword, {{"Upassword", " "}}), "Password cannot be empty", "Upassword"},
        {"six blanks as new password", with(kGoodPassword, {{"Upassword1", "      "}, {"Upassword2", "      "}}),
         "Need at least 6", "Upassword1"},
        {"empty confirmation", with(kGoodPassword, {{"Upassword2", ""}}), "Confirm Password can not be empty",
         "Upassword2"},
        {"trailing blank in one box", with(kGoodPassword, {{"Upassword2", "newpass1 "}}),
         "The two input password do not match", "Upassword1"},
        {"the new password may equal the old one", with(kGoodPassword, {{"Upassword1", "demo1234"}, {"Upassword2", "demo1234"}}),
         "", ""},
        {"everything good", kGoodPassword, "", ""},
    };
    run_checks<PasswordWindow>(std::begin(cases), std::end(cases));
}

TEST_F(AccountWindows, MessagesInTheCurrentLanguage) {
    // Codes 1 and 3 are checked; code 3 expects the Simplified text converted through the text
    // map. With every box empty the first check, the empty user name, is the one shown.
    for (int lang : {1, 3}) {
        w.state.LangCode = lang;
        w.dialogs.boxes.clear();
        RechargeWindow win(w.app);
        win.FormShow();
        win.sButton1Click();
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        // Picks the expected text for the current code, for both the message and the caption.
        auto zh = [&](const std::string& text) { return lang == 1 ? text : w.textmap.to_traditional(text); };
        EXPECT_EQ(w.dialogs.boxes[0].text, zh("用户名不能为空"));
        EXPECT_EQ(w.dialogs.boxes[0].caption, zh("澄川动态IP客户端 v16.8"));
    }
}

// The fields of a form body, decoded, in order.
std::vector<std::string> body_fields(const std::string& body) {
    // Splits the body on each '&' and keeps every piece as sent, escapes included. An empty body
    // gives one empty field, and a trailing '&' gives a final empty field.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        out.push_back(body.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

TEST_F(AccountWindows, RegistrationRequestBeforeAndAfterALogin) {
    const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    w.registry.create_key(Hive::LocalMachine, key);
    w.registry.write_string(Hive::LocalMachine, key, "ProductName", "Windows 10 Pro");
    // The simulated network supplies the MAC address that the request reports.
    w.iphelper.home_network();
    // Submits one registration on a fresh window and reports whether it closed.
    auto submit = [&] {
        RegisterWindow win(w.app);
        win.FormShow();
        win.form.UserID.text = " newuser1 ";
        win.form.Upassword.text = "secret1";
        win.form.Upassword2.text = "secret1";
        win.form.User_Mobile.text = " 13800000000";
        win.form.Email_Address.text = "a@b.cn";
        win.sButton1Click();
        return win.form.closed;
    };
    EXPECT_TRUE(submit());
    ASSERT_EQ(http.requests.size(), 1u);
    const HttpRequest& r = http.requests[0];
    EXPECT_EQ(r.method, "POST");
    // Before any login the address is built from the profile's account service host.
    EXPECT_EQ(r.url, "http://" + w.app.profile.account_service_host + "/sysadmin/useradmin/user_self_new_saveqz168.php");
    EXPECT_EQ(r.read_timeout_ms, 2000);
    // Fields in order: blanks trimmed from the name and the mobile number, empty boxes sent empty,
    // and form encoding turns '@' into %40, blanks into '+' and parentheses into %28 and %29.
    EXPECT_EQ(body_fields(r.body),
              (std::vector<std::string>{"UserID=newuser1", "Upassword=secret1", "Upassword2=secret1", "User_True=",
                                        "User_Mobile=13800000000", "Email_Address=a%40b.cn", "User_QQ=",
                                        "User_Address=",
                                        "usersid=S-1-5-21-1004336348-1177238915-682003330-1001",
                                        "usermac=02-FC-00-00-00-64", "userpcname=DEMO-PC",
                                        "userosname=Windows+10+Pro+%2864%29"}));
    EXPECT_EQ(w.dialogs.boxes.back().text, "Successfully registered");
    EXPECT_EQ(w.dialogs.boxes.back().kind, BoxKind::Warning);

    // After a login: the address the login set, on the primary node only.
    w.state.RegisterUrl = "http://10.9.9.9:8006/sysadmin/useradmin/user_self_new_saveqz168.php";
    w.state.BackupNode = "10.8.8.8:8005";
    // A status 500 counts as failure, so the window stays open.
    http.handler = [](const HttpRequest&) { return test::RecordingHttp::status(500); };
    http.requests.clear();
    EXPECT_FALSE(submit());
    ASSERT_EQ(http.requests.size(), 1u);   // no second node is tried
    EXPECT_EQ(http.requests[0].url, w.state.RegisterUrl);
    EXPECT_EQ(w.dialogs.boxes.back().text, "Registration failed, please try again");

    // Identity values that cannot be read go out empty.
    w.identity.process_user = {std::nullopt, 5};
    w.identity.pc_name = "";
    w.iphelper.fail_forward_table = true;
    w.registry.delete_value(Hive::LocalMachine, key, "ProductName");
    w.identity.os64 = false;
    http.requests.clear();
    submit();
    ASSERT_EQ(http.requests.size(), 1u);
    auto f = body_fields(http.requests[0].body);
    // Only the last four fields carry the identity values.
    EXPECT_EQ(std::vector<std::string>(f.end() - 4, f.end()),
              (std::vector<std::string>{"usersid=", "usermac=", "userpcname=", "userosname=+%2832%29"}));
}

TEST_F(AccountWindows, RechargeAndPasswordRequestsFollowTheLogin) {
    auto recharge = [&] {
        RechargeWindow win(w.app);
        win.FormShow();
        // Every entry gets blanks on both sides; the body shows them trimmed.
        for (const auto& [k, v] : kGoodRecharge) win.form.find(k)->text = " " + v + " ";
        win.sButton1Click();
    };
    auto password = [&] {
        PasswordWindow win(w.app);
        win.FormShow();
        for (const auto& [k, v] : kGoodPassword) win.form.find(k)->text = v;
        win.sButton1Click();
    };
    recharge();
    password();
    ASSERT_EQ(http.requests.size(), 2u);
    const std::string base = "http://" + w.app.profile.account_service_host + "/sysadmin/useradmin/";
    EXPECT_EQ(http.requests[0].url, base + "reckon_new_saveqz168.php");
    EXPECT_EQ(body_fields(http.requests[0].body),
              (std::vector<std::string>{"UserID=demo", "Upassword=demo1234", "mycardid=100000000000000001",
                                        "mycardpass=qzcard000001"}));
    EXPECT_EQ(http.requests[1].url, base + "mypass_saveqz168.php");
    EXPECT_EQ(body_fields(http.requests[1].body),
              (std::vector<std::string>{"UserID=demo", "Upassword=demo1234", "Upassword1=newpass1",
                                        "Upassword2=newpass1"}));
    for (const auto& r : http.requests) EXPECT_EQ(r.read_timeout_ms, 2000);

    // Once set by a login, both addresses are used verbatim.
    w.state.RechargeUrl = "http://node:1/r.php";
    w.state.PasswordUrl = "http://node:1/p.php";
    http.requests.clear();
    recharge();
    password();
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[0].url, "http://node:1/r.php");
    EXPECT_EQ(http.requests[1].url, "http://node:1/p.php");
    // Neither window changes the logged-in state.
    EXPECT_EQ(w.state.AccountPassword, "");
}

TEST_F(AccountWindows, ASecondSubmitWhileTheRequestRunsIsRefused) {
    RechargeWindow win(w.app);
    win.FormShow();
    for (const auto& [k, v] : kGoodRecharge) win.form.find(k)->text = v;
    // Starts true and is overwritten inside the handler, so a handler that never ran would not
    // pass by itself.
    bool greyed = true;
    // The handler runs while the request is in progress and clicks again; that click must not send
    // a second request or show a box.
    http.handler = [&](const HttpRequest&) {
        // The window answers while the request runs: the user presses again.
        greyed = !win.form.sButton1.enabled;
        EXPECT_TRUE(win.busy());
        win.sButton1Click();
        return test::RecordingHttp::reply("2");
    };
    win.sButton1Click();
    EXPECT_EQ(http.requests.size(), 1u);
    EXPECT_TRUE(greyed);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    // The reply "2" is a failure for recharge, so its message shows and the window stays open.
    EXPECT_EQ(w.dialogs.boxes[0].text, "The card number or password is incorrect, please check and try again");
    // After the reply the busy state is cleared and the button enabled again.
    EXPECT_FALSE(win.busy());
    EXPECT_TRUE(win.form.sButton1.enabled);
    EXPECT_FALSE(win.form.closed);
}

TEST_F(AccountWindows, ClosingTheApplicationDuringTheRequestShowsNothing) {
    PasswordWindow win(w.app);
    win.FormShow();
    for (const auto& [k, v] : kGoodPassword) win.form.find(k)->text = v;
    http.handler = [&](const HttpRequest&) {
        // The application starts closing during the request, so even the reply "ok" shows no box;
        // busy is still cleared.
        w.loop.set_closing();
        return test::RecordingHttp::reply("ok");
    };
    win.sButton1Click();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_FALSE(win.busy());
}

TEST_F(AccountWindows, MenuAndLoginOpenFreshWindows) {
    MainWindow main(w.app);
    int password_opened = 0;
    // Counts each open and then opens the real password window.
    main.ops.open_password = [&] {
        ++password_opened;
        open_password_window(w.app);
    };
    std::vector<std::string> seen;
    // Runs on each password window shown: it records caption and user name, then types a name, so
    // an empty name seen on the second window proves it is a new one.
    w.windows.password_script = [&](PasswordWindow& win) {
        seen.push_back(win.form.caption + "|" + win.form.UserID.text);
        win.form.UserID.text = "typed";
    };
    // Two menu clicks must give two opens and two separate windows.
    main.N4Click();
    main.N4Click();
    EXPECT_EQ(password_opened, 2);
    EXPECT_EQ(w.windows.password_shown, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"Update Password|", "Update Password|"}));
}

}  // namespace
}  // namespace qz
