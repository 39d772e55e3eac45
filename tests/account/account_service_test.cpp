// The account windows against the stand-in service over loopback with the
// real libcurl client: every reply of the three reply tables (the service's
// chosen-body fault where its data cannot produce a reply), the requests as
// the service logged them, and the account changed by registration, recharge
// and password change.
#include <gtest/gtest.h>

#include <regex>

#include "account/account_windows.hpp"
#include "windows/login_window.hpp"
#include "service/client_suite.hpp"

namespace qz {
namespace {

class AccountService : public qzsvc_test::ClientSuite {
protected:
    // The base setup brings up the service and the client; after a fatal failure there is nothing
    // to test. Language code 2 gives the English messages the outcomes below compare with, and the
    // simulated IP helper gets its home network.
    void SetUp() override {
        ClientSuite::SetUp();
        if (HasFatalFailure()) return;
        w.state.LangCode = 2;
        w.iphelper.home_network();
    }

    // Asks the service's check endpoint directly, outside the client, to see an account's state:
    // the tests treat a body starting with "Valid until " as a valid login and "error" as none.
    // The user and password are joined into the body without encoding, so the values used here are
    // plain letters and digits.
    static std::string check(const std::string& user, const std::string& pass) {
        return service_->api("usercheckqz168_en.php", "UserID=" + user + "&Upassword=" + pass).body;
    }


    // The outcome of one submit: the message shown and whether the window closed.
    template <class Window>
    std::pair<std::string, bool> submit(const std::map<std::string, std::string>& entries) {
        // A fresh window per submit, so form.closed tells about this submit only.
        Window win(*app_);
        win.FormShow();
        for (const auto& [name, text] : entries) win.form.find(name)->text = text;
        // The dialog list grows across a test, so only the boxes added by this click are counted.
        const std::size_t before = w.dialogs.boxes.size();
        win.sButton1Click();
        // Anything but exactly one new box returns a marker such as "<0 boxes>", which fails the
        // caller's equality check with the count in view instead of reading an older box.
        if (w.dialogs.boxes.size() != before + 1) return {"<" + std::to_string(w.dialogs.boxes.size() - before) + " boxes>", win.form.closed};
        // Each outcome, success included, is expected in a warning box.
        EXPECT_EQ(w.dialogs.boxes.back().kind, BoxKind::Warning);
        return {w.dialogs.boxes.back().text, win.form.closed};
    }
    // The default password has eight characters, over the six the window asks for, and the QQ box
    // fills the one contact entry the checks require.
    std::pair<std::string, bool> register_as(const std::string& user, const std::string& pass = "secret12") {
        return submit<RegisterWindow>(
            {{"UserID", user}, {"Upassword", pass}, {"Upassword2", pass}, {"User_QQ", "12345"}});
    }
    std::pair<std::string, bool> recharge(const std::string& user, const std::string& pass, const std::string& card,
                                          const std::string& card_pass) {
        return submit<RechargeWindow>(
            {{"UserID", user}, {"Upassword", pass}, {"mycardid", card}, {"mycardpass", card_pass}});
    }
    std::pair<std::string, bool> change_password(const std::string& user, const std::string& old_pass,
                                                 const std::string& fresh) {
        return submit<PasswordWindow>(
            {{"UserID", user}, {"Upassword", old_pass}, {"Upassword1", fresh}, {"Upassword2", fresh}});
    }
};

using Outcome = std::pair<std::string, bool>;
// The service-side file names of the three endpoints; the fault controls and the request log are
// keyed by them.
const char* kRegFile = "user_self_new_saveqz168.php";
const char* kRechargeFile = "reckon_new_saveqz168.php";
const char* kPassFile = "mypass_saveqz168.php";

// Builds the control path that makes the service misbehave on one file; callers append limits such
// as count=1. For example fault(kRegFile, "500") + "&count=1" gives
// "fault?path=user_self_new_saveqz168.php&mode=500&count=1".
std::string fault(const std::string& file, const std::string& mode) { return "fault?path=" + std::string(file) + "&mode=" + mode; }

TEST_F(AccountService, RegistrationRepliesAndTheNewAccount) {
    const Outcome failed{"Registration failed, please try again", false};
    // A success closes the window and leaves an account that the check endpoint accepts.
    EXPECT_EQ(register_as("acct1"), (Outcome{"Successfully registered", true}));
    EXPECT_EQ(check("acct1", "secret12").rfind("Valid until ", 0), 0u) << check("acct1", "secret12");
    EXPECT_EQ(register_as("acct1"), (Outcome{"User name already exists, please re-enter a new name", false}));
    // With registration closed on the service the window shows its own message and no account is
    // made; the reset control is sent before the fault cases.
    ASSERT_TRUE(control("registration?open=0"));
    EXPECT_EQ(register_as("acct2"),
              (Outcome{"Has stopped registration function, please contact customer service", false}));
    EXPECT_EQ(check("acct2", "secret12"), "error");
    ASSERT_TRUE(control("reset"));

    // Replies the service's data cannot produce.
    for (const char* body : {"OK", "ok%0D%0A", "%20ok", "error", "3"}) {
        // Each body is served once. Only an exact "ok" counts as success, so uppercase, a trailing
        // CR LF, a leading blank, "error" and "3" all give the generic failure; the bodies are
        // percent-encoded inside the control query.
        ASSERT_TRUE(control(fault(kRegFile, std::string("body&count=1&text=") + body)));
        EXPECT_EQ(register_as("acct3"), failed) << body;
    }
    for (const char* mode : {"empty", "500", "close", "garbage"}) {
        // An empty body, a status 500, a dropped connection and garbage each end in the same
        // failure message with the window left open.
        ASSERT_TRUE(control(fault(kRegFile, mode) + "&count=1"));
        EXPECT_EQ(register_as("acct3"), failed) << mode;
    }
    EXPECT_EQ(check("acct3", "secret12"), "error");   // none of these created it
    // A reply later than the 2 s read time-out counts as none.
    ASSERT_TRUE(control(fault(kRegFile, "delay&ms=3000&count=1")));
    EXPECT_EQ(register_as("acct3"), failed);
}

TEST_F(AccountService, RegistrationRequestAsLoggedBeforeAndAfterALogin) {
    // The registry's ProductName feeds the OS name in the request; the client appends " (64)" as
    // the logged fields show.
    const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    w.registry.create_key(Hive::LocalMachine, key);
    w.registry.write_string(Hive::LocalMachine, key, "ProductName", "Windows 10 Pro");
    // The user name and e-mail carry blanks at both ends, and the logged fields show them trimmed,
    // while the Chinese full name goes through as typed.
    ASSERT_EQ(submit<RegisterWindow>({{"UserID", " acct4 "},
                                      {"Upassword", "pass1234"},
                                      {"Upassword2", "pass1234"},
                                      {"User_True", "张三"},
                                      {"Email_Address", " a@b.cn "}})
                  .first,
              "Successfully registered");
    auto lines = logged(kRegFile);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& l = lines[0];
    // Before any login the request reaches the account service's own port.
    EXPECT_NE(l.find("\"port\":" + std::to_string(service_->port("account_service"))), std::string::npos) << l;
    EXPECT_NE(l.find("\"user_agent\":\"Mozilla/3.0 (compatible; Indy Library)\""), std::string::npos);
    // Every field in order; the passwords only as digests.
    std::regex name_re("\\[\"([A-Za-z_0-9]+)\",\"([^\"]*)\"\\]");
    std::vector<std::string> fields;
    for (std::sregex_iterator it(l.begin(), l.end(), name_re), end; it != end; ++it)
        fields.push_back((*it)[1].str() + "=" + ((*it)[2].str().rfind("hmac:", 0) == 0 ? "hmac" : (*it)[2].str()));
    EXPECT_EQ(fields, (std::vector<std::string>{"UserID=acct4", "Upassword=hmac", "Upassword2=hmac", "User_True=张三",
                                                "User_Mobile=", "Email_Address=a@b.cn", "User_QQ=", "User_Address=",
                                                "usersid=S-1-5-21-1004336348-1177238915-682003330-1001",
                                                "usermac=02-FC-00-00-00-64", "userpcname=DEMO-PC",
                                                "userosname=Windows 10 Pro (64)"}));
    EXPECT_EQ(l.find("pass1234"), std::string::npos);

    // After a login the registration goes to the primary node.
    LoginWindow login(*app_);
    login.FormCreate();
    login.form.edt_user.text = "acct4";
    login.form.edt_pass.text = "pass1234";
    login.btn_loginClick();
    ASSERT_TRUE(w.state.LoginSucceeded) << login.form.Label3.text;
    EXPECT_EQ(register_as("acct5").first, "Successfully registered");
    lines = logged(kRegFile);
    ASSERT_EQ(lines.size(), 2u);
    // The second registration is logged on the discovery port, which shows the address set by the
    // login was used.
    EXPECT_NE(lines[1].find("\"port\":" + std::to_string(service_->port("discovery"))), std::string::npos) << lines[1];
}

TEST_F(AccountService, RechargeRepliesAndTheNewValidity) {
    ASSERT_EQ(register_as("acct6").first, "Successfully registered");
    // The check body before any recharge, kept to show that failed recharges leave the account
    // unchanged.
    const std::string before = check("acct6", "secret12");
    const Outcome failed{"Recharge failed, please try again later", false};
    // A wrong password, an unknown card and an expired card each give their own message and leave
    // the window open.
    EXPECT_EQ(recharge("acct6", "wrongpass", "100000000000000001", "qzcard000001"),
              (Outcome{"The user name or password is incorrect, please check and try again", false}));
    EXPECT_EQ(recharge("acct6", "secret12", "100000000000000004", "qzcard000004"),
              (Outcome{"The card number or password is incorrect, please check and try again", false}));
    EXPECT_EQ(recharge("acct6", "secret12", "100000000000000003", "qzcard000003"),
              (Outcome{"This card has expired, please check and try again", false}));
    EXPECT_EQ(check("acct6", "secret12"), before);   // nothing changed yet
    // An empty body also counts as failure, alongside uppercase, a trailing newline and the code
    // "4".
    for (const char* body : {"OK", "ok%0A", "4", ""}) {
        ASSERT_TRUE(control(fault(kRechargeFile, std::string("body&count=1&text=") + body)));
        EXPECT_EQ(recharge("acct6", "secret12", "100000000000000001", "qzcard000001"), failed) << body;
    }
    ASSERT_TRUE(control(fault(kRechargeFile, "close&count=1")));
    EXPECT_EQ(recharge("acct6", "secret12", "100000000000000001", "qzcard000001"), failed);
    EXPECT_EQ(check("acct6", "secret12"), before);

    // Blanks around the user name, the password and the card number are trimmed before sending, or
    // the service would refuse them.
    EXPECT_EQ(recharge(" acct6", "secret12 ", " 100000000000000001 ", "qzcard000001"),
              (Outcome{"Successfully recharged", true}));
    const std::string after = check("acct6", "secret12");
    EXPECT_NE(after, before);
    EXPECT_EQ(after.rfind("Valid until ", 0), 0u) << after;
    // The card is used up now.
    EXPECT_EQ(recharge("acct6", "secret12", "100000000000000001", "qzcard000001").first,
              "The card number or password is incorrect, please check and try again");

    auto lines = logged(kRechargeFile);
    ASSERT_FALSE(lines.empty());
    // The logged form keeps the field order; passwords arrive only as digests, the card number in
    // full.
    EXPECT_NE(lines.back().find("\"form\":[[\"UserID\",\"acct6\"],[\"Upassword\",\"hmac:"), std::string::npos);
    EXPECT_NE(lines.back().find("[\"mycardid\",\"100000000000000001\"],[\"mycardpass\",\"hmac:"), std::string::npos);
}

TEST_F(AccountService, PasswordChangeRepliesAndTheNewPassword) {
    ASSERT_EQ(register_as("acct7", "oldpass1").first, "Successfully registered");
    const Outcome failed{"update failed, please try again later", false};
    EXPECT_EQ(change_password("acct7", "wrongpass", "newpass1"),
              (Outcome{"The user name or password is incorrect, please check and try again", false}));
    // The codes "3" and "2", uppercase and a trailing blank all fall into the generic update
    // failure.
    for (const char* body : {"3", "2", "OK", "ok%20"}) {
        ASSERT_TRUE(control(fault(kPassFile, std::string("body&count=1&text=") + body)));
        EXPECT_EQ(change_password("acct7", "oldpass1", "newpass1"), failed) << body;
    }
    ASSERT_TRUE(control(fault(kPassFile, "500&count=1")));
    EXPECT_EQ(change_password("acct7", "oldpass1", "newpass1"), failed);
    // After those failures the old password still logs in.
    EXPECT_NE(check("acct7", "oldpass1"), "error");

    // The stored login password is set to the old one so that the check after the change shows the
    // window left it untouched.
    w.state.AccountPassword = "oldpass1";
    EXPECT_EQ(change_password("acct7", "oldpass1", "newpass1"), (Outcome{"Successfully updated", true}));
    // The change takes effect on the service: the old password no longer logs in and the new one
    // does.
    EXPECT_EQ(check("acct7", "oldpass1"), "error");
    EXPECT_NE(check("acct7", "newpass1"), "error");
    // The client's own login password is left as it was.
    EXPECT_EQ(w.state.AccountPassword, "oldpass1");
    // Nothing shown carries a password.
    for (const auto& box : w.dialogs.boxes) {
        // No box shown during the whole test may carry either password.
        EXPECT_EQ(box.text.find("oldpass1"), std::string::npos);
        EXPECT_EQ(box.text.find("newpass1"), std::string::npos);
    }
}

}  // namespace
}  // namespace qz
