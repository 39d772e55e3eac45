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

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Creates a named timer, disabled. The loop owns it; the reference stays
    // valid for the loop's life.
    virtual Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) = 0;
    // From any thread: runs fn on the window thread.
    virtual void post(std::function<void()> fn) = 0;
    // The responsive wait (delaywithmessages): keeps dispatching timers and
    // posted work for ms milliseconds; returns early once closing() is true.
    virtual void wait_responsive(int ms) = 0;
    virtual bool closing() const = 0;
    virtual void set_closing() = 0;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::uint32_t tick_count() const = 0;   // milliseconds, wraps at 2^32
};

// delaywithmessages: the wait every handler uses between steps.
inline void delaywithmessages(EventLoop& loop, int ms) { loop.wait_responsive(ms); }

}  // namespace qz
