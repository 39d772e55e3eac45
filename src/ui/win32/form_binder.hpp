#pragma once
// The generic form binder: creates a window's child controls from its table,
// mirrors every form member onto its control after a handler, and copies the
// user's typing, ticking and choosing back into the form before one.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <windows.h>

#include <commctrl.h>

#include "core/fit_layout.hpp"
#include "core/forms.hpp"
#include "platform/win32/handles.hpp"

namespace qz::ui {

class UiSync;

enum class Kind {
    Button,         // push button
    DefaultButton,  // push button answering Enter
    CheckBox,
    Radio,          // auto radio button; RadioFirst starts a group
    RadioFirst,
    GroupBox,
    Edit,
    Password,
    Label,
    WrapLabel,      // a label whose text wraps at word breaks
    // Drawn by the window itself on its background, with no window of their
    // own: a caption the user never tabs to or clicks (the login window comes
    // up with fewer windows to make).
    DrawnLabel,     // a label (one line, clipped to its box)
    DrawnGroupBox,  // a frame around other controls, its caption on the top line
    Combo,          // drop-down list or drop-down (from the model's `editable`)
    ListBox,        // a list box showing the model's lines (read only)
    Hosted,         // a control the window makes itself and hands over (the line list)
    WebPane,        // a browser pane at the model's address (web_pane.hpp)
    AreaBar,        // the area bar: a frame with one title button per item
    Frame,          // a panel: an etched frame
};

// A font a control shows in place of the window's message font. The binder
// makes it at the window's DPI, gives it to the control and owns it.
struct FontSpec {
    const wchar_t* face = nullptr;   // nullptr: the system's message font (its face and quality)
    int px = 0;                      // character height in 96-DPI pixels; 0: the message font's
    bool bold = false;
};

// Where a control lies: client pixels at 96 DPI.
struct Box {
    int x, y, w, h;
};

// One control of a window as the binder works with it.
struct ControlSpec {
    std::string_view name;
    Kind kind;
    int id;
    int x, y, w, h;
    std::optional<FontSpec> font;
};

// How a control of a kind is shown, where the kind allows a choice. Each is
// accepted only for the models it suits (the table does not compile otherwise).
struct DefaultButtonStyle {};   // Button: the one Enter presses
struct GroupStartStyle {};      // RadioButton: starts a group of options
struct WrapStyle {};            // Label: wraps at word breaks
struct DrawnStyle {};           // Label, GroupBox: drawn by the window, no window of its own
struct MaskedStyle {};          // Edit: shows '*' for each character (a password)
inline constexpr DefaultButtonStyle default_button{};
inline constexpr GroupStartStyle group_start{};
inline constexpr WrapStyle wrapping{};
inline constexpr DrawnStyle drawn{};
inline constexpr MaskedStyle masked{};

// The kind a model's type is shown as, and the choices it allows.
template <class Model> struct KindOf;   // no kind: a holder no window shows
template <> struct KindOf<Label> { static constexpr Kind kind = Kind::Label; };
template <> struct KindOf<Button> { static constexpr Kind kind = Kind::Button; };
template <> struct KindOf<GroupBox> { static constexpr Kind kind = Kind::GroupBox; };
template <> struct KindOf<Panel> { static constexpr Kind kind = Kind::Frame; };
template <> struct KindOf<Edit> { static constexpr Kind kind = Kind::Edit; };
template <> struct KindOf<CheckBox> { static constexpr Kind kind = Kind::CheckBox; };
template <> struct KindOf<RadioButton> { static constexpr Kind kind = Kind::Radio; };
template <> struct KindOf<ComboBox> { static constexpr Kind kind = Kind::Combo; };
template <> struct KindOf<ListBox> { static constexpr Kind kind = Kind::ListBox; };
template <> struct KindOf<LineListView> { static constexpr Kind kind = Kind::Hosted; };
template <> struct KindOf<TreeList> { static constexpr Kind kind = Kind::Hosted; };
template <> struct KindOf<WebPane> { static constexpr Kind kind = Kind::WebPane; };
template <> struct KindOf<AreaBar> { static constexpr Kind kind = Kind::AreaBar; };

template <class Model, class Option>
constexpr Kind styled(Kind kind, Option) {
    if constexpr (std::is_same_v<Option, DefaultButtonStyle>) {
        static_assert(std::is_same_v<Model, Button>, "only a push button answers Enter");
        return Kind::DefaultButton;
    } else if constexpr (std::is_same_v<Option, GroupStartStyle>) {
        static_assert(std::is_same_v<Model, RadioButton>, "only a radio button starts a group");
        return Kind::RadioFirst;
    } else if constexpr (std::is_same_v<Option, WrapStyle>) {
        static_assert(std::is_same_v<Model, Label>, "only a label wraps");
        return Kind::WrapLabel;
    } else if constexpr (std::is_same_v<Option, MaskedStyle>) {
        static_assert(std::is_same_v<Model, Edit>, "only an entry box is masked");
        return Kind::Password;
    } else if constexpr (std::is_same_v<Option, DrawnStyle>) {
        static_assert(std::is_same_v<Model, Label> || std::is_same_v<Model, GroupBox>,
                      "only a label or a group box is drawn by the window");
        return std::is_same_v<Model, Label> ? Kind::DrawnLabel : Kind::DrawnGroupBox;
    } else {
        static_assert(std::is_same_v<Option, FontSpec>, "not a choice of a control");
        return kind;
    }
}

template <class Member> struct MemberOf;
template <class F, class M> struct MemberOf<M F::*> {
    using Form = F;
    using Model = M;
};

// One entry of a window's table: a form member, its control id, its kind
// (from the member's type and the choices given) and where it lies. Made by
// QZ_CONTROL, which takes the name and the id from the member's own name.
template <class F>
struct Binding {
    ControlSpec spec;
    Control& (*model)(F&);   // nullptr: a decoration with no member
};

template <auto Member>
Control& member_of(typename MemberOf<decltype(Member)>::Form& form) {
    return form.*Member;
}

template <auto Member, class... Options>
constexpr Binding<typename MemberOf<decltype(Member)>::Form> control(std::string_view name, int id, Box box,
                                                                     Options... options) {
    using Model = typename MemberOf<decltype(Member)>::Model;
    Kind kind = KindOf<Model>::kind;
    std::optional<FontSpec> font = std::nullopt;
    ((kind = styled<Model>(kind, options)), ...);
    (
        [&](auto option) {
            if constexpr (std::is_same_v<decltype(option), FontSpec>) font = option;
        }(options),
        ...);
    return {{name, kind, id, box.x, box.y, box.w, box.h, font}, &member_of<Member>};
}

// A control with no form member: a frame drawn around others.
template <class F, class Model>
constexpr Binding<F> decoration(std::string_view name, int id, Box box) {
    return {{name, KindOf<Model>::kind, id, box.x, box.y, box.w, box.h, std::nullopt}, nullptr};
}

// QZ_CONTROL(Form, id_namespace, member, box, choices...): the member
// `Form::member` shown as the control `id_namespace::member`, known by the
// name "member" (the command table's and the test driver's name for it).
#define QZ_CONTROL(Form, ids_ns, member, ...) \
    ::qz::ui::control<&Form::member>(#member, ids_ns::member, __VA_ARGS__)
#define QZ_DECORATION(Form, Model, ids_ns, name, ...) \
    ::qz::ui::decoration<Form, Model>(#name, ids_ns::name, __VA_ARGS__)

// One item of a menu: a MenuItem member of the form, its command id and the
// popup it is in (nullptr = the top).
template <class F>
struct MenuBinding {
    std::string_view name;
    int id;
    MenuItem F::*item;
    MenuItem F::*parent;
};
#define QZ_MENU_ITEM(Form, ids_ns, member, parent) \
    ::qz::ui::MenuBinding<Form>{#member, ids_ns::member, &Form::member, parent}

// A window's table resolved against its form: each entry with the member it
// shows (nullptr for a decoration).
struct BoundControl {
    const ControlSpec* spec;
    Control* model;
};
using BoundTable = std::vector<BoundControl>;

template <class F>
BoundTable bind_table(F& form, std::type_identity_t<std::span<const Binding<F>>> table) {
    BoundTable out;
    out.reserve(table.size());
    for (const Binding<F>& b : table) out.push_back({&b.spec, b.model ? &b.model(form) : nullptr});
    return out;
}

// One item of a built menu: its name, command id, the model it shows and the
// popup it is in (nullptr = the top).
struct MenuEntry {
    std::string_view name;
    int id;
    const Control* item;
    const Control* parent;
};

template <class F>
std::vector<MenuEntry> menu_entries(const F& form, std::span<const MenuBinding<F>> table) {
    std::vector<MenuEntry> out;
    for (const MenuBinding<F>& m : table)
        out.push_back({m.name, m.id, &(form.*m.item), m.parent ? &(form.*m.parent) : nullptr});
    return out;
}

class FormBinder {
public:
    // Resolves the table at once: two controls with one id or one name, a
    // member shown twice or an id the dialog keys take (IDOK, IDCANCEL) is
    // refused (unresolved()).
    FormBinder(UiSync& sync, Form& form, BoundTable table);
    ~FormBinder();
    FormBinder(const FormBinder&) = delete;
    FormBinder& operator=(const FormBinder&) = delete;

    // Creates every control as a child of parent, at the window's DPI. A
    // control that cannot be made is refused; with refusal on (UiSync) the
    // window's controls are then not shown at all: false.
    bool create(HWND parent);
    // The window made a hosted control itself (the line list): its window.
    void host(const Control& model, HWND hwnd);
    // After the window made its own controls: every control of the table
    // has its window (a hosted one its host's). False when refused.
    bool verify();

    // What the binder could not resolve, one line each naming the control.
    const std::vector<std::string>& unresolved() const { return unresolved_; }
    // Records one more; true when refusal is on (debug builds and tests).
    bool refuse(std::string problem);
    bool refusing() const;

    // The window's client size in the design (96-DPI pixels): the room the
    // controls may grow into when their texts need more than the table gives.
    void set_design_size(int w96, int h96) {
        design_w96_ = w96;
        design_h96_ = h96;
    }

    // The window moved to a monitor with another DPI: new fonts and positions.
    void relayout(UINT dpi);
    void refresh();   // form -> controls (and the window caption)
    void collect();   // controls -> form (edits, ticks, choices)

    HWND parent() const { return parent_; }
    // Runs at the end of every refresh (menus, tray hint: what lives outside
    // the child controls).
    std::function<void()> on_refreshed;
    Form& form() { return form_; }
    const ControlSpec* spec_for_id(int id) const;
    // Where a control of the table lies now (client pixels at the window's
    // DPI): its table's rectangle, scaled, grown where its text needs more.
    RECT placed(const Control& model);
    // The entry and the control of a member of the form; a member the table
    // does not show is refused (nullptr / nullptr).
    const ControlSpec* spec_of(const Control& model);
    HWND control(const Control& model);
    // Every entry of the table, in order.
    std::vector<const ControlSpec*> specs() const;
    // Index of the area-bar item behind a command id, or -1.
    int area_item(int id) const;

    // WM_CTLCOLOR*: the colour scheme's background and text for labels,
    // boxes and frames (the status strip's panel colour for what lies on
    // it), white for entry boxes and lists; the model's colour always wins
    // for the text. nullptr: not a control of the table.
    HBRUSH on_ctlcolor(HDC dc, HWND ctl);
    // What every window built from a table answers alike: the WM_CTLCOLOR*
    // messages, the background (WM_ERASEBKGND: the scheme's window colour and
    // the panels), WM_DPICHANGED (the suggested rectangle, then relayout),
    // WM_DRAWITEM of the area bar's titles and of the frames, and the push
    // buttons' faces (NM_CUSTOMDRAW). True when the message is answered.
    bool handle_common(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    // WM_DRAWITEM of an area-bar title or a frame: true when it was one and is drawn.
    bool on_drawitem(const DRAWITEMSTRUCT* di);
    // Paints the window's background: the scheme's colour, the panels and
    // the area bar.
    void paint_background(HDC dc);
    // The drawn labels and group boxes of the table that are visible, each
    // in the form's text and colour (greyed when disabled).
    void paint_drawn(HDC dc);
    // NM_CUSTOMDRAW of a push button of the table: its face in the scheme.
    // True (result set) when it was one.
    bool on_custom_draw(const NMCUSTOMDRAW* cd, LRESULT& result);

    int scale(int px96) const { return MulDiv(px96, static_cast<int>(dpi_), 96); }
    UINT dpi() const { return dpi_; }
    // The window's message font at its DPI, plain or bold (the binder owns
    // them; a hosted control may draw with them).
    HFONT font(bool bold) const { return bold ? bold_font_.get() : font_.get(); }

    // Builds a menu (bar or popup) from a menu table and the form's items;
    // hidden items are left out.
    static win32::Menu build_menu(std::span<const MenuEntry> table, bool popup);
    // A text that changes whenever a menu built from the table would differ.
    static std::string menu_signature(std::span<const MenuEntry> table);

private:
    struct Bound {
        const ControlSpec* spec;
        Control* model;      // nullptr for decorations
        HWND hwnd = nullptr;
        win32::Font own_font;   // the entry's own font, when it has one
        std::vector<std::string> items_shown;   // combo items / area-bar titles as last set
        std::vector<HWND> area_buttons;
        std::vector<std::pair<int, Rgb>> area_styles;   // style bits and colour as drawn
        bool bold_shown = false;
        // The model's colour as last drawn: a control is repainted for its
        // colour only when it changes.
        std::optional<Rgb> colour_shown;
        bool on_panel = false;   // lies on a panel (the status strip)
        // What the form held when the control was last set from it or read
        // into it: a control the user changed since is only overwritten when
        // the form changes too.
        std::optional<std::string> text_shown;
        // The caption of a label, button or box as last set: only the binder
        // sets it, so it is compared here instead of read from the control.
        std::optional<std::string> caption_shown;
        std::optional<bool> checked_shown;
        std::optional<int> index_shown;
        // A drawn control as last drawn (its window's area is repainted when
        // any of it changes).
        struct Drawn {
            std::string text;
            bool visible = false, enabled = false, bold = false;
            std::optional<Rgb> colour;
            bool operator==(const Drawn&) const = default;
        };
        std::optional<Drawn> drawn_shown;
        RECT at{};   // where it lies (client pixels at the window's DPI)
    };
    Bound* bound_of(const Control& model);
    void create_one(Bound& b);
    static bool show_caption(HWND h, std::optional<std::string>& shown, const std::string& text);
    RECT scaled(const ControlSpec& s) const;
    void measure(const Bound& b, HDC dc, FitItem& item) const;
    bool fit();
    void refresh_one(Bound& b);
    void refresh_area_bar(Bound& b);
    void refresh_list_box(Bound& b);
    bool refresh_drawn(Bound& b);
    RECT box_of(const Bound& b) const;
    void publish_drawn_cuts();
    void destroy_area_buttons(Bound& b);
    void make_fonts();
    HFONT font_for(const Bound& b, bool bold) const;
    void place(Bound& b);

    UiSync& sync_;
    Form& form_;
    std::vector<Bound> bound_;
    std::vector<std::string> unresolved_;
    HWND parent_ = nullptr;
    std::optional<std::string> title_shown_;   // the window's title as last set
    HWND tooltip();
    void add_tool(HWND control, const std::string& hint, const RECT* area);
    void remove_tool(HWND control);
    RECT bar_area(const ControlSpec& s) const;
    HWND tooltip_ = nullptr;
    UINT dpi_ = 96;
    bool has_drawn_ = false;
    bool fit_due_ = true;   // a caption or a control's visibility changed: the texts are fitted again
    int design_w96_ = 0, design_h96_ = 0;
    LOGFONTW message_font_{};   // the system's message font at the window's DPI
    win32::Font font_;   // the controls use them: they go with the binder, after its window
    win32::Font bold_font_;
};

// Window helpers.
UINT window_dpi(HWND hwnd);
std::wstring window_text(HWND hwnd);
// The outer rectangle of a top-level window of these styles whose client area
// is w x h 96-DPI pixels scaled to dpi, centred on the work area (its top left
// corner kept inside it).
RECT centred_window_rect(int w96, int h96, DWORD style, DWORD ex_style, bool has_menu, UINT dpi, const RECT& work);
// Sizes a top-level window so its client area is w x h (96-DPI pixels scaled
// to the window's DPI) and centres it on its monitor's work area. A window
// already there is left alone.
void size_and_centre(HWND hwnd, int w96, int h96, bool has_menu);

}  // namespace qz::ui
