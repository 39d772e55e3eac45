// The connection details window on real windows: it shows over its owner
// without blocking it, lists the attempts newest first in a tree view, follows
// the record after a handler, keeps its controls inside it when resized and
// when its DPI changes, copies to the clipboard, works from the keyboard
// alone and hides on Escape. Needs a display (Xvfb); without one the tests
// are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/client_state.hpp"
#include "core/profile.hpp"
#include "platform/sim/sim_ui.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/details_view.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"
#include "windows/details_window.hpp"
#include "win32_support.hpp"

namespace qz {
namespace {

namespace id = ui::ids::details;

// Flattens the tree to one string per item, in shown order: each top-level item, then its direct
// children prefixed with two spaces. Deeper levels are not read. The one 512-character buffer is
// reused for every item, so longer texts come back cut short.
std::vector<std::string> tree_items(HWND tree) {
    std::vector<std::string> out;
    for (HTREEITEM top = TreeView_GetRoot(tree); top; top = TreeView_GetNextSibling(tree, top)) {
        wchar_t buf[512] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = top;
        item.pszText = buf;
        item.cchTextMax = 512;
        TreeView_GetItem(tree, &item);
        out.push_back(ui::narrow(buf));
        for (HTREEITEM c = TreeView_GetChild(tree, top); c; c = TreeView_GetNextSibling(tree, c)) {
            item.hItem = c;
            TreeView_GetItem(tree, &item);
            out.push_back("  " + ui::narrow(buf));
        }
    }
    return out;
}

RECT rect_in_parent(HWND ctl) {
    RECT r{};
    GetWindowRect(ctl, &r);
    // Treats the RECT as two POINTs and maps them from screen coordinates into the parent's client
    // coordinates, so they compare directly with the parent's GetClientRect.
    MapWindowPoints(nullptr, GetParent(ctl), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Members are built in the order listed: the loop needs sync, timers need the loop, app needs
// state, ports, form and timers, and the view needs details and the owner handle. Reordering them
// would hand a constructor an unbuilt object.
struct DetailsViewTest : ::testing::Test {
    ui::UiSync sync;
    ui::Win32EventLoop loop{sync};
    ui::MainWindowHandle main;
    test::SameText textmap;
    SimClipboard clipboard;
    Ports ports;
    ClientState state;
    MainForm main_form;
    MainTimers timers{loop};
    App app{state, build_profile(), ports, main_form, timers};
    ConnectionDetails details{app};
    ui::DetailsView view{sync, details, main};

    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        // The ports are filled here, after the App is built but before any test opens the window.
        ports.loop = &loop;
        ports.textmap = &textmap;
        ports.clipboard = &clipboard;
        WNDCLASSW wc{};
        wc.lpfnWndProc = test::plain_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzDetailsTestOwner";
        // Registering again in a later test fails because the class already exists; the result is
        // ignored and the existing class is used.
        RegisterClassW(&wc);
        main.hwnd = CreateWindowExW(0, L"QzDetailsTestOwner", L"main", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!main.hwnd) GTEST_SKIP() << "no window could be created (no display)";
        ShowWindow(main.hwnd, SW_SHOW);
        // Sends the core's request to show the details to the real window under test.
        details.ops.show = [this] { view.show(); };
        auto& r = state.connection_record;
        // Seeds one failed attempt: a line step, then an end with dial error 691 and its message.
        // The assertions below look for these texts.
        r.begin(AttemptOrigin::User);
        r.note(StepKind::Line, true, 1, "华南地区", "深圳联通01", "127.0.1.8");
        r.finish(kEndDialError, 691, "system text", "错误：691 用户名和密码无法验证");
    }
    void TearDown() override {
        if (main.hwnd) DestroyWindow(main.hwnd);
    }
    HWND tree() { return GetDlgItem(view.hwnd(), id::tv_attempts); }
};

TEST_F(DetailsViewTest, ShowsNewestFirstFollowsTheRecordAndLeavesItsOwnerAtWork) {
    // Opening inside run_handler lets the UiSync draw the window from the record once the handler
    // returns, as a real click would.
    sync.run_handler([&] { details.open(); });
    ASSERT_NE(view.hwnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(view.hwnd()));
    EXPECT_EQ(GetWindow(view.hwnd(), GW_OWNER), main.hwnd);
    EXPECT_TRUE(IsWindowEnabled(main.hwnd)) << "not modal: the main window keeps working";
    EXPECT_EQ(ui::narrow(ui::window_text(view.hwnd())), "连接详情");
    auto items = tree_items(tree());
    // With a single attempt, item 0 is its top-level entry and items 2 and 3 are its children, so
    // the tree must hold at least four items.
    ASSERT_GE(items.size(), 4u);
    EXPECT_NE(items[0].find("深圳联通01"), std::string::npos) << items[0];
    EXPECT_NE(items[2].find("错误：691 用户名和密码无法验证"), std::string::npos) << items[2];
    EXPECT_NE(items[3].find("可能的原因"), std::string::npos) << items[3];

    // A new attempt while the window is open: shown after the next handler.
    sync.run_handler([&] {
        state.connection_record.begin(AttemptOrigin::User);
        state.connection_record.note(StepKind::Line, true, 1, "中转加速", "江苏联通01", "127.0.1.3");
    });
    items = tree_items(tree());
    ASSERT_FALSE(items.empty());
    EXPECT_NE(items[0].find("#2"), std::string::npos) << items[0];
    EXPECT_NE(items[0].find("江苏联通01"), std::string::npos) << items[0];

    // Copy all; Escape (the close box's command) hides the window.
    SendMessageW(view.hwnd(), WM_COMMAND, MAKEWPARAM(id::btn_copyall, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(view.hwnd(), id::btn_copyall)));
    EXPECT_NE(clipboard.text.find("深圳联通01"), std::string::npos);
    EXPECT_NE(clipboard.text.find("江苏联通01"), std::string::npos);
    // Closing hides the window rather than destroying it: the handle stays valid and the form's
    // visible flag is cleared.
    SendMessageW(view.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(view.hwnd()));
    EXPECT_FALSE(details.form.visible);
}

// The keyboard alone: Enter on the tree opens and closes the chosen attempt,
// Tab reaches the copy button and Space presses it, Escape closes.
TEST_F(DetailsViewTest, UsableWithTheKeyboardAlone) {
    sync.run_handler([&] { details.open(); });
    ASSERT_NE(view.hwnd(), nullptr);
    SetForegroundWindow(view.hwnd());
    SetFocus(tree());
    ASSERT_EQ(GetFocus(), tree()) << "the window could not take the focus";
    // Each key is sent as a down and then an up message, with repeat count 1. Each one goes to
    // whichever control has the focus at that moment, so the Space after Tab reaches the button
    // that Tab moved to.
    auto key = [&](UINT vk) {
        for (UINT m : {WM_KEYDOWN, WM_KEYUP}) {
            MSG msg{GetFocus(), m, vk, 1, 0, {}};
            // The message goes through the UiSync's dispatch instead of straight to a window
            // procedure, the way the program's message loop would deliver it.
            sync.dispatch(msg);
        }
    };
    HTREEITEM top = TreeView_GetRoot(tree());
    ASSERT_NE(top, nullptr);
    TreeView_SelectItem(tree(), top);
    const auto expanded = [&] {
        HTREEITEM t = TreeView_GetRoot(tree());
        return t && (TreeView_GetItemState(tree(), t, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    };
    // The starting state is recorded, so the test holds whether the newest attempt begins expanded
    // or collapsed. Two Enters must toggle it and then restore it.
    const bool was = expanded();
    key(VK_RETURN);
    EXPECT_NE(expanded(), was) << "Enter opens or closes the chosen attempt";
    key(VK_RETURN);
    EXPECT_EQ(expanded(), was);

    key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(view.hwnd(), id::btn_copy)) << "Tab goes from the tree to the copy button";
    clipboard.text.clear();
    key(VK_SPACE);
    EXPECT_NE(clipboard.text.find("深圳联通01"), std::string::npos) << "Space presses the copy button";

    key(VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(view.hwnd())) << "Escape closes the window";
}

TEST_F(DetailsViewTest, ControlsStayInsideWhenResizedAndAtAnotherDpi) {
    sync.run_handler([&] { details.open(); });
    ASSERT_NE(view.hwnd(), nullptr);
    // Checks that every control lies within the client area and that the buttons sit below the
    // tree. It returns the tree's rectangle so the caller can compare sizes.
    auto check_inside = [&](const char* when) {
        RECT client{};
        GetClientRect(view.hwnd(), &client);
        for (int ctl : {id::lbl_note, id::tv_attempts, id::btn_copy, id::btn_copyall, id::btn_close}) {
            const RECT r = rect_in_parent(GetDlgItem(view.hwnd(), ctl));
            EXPECT_GE(r.left, 0) << when << " " << ctl;
            EXPECT_GE(r.top, 0) << when << " " << ctl;
            EXPECT_LE(r.right, client.right) << when << " " << ctl;
            EXPECT_LE(r.bottom, client.bottom) << when << " " << ctl;
        }
        // The buttons lie below the tree, side by side.
        const RECT t = rect_in_parent(tree());
        const RECT copy = rect_in_parent(GetDlgItem(view.hwnd(), id::btn_copy));
        const RECT close = rect_in_parent(GetDlgItem(view.hwnd(), id::btn_close));
        EXPECT_LE(t.bottom, copy.top) << when;
        EXPECT_LT(copy.right, close.left) << when;
        return t;
    };
    const RECT small = check_inside("first size");
    SetWindowPos(view.hwnd(), nullptr, 0, 0, 1000, 800, SWP_NOMOVE | SWP_NOZORDER);
    const RECT big = check_inside("larger");
    EXPECT_GT(big.right - big.left, small.right - small.left) << "the tree takes the room";
    EXPECT_GT(big.bottom - big.top, small.bottom - small.top);
    // Not smaller than its minimum.
    SetWindowPos(view.hwnd(), nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    RECT w{};
    GetWindowRect(view.hwnd(), &w);
    EXPECT_GE(w.right - w.left, 400);
    check_inside("smallest");
    // At 192 DPI (the suggested rectangle twice the size).
    RECT suggested{0, 0, 1400, 1000};
    // WM_DPICHANGED carries the new X and Y DPI in the low and high words of wParam, and a pointer
    // to the suggested window rectangle in lParam. Here that rectangle is 1400 by 1000.
    SendMessageW(view.hwnd(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    check_inside("192 dpi");
}

}  // namespace
}  // namespace qz
