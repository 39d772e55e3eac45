#pragma once
// A deterministic event loop on a virtual clock. Tests advance it with
// run_for(ms): due timers fire in order of their due time (then creation
// order), posted work runs before the clock moves. A handler may call
// wait_responsive, which advances the same clock while dispatching, as the
// Windows message loop does inside delaywithmessages. Work started with
// run_worker runs on the calling thread at the next dispatch point (before the
// posted work), unless a test holds it to look at a run "still under way".
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/error_report.hpp"

namespace qz {

class VirtualEventLoop : public EventLoop {
public:
    explicit VirtualEventLoop(std::uint32_t start_tick = 1000000,
                              std::chrono::system_clock::time_point start_time = std::chrono::system_clock::time_point{} +
                                                                                  std::chrono::hours(24 * 365 * 56));
    ~VirtualEventLoop() override;

    Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) override;
    void post(std::function<void()> fn) override;
    void wait_responsive(int ms) override;
    void run_worker(std::function<void()> work) override;
    void block(int ms) override { now_ms_ += ms > 0 ? ms : 0; }
    bool wait_until(const std::function<bool()>& done, int max_ms) override;
    bool closing() const override { return closing_; }
    void set_closing() override { closing_ = true; }
    std::chrono::system_clock::time_point now() const override;
    std::uint32_t tick_count() const override;

    // Advances the virtual clock by ms, firing what falls due.
    void run_for(std::int64_t ms);
    // Runs posted work without moving the clock.
    void run_pending();
    // Runs posted work as it arrives from other threads, for up to real_ms of
    // real time or until done() is true. Returns done().
    bool run_posted_until(const std::function<bool()>& done, int real_ms);

    // Where a tick, a one-shot action, posted work or a worker run that
    // throws is reported; the loop then goes on with the next. Without one
    // (the default) the exception goes on to the caller of the dispatch.
    void set_error_report(ErrorReport* errors) { errors_ = errors; }

    Timer* find_timer(std::string_view name);
    // Holding keeps started worker runs queued (they are "under way") until
    // release; releasing runs them at the next dispatch point.
    void hold_workers(bool hold) { hold_workers_ = hold; }
    std::size_t workers_waiting() const { return workers_.size(); }
    // One-shot actions not yet run (cancelled ones included until their time).
    std::size_t one_shots_pending() const { return one_shots_.size(); }
    std::int64_t elapsed_ms() const { return now_ms_; }

protected:
    void schedule_once(int ms, std::function<void()> fn) override;

private:
    class VTimer;
    struct OneShotEntry {
        std::int64_t due;
        std::uint64_t order;
        std::function<void()> fn;
    };
    bool fire_next_due(std::int64_t limit);
    void run_workers();
    // Runs fn within the loop's exception boundary (see set_error_report).
    void dispatch(std::string_view where, const std::function<void()>& fn);
    ErrorReport* errors_ = nullptr;
    std::deque<std::function<void()>> workers_;
    bool hold_workers_ = false;
    std::vector<OneShotEntry> one_shots_;
    std::uint64_t one_shot_order_ = 0;
    std::vector<std::unique_ptr<VTimer>> timers_;
    std::mutex post_mutex_;
    std::deque<std::function<void()>> posted_;
    std::int64_t now_ms_ = 0;
    std::uint32_t start_tick_;
    std::chrono::system_clock::time_point start_time_;
    bool closing_ = false;
};

}  // namespace qz
