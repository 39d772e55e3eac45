/*
 * Runs queued tasks on a set of threads that grows and shrinks, all guarded by one mutex. queue
 * adds a task, joins threads that have finished, and starts threads until the minimum is alive or
 * each queued task has an idle thread. run takes tasks in queue order and leaves after a whole
 * idle interval while more than the minimum are alive. The counters alive_, waiting_ and running_
 * change only under the mutex; wait_idle waits on idle_ until nothing is queued or running.
 */
#include "catalogue/worker_pool.hpp"

#include <algorithm>

#include "core/boundary.hpp"

namespace qz {

// min is at least 1 and max at least min: (0, 0) gives 1 and 1, (10, 5) gives 10 and 10.
WorkerPool::WorkerPool(int min_threads, int max_threads, int reevaluate_ms, ErrorReport* errors)
    : min_(std::max(1, min_threads)),
      max_(std::max(std::max(1, min_threads), max_threads)),
      reevaluate_(reevaluate_ms),
      errors_(errors) {}

WorkerPool::~WorkerPool() {
    std::list<Worker> all;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        // The workers are moved out under the lock and joined after it is dropped, since each
        // thread needs the mutex to see stopping_ and leave.
        all.splice(all.end(), workers_);
    }
    work_.notify_all();
    for (auto& w : all)
        if (w.thread.joinable()) w.thread.join();
}

// Done workers are moved into finished, to be joined once the caller has released the lock.
void WorkerPool::reap_locked(std::list<Worker>& finished) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            auto next = std::next(it);
            finished.splice(finished.end(), workers_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

void WorkerPool::queue(std::function<void()> task) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        reap_locked(finished);
        // The minimum is kept alive from the first task on; more threads are
        // added while tasks wait for an idle one.
        while (alive_ < min_ || (alive_ < max_ && static_cast<int>(tasks_.size()) > waiting_)) {
            // With min 10, alive 10, waiting 2 and 5 tasks, three threads are added, each raising
            // waiting_, until waiting reaches 5.
            workers_.emplace_back();
            Worker* w = &workers_.back();
            ++alive_;
            ++waiting_;   // counted idle until it takes a task
            w->thread = std::thread([this, w] { run(w); });
        }
    }
    work_.notify_one();
    for (auto& w : finished)
        if (w.thread.joinable()) w.thread.join();
}

void WorkerPool::run(Worker* self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // False only when the interval ran out with no task and no stop.
        const bool got = work_.wait_for(lock, reevaluate_, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) break;
        if (!got) {
            if (alive_ > min_) break;   // idle for a whole interval: one thread fewer
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        --waiting_;
        ++running_;
        lock.unlock();
        // A failing task ends there; the thread serves the next one.
        bounded(errors_, "speed-test pool thread", task);
        // The task's captures are destroyed before the lock is taken again.
        task = nullptr;
        lock.lock();
        --running_;
        ++waiting_;
        if (running_ == 0 && tasks_.empty()) idle_.notify_all();
    }
    --waiting_;
    --alive_;
    // Set under the lock; a later queue call or the destructor joins this thread.
    self->done = true;
    if (running_ == 0 && tasks_.empty()) idle_.notify_all();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return running_ == 0 && tasks_.empty(); });
}

int WorkerPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace qz
