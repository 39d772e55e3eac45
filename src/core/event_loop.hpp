#pragma once
// Time and the window thread, as the core sees them.
//
// Every timer of a window, every posted result of a worker thread and every
// responsive wait goes through an EventLoop. The Win32 loop runs on SetTimer and
// PeekMessage; the virtual loop (platform/sim) is a deterministic queue that
// tests advance, so a whole connection can run in microseconds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace qz {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void enable() = 0;               // no-op when enabled: the phase is kept
    virtual void disable() = 0;
    virtual void set_interval(int ms) = 0;   // restarts the phase when enabled
    virtual bool enabled() const = 0;
    virtual int interval() const = 0;
    void set_enabled(bool on) { on ? enable() : disable(); }
};

// The handle of a one-shot action scheduled with EventLoop::after. Window
// thread only. Cancelling an action that already ran, or was cancelled, does
// nothing; a default handle is never pending.
class OneShot {
public:
    OneShot() = default;
    explicit OneShot(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() {
        if (cancelled_) *cancelled_ = true;
    }

private:
    std::shared_ptr<bool> cancelled_;
};

class EventLoop;

// Posts to a loop from any thread for as long as the loop lives. Work off the
// window thread holds one of these, never the loop itself: the loop closes it
// when it ends, so a result that comes back later is dropped instead of being
// posted to a loop that is gone. A default Poster posts nowhere.
class Poster {
public:
    Poster() = default;
    // False when the loop has ended (fn is dropped).
    bool post(std::function<void()> fn) const;

private:
    friend class EventLoop;
    struct Gate {
        explicit Gate(EventLoop* l) : loop(l) {}
        std::mutex mutex;
        EventLoop* loop;
    };
    explicit Poster(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::shared_ptr<Gate> gate_;
};

class EventLoop {
public:
    EventLoop() : gate_(std::make_shared<Poster::Gate>(this)) {}
    virtual ~EventLoop() { close_posts(); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    // Creates a named timer, disabled. The loop owns it; the reference stays
    // valid for the loop's life.
    virtual Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) = 0;
    // From any thread: runs fn on the window thread.
    virtual void post(std::function<void()> fn) = 0;
    // The responsive wait (delaywithmessages): keeps dispatching timers and
    // posted work for ms milliseconds; returns early once closing() is true.
    virtual void wait_responsive(int ms) = 0;
    // Runs fn once on the window thread, ms milliseconds from now (timers due
    // at the same moment run first). The handle cancels it.
    OneShot after(int ms, std::function<void()> fn) {
        auto cancelled = std::make_shared<bool>(false);
        schedule_once(ms, [cancelled, fn = std::move(fn)] {
            if (!*cancelled && fn) fn();
        });
        return OneShot(cancelled);
    }
    // Runs work off the window thread. The work gets copies of what it needs
    // and hands its result back through a Poster; core code reaches this
    // through the Worker facility (core/worker.hpp), not directly. The loop
    // owns the work it started: the Win32 loop and the real-thread test loop
    // run it on threads they keep; the virtual loop runs it on the window
    // thread at its next dispatch point, so tests stay deterministic. What the
    // work throws is caught at the thread's entry and reported.
    virtual void run_worker(std::function<void()> work) = 0;
    // The handle work off the window thread posts its result through.
    Poster poster() const { return Poster(gate_); }
    // The responsive wait for a condition: dispatches timers and posted work
    // until done() is true, max_ms have passed or the application is closing.
    // Returns done().
    virtual bool wait_until(const std::function<bool()>& done, int max_ms) = 0;
    // Waits ms milliseconds without dispatching anything (the short polls of
    // a hang-up). The virtual loop moves its clock.
    virtual void block(int ms) = 0;
    virtual bool closing() const = 0;
    virtual void set_closing() = 0;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::uint32_t tick_count() const = 0;   // milliseconds, wraps at 2^32

protected:
    // after(): fn runs once, ms from now, on the window thread.
    virtual void schedule_once(int ms, std::function<void()> fn) = 0;
    // Posters post nothing from now on; a post under way finishes first. A
    // loop calls it first thing in its destructor, while its queue still
    // exists.
    void close_posts() {
        std::lock_guard lock(gate_->mutex);
        gate_->loop = nullptr;
    }

private:
    std::shared_ptr<Poster::Gate> gate_;
};

inline bool Poster::post(std::function<void()> fn) const {
    if (!gate_) return false;
    std::lock_guard lock(gate_->mutex);
    if (!gate_->loop) return false;
    gate_->loop->post(std::move(fn));
    return true;
}

// delaywithmessages: the wait every handler uses between steps.
inline void delaywithmessages(EventLoop& loop, int ms) { loop.wait_responsive(ms); }

}  // namespace qz
