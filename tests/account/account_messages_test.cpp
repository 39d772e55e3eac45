// Every message of the three account windows in Simplified Chinese, the
// client's default language: each check's warning and each reply's message,
// window by window.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/account_windows.hpp"
#include "backend/fake_http.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

using Entries = std::map<std::string, std::string>;

// One row of a message table: the entries laid over the window's good ones, the body the service
// answers with, and the single message the window must show. A row without a reply expects the
// window's own checks to stop the submit, so no request may go out.
struct MessageCase {
    Entries changes;                  // over the window's good entries
    std::optional<std::string> reply;  // the service's reply (the checks all pass); none: no request
    const char* zh;                   // the message shown
};

class AccountMessages : public ::testing::Test {
protected:
    // Every window built here sends through the recording HTTP port, and language code 1 picks the
    // Simplified Chinese texts that the tables hold.
    AccountMessages() {
        w.ports.http = &http;
        w.state.LangCode = 1;
    }

    template <class Window>
    void expect_messages(const Entries& good, const std::vector<MessageCase>& cases) {
        // Each case gets a fresh window, so a closed form or a focus left by an earlier case
        // cannot carry into the next one.
        for (const MessageCase& c : cases) {
            Window win(w.app);
            win.FormShow();
            Entries entries = good;
            // The case's changes override a copy of the good entries key by key, so one table of
            // good entries serves every row.
            for (const auto& [name, text] : c.changes) entries[name] = text;
            for (const auto& [name, text] : entries) win.form.find(name)->text = text;
            // A row with no reply still installs a handler with an empty body, but the request
            // count checked below must stay at zero for such a row.
            const std::string reply = c.reply.value_or("");
            http.handler = [&reply](const HttpRequest&) { return test::RecordingHttp::reply(reply); };
            http.requests.clear();
            w.dialogs.boxes.clear();
            win.sButton1Click();
            // ASSERT ends the whole loop on a wrong box count, so later rows of that table are
            // skipped; the expected Chinese text labels the failure.
            ASSERT_EQ(w.dialogs.boxes.size(), 1u) << c.zh;
            EXPECT_EQ(w.dialogs.boxes[0].text, c.zh);
            EXPECT_EQ(http.requests.size(), c.reply ? 1u : 0u) << c.zh;
        }
    }

    test::SimWorld w;
    test::RecordingHttp http;
};

TEST_F(AccountMessages, RegistrationInChinese) {
    const Entries good = {
        {"UserID", "newuser1"}, {"Upassword", "secret1"}, {"Upassword2", "secret1"}, {"User_QQ", "12345"}};
    expect_messages<RegisterWindow>(good, {
        {{{"UserID", " "}}, {}, "用户名不能为空"},
        {{{"UserID", "new_user"}}, {}, "用户名只能为字母和数字或两者的组合"},
        {{{"Upassword", "abc"}}, {}, "密码至少6位"},
        {{{"Upassword2", ""}}, {}, "确认密码不能为空"},
        {{{"Upassword2", "secret2"}}, {}, "输入的二次密码不一致"},
        {{{"User_QQ", ""}}, {}, "联系信息至少要填写一项"},
        {{}, "1", "已经停止注册功能，请联系客服"},
        {{}, "2", "用户名已经存在，请重新输入用户名"},
        {{}, "ok", "注册成功"},
        {{}, "3", "注册失败，请再试"},
        {{}, "", "注册失败，请再试"},
    });
    // With the connection up, registration refuses before any entry check, so even the good
    // entries give only the disconnect message and send nothing.
    w.state.VpnConnected = true;
    expect_messages<RegisterWindow>(good, {{{}, {}, "请您断开连接后进行操作"}});
}

TEST_F(AccountMessages, RechargeInChinese) {
    const Entries good = {
        {"UserID", "demo"}, {"Upassword", "demo1234"}, {"mycardid", "100000000000000001"}, {"mycardpass", "qzcard000001"}};
    expect_messages<RechargeWindow>(good, {
        {{{"UserID", ""}}, {}, "用户名不能为空"},
        {{{"UserID", "de.mo"}}, {}, "用户名只能为字母和数字或两者的组合"},
        {{{"Upassword", ""}}, {}, "密码不能为空"},
        {{{"mycardid", ""}}, {}, "充值卡号不能为空"},
        {{{"mycardid", "1000"}}, {}, "充值卡号格式不对"},
        {{{"mycardpass", ""}}, {}, "充值卡密码不能为空"},
        {{{"mycardpass", "qzcard"}}, {}, "充值卡密码格式不对"},
        {{}, "1", "用户名或密码不对，请核对后再试"},
        {{}, "2", "充值卡号或密码不对，请核对后再试"},
        {{}, "3", "此充值卡已过期，请核对后再试"},
        {{}, "ok", "充值成功"},
        {{}, "4", "充值失败，请稍后再试"},
    });
}

TEST_F(AccountMessages, PasswordChangeInChinese) {
    const Entries good = {
        {"UserID", "demo"}, {"Upassword", "demo1234"}, {"Upassword1", "newpass1"}, {"Upassword2", "newpass1"}};
    expect_messages<PasswordWindow>(good, {
        {{{"UserID", ""}}, {}, "用户名不能为空"},
        {{{"UserID", "用户"}}, {}, "用户名只能为字母和数字或两者的组合"},
        {{{"Upassword", " "}}, {}, "旧密码不能为空"},
        {{{"Upassword1", "new"}, {"Upassword2", "new"}}, {}, "新密码至少6位"},
        {{{"Upassword2", ""}}, {}, "确认密码不能为空"},
        {{{"Upassword2", "newpass2"}}, {}, "输入的二次密码不一致"},
        {{}, "1", "用户名或密码不对，请核对后再试"},
        {{}, "ok", "修改成功"},
        {{}, "3", "修改失败，请稍后再试"},
    });
}

}  // namespace
}  // namespace qz
