/*
 * Drives timers, one-shot actions, posted work and worker runs on a millisecond counter that only
 * moves when the loop fires something or reaches the end of a wait. run_for, wait_responsive and
 * wait_until share fire_next_due, which runs the single earliest due item and moves the clock to
 * its time. Between firings, run_pending drains queued workers and then posted work. Every
 * callback goes through dispatch, which routes exceptions to the error report when one is set.
 */
#include "platform/sim/virtual_event_loop.hpp"

#include <algorithm>
#include <thread>

#include "core/boundary.hpp"

namespace qz {

class VirtualEventLoop::VTimer : public Timer {
public:
    VTimer(VirtualEventLoop& loop, std::string name, int interval, std::function<void()> fn, std::size_t order)
        : loop_(loop), name_(std::move(name)), interval_(interval), fn_(std::move(fn)), order_(order) {}
    void enable() override {
        // Enabling a timer that is already enabled does not restart its countdown.
        if (enabled_) return;
        enabled_ = true;
        due_ = loop_.now_ms_ + interval_;
    }
    void disable() override { enabled_ = false; }
    void set_interval(int ms) override {
        interval_ = ms;
        // A new interval restarts the countdown from now only while the timer is enabled, and
        // takes effect at the next enable otherwise.
        if (enabled_) due_ = loop_.now_ms_ + interval_;
    }
    bool enabled() const override { return enabled_; }
    int interval() const override { return interval_; }

    VirtualEventLoop& loop_;
    std::string name_;
    int interval_;
    std::function<void()> fn_;
    std::size_t order_;
    bool enabled_ = false;
    std::int64_t due_ = 0;
};

VirtualEventLoop::VirtualEventLoop(std::uint32_t start_tick, std::chrono::system_clock::time_point start_time)
    : start_tick_(start_tick), start_time_(start_time) {}
VirtualEventLoop::~VirtualEventLoop() { close_posts(); }

void VirtualEventLoop::dispatch(std::string_view where, const std::function<void()>& fn) {
    // An empty callback is skipped without a report.
    if (!fn) return;
    if (errors_)
        bounded(errors_, where, fn);
    else
        fn();
}

Timer& VirtualEventLoop::timer(std::string_view name, int interval_ms, std::function<void()> on_tick) {
    // The index at creation becomes order_, which breaks ties between timers that fall due at the
    // same time.
    timers_.push_back(std::make_unique<VTimer>(*this, std::string(name), interval_ms, std::move(on_tick), timers_.size()));
    return *timers_.back();
}

void VirtualEventLoop::post(std::function<void()> fn) {
    std::lock_guard lock(post_mutex_);
    posted_.push_back(std::move(fn));
}

void VirtualEventLoop::run_worker(std::function<void()> work) { workers_.push_back(std::move(work)); }

void VirtualEventLoop::schedule_once(int ms, std::function<void()> fn) {
    // A negative delay counts as zero, and one_shot_order_ keeps actions with equal due times in
    // the order they were scheduled.
    one_shots_.push_back({now_ms_ + std::max(ms, 0), one_shot_order_++, std::move(fn)});
}

void VirtualEventLoop::run_workers() {
    // hold_workers_ is read before each run, so a worker that sets the hold leaves the rest
    // queued.
    while (!hold_workers_ && !workers_.empty()) {
        auto work = std::move(workers_.front());
        workers_.pop_front();
        dispatch("worker thread", work);
    }
}

void VirtualEventLoop::run_pending() {
    run_workers();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(post_mutex_);
            // The lock is released before fn runs, so fn can post more, and that work runs in the
            // same call.
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        dispatch("posted work", fn);
    }
}

bool VirtualEventLoop::fire_next_due(std::int64_t limit) {
    VTimer* next = nullptr;
    for (auto& t : timers_) {
        // Disabled timers, timers with a non-positive interval and timers due after limit never
        // fire.
        if (!t->enabled_ || t->interval_ <= 0 || t->due_ > limit) continue;
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->order_ < next->order_)) next = t.get();
    }
    // A one-shot action due before the next timer (or at the same time as no
    // timer) runs first.
    auto shot = one_shots_.end();
    for (auto it = one_shots_.begin(); it != one_shots_.end(); ++it) {
        if (it->due > limit) continue;
        if (shot == one_shots_.end() || it->due < shot->due || (it->due == shot->due && it->order < shot->order))
            shot = it;
    }
    // A one-shot action wins only if it is strictly earlier: with a timer and an action both due
    // at 100, the timer fires first.
    if (shot != one_shots_.end() && (!next || shot->due < next->due_)) {
        // The max keeps the clock from going back when an action was due before now.
        now_ms_ = std::max(now_ms_, shot->due);
        auto fn = std::move(shot->fn);
        one_shots_.erase(shot);
        dispatch("one-shot action", fn);
        return true;
    }
    if (!next) return false;
    now_ms_ = std::max(now_ms_, next->due_);
    // The next tick is one interval after this one, however long the handler
    // takes; a handler that waits past several intervals sees one tick, as
    // WM_TIMER messages do not pile up.
    next->due_ = now_ms_ + next->interval_;
    dispatch(next->name_, next->fn_);
    return true;
}

void VirtualEventLoop::run_for(std::int64_t ms) {
    // end is fixed before anything fires, so a handler's nested wait_responsive moves the same
    // clock without stretching this run.
    const std::int64_t end = now_ms_ + std::max<std::int64_t>(ms, 0);
    run_pending();
    while (fire_next_due(end)) run_pending();
    // Even if nothing fired, the clock finishes exactly ms later.
    now_ms_ = std::max(now_ms_, end);
    run_pending();
}

void VirtualEventLoop::wait_responsive(int ms) {
    const std::int64_t end = now_ms_ + std::max(ms, 0);
    run_pending();
    while (!closing_) {
        if (!fire_next_due(end)) break;
        run_pending();
    }
    // Once closing is set, the wait stops and the clock stays where the last firing left it.
    if (!closing_) now_ms_ = std::max(now_ms_, end);
}

bool VirtualEventLoop::wait_until(const std::function<bool()>& done, int max_ms) {
    const std::int64_t end = now_ms_ + std::max(max_ms, 0);
    for (;;) {
        run_pending();
        // done is checked after every firing, so the wait returns at the first moment it holds.
        if (done()) return true;
        if (closing_) return false;
        if (!fire_next_due(end)) break;
    }
    run_pending();
    if (done()) return true;
    // When nothing more falls due, the clock jumps to end and done gets one last check.
    if (!closing_) now_ms_ = std::max(now_ms_, end);
    return done();
}

bool VirtualEventLoop::run_posted_until(const std::function<bool()>& done, int real_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
    for (;;) {
        // Uses real time and never moves the virtual clock, polling every millisecond for work
        // posted from other threads.
        run_pending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::chrono::system_clock::time_point VirtualEventLoop::now() const {
    return start_time_ + std::chrono::milliseconds(now_ms_);
}

std::uint32_t VirtualEventLoop::tick_count() const {
    // The 64-bit sum is cut to 32 bits, so the tick count wraps as GetTickCount does.
    return static_cast<std::uint32_t>(start_tick_ + static_cast<std::uint64_t>(now_ms_));
}

Timer* VirtualEventLoop::find_timer(std::string_view name) {
    // With duplicate names, the timer created first is returned.
    for (auto& t : timers_)
        if (t->name_ == name) return t.get();
    return nullptr;
}

}  // namespace qz
