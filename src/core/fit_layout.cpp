/*
 * Fits each control's rectangle to the room its text needs, working on a copy of the table's
 * rectangles. The constructor finds each item's enclosing group once, from the table positions.
 * run then visits the items in order and widens or deepens any shown, non-fixed item that is
 * smaller than its need. Widening tries free room on the right, then pushing the neighbours on the
 * right, then room on the left, then shrinking the nearest entry box. Each step reads the
 * rectangles as earlier items already left them. Deepening only takes free room below.
 */
#include "core/fit_layout.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace qz {

namespace {

// Edges count as inside, so an item flush with its container's frame is still held by it.
bool holds(const FitRect& outer, const FitRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

class Fitter {
public:
    Fitter(std::span<const FitItem> items, const FitRules& rules)
        : items_(items), rules_(rules), r_(items.size()), parent_(items.size(), -1) {
        for (std::size_t i = 0; i < items.size(); ++i) r_[i] = items[i].at;
        // Each item's group: the smallest container holding it as the table
        // places it.
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The smallest holding area wins; because the test is a strict less-than, the lowest
            // index wins among equal areas. An item that no container holds keeps -1 and is
            // bounded by the client area instead.
            long long best = LLONG_MAX;
            for (std::size_t k = 0; k < items.size(); ++k) {
                if (k == i || !items[k].container || !holds(items[k].at, items[i].at)) continue;
                const long long area = static_cast<long long>(items[k].at.w) * items[k].at.h;
                // Two containers with the same rectangle would each hold the other, so a later
                // index is never taken as the parent of an earlier one. E.g. containers 0 and 1
                // both at {0,0,100,100}: parent_[0] stays -1 and parent_[1] becomes 0.
                if (area < best && !(items[i].container && items[i].at == items[k].at && k > i)) {
                    best = area;
                    parent_[i] = static_cast<int>(k);
                }
            }
        }
    }

    std::vector<FitRect> run() {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const FitItem& it = items_[i];
            // Fixed and hidden items are never resized. Fixed ones still block their neighbours
            // through level(). An item whose need is 0, or already met, passes both tests
            // untouched.
            if (it.fixed || it.hidden) continue;
            if (it.need_w > r_[i].w) widen(i, it.need_w - r_[i].w);
            if (it.need_h > r_[i].h) deepen(i, it.need_h - r_[i].h);
        }
        return r_;
    }

private:
    // Two shown items in the same group.
    bool level(std::size_t a, std::size_t b) const {
        // Fixed items pass this test, so they stay obstacles; hidden ones never do.
        return a != b && parent_[a] == parent_[b] && !items_[a].hidden && !items_[b].hidden;
    }
    bool rows_meet(std::size_t a, std::size_t b) const {
        // Open overlap of the vertical spans: rectangles that only touch at an edge do not share a
        // row.
        return r_[a].y < r_[b].bottom() && r_[b].y < r_[a].bottom();
    }
    bool columns_meet(std::size_t a, std::size_t b) const {
        return r_[a].x < r_[b].right() && r_[b].x < r_[a].right();
    }
    // The space kept before a neighbour `gap0` pixels away.
    int keep(int gap0) const { return std::clamp(gap0, 0, rules_.gap); }

    int limit_right(std::size_t i) const {
        const int p = parent_[i];
        // The result is never below the item's current right edge, so an item already past the
        // margin gets zero room, not negative room. E.g. client_w 300 and margin 4 give 296; an
        // item ending at 298 gets 298.
        const int edge = p < 0 ? rules_.client_w - rules_.client_margin : r_[p].right() - rules_.group_margin;
        return std::max(edge, r_[i].right());
    }
    int limit_left(std::size_t i) const {
        const int p = parent_[i];
        const int edge = p < 0 ? rules_.client_margin : r_[p].x + rules_.group_margin;
        return std::min(edge, r_[i].x);
    }
    int limit_bottom(std::size_t i) const {
        const int p = parent_[i];
        const int edge = p < 0 ? rules_.client_h - rules_.client_margin : r_[p].bottom() - rules_.group_margin;
        return std::max(edge, r_[i].bottom());
    }

    // How far the item's right edge may go: to its nearest neighbour on the
    // right (less the gap kept) or its group's edge.
    int right_edge(std::size_t i, const std::vector<bool>& moving) const {
        int edge = limit_right(i);
        for (std::size_t j = 0; j < r_.size(); ++j) {
            // Only neighbours starting at or past the item's right edge count. Items in the moving
            // set are skipped, so a block that moves together does not block itself. With gap 2
            // and a right edge of 100: a neighbour at 103 keeps 2, giving an edge of 101; a
            // neighbour at 101 keeps 1, giving 100 and no room.
            if (!level(i, j) || moving[j] || !rows_meet(i, j) || r_[j].x < r_[i].right()) continue;
            edge = std::min(edge, r_[j].x - keep(r_[j].x - r_[i].right()));
        }
        return edge;
    }

    // Moves the neighbours right by `shift` when they (and, with `columns`,
    // the items lined up under them) all have the room.
    bool push(std::size_t i, const std::vector<std::size_t>& row, int shift, bool columns) {
        std::vector<bool> moving(r_.size(), false);
        for (std::size_t j : row) moving[j] = true;
        // Every shown sibling whose left edge equals a row member's x joins the move, even one on
        // another row.
        if (columns) {
            for (std::size_t j : row)
                for (std::size_t k = 0; k < r_.size(); ++k)
                    if (k != i && level(i, k) && !moving[k] && r_[k].x == r_[j].x) moving[k] = true;
        }
        for (std::size_t m = 0; m < r_.size(); ++m) {
            if (!moving[m]) continue;
            // One fixed item or container in the set refuses the whole push. All checks run before
            // any shift, so nothing has moved yet.
            if (items_[m].fixed || items_[m].container) return false;
            if (r_[m].right() + shift > right_edge(m, moving)) return false;
        }
        for (std::size_t m = 0; m < r_.size(); ++m)
            if (moving[m]) r_[m].x += shift;
        return true;
    }

    void widen(std::size_t i, int dx) {
        std::vector<std::size_t> row;   // the neighbours on the right
        std::size_t nearest = r_.size();
        for (std::size_t j = 0; j < r_.size(); ++j) {
            if (!level(i, j) || !rows_meet(i, j) || r_[j].x < r_[i].right()) continue;
            row.push_back(j);
            // The leftmost neighbour, which an entry box may later shrink; r_.size() means there
            // is none.
            if (nearest == r_.size() || r_[j].x < r_[nearest].x) nearest = j;
        }
        const std::vector<bool> none(r_.size(), false);
        // Free room on the right with every neighbour in place, clamped at 0.
        const int room = std::max(0, right_edge(i, none) - r_[i].right());
        if (room >= dx) {
            r_[i].w += dx;
            return;
        }
        // What the right-hand room lacks; pushing or shrinking must supply exactly this much.
        const int shift = dx - room;
        // The push that takes the neighbours' columns along is tried first, then the row alone.
        if (!row.empty() && (push(i, row, shift, true) || push(i, row, shift, false))) {
            r_[i].w += dx;
            return;
        }
        // Free room on the left.
        int left_edge = limit_left(i);
        for (std::size_t j = 0; j < r_.size(); ++j) {
            if (!level(i, j) || !rows_meet(i, j) || r_[j].right() > r_[i].x) continue;
            // Neighbours on the left keep the same gap rule as those on the right.
            left_edge = std::max(left_edge, r_[j].right() + keep(r_[i].x - r_[j].right()));
        }
        const int left_room = std::max(0, r_[i].x - left_edge);
        if (room + left_room >= dx) {
            // All the right-hand room is used first and only the rest comes from the left. E.g. dx
            // 20, room 5, left_room 30: x moves left 15 and the width grows 20.
            r_[i].x -= dx - room;
            r_[i].w += dx;
            return;
        }
        // The entry box next to it gives up width on its left.
        if (nearest != r_.size() && items_[nearest].shrinkable && !items_[nearest].fixed &&
            (r_[nearest].w - shift) * 100 >= items_[nearest].at.w * rules_.min_shrunk_percent) {
            r_[nearest].x += shift;
            r_[nearest].w -= shift;
            r_[i].w += dx;
            return;
        }
        // What there is.
        r_[i].x -= left_room;
        r_[i].w += room + left_room;
    }

    void deepen(std::size_t i, int dy) {
        int edge = limit_bottom(i);
        for (std::size_t j = 0; j < r_.size(); ++j) {
            if (!level(i, j) || !columns_meet(i, j) || r_[j].y < r_[i].bottom()) continue;
            edge = std::min(edge, r_[j].y - keep(r_[j].y - r_[i].bottom()));
        }
        // Nothing is moved. With a neighbour below at bottom+6 and gap 2, the edge is bottom+4, so
        // a need of 10 more gets 4.
        r_[i].h += std::min(dy, std::max(0, edge - r_[i].bottom()));
    }

    // A view of the caller's items, valid only during fit_layout, which builds and runs the Fitter
    // in one expression.
    std::span<const FitItem> items_;
    const FitRules& rules_;
    // The working rectangles: changed in place as items are fitted, and returned by run.
    std::vector<FitRect> r_;
    // The index of each item's group, or -1 for the client area. It is set at construction from
    // the table positions, not from the moved ones.
    std::vector<int> parent_;
};

}  // namespace

std::vector<FitRect> fit_layout(std::span<const FitItem> items, const FitRules& rules) {
    return Fitter(items, rules).run();
}

}  // namespace qz
