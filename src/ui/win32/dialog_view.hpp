#pragma once
// A small modal dialog drawn from a form table: the account windows and the
// advanced settings window. The window is created afresh for each showing,
// centred on its monitor, owned by (and disabling) the window the user opened
// it from, and runs its own message loop until the controller closes the form.
#include <functional>
#include <span>

#include <windows.h>

#include "core/forms.hpp"
#include "ui/win32/form_binder.hpp"

namespace qz::ui {

class UiSync;
class Win32EventLoop;
struct MainWindowHandle;

struct DialogStyle {
    const wchar_t* window_class;
    int client_width;    // 96-DPI pixels
    int client_height;
    bool topmost;
};

class DialogView {
public:
    DialogView(UiSync& sync, Form& form, std::span<const ControlSpec> table);
    ~DialogView();
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    // A button of the table was clicked (its id). Runs as a handler: the
    // controls are read into the form before and drawn from it after.
    std::function<void(int id)> on_click;
    // Escape and the close box. Empty: the form is closed.
    std::function<void()> on_cancel;
    // Enter: the default button's handler. Empty: nothing happens.
    std::function<void()> on_enter;
    // After the controls are created and after every change of DPI (fonts of
    // the window's own beyond the binder's).
    std::function<void(DialogView&)> on_layout;

    // Creates the window hidden, centred, with its controls.
    HWND create(const DialogStyle& style, HWND owner);
    // Shows the window over its owner, which stays disabled until the form is
    // closed (or the program is closing); then the owner is active again.
    void run(Win32EventLoop& loop);

    HWND hwnd() const { return hwnd_; }
    FormBinder& binder() { return binder_; }

private:
    static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void run_handler(const std::function<void()>& fn);
    void cancel();

    UiSync& sync_;
    Form& form_;
    FormBinder binder_;
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
};

// The window a dialog belongs to: the main window while it is visible,
// otherwise the window of this thread the user is working in (the login
// window before the main window is shown); nullptr when there is none.
HWND dialog_owner(const MainWindowHandle& main);

}  // namespace qz::ui
