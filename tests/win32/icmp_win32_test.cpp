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

TEST(Win32Icmp, NoTargetCannotBeSent) {
    Win32Icmp icmp;
    IcmpEchoRequest req;
    req.target = "";
    EXPECT_EQ(icmp.echo(req).status, IcmpStatus::Error);
    EXPECT_EQ(icmp.echo(req).replies, 0);
}

}  // namespace
}  // namespace qz
