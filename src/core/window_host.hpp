#pragma once
// Showing windows, as the core asks for it. The Win32 host creates real
// windows from the form models and runs a modal loop until the controller
// closes the form; the simulated host (tests) hands the controller to a script
// that plays the user.
namespace qz {

class LoginWindow;
class MainWindow;
class AdvancedSettingsWindow;
class UpdatePrompt;
class RegisterWindow;
class RechargeWindow;
class PasswordWindow;

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Shows the login window modally; returns when its form is closed.
    virtual void run_modal(LoginWindow& login) = 0;
    // Lets pending window messages run (painting a label before a long call).
    virtual void pump_messages() = 0;
    // The main window: minimise it (the close query's "No").
    virtual void minimise_main() = 0;
    // The advanced settings window TForm7; returns when its form is closed.
    // A host without this window leaves it closed at once.
    virtual void run_modal(AdvancedSettingsWindow&) {}
    // The update prompt TForm6, shown modally by the login. The caller has
    // set its texts (FormShow). A host that shows no windows closes it as its
    // close box would.
    virtual void run_modal(UpdatePrompt& prompt);
    // The registration, recharge and password windows TForm2, TForm3,
    // TForm4 (fresh instances, texts set by the caller). By default closed at
    // once.
    virtual void run_modal(RegisterWindow& window);
    virtual void run_modal(RechargeWindow& window);
    virtual void run_modal(PasswordWindow& window);
};

}  // namespace qz
