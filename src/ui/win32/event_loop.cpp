#include "ui/win32/event_loop.hpp"
#include "platform/win32/messages.hpp"

#include <thread>

#include "core/boundary.hpp"
#include "ui/win32/ui_sync.hpp"

namespace qz::ui {

namespace {
using win32::msg::kPostedWork;
constexpr wchar_t kClassName[] = L"QzEventLoopWindow";
// Timer ids of one-shot actions; the named timers use 1, 2, ...
constexpr UINT_PTR kFirstOneShotId = 0x10000;
}  // namespace

class Win32EventLoop::Win32Timer final : public Timer {
public:
    Win32Timer(Win32EventLoop& loop, UINT_PTR id, std::string name, int interval, std::function<void()> tick)
        : loop_(loop), id_(id), name_(std::move(name)), interval_(interval), tick_(std::move(tick)) {}
    ~Win32Timer() override { disable(); }

    void enable() override {
        if (enabled_) return;   // the phase is kept
        start();
    }
    void disable() override {
        if (!enabled_) return;
        kill();
        enabled_ = false;
    }
    void set_interval(int ms) override {
        interval_ = ms;
        if (enabled_) {
            kill();
            start();   // a new interval restarts the phase
        }
    }
    bool enabled() const override { return enabled_; }
    int interval() const override { return interval_; }

    void tick() {
        if (enabled_ && tick_) tick_();
    }

private:
    void start() {
        // A timer with a zero interval is enabled but never fires.
        if (interval_ > 0) SetTimer(loop_.window(), id_, static_cast<UINT>(interval_), nullptr);
        enabled_ = true;
    }
    void kill() {
        if (HWND h = loop_.hwnd_.load()) KillTimer(h, id_);
    }
    Win32EventLoop& loop_;
    UINT_PTR id_;
    std::string name_;
    int interval_;
    std::function<void()> tick_;
    bool enabled_ = false;
};

HWND Win32EventLoop::MessageWindow::make() {
    return create_window(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
}

Win32EventLoop::Win32EventLoop(UiSync& sync) : sync_(sync), thread_(GetCurrentThreadId()) {}

Win32EventLoop::~Win32EventLoop() {
    close_posts();
    for (auto& r : runs_) {
        if (!r.thread.joinable()) continue;
        if (r.finished->load())
            r.thread.join();
        else
            r.thread.detach();   // it posts nowhere now and holds nothing of ours
    }
    timers_.clear();
}

Timer& Win32EventLoop::timer(std::string_view name, int interval_ms, std::function<void()> on_tick) {
    UINT_PTR id = timers_.size() + 1;
    timers_.push_back(std::make_unique<Win32Timer>(*this, id, std::string(name), interval_ms, std::move(on_tick)));
    return *timers_.back();
}

void Win32EventLoop::post(std::function<void()> fn) {
    // Made before the work is queued, so this post sends the one message for
    // it. Before the window is made, work from another thread waits in the
    // queue: making the window sends for it.
    HWND h = window();
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    if (!h) h = hwnd_.load();   // made meanwhile on the window thread
    if (h) PostMessageW(h, kPostedWork, 0, 0);
}

HWND Win32EventLoop::window() {
    HWND h = hwnd_.load();
    if (h || GetCurrentThreadId() != thread_) return h;
    h = window_.make();
    hwnd_.store(h);
    if (h && work_waiting()) PostMessageW(h, kPostedWork, 0, 0);
    return h;
}

bool Win32EventLoop::work_waiting() {
    std::lock_guard lock(mutex_);
    return !posted_.empty();
}

// The work queued when the message came: work posted meanwhile waits for its
// own message, in order with the thread's other posted messages.
void Win32EventLoop::drain_posted() {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        queued = posted_.size();
    }
    for (; queued > 0; --queued) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        if (fn) sync_.run_handler(fn);
    }
}

void Win32EventLoop::schedule_once(int ms, std::function<void()> fn) {
    const UINT_PTR id = kFirstOneShotId + next_one_shot_++;
    one_shots_[id] = std::move(fn);
    SetTimer(window(), id, static_cast<UINT>(ms > 0 ? ms : USER_TIMER_MINIMUM), nullptr);
}

void Win32EventLoop::run_worker(std::function<void()> work) {
    window();   // the result is posted to it
    reap_runs();
    // The work holds copies of what it needs; its result comes back through
    // the loop's poster. The thread's entry catches what the work throws.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ErrorReport* errors = &sync_.errors();
    std::thread thread([work = std::move(work), finished, errors]() mutable {
        bounded(errors, "worker thread", work);
        work = nullptr;
        finished->store(true);
    });
    runs_.push_back(Run{std::move(thread), std::move(finished)});
}

void Win32EventLoop::reap_runs() {
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (it->finished->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

int Win32EventLoop::workers_running() {
    reap_runs();
    return static_cast<int>(runs_.size());
}

void Win32EventLoop::on_timer(UINT_PTR id) {
    if (id >= kFirstOneShotId) {
        KillTimer(hwnd_.load(), id);
        auto it = one_shots_.find(id);
        if (it == one_shots_.end()) return;
        auto fn = std::move(it->second);
        one_shots_.erase(it);
        if (fn) sync_.run_handler(fn);
        return;
    }
    if (id == 0 || id > timers_.size()) return;
    Win32Timer& t = *timers_[id - 1];
    if (!t.enabled()) return;
    sync_.run_handler([&t] { t.tick(); });
}

ErrorReport* Win32EventLoop::MessageWindow::error_report() { return &loop_.sync_.errors(); }

bool Win32EventLoop::MessageWindow::on_message(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    if (msg == WM_TIMER) {
        loop_.on_timer(wp);
        result = 0;
        return true;
    }
    if (msg == kPostedWork) {
        loop_.drain_posted();
        result = 0;
        return true;
    }
    return false;
}

void Win32EventLoop::pump() {
    sync_.refresh_all();
    dispatch_pending();
}

bool Win32EventLoop::dispatch_pending() {
    // Work another thread posted before the window was made arrives with the
    // messages; with none waiting, the window waits for its first use.
    if (!hwnd_.load() && work_waiting()) window();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit_seen_ = true;
            quit_code_ = static_cast<int>(msg.wParam);
            closing_.store(true);
            PostQuitMessage(quit_code_);
            return false;
        }
        sync_.dispatch(msg);
    }
    return true;
}

bool Win32EventLoop::wait_until(const std::function<bool()>& done, int max_ms) {
    window();   // what other threads post ends the wait
    sync_.refresh_all();
    const DWORD start = GetTickCount();
    const DWORD span = max_ms > 0 ? static_cast<DWORD>(max_ms) : 0;
    for (;;) {
        if (done()) return true;
        if (!dispatch_pending() || closing()) return done();
        if (done()) return true;
        const DWORD passed = GetTickCount() - start;
        if (passed >= span) return done();
        // Posted results arrive as messages and end the wait at once.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, span - passed, QS_ALLINPUT);
    }
}

void Win32EventLoop::wait_responsive(int ms) {
    window();   // what other threads post ends the wait
    sync_.refresh_all();
    const DWORD start = GetTickCount();
    const DWORD span = ms > 0 ? static_cast<DWORD>(ms) : 0;
    for (;;) {
        if (!dispatch_pending() || closing()) return;
        // Unsigned difference: correct across the wrap of the tick count.
        const DWORD passed = GetTickCount() - start;
        if (passed >= span) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, span - passed, QS_ALLINPUT);
    }
}

int Win32EventLoop::run() {
    window();
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            quit_code_ = got == 0 ? static_cast<int>(msg.wParam) : 0;
            closing_.store(true);
            return quit_code_;
        }
        sync_.dispatch(msg);
    }
}

std::chrono::system_clock::time_point Win32EventLoop::now() const { return std::chrono::system_clock::now(); }

std::uint32_t Win32EventLoop::tick_count() const { return GetTickCount(); }

}  // namespace qz::ui
