// Controls whose texts need more room than the window's table gives them.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/fit_layout.hpp"

namespace qz {

// Lets GoogleTest print a FitRect as {x,y wxh} when an EXPECT_EQ on rectangles fails; it sits in
// namespace qz so argument-dependent lookup finds it.
void PrintTo(const FitRect& r, std::ostream* os) { *os << "{" << r.x << "," << r.y << " " << r.w << "x" << r.h << "}"; }

namespace {

// Places a plain control at x,y,w,h, with need_w and need_h as the room its text asks for. A need
// not above the current size, such as 30x14 in a 40x18 box, moves nothing.
FitItem box(int x, int y, int w, int h, int need_w = 0, int need_h = 0) {
    FitItem it;
    it.at = {x, y, w, h};
    it.need_w = need_w;
    it.need_h = need_h;
    return it;
}
// Containers are the groups that other controls must stay inside, as the no-room case shows.
FitItem group(int x, int y, int w, int h) {
    FitItem it = box(x, y, w, h);
    it.container = true;
    return it;
}
// Shrinkable entries may give up width, as the 423-wide entry does when its left neighbour grows
// by 10.
FitItem entry(int x, int y, int w, int h) {
    FitItem it = box(x, y, w, h);
    it.shrinkable = true;
    return it;
}
FitItem hidden(FitItem it) {
    it.hidden = true;
    return it;
}
// Fixed items are never moved, which forces the left-growing case to take room from the left.
FitItem fixed(FitItem it) {
    it.fixed = true;
    return it;
}

TEST(FitLayout, ATextThatDoesNotFitGetsTheLeastRoomTheLayoutAllowsAndTheRestKeepTheirPlaces) {
    struct Case {
        const char* what;
        std::vector<FitItem> items;
        std::vector<FitRect> want;
    };
    // In the row case the 40-wide box needs 49, so each neighbour to its right shifts by 9 (172 to
    // 181, 250 to 259, 328 to 337) and the last also grows from 108 to its own 120. In the no-room
    // case a need of 200 inside a 100-wide group yields 88 at x=6.
    const Case cases[] = {
        {"texts that fit: nothing moves",
         {group(120, 78, 364, 112), box(130, 131, 40, 18, 30, 14), box(172, 129, 76, 20, 60, 16)},
         {{120, 78, 364, 112}, {130, 131, 40, 18}, {172, 129, 76, 20}}},
        {"free room on the right: the control grows into it",
         {box(10, 10, 100, 20, 130)},
         {{10, 10, 130, 20}}},
        {"a row of options: the neighbours on the right move over, the box under them stays (it has no room)",
         {group(120, 78, 364, 112), box(130, 101, 40, 18), entry(172, 98, 304, 22), box(130, 131, 40, 18, 49),
          box(172, 129, 76, 20), box(250, 129, 76, 20), box(328, 129, 108, 20, 120)},
         {{120, 78, 364, 112}, {130, 101, 40, 18}, {172, 98, 304, 22}, {130, 131, 49, 18}, {181, 129, 76, 20},
          {259, 129, 76, 20}, {337, 129, 120, 20}}},
        {"a column of labels and boxes: the whole column of boxes moves, lined up",
         {box(16, 17, 90, 18), entry(110, 14, 160, 22), box(16, 47, 90, 18, 101), entry(110, 44, 160, 22),
          box(60, 142, 75, 25)},
         {{16, 17, 90, 18}, {119, 14, 160, 22}, {16, 47, 101, 18}, {119, 44, 160, 22}, {60, 142, 75, 25}}},
        {"no room on the right but free room on the left: it grows to the left",
         {box(4, 10, 20, 20), box(60, 10, 40, 20, 60), fixed(box(100, 10, 50, 20))},
         {{4, 10, 20, 20}, {40, 10, 60, 20}, {100, 10, 50, 20}}},
        {"no room anywhere but an entry box beside it: the box gives up width on its left",
         {box(4, 10, 60, 20, 70), entry(64, 10, 423, 20)},
         {{4, 10, 70, 20}, {74, 10, 413, 20}}},
        {"no room at all: it gets what there is and stays inside its group",
         {group(0, 0, 100, 50), box(10, 10, 70, 20, 200)},
         {{0, 0, 100, 50}, {6, 10, 88, 20}}},
        {"a hidden neighbour is not in the way",
         {box(94, 170, 120, 20, 150), hidden(box(214, 170, 100, 20))},
         {{94, 170, 150, 20}, {214, 170, 100, 20}}},
        {"a wrapping text grows down into the room above the buttons",
         {box(8, 6, 363, 44, 0, 52), box(90, 60, 80, 25)},
         {{8, 6, 363, 52}, {90, 60, 80, 25}}},
    };
    // In the column case both entries move from 110 to 119 together, so the two rows stay lined up
    // even though only one label grew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitRules rules;
        rules.client_w = 491;
        rules.client_h = 400;
        // All cases share one 491x400 client area. The result holds one rectangle per item in
        // input order, hidden and container items included.
        EXPECT_EQ(fit_layout(c.items, rules), c.want);
    }
}

}  // namespace
}  // namespace qz
