#pragma once
// A modal window drawn from a form table: the login, the update prompt, the
// advanced settings and the account windows. The window is created afresh for
// each showing and runs the window layer's modal loop until the controller
// closes the form.
#include <functional>
#include <memory>
#include <span>

#include <windows.h>

#include "core/forms.hpp"
#include "core/window_host.hpp"
#include "ui/win32/window_base.hpp"

namespace qz {
class ModalWindow;
}

namespace qz::ui {

class UiSync;
struct MainWindowHandle;

class DialogView : public FormWindow {
public:
    DialogView(UiSync& sync, Form& form, std::span<const ControlSpec> table);

    // A button of the table was clicked (its id). Runs as a handler: the
    // controls are read into the form before and drawn from it after.
    std::function<void(int id)> on_click;
    // Escape and the close box. Empty: the form is closed.
    std::function<void()> on_cancel;
    // Enter: the default button's handler. Empty: nothing happens.
    std::function<void()> on_enter;

protected:
    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void cancel();
};

// The window a dialog belongs to: the main window while it is visible,
// otherwise the window of this thread the user is working in (the login
// window before the main window is shown); nullptr when there is none.
HWND dialog_owner(const MainWindowHandle& main);

// The views of the modal windows, created (hidden) over their owner; nullptr
// when the window cannot be made. Each lives in its window's own file.
// The host picks one by the window's own type (ModalWindowVisitor).
std::unique_ptr<FormWindow> make_login_view(UiSync& sync, LoginWindow& window, HWND owner);
std::unique_ptr<FormWindow> make_update_view(UiSync& sync, UpdatePrompt& window, HWND owner);
std::unique_ptr<FormWindow> make_advanced_view(UiSync& sync, AdvancedSettingsWindow& window, HWND owner);
// The account windows: one view over each window's own table
// (account_views.cpp; made for RegisterWindow, RechargeWindow, PasswordWindow).
template <class F>
std::unique_ptr<FormWindow> make_account_view(UiSync& sync, AccountWindow<F>& window, HWND owner);

}  // namespace qz::ui
