// The login window: drawn from LoginForm, shown modally by the window host.
#include <memory>

#include <windows.h>

#include <commctrl.h>

#include "windows/login_window.hpp"
#include "platform/win32/messages.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"

namespace qz::ui {

namespace {

namespace id = ids::login;

constexpr int kClientWidth = 349;
constexpr int kClientHeight = 358;
using win32::msg::kLangDoubleClick;

// 96-DPI client pixels. Creation order is the tab order. The captions and
// the group box are drawn by the window (no windows of their own); the
// status line stays a label others can read.
#define QZ_LOGIN(member, ...) QZ_CONTROL(LoginForm, id, member, __VA_ARGS__)
constexpr Binding<LoginForm> kLoginTable[] = {
    QZ_LOGIN(wb1, {0, 0, kClientWidth, 80}),   // across the top
    QZ_LOGIN(sGroupBox1, {8, 86, 333, 196}, drawn),
    QZ_LOGIN(sLabel1, {26, 113, 64, 18}, drawn),
    QZ_LOGIN(edt_user, {94, 110, 196, 22}),
    QZ_LOGIN(sLabel2, {26, 145, 64, 18}, drawn),
    QZ_LOGIN(edt_pass, {94, 142, 196, 22}, masked),
    QZ_LOGIN(chkpass, {94, 170, 120, 20}),
    QZ_LOGIN(chkstatus, {214, 170, 100, 20}),
    QZ_LOGIN(sLabel3, {26, 201, 64, 18}, drawn),
    QZ_LOGIN(lang, {94, 198, 196, 22}),
    QZ_LOGIN(sButton1, {18, 240, 76, 28}),
    QZ_LOGIN(sButton2, {97, 240, 76, 28}),
    QZ_LOGIN(sButton3, {176, 240, 76, 28}),
    QZ_LOGIN(sButton4, {255, 240, 76, 28}),
    QZ_LOGIN(btn_login, {58, 292, 104, 32}, default_button),
    QZ_LOGIN(btn_exit, {188, 292, 104, 32}),
    QZ_LOGIN(Label3, {8, 334, 333, 18}),
};
#undef QZ_LOGIN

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
    LoginView(UiSync& sync, LoginWindow& window)
        : DialogView(sync, window.form, bind_table(window.form, kLoginTable)), window_(window) {
        LoginForm& f = window_.form;
        on(f.btn_login, [this] { window_.btn_loginClick(); });
        on(f.btn_exit, [this] { window_.btn_exitClick(); });
        on(f.sButton1, [this] { window_.sButton1Click(); });
        on(f.sButton2, [this] { window_.sButton2Click(); });
        on(f.sButton3, [this] { window_.sButton3Click(); });
        on(f.sButton4, [this] { window_.sButton4Click(); });
        on(f.lang, "Change", [this] { window_.langChange(); });
        on(f.lang, "DblClick", [this] { window_.langDblClick(); });
        on(kEnterEvent, [this] {
            if (window_.form.btn_login.enabled && window_.form.btn_login.visible) window_.btn_loginClick();
        });
        on(kEscapeEvent, [this] { window_.btn_exitClick(); });
        on(kCloseEvent, [this] { window_.btn_exitClick(); });
    }

    bool create_window_here() {
        // Single border, system menu only, always on top.
        if (!create({kClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                     WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT},
                    nullptr))
            return false;
        if (HWND lang = binder().control(window_.form.lang)) SetWindowSubclass(lang, &lang_subclass, 1, 0);
        return true;
    }

protected:
    HWND first_focus() override { return binder().control(window_.form.edt_user); }

    bool handle(UINT msg, WPARAM, LPARAM, LRESULT&) override {
        if (msg == kLangDoubleClick) {
            dispatch("langDblClick");
            return true;
        }
        return false;
    }

private:
    LoginWindow& window_;
};

}  // namespace

std::unique_ptr<FormWindow> make_login_view(UiSync& sync, LoginWindow& window, HWND) {
    auto view = std::make_unique<LoginView>(sync, window);
    if (!view->create_window_here()) return nullptr;
    return view;
}

}  // namespace qz::ui
