// The IPv6 rows of the IP Helper port: the address texts both ways, and the
// simulated table's rules and change notification, which the route code's
// tests rely on.
#include <gtest/gtest.h>

#include "platform/sim/sim_iphelper.hpp"

namespace qz {
namespace {

// Printing lowercases, drops leading zeros and shortens only a run of two or more zero groups, the
// first when two runs tie; a lone zero group, even one written as "::", prints as 0. Refused are a
// zone suffix, a prefix length, surrounding space, a bare IPv4 text or an IPv4 tail with five
// parts, more or fewer than eight groups, a group over four hex digits, a single colon at either
// end, and a second "::".
TEST(Ipv6Text, ParsesAndPrintsCanonically) {
    struct Case {
        const char* in;
        const char* out;   // nullptr: refused
    };
    const Case cases[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"fe80::1", "fe80::1"},
        {"2001:DB8::", "2001:db8::"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},   // the first of two equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},   // a single zero group stays
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::ffff:192.0.2.1", "::ffff:c000:201"},
        {"0001:0db8::0000:0001", "1:db8::1"},
        {":1", nullptr},
        {"1:", nullptr},
        {":::", nullptr},
        {"1::2::3", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"12345::", nullptr},
        {"g::", nullptr},
        {"fe80::1%12", nullptr},
        {"2001:db8::/64", nullptr},
        {" ::1", nullptr},
        {"::1.2.3.4.5", nullptr},
        {"1.2.3.4", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto a = parse_ipv6(c.in);
        if (!c.out) {
            EXPECT_FALSE(a) << c.in;
            continue;
        }
        ASSERT_TRUE(a) << c.in;
        EXPECT_EQ(ipv6_text(*a), c.out) << c.in;
        // Each printed text must parse back to the same address.
        EXPECT_EQ(parse_ipv6(ipv6_text(*a)), a) << c.in;
    }
    // The address is sixteen bytes in text order: "::1" sets only the last one.
    Ipv6 loop{};
    loop[15] = 1;
    EXPECT_EQ(parse_ipv6("::1"), loop);
}

TEST(SimIpHelper6, CreatesAndDeletesExactRowsAndTellsTheWatchers) {
    SimIpHelper ip;
    ip.home_network();
    int calls = 0;
    auto watch = ip.watch_routes([&] { ++calls; });
    ASSERT_TRUE(watch);
    ip.home_network6();
    // Adding the home IPv6 rows leaves three rows and has called the watcher three times.
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(ip.forward_table6()->size(), 3u);

    ForwardRow6 def = ip.routes6.back();
    ForwardRow6 other_hop = def;
    other_hop.next_hop = sim_ip6("fe80::2");
    // Deleting matches the whole row: changing only the next hop makes it not found, and a failed
    // delete calls no watcher.
    EXPECT_EQ(ip.delete_route6(other_hop), kRouteNotFound);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ip.delete_route6(def), kRouteOk);
    EXPECT_EQ(calls, 4);
    // Recreating the deleted row succeeds and notifies once; the same row again is a duplicate and
    // notifies nothing.
    EXPECT_EQ(ip.create_route6(def), kRouteOk);
    EXPECT_EQ(ip.create_route6(def), kRouteAlreadyExists);

    ForwardRow6 unknown_if = def;
    unknown_if.if_index = 99;
    // A row on an interface the simulation lacks is refused.
    EXPECT_EQ(ip.create_route6(unknown_if), kRouteInvalidParameter);
    ForwardRow6 dirty = def;
    dirty.dest = sim_ip6("2001:db8::1");
    dirty.prefix_len = 64;
    // A destination with bits set past its prefix length is refused; calls still counts only the
    // one successful create.
    EXPECT_EQ(ip.create_route6(dirty), kRouteInvalidParameter);
    EXPECT_EQ(calls, 5);

    // With this flag the table read fails instead of answering.
    ip.fail_forward_table6 = true;
    EXPECT_FALSE(ip.forward_table6());

    // Removing interface 12 drops its IPv6 rows, here all of them, with one notification.
    ip.remove_interface(12);
    EXPECT_TRUE(ip.routes6.empty());
    EXPECT_EQ(calls, 6);

    // Ending the watch unregisters it, so later changes call nothing.
    watch.reset();
    EXPECT_EQ(ip.watchers(), 0u);
    ip.add_route6("::", 0, "fe80::9", 12);
    EXPECT_EQ(calls, 6);
}

TEST(SimIpHelper6, AWatchEndedFromItsOwnCallIsNotCalledAgain) {
    SimIpHelper ip;
    ip.home_network();
    int calls = 0;
    std::unique_ptr<RouteWatch> watch;
    watch = ip.watch_routes([&] {
        ++calls;
        // The watch is destroyed inside its own callback; the second route change must not reach
        // it.
        watch.reset();
    });
    ip.add_route("10.1.0.0", "255.255.0.0", "192.168.1.1", 12);
    ip.add_route("10.2.0.0", "255.255.0.0", "192.168.1.1", 12);
    EXPECT_EQ(calls, 1);
    // no_watch makes watch_routes hand back no watch.
    ip.no_watch = true;
    EXPECT_FALSE(ip.watch_routes([] {}));
}

}  // namespace
}  // namespace qz
