#pragma once
// The login window `frmlogin`: the gate of the program, and the language box.
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/forms.hpp"
#include "core/lang.hpp"
#include "core/reentry.hpp"
#include "core/window_host.hpp"

namespace qz {

class Md5;
struct Profile;

// The digests of a login attempt, from the trimmed user name and password.
struct LoginDigests {
    std::string LoginUserDigest;   // md5(md5(user) + user salt)
    std::string LoginPassDigest;   // md5(md5(password) + password salt)
    std::string ViewStr;           // 8 characters for the line-list requests
};
// Nothing when the system's MD5 provider failed.
std::optional<LoginDigests> login_digests(const Md5& md5, const Profile& profile, std::string_view user,
                                          std::string_view password);

class LoginWindow : public ModalWindow {
public:
    explicit LoginWindow(App& app);
    LoginForm form;

    WindowKind kind() const override { return WindowKind::Login; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void shown() override { FormShow(); }
    void dismiss() override { btn_exitClick(); }

    void FormCreate();     // caption, saved login values, saved language
    void FormShow();       // banner pane
    void btn_loginClick();
    void btn_exitClick();  // closes the window (Escape does the same)
    void edt_KeyPress(char key);   // Enter in either box logs in
    void langChange();
    void langDblClick();
    void sButton1Click();  // registration window
    void sButton2Click();  // recharge window
    void sButton3Click();  // official website
    void sButton4Click();  // support chat

private:
    void save_login_values();
    void login_attempt();
    App& app_;
    // An attempt is under way: the window lets messages run while it waits,
    // and a second press of the button or of Enter must not start another.
    ReentryGuard logging_in_;
    Texts texts_;
};

}  // namespace qz
