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
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"
#include "ui/win32/ports.hpp"

namespace qz::ui {

namespace {

// An account window is a column of lines, each a label at the left and an
// entry box at the right, then its other controls (the note, the buttons). A
// label sits 3 pixels below the top of its box; labels are 18 pixels high,
// boxes 22. Creation order is the tab order. A line's entries are declared
// by member (QZ_LINE); the layout gives them their places.
template <class F>
struct EntryLine {
    Binding<F> label;
    Binding<F> box;   // an entry box; `masked` (a password) shows "*"
};
#define QZ_LINE(Form, ids_ns, label, box, ...) \
    EntryLine<Form> { QZ_CONTROL(Form, ids_ns, label, Box{}), QZ_CONTROL(Form, ids_ns, box, Box{} __VA_OPT__(,) __VA_ARGS__) }

// Where the lines go, in 96-DPI client pixels: the labels' x and width, the
// boxes' x and width, the first box's top and the distance between lines.
struct LineLayout {
    int label_x, label_width, box_x, box_width, top, pitch;
};

// The control table: the lines laid out, then the other controls as given.
template <class F, std::size_t L, std::size_t R>
constexpr std::array<Binding<F>, 2 * L + R> account_table(const LineLayout& at, const EntryLine<F> (&lines)[L],
                                                          const Binding<F> (&rest)[R]) {
    std::array<Binding<F>, 2 * L + R> table{};
    for (std::size_t i = 0; i < L; ++i) {
        const int y = at.top + static_cast<int>(i) * at.pitch;
        table[2 * i] = lines[i].label;
        table[2 * i].spec.x = at.label_x;
        table[2 * i].spec.y = y + 3;
        table[2 * i].spec.w = at.label_width;
        table[2 * i].spec.h = 18;
        table[2 * i + 1] = lines[i].box;
        table[2 * i + 1].spec.x = at.box_x;
        table[2 * i + 1].spec.y = y;
        table[2 * i + 1].spec.w = at.box_width;
        table[2 * i + 1].spec.h = 22;
    }
    for (std::size_t i = 0; i < R; ++i) table[2 * L + i] = rest[i];
    return table;
}

// Single border, system menu only: fixed-size dialogs.
constexpr DWORD kDialogStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogEx = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// The registration and recharge windows draw their two buttons in a bold
// 15-pixel font.
constexpr FontSpec kButtonFont{nullptr, 15, true};

// One account window's view: its window and its controls.
template <class F>
struct AccountViewSpec {
    WindowStyle style;
    std::span<const Binding<F>> table;
};

// TForm2. Stays on top, like the login window it may be opened from.
namespace reg {
namespace id = ids::reg;
#define QZ_REG_LINE(label, ...) QZ_LINE(RegisterForm, id, label, __VA_ARGS__)
constexpr EntryLine<RegisterForm> kLines[] = {
    QZ_REG_LINE(sLabel1, UserID),      QZ_REG_LINE(sLabel2, Upassword, masked), QZ_REG_LINE(sLabel3, Upassword2, masked),
    QZ_REG_LINE(sLabel4, User_True),   QZ_REG_LINE(sLabel5, User_Mobile),   QZ_REG_LINE(sLabel6, Email_Address),
    QZ_REG_LINE(sLabel8, User_QQ),     QZ_REG_LINE(sLabel7, User_Address),
};
#undef QZ_REG_LINE
constexpr LineLayout kAt = {12, 94, 108, 163, 16, 34};
constexpr Binding<RegisterForm> kRest[] = {
    // The note under the lines, where a ninth line would be.
    QZ_CONTROL(RegisterForm, id, sLabel9, {12, kAt.top + 8 * kAt.pitch, 259, 36}, wrapping),
    QZ_CONTROL(RegisterForm, id, sButton1, {34, 336, 90, 30}, kButtonFont),
    QZ_CONTROL(RegisterForm, id, sButton2, {163, 336, 90, 30}, kButtonFont),
};
constexpr auto kTable = account_table(kAt, kLines, kRest);
constexpr AccountViewSpec<RegisterForm> kView = {
    {ids::kRegisterClass, 287, 381, kDialogStyle, kDialogEx | WS_EX_TOPMOST}, kTable};
}  // namespace reg

// TForm3.
namespace recharge {
namespace id = ids::recharge;
#define QZ_RECHARGE_LINE(label, ...) QZ_LINE(RechargeForm, id, label, __VA_ARGS__)
constexpr EntryLine<RechargeForm> kLines[] = {
    QZ_RECHARGE_LINE(sLabel1, UserID),
    QZ_RECHARGE_LINE(sLabel2, Upassword, masked),
    QZ_RECHARGE_LINE(sLabel3, mycardid),
    QZ_RECHARGE_LINE(sLabel4, mycardpass),
};
#undef QZ_RECHARGE_LINE
constexpr Binding<RechargeForm> kRest[] = {
    QZ_CONTROL(RechargeForm, id, sButton1, {34, 172, 80, 30}, kButtonFont),
    QZ_CONTROL(RechargeForm, id, sButton2, {140, 172, 80, 30}, kButtonFont),
    // "Buy Card": hidden by its form, kept for its caption.
    QZ_CONTROL(RechargeForm, id, sButton3, {12, 172, 10, 30}),
};
constexpr auto kTable = account_table({12, 84, 98, 144, 18, 34}, kLines, kRest);
constexpr AccountViewSpec<RechargeForm> kView = {{ids::kRechargeClass, 254, 219, kDialogStyle, kDialogEx}, kTable};
}  // namespace recharge

// TForm4.
namespace password {
namespace id = ids::password;
#define QZ_PASSWORD_LINE(label, ...) QZ_LINE(PasswordForm, id, label, __VA_ARGS__)
constexpr EntryLine<PasswordForm> kLines[] = {
    QZ_PASSWORD_LINE(sLabel1, UserID),
    QZ_PASSWORD_LINE(sLabel2, Upassword, masked),
    QZ_PASSWORD_LINE(sLabel3, Upassword1, masked),
    QZ_PASSWORD_LINE(sLabel4, Upassword2, masked),
};
#undef QZ_PASSWORD_LINE
constexpr Binding<PasswordForm> kRest[] = {
    QZ_CONTROL(PasswordForm, id, sButton1, {60, 142, 75, 25}),
    QZ_CONTROL(PasswordForm, id, sButton2, {155, 142, 75, 25}),
};
constexpr auto kTable = account_table({16, 90, 110, 160, 14, 30}, kLines, kRest);
constexpr AccountViewSpec<PasswordForm> kView = {{ids::kPasswordClass, 290, 181, kDialogStyle, kDialogEx}, kTable};
}  // namespace password

#undef QZ_LINE

template <class F>
const AccountViewSpec<F>& view_spec();
template <>
const AccountViewSpec<RegisterForm>& view_spec<RegisterForm>() { return reg::kView; }
template <>
const AccountViewSpec<RechargeForm>& view_spec<RechargeForm>() { return recharge::kView; }
template <>
const AccountViewSpec<PasswordForm>& view_spec<PasswordForm>() { return password::kView; }

// The account windows over the dialog view: submit and cancel buttons, Escape
// and the close box cancel, Enter presses nothing.
template <class F>
class AccountView final : public DialogView {
public:
    AccountView(UiSync& sync, AccountWindow<F>& window, const AccountViewSpec<F>& spec)
        : DialogView(sync, window.form, bind_table(window.form, spec.table)) {
        on(window.form.sButton1, [&window] { window.sButton1Click(); });
        on(window.form.sButton2, [&window] { window.sButton2Click(); });
        // The recharge window's "Buy Card" has no action.
        if constexpr (requires { window.form.sButton3; }) inert(window.form.sButton3);
        on(kEscapeEvent, [&window] { window.sButton2Click(); });
        on(kCloseEvent, [&window] { window.sButton2Click(); });
        inert(kEnterEvent);
    }
};

}  // namespace

// Their texts for the current language were set by the caller (FormShow).
template <class F>
std::unique_ptr<FormWindow> make_account_view(UiSync& sync, AccountWindow<F>& window, HWND owner) {
    const AccountViewSpec<F>& spec = view_spec<F>();
    auto view = std::make_unique<AccountView<F>>(sync, window, spec);
    if (!view->create(spec.style, owner)) return nullptr;
    return view;
}

template std::unique_ptr<FormWindow> make_account_view(UiSync&, RegisterWindow&, HWND);
template std::unique_ptr<FormWindow> make_account_view(UiSync&, RechargeWindow&, HWND);
template std::unique_ptr<FormWindow> make_account_view(UiSync&, PasswordWindow&, HWND);

}  // namespace qz::ui
