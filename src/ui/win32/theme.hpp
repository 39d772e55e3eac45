#pragma once
// The client's colour scheme, in one place: a warm golden look for window and
// panel backgrounds, the area bar and the push buttons. Entry boxes and lists
// stay white; a colour the form gives a control (a red status text, a delay
// colour in the line list) always wins over the scheme's. The line list's own
// colours (rows, grid, selection) and the conversions from the forms' colours
// are here too.
#include <windows.h>

#include "core/forms.hpp"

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

// A form's colour (0xRRGGBB) as GDI takes it.
COLORREF colorref(Rgb rgb);
// `over` laid on `under` with an opacity of alpha/255.
COLORREF blend(COLORREF over, COLORREF under, int alpha);
// A solid fill of r (the DC's own brush: nothing made or freed per call).
void fill(HDC dc, const RECT& r, COLORREF colour);

// The line list `vt1`: rows in the system's window colours, light grey grid
// lines, the selected row the catalogue's selection colour blended over the
// row and outlined in it. A cell's own colour (the delay colours) wins.
struct LineListColours {
    COLORREF row;             // a row's background
    COLORREF text;            // a row's text
    COLORREF grid;            // the line under each row
    COLORREF selected_row;    // the selected row's background
    COLORREF selection_edge;  // the selected row's outline
};
LineListColours line_list_colours();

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
