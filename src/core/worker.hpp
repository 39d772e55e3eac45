#pragma once
// The one hand-off from work off the window thread back to it.
//
// A Worker belongs to the subsystem that starts a kind of background run (the
// status report, the stop report, a speed-test pass, a request the window
// waits for). The run's work gets copies of what it needs and never touches a
// form or ClientState; its result is posted to the window thread and handed
// to `done` there, unless the Worker is gone by then or a newer start replaced
// the run (Mode::Replace) or the run was cancelled. An exclusive Worker drops
// a start while a run is under way.
//
// await_responsive is the responsive wait on outside work: the window thread
// keeps painting and answering while the request runs elsewhere.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/boundary.hpp"
#include "core/event_loop.hpp"

namespace qz {

class Worker {
public:
    enum class Mode {
        Replace,     // a start while a run is under way replaces it: the older result is dropped
        Exclusive,   // a start while a run is under way is dropped
    };

    // Where the work runs: a thread of the loop's (run_worker) unless an
    // executor is given (a pool of threads). Either way the result comes back
    // through the loop.
    using Executor = std::function<void(std::function<void()>)>;

    Worker(EventLoop& loop, Mode mode, Executor executor = {})
        : loop_(loop), mode_(mode), executor_(std::move(executor)), shared_(std::make_shared<Shared>()) {}
    ~Worker() { shared_->alive = false; }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts work off the window thread; done(result) runs on the window
    // thread. False when an exclusive Worker dropped the start.
    template <class Work, class Done>
    bool start(Work work, Done done) {
        if (mode_ == Mode::Exclusive && shared_->running > 0) return false;
        ++shared_->generation;
        launch(std::move(work), std::move(done));
        return true;
    }

    // A run that hands back many results (a batch of echoes): more work of
    // the run under way, delivered like the run's own unless the run was
    // cancelled or replaced meanwhile. cancel() begins the next run.
    template <class Work, class Done>
    void join(Work work, Done done) {
        launch(std::move(work), std::move(done));
    }

    // A run is under way: started, its result not yet back on the window
    // thread (delivered or dropped).
    bool busy() const { return shared_->running > 0; }
    // The result of the run under way will be dropped. An exclusive Worker
    // still counts the run as under way until its work has returned.
    void cancel() { ++shared_->generation; }

private:
    template <class Work, class Done>
    void launch(Work work, Done done) {
        using R = std::invoke_result_t<Work&>;
        const std::uint64_t run = shared_->generation;
        ++shared_->running;
        // The work holds the loop's poster, not the loop: a result that
        // comes back after the loop ended is dropped.
        auto job = [poster = loop_.poster(), shared = shared_, run, work = std::move(work), done = std::move(done)]() mutable {
            // However the work ends, one message goes back and the run stops
            // counting as under way; a result only when the work returned.
            // What the work threw goes on to the thread's own boundary.
            if constexpr (std::is_void_v<R>) {
                bool returned = false;
                ScopeExit settle([&] {
                    post_quietly(poster, [shared, run, returned, done = std::move(done)]() mutable {
                        --shared->running;
                        if (returned && shared->alive && run == shared->generation) done();
                    });
                });
                work();
                returned = true;
            } else {
                std::optional<R> result;
                ScopeExit settle([&] {
                    post_quietly(poster, [shared, run, done = std::move(done), result = std::move(result)]() mutable {
                        --shared->running;
                        if (result && shared->alive && run == shared->generation) done(std::move(*result));
                    });
                });
                result.emplace(work());
            }
        };
        if (executor_)
            executor_(std::move(job));
        else
            loop_.run_worker(std::move(job));
    }

    // From a scope guard: a post that fails (no memory) is lost rather than
    // thrown out of a destructor.
    template <class Fn>
    static void post_quietly(const Poster& poster, Fn fn) noexcept {
        try {
            poster.post(std::move(fn));
        } catch (...) {
        }
    }

    // Touched on the window thread only; the work holds it to post back.
    struct Shared {
        bool alive = true;
        std::uint64_t generation = 0;
        int running = 0;
    };
    EventLoop& loop_;
    Mode mode_;
    Executor executor_;
    std::shared_ptr<Shared> shared_;
};

// Runs work off the window thread and waits responsively for its result. The
// window keeps dispatching messages, timers and posted work meanwhile, so
// callers refuse input that would start the same action again. Nothing when
// the application began closing before the work returned, or when `stop`
// (asked on the window thread between messages) says the caller gave up: the
// work then runs on by itself and its result is dropped.
template <class Work, class Stop>
auto await_responsive(EventLoop& loop, Work work, Stop stop) -> std::optional<std::invoke_result_t<Work&>> {
    using R = std::invoke_result_t<Work&>;
    struct Box {
        bool done = false;
        std::optional<R> value;
    };
    auto box = std::make_shared<Box>();
    loop.run_worker([poster = loop.poster(), box, work = std::move(work)]() mutable {
        // The wait ends however the work ends: with its result, or with
        // nothing when it threw (reported by the thread's boundary).
        std::optional<R> result;
        ScopeExit settle([&] {
            try {
                poster.post([box, result = std::move(result)]() mutable {
                    box->value = std::move(result);
                    box->done = true;
                });
            } catch (...) {
            }
        });
        result.emplace(work());
    });
    // The work carries its own deadline (every request has one, well under a
    // minute); the wait ends with it or when the application closes.
    for (int round = 0; round < 10 && !box->done && !loop.closing() && !stop(); ++round)
        loop.wait_until([&] { return box->done || stop(); }, 60000);
    if (!box->done || stop() || !box->value) return std::nullopt;
    return std::move(box->value);
}

template <class Work>
auto await_responsive(EventLoop& loop, Work work) -> std::optional<std::invoke_result_t<Work&>> {
    return await_responsive(loop, std::move(work), [] { return false; });
}

}  // namespace qz
