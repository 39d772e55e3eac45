// The registration window TForm2, the recharge window TForm3 and the
// password window TForm4, drawn from their forms and shown modally by the
// window host.
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <span>
#include <string_view>

#include <windows.h>

#include "account/account_windows.hpp"
#include "platform/win32/handles.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"
#include "ui/win32/ports.hpp"

namespace qz::ui {

namespace {

// An account window is a column of lines, each a label at the left and an
// entry box at the right, then its other controls (the note, the buttons). A
// label sits 3 pixels below the top of its box; labels are 18 pixels high,
// boxes 22. Creation order is the tab order.
struct EntryLine {
    std::string_view label;
    int label_id;
    std::string_view box;
    int box_id;
    Kind kind;   // Edit, or Password for a box that shows "*"
};

// Where the lines go, in 96-DPI client pixels: the labels' x and width, the
// boxes' x and width, the first box's top and the distance between lines.
struct LineLayout {
    int label_x, label_width, box_x, box_width, top, pitch;
};

// The control table: the lines laid out, then the other controls as given.
template <std::size_t L, std::size_t R>
constexpr std::array<ControlSpec, 2 * L + R> account_table(const LineLayout& at, const EntryLine (&lines)[L],
                                                           const ControlSpec (&rest)[R]) {
    std::array<ControlSpec, 2 * L + R> table{};
    for (std::size_t i = 0; i < L; ++i) {
        const int y = at.top + static_cast<int>(i) * at.pitch;
        table[2 * i] = {lines[i].label, Kind::Label, lines[i].label_id, at.label_x, y + 3, at.label_width, 18};
        table[2 * i + 1] = {lines[i].box, lines[i].kind, lines[i].box_id, at.box_x, y, at.box_width, 22};
    }
    for (std::size_t i = 0; i < R; ++i) table[2 * L + i] = rest[i];
    return table;
}

// Single border, system menu only: fixed-size dialogs.
constexpr DWORD kDialogStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogEx = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// One account window's view: its window, its controls, and which buttons
// submit and cancel. The registration and recharge windows draw the two
// buttons in a bold 15-pixel font.
struct AccountViewSpec {
    WindowStyle style;
    std::span<const ControlSpec> table;
    int submit_id, cancel_id;
    bool bold_buttons;
};

// TForm2. Stays on top, like the login window it may be opened from.
namespace reg {
namespace id = ids::reg;
constexpr EntryLine kLines[] = {
    {"sLabel1", id::sLabel1, "UserID", id::UserID, Kind::Edit},
    {"sLabel2", id::sLabel2, "Upassword", id::Upassword, Kind::Password},
    {"sLabel3", id::sLabel3, "Upassword2", id::Upassword2, Kind::Password},
    {"sLabel4", id::sLabel4, "User_True", id::User_True, Kind::Edit},
    {"sLabel5", id::sLabel5, "User_Mobile", id::User_Mobile, Kind::Edit},
    {"sLabel6", id::sLabel6, "Email_Address", id::Email_Address, Kind::Edit},
    {"sLabel8", id::sLabel8, "User_QQ", id::User_QQ, Kind::Edit},
    {"sLabel7", id::sLabel7, "User_Address", id::User_Address, Kind::Edit},
};
constexpr LineLayout kAt = {12, 94, 108, 163, 16, 34};
constexpr ControlSpec kRest[] = {
    // The note under the lines, where a ninth line would be.
    {"sLabel9", Kind::WrapLabel, id::sLabel9, 12, kAt.top + 8 * kAt.pitch, 259, 36},
    {"sButton1", Kind::Button, id::sButton1, 34, 336, 90, 30},
    {"sButton2", Kind::Button, id::sButton2, 163, 336, 90, 30},
};
constexpr auto kTable = account_table(kAt, kLines, kRest);
constexpr AccountViewSpec kView = {{ids::kRegisterClass, 287, 381, kDialogStyle, kDialogEx | WS_EX_TOPMOST},
                                   kTable, id::sButton1, id::sButton2, true};
}  // namespace reg

// TForm3.
namespace recharge {
namespace id = ids::recharge;
constexpr EntryLine kLines[] = {
    {"sLabel1", id::sLabel1, "UserID", id::UserID, Kind::Edit},
    {"sLabel2", id::sLabel2, "Upassword", id::Upassword, Kind::Password},
    {"sLabel3", id::sLabel3, "mycardid", id::mycardid, Kind::Edit},
    {"sLabel4", id::sLabel4, "mycardpass", id::mycardpass, Kind::Edit},
};
constexpr ControlSpec kRest[] = {
    {"sButton1", Kind::Button, id::sButton1, 34, 172, 80, 30},
    {"sButton2", Kind::Button, id::sButton2, 140, 172, 80, 30},
    // "Buy Card": hidden by its form, kept for its caption.
    {"sButton3", Kind::Button, id::sButton3, 12, 172, 10, 30},
};
constexpr auto kTable = account_table({12, 84, 98, 144, 18, 34}, kLines, kRest);
constexpr AccountViewSpec kView = {{ids::kRechargeClass, 254, 219, kDialogStyle, kDialogEx}, kTable, id::sButton1,
                                   id::sButton2, true};
}  // namespace recharge

// TForm4.
namespace password {
namespace id = ids::password;
constexpr EntryLine kLines[] = {
    {"sLabel1", id::sLabel1, "UserID", id::UserID, Kind::Edit},
    {"sLabel2", id::sLabel2, "Upassword", id::Upassword, Kind::Password},
    {"sLabel3", id::sLabel3, "Upassword1", id::Upassword1, Kind::Password},
    {"sLabel4", id::sLabel4, "Upassword2", id::Upassword2, Kind::Password},
};
constexpr ControlSpec kRest[] = {
    {"sButton1", Kind::Button, id::sButton1, 60, 142, 75, 25},
    {"sButton2", Kind::Button, id::sButton2, 155, 142, 75, 25},
};
constexpr auto kTable = account_table({16, 90, 110, 160, 14, 30}, kLines, kRest);
constexpr AccountViewSpec kView = {{ids::kPasswordClass, 290, 181, kDialogStyle, kDialogEx}, kTable, id::sButton1,
                                   id::sButton2, false};
}  // namespace password

template <class F>
const AccountViewSpec& view_spec();
template <>
const AccountViewSpec& view_spec<RegisterForm>() { return reg::kView; }
template <>
const AccountViewSpec& view_spec<RechargeForm>() { return recharge::kView; }
template <>
const AccountViewSpec& view_spec<PasswordForm>() { return password::kView; }

// The account windows over the dialog view: submit and cancel buttons, Escape
// and the close box cancel.
template <class F>
class AccountView final : public DialogView {
public:
    AccountView(UiSync& sync, AccountWindow<F>& window, const AccountViewSpec& spec)
        : DialogView(sync, window.form, spec.table), bold_buttons_(spec.bold_buttons) {
        on_click = [&window, submit = spec.submit_id, cancel = spec.cancel_id](int cmd) {
            if (cmd == submit) window.sButton1Click();
            if (cmd == cancel) window.sButton2Click();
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

// Their texts for the current language were set by the caller (FormShow).
template <class F>
std::unique_ptr<FormWindow> make_account_view(UiSync& sync, AccountWindow<F>& window, HWND owner) {
    const AccountViewSpec& spec = view_spec<F>();
    auto view = std::make_unique<AccountView<F>>(sync, window, spec);
    if (!view->create(spec.style, owner)) return nullptr;
    return view;
}

template std::unique_ptr<FormWindow> make_account_view(UiSync&, RegisterWindow&, HWND);
template std::unique_ptr<FormWindow> make_account_view(UiSync&, RechargeWindow&, HWND);
template std::unique_ptr<FormWindow> make_account_view(UiSync&, PasswordWindow&, HWND);

}  // namespace qz::ui
