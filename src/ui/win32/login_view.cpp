// The login window: drawn from LoginForm, shown modally by the window host.
#include <windows.h>

#include <commctrl.h>

#include "backend/login_window.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

namespace id = ids::login;

constexpr int kClientWidth = 349;
constexpr int kClientHeight = 358;
constexpr UINT kLangDoubleClick = WM_APP + 20;

// 96-DPI client pixels. Creation order is the tab order.
constexpr ControlSpec kLoginTable[] = {
    {"wb1", Kind::WebPane, id::wb1, 0, 0, kClientWidth, 80},   // across the top
    {"sGroupBox1", Kind::GroupBox, id::sGroupBox1, 8, 86, 333, 196},
    {"sLabel1", Kind::Label, id::sLabel1, 26, 113, 64, 18},
    {"edt_user", Kind::Edit, id::edt_user, 94, 110, 196, 22},
    {"sLabel2", Kind::Label, id::sLabel2, 26, 145, 64, 18},
    {"edt_pass", Kind::Password, id::edt_pass, 94, 142, 196, 22},
    {"chkpass", Kind::CheckBox, id::chkpass, 94, 170, 120, 20},
    {"chkstatus", Kind::CheckBox, id::chkstatus, 214, 170, 100, 20},
    {"sLabel3", Kind::Label, id::sLabel3, 26, 201, 64, 18},
    {"lang", Kind::Combo, id::lang, 94, 198, 196, 22},
    {"sButton1", Kind::Button, id::sButton1, 18, 240, 76, 28},
    {"sButton2", Kind::Button, id::sButton2, 97, 240, 76, 28},
    {"sButton3", Kind::Button, id::sButton3, 176, 240, 76, 28},
    {"sButton4", Kind::Button, id::sButton4, 255, 240, 76, 28},
    {"btn_login", Kind::DefaultButton, id::btn_login, 58, 292, 104, 32},
    {"btn_exit", Kind::Button, id::btn_exit, 188, 292, 104, 32},
    {"Label3", Kind::Label, id::Label3, 8, 334, 333, 18},
};

constexpr wchar_t kClass[] = L"QzLoginWindow";

LRESULT CALLBACK lang_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_LBUTTONDBLCLK) {
        SendMessageW(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
        PostMessageW(GetParent(hwnd), kLangDoubleClick, 0, 0);
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

class LoginView {
public:
    LoginView(UiSync& sync, LoginWindow& window) : sync_(sync), window_(window), binder_(sync, window.form, kLoginTable) {}
    ~LoginView() {
        if (hwnd_) DestroyWindow(hwnd_);
    }

    HWND create() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        register_view_class(kClass, &LoginView::wndproc);
        std::wstring caption = widen(window_.form.caption);
        // Single border, system menu only, always on top.
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClass, caption.c_str(),
                                WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                                kClientWidth, kClientHeight, nullptr, nullptr, inst, this);
        if (!hwnd_) return nullptr;
        size_and_centre(hwnd_, kClientWidth, kClientHeight, false);
        binder_.create(hwnd_);
        if (HWND lang = binder_.control("lang")) SetWindowSubclass(lang, &lang_subclass, 1, 0);
        if (HWND user = binder_.control("edt_user")) SetFocus(user);
        return hwnd_;
    }

    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<LoginView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            LRESULT result = 0;
            if (self->handle(msg, wp, lp, result)) return result;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void run(void (LoginWindow::*handler)()) {
        sync_.run_handler([this, handler] { (window_.*handler)(); });
    }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        if (binder_.handle_common(hwnd_, msg, wp, lp, result)) {
            return true;
        }
        switch (msg) {
        case WM_COMMAND: {
            const int cmd = LOWORD(wp);
            const int code = HIWORD(wp);
            if (cmd == IDOK) {
                if (window_.form.btn_login.enabled && window_.form.btn_login.visible) run(&LoginWindow::btn_loginClick);
                return true;
            }
            if (cmd == IDCANCEL) {
                run(&LoginWindow::btn_exitClick);
                return true;
            }
            if (cmd == id::lang) {
                if (code == CBN_SELCHANGE) run(&LoginWindow::langChange);
                return true;
            }
            if (code != BN_CLICKED) return false;
            switch (cmd) {
            case id::btn_login: run(&LoginWindow::btn_loginClick); return true;
            case id::btn_exit: run(&LoginWindow::btn_exitClick); return true;
            case id::sButton1: run(&LoginWindow::sButton1Click); return true;
            case id::sButton2: run(&LoginWindow::sButton2Click); return true;
            case id::sButton3: run(&LoginWindow::sButton3Click); return true;
            case id::sButton4: run(&LoginWindow::sButton4Click); return true;
            default: return false;
            }
        }
        case kLangDoubleClick: run(&LoginWindow::langDblClick); return true;
        case WM_CLOSE:
            // The X closes the window as the cancel button does.
            run(&LoginWindow::btn_exitClick);
            return true;
        default: return false;
        }
    }

    UiSync& sync_;
    LoginWindow& window_;
    FormBinder binder_;
    HWND hwnd_ = nullptr;
};

}  // namespace

void Win32WindowHost::run_modal(LoginWindow& login) {
    LoginView view(sync_, login);
    if (!view.create()) {
        login.form.closed = true;
        return;
    }
    const bool main_was_enabled = main_.hwnd && IsWindowEnabled(main_.hwnd);
    if (main_was_enabled) EnableWindow(main_.hwnd, FALSE);
    sync_.run_handler([&login] { login.FormShow(); });
    login.form.visible = true;
    ShowWindow(view.hwnd(), SW_SHOW);
    SetForegroundWindow(view.hwnd());
    UpdateWindow(view.hwnd());

    MSG msg;
    while (!login.form.closed && !loop_.closing()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            break;
        }
        sync_.dispatch(msg);
    }
    login.form.visible = false;
    if (main_was_enabled) EnableWindow(main_.hwnd, TRUE);
}

}  // namespace qz::ui
