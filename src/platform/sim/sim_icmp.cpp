/*
 * Scripted echoes share one mutex: script, answer and set_default shape what echo returns, hold
 * and release gate it, and the recording getters copy their data out under the lock. echo records
 * the request first, then blocks on the condition variable while its target is held, then takes
 * the front of the target's script, popping it only when more results remain.
 */
#include "platform/sim/sim_icmp.hpp"

namespace qz {

IcmpEchoResult SimIcmp::reply(std::uint32_t ms) {
    IcmpEchoResult r;
    r.status = IcmpStatus::Reply;
    r.replies = 1;
    r.rtt_ms = ms;
    // Times are also given in microseconds: reply(12) gives 12 and 12000.
    r.rtt_us = ms * 1000;
    return r;
}

IcmpEchoResult SimIcmp::timed_out(std::uint32_t waited_ms) {
    IcmpEchoResult r;
    r.status = IcmpStatus::TimedOut;
    r.rtt_ms = waited_ms;
    r.rtt_us = waited_ms * 1000;
    return r;
}

IcmpEchoResult SimIcmp::unreachable() {
    IcmpEchoResult r;
    r.status = IcmpStatus::Unreachable;
    return r;
}

// A default-constructed result serves as the failure result.
IcmpEchoResult SimIcmp::error() { return IcmpEchoResult{}; }

void SimIcmp::answer(const std::string& target, IcmpEchoResult result) { script(target, {result}); }

void SimIcmp::script(const std::string& target, std::vector<IcmpEchoResult> results) {
    std::lock_guard lock(mutex_);
    // A new script replaces any queue the target still had.
    scripts_[target] = std::deque<IcmpEchoResult>(results.begin(), results.end());
}

void SimIcmp::set_default(IcmpEchoResult result) {
    std::lock_guard lock(mutex_);
    default_ = result;
}

void SimIcmp::hold(const std::string& target) {
    std::lock_guard lock(mutex_);
    held_.insert(target);
}

void SimIcmp::release(const std::string& target) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(target);
    }
    // Notified after the lock is released; each waiter rechecks its own target.
    released_.notify_all();
}

int SimIcmp::held_now() const {
    std::lock_guard lock(mutex_);
    return held_now_;
}

std::vector<IcmpEchoRequest> SimIcmp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> SimIcmp::targets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : requests_) out.push_back(r.target);
    return out;
}

void SimIcmp::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

IcmpEchoResult SimIcmp::echo(const IcmpEchoRequest& request) {
    std::unique_lock lock(mutex_);
    // Recorded before any hold, so requests() also shows an echo that is still blocked.
    requests_.push_back(request);
    if (held_.count(request.target)) {
        ++held_now_;
        released_.wait(lock, [&] { return held_.count(request.target) == 0; });
        --held_now_;
    }
    IcmpEchoResult result = default_;
    auto it = scripts_.find(request.target);
    if (it != scripts_.end() && !it->second.empty()) {
        result = it->second.front();
        // For example, with script {A, B} echoes return A, then B, then B again.
        if (it->second.size() > 1) it->second.pop_front();
    }
    // An empty target with no script gets the error result rather than the default.
    if (request.target.empty() && it == scripts_.end()) result = error();
    result.address = request.target;
    return result;
}

}  // namespace qz
