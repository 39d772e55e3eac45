// The login window: drawn from LoginForm, shown modally by the window host.
#include <memory>

#include <windows.h>

#include <commctrl.h>

#include "windows/login_window.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"

namespace qz::ui {

namespace {

namespace id = ids::login;

constexpr int kClientWidth = 349;
constexpr int kClientHeight = 358;
constexpr UINT kLangDoubleClick = WM_APP + 20;

// 96-DPI client pixels. Creation order is the tab order. The captions and
// the group box are drawn by the window (no windows of their own); the
// status line stays a label others can read.
constexpr ControlSpec kLoginTable[] = {
    {"wb1", Kind::WebPane, id::wb1, 0, 0, kClientWidth, 80},   // across the top
    {"sGroupBox1", Kind::DrawnGroupBox, id::sGroupBox1, 8, 86, 333, 196},
    {"sLabel1", Kind::DrawnLabel, id::sLabel1, 26, 113, 64, 18},
    {"edt_user", Kind::Edit, id::edt_user, 94, 110, 196, 22},
    {"sLabel2", Kind::DrawnLabel, id::sLabel2, 26, 145, 64, 18},
    {"edt_pass", Kind::Password, id::edt_pass, 94, 142, 196, 22},
    {"chkpass", Kind::CheckBox, id::chkpass, 94, 170, 120, 20},
    {"chkstatus", Kind::CheckBox, id::chkstatus, 214, 170, 100, 20},
    {"sLabel3", Kind::DrawnLabel, id::sLabel3, 26, 201, 64, 18},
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

// The login window over the dialog view: Enter logs in while the login button
// is there to press, Escape and the close box leave as the exit button does,
// and the language box answers a choice and a double click.
class LoginView final : public DialogView {
public:
    LoginView(UiSync& sync, LoginWindow& window) : DialogView(sync, window.form, kLoginTable), window_(window) {
        on_click = [this](int cmd) { click(cmd); };
        on_cancel = [this] { window_.btn_exitClick(); };
        on_enter = [this] {
            if (window_.form.btn_login.enabled && window_.form.btn_login.visible) window_.btn_loginClick();
        };
    }

    bool create_window_here() {
        // Single border, system menu only, always on top.
        if (!create({kClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                     WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT},
                    nullptr))
            return false;
        if (HWND lang = binder().control("lang")) SetWindowSubclass(lang, &lang_subclass, 1, 0);
        return true;
    }

protected:
    HWND first_focus() override { return binder().control("edt_user"); }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == WM_COMMAND && LOWORD(wp) == id::lang) {
            if (HIWORD(wp) == CBN_SELCHANGE) run_handler([this] { window_.langChange(); });
            return true;
        }
        if (msg == kLangDoubleClick) {
            run_handler([this] { window_.langDblClick(); });
            return true;
        }
        return DialogView::handle(msg, wp, lp, result);
    }

private:
    void click(int cmd) {
        switch (cmd) {
        case id::btn_login: window_.btn_loginClick(); break;
        case id::btn_exit: window_.btn_exitClick(); break;
        case id::sButton1: window_.sButton1Click(); break;
        case id::sButton2: window_.sButton2Click(); break;
        case id::sButton3: window_.sButton3Click(); break;
        case id::sButton4: window_.sButton4Click(); break;
        default: break;
        }
    }

    LoginWindow& window_;
};

}  // namespace

std::unique_ptr<FormWindow> make_login_view(UiSync& sync, LoginWindow& window, HWND) {
    auto view = std::make_unique<LoginView>(sync, window);
    if (!view->create_window_here()) return nullptr;
    return view;
}

}  // namespace qz::ui
