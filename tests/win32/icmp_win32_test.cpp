// The Win32 ICMP adapter against loopback (under Wine it runs on the host's
// ICMP support).
#include <gtest/gtest.h>

#include "platform/win32/icmp_win32.hpp"

namespace qz {
namespace {

TEST(Win32Icmp, LoopbackAnswersWithTheBatchSettings) {
    Win32Icmp icmp;
    IcmpEchoRequest req;
    req.target = "127.0.0.1";
    req.data_size = 56;
    req.ttl = 64;
    req.timeout_ms = 4000;
    const auto r = icmp.echo(req);
    ASSERT_EQ(r.status, IcmpStatus::Reply);
    EXPECT_EQ(r.replies, 1);
    EXPECT_EQ(r.address, "127.0.0.1");
    EXPECT_LT(r.rtt_ms, 100u);
}

TEST(Win32Icmp, SingleTestSettingsAndHostNames) {
    Win32Icmp icmp;
    IcmpEchoRequest req;
    req.target = "localhost";
    req.data_size = 32;
    req.timeout_ms = 1000;
    const auto r = icmp.echo(req);
    EXPECT_EQ(r.status, IcmpStatus::Reply);
    EXPECT_EQ(r.address, "127.0.0.1");
}

// An error answer (IcmpSendEcho returns 1 with an error status) is no reply:
// an unreachable line must never be shown as the fastest.
TEST(Win32Icmp, ErrorAnswersCountAsNoReply) {
    struct Case {
        unsigned long status;
        int replies;
        IcmpStatus outcome;
    };
    const Case cases[] = {
        {0, 1, IcmpStatus::Reply},              // IP_SUCCESS
        {11003, 0, IcmpStatus::Unreachable},    // IP_DEST_HOST_UNREACHABLE
        {11002, 0, IcmpStatus::Unreachable},    // IP_DEST_NET_UNREACHABLE
        {11013, 0, IcmpStatus::Unreachable},    // IP_TTL_EXPIRED_TRANSIT
        {11010, 0, IcmpStatus::TimedOut},       // IP_REQ_TIMED_OUT
    };
    for (const auto& c : cases) {
        IcmpEchoResult r;
        classify_icmp_reply(1, c.status, 3, r);
        EXPECT_EQ(r.replies, c.replies) << c.status;
        EXPECT_EQ(r.status, c.outcome) << c.status;
    }
}

TEST(Win32Icmp, NoTargetCannotBeSent) {
    Win32Icmp icmp;
    IcmpEchoRequest req;
    req.target = "";
    EXPECT_EQ(icmp.echo(req).status, IcmpStatus::Error);
    EXPECT_EQ(icmp.echo(req).replies, 0);
}

}  // namespace
}  // namespace qz
