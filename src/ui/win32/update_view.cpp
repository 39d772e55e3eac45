// The update prompt TForm6: drawn from UpdateForm, shown modally over the
// login window while a newer version is announced.
#include <windows.h>

#include <commctrl.h>

#include "account/update_prompt.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

namespace id = ids::update;

constexpr int kClientWidth = 379;
constexpr int kClientHeight = 94;

// 96-DPI client pixels: the message across the top, download at the left and
// later at the right below it.
constexpr ControlSpec kUpdateTable[] = {
    {"sLabel1", Kind::WrapLabel, id::sLabel1, 8, 6, 363, 44},
    {"sButton1", Kind::Button, id::sButton1, 90, 60, 80, 25},
    {"sButton2", Kind::Button, id::sButton2, 209, 60, 80, 25},
};

class UpdateView {
public:
    UpdateView(UiSync& sync, UpdatePrompt& prompt) : sync_(sync), prompt_(prompt), binder_(sync, prompt.form, kUpdateTable) {}
    ~UpdateView() {
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (message_font_) DeleteObject(message_font_);
    }
    UpdateView(const UpdateView&) = delete;
    UpdateView& operator=(const UpdateView&) = delete;

    HWND create(HWND owner) {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        register_view_class(ids::kUpdateClass, &UpdateView::wndproc);
        std::wstring caption = widen(prompt_.form.caption);
        // Single border, system menu only; above the (always on top) login.
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, ids::kUpdateClass,
                                caption.c_str(), WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth,
                                kClientHeight, owner, nullptr, inst, this);
        if (!hwnd_) return nullptr;
        size_and_centre(hwnd_, kClientWidth, kClientHeight, false);
        binder_.create(hwnd_);
        // The message: 12-pixel Arial (its colour comes from the form).
        if (HWND label = binder_.control("sLabel1")) {
            LOGFONTW lf{};
            lf.lfHeight = -binder_.scale(12);
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = DEFAULT_CHARSET;
            wcscpy_s(lf.lfFaceName, L"Arial");
            message_font_ = CreateFontIndirectW(&lf);
            if (message_font_) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(message_font_), TRUE);
        }
        if (HWND later = binder_.control("sButton2")) SetFocus(later);
        return hwnd_;
    }

    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<UpdateView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->hwnd_ == hwnd) {
            LRESULT result = 0;
            if (self->handle(msg, wp, lp, result)) return result;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void run(void (UpdatePrompt::*handler)()) {
        sync_.run_handler([this, handler] { (prompt_.*handler)(); });
    }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        if (binder_.handle_common(hwnd_, msg, wp, lp, result)) {
            return true;
        }
        switch (msg) {
        case WM_COMMAND: {
            const int cmd = LOWORD(wp);
            const int code = HIWORD(wp);
            if (cmd == IDCANCEL) {   // Escape: as the close box
                run(&UpdatePrompt::FormClose);
                return true;
            }
            if (cmd == IDOK) return true;   // no default button
            if (code != BN_CLICKED) return false;
            if (cmd == id::sButton1) run(&UpdatePrompt::sButton1Click);
            else if (cmd == id::sButton2) run(&UpdatePrompt::sButton2Click);
            else return false;
            return true;
        }
        case WM_CLOSE: run(&UpdatePrompt::FormClose); return true;
        default: return false;
        }
    }

    UiSync& sync_;
    UpdatePrompt& prompt_;
    FormBinder binder_;
    HWND hwnd_ = nullptr;
    HFONT message_font_ = nullptr;
};

}  // namespace

void Win32WindowHost::run_modal(UpdatePrompt& prompt) {
    // The window the user is working in (the login window) owns the prompt and
    // waits, disabled, until it closes.
    HWND owner = GetActiveWindow();
    if (!owner) owner = main_.hwnd;
    // Texts for the current language, every time the window is shown.
    sync_.run_handler([&prompt] { prompt.FormShow(); });
    prompt.form.closed = false;
    UpdateView view(sync_, prompt);
    if (!view.create(owner)) {
        prompt.FormClose();
        return;
    }
    const bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) EnableWindow(owner, FALSE);
    prompt.form.visible = true;
    ShowWindow(view.hwnd(), SW_SHOW);
    SetForegroundWindow(view.hwnd());
    UpdateWindow(view.hwnd());

    MSG msg;
    while (!prompt.form.closed && !loop_.closing()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            break;
        }
        sync_.dispatch(msg);
    }
    prompt.form.visible = false;
    if (owner_was_enabled) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
}

}  // namespace qz::ui
