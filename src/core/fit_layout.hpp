#pragma once
// Where a window's controls go when some of their texts need more room than
// the window's table gives them (a longer language, a font that does not
// scale exactly with the DPI). Pixels of the window at its DPI; nothing here
// knows a window system.
//
// A control whose text fits keeps its place and size. One that is too narrow
// grows to the right into free room; where a neighbour on its row is in the
// way, the neighbours to its right move over (with the controls lined up
// under them in one column, when the whole column can move), else it grows
// to the left into free room, else the entry box next to it gives up width
// on its left. One that is too low grows down into free room. Nothing passes
// the edge of the group or window it lies in; a control that cannot get all
// the room it needs gets what there is.
#include <span>
#include <vector>

namespace qz {

struct FitRect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const FitRect&) const = default;
};

struct FitItem {
    FitRect at;              // where the table puts it
    int need_w = 0;          // the width its text needs (0: no text to fit)
    int need_h = 0;          // the height its text needs (0: no text to fit)
    bool container = false;  // a group or panel: holds what lies inside it
    bool fixed = false;      // placed by someone else: never grown or moved (still in the way)
    bool shrinkable = false; // an entry box or list: may give up width on its left
    bool hidden = false;     // not shown: neither fitted, moved nor in the way
};

struct FitRules {
    int client_w = 0, client_h = 0;   // the window's client area
    int gap = 2;                      // the least space kept between neighbours (less when the table has less)
    int group_margin = 6;             // kept inside a group's frame
    int client_margin = 4;            // kept inside the window's edge
    int min_shrunk_percent = 70;      // an entry box keeps at least this much of its width
};

// The rectangles, one per item, in the items' order (which is also the
// order the controls are fitted in: a row left to right).
std::vector<FitRect> fit_layout(std::span<const FitItem> items, const FitRules& rules);

}  // namespace qz
