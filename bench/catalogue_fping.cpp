// The batch test's raw echo time against fping's on the same responder: a
// network namespace of our own where 127.0.0.2 answers after a known delay.
// Goal: our median within 1 ms of fping's, before the 0.9 factor.
// Needs root, the ip tool and fping; otherwise says why and exits 0.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/speed_test.hpp"
#include "netns_responder.hpp"
#include "platform/posix/icmp_raw.hpp"

namespace {

// Middle value of a sorted copy, or NaN when there were no replies; an even count averages the two
// middle values, so {1, 2, 3, 4} gives 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Collects everything the command writes to stdout; empty when popen fails.
std::string run_capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The responder's delay in ms, 20 by default; atoi turns a non-number into 0.
    const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 20;
    const int count = 30;
    if (std::system("command -v fping >/dev/null 2>&1") != 0) {
        std::printf("skipped: fping is not installed (Debian package fping)\n");
        return 0;
    }
    std::string why;
    // One responder address with the chosen delay; on failure why holds the reason and the run is
    // skipped with exit code 0.
    auto responder = qz::test::NetnsResponder::create({{"127.0.0.2", delay_ms}}, &why);
    if (!responder) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }

    std::vector<double> ours;
    {
        // The block bounds inside, so only our own echoes run under it; fping enters the namespace
        // itself through ip netns exec.
        qz::test::EnterNetns inside(responder->name());
        if (!inside.ok()) {
            std::printf("skipped: cannot enter the namespace\n");
            return 0;
        }
        qz::RawSocketIcmp icmp;
        qz::IcmpEchoRequest req;
        req.target = "127.0.0.2";
        req.data_size = qz::kBatchEchoDataBytes;
        req.ttl = qz::kBatchEchoTtl;
        req.timeout_ms = 1000;
        for (int i = 0; i < count; ++i) {
            const auto r = icmp.echo(req);
            // Only replies count; lost requests are dropped, and rtt_us in microseconds becomes
            // ms.
            if (r.status == qz::IcmpStatus::Reply) ours.push_back(r.rtt_us / 1000.0);
            // The 100 ms gap matches fping's -p 100.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // fping: same count, same data size, one request every 100 ms.
    const std::string out = run_capture("ip netns exec " + responder->name() + " fping -C " + std::to_string(count) +
                                        " -q -p 100 -t 1000 -b 56 127.0.0.2 2>&1");
    std::vector<double> theirs;
    // With -C and -q, fping writes the target, a colon and one time per request; a '-' marks a
    // request with no reply.
    const auto colon = out.find(':');
    if (colon != std::string::npos) {
        std::istringstream in(out.substr(colon + 1));
        std::string tok;
        while (in >> tok)
            if (tok != "-") theirs.push_back(std::atof(tok.c_str()));
    }

    const double m_ours = median(ours), m_fping = median(theirs);
    std::printf("responder delay          %d ms\n", delay_ms);
    std::printf("raw socket echo median   %.3f ms (%zu of %d replies)\n", m_ours, ours.size(), count);
    std::printf("fping median             %.3f ms (%zu of %d replies)\n", m_fping, theirs.size(), count);
    std::printf("difference               %.3f ms (goal: within 1 ms)  %s\n", std::fabs(m_ours - m_fping),
                std::fabs(m_ours - m_fping) <= 1.0 ? "met" : "NOT met");
    // The cast drops the fraction first, so a median of 20.7 ms goes in as 20.
    std::printf("shown in the list        %u ms (90%% of the whole ms)\n",
                qz::shown_delay_ms(static_cast<std::uint32_t>(m_ours)));
    // Always 0: whether the goal was met is only printed.
    return 0;
}
