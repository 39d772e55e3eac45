/*
 * A loop that runs timers, one-shot actions and work posted from other threads, all on the thread
 * that calls dispatch_until through wait_responsive or wait_until. run_worker runs work on threads
 * of its own. mutex_ guards the posted queue, the runs list, running_ and closing_, while timers_
 * and one_shots_ are read and changed without it. Each pass drains the posted work, checks done,
 * then runs at most one due timer or one-shot. When nothing ran it sleeps until the earliest due
 * time, the deadline, a post or closing. Every callback goes through bounded, so a throw is
 * reported to errors_.
 */
#include "platform/posix/thread_event_loop.hpp"

#include <algorithm>

#include "core/boundary.hpp"

namespace qz {

class ThreadEventLoop::TTimer final : public Timer {
public:
    TTimer(std::string name, int interval, std::function<void()> fn, std::size_t order)
        : name_(std::move(name)), interval_(interval), fn_(std::move(fn)), order_(order) {}
    void enable() override {
        if (enabled_) return;   // the phase is kept
        enabled_ = true;
        // The first tick comes one full interval after enabling: enabled at t with 500 ms, it
        // first fires at t+500.
        due_ = Clock::now() + std::chrono::milliseconds(interval_);
    }
    void disable() override { enabled_ = false; }
    void set_interval(int ms) override {
        // On an enabled timer the countdown restarts from now. A disabled timer uses the new
        // interval once it is enabled.
        interval_ = ms;
        if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_);
    }
    bool enabled() const override { return enabled_; }
    int interval() const override { return interval_; }

    std::string name_;
    // An interval of zero or less never fires and never sets a wake time, even while enabled.
    int interval_;
    std::function<void()> fn_;
    // The timer's index at creation, used to settle ties between timers due at the same instant.
    std::size_t order_;
    bool enabled_ = false;
    Clock::time_point due_{};
};

ThreadEventLoop::ThreadEventLoop() = default;

ThreadEventLoop::~ThreadEventLoop() {
    // Results of runs still under way go nowhere from now on; the runs are
    // joined before the queue they would have posted to goes.
    close_posts();
    // The runs are moved out under the lock and joined after it is released, because each
    // finishing thread must take mutex_ to mark itself done.
    std::list<Run> runs;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        runs.swap(runs_);
    }
    for (auto& r : runs)
        if (r.thread.joinable()) r.thread.join();
}

Timer& ThreadEventLoop::timer(std::string_view name, int interval_ms, std::function<void()> on_tick) {
    // Timers are held by unique_ptr, so the returned reference stays valid as the vector grows.
    timers_.push_back(std::make_unique<TTimer>(std::string(name), interval_ms, std::move(on_tick), timers_.size()));
    return *timers_.back();
}

void ThreadEventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    // A dispatch_until asleep in wait_until wakes, because its predicate now sees a non-empty
    // queue.
    wake_.notify_all();
}

void ThreadEventLoop::schedule_once(int ms, std::function<void()> fn) {
    // A negative delay counts as zero. one_shot_order_ keeps actions due at the same instant in
    // the order they were scheduled.
    one_shots_.push_back({Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), one_shot_order_++, std::move(fn)});
}

void ThreadEventLoop::run_worker(std::function<void()> work) {
    // Finished runs are joined first, so the list does not grow with every call.
    reap();
    std::lock_guard lock(mutex_);
    runs_.emplace_back();
    // A std::list element keeps its address while others are added or spliced away, so the thread
    // may hold this pointer until reap removes the run.
    Run* run = &runs_.back();
    ++running_;
    run->thread = std::thread([this, run, work = std::move(work)]() mutable {
        // The thread's entry: what the work throws ends the run, reported.
        bounded(errors_, "worker thread", work);
        work = nullptr;   // what the work held goes on this thread
        {
            std::lock_guard done(mutex_);
            // finished and running_ change together under the lock, so reap and workers_running
            // see a consistent pair.
            run->finished = true;
            --running_;
        }
        wake_.notify_all();
    });
}

void ThreadEventLoop::reap() {
    std::list<Run> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = runs_.begin(); it != runs_.end();) {
            // next is taken first because the splice unlinks it from runs_; splice moves the node
            // without moving the thread object.
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), runs_, it);
            it = next;
        }
    }
    // These threads have already released mutex_ for the last time, so joining them here cannot
    // deadlock.
    for (auto& r : finished) r.thread.join();
}

int ThreadEventLoop::workers_running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ThreadEventLoop::dispatch(std::string_view where, const std::function<void()>& fn) {
    if (fn) bounded(errors_, where, fn);
}

bool ThreadEventLoop::run_posted() {
    bool ran = false;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            // Each item is taken out under the lock and run without it, so the work may itself
            // post. The loop drains until the queue is empty, including items posted meanwhile.
            if (posted_.empty()) return ran;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        dispatch("posted work", fn);
        ran = true;
    }
}

bool ThreadEventLoop::fire_next_due() {
    const auto now = Clock::now();
    TTimer* next = nullptr;
    for (auto& t : timers_) {
        if (!t->enabled_ || t->interval_ <= 0 || t->due_ > now) continue;
        // The earliest due timer wins, and on equal due times the one created first.
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->order_ < next->order_)) next = t.get();
    }
    auto shot = one_shots_.end();
    for (auto it = one_shots_.begin(); it != one_shots_.end(); ++it) {
        if (it->due > now) continue;
        if (shot == one_shots_.end() || it->due < shot->due || (it->due == shot->due && it->order < shot->order))
            shot = it;
    }
    // A one-shot goes first only when it is due strictly earlier than the chosen timer. If both
    // are due at t, the timer fires now and the one-shot waits for the next pass.
    if (shot != one_shots_.end() && (!next || shot->due < next->due_)) {
        // The action is moved out and erased before it runs, so it can schedule more one-shots
        // without invalidating shot.
        auto fn = std::move(shot->fn);
        one_shots_.erase(shot);
        dispatch("one-shot action", fn);
        return true;
    }
    if (!next) return false;
    // The next due time counts from now, not from the missed time, so a late timer does not fire
    // again and again to catch up. Example: interval 100, due at 1000, fired at 1250, next due at
    // 1350.
    next->due_ = now + std::chrono::milliseconds(next->interval_);
    dispatch(next->name_, next->fn_);
    return true;
}

bool ThreadEventLoop::dispatch_until(Clock::time_point deadline, const std::function<bool()>& done) {
    for (;;) {
        bool ran = run_posted();
        // done is checked right after posted work, so a result delivered by a post ends the wait
        // before any timer runs.
        if (done && done()) return true;
        // Closing ends the wait with false even if time remains.
        if (closing()) return false;
        ran = fire_next_due() || ran;
        if (ran) continue;
        // Nothing to do: sleep until the next due time, the deadline or a post.
        Clock::time_point wake_at = deadline;
        for (auto& t : timers_)
            if (t->enabled_ && t->interval_ > 0) wake_at = std::min(wake_at, t->due_);
        for (auto& o : one_shots_) wake_at = std::min(wake_at, o.due);
        // When the deadline has passed, done gets one last check.
        if (Clock::now() >= deadline) return done && done();
        std::unique_lock lock(mutex_);
        // The sleep ends early only for a post or for closing. Due timers and one-shots are
        // already covered by wake_at.
        wake_.wait_until(lock, wake_at, [&] { return !posted_.empty() || closing_; });
    }
}

void ThreadEventLoop::wait_responsive(int ms) {
    dispatch_until(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), {});
}

bool ThreadEventLoop::wait_until(const std::function<bool()>& done, int max_ms) {
    dispatch_until(Clock::now() + std::chrono::milliseconds(std::max(max_ms, 0)), done);
    // The result is done evaluated again, not the value dispatch_until returned.
    return done();
}

// Sleeps without running any posted work, timer or one-shot.
void ThreadEventLoop::block(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

bool ThreadEventLoop::closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

void ThreadEventLoop::set_closing() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
}

std::chrono::system_clock::time_point ThreadEventLoop::now() const { return std::chrono::system_clock::now(); }

std::uint32_t ThreadEventLoop::tick_count() const {
    // The milliseconds are cut to 32 bits, so the count wraps about every 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace qz
