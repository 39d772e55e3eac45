#pragma once
// The window thread's event loop: SetTimer on a hidden message window, posted
// work through PostMessage, the responsive wait on PeekMessage. The message
// window is made on the window thread at the loop's first use there (a timer
// started, work posted or run, a wait) or by window(); work another thread
// posts before then waits in the queue and is sent for when it is made. A
// pass of messages (pump) with no such work waiting makes none.
//
// Worker runs (run_worker) each get a thread the loop keeps. Their entry is an
// exception boundary: what the work throws is reported to the UiSync's log.
// When the loop ends, its posters close first (a result that comes back later
// is dropped), the runs that have returned are joined and those still under
// way are left to end by themselves (each request carries its deadline); they
// hold nothing of the loop's.
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "core/event_loop.hpp"
#include "ui/win32/window_base.hpp"

namespace qz::ui {

class UiSync;

class Win32EventLoop final : public EventLoop {
public:
    explicit Win32EventLoop(UiSync& sync);
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) override;
    void post(std::function<void()> fn) override;
    void wait_responsive(int ms) override;
    void run_worker(std::function<void()> work) override;
    void block(int ms) override { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }
    bool wait_until(const std::function<bool()>& done, int max_ms) override;
    bool closing() const override { return closing_.load(); }
    void set_closing() override { closing_.store(true); }
    std::chrono::system_clock::time_point now() const override;
    std::uint32_t tick_count() const override;

    // Worker runs started and not yet returned.
    int workers_running();

    // Runs the message loop until WM_QUIT; returns its exit code.
    int run();
    // Lets every pending message run, without waiting.
    void pump();
    // The message window, made now when this is the window thread and it is
    // not made yet; nullptr on another thread before it is made.
    HWND window();

protected:
    void schedule_once(int ms, std::function<void()> fn) override;

private:
    class Win32Timer;
    bool dispatch_pending();   // false once WM_QUIT was seen
    // The hidden message window the timers and the posted work arrive at.
    class MessageWindow final : public WindowBase {
    public:
        explicit MessageWindow(Win32EventLoop& loop) : loop_(loop) {}
        HWND make();

    private:
        bool on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
        ErrorReport* error_report() override;
        Win32EventLoop& loop_;
    };
    // A worker run's thread, and whether its work has returned (the thread
    // sets it; it shares nothing else with the loop).
    struct Run {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reap_runs();   // joins the runs that have returned
    void on_timer(UINT_PTR id);
    void drain_posted();
    bool work_waiting();   // posted work not yet run

    UiSync& sync_;
    const DWORD thread_;   // the window thread: the one that made the loop
    MessageWindow window_{*this};
    std::atomic<HWND> hwnd_{nullptr};   // the message window; read by posting threads
    std::vector<std::unique_ptr<Win32Timer>> timers_;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    // One-shot actions by their timer id (ids from kFirstOneShotId on).
    std::map<UINT_PTR, std::function<void()>> one_shots_;
    UINT_PTR next_one_shot_ = 0;
    std::atomic<bool> closing_{false};
    std::list<Run> runs_;   // window thread only
    bool quit_seen_ = false;
    int quit_code_ = 0;
};

}  // namespace qz::ui
