#pragma once
// An event loop on real threads and the real clock, for the tests that run the
// worker hand-off and the speed test as the product does: the window thread
// is the thread that made the loop (it runs timers, one-shot actions and
// posted work while it waits), and run_worker starts a thread of its own for
// each run. The loop owns those threads: its end closes its posters (a result
// that comes back later is dropped) and then joins them. What a run or a
// handler throws is reported (set_error_report) and the loop goes on.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/error_report.hpp"

namespace qz {

class ThreadEventLoop final : public EventLoop {
public:
    ThreadEventLoop();
    ~ThreadEventLoop() override;

    Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) override;
    void post(std::function<void()> fn) override;
    void wait_responsive(int ms) override;
    void run_worker(std::function<void()> work) override;
    bool wait_until(const std::function<bool()>& done, int max_ms) override;
    void block(int ms) override;
    bool closing() const override;
    void set_closing() override;
    std::chrono::system_clock::time_point now() const override;
    std::uint32_t tick_count() const override;

    // Set before the first run or dispatch.
    void set_error_report(ErrorReport* errors) { errors_ = errors; }
    // Worker runs started and not yet returned.
    int workers_running() const;

protected:
    void schedule_once(int ms, std::function<void()> fn) override;

private:
    using Clock = std::chrono::steady_clock;
    class TTimer;
    struct OneShotEntry {
        Clock::time_point due;
        std::uint64_t order;
        std::function<void()> fn;
    };
    struct Run {
        std::thread thread;
        bool finished = false;   // under mutex_
    };
    // Dispatches what is due or posted until `deadline` or done(); true when
    // done() was seen true.
    bool dispatch_until(Clock::time_point deadline, const std::function<bool()>& done);
    bool run_posted();       // true when something ran
    bool fire_next_due();    // true when something ran
    void reap();             // joins the runs that have returned
    void dispatch(std::string_view where, const std::function<void()>& fn);

    ErrorReport* errors_ = nullptr;
    std::vector<std::unique_ptr<TTimer>> timers_;
    std::vector<OneShotEntry> one_shots_;
    std::uint64_t one_shot_order_ = 0;
    mutable std::mutex mutex_;   // posted_, runs_, running_, closing_
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::list<Run> runs_;
    int running_ = 0;
    bool closing_ = false;
};

}  // namespace qz
