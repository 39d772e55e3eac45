#include "ui/win32/dialog_view.hpp"

#include <windows.h>

#include "ui/win32/event_loop.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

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

DialogView::DialogView(UiSync& sync, Form& form, std::span<const ControlSpec> table)
    : sync_(sync), form_(form), binder_(sync, form, table) {}

DialogView::~DialogView() {
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

HWND DialogView::create(const DialogStyle& style, HWND owner) {
    register_view_class(style.window_class, &DialogView::wndproc);
    owner_ = owner;
    std::wstring caption = widen(form_.caption);
    // Single border, system menu only: a fixed-size dialog.
    DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (style.topmost ? WS_EX_TOPMOST : 0);
    hwnd_ = CreateWindowExW(ex, style.window_class, caption.c_str(), WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                            CW_USEDEFAULT, style.client_width, style.client_height, owner, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) return nullptr;
    size_and_centre(hwnd_, style.client_width, style.client_height, false);
    binder_.create(hwnd_);
    if (on_layout) on_layout(*this);
    return hwnd_;
}

void DialogView::run(Win32EventLoop& loop) {
    if (!hwnd_) return;
    const bool owner_was_enabled = owner_ && IsWindowEnabled(owner_);
    if (owner_was_enabled) EnableWindow(owner_, FALSE);
    form_.visible = true;
    sync_.refresh_all();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
    // The first control that takes the keyboard.
    if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);

    MSG msg;
    while (!form_.closed && !loop.closing()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            break;
        }
        sync_.dispatch(msg);
    }
    form_.visible = false;
    // The owner is enabled and active again before this window goes, so the
    // activation does not pass to another program.
    if (owner_was_enabled) EnableWindow(owner_, TRUE);
    if (owner_ && IsWindow(owner_)) SetActiveWindow(owner_);
    ShowWindow(hwnd_, SW_HIDE);
}

LRESULT CALLBACK DialogView::wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<DialogView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && (self->hwnd_ == hwnd || self->hwnd_ == nullptr)) {
        LRESULT result = 0;
        if (self->handle(msg, wp, lp, result)) return result;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void DialogView::run_handler(const std::function<void()>& fn) { sync_.run_handler(fn); }

void DialogView::cancel() {
    if (on_cancel) run_handler(on_cancel);
    else form_.closed = true;
}

bool DialogView::handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (binder_.handle_common(hwnd_, msg, wp, lp, result)) {
        if (msg == WM_DPICHANGED && on_layout) on_layout(*this);
        return true;
    }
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
        if (code != BN_CLICKED || !binder_.spec_for_id(cmd)) return false;
        if (on_click) run_handler([this, cmd] { on_click(cmd); });
        return true;
    }
    case WM_CLOSE: cancel(); return true;
    default: return false;
    }
}

}  // namespace qz::ui
