// The exception boundaries of the window thread and of the event loop's
// worker threads, on real windows and threads: what a message, a handler or a
// worker run throws is reported, and the window and the loop live on.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fault_ring.hpp"
#include "core/forms.hpp"
#include "core/worker.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/window_base.hpp"

namespace qz::ui {
namespace {

constexpr UINT kThrow = WM_APP + 5;
constexpr UINT kAnswer = WM_APP + 6;

struct ThrowingWindow final : WindowBase {
    FaultRing faults;
    bool make() { return create_window(0, L"QzBoundaryProbe", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr); }
    bool on_message(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        if (msg == kThrow) throw std::runtime_error("paint failed");
        if (msg == kAnswer) {
            result = 42;
            return true;
        }
        return false;
    }
    ErrorReport* error_report() override { return &faults; }
};

TEST(WindowBoundary, AMessageThatThrowsIsReportedAndTheWindowLivesOn) {
    ThrowingWindow w;
    ASSERT_TRUE(w.make());
    EXPECT_EQ(SendMessageW(w.hwnd(), kThrow, 0, 0), 0);   // the default handling's answer
    EXPECT_TRUE(IsWindow(w.hwnd()));
    EXPECT_EQ(SendMessageW(w.hwnd(), kAnswer, 0, 0), 42);
    const auto seen = w.faults.entries();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].where, "window message 0x8005");
    EXPECT_EQ(seen[0].what, "paint failed");
}

struct NameForm : Form {
    NameForm() { add("name", name); }
    Edit name;
};
namespace name_ids {
enum : int { name = 11 };
}
constexpr Binding<NameForm> kTable[] = {QZ_CONTROL(NameForm, name_ids, name, {0, 0, 100, 20})};

// The handler dispatch: a handler that throws ends there, is reported to the
// UiSync's log, and the windows are still drawn from their forms after it.
TEST(HandlerBoundary, AHandlerThatThrowsIsReportedAndTheWindowIsStillRefreshed) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
    UiSync sync;
    NameForm form;
    {
        FormBinder binder(sync, form, bind_table(form, kTable));
        binder.create(parent);
        sync.run_handler([&] {
            form.name.text = "changed before the fault";
            throw std::runtime_error("handler failed");
        });
        wchar_t text[64] = {};
        GetWindowTextW(GetDlgItem(parent, 11), text, 64);
        EXPECT_EQ(std::wstring(text), L"changed before the fault");
        const auto seen = sync.errors().recent().entries();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].where, "handler");
        EXPECT_EQ(seen[0].what, "handler failed");
        bool ran = false;
        sync.run_handler([&] { ran = true; });
        EXPECT_TRUE(ran);
    }
    DestroyWindow(parent);
}

// The loop's worker threads: a run that throws is reported at the thread's
// entry, its Worker counts it as ended, and the loop's timers and posted work
// go on; a tick that throws is reported like any handler.
TEST(Win32EventLoopBoundary, AThrowingRunAndAThrowingTickAreReportedAndTheLoopGoesOn) {
    UiSync sync;
    Win32EventLoop loop(sync);
    Worker w(loop, Worker::Mode::Exclusive);
    ASSERT_TRUE(w.start([]() -> int { throw std::runtime_error("reply unreadable"); }, [](int) {}));
    auto& log = sync.errors().recent();
    EXPECT_TRUE(loop.wait_until([&] { return !w.busy() && log.total() == 1; }, 5000));
    int ticks = 0;
    Timer& t = loop.timer("Timer2", 20, [&] {
        if (++ticks == 1) throw std::runtime_error("tick failed");
    });
    t.enable();
    int got = 0;
    ASSERT_TRUE(w.start([] { return 9; }, [&](int v) { got = v; }));
    EXPECT_TRUE(loop.wait_until([&] { return got == 9 && ticks >= 2; }, 5000));
    const auto seen = log.entries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].where, "worker thread");
    EXPECT_EQ(seen[0].what, "reply unreadable");
    EXPECT_EQ(seen[1].where, "handler");
    EXPECT_EQ(seen[1].what, "tick failed");
}

// A run still under way when its loop ends comes back to nothing: the loop's
// poster is closed, so the late result is dropped instead of being posted to
// a loop that is gone.
TEST(Win32EventLoopBoundary, ARunThatEndsAfterTheLoopPostsNothing) {
    UiSync sync;
    std::atomic<bool> returned{false};
    bool delivered = false;
    Poster poster;
    {
        Win32EventLoop loop(sync);
        poster = loop.poster();
        Worker w(loop, Worker::Mode::Replace);
        w.start(
            [&returned] {
                Sleep(200);
                returned = true;
                return 1;
            },
            [&](int) { delivered = true; });
        EXPECT_EQ(loop.workers_running(), 1);
    }
    for (int i = 0; i < 100 && !returned.load(); ++i) Sleep(20);
    Sleep(50);
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(poster.post([] {}));
}

}  // namespace
}  // namespace qz::ui
