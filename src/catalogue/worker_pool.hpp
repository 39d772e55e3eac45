#pragma once
// The speed test's worker pool `tp1`: between 10 and 40 threads serving queued
// tasks in the order queued. A thread is added while tasks wait and no thread
// is idle (up to the maximum); a thread idle for the re-evaluation interval
// ends, never taking the pool below the minimum. A task that throws ends
// there: what it threw is reported (the error-report port) and the thread
// serves the next task. Destroying the pool drops the tasks still queued and
// waits for the running ones.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "ports/error_report.hpp"

namespace qz {

class WorkerPool {
public:
    explicit WorkerPool(int min_threads = 10, int max_threads = 40, int reevaluate_ms = 2000,
                        ErrorReport* errors = nullptr);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void queue(std::function<void()> task);
    // Waits until no task is queued or running; false when the time ran out.
    bool wait_idle(std::chrono::milliseconds limit);

    int thread_count() const;
    std::size_t queued() const;

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    void run(Worker* self);
    void reap_locked(std::list<Worker>& finished);

    const int min_, max_;
    const std::chrono::milliseconds reevaluate_;
    ErrorReport* const errors_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::list<Worker> workers_;
    int alive_ = 0;
    int waiting_ = 0;   // threads waiting for a task
    int running_ = 0;   // tasks being run
    bool stopping_ = false;
};

}  // namespace qz
