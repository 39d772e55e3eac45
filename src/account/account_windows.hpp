#pragma once
// The account windows: registration `TForm2`, recharge `TForm3` and password
// change `TForm4`. Each checks its entries in a fixed order, posts one form to
// the account service and answers the service's one-word reply with a
// message. The request runs off the window thread; the window keeps
// answering meanwhile and refuses a second submit until the reply is handled.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/forms.hpp"
#include "core/window_host.hpp"
#include "core/lang.hpp"
#include "core/reentry.hpp"

namespace qz {

// Where an account window posts: the address the login set (url_after_login),
// or before any login the endpoint file on the account service.
std::string account_url(const App& app, const std::string& url_after_login, std::string_view file);

// What the three windows share: the warning box with a focus move, and the
// request.
class AccountWindow {
public:
    // A request is under way.
    bool busy() const { return submitting_.held(); }

protected:
    explicit AccountWindow(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}
    // A warning box in the current language; then the focus goes to the box
    // named (none: the focus stays).
    void warn(std::string_view en, std::string_view zh, Control* focus = nullptr);
    // The user-name box's two checks (not empty; letters and digits only),
    // each failure warned with the focus on the box. The trimmed name, or
    // nothing when a check failed.
    std::optional<std::string> checked_user(Control& box);
    // Posts the fields (read time-out 2 s, no node fallback) off the window
    // thread and waits responsively; the reply body as text, empty on any
    // failure; nothing when the application began closing meanwhile.
    std::optional<std::string> post(const std::string& url, const std::vector<std::string>& fields);

    App& app_;
    Texts texts_;
    // A submit under way: a second press is refused until it has ended (its
    // reply's message included).
    ReentryGuard submitting_;
};

class RegisterWindow : public AccountWindow, public ModalWindow {
public:
    explicit RegisterWindow(App& app) : AccountWindow(app) {}
    RegisterForm form;
    void FormShow();
    void sButton1Click();                           // submit
    void sButton2Click() { form.closed = true; }   // cancel

    WindowKind kind() const override { return WindowKind::Register; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void dismiss() override { sButton2Click(); }

private:
    void submit();
};

class RechargeWindow : public AccountWindow, public ModalWindow {
public:
    explicit RechargeWindow(App& app) : AccountWindow(app) {}
    RechargeForm form;
    void FormShow();
    void sButton1Click();                           // submit
    void sButton2Click() { form.closed = true; }   // cancel

    WindowKind kind() const override { return WindowKind::Recharge; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void dismiss() override { sButton2Click(); }

private:
    void submit();
};

class PasswordWindow : public AccountWindow, public ModalWindow {
public:
    explicit PasswordWindow(App& app) : AccountWindow(app) {}
    PasswordForm form;
    void FormShow();
    void sButton1Click();                           // submit
    void sButton2Click() { form.closed = true; }   // cancel

    WindowKind kind() const override { return WindowKind::Password; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void dismiss() override { sButton2Click(); }

private:
    void submit();
};

// Each opening is a fresh instance, shown modally and freed on closing.
void open_register_window(App& app);
void open_recharge_window(App& app);
void open_password_window(App& app);

}  // namespace qz
