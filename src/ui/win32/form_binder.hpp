#pragma once
// The generic form binder: creates a window's child controls from its table,
// mirrors every form member onto its control after a handler, and copies the
// user's typing, ticking and choosing back into the form before one.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <commctrl.h>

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
    ListView,       // a plain report view with the model's three columns
    ListBox,        // a list box showing the model's lines (read only)
    Hosted,         // a control the window creates and refreshes itself (the line list)
    WebPane,        // a browser pane at the model's address (web_pane.hpp)
    AreaBar,        // the area bar: a frame with one title button per item
    Frame,          // a panel: an etched frame
};

// One control of a window. Positions are client pixels at 96 DPI. An empty
// name is a decoration with no form member (a frame around other controls).
struct ControlSpec {
    std::string_view name;
    Kind kind;
    int id;
    int x, y, w, h;
};

// One item of a menu. parent: the name of the popup it is in ("" = the top).
struct MenuSpec {
    std::string_view name;
    int id;
    std::string_view parent;
};

class FormBinder {
public:
    FormBinder(UiSync& sync, Form& form, std::span<const ControlSpec> table);
    ~FormBinder();
    FormBinder(const FormBinder&) = delete;
    FormBinder& operator=(const FormBinder&) = delete;

    // Creates every control as a child of parent, at the window's DPI.
    void create(HWND parent);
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
    HWND control(std::string_view name) const;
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

    // Builds a menu (bar or popup) from a menu table and the form's items;
    // hidden items are left out.
    static win32::Menu build_menu(const Form& form, std::span<const MenuSpec> table, bool popup);
    // A text that changes whenever a menu built from the table would differ.
    static std::string menu_signature(const Form& form, std::span<const MenuSpec> table);

private:
    struct Bound {
        const ControlSpec* spec;
        Control* model;      // nullptr for decorations
        HWND hwnd = nullptr;
        std::vector<std::string> items_shown;   // combo items / area-bar titles as last set
        std::vector<HWND> area_buttons;
        std::vector<std::pair<int, Rgb>> area_styles;   // style bits and colour as drawn
        std::string column_text[3];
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
    };
    void create_one(Bound& b);
    static void show_caption(HWND h, std::optional<std::string>& shown, const std::string& text);
    void refresh_one(Bound& b);
    void refresh_area_bar(Bound& b);
    void refresh_list_box(Bound& b);
    bool refresh_drawn(Bound& b);
    RECT box_of(const Bound& b) const;
    void publish_drawn_cuts();
    void destroy_area_buttons(Bound& b);
    void make_fonts();
    HFONT font(bool bold) const { return bold ? bold_font_.get() : font_.get(); }
    void place(Bound& b);

    UiSync& sync_;
    Form& form_;
    std::vector<Bound> bound_;
    HWND parent_ = nullptr;
    std::optional<std::string> title_shown_;   // the window's title as last set
    HWND tooltip();
    void add_tool(HWND control, const std::string& hint, const RECT* area);
    void remove_tool(HWND control);
    RECT bar_area(const ControlSpec& s) const;
    HWND tooltip_ = nullptr;
    UINT dpi_ = 96;
    bool has_drawn_ = false;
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
