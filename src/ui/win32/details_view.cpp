// The connection details window: a note, the tree of attempts and the three
// buttons; the tree fills what the window's size leaves.
#include "ui/win32/details_view.hpp"

#include <algorithm>

#include <commctrl.h>

#include "core/forms.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/wide.hpp"
#include "ui/win32/window_base.hpp"
#include "windows/details_window.hpp"

namespace qz::ui {

namespace {

namespace id = ids::details;

// 96-DPI client pixels at the window's first size; on_layout places them
// again for the size the user gives it.
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 420;
// Margins and sizes are 96-DPI values; on_layout scales each through the binder before placing
// anything.
constexpr int kMargin = 8;
constexpr int kNoteHeight = 20;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 26;
// The smallest client area the user may drag the window to; WM_GETMINMAXINFO turns it into an
// outer window size.
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 220;

// First positions only. At the first 640-pixel width the buttons' x values equal on_layout's
// right-aligned sums: 640-8-110 = 522, 640-2*118 = 404, 640-3*118 = 286.
constexpr Binding<DetailsForm> kDetailsTable[] = {
    QZ_CONTROL(DetailsForm, id, lbl_note, {8, 8, 624, 20}),
    QZ_CONTROL(DetailsForm, id, tv_attempts, {8, 32, 624, 340}),
    QZ_CONTROL(DetailsForm, id, btn_copy, {286, 384, 110, 26}),
    QZ_CONTROL(DetailsForm, id, btn_copyall, {404, 384, 110, 26}),
    QZ_CONTROL(DetailsForm, id, btn_close, {522, 384, 110, 26}),
};

}  // namespace

// A resizable window with no modal loop, bound to the same form that ConnectionDetails fills. Its
// tree is a native tree view, filled from the form's TreeList whenever that list's revision moves.
struct DetailsView::Impl final : FormWindow {
    Impl(UiSync& s, ConnectionDetails& d, MainWindowHandle& o)
        : FormWindow(s, d.form, bind_table(d.form, kDetailsTable)), details(d), form(d.form), owner(o) {
        on(form.btn_copy, [this] { details.btn_copyClick(); });
        on(form.btn_copyall, [this] { details.btn_copyallClick(); });
        on(form.btn_close, [this] { details.btn_closeClick(); });
        on(kEscapeEvent, [this] { details.btn_closeClick(); });
        on(kCloseEvent, [this] { details.btn_closeClick(); });
        // Enter opens or closes the chosen attempt.
        on(kEnterEvent, [this] { toggle_selected(); });
        inert(form.lbl_note);
        inert(form.tv_attempts);
    }

    ConnectionDetails& details;
    DetailsForm& form;
    MainWindowHandle& owner;
    // Null until make_hosted succeeds and again after destruction; fill_tree and on_layout skip
    // the tree while it is null.
    HWND tree = nullptr;
    // The TreeList revision last drawn. tree_shown_once forces the first fill even when both
    // revisions are still 0.
    std::uint64_t tree_revision = 0;
    bool tree_shown_once = false;
    bool filling = false;   // the tree's own notifications while it is filled are not the user's

    // The window is made on first show only. The refresh hook is attached after creation, and
    // on_layout runs once so the controls fit the real client size rather than the table's.
    bool create_window_here() {
        if (!create({ids::kDetailsClass, kClientWidth, kClientHeight,
                     WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_CONTROLPARENT},
                    owner.hwnd))
            return false;
        binder().on_refreshed = [this] { follow_form(); };
        on_layout();
        return true;
    }

    void make_hosted() override {
        // The tree takes the position and id that the table gives tv_attempts, so the binder can
        // find it through host like any bound control.
        const ControlSpec& s = *binder().spec_of(form.tv_attempts);
        tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | TVS_HASBUTTONS |
                                   TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                               binder().scale(s.x), binder().scale(s.y), binder().scale(s.w), binder().scale(s.h),
                               hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleW(nullptr),
                               nullptr);
        if (!tree) return;
        SendMessageW(tree, WM_SETFONT, reinterpret_cast<WPARAM>(binder().font(false)), FALSE);
        binder().host(form.tv_attempts, tree);
    }

    // The controls for the window's size: the note on top, the buttons at
    // the bottom right, the tree between.
    void on_layout() override {
        if (!hwnd()) return;
        RECT rc{};
        GetClientRect(hwnd(), &rc);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int m = binder().scale(kMargin), bw = binder().scale(kButtonWidth), bh = binder().scale(kButtonHeight);
        const int note_h = binder().scale(kNoteHeight);
        auto put = [&](const Control& c, int x, int y, int cw, int ch) {
            if (HWND ctl = binder().control(c))
                SetWindowPos(ctl, nullptr, x, y, std::max(cw, 1), std::max(ch, 1), SWP_NOZORDER | SWP_NOACTIVATE);
        };
        put(form.lbl_note, m, m, w - 2 * m, note_h);
        const int buttons_y = h - m - bh;
        // The tree spans from under the note to one margin above the buttons. At 640x420 unscaled:
        // buttons_y = 420-8-26 = 386 and top = 8+20+4 = 32, so the height is 386-8-32 = 346.
        // std::max keeps every size at least 1 when the window is tiny.
        put(form.tv_attempts, m, m + note_h + binder().scale(4), w - 2 * m, buttons_y - m - (m + note_h + binder().scale(4)));
        // The buttons are placed right to left, each one button width plus a margin further from
        // the right edge.
        put(form.btn_close, w - m - bw, buttons_y, bw, bh);
        put(form.btn_copyall, w - 2 * (m + bw), buttons_y, bw, bh);
        put(form.btn_copy, w - 3 * (m + bw), buttons_y, bw, bh);
        // The tree gets the binder's font again on each layout, with redraw, so a DPI change
        // reaches it as well.
        if (tree) SendMessageW(tree, WM_SETFONT, reinterpret_cast<WPARAM>(binder().font(false)), TRUE);
    }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        switch (msg) {
        case WM_SIZE:
            on_layout();
            // Returning false leaves the message to default processing after relaying out.
            return false;
        case WM_GETMINMAXINFO: {
            auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
            RECT r{0, 0, binder().scale(kMinWidth), binder().scale(kMinHeight)};
            // The minimum client rectangle is grown by the window's current styles and DPI, so
            // 400x220 stays the client size whatever frame the window has.
            AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_STYLE)), FALSE,
                                     static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_EXSTYLE)), binder().dpi());
            mm->ptMinTrackSize.x = r.right - r.left;
            mm->ptMinTrackSize.y = r.bottom - r.top;
            result = 0;
            return true;
        }
        case WM_NOTIFY: {
            const auto* nm = reinterpret_cast<const NMHDR*>(lp);
            // Deleting, inserting and selecting items while filling raise these same
            // notifications; without the guard they would write the rebuilt state back into the
            // form.
            if (nm->hwndFrom != tree || filling) return false;
            // What the user chose and opened goes into the form as it
            // happens (the tree is the form's already: nothing to redraw).
            const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lp);
            auto& nodes = form.tv_attempts.nodes;
            // Every item, steps included, carries its attempt's index. Choosing a step therefore
            // selects its attempt, and indexes outside the list are ignored.
            const int node = static_cast<int>(tv->itemNew.lParam);
            if (node < 0 || node >= static_cast<int>(nodes.size())) return false;
            if (nm->code == TVN_SELCHANGEDW) form.tv_attempts.selected = node;
            // Only top-level items record expansion, because the form keeps one expanded flag per
            // attempt.
            if (nm->code == TVN_ITEMEXPANDEDW && TreeView_GetParent(tree, tv->itemNew.hItem) == nullptr)
                nodes[node].expanded = (tv->action & TVE_EXPAND) != 0;
            return false;
        }
        default: return false;
        }
    }

    void toggle_selected() {
        auto& t = form.tv_attempts;
        if (t.selected < 0 || t.selected >= static_cast<int>(t.nodes.size())) return;
        t.nodes[t.selected].expanded = !t.nodes[t.selected].expanded;
        // Bumping the revision makes fill_tree rebuild the tree with the flipped state.
        ++t.revision;
    }

    // The tree from the form: rebuilt when the form's tree changed.
    void fill_tree() {
        const TreeList& t = form.tv_attempts;
        // The tree is rebuilt only the first time or when the form's tree changed, so unrelated
        // refreshes keep the user's scroll position.
        if (!tree || (tree_shown_once && tree_revision == t.revision)) return;
        filling = true;
        SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
        TreeView_DeleteAllItems(tree);
        // Each item carries its attempt's node number, the steps too.
        auto insert = [this](HTREEITEM parent, const std::string& line, std::size_t node) {
            std::wstring text = widen(line);
            TVINSERTSTRUCTW ins{};
            ins.hParent = parent;
            ins.hInsertAfter = TVI_LAST;
            ins.item.mask = TVIF_TEXT | TVIF_PARAM;
            ins.item.pszText = text.data();
            ins.item.lParam = static_cast<LPARAM>(node);
            return TreeView_InsertItem(tree, &ins);
        };
        HTREEITEM selected = nullptr;
        for (std::size_t i = 0; i < t.nodes.size(); ++i) {
            const TreeNode& n = t.nodes[i];
            HTREEITEM parent = insert(TVI_ROOT, n.text, i);
            for (const std::string& line : n.children) insert(parent, line, i);
            // Expansion comes after the children are inserted, because an item with no children
            // cannot be expanded.
            if (n.expanded) TreeView_Expand(tree, parent, TVE_EXPAND);
            if (static_cast<int>(i) == t.selected) selected = parent;
        }
        // If the form's selected index is out of range, nothing is selected.
        if (selected) TreeView_SelectItem(tree, selected);
        SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(tree, nullptr, TRUE);
        filling = false;
        tree_revision = t.revision;
        tree_shown_once = true;
    }

    // After every refresh: the record's news in the form, the tree, and the
    // window's visibility.
    void follow_form() {
        if (!hwnd()) return;
        details.update();
        const bool shown = IsWindowVisible(hwnd()) != FALSE;
        // follow_form only hides the window; making it visible is left to show.
        if (!form.visible) {
            if (shown) ShowWindow(hwnd(), SW_HIDE);
            return;
        }
        fill_tree();
    }

    void on_destroyed() override {
        tree = nullptr;
        // Clearing the flag makes a recreated window fill its new tree even though the revision
        // did not change.
        tree_shown_once = false;
    }
};

DetailsView::DetailsView(UiSync& sync, ConnectionDetails& details, MainWindowHandle& owner)
    : impl_(std::make_unique<Impl>(sync, details, owner)) {}

DetailsView::~DetailsView() = default;

void DetailsView::show() {
    Impl& m = *impl_;
    // The window is created lazily; if creation fails, show does nothing.
    if (!m.hwnd() && !m.create_window_here()) return;
    m.binder().refresh();
    // A minimized window is restored rather than merely shown.
    ShowWindow(m.hwnd(), IsIconic(m.hwnd()) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(m.hwnd());
    if (m.tree) SetFocus(m.tree);
    UpdateWindow(m.hwnd());
}

HWND DetailsView::hwnd() const { return impl_->hwnd(); }

}  // namespace qz::ui
