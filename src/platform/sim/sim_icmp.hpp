#pragma once
// A scripted ICMP echo service for tests and the demo flavour: each target
// answers with the next scripted result (the last one repeats), or with a
// default; every request is recorded in the order the adapter saw it. A target
// can be held, so that its echoes block until released (an echo in flight).
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ports/icmp.hpp"

namespace qz {

class SimIcmp : public IcmpEcho {
public:
    // Results to build a script from.
    static IcmpEchoResult reply(std::uint32_t ms);
    static IcmpEchoResult timed_out(std::uint32_t waited_ms = 4000);
    static IcmpEchoResult unreachable();
    static IcmpEchoResult error();

    // Every request to target answers `result` from now on.
    void answer(const std::string& target, IcmpEchoResult result);
    // The next requests to target answer these in turn; the last one repeats.
    void script(const std::string& target, std::vector<IcmpEchoResult> results);
    // Targets without a script answer this (default: a time-out).
    void set_default(IcmpEchoResult result);

    void hold(const std::string& target);
    void release(const std::string& target);
    // Number of echoes currently blocked by hold().
    int held_now() const;

    std::vector<IcmpEchoRequest> requests() const;
    std::vector<std::string> targets() const;   // the targets of requests(), in order
    void clear_requests();

    IcmpEchoResult echo(const IcmpEchoRequest& request) override;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, std::deque<IcmpEchoResult>> scripts_;
    IcmpEchoResult default_ = timed_out();
    std::set<std::string> held_;
    int held_now_ = 0;
    std::vector<IcmpEchoRequest> requests_;
};

}  // namespace qz
