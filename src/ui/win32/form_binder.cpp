/*
 * Binds a table of control specs to a form's Control models on one Win32 parent window. The
 * constructor checks the table and attaches the binder to the UiSync; create() then scales every
 * spec to the window's DPI, fits the layout to the texts, makes the child windows and does a first
 * refresh. refresh() pushes model changes out, keeping per control what it last showed so that
 * unchanged values cost no window calls, and collect() reads what the user typed or chose back
 * into the models. Drawn labels and group boxes have no window: the parent paints them from their
 * cached state in WM_PAINT. handle_common serves the parent's colour, paint, DPI, owner-draw and
 * custom-draw messages, and relayout() rebuilds fonts, positions and contents at a new DPI.
 */
#include "ui/win32/form_binder.hpp"

#include <algorithm>

#include <windows.h>

#include <commctrl.h>

#include "ui/win32/control_ids.hpp"
#include "ui/win32/theme.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/web_pane.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

// Tool tips break lines on CR LF; hints are written with CR alone.
std::wstring hint_text(const std::string& hint) {
    // Each CR becomes CR LF and each LF is dropped, so both line-ending styles end up as CR LF:
    // "a\rb" and "a\r\nb" both give "a\r\nb".
    std::wstring out;
    for (wchar_t c : widen(hint)) {
        if (c == L'\r') out += L"\r\n";
        else if (c != L'\n') out += c;
    }
    return out;
}

// Reads the current text first and sets it only when it differs, so an unchanged text causes no
// repaint and no change notification from the control.
void set_text_if_changed(HWND hwnd, const std::string& text) {
    std::wstring want = widen(text);
    if (window_text(hwnd) != want) SetWindowTextW(hwnd, want.c_str());
}

// Labels, boxes and frames sit on the window's (or a panel's) background;
// entry boxes, lists and web panes are white.
bool on_background(Kind kind) {
    // Tells on_ctlcolor which kinds get the window's or panel's background brush; other kinds keep
    // their own white content background.
    switch (kind) {
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::RadioFirst:
    case Kind::GroupBox:
    case Kind::Label:
    case Kind::WrapLabel:
    case Kind::AreaBar:
    case Kind::Frame: return true;
    default: return false;
    }
}

// Containment is edge-inclusive and in table units. A spec at x 10, w 20 lies inside a frame at x
// 10, w 20, but not inside one at x 11.
bool inside(const ControlSpec& inner, const ControlSpec& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool is_drawn(Kind kind) { return kind == Kind::DrawnLabel || kind == Kind::DrawnGroupBox; }

// How a drawn label sets its text: left, tabs expanded, no "&" shortcuts, no
// wrapping (a static label's SS_LEFTNOWORDWRAP).
constexpr UINT kDrawnLabelFormat = DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX;

// Gives a control its font, and tells readers outside the program which it
// is (ids::kFontProp).
void give_font(HWND h, HFONT font, BOOL redraw) {
    // The font is set even when it cannot be described. The property is only written when
    // GetObjectW fills a whole LOGFONTW.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    LOGFONTW lf{};
    if (!font || GetObjectW(font, sizeof lf, &lf) != sizeof lf) return;
    ATOM face = GlobalFindAtomW(lf.lfFaceName);
    // The face name goes into the global atom table and only the atom goes into the packed value.
    // An atom already there for the face is reused.
    if (!face) face = GlobalAddAtomW(lf.lfFaceName);   // one per face, kept for the program's life
    // LOGFONT heights may be negative (character height) or positive (cell height); only the
    // magnitude is packed.
    const unsigned height = static_cast<unsigned>(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    const auto packed = ids::pack_font({height, static_cast<unsigned>(lf.lfWeight), lf.lfQuality,
                                        lf.lfPitchAndFamily, face, lf.lfCharSet});
    // The packed number travels as the handle value of a window property, which outside readers
    // can query by name.
    SetPropW(h, ids::kFontProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(packed)));
}

// Checked against the live style rather than the spec's kind, because check boxes and radios share
// the button class and must not get the custom push-button face.
bool is_push_button(HWND h) {
    const auto type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// CB_GETLBTEXT writes a terminator, so the buffer gets one more character than the length and is
// trimmed afterwards. An index the combo does not have gives an empty string.
std::wstring combo_item(HWND combo, int index) {
    LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len == CB_ERR) return {};
    std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<std::size_t>(len));
    return s;
}

}  // namespace

// The per-window DPI comes first, then the screen's LOGPIXELSY, then 96. A null window or a zero
// answer drops through to the next source.
UINT window_dpi(HWND hwnd) {
    UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    if (dpi == 0) {
        const win32::WindowDc screen(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSY));
    }
    return dpi ? dpi : 96;
}

// The buffer leaves room for the terminator; a failed read (got 0 or less) leaves an empty string.
std::wstring window_text(HWND hwnd) {
    int len = GetWindowTextLengthW(hwnd);
    std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
    int got = GetWindowTextW(hwnd, s.data(), len + 1);
    s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return s;
}

// Sizes are given at 96 DPI and scaled; AdjustWindowRectExForDpi then adds the frame. For example,
// w96 400 at 144 DPI gives a 600-pixel client width before the frame. A window larger than the
// work area is pinned to its top-left corner, so the title bar stays on screen.
RECT centred_window_rect(int w96, int h96, DWORD style, DWORD ex_style, bool has_menu, UINT dpi, const RECT& work) {
    RECT r{0, 0, MulDiv(w96, static_cast<int>(dpi), 96), MulDiv(h96, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&r, style, has_menu ? TRUE : FALSE, ex_style, dpi);
    const int w = r.right - r.left, h = r.bottom - r.top;
    int x = work.left + ((work.right - work.left) - w) / 2;
    int y = work.top + ((work.bottom - work.top) - h) / 2;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    return RECT{x, y, x + w, y + h};
}

// Centres on the monitor holding the window (primary when none), within its work area, so the task
// bar is not covered.
void size_and_centre(HWND hwnd, int w96, int h96, bool has_menu) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT r = centred_window_rect(w96, h96, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), has_menu,
                                       window_dpi(hwnd), mi.rcWork);
    RECT now{};
    // When the window already sits exactly there, nothing is moved, which avoids a needless move
    // and size message round.
    if (GetWindowRect(hwnd, &now) && EqualRect(&now, &r)) return;
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every entry is kept even when a check fails. The problems are only recorded, and create() later
// decides whether they stop the window from being made.
FormBinder::FormBinder(UiSync& sync, Form& form, BoundTable table) : sync_(sync), form_(form) {
    bound_.reserve(table.size());
    for (const BoundControl& entry : table) {
        const ControlSpec& spec = *entry.spec;
        const std::string what = spec.name.empty() ? "control " + std::to_string(spec.id) : std::string(spec.name);
        // IDOK and IDCANCEL arrive as the Enter and Escape commands, which DialogView handles
        // before the table's buttons, so a table control with either id would never see its
        // clicks.
        if (spec.id == IDOK || spec.id == IDCANCEL)
            refuse(what + ": its id " + std::to_string(spec.id) + " is the Enter or Escape key's");
        // Each new entry is compared with all earlier ones: ids must be unique, non-empty names
        // unique, and no model bound twice.
        for (const Bound& seen : bound_) {
            if (seen.spec->id == spec.id) refuse(what + ": its id " + std::to_string(spec.id) + " is taken");
            if (!spec.name.empty() && seen.spec->name == spec.name) refuse(what + ": declared twice");
            if (entry.model && seen.model == entry.model) refuse(what + ": its member is shown twice");
        }
        Bound b;
        b.spec = &spec;
        b.model = entry.model;
        bound_.push_back(std::move(b));
        if (is_drawn(spec.kind)) has_drawn_ = true;
    }
    // A control is on a panel when its table rectangle lies inside some Frame other than itself.
    // Panel children are then held fixed by fit() and painted with the panel brush.
    for (Bound& b : bound_)
        for (const Bound& panel : bound_)
            if (panel.spec->kind == Kind::Frame && &panel != &b && inside(*b.spec, *panel.spec)) b.on_panel = true;
    // Attaching last means the UiSync only ever sees a binder whose table is complete.
    sync_.attach(this);
}

// Detaching first stops any further refresh from reaching this binder while its tool tip is taken
// down.
FormBinder::~FormBinder() {
    sync_.detach(this);
    if (tooltip_) DestroyWindow(tooltip_);
}

// Whether a recorded problem stops create() depends on the UiSync's setting, not on the binder.
bool FormBinder::refusing() const { return sync_.refuse_unresolved; }

// Each problem goes to the debugger output with the form's caption and is kept in unresolved_. The
// return value tells the caller whether to refuse.
bool FormBinder::refuse(std::string problem) {
    const std::string line = "qz: form \"" + form_.caption + "\": " + problem + "\n";
    OutputDebugStringW(widen(line).c_str());
    unresolved_.push_back(std::move(problem));
    return refusing();
}

// Fonts depend on dpi_, so dpi_ must be set before this runs (create and relayout both do so). The
// reset() calls replace any fonts made at an earlier DPI.
void FormBinder::make_fonts() {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    // Without per-DPI metrics, the system's message font face is kept but its height is recomputed
    // as 9 points at dpi_: -MulDiv(9, 144, 72) gives -18 pixels at 144 DPI.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi_)) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        ncm.lfMessageFont.lfHeight = -MulDiv(9, static_cast<int>(dpi_), 72);
    }
    LOGFONTW lf = ncm.lfMessageFont;
    // A zero height would leave the size to the font mapper, so the same 9-point height is used
    // instead.
    if (lf.lfHeight == 0) lf.lfHeight = -MulDiv(9, static_cast<int>(dpi_), 72);
    message_font_ = lf;
    font_.reset(CreateFontIndirectW(&lf));
    // The bold font differs from the plain one only in weight.
    lf.lfWeight = FW_BOLD;
    bold_font_.reset(CreateFontIndirectW(&lf));
    // The entries' own fonts: a named face from scratch, or the message
    // font's face at another size or weight.
    for (Bound& b : bound_) {
        // A spec with its own FontSpec gets a separate font, owned by its Bound and rebuilt at
        // each DPI.
        if (!b.spec->font) continue;
        const FontSpec& f = *b.spec->font;
        LOGFONTW own{};
        if (f.face) {
            own.lfCharSet = DEFAULT_CHARSET;
            wcsncpy_s(own.lfFaceName, LF_FACESIZE, f.face, _TRUNCATE);
            own.lfHeight = message_font_.lfHeight;
        } else {
            own = message_font_;
        }
        // px is at 96 DPI; the negative value asks for that character height, not cell height.
        if (f.px) own.lfHeight = -scale(f.px);
        own.lfWidth = 0;
        own.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
        b.own_font.reset(CreateFontIndirectW(&own));
    }
}

// A control's own font wins and ignores bold; otherwise the shared plain or bold font is used.
HFONT FormBinder::font_for(const Bound& b, bool bold) const {
    if (b.own_font) return b.own_font.get();
    return font(bold);
}

// With problems recorded and refusing on, nothing is made and false is returned.
bool FormBinder::create(HWND parent) {
    if (!unresolved_.empty() && refusing()) return false;
    parent_ = parent;
    title_shown_.reset();
    // The order matters: DPI, then fonts, then scaled rectangles, then fit(), which measures texts
    // in those fonts at those rectangles, and only then the windows, which are made at their
    // fitted places.
    dpi_ = window_dpi(parent);
    make_fonts();
    for (Bound& b : bound_) b.at = scaled(*b.spec);
    fit();   // the controls are made where their texts fit
    bool refused = false;
    for (Bound& b : bound_) {
        create_one(b);
        const Kind kind = b.spec->kind;
        if (!b.hwnd && kind != Kind::Hosted && !is_drawn(kind))
            refused = refuse(std::string(b.spec->name) + ": no window control could be made") || refused;
    }
    // On refusal every window made so far is destroyed and parent_ cleared, so later refresh(),
    // fit() and tooltip() calls do nothing.
    if (refused) {
        for (Bound& b : bound_) {
            destroy_area_buttons(b);
            if (b.hwnd) DestroyWindow(b.hwnd);
            b.hwnd = nullptr;
        }
        parent_ = nullptr;
        return false;
    }
    refresh();
    return true;
}

// Hosted controls are made by the window itself and handed in here. A model of any other kind is
// refused and its window is not recorded.
void FormBinder::host(const Control& model, HWND hwnd) {
    Bound* b = bound_of(model);
    if (!b) return;
    if (b->spec->kind != Kind::Hosted) {
        refuse(std::string(b->spec->name) + ": not a hosted control");
        return;
    }
    b->hwnd = hwnd;
}

// Meant to run after the window has hosted its controls: each Hosted entry without a window is a
// problem. True when none were refused.
bool FormBinder::verify() {
    bool refused = false;
    for (const Bound& b : bound_)
        if (b.spec->kind == Kind::Hosted && !b.hwnd)
            refused = refuse(std::string(b.spec->name) + ": the window made no control for it") || refused;
    return !refused;
}

// A model the table does not bind is recorded as a problem and gives nullptr, which the callers
// below turn into an empty result.
FormBinder::Bound* FormBinder::bound_of(const Control& model) {
    for (Bound& b : bound_)
        if (b.model == &model) return &b;
    refuse("a member the table does not show was asked for");
    return nullptr;
}

const ControlSpec* FormBinder::spec_of(const Control& model) {
    const Bound* b = bound_of(model);
    return b ? b->spec : nullptr;
}

// In table order, the same order bound_ was built in.
std::vector<const ControlSpec*> FormBinder::specs() const {
    std::vector<const ControlSpec*> out;
    for (const Bound& b : bound_) out.push_back(b.spec);
    return out;
}

// The controls' tool tip is made with the first control that has a hint (a
// window without hints has none).
HWND FormBinder::tooltip() {
    // Made at most once, and only after create() has set parent_. The initial delay of 0 shows a
    // hint at once, it stays 10 s, and moving between tools re-shows it after 100 ms.
    if (tooltip_ || !parent_) return tooltip_;
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tooltip_) {
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale(420));
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_RESHOW, 100);
    }
    return tooltip_;
}

// Hosted and drawn kinds get no window here; everything else is mapped to a class and styles
// below.
void FormBinder::create_one(Bound& b) {
    const ControlSpec& s = *b.spec;
    if (s.kind == Kind::Hosted || is_drawn(s.kind)) return;
    const wchar_t* cls = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex = 0;
    switch (s.kind) {
    case Kind::Button: cls = WC_BUTTONW; style |= BS_PUSHBUTTON | WS_TABSTOP; break;
    case Kind::DefaultButton: cls = WC_BUTTONW; style |= BS_DEFPUSHBUTTON | WS_TABSTOP; break;
    case Kind::CheckBox: cls = WC_BUTTONW; style |= BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP; break;
    case Kind::RadioFirst: cls = WC_BUTTONW; style |= BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP; break;
    case Kind::Radio: cls = WC_BUTTONW; style |= BS_AUTORADIOBUTTON; break;
    case Kind::GroupBox: cls = WC_BUTTONW; style |= BS_GROUPBOX; break;
    case Kind::Edit: cls = WC_EDITW; style |= ES_AUTOHSCROLL | WS_TABSTOP; ex = WS_EX_CLIENTEDGE; break;
    case Kind::Password: cls = WC_EDITW; style |= ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP; ex = WS_EX_CLIENTEDGE; break;
    case Kind::Label: cls = WC_STATICW; style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX; break;
    case Kind::WrapLabel: cls = WC_STATICW; style |= SS_LEFT | SS_NOPREFIX; break;
    case Kind::Combo: {
        cls = WC_COMBOBOXW;
        // Whether the combo takes typed text comes from the model at creation; changing it later
        // does not restyle the window.
        bool editable = b.model ? static_cast<ComboBox*>(b.model)->editable : false;
        style |= (editable ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST) | WS_VSCROLL | WS_TABSTOP;
        break;
    }
    case Kind::ListBox:
        cls = WC_LISTBOXW;
        style |= LBS_NOINTEGRALHEIGHT | LBS_NOSEL | WS_VSCROLL | WS_TABSTOP;
        ex = WS_EX_CLIENTEDGE;
        break;
    case Kind::WebPane:
        register_web_pane_class();
        cls = kWebPaneClass;
        ex = WS_EX_CONTROLPARENT;
        break;
    // Outlined in the scheme's frame colour (WM_DRAWITEM); the panel inside
    // is the window's background.
    case Kind::AreaBar: cls = WC_STATICW; style |= SS_OWNERDRAW; break;
    case Kind::Frame: cls = WC_STATICW; style |= SS_OWNERDRAW; break;
    case Kind::Hosted:
    case Kind::DrawnLabel:
    case Kind::DrawnGroupBox: return;
    }
    // A control with a caption is made with it (the refresh then finds it
    // set); lists, boxes and panes take theirs from the refresh.
    std::wstring caption;
    switch (s.kind) {
    case Kind::Combo:
    case Kind::ListBox:
    case Kind::WebPane:
    case Kind::AreaBar:
    case Kind::Frame: break;
    default:
        if (b.model) {
            caption = widen(b.model->text);
            b.caption_shown = b.model->text;
        }
        break;
    }
    // A combo's window height includes its dropped-down list (200 at 96 DPI); the table's height
    // is only the closed box.
    const int height = b.at.bottom - b.at.top + (s.kind == Kind::Combo ? scale(200) : 0);
    b.hwnd = CreateWindowExW(ex, cls, caption.c_str(), style, b.at.left, b.at.top, b.at.right - b.at.left, height, parent_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleW(nullptr), nullptr);
    // A failed creation clears the recorded caption, since no window shows it; create() reports
    // the missing window.
    if (!b.hwnd) {
        b.caption_shown.reset();
        return;
    }
    give_font(b.hwnd, font_for(b, false), FALSE);
    // The mask character is set explicitly rather than left to the style's default.
    if (s.kind == Kind::Password) SendMessageW(b.hwnd, EM_SETPASSWORDCHAR, L'*', 0);
    if (b.model) {
        // The bar's hint covers its table rectangle of the parent, while its title buttons get the
        // same hint as windows of their own when refresh_area_bar makes them.
        if (s.kind == Kind::AreaBar) {
            // The bar lets the mouse through to the window: its hint is an
            // area of the window (its titles get theirs as they are made).
            const RECT area = bar_area(s);
            add_tool(b.hwnd, b.model->hint, &area);
        } else {
            add_tool(b.hwnd, b.model->hint, nullptr);
        }
    }
}

// The bar's rectangle in window pixels, used as the hint area and updated by place() at a new DPI.
RECT FormBinder::bar_area(const ControlSpec& s) const {
    return RECT{scale(s.x), scale(s.y), scale(s.x + s.w), scale(s.y + s.h)};
}

// A control's hint: the control's own window, or (with an area) a rectangle
// of the window identified by the control's handle.
void FormBinder::add_tool(HWND control, const std::string& hint, const RECT* area) {
    if (hint.empty() || !control || !tooltip()) return;
    std::wstring tip = hint_text(hint);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS | (area ? 0u : static_cast<UINT>(TTF_IDISHWND));
    ti.hwnd = parent_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    if (area) ti.rect = *area;
    ti.lpszText = tip.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// Takes off a whole-window tool; destroy_area_buttons uses it before a title button goes away.
void FormBinder::remove_tool(HWND control) {
    if (!tooltip_ || !control) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = parent_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// Moves a made control to its fitted place at the current DPI, with its combo list extra, and
// gives it the font matching its shown weight.
void FormBinder::place(Bound& b) {
    const ControlSpec& s = *b.spec;
    const int h = b.at.bottom - b.at.top + (s.kind == Kind::Combo ? scale(200) : 0);
    SetWindowPos(b.hwnd, nullptr, b.at.left, b.at.top, b.at.right - b.at.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
    give_font(b.hwnd, font_for(b, b.bold_shown), TRUE);
    // The handles are only forgotten here; relayout() destroys the buttons before calling this,
    // and the refresh rebuilds them at the new size.
    b.area_buttons.clear();   // rebuilt at the new size by the refresh below
    // The bar's hint rectangle moves with the bar; the tool was added keyed by the bar's handle.
    if (s.kind == Kind::AreaBar && tooltip_) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = parent_;
        ti.uId = reinterpret_cast<UINT_PTR>(b.hwnd);
        ti.rect = bar_area(s);
        SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// Called with the new DPI after the window has been moved. Fonts, rectangles and fit are redone in
// the same order as in create(), then each window is placed again.
void FormBinder::relayout(UINT dpi) {
    dpi_ = dpi;
    make_fonts();
    // Drawn controls change size with the fonts, so the whole parent is repainted.
    if (has_drawn_) InvalidateRect(parent_, nullptr, TRUE);
    for (Bound& b : bound_) b.at = scaled(*b.spec);
    fit();   // measured again in the new fonts
    for (Bound& b : bound_) {
        // Clearing the drawn state makes refresh_drawn invalidate and republish each drawn
        // control.
        b.drawn_shown.reset();   // measured again at the new size
        if (!b.hwnd) continue;
        destroy_area_buttons(b);
        place(b);
        // An emptied items cache makes the refresh refill combos and lists and rebuild area titles
        // at the new size.
        b.items_shown.clear();
    }
    refresh();
}

// DialogView uses this to tell a click on a table button from other commands; a null result means
// the id is not in the table.
const ControlSpec* FormBinder::spec_for_id(int id) const {
    for (const Bound& b : bound_)
        if (b.spec->id == id) return b.spec;
    return nullptr;
}

HWND FormBinder::control(const Control& model) {
    const Bound* b = bound_of(model);
    return b ? b->hwnd : nullptr;
}

// Title buttons carry ids from kAreaBarFirst on, so id kAreaBarFirst + 2 gives 2 when a bar has at
// least three titles. -1 when no bar has that many.
int FormBinder::area_item(int id) const {
    for (const Bound& b : bound_) {
        if (b.spec->kind != Kind::AreaBar) continue;
        int index = id - ids::kAreaBarFirst;
        if (index >= 0 && index < static_cast<int>(b.area_buttons.size())) return index;
    }
    return -1;
}

// Returns true when the caption was set or first learned. With nothing recorded yet, the window's
// own text is compared (set only when different); with a recorded value, only a differing model
// text is set, without reading the window.
bool FormBinder::show_caption(HWND h, std::optional<std::string>& shown, const std::string& text) {
    if (!shown) {
        set_text_if_changed(h, text);   // not known yet: read once
    } else if (*shown != text) {
        SetWindowTextW(h, widen(text).c_str());
    } else {
        return false;
    }
    shown = text;
    return true;
}

void FormBinder::refresh() {
    // Nothing to refresh before create() or after a refusal.
    if (!parent_) return;
    show_caption(parent_, title_shown_, form_.caption);
    bool drawn_changed = false;
    for (Bound& b : bound_) {
        if (is_drawn(b.spec->kind)) {
            // A changed drawn control may need a new size, so a fit is made due.
            if (refresh_drawn(b)) drawn_changed = fit_due_ = true;
        } else if (b.hwnd && b.model && b.spec->kind != Kind::Hosted) {
            refresh_one(b);
        }
    }
    // Fit runs at most once per refresh, after every control has reported whether its text or
    // visibility changed; a move of a drawn control also republishes the cut report.
    if (fit_due_ && fit()) drawn_changed = true;
    if (drawn_changed) publish_drawn_cuts();
    // The owner's hook runs after the controls match the form.
    if (on_refreshed) on_refreshed();
}

void FormBinder::refresh_one(Bound& b) {
    Control& m = *b.model;
    HWND h = b.hwnd;
    const Kind kind = b.spec->kind;

    switch (kind) {
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::RadioFirst: {
        // A new caption or box state may need room; panel children are placed by their panel, not
        // fitted, so they skip the refit.
        if (show_caption(h, b.caption_shown, m.text) && !b.on_panel) fit_due_ = true;
        bool checked = static_cast<CheckBox&>(m).checked;
        if (b.checked_shown != checked) {
            SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
            b.checked_shown = checked;
        }
        break;
    }
    case Kind::Edit:
    case Kind::Password: {
        // Compared against text_shown, not the window: text the user typed stays while the model
        // is unchanged. collect() records what it read so that equal values write nothing back.
        if (b.text_shown != m.text) {
            set_text_if_changed(h, m.text);
            b.text_shown = m.text;
        }
        break;
    }
    case Kind::Combo: {
        auto& c = static_cast<ComboBox&>(m);
        // New items clear the index and text caches, since CB_RESETCONTENT drops the selection and
        // the edit part.
        if (b.items_shown != c.items) {
            b.index_shown.reset();
            b.text_shown.reset();
            SendMessageW(h, CB_RESETCONTENT, 0, 0);
            for (const std::string& item : c.items) {
                std::wstring w = widen(item);
                SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
            }
            b.items_shown = c.items;
        }
        // An index outside the items becomes -1, which clears the selection; for example index 3
        // with two items shows none.
        int index = c.index >= 0 && c.index < static_cast<int>(c.items.size()) ? c.index : -1;
        if (b.index_shown != index) {
            SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            b.index_shown = index;
            // The text is forgotten so an editable combo gets the model's text again after the
            // selection changed it.
            b.text_shown.reset();   // selecting an item replaces the edit part
        }
        if (c.editable && b.text_shown != c.text) {
            set_text_if_changed(h, c.text);
            b.text_shown = c.text;
        }
        break;
    }
    case Kind::ListBox: refresh_list_box(b); break;
    case Kind::WebPane: {
        auto& web = static_cast<WebPane&>(m);
        // A web pane is given its URL when there is one, else its text.
        set_text_if_changed(h, web.url.empty() ? web.text : web.url);
        break;
    }
    case Kind::AreaBar: refresh_area_bar(b); break;
    case Kind::Frame:
    case Kind::Hosted: break;
    default:
        // The status strip places the labels on it itself.
        if (show_caption(h, b.caption_shown, m.text) && !b.on_panel) fit_due_ = true;
        break;
    }

    // Enabled state is read from the window each time, so an outside change to it is also put
    // right.
    if ((IsWindowEnabled(h) != FALSE) != m.enabled) EnableWindow(h, m.enabled ? TRUE : FALSE);
    // WS_VISIBLE is read rather than IsWindowVisible, which is false for every child while the
    // parent is still hidden.
    bool shown = (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != m.visible) {
        // SW_SHOWNA shows the control without activating anything.
        ShowWindow(h, m.visible ? SW_SHOWNA : SW_HIDE);
        if (!b.on_panel) fit_due_ = true;
    }
    if (b.bold_shown != m.bold) {
        b.bold_shown = m.bold;
        give_font(h, font_for(b, m.bold), TRUE);
        if (!b.on_panel) fit_due_ = true;
    }
    // Focus is a one-shot request: the flag is cleared once acted on.
    if (m.focused) {
        m.focused = false;
        SetFocus(h);
    }
    // Colours are drawn through WM_CTLCOLOR*: a control is repainted when its
    // colour changes, not on every refresh (timers refresh several times a
    // second). Text and font changes repaint by themselves.
    if (b.colour_shown != m.colour) {
        b.colour_shown = m.colour;
        InvalidateRect(h, nullptr, TRUE);
    }
}

// The area of the window a control of the table covers.
RECT FormBinder::box_of(const Bound& b) const { return b.at; }

// Each edge and size is scaled separately, so the right edge is scale(x) plus scale(w).
RECT FormBinder::scaled(const ControlSpec& s) const {
    return RECT{scale(s.x), scale(s.y), scale(s.x) + scale(s.w), scale(s.y) + scale(s.h)};
}

// The control's fitted place in window pixels; an empty rectangle for a model the table does not
// bind.
RECT FormBinder::placed(const Control& model) {
    const Bound* b = bound_of(model);
    return b ? b->at : RECT{};
}

// The room a control's text takes as the control sets it, in its own font.
void FormBinder::measure(const Bound& b, HDC dc, FitItem& item) const {
    const std::wstring text = widen(b.model->text);
    if (text.empty()) return;
    // Measured in the font the control shows, bold included, since widths differ between weights.
    const win32::SelectedObject chosen(dc, font_for(b, b.model->bold));
    auto size = [&](UINT flags, int width) {
        RECT r{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | flags);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    const int width = item.at.w;
    switch (b.spec->kind) {
    case Kind::Label:
    case Kind::DrawnLabel: {
        // A zero-width rectangle with DT_CALCRECT grows to the text's single-line extent.
        const SIZE one = size(DT_EXPANDTABS, 0);
        item.need_w = one.cx;
        item.need_h = one.cy;
        break;
    }
    case Kind::WrapLabel: {
        const SIZE lines = size(DT_WORDBREAK | DT_EXPANDTABS, width);
        item.need_w = lines.cx;   // a word longer than the line
        item.need_h = lines.cy;
        break;
    }
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::RadioFirst: {
        // One line, unless the box is made high enough for two: then its
        // text may wrap.
        const int mark = scale(ids::kCheckMark96);
        const SIZE one = size(DT_SINGLELINE, 0);
        // The threshold is two single lines of height: a box made that high wraps inside its width
        // less the check mark, so only its height need is given.
        if (item.at.h >= 2 * one.cy) {
            item.need_h = size(DT_WORDBREAK, std::max(1, width - mark)).cy;
        } else {
            item.need_w = one.cx + mark;
            item.need_h = one.cy;
        }
        break;
    }
    case Kind::Button:
    case Kind::DefaultButton: {
        const SIZE one = size(DT_SINGLELINE, 0);
        // The inset is added on each side of the text.
        item.need_w = one.cx + 2 * ids::kButtonTextInset;
        item.need_h = one.cy;
        break;
    }
    case Kind::GroupBox:
    // Group boxes need only width for their caption plus its indent; their height comes from their
    // contents.
    case Kind::DrawnGroupBox: item.need_w = size(DT_SINGLELINE, 0).cx + scale(ids::kGroupCaption96); break;
    default: break;
    }
}

// Each control where its text fits: the table's rectangle, scaled, or the
// least more the layout allows (core/fit_layout.hpp). The controls that
// moved are moved; drawn ones are drawn again (true when one moved).
bool FormBinder::fit() {
    // Cleared first so changes found while applying the result ask for a new fit on a later
    // refresh.
    fit_due_ = false;
    if (!parent_) return false;
    const win32::WindowDc window_dc(parent_);
    std::vector<FitItem> items;
    items.reserve(bound_.size());
    // One item per bound entry in the same order: fitted[i] below belongs to bound_[i].
    for (const Bound& b : bound_) {
        const ControlSpec& s = *b.spec;
        FitItem item;
        const RECT r = scaled(s);
        item.at = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        switch (s.kind) {
        case Kind::GroupBox:
        case Kind::DrawnGroupBox:
        // Containers hold other controls; entry boxes and lists may be narrowed by the layout.
        case Kind::Frame: item.container = true; break;
        case Kind::Edit:
        case Kind::Password:
        case Kind::Combo:
        case Kind::ListBox: item.shrinkable = true; break;
        default: break;
        }
        // The status strip's labels (the strip places them), the line list
        // (its window places it) and controls kept outside the client area.
        const bool parked = design_w96_ > 0 && (s.x >= design_w96_ || s.y >= design_h96_ || s.x + s.w <= 0);
        item.fixed = b.on_panel || s.kind == Kind::Hosted || parked;
        item.hidden = b.model && !b.model->visible;
        // Fixed and hidden controls keep their table rectangle, so they are not measured; without
        // a screen DC no text is measured either.
        if (!item.fixed && !item.hidden && b.model && window_dc) measure(b, window_dc.get(), item);
        items.push_back(item);
    }
    FitRules rules;
    RECT client{};
    GetClientRect(parent_, &client);
    // A design size, when set, is the client area fitted against, so the layout does not depend on
    // the window's current size.
    rules.client_w = design_w96_ > 0 ? scale(design_w96_) : client.right;
    rules.client_h = design_h96_ > 0 ? scale(design_h96_) : client.bottom;
    rules.gap = scale(2);
    rules.group_margin = scale(6);
    rules.client_margin = scale(4);
    const std::vector<FitRect> fitted = fit_layout(items, rules);
    bool drawn_moved = false;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        Bound& b = bound_[i];
        const FitRect& f = fitted[i];
        const RECT want{f.x, f.y, f.right(), f.bottom()};
        // Unchanged places are left alone, which avoids moving and repainting windows on every
        // refit.
        if (EqualRect(&want, &b.at)) continue;
        // A drawn control paints on the parent, so both its old and new areas are invalidated.
        if (is_drawn(b.spec->kind)) {
            InvalidateRect(parent_, &b.at, TRUE);
            InvalidateRect(parent_, &want, TRUE);
            drawn_moved = true;
        }
        b.at = want;
        if (!b.hwnd) continue;
        // The window's height again includes the combo's list, as at creation.
        const int extra = b.spec->kind == Kind::Combo ? scale(200) : 0;   // its list
        SetWindowPos(b.hwnd, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top + extra,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return drawn_moved;
}

// A drawn control is drawn again (its area of the window repainted) only
// when what it shows changes; true when it did.
bool FormBinder::refresh_drawn(Bound& b) {
    // A drawn control with no model shows its empty state, visible and enabled.
    Bound::Drawn now;
    now.visible = true;
    now.enabled = true;
    if (b.model) {
        Control& m = *b.model;
        m.focused = false;   // a drawn caption takes no focus
        now = {m.text, m.visible, m.enabled, m.bold, m.colour};
    }
    // The first call always finds nothing recorded, so each drawn control is painted once after
    // create() or relayout().
    if (b.drawn_shown == now) return false;
    b.drawn_shown = now;
    const RECT r = box_of(b);
    InvalidateRect(parent_, &r, TRUE);
    return true;
}

// Paints every visible drawn control from its recorded state, not the model, so a paint shows what
// the last refresh recorded. SaveDC and RestoreDC undo the font, colour and mode changes.
void FormBinder::paint_drawn(HDC dc) {
    const theme::Palette& p = theme::palette();
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    for (const Bound& b : bound_) {
        if (!is_drawn(b.spec->kind) || !b.drawn_shown || !b.drawn_shown->visible) continue;
        const Bound::Drawn& d = *b.drawn_shown;
        const std::wstring text = widen(d.text);
        RECT r = box_of(b);
        SelectObject(dc, font_for(b, d.bold));
        // Disabled text is greyed first, then a model colour, else the palette's text colour.
        SetTextColor(dc, !d.enabled ? p.text_disabled : d.colour ? theme::colorref(*d.colour) : p.text);
        if (b.spec->kind == Kind::DrawnLabel) {
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kDrawnLabelFormat);
            continue;
        }
        // The group box: the frame's top line runs through the middle of the
        // caption, which sits on the background a little in from the left.
        SIZE caption{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &caption);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        RECT frame = r;
        // The frame starts half a text line down so its top line runs through the caption.
        frame.top += tm.tmHeight / 2;
        theme::outline(dc, frame, p.frame);
        if (text.empty()) continue;
        // The caption's patch runs from 6 to 10 plus the caption width, so a 50-pixel caption at
        // 96 DPI covers left+6 to left+60, cut off 2 short of the right edge.
        RECT behind{r.left + scale(6), r.top, r.left + scale(10) + caption.cx, r.top + tm.tmHeight};
        if (behind.right > r.right - scale(2)) behind.right = r.right - scale(2);
        // Filling with the background under the caption breaks the frame line there.
        FillRect(dc, &behind, b.on_panel ? theme::panel_brush() : theme::window_brush());
        RECT at{behind.left + scale(2), behind.top, behind.right, behind.bottom};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &at, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    RestoreDC(dc, saved);
}

// Readers outside the program (the layout check) cannot see a drawn
// caption: the window carries how many visible ones do not fit their box,
// and what each needs and has.
void FormBinder::publish_drawn_cuts() {
    const win32::WindowDc window_dc(parent_);
    const HDC dc = window_dc.get();
    if (!dc) return;
    // The plain font is selected first; each control then selects its own weight on it.
    win32::SelectedObject drawn_font(dc, font_.get());
    int cut = 0;
    for (const Bound& b : bound_) {
        if (!is_drawn(b.spec->kind) || !b.drawn_shown || !b.drawn_shown->visible) continue;
        const std::wstring text = widen(b.drawn_shown->text);
        drawn_font.select(font_for(b, b.drawn_shown->bold));
        const RECT box = box_of(b);
        RECT need{0, 0, 0, 0};
        int has_w = box.right - box.left;
        const int has_h = box.bottom - box.top;
        if (b.spec->kind == Kind::DrawnLabel) {
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, kDrawnLabelFormat | DT_CALCRECT);
        } else {
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
            // A group box's caption has its box width less the caption indent, and its height is
            // not checked.
            has_w -= scale(ids::kGroupCaption96);
            need.bottom = 0;   // the caption sits on the frame line
        }
        // A control is cut when its text needs more width or height than its box has.
        if (need.right > has_w || need.bottom > has_h) ++cut;
        const std::wstring prop = ids::kDrawnFitPrefix + std::to_wstring(b.spec->id);
        const auto fit = ids::pack_fit(static_cast<unsigned>(need.right), static_cast<unsigned>(need.bottom),
                                       static_cast<unsigned>(std::max(0, has_w)), static_cast<unsigned>(has_h));
        SetPropW(parent_, prop.c_str(), reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(fit)));
    }
    // The count is stored plus one, so zero cuts still leaves a non-null property, while GetProp
    // gives null when the property is absent.
    SetPropW(parent_, ids::kDrawnCutProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(cut + 1)));
}

void FormBinder::refresh_list_box(Bound& b) {
    const auto& lines = static_cast<const ListBox&>(*b.model).items;
    // The whole list is compared first; equal lines do nothing.
    if (b.items_shown == lines) return;
    // Lines added at the end (results arriving one by one) are appended; any
    // other change rebuilds the list.
    std::size_t keep = 0;
    // When the shown lines are a prefix of the new ones, only the rest is appended: shown [a, b]
    // and new [a, b, c] adds c alone, while new [a, x, c] empties the list and adds all three.
    if (!b.items_shown.empty() && b.items_shown.size() <= lines.size() &&
        std::equal(b.items_shown.begin(), b.items_shown.end(), lines.begin()))
        keep = b.items_shown.size();
    else
        SendMessageW(b.hwnd, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = keep; i < lines.size(); ++i) {
        std::wstring w = widen(lines[i]);
        SendMessageW(b.hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    }
    // The newest line stays in view.
    if (lines.size() > keep) {
        RECT r{};
        GetClientRect(b.hwnd, &r);
        const LRESULT row = SendMessageW(b.hwnd, LB_GETITEMHEIGHT, 0, 0);
        // A failed or zero item height counts as one visible row.
        const int fit = row > 0 ? std::max(1, static_cast<int>((r.bottom - r.top) / row)) : 1;
        const int top = std::max(0, static_cast<int>(lines.size()) - fit);
        SendMessageW(b.hwnd, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    }
    b.items_shown = lines;
}

// The hint and the style property are taken off each title button before it is destroyed.
void FormBinder::destroy_area_buttons(Bound& b) {
    for (HWND btn : b.area_buttons) {
        remove_tool(btn);
        RemovePropW(btn, ids::kAreaTitleStyleProp);
        DestroyWindow(btn);
    }
    b.area_buttons.clear();
    b.area_styles.clear();
}

void FormBinder::refresh_area_bar(Bound& b) {
    auto& bar = static_cast<AreaBar&>(*b.model);
    std::vector<std::string> titles;
    titles.reserve(bar.items.size());
    for (const AreaBarItem& item : bar.items) titles.push_back(item.title);
    const ControlSpec& s = *b.spec;
    // In 96-DPI units: a bar 120 high holds (120 - 8) / 26 = 4 titles; the rest are not shown.
    constexpr int kItemHeight = 26;
    int fit = (s.h - 8) / kItemHeight;
    if (titles.size() > static_cast<std::size_t>(fit)) titles.resize(static_cast<std::size_t>(fit));
    // Title buttons are only rebuilt when the shown titles change; style-only changes keep them.
    if (titles != b.items_shown) {
        destroy_area_buttons(b);
        for (std::size_t i = 0; i < titles.size(); ++i) {
            std::wstring w = widen(titles[i]);
            // Owner-drawn title buttons get ids from kAreaBarFirst in order, which area_item()
            // maps back to the index.
            HWND btn = CreateWindowExW(0, WC_BUTTONW, w.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_TABSTOP,
                                       scale(s.x + 4), scale(s.y + 4 + static_cast<int>(i) * kItemHeight),
                                       scale(s.w - 8), scale(kItemHeight - 2), parent_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids::kAreaBarFirst + i)),
                                       GetModuleHandleW(nullptr), nullptr);
            b.area_buttons.push_back(btn);
            add_tool(btn, bar.hint, nullptr);   // the bar's hint over its titles
        }
        b.items_shown = titles;
    }
    // How each title is drawn: the current one bold, a clicked empty area in
    // its colour (green). Readers outside the program find the same in a
    // property of the title button.
    for (std::size_t i = 0; i < b.area_buttons.size(); ++i) {
        const AreaBarItem& item = bar.items[i];
        const int style = (item.bold ? ids::kAreaTitleBold : 0) | (item.colour ? ids::kAreaTitleColoured : 0);
        const Rgb colour = item.colour ? *item.colour : 0;
        HWND btn = b.area_buttons[i];
        // The cached style starts at {-1, 0}, which no real style matches, so each new button gets
        // its property and a repaint once.
        if (b.area_styles.size() <= i) b.area_styles.resize(i + 1, {-1, 0});
        if (b.area_styles[i] != std::pair<int, Rgb>{style, colour}) {
            b.area_styles[i] = {style, colour};
            // The style is stored plus one so that a plain title still leaves a non-null property.
            SetPropW(btn, ids::kAreaTitleStyleProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(style + 1)));
            InvalidateRect(btn, nullptr, TRUE);
        }
    }
}

// Owner-draw for the table's Frame and AreaBar statics (a bare outline; paint_background fills
// them) and for the area title buttons. False lets the message go to default handling.
bool FormBinder::on_drawitem(const DRAWITEMSTRUCT* di) {
    if (!di) return false;
    const theme::Palette& p = theme::palette();
    if (di->CtlType == ODT_STATIC) {
        for (const Bound& b : bound_) {
            if (b.hwnd != di->hwndItem) continue;
            if (b.spec->kind != Kind::Frame && b.spec->kind != Kind::AreaBar) return false;
            theme::outline(di->hDC, di->rcItem, p.frame);
            return true;
        }
        return false;
    }
    if (di->CtlType != ODT_BUTTON) return false;
    for (const Bound& b : bound_) {
        if (b.spec->kind != Kind::AreaBar || !b.model) continue;
        const auto& bar = static_cast<const AreaBar&>(*b.model);
        for (std::size_t i = 0; i < b.area_buttons.size(); ++i) {
            if (b.area_buttons[i] != di->hwndItem) continue;
            // The item is looked up by index and may be missing; such a button is drawn without a
            // title.
            const AreaBarItem* item = i < bar.items.size() ? &bar.items[i] : nullptr;
            RECT r = di->rcItem;
            const bool pushed = (di->itemState & ODS_SELECTED) != 0;
            if (pushed) theme::fill_gradient(di->hDC, r, p.button_pressed_top, p.button_pressed_bottom);
            else theme::fill_gradient(di->hDC, r, p.button_top, p.button_bottom);
            // The current (bold) title gets the default button's edge.
            theme::outline(di->hDC, r, item && item->bold ? p.button_default_edge : p.button_edge);
            if (!item) return true;
            std::wstring w = widen(item->title);
            SetBkMode(di->hDC, TRANSPARENT);
            // A clicked empty area keeps its own colour (green).
            SetTextColor(di->hDC, item->colour ? theme::colorref(*item->colour) : p.text);
            RECT text = r;
            InflateRect(&text, -scale(4), 0);
            // A pushed title's text moves down and right by one pixel, like a pressed button.
            if (pushed) OffsetRect(&text, 1, 1);
            {
                const win32::SelectedObject title_font(di->hDC, font(item->bold));
                DrawTextW(di->hDC, w.c_str(), static_cast<int>(w.size()), &text,
                          DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            }
            if (di->itemState & ODS_FOCUS) {
                RECT f = r;
                InflateRect(&f, -3, -3);
                SetTextColor(di->hDC, p.text);
                DrawFocusRect(di->hDC, &f);
            }
            return true;
        }
    }
    return false;
}

// Fills the client with the window brush, then the visible panels and bars with their own, before
// children draw over them.
void FormBinder::paint_background(HDC dc) {
    RECT client{};
    GetClientRect(parent_, &client);
    FillRect(dc, &client, theme::window_brush());
    for (const Bound& b : bound_) {
        const Kind kind = b.spec->kind;
        if (kind != Kind::Frame && kind != Kind::AreaBar) continue;
        if (!b.hwnd || !IsWindowVisible(b.hwnd)) continue;
        const RECT r = box_of(b);
        FillRect(dc, &r, kind == Kind::Frame ? theme::panel_brush() : theme::area_bar_brush());
    }
}

// Only push buttons of the table get the themed face; other notifications and other controls go to
// default handling.
bool FormBinder::on_custom_draw(const NMCUSTOMDRAW* cd, LRESULT& result) {
    if (!cd || cd->hdr.code != static_cast<UINT>(NM_CUSTOMDRAW)) return false;
    const Bound* found = nullptr;
    for (const Bound& b : bound_)
        if (b.hwnd && b.hwnd == cd->hdr.hwndFrom) found = &b;
    if (!found) return false;
    const Kind kind = found->spec->kind;
    if ((kind != Kind::Button && kind != Kind::DefaultButton) || !is_push_button(found->hwnd)) return false;
    // Stages other than pre-erase and pre-paint keep the default answer.
    if (cd->dwDrawStage != CDDS_PREERASE && cd->dwDrawStage != CDDS_PREPAINT) {
        result = CDRF_DODEFAULT;
        return true;
    }
    // The whole face is drawn here, at the first stage the button asks about.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(found->hwnd, GWL_STYLE));
    theme::ButtonLook look;
    // Pushed, focused and disabled are also read from the button itself, since the stage's item
    // state may not carry them.
    look.pushed = (cd->uItemState & CDIS_SELECTED) != 0 ||
                  (SendMessageW(found->hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    look.focused = (cd->uItemState & CDIS_FOCUS) != 0 || GetFocus() == found->hwnd;
    look.disabled = (cd->uItemState & CDIS_DISABLED) != 0 || !IsWindowEnabled(found->hwnd);
    look.hot = (cd->uItemState & CDIS_HOT) != 0;
    look.is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // The recorded caption avoids reading the window text on each paint; without one the window's
    // text is read.
    const std::wstring text = found->caption_shown ? widen(*found->caption_shown) : window_text(found->hwnd);
    const auto button_font = reinterpret_cast<HFONT>(SendMessageW(found->hwnd, WM_GETFONT, 0, 0));
    const COLORREF colour = found->model && found->model->colour ? theme::colorref(*found->model->colour)
                                                                 : theme::palette().text;
    theme::draw_button(cd->hdc, cd->rc, text.c_str(), static_cast<int>(text.size()), button_font, look, colour);
    result = CDRF_SKIPDEFAULT;
    return true;
}

// Reads the user's input into the models and records it as shown, so the next refresh does not
// write the same values back. Labels and buttons have nothing to read.
void FormBinder::collect() {
    for (Bound& b : bound_) {
        if (!b.hwnd || !b.model) continue;
        Control& m = *b.model;
        switch (b.spec->kind) {
        case Kind::Edit:
        case Kind::Password:
            m.text = narrow(window_text(b.hwnd));
            b.text_shown = m.text;
            break;
        case Kind::CheckBox:
        case Kind::Radio:
        case Kind::RadioFirst: {
            bool checked = SendMessageW(b.hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
            static_cast<CheckBox&>(m).checked = checked;
            b.checked_shown = checked;
            break;
        }
        case Kind::Combo: {
            auto& c = static_cast<ComboBox&>(m);
            LRESULT sel = SendMessageW(b.hwnd, CB_GETCURSEL, 0, 0);
            // No selection gives index -1; a non-editable combo then keeps its previous text.
            c.index = sel == CB_ERR ? -1 : static_cast<int>(sel);
            if (c.editable) c.text = narrow(window_text(b.hwnd));
            else if (c.index >= 0) c.text = narrow(combo_item(b.hwnd, c.index));
            b.index_shown = c.index;
            b.text_shown = c.text;
            break;
        }
        default: break;
        }
    }
}

// Handles the parent's messages the binder can serve; false leaves a message to the window's own
// handling.
bool FormBinder::handle_common(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        if (HBRUSH brush = on_ctlcolor(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp))) {
            result = reinterpret_cast<LRESULT>(brush);
            return true;
        }
        return false;
    case WM_DPICHANGED: {
        // The system's suggested rectangle is applied first, so the layout that follows sees the
        // new client size, then HIWORD(wp), the new vertical DPI, drives the relayout.
        auto* r = reinterpret_cast<RECT*>(lp);
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        relayout(HIWORD(wp));
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        if (!parent_) return false;
        paint_background(reinterpret_cast<HDC>(wp));
        // A nonzero result tells the system the background is erased.
        result = 1;
        return true;
    case WM_PAINT: {
        // Only windows with drawn controls take over painting; the others keep the default paint.
        if (!parent_ || !has_drawn_) return false;
        const win32::PaintDc dc(window);
        if (dc) paint_drawn(dc.get());
        result = 0;
        return true;
    }
    // The properties set on the controls and the parent are taken off; false lets destruction
    // continue as usual.
    case WM_DESTROY:
        for (const Bound& b : bound_)
            if (b.hwnd) RemovePropW(b.hwnd, ids::kFontProp);
        if (has_drawn_) {
            RemovePropW(window, ids::kDrawnCutProp);
            for (const Bound& b : bound_)
                if (is_drawn(b.spec->kind)) RemovePropW(window, (ids::kDrawnFitPrefix + std::to_wstring(b.spec->id)).c_str());
        }
        return false;
    case WM_PRINTCLIENT:   // a themed control drawing its parent behind it, or a print of the window
        if (!parent_ || !has_drawn_) return false;
        // The background is painted only when the caller asks for it in lp.
        if (lp & PRF_ERASEBKGND) paint_background(reinterpret_cast<HDC>(wp));
        paint_drawn(reinterpret_cast<HDC>(wp));
        result = 0;
        return true;
    case WM_DRAWITEM:
        if (!on_drawitem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return false;
        result = TRUE;
        return true;
    case WM_NOTIFY: return on_custom_draw(reinterpret_cast<const NMCUSTOMDRAW*>(lp), result);
    default: return false;
    }
}

// Sets colours for the control the message names; a null brush leaves the system's defaults.
HBRUSH FormBinder::on_ctlcolor(HDC dc, HWND ctl) {
    const theme::Palette& p = theme::palette();
    for (const Bound& b : bound_) {
        if (b.hwnd != ctl) continue;
        const std::optional<Rgb> colour = b.model ? b.model->colour : std::nullopt;
        if (on_background(b.spec->kind)) {
            // Disabled labels and boxes grey their text themselves.
            SetTextColor(dc, colour ? theme::colorref(*colour) : p.text);
            SetBkColor(dc, b.on_panel ? p.panel : p.window);
            // Labels and boxes take the panel's or window's background so they blend with what is
            // behind them.
            return b.on_panel ? theme::panel_brush() : theme::window_brush();
        }
        if (b.spec->kind == Kind::Button || b.spec->kind == Kind::DefaultButton) {
            // The corners around a push button's face.
            SetBkColor(dc, b.on_panel ? p.panel : p.window);
            return b.on_panel ? theme::panel_brush() : theme::window_brush();
        }
        // Entry boxes and lists without a model colour keep the system's colours; web panes always
        // take the content colours.
        if (!colour && b.spec->kind != Kind::WebPane) return nullptr;
        SetTextColor(dc, colour ? theme::colorref(*colour) : p.text);
        SetBkColor(dc, p.content);
        return theme::content_brush();
    }
    return nullptr;
}

// Items whose parent is null are the top level; a hidden item is skipped together with everything
// under it, since children are only reached through their parent.
win32::Menu FormBinder::build_menu(std::span<const MenuEntry> table, bool popup) {
    // Builds the items whose parent is `parent` into `menu`, depth first.
    struct Builder {
        std::span<const MenuEntry> table;
        void fill(HMENU menu, const Control* parent) const {
            for (const MenuEntry& item : table) {
                if (item.parent != parent) continue;
                const Control& c = *item.item;
                if (!c.visible) continue;
                std::wstring text = widen(c.text);
                UINT flags = MF_STRING | (c.enabled ? 0u : MF_GRAYED);
                bool has_children = false;
                for (const MenuEntry& child : table)
                    if (child.parent == item.item) has_children = true;
                if (has_children) {
                    win32::Menu sub(CreatePopupMenu());
                    fill(sub.get(), item.item);
                    // the menu destroys the submenu with itself once it holds it
                    if (AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub.get()), text.c_str()))
                        sub.release();
                } else {
                    // Leaf items carry their table id as the command id.
                    AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.id), text.c_str());
                }
            }
        }
    };
    win32::Menu menu(popup ? CreatePopupMenu() : CreateMenu());
    Builder{table}.fill(menu.get(), nullptr);
    return menu;
}

// The text plus one marker each for visible and enabled, per item in table order: tables whose
// items differ in any of these give different signatures. Ids and parents are not part of it.
std::string FormBinder::menu_signature(std::span<const MenuEntry> table) {
    std::string sig;
    for (const MenuEntry& item : table) {
        const Control& c = *item.item;
        sig += c.text;
        sig += c.visible ? '\1' : '\2';
        sig += c.enabled ? '\1' : '\2';
    }
    return sig;
}

}  // namespace qz::ui
