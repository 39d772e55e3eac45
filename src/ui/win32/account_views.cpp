// The registration window TForm2, the recharge window TForm3 and the
// password window TForm4, drawn from their forms and shown modally by the
// window host.
#include <memory>
#include <utility>
#include <span>

#include <windows.h>

#include "account/account_windows.hpp"
#include "platform/win32/handles.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"
#include "ui/win32/ports.hpp"

namespace qz::ui {

namespace {

// 96-DPI client pixels; creation order is the tab order. A label at the left
// (x 12) and an entry box at the right (x 108, width 163) for each field.
namespace rid = ids::reg;
constexpr int kRegisterWidth = 287;
constexpr int kRegisterHeight = 381;
constexpr int kRow = 34;
constexpr ControlSpec kRegisterTable[] = {
    {"sLabel1", Kind::Label, rid::sLabel1, 12, 19 + 0 * kRow, 94, 18},
    {"UserID", Kind::Edit, rid::UserID, 108, 16 + 0 * kRow, 163, 22},
    {"sLabel2", Kind::Label, rid::sLabel2, 12, 19 + 1 * kRow, 94, 18},
    {"Upassword", Kind::Password, rid::Upassword, 108, 16 + 1 * kRow, 163, 22},
    {"sLabel3", Kind::Label, rid::sLabel3, 12, 19 + 2 * kRow, 94, 18},
    {"Upassword2", Kind::Password, rid::Upassword2, 108, 16 + 2 * kRow, 163, 22},
    {"sLabel4", Kind::Label, rid::sLabel4, 12, 19 + 3 * kRow, 94, 18},
    {"User_True", Kind::Edit, rid::User_True, 108, 16 + 3 * kRow, 163, 22},
    {"sLabel5", Kind::Label, rid::sLabel5, 12, 19 + 4 * kRow, 94, 18},
    {"User_Mobile", Kind::Edit, rid::User_Mobile, 108, 16 + 4 * kRow, 163, 22},
    {"sLabel6", Kind::Label, rid::sLabel6, 12, 19 + 5 * kRow, 94, 18},
    {"Email_Address", Kind::Edit, rid::Email_Address, 108, 16 + 5 * kRow, 163, 22},
    {"sLabel8", Kind::Label, rid::sLabel8, 12, 19 + 6 * kRow, 94, 18},
    {"User_QQ", Kind::Edit, rid::User_QQ, 108, 16 + 6 * kRow, 163, 22},
    {"sLabel7", Kind::Label, rid::sLabel7, 12, 19 + 7 * kRow, 94, 18},
    {"User_Address", Kind::Edit, rid::User_Address, 108, 16 + 7 * kRow, 163, 22},
    {"sLabel9", Kind::WrapLabel, rid::sLabel9, 12, 16 + 8 * kRow, 259, 36},
    {"sButton1", Kind::Button, rid::sButton1, 34, 336, 90, 30},
    {"sButton2", Kind::Button, rid::sButton2, 163, 336, 90, 30},
};

namespace cid = ids::recharge;
constexpr int kRechargeWidth = 254;
constexpr int kRechargeHeight = 219;
constexpr ControlSpec kRechargeTable[] = {
    {"sLabel1", Kind::Label, cid::sLabel1, 12, 21 + 0 * kRow, 84, 18},
    {"UserID", Kind::Edit, cid::UserID, 98, 18 + 0 * kRow, 144, 22},
    {"sLabel2", Kind::Label, cid::sLabel2, 12, 21 + 1 * kRow, 84, 18},
    {"Upassword", Kind::Password, cid::Upassword, 98, 18 + 1 * kRow, 144, 22},
    {"sLabel3", Kind::Label, cid::sLabel3, 12, 21 + 2 * kRow, 84, 18},
    {"mycardid", Kind::Edit, cid::mycardid, 98, 18 + 2 * kRow, 144, 22},
    {"sLabel4", Kind::Label, cid::sLabel4, 12, 21 + 3 * kRow, 84, 18},
    {"mycardpass", Kind::Edit, cid::mycardpass, 98, 18 + 3 * kRow, 144, 22},
    {"sButton1", Kind::Button, cid::sButton1, 34, 172, 80, 30},
    {"sButton2", Kind::Button, cid::sButton2, 140, 172, 80, 30},
    // "Buy Card": hidden by its form, kept for its caption.
    {"sButton3", Kind::Button, cid::sButton3, 12, 172, 10, 30},
};

namespace pid = ids::password;
constexpr int kPasswordWidth = 290;
constexpr int kPasswordHeight = 181;
constexpr int kPasswordRow = 30;
constexpr ControlSpec kPasswordTable[] = {
    {"sLabel1", Kind::Label, pid::sLabel1, 16, 17 + 0 * kPasswordRow, 90, 18},
    {"UserID", Kind::Edit, pid::UserID, 110, 14 + 0 * kPasswordRow, 160, 22},
    {"sLabel2", Kind::Label, pid::sLabel2, 16, 17 + 1 * kPasswordRow, 90, 18},
    {"Upassword", Kind::Password, pid::Upassword, 110, 14 + 1 * kPasswordRow, 160, 22},
    {"sLabel3", Kind::Label, pid::sLabel3, 16, 17 + 2 * kPasswordRow, 90, 18},
    {"Upassword1", Kind::Password, pid::Upassword1, 110, 14 + 2 * kPasswordRow, 160, 22},
    {"sLabel4", Kind::Label, pid::sLabel4, 16, 17 + 3 * kPasswordRow, 90, 18},
    {"Upassword2", Kind::Password, pid::Upassword2, 110, 14 + 3 * kPasswordRow, 160, 22},
    {"sButton1", Kind::Button, pid::sButton1, 60, 142, 75, 25},
    {"sButton2", Kind::Button, pid::sButton2, 155, 142, 75, 25},
};

// The account windows over the dialog view: submit and cancel buttons, Escape
// and the close box cancel. The registration and recharge windows draw the two
// buttons in a bold 15-pixel font.
template <class Window>
class AccountView final : public DialogView {
public:
    AccountView(UiSync& sync, Window& window, std::span<const ControlSpec> table, int submit_id, int cancel_id,
                bool bold_buttons)
        : DialogView(sync, window.form, table), bold_buttons_(bold_buttons) {
        on_click = [&window, submit_id, cancel_id](int cmd) {
            if (cmd == submit_id) window.sButton1Click();
            if (cmd == cancel_id) window.sButton2Click();
        };
        on_cancel = [&window] { window.sButton2Click(); };
    }
    ~AccountView() override {
        destroy();   // before the button font goes
    }

protected:
    void on_layout() override {
        if (!bold_buttons_) return;
        LOGFONTW lf{};
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) lf = ncm.lfMessageFont;
        lf.lfHeight = -binder().scale(15);
        lf.lfWidth = 0;
        lf.lfWeight = FW_BOLD;
        win32::Font fresh(CreateFontIndirectW(&lf));
        if (!fresh) return;
        for (const char* name : {"sButton1", "sButton2"})
            if (HWND h = binder().control(name))
                SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fresh.get()), TRUE);
        font_ = std::move(fresh);   // the buttons' old font goes once they have the new one
    }

private:
    bool bold_buttons_;
    win32::Font font_;   // the buttons use it: kept until the window is destroyed
};

}  // namespace

namespace {

template <class Window>
std::unique_ptr<FormWindow> make_account_view(UiSync& sync, Window& window, HWND owner,
                                              std::span<const ControlSpec> table, int submit_id, int cancel_id,
                                              bool bold_buttons, const WindowStyle& style) {
    auto view = std::make_unique<AccountView<Window>>(sync, window, table, submit_id,
                                                      cancel_id, bold_buttons);
    if (!view->create(style, owner)) return nullptr;
    return view;
}

// Single border, system menu only: fixed-size dialogs.
constexpr DWORD kDialogStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogEx = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

std::unique_ptr<FormWindow> make_register_view(UiSync& sync, RegisterWindow& window, HWND owner) {
    // Stays on top, like the login window it may be opened from. Its texts
    // for the current language were set by the caller (FormShow).
    return make_account_view<RegisterWindow>(
        sync, window, owner, kRegisterTable, rid::sButton1, rid::sButton2, true,
        {ids::kRegisterClass, kRegisterWidth, kRegisterHeight, kDialogStyle, kDialogEx | WS_EX_TOPMOST});
}

std::unique_ptr<FormWindow> make_recharge_view(UiSync& sync, RechargeWindow& window, HWND owner) {
    return make_account_view<RechargeWindow>(sync, window, owner, kRechargeTable, cid::sButton1, cid::sButton2, true,
                                             {ids::kRechargeClass, kRechargeWidth, kRechargeHeight, kDialogStyle,
                                              kDialogEx});
}

std::unique_ptr<FormWindow> make_password_view(UiSync& sync, PasswordWindow& window, HWND owner) {
    return make_account_view<PasswordWindow>(sync, window, owner, kPasswordTable, pid::sButton1, pid::sButton2, false,
                                             {ids::kPasswordClass, kPasswordWidth, kPasswordHeight, kDialogStyle,
                                              kDialogEx});
}

}  // namespace qz::ui
