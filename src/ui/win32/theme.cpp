/*
 * Holds the client's colour scheme: a fixed palette, brushes made from it on first use and kept in
 * function-local statics, and colour arithmetic for form colours, opacity blends and linear mixes.
 * The drawing helpers borrow the DC's stock DC_BRUSH by setting its colour and then putting the
 * old colour back, so no GDI object is made per call. draw_button builds a push button from
 * fill_gradient and outline, then adds the caption and the focus mark.
 */
#include "ui/win32/theme.hpp"

#include "catalogue/line_list.hpp"
#include "platform/win32/handles.hpp"
#include "ui/win32/control_ids.hpp"

namespace qz::ui::theme {

namespace {

// The values are given by position, so their order must match the member order of Palette.
constexpr Palette kPalette{
    RGB(0xF7, 0xF0, 0xDC),   // window
    RGB(0xEC, 0xDD, 0xB4),   // panel
    RGB(0xE8, 0xD6, 0xA4),   // area_bar
    RGB(0xB0, 0x8A, 0x3C),   // frame
    RGB(0x2E, 0x24, 0x14),   // text
    RGB(0x9C, 0x8C, 0x6C),   // text_disabled
    RGB(0xFB, 0xEE, 0xC6),   // button_top
    RGB(0xE6, 0xC8, 0x7C),   // button_bottom
    RGB(0xDC, 0xBA, 0x68),   // button_pressed_top
    RGB(0xEE, 0xD8, 0x9C),   // button_pressed_bottom
    RGB(0xA8, 0x84, 0x38),   // button_edge
    RGB(0x6E, 0x52, 0x1C),   // button_default_edge
    RGB(0xFF, 0xFF, 0xFF),   // content
};

HBRUSH solid(COLORREF c) { return CreateSolidBrush(c); }

// Moves num/den of the way from a to b in each channel; a channel going from 0 to 255 with 1/3
// gives 85, and num 0 gives a unchanged.
COLORREF mix(COLORREF a, COLORREF b, int num, int den) {
    auto ch = [&](int x, int y) { return x + (y - x) * num / den; };
    return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}

}  // namespace

const Palette& palette() { return kPalette; }

// The form keeps red in the high byte, while a COLORREF keeps it in the low byte; 0x112233 unpacks
// to red 0x11, green 0x22 and blue 0x33.
COLORREF colorref(Rgb rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Alpha 255 gives over and 0 gives under; a channel of 200 over 100 at alpha 128 gives (25600 +
// 12700) / 255 = 150.
COLORREF blend(COLORREF over, COLORREF under, int alpha) {
    auto ch = [&](int o, int u) { return (o * alpha + u * (255 - alpha)) / 255; };
    return RGB(ch(GetRValue(over), GetRValue(under)), ch(GetGValue(over), GetGValue(under)),
               ch(GetBValue(over), GetBValue(under)));
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    // Putting the previous colour back leaves the DC as the caller had it.
    const COLORREF was = SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, was);
}

LineListColours line_list_colours() {
    const COLORREF row = GetSysColor(COLOR_WINDOW);
    const COLORREF selection = colorref(kLineListSelectionColour);
    return {row, GetSysColor(COLOR_WINDOWTEXT), RGB(0xE3, 0xE3, 0xE3), blend(selection, row, kLineListSelectionBlend),
            selection};
}

HBRUSH window_brush() {
    // Made on the first call and never deleted.
    static const HBRUSH brush = solid(kPalette.window);
    return brush;
}

HBRUSH panel_brush() {
    static const HBRUSH brush = solid(kPalette.panel);
    return brush;
}

HBRUSH area_bar_brush() {
    static const HBRUSH brush = solid(kPalette.area_bar);
    return brush;
}

HBRUSH content_brush() {
    static const HBRUSH brush = solid(kPalette.content);
    return brush;
}

void fill_gradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    // An empty or inverted rectangle draws nothing, which also keeps h above zero for the band
    // arithmetic below.
    if (r.bottom <= r.top || r.right <= r.left) return;
    // One call for the whole face (a button is painted often: no brush per band).
    TRIVERTEX v[2] = {};
    v[0].x = r.left;
    v[0].y = r.top;
    // COLOR16 channels are 16 bits, so the 8-bit value goes into the high byte: 0xF7 becomes
    // 0xF700.
    v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
    v[1].x = r.right;
    v[1].y = r.bottom;
    v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
    // Vertex 0 is the upper-left corner and vertex 1 is the lower-right corner.
    GRADIENT_RECT rect{0, 1};
    // gdi32's own entry (msimg32's GradientFill forwards to it): no DLL to load.
    if (GdiGradientFill(dc, v, 2, &rect, 1, GRADIENT_FILL_RECT_V)) return;
    // A device that takes no gradient: bands of the DC's own brush.
    const int h = r.bottom - r.top;
    // There are at most 32 bands, and a face shorter than 32 pixels gets one band per row.
    const int bands = h < 32 ? h : 32;
    const win32::SelectedObject brush(dc, GetStockObject(DC_BRUSH));
    const COLORREF was = GetDCBrushColor(dc);
    for (int i = 0; i < bands; ++i) {
        // Band edges are integer fractions of h, so the bands meet without gaps; with h 100, band
        // 0 covers rows 0 to 3 and band 1 covers rows 3 to 6.
        RECT band{r.left, r.top + h * i / bands, r.right, r.top + h * (i + 1) / bands};
        // The fraction i/(bands-1) makes the first band the top colour and the last band the
        // bottom colour; a single band divides by 1 and gets the top colour.
        SetDCBrushColor(dc, mix(top, bottom, i, bands > 1 ? bands - 1 : 1));
        FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    SetDCBrushColor(dc, was);
}

void outline(HDC dc, const RECT& r, COLORREF colour) {
    const COLORREF was = SetDCBrushColor(dc, colour);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, was);
}

void draw_button(HDC dc, const RECT& r, const wchar_t* text, int length, HFONT font, const ButtonLook& look,
                 COLORREF text_colour) {
    const Palette& p = kPalette;
    RECT face = r;
    // A pushed face comes first; a hot face that is enabled has its bottom brought a third of the
    // way back towards the top.
    if (look.pushed) fill_gradient(dc, face, p.button_pressed_top, p.button_pressed_bottom);
    else if (look.hot && !look.disabled) fill_gradient(dc, face, p.button_top, mix(p.button_bottom, p.button_top, 1, 3));
    else fill_gradient(dc, face, p.button_top, p.button_bottom);
    outline(dc, face, look.is_default ? p.button_default_edge : p.button_edge);
    // The default button gets a second outline one pixel inside the first.
    if (look.is_default) {
        RECT inner = face;
        InflateRect(&inner, -1, -1);
        outline(dc, inner, p.button_default_edge);
    }
    RECT label = face;
    InflateRect(&label, -ids::kButtonTextInset, 0);
    // A pushed caption shifts one pixel right and down.
    if (look.pushed) OffsetRect(&label, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.disabled ? p.text_disabled : text_colour);
    // With null or empty text, no font is selected and no text is drawn.
    if (text && length > 0) {
        const win32::SelectedObject label_font(dc, font);
        DrawTextW(dc, text, length, &label, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
    }
    if (look.focused) {
        RECT f = face;
        InflateRect(&f, -3, -3);
        SetTextColor(dc, p.text);
        DrawFocusRect(dc, &f);
    }
}

}  // namespace qz::ui::theme
