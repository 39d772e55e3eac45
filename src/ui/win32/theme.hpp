#pragma once
// The client's colour scheme, in one place: a warm golden look for window and
// panel backgrounds, the area bar and the push buttons. Entry boxes and lists
// stay white; a colour the form gives a control (a red status text, a delay
// colour in the line list) always wins over the scheme's.
#include <windows.h>

namespace qz::ui::theme {

struct Palette {
    COLORREF window;          // window background: pale cream
    COLORREF panel;           // the status strip
    COLORREF area_bar;        // behind the area titles
    COLORREF frame;           // frame lines: darker gold
    COLORREF text;            // brown-black
    COLORREF text_disabled;
    COLORREF button_top;      // push buttons and area titles: a soft gold gradient
    COLORREF button_bottom;
    COLORREF button_pressed_top;
    COLORREF button_pressed_bottom;
    COLORREF button_edge;
    COLORREF button_default_edge;   // the button Enter presses
    COLORREF content;         // entry boxes, lists, web panes
};

const Palette& palette();

// Brushes of the palette, created once and kept for the program's life.
HBRUSH window_brush();
HBRUSH panel_brush();
HBRUSH area_bar_brush();
HBRUSH content_brush();

// A vertical gradient from top to bottom colour over r.
void fill_gradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom);
// A one-pixel rectangle outline.
void outline(HDC dc, const RECT& r, COLORREF colour);

// A push button face in the scheme: the gradient, the edge (heavier for the
// default button), the caption centred in `text_colour` and the focus mark.
struct ButtonLook {
    bool pushed = false;
    bool focused = false;
    bool disabled = false;
    bool is_default = false;
    bool hot = false;
};
void draw_button(HDC dc, const RECT& r, const wchar_t* text, int length, HFONT font, const ButtonLook& look,
                 COLORREF text_colour);

}  // namespace qz::ui::theme
