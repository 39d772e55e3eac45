#include "ui/win32/dialog_view.hpp"

#include <utility>

#include <windows.h>

#include "core/window_host.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"

namespace qz::ui {

namespace {

bool usable_owner(HWND h) {
    if (!h || !IsWindowVisible(h) || !IsWindowEnabled(h)) return false;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    return (style & WS_CAPTION) == WS_CAPTION && GetAncestor(h, GA_ROOT) == h;
}

BOOL CALLBACK first_usable(HWND h, LPARAM out) {
    if (!usable_owner(h)) return TRUE;
    *reinterpret_cast<HWND*>(out) = h;
    return FALSE;
}

}  // namespace

HWND dialog_owner(const MainWindowHandle& main) {
    if (main.hwnd && IsWindowVisible(main.hwnd)) return main.hwnd;
    HWND active = GetActiveWindow();
    if (usable_owner(active)) return active;
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &first_usable, reinterpret_cast<LPARAM>(&found));
    return found;
}

DialogView::DialogView(UiSync& sync, Form& form, std::span<const ControlSpec> table) : FormWindow(sync, form, table) {}

void DialogView::cancel() {
    if (on_cancel) run_handler(on_cancel);
    else form().closed = true;
}

bool DialogView::handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND: {
        const int cmd = LOWORD(wp);
        const int code = HIWORD(wp);
        if (cmd == IDCANCEL) {
            cancel();
            return true;
        }
        if (cmd == IDOK) {
            if (on_enter) run_handler(on_enter);
            return true;
        }
        if (code != BN_CLICKED || !binder().spec_for_id(cmd)) return false;
        if (on_click) run_handler([this, cmd] { on_click(cmd); });
        return true;
    }
    case WM_CLOSE: cancel(); return true;
    default: return false;
    }
}

// --- the window host --------------------------------------------------------

namespace {

// Makes the view of each window type, over the owner that type is shown over.
struct ViewMaker final : ModalWindowVisitor {
    ViewMaker(UiSync& ui_sync, const MainWindowHandle& main_window) : sync(ui_sync), main(main_window) {}
    UiSync& sync;
    const MainWindowHandle& main;
    HWND owner = nullptr;     // the window it is shown over (owned by)
    HWND blocked = nullptr;   // the window that waits, disabled, meanwhile
    std::unique_ptr<FormWindow> view;

    void visit(LoginWindow& w) override {
        // A window of its own in the task bar; the main window waits.
        blocked = main.hwnd;
        view = make_login_view(sync, w, owner);
    }
    void visit(UpdatePrompt& w) override {
        // Over the window the user is working in (the login window).
        owner = GetActiveWindow();
        if (!owner) owner = main.hwnd;
        blocked = owner;
        view = make_update_view(sync, w, owner);
    }
    // The others are owned by the main window when it is visible, else by the
    // window in use (the login).
    void visit(AdvancedSettingsWindow& w) override {
        owner = blocked = dialog_owner(main);
        view = make_advanced_view(sync, w, owner);
    }
    void visit(RegisterWindow& w) override { account(w); }
    void visit(RechargeWindow& w) override { account(w); }
    void visit(PasswordWindow& w) override { account(w); }
    template <class F>
    void account(AccountWindow<F>& w) {
        owner = blocked = dialog_owner(main);
        view = make_account_view(sync, w, owner);
    }
};

}  // namespace

void Win32WindowHost::run_modal(ModalWindow& window) {
    ViewMaker maker(sync_, main_);
    window.accept(maker);
    std::unique_ptr<FormWindow> view = std::move(maker.view);
    HWND blocked = maker.blocked;
    if (!view) {
        window.modal_form().closed = true;
        return;
    }
    sync_.run_handler([&window] { window.shown(); });
    std::function<void()> once_shown;
    if (window.kind() == WindowKind::Login) once_shown = std::exchange(after_login_shown_, nullptr);
    view->run_modal(loop_, blocked, std::move(once_shown));
}

}  // namespace qz::ui
