// The speed-test window TForm1 on real windows: the single-line test shows it
// next to the main window and its list box fills line by line while the
// echoes are still running; closing hides it; the retry button runs again.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalogue/line_list.hpp"
#include "catalogue/speed_test.hpp"
#include "core/client_state.hpp"
#include "core/forms.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/speed_view.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"
#include "win32_support.hpp"

namespace qz::ui {
namespace {

// Each echo takes 40 ms and answers with its number as the time.
struct SlowIcmp : IcmpEcho {
    std::atomic<int> sent{0};
    IcmpEchoResult echo(const IcmpEchoRequest&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        IcmpEchoResult r;
        r.status = IcmpStatus::Reply;
        r.replies = 1;
        r.rtt_ms = static_cast<std::uint32_t>(++sent);
        return r;
    }
};

std::vector<std::string> list_box_lines(HWND box) {
    std::vector<std::string> out;
    const LRESULT count = SendMessageW(box, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring s(static_cast<std::size_t>(SendMessageW(box, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        s.resize(static_cast<std::size_t>(SendMessageW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()))));
        out.push_back(narrow(s));
    }
    return out;
}

class SpeedViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        // The main window stands in as the owner.
        handle.hwnd = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 100, 50, 400, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        // Under Wine a window needs an X display (run the suite under xvfb-run).
        if (!handle.hwnd) GTEST_SKIP() << "no window can be created here (no display)";
        main.IPAddrTxt.text = "线路A,备用";
        main.AreaTxt2.text = "华东";
        main.left = 100;
        main.top = 50;
        test.ops.catalogue_value = [](const std::string&, const std::string&) -> std::optional<std::string> {
            return std::string("127.0.0.9,99%");
        };
        test.ops.decode_address = [](const std::string& s) { return s; };
        test.ops.show_speed_form = [this] { view.show(); };
    }
    void TearDown() override {
        if (handle.hwnd) DestroyWindow(handle.hwnd);
    }
    HWND list_box() { return GetDlgItem(view.hwnd(), ids::speed::ListBox1); }
    HWND button() { return GetDlgItem(view.hwnd(), ids::speed::Button1); }

    UiSync sync;
    Win32EventLoop loop{sync};
    ClientState state;
    MainForm main;
    test::SameText mapper;
    LineList list{state, main, mapper, nullptr};
    Timer& timer1 = loop.timer("Timer1", 2000, [] {});
    SlowIcmp icmp;
    SpeedTestForm speed_form;
    SpeedTest test{state, main, speed_form, list, loop, timer1, icmp, mapper, nullptr};
    MainWindowHandle handle;
    SpeedView view{sync, speed_form, test, handle};
};

TEST_F(SpeedViewTest, LinesAppearOneByOneInAWindowNextToTheMainWindow) {
    // A timer of the window thread looks at the list box while the series runs.
    std::vector<int> seen;
    Timer& watch = loop.timer("watch", 15, [&] {
        if (view.hwnd()) seen.push_back(static_cast<int>(SendMessageW(list_box(), LB_GETCOUNT, 0, 0)));
    });
    watch.enable();
    sync.run_handler([&] { test.cesuClick(); });
    watch.disable();

    ASSERT_NE(view.hwnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(view.hwnd()));
    EXPECT_EQ(GetWindow(view.hwnd(), GW_OWNER), handle.hwnd);
    EXPECT_EQ(narrow(window_text(view.hwnd())), "速度测试");
    EXPECT_EQ(narrow(window_text(button())), "重新测试");
    RECT r{};
    GetWindowRect(view.hwnd(), &r);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(list_box_lines(list_box()),
              (std::vector<std::string>{"线路A:  time=1 ms", "线路A:  time=2 ms", "线路A:  time=3 ms",
                                        "线路A:  time=4 ms", "线路A:  time=5 ms", "线路A:  time=6 ms",
                                        "线路A:  time=7 ms"}));
    // Partial lists were on screen while the echoes were still running.
    int partial = 0;
    for (int n : seen)
        if (n > 0 && n < 7) ++partial;
    EXPECT_GE(partial, 3);
    EXPECT_TRUE(main.cesu.enabled);
}

TEST_F(SpeedViewTest, CloseHidesRetryRunsAgainAndTextsFollowTheLanguage) {
    sync.run_handler([&] { test.cesuClick(); });
    ASSERT_NE(view.hwnd(), nullptr);
    HWND window = view.hwnd();

    // The close box hides the window; the next test shows the same one again,
    // placed next to the main window even after the user moved it.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(speed_form.visible);
    SetWindowPos(window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    state.LangCode = 2;
    main.left = 200;
    sync.run_handler([&] { test.cesuClick(); });
    EXPECT_EQ(view.hwnd(), window);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 500);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(narrow(window_text(window)), "Test Speed");
    EXPECT_EQ(narrow(window_text(button())), "Retry Test");
    EXPECT_EQ(list_box_lines(list_box()).size(), 7u);
    EXPECT_EQ(list_box_lines(list_box()).back(), "线路A:  time=14 ms");

    // The retry button clears the list and runs the series again.
    SendMessageW(button(), BM_CLICK, 0, 0);
    const auto lines = list_box_lines(list_box());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front(), "线路A:  time=15 ms");
    EXPECT_EQ(icmp.sent.load(), 21);

    // Escape hides it too.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    EXPECT_FALSE(IsWindowVisible(window));
}

}  // namespace
}  // namespace qz::ui
