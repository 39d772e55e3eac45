// The window thread's event loop and the form binder, on real windows.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "core/commands.hpp"
#include "core/forms.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/theme.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"
#include "ui/win32/window_base.hpp"

namespace qz::ui {
namespace {

TEST(Win32EventLoop, TimersFireOnlyWhileEnabledAndANewIntervalRestartsThePhase) {
    UiSync sync;
    Win32EventLoop loop(sync);
    int fast = 0, never = 0, restarted = 0;
    Timer& t_fast = loop.timer("fast", 50, [&] { ++fast; });
    loop.timer("never", 50, [&] { ++never; });
    Timer& t_restart = loop.timer("restart", 400, [&] { ++restarted; });
    t_fast.enable();
    t_restart.enable();
    loop.wait_responsive(300);
    // At 300 ms into a 400 ms phase a new interval starts the count again.
    t_restart.set_interval(400);
    t_restart.enable();   // already enabled: keeps the new phase
    loop.wait_responsive(250);
    EXPECT_GE(fast, 3);
    EXPECT_EQ(never, 0);
    EXPECT_EQ(restarted, 0);
    t_fast.disable();
    int before = fast;
    loop.wait_responsive(200);
    EXPECT_EQ(fast, before);
    EXPECT_FALSE(t_fast.enabled());
    EXPECT_EQ(t_restart.interval(), 400);
}

TEST(Win32EventLoop, PostedWorkRunsOnTheWindowThreadAndClosingEndsTheWait) {
    UiSync sync;
    Win32EventLoop loop(sync);
    const DWORD window_thread = GetCurrentThreadId();
    DWORD ran_on = 0;
    std::thread worker([&] {
        loop.post([&] {
            ran_on = GetCurrentThreadId();
            loop.set_closing();
        });
    });
    const DWORD start = GetTickCount();
    loop.wait_responsive(10000);
    worker.join();
    EXPECT_EQ(ran_on, window_thread);
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_TRUE(loop.closing());
}

// The start does not wait for the loop's message window: it is made at the
// loop's first use on the window thread (a pass of messages with no work
// waiting is none). Work another thread posted before then runs once it is
// made, on the window thread.
TEST(Win32EventLoop, TheMessageWindowIsMadeAtFirstUseAndWorkPostedBeforeArrives) {
    auto message_window = [] { return FindWindowExW(HWND_MESSAGE, nullptr, L"QzEventLoopWindow", nullptr); };
    UiSync sync;
    Win32EventLoop loop(sync);
    Timer& unused = loop.timer("unused", 50, [] {});
    loop.pump();   // the login window's creation lets the messages run
    EXPECT_EQ(message_window(), nullptr);
    const DWORD window_thread = GetCurrentThreadId();
    DWORD ran_on = 0;
    std::thread([&] { loop.post([&] { ran_on = GetCurrentThreadId(); }); }).join();
    EXPECT_EQ(message_window(), nullptr);
    EXPECT_TRUE(loop.wait_until([&] { return ran_on != 0; }, 3000));
    EXPECT_EQ(ran_on, window_thread);
    EXPECT_NE(message_window(), nullptr);
    EXPECT_EQ(message_window(), loop.window());
    EXPECT_FALSE(unused.enabled());
}

// Where the messages of the ordering test are written down.
std::vector<std::string>* g_order = nullptr;

LRESULT CALLBACK order_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 7 && g_order) {
        g_order->push_back("message");
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Work posted while posted work runs waits its turn behind the messages
// already posted to the thread (a window's first-pass message among them).
TEST(Win32EventLoop, WorkPostedByPostedWorkComesAfterMessagesAlreadyWaiting) {
    UiSync sync;
    Win32EventLoop loop(sync);
    WNDCLASSW wc{};
    wc.lpfnWndProc = order_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QzOrderTest";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, L"QzOrderTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(other, nullptr);
    std::vector<std::string> order;
    g_order = &order;
    loop.post([&] {
        order.push_back("first");
        loop.post([&] { order.push_back("posted by first"); });
    });
    PostMessageW(other, WM_APP + 7, 0, 0);
    EXPECT_TRUE(loop.wait_until([&] { return order.size() == 3; }, 3000));
    g_order = nullptr;
    DestroyWindow(other);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "message", "posted by first"}));
}

struct TestForm : Form {
    TestForm() {
        add("name", name);
        add("tick", tick);
        add("box", box);
        add("label", label);
        box.items = {"one", "two", "three"};
        box.index = 0;
        box.editable = false;
    }
    Edit name;
    Label label;
    CheckBox tick;
    ComboBox box;
};

namespace test_ids {
enum : int { name = 11, tick = 12, box = 13, label = 14 };
}
constexpr Binding<TestForm> kTable[] = {
    QZ_CONTROL(TestForm, test_ids, name, {0, 0, 100, 20}),
    QZ_CONTROL(TestForm, test_ids, tick, {0, 30, 100, 20}),
    QZ_CONTROL(TestForm, test_ids, box, {0, 60, 100, 20}),
    QZ_CONTROL(TestForm, test_ids, label, {0, 90, 100, 20}),
};

class BinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        // Under Wine a window needs an X display (run the suite under xvfb-run).
        if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
        form.caption = "窗口";
        form.name.text = "用户";
        form.tick.checked = true;
        binder.create(parent);
    }
    void TearDown() override {
        if (parent) DestroyWindow(parent);
    }
    HWND ctl(int id) { return GetDlgItem(parent, id); }

    UiSync sync;
    TestForm form;
    FormBinder binder{sync, form, bind_table(form, kTable)};
    HWND parent = nullptr;
};

TEST_F(BinderTest, ControlsShowTheFormAndTheUsersInputGoesBack) {
    EXPECT_EQ(narrow(window_text(parent)), "窗口");
    EXPECT_EQ(narrow(window_text(ctl(11))), "用户");
    EXPECT_EQ(SendMessageW(ctl(12), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(ctl(13), CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(ctl(13), CB_GETCURSEL, 0, 0), 0);

    // The user types, unticks and chooses.
    SetWindowTextW(ctl(11), L"张三");
    SendMessageW(ctl(12), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(ctl(13), CB_SETCURSEL, 2, 0);
    sync.run_handler([&] {
        EXPECT_EQ(form.name.text, "张三");
        EXPECT_FALSE(form.tick.checked);
        EXPECT_EQ(form.box.index, 2);
        EXPECT_EQ(form.box.text, "three");
        form.label.text = "done";
        form.label.enabled = false;
        form.tick.visible = false;
    });
    EXPECT_EQ(narrow(window_text(ctl(14))), "done");
    EXPECT_FALSE(IsWindowEnabled(ctl(14)));
    EXPECT_EQ(GetWindowLongPtrW(ctl(12), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(narrow(window_text(ctl(11))), "张三");
}

// The text messages a window gets (through a subclass).
struct TextTraffic {
    int reads = 0, writes = 0;
};

LRESULT CALLBACK count_text(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* t = reinterpret_cast<TextTraffic*>(data);
    if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) ++t->reads;
    if (msg == WM_SETTEXT) ++t->writes;
    return DefSubclassProc(h, msg, wp, lp);
}

// Captions (a label's, a check box's, the window's title) are set when the
// form's text changes and never read back: the refresh runs after every
// handler and at every tick.
TEST_F(BinderTest, CaptionsAreSetOnlyWhenTheFormChangesThemAndNeverReadBack) {
    TextTraffic label, tick, title;
    const std::pair<HWND, TextTraffic*> watched[] = {{ctl(14), &label}, {ctl(12), &tick}, {parent, &title}};
    for (const auto& [h, t] : watched) SetWindowSubclass(h, count_text, 1, reinterpret_cast<DWORD_PTR>(t));
    binder.refresh();
    binder.refresh();
    form.label.text = "新的";
    form.tick.text = "记住";
    form.caption = "标题";
    binder.refresh();
    binder.refresh();
    for (const auto& [h, t] : watched) RemoveWindowSubclass(h, count_text, 1);
    for (const TextTraffic* t : {&label, &tick, &title}) {
        EXPECT_EQ(t->reads, 0);
        EXPECT_EQ(t->writes, 1);
    }
    EXPECT_EQ(narrow(window_text(ctl(14))), "新的");
    EXPECT_EQ(narrow(window_text(ctl(12))), "记住");
    EXPECT_EQ(narrow(window_text(parent)), "标题");
}

// The tool tips a window's controls owns: made with the first control that
// has a hint, none for a window without hints.
std::vector<HWND> tooltips_of(HWND owner) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{owner, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t cls[64];
            if (GetClassNameW(w, cls, 64) && lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == s->owner)
                s->found.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(BinderTest, AToolTipIsMadeOnlyForAWindowWithHints) {
    EXPECT_TRUE(tooltips_of(parent).empty());

    HWND hinted = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hinted, nullptr);
    {
        TestForm with_hint;
        with_hint.label.hint = "说明";
        FormBinder hinted_binder{sync, with_hint, bind_table(with_hint, kTable)};
        hinted_binder.create(hinted);
        const std::vector<HWND> tips = tooltips_of(hinted);
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_EQ(SendMessageW(tips[0], TTM_GETTOOLCOUNT, 0, 0), 1);
    }
    DestroyWindow(hinted);
}

// The area bar's hint shows over the whole bar: over its title buttons (one
// tool each, made and dropped with them) and over the bar between them.
TEST_F(BinderTest, TheAreaBarsHintCoversItsTitles) {
    struct BarForm : Form {
        BarForm() { add("bar", bar); }
        AreaBar bar;
    } bar_form;
    static constexpr Binding<BarForm> kBarTable[] = {control<&BarForm::bar>("bar", 21, {0, 0, 112, 200})};
    bar_form.bar.hint = "选择你需要连接的国家或地区";
    bar_form.bar.items = {{"华东地区", false, std::nullopt}, {"华北地区", false, std::nullopt}, {"中转加速", false, std::nullopt}};
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    {
        FormBinder bar_binder{sync, bar_form, bind_table(bar_form, kBarTable)};
        bar_binder.create(window);
        const std::vector<HWND> tips = tooltips_of(window);
        ASSERT_EQ(tips.size(), 1u);
        auto tools = [&] {
            std::vector<std::pair<HWND, std::string>> out;   // a title button's tool, or the bar's (null)
            const int n = static_cast<int>(SendMessageW(tips[0], TTM_GETTOOLCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                wchar_t text[256] = {};
                TTTOOLINFOW ti{};
                ti.cbSize = sizeof ti;
                ti.lpszText = text;
                if (!SendMessageW(tips[0], TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&ti))) continue;
                HWND tool = (ti.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(ti.uId) : nullptr;
                wchar_t cls[32] = {};
                if (tool) GetClassNameW(tool, cls, 32);
                out.emplace_back(lstrcmpiW(cls, L"Button") == 0 ? tool : nullptr, narrow(text));
            }
            return out;
        };
        auto titles = [&] {
            std::vector<HWND> out;
            for (int i = 0; i < 3; ++i)
                if (HWND h = GetDlgItem(window, ids::kAreaBarFirst + i)) out.push_back(h);
            return out;
        };
        const auto shown = tools();
        ASSERT_EQ(titles().size(), 3u);
        ASSERT_EQ(shown.size(), 4u);
        for (const auto& [tool, text] : shown) EXPECT_EQ(text, "选择你需要连接的国家或地区");
        for (HWND title : titles())
            EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const auto& t) { return t.first == title; }), 1);
        // The bar between the titles: a tool that is not a title's.
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& t) { return t.first == nullptr; }), 1);

        // Fewer areas: the dropped title's tool goes with it.
        bar_form.bar.items.pop_back();
        bar_binder.refresh();
        EXPECT_EQ(titles().size(), 2u);
        EXPECT_EQ(tools().size(), 3u);
    }
    DestroyWindow(window);
}

TEST_F(BinderTest, TypingDuringAHandlersWaitSurvivesTheRefreshUnlessTheFormChanges) {
    // A refresh before a wait, then the user types; the handler's closing
    // refresh must not put the old text back.
    binder.refresh();
    SetWindowTextW(ctl(11), L"typed");
    binder.refresh();
    EXPECT_EQ(narrow(window_text(ctl(11))), "typed");
    // A controller that sets the text wins.
    form.name.text = "reset";
    binder.refresh();
    EXPECT_EQ(narrow(window_text(ctl(11))), "reset");
}

// The timers refresh the windows several times a second: a coloured label is
// repainted when its colour changes, not on every refresh.
TEST_F(BinderTest, AColouredLabelIsRepaintedOnlyWhenItsColourChanges) {
    ShowWindow(parent, SW_SHOWNA);
    UpdateWindow(parent);
    HWND label = ctl(14);
    auto pending = [label] {
        RECT r{};
        return GetUpdateRect(label, &r, FALSE) != FALSE;
    };
    ASSERT_FALSE(pending());
    form.label.colour = 0xFF0000;
    binder.refresh();
    EXPECT_TRUE(pending()) << "a new colour is drawn";
    ValidateRect(label, nullptr);
    binder.refresh();
    binder.refresh();
    EXPECT_FALSE(pending()) << "the same colour is not drawn again";
    form.label.colour = 0x008000;
    binder.refresh();
    EXPECT_TRUE(pending()) << "another colour is drawn";
    ValidateRect(label, nullptr);
    form.label.colour.reset();
    binder.refresh();
    EXPECT_TRUE(pending()) << "back to the scheme's colour";
}

// The colour scheme answers WM_CTLCOLOR* for labels and boxes; a colour the
// form gives wins over it; entry boxes keep the system's white unless the
// form colours them.
TEST_F(BinderTest, TheFormsColourWinsOverTheSchemeAndEntryBoxesStayWhite) {
    const theme::Palette& p = theme::palette();
    struct Case {
        int id;
        std::optional<Rgb> colour;
        bool answered;
        COLORREF text;
    };
    const Case cases[] = {
        {14, std::nullopt, true, p.text},             // label: the scheme
        {14, 0xFF0000, true, RGB(0xFF, 0, 0)},        // label: red status text
        {12, std::nullopt, true, p.text},             // check box: the scheme
        {11, std::nullopt, false, 0},                 // entry box: the system's own
        {11, 0x0000FF, true, RGB(0, 0, 0xFF)},        // entry box coloured by the form
    };
    for (const Case& c : cases) {
        form.label.colour.reset();
        form.name.colour.reset();
        if (c.id == 14) form.label.colour = c.colour;
        if (c.id == 11) form.name.colour = c.colour;
        HDC dc = GetDC(ctl(c.id));
        SetTextColor(dc, RGB(1, 2, 3));
        HBRUSH brush = binder.on_ctlcolor(dc, ctl(c.id));
        EXPECT_EQ(brush != nullptr, c.answered) << c.id;
        if (c.answered) {
            EXPECT_EQ(GetTextColor(dc), c.text) << c.id;
        } else {
            EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3)) << c.id;
        }
        if (c.id == 14 || c.id == 12) {
            EXPECT_EQ(brush, theme::window_brush()) << c.id;
        }
        ReleaseDC(ctl(c.id), dc);
    }
}

// A window of the layer destroyed from outside (with its parent) lets go of
// its object, which is told and may then go without touching it.
TEST_F(BinderTest, AWindowDestroyedWithItsParentLetsGoOfItsObject) {
    struct Probe final : WindowBase {
        std::vector<UINT> seen;
        int destroyed = 0;
        bool make(HWND p) {
            return create_window(0, L"QzLayerProbe", L"", WS_CHILD, 0, 0, 10, 10, p, nullptr) != nullptr;
        }
        bool on_message(UINT msg, WPARAM, LPARAM, LRESULT&) override {
            seen.push_back(msg);
            return false;
        }
        void on_destroyed() override { ++destroyed; }
    };
    Probe probe;
    ASSERT_TRUE(probe.make(parent));
    EXPECT_EQ(probe.seen.front(), static_cast<UINT>(WM_NCCREATE)) << "the object hears its window from the start";
    EXPECT_NE(std::find(probe.seen.begin(), probe.seen.end(), static_cast<UINT>(WM_CREATE)), probe.seen.end());
    DestroyWindow(parent);
    parent = nullptr;
    EXPECT_EQ(probe.hwnd(), nullptr);
    EXPECT_EQ(probe.destroyed, 1);
    EXPECT_EQ(probe.seen.back(), static_cast<UINT>(WM_NCDESTROY));
}

// Captions the window draws itself: a label and a group box with no windows
// of their own.
struct DrawnForm : Form {
    DrawnForm() {
        add("caption", caption);
        add("box", box);
        caption.text = "用户名:";
        box.text = "登陆";
    }
    Label caption;
    GroupBox box;
};

constexpr Binding<DrawnForm> kDrawnTable[] = {
    control<&DrawnForm::box>("box", 21, {10, 50, 200, 100}, drawn),
    control<&DrawnForm::caption>("caption", 22, {10, 10, 120, 20}, drawn),
};

class DrawnCaptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
        binder.create(parent);
    }
    void TearDown() override {
        if (parent) DestroyWindow(parent);
    }
    RECT box(int x, int y, int w, int h) const {
        return {binder.scale(x), binder.scale(y), binder.scale(x + w), binder.scale(y + h)};
    }
    // The window's client area as the binder draws it (background, then the
    // drawn captions): pixels in r that are not the background.
    int drawn_pixels(const RECT& r, COLORREF only = CLR_INVALID) {
        RECT client{};
        GetClientRect(parent, &client);
        HDC screen = GetDC(parent);
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ old = SelectObject(mem, bitmap);
        LRESULT result = 0;
        EXPECT_TRUE(binder.handle_common(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem),
                                         PRF_CLIENT | PRF_ERASEBKGND, result));
        const COLORREF background = GetPixel(mem, client.right - 1, client.bottom - 1);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = GetPixel(mem, x, y);
                if (only != CLR_INVALID ? c == only : c != background) ++n;
            }
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        ReleaseDC(parent, screen);
        return n;
    }

    UiSync sync;
    DrawnForm form;
    FormBinder binder{sync, form, bind_table(form, kDrawnTable)};
    HWND parent = nullptr;
};

TEST_F(DrawnCaptionTest, DrawnWhileVisibleWithNoWindowOfTheirOwn) {
    EXPECT_EQ(GetDlgItem(parent, 21), nullptr);
    EXPECT_EQ(GetDlgItem(parent, 22), nullptr);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr) << "no child window at all";
    const RECT label = box(10, 10, 120, 20);
    const RECT top_line = box(10, 50, 200, 20);       // the group box's caption and top line
    const RECT bottom_line = box(10, 149, 200, 1);
    const RECT inside = box(20, 75, 180, 60);
    EXPECT_GT(drawn_pixels(label), 0) << "the label's text";
    EXPECT_GT(drawn_pixels(top_line), 0) << "the group box's caption and frame";
    EXPECT_GT(drawn_pixels(bottom_line, theme::palette().frame), 0) << "the frame's bottom line";
    EXPECT_EQ(drawn_pixels(inside), 0) << "nothing inside the frame";

    form.caption.visible = false;
    form.box.visible = false;
    binder.refresh();
    EXPECT_EQ(drawn_pixels(label), 0) << "a hidden label is not drawn";
    EXPECT_EQ(drawn_pixels(top_line), 0) << "a hidden group box is not drawn";

    form.caption.visible = true;
    form.caption.colour = 0xFF0000;
    binder.refresh();
    EXPECT_GT(drawn_pixels(label, RGB(0xFF, 0, 0)), 0) << "the form's colour";
}

TEST_F(DrawnCaptionTest, RepaintedOnlyWhenWhatItShowsChanges) {
    ShowWindow(parent, SW_SHOWNA);
    UpdateWindow(parent);
    const RECT label = box(10, 10, 120, 20);
    auto pending = [&] {
        RECT r{};
        if (!GetUpdateRect(parent, &r, FALSE)) return false;
        RECT both{};
        return IntersectRect(&both, &r, &label) != FALSE;
    };
    ValidateRect(parent, nullptr);
    binder.refresh();
    EXPECT_FALSE(pending()) << "the same text is not drawn again";
    form.caption.text = "User name:";
    binder.refresh();
    EXPECT_TRUE(pending()) << "a new text is drawn";
    ValidateRect(parent, nullptr);
    form.caption.enabled = false;
    binder.refresh();
    EXPECT_TRUE(pending()) << "greyed";
}

// Readers outside the program (the layout check) learn from the window how
// many drawn captions do not fit their box.
TEST_F(DrawnCaptionTest, ACutCaptionIsToldOnTheWindow) {
    auto cut = [&] { return reinterpret_cast<INT_PTR>(GetPropW(parent, ids::kDrawnCutProp)) - 1; };
    EXPECT_EQ(cut(), 0);
    form.caption.text = "a caption far too long for its one hundred and twenty pixels";
    binder.refresh();
    EXPECT_EQ(cut(), 1);
    form.box.text = "a group box caption far too long for the two hundred pixels of its box";
    binder.refresh();
    EXPECT_EQ(cut(), 2);
    form.caption.visible = false;
    binder.refresh();
    EXPECT_EQ(cut(), 1) << "a hidden caption is not cut";
}

// A control's own font is declared with its entry: made at the window's DPI,
// made again when the DPI changes, and owned by the binder (the controls of
// the window keep the message font).
TEST(BinderFonts, AnEntrysOwnFontFollowsTheWindowsDpi) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
    struct FontForm : Form {
        Label message, plain;
        Button bold;
    } form;
    static constexpr Binding<FontForm> kFontTable[] = {
        control<&FontForm::message>("message", 41, {0, 0, 200, 40}, FontSpec{L"Arial", 12, false}),
        control<&FontForm::bold>("bold", 42, {0, 50, 90, 30}, FontSpec{nullptr, 15, true}),
        control<&FontForm::plain>("plain", 43, {0, 90, 90, 20}),
    };
    UiSync sync;
    FormBinder binder{sync, form, bind_table(form, kFontTable)};
    ASSERT_TRUE(binder.create(parent));
    auto font_of = [&](const Control& c) {
        LOGFONTW lf{};
        const auto f = reinterpret_cast<HFONT>(SendMessageW(binder.control(c), WM_GETFONT, 0, 0));
        EXPECT_NE(f, nullptr);
        GetObjectW(f, sizeof lf, &lf);
        return lf;
    };
    for (const UINT dpi : {binder.dpi(), 144u}) {
        if (dpi != binder.dpi()) binder.relayout(dpi);
        SCOPED_TRACE(dpi);
        const LOGFONTW message = font_of(form.message), bold = font_of(form.bold), plain = font_of(form.plain);
        EXPECT_EQ(std::wstring(message.lfFaceName), L"Arial");
        EXPECT_EQ(message.lfHeight, -MulDiv(12, static_cast<int>(dpi), 96));
        EXPECT_EQ(bold.lfHeight, -MulDiv(15, static_cast<int>(dpi), 96));
        EXPECT_EQ(bold.lfWeight, FW_BOLD);
        EXPECT_EQ(std::wstring(bold.lfFaceName), std::wstring(plain.lfFaceName)) << "the message font's face";
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(binder.control(form.plain), WM_GETFONT, 0, 0)),
                  binder.font(false));
    }
    DestroyWindow(parent);
}

// A window whose table or commands do not resolve is refused before anything
// is shown: a control it declares but never makes, a command of no control or
// event, a push button or a window event without a command, two controls on
// one id, a member the table does not show.
struct ProbeForm : Form {
    ProbeForm() { caption = "probe"; }
    Edit name;
    Button ok;
    LineListView list;
    Label extra;
};

namespace probe_ids {
enum : int { name = 31, ok = 32, list = 33, extra = 34 };
}
constexpr Binding<ProbeForm> kProbeTable[] = {
    QZ_CONTROL(ProbeForm, probe_ids, name, {0, 0, 100, 20}),
    QZ_CONTROL(ProbeForm, probe_ids, ok, {0, 30, 100, 20}),
    QZ_CONTROL(ProbeForm, probe_ids, list, {0, 60, 100, 60}),
};
// The extra label on the name box's id.
constexpr Binding<ProbeForm> kSharedIdTable[] = {
    QZ_CONTROL(ProbeForm, probe_ids, name, {0, 0, 100, 20}),
    QZ_CONTROL(ProbeForm, probe_ids, ok, {0, 30, 100, 20}),
    QZ_CONTROL(ProbeForm, probe_ids, list, {0, 60, 100, 60}),
    control<&ProbeForm::extra>("extra", probe_ids::name, {0, 130, 100, 20}),
};

class ProbeWindow final : public FormWindow {
public:
    ProbeWindow(UiSync& sync, ProbeForm& form, std::span<const Binding<ProbeForm>> table)
        : FormWindow(sync, form, bind_table(form, table)), form_(form) {}
    using FormWindow::inert;
    using FormWindow::on;
    using FormWindow::own_commands;
    bool make_list = true;

protected:
    void make_hosted() override {
        if (!make_list) return;
        const HWND list = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 60, 100, 60, hwnd(), nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
        binder().host(form_.list, list);
    }

private:
    ProbeForm& form_;
};

// Everything a probe window needs to resolve.
void resolve_all(ProbeWindow& w, ProbeForm& f) {
    w.on(f.ok, [] {});
    w.on(kEnterEvent, [] {});
    w.on(kEscapeEvent, [] {});
    w.on(kCloseEvent, [] {});
}

TEST(BindingRefusal, AWindowThatDoesNotResolveIsNotMade) {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe) GTEST_SKIP() << "no window can be created here (no display)";
    DestroyWindow(probe);

    const struct Case {
        const char* what;
        std::span<const Binding<ProbeForm>> table;
        std::function<void(ProbeWindow&, ProbeForm&)> setup;
        const char* refused;   // the start of the problem told; nullptr: made
    } cases[] = {
        {"everything resolves", kProbeTable, resolve_all, nullptr},
        {"a declared control the window never makes", kProbeTable,
         [](ProbeWindow& w, ProbeForm& f) {
             resolve_all(w, f);
             w.make_list = false;
         },
         "list: the window made no control for it"},
        {"a command of no control or event", kProbeTable,
         [](ProbeWindow& w, ProbeForm& f) {
             resolve_all(w, f);
             w.own_commands().bind("okk", [] {});
         },
         "okk: a command of no control"},
        {"a push button without a command", kProbeTable,
         [](ProbeWindow& w, ProbeForm& f) {
             w.on(kEnterEvent, [] {});
             w.on(kEscapeEvent, [] {});
             w.on(kCloseEvent, [] {});
         },
         "ok: a push button with no command"},
        {"a window event without a command", kProbeTable,
         [](ProbeWindow& w, ProbeForm& f) {
             w.on(f.ok, [] {});
             w.on(kEnterEvent, [] {});
             w.on(kEscapeEvent, [] {});
         },
         "FormClose: an event with no command"},
        {"two controls on one id", kSharedIdTable, resolve_all, "extra: its id 31 is taken"},
        {"a member the table does not show", kProbeTable,
         [](ProbeWindow& w, ProbeForm& f) {
             resolve_all(w, f);
             w.on(f.extra, [] {});
         },
         "a member the table does not show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiSync sync;
        ProbeForm form;
        ProbeWindow window(sync, form, c.table);
        c.setup(window, form);
        const bool made = window.create({L"QzProbeWindow", 200, 200, WS_OVERLAPPEDWINDOW, 0}, nullptr);
        const std::vector<std::string>& told = window.binder().unresolved();
        if (!c.refused) {
            EXPECT_TRUE(made);
            EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told.front());
            EXPECT_NE(window.hwnd(), nullptr);
            continue;
        }
        EXPECT_FALSE(made);
        EXPECT_EQ(window.hwnd(), nullptr) << "nothing of a refused window stays";
        EXPECT_EQ(told.size(), 1u);
        if (!told.empty()) {
            EXPECT_EQ(told.front().rfind(c.refused, 0), 0u) << told.front();
        }
    }
}

// With refusal off (the product's release build) the window is made with what
// resolves; what did not is still told.
TEST(BindingRefusal, WithRefusalOffTheWindowIsMadeWithWhatResolves) {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe) GTEST_SKIP() << "no window can be created here (no display)";
    DestroyWindow(probe);
    UiSync sync;
    sync.refuse_unresolved = false;
    ProbeForm form;
    ProbeWindow window(sync, form, kProbeTable);
    resolve_all(window, form);
    window.make_list = false;
    EXPECT_TRUE(window.create({L"QzProbeWindow", 200, 200, WS_OVERLAPPEDWINDOW, 0}, nullptr));
    EXPECT_NE(window.binder().control(form.name), nullptr);
    ASSERT_EQ(window.binder().unresolved().size(), 1u);
}

}  // namespace
}  // namespace qz::ui
