#pragma once
// Showing windows, as the core asks for it. Every modal window of the client
// (the login, the update prompt, the advanced settings and the three account
// windows) is a ModalWindow: its form, the kind the host draws it as, and
// what happens as it appears and when the user dismisses it. The Win32 host
// creates a real window from the form and runs one modal loop until the
// controller closes the form; the simulated host (tests) hands the window to a
// script that plays the user. A host reaches a window's own type through
// ModalWindowVisitor: each window hands itself over as what it is.
namespace qz {

class Form;
class LoginWindow;
class UpdatePrompt;
class AdvancedSettingsWindow;
struct RegisterForm;
struct RechargeForm;
struct PasswordForm;
// The account windows: one type over each window's form (account/account_windows.hpp).
template <class F>
class AccountWindow;
using RegisterWindow = AccountWindow<RegisterForm>;
using RechargeWindow = AccountWindow<RechargeForm>;
using PasswordWindow = AccountWindow<PasswordForm>;

// One entry per window type; a host implements it to draw or play each.
class ModalWindowVisitor {
public:
    virtual void visit(LoginWindow& window) = 0;
    virtual void visit(UpdatePrompt& window) = 0;
    virtual void visit(AdvancedSettingsWindow& window) = 0;
    virtual void visit(RegisterWindow& window) = 0;
    virtual void visit(RechargeWindow& window) = 0;
    virtual void visit(PasswordWindow& window) = 0;

protected:
    ~ModalWindowVisitor() = default;
};

enum class WindowKind {
    Login,              // frmlogin
    UpdatePrompt,       // TForm6, over the login
    AdvancedSettings,   // TForm7
    Register,           // TForm2
    Recharge,           // TForm3
    Password,           // TForm4
};

class ModalWindow {
public:
    virtual WindowKind kind() const = 0;
    // Hands the window, as its own type, to the visitor.
    virtual void accept(ModalWindowVisitor& visitor) = 0;
    virtual Form& modal_form() = 0;
    // Runs as the window appears, its controls created (the login's banner,
    // the update prompt's texts for the current language).
    virtual void shown() {}
    // The close box and Escape.
    virtual void dismiss() = 0;

protected:
    ~ModalWindow() = default;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Shows the window modally; returns once its form is closed (or the
    // program is closing). A host that cannot show it leaves the form closed.
    virtual void run_modal(ModalWindow& window) = 0;
    // Lets pending window messages run (painting a label before a long call).
    virtual void pump_messages() = 0;
    // The main window: minimise it (the close query's "No").
    virtual void minimise_main() = 0;
};

}  // namespace qz
