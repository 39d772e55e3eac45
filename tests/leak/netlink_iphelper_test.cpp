// The IP Helper port on the kernel's routing table: how the Windows row
// maps both ways and which refusals give which Windows codes, in a network
// namespace of its own (root only; skipped elsewhere).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/posix/netlink_iphelper.hpp"

namespace qz::leak {
namespace {

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
// Runs the command through popen and returns everything it wrote to standard output, with standard
// error discarded. The exit status is ignored, and an empty string comes back when popen itself
// fails.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[1024];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Each test gets a namespace of its own holding the veth pair eth7/eth7p, IPv4 and IPv6 addresses,
// two default routes and a permanent neighbour. The helper is built inside that namespace, and
// then the test thread goes back to the namespace it started in.
class NetlinkIpHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped when it is not running as root or when the namespace cannot be
        // added. made_ is set only after that add succeeds, so TearDown deletes only a namespace
        // this test created.
        if (geteuid() != 0 || !run("ip netns add " + ns_)) GTEST_SKIP() << "needs root and ip netns";
        made_ = true;
        const std::vector<std::string> cmds = {
            "ip -n " + ns_ + " link add eth7 type veth peer name eth7p",
            "ip -n " + ns_ + " link set eth7p up", "ip -n " + ns_ + " link set eth7 address 02:00:00:00:00:07",
            "ip -n " + ns_ + " addr add 192.168.50.100/24 dev eth7", "ip -n " + ns_ + " link set eth7 up",
            "ip -n " + ns_ + " link set lo up",
            "ip -n " + ns_ + " route add default via 192.168.50.1 dev eth7 metric 25 proto static",
            "ip -n " + ns_ + " neigh add 192.168.50.1 lladdr 02:fc:00:00:00:05 dev eth7 nud permanent",
            // IPv6: a static address (no duplicate detection to wait for) and
            // a default route as a router advertisement would leave it
            "ip -n " + ns_ + " addr add 2001:db8:50::100/64 dev eth7 nodad",
            "ip -n " + ns_ + " route add ::/0 via 2001:db8:50::1 dev eth7 metric 1024 proto ra",
        };
        // If a command fails, the assertion ends SetUp and the test. TearDown still runs, and
        // because made_ is already true it deletes the half-built namespace.
        for (const auto& c : cmds) ASSERT_TRUE(run(c)) << c;
        // Saves this thread's current network namespace so the thread can return to it. setns
        // moves only the calling thread, which is why the path goes through thread-self.
        root_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // /run/netns/<name> is the handle that "ip netns add" left for the namespace.
        const int fd = open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);
        ip_ = std::make_unique<NetlinkIpHelper>();   // its socket stays in the namespace
        // The thread comes back here, so the helper's later calls are made from outside the
        // namespace. The shell commands reach the namespace only through their explicit -n option.
        setns(root_, CLONE_NEWNET);
        ASSERT_TRUE(ip_->open());
        // Finds eth7's index by matching its IPv4 address in the helper's own address table. A
        // failed read gives an empty vector through value_or, leaves the index at 0, and then
        // fails the assertion.
        eth7_ = 0;
        for (const auto& a : ip_->addr_table().value_or(std::vector<AddrRow>{}))
            if (a.addr == *parse_ipv4("192.168.50.100")) eth7_ = a.if_index;
        ASSERT_NE(eth7_, 0u);
    }
    // The helper is released first, then the saved namespace handle, then the namespace itself.
    // The guards matter because TearDown also runs after a skipped or failed SetUp.
    void TearDown() override {
        ip_.reset();
        if (root_ >= 0) close(root_);
        if (made_) run("ip netns del " + ns_);
    }
    // Builds an IPv4 route row on eth7 with type direct and protocol network management. Only the
    // first metric slot carries a value; the other four are -1. Its default metric of 30 is the
    // value the create check reads back.
    ForwardRow row(const char* dest, const char* mask, const char* hop, std::int32_t metric = 30) const {
        ForwardRow r;
        r.dest = *parse_ipv4(dest);
        r.mask = *parse_ipv4(mask);
        r.next_hop = *parse_ipv4(hop);
        r.if_index = eth7_;
        r.type = kRouteTypeDirect;
        r.proto = kRouteProtoNetMgmt;
        r.metric = {metric, -1, -1, -1, -1};
        return r;
    }
    // Returns the first row whose destination matches, checking the destination only and not the
    // mask, or nullptr when none matches. The pointer points into t, so t must stay alive and
    // unchanged while the pointer is used.
    const ForwardRow* find(const std::vector<ForwardRow>& t, const char* dest) const {
        for (const auto& r : t)
            if (r.dest == *parse_ipv4(dest)) return &r;
        return nullptr;
    }
    // Builds an IPv6 route row on eth7. By default it has metric 300 and origin manual, so a test
    // gives only the fields it cares about.
    ForwardRow6 row6(const char* dest, std::uint8_t len, const char* hop, std::uint32_t metric = 300,
                     std::uint32_t origin = kRouteOriginManual) const {
        ForwardRow6 r;
        r.dest = *parse_ipv6(dest);
        r.prefix_len = len;
        r.next_hop = *parse_ipv6(hop);
        r.if_index = eth7_;
        r.metric = metric;
        r.origin = origin;
        return r;
    }
    // Returns copies of all rows for one prefix, in table order. One prefix can give several rows,
    // one per next hop.
    static std::vector<ForwardRow6> rows6_to(const std::vector<ForwardRow6>& t, const char* dest, std::uint8_t len) {
        std::vector<ForwardRow6> out;
        for (const auto& r : t)
            if (r.dest == *parse_ipv6(dest) && r.prefix_len == len) out.push_back(r);
        return out;
    }

    // The process id in the name keeps runs of this binary on one host apart. Each test in the
    // binary reuses the same name, because TearDown deletes the namespace before the next SetUp.
    std::string ns_ = "qzleak" + std::to_string(getpid()) + "-n";
    bool made_ = false;
    int root_ = -1;
    std::uint32_t eth7_ = 0;
    std::unique_ptr<NetlinkIpHelper> ip_;
};

TEST_F(NetlinkIpHelperTest, RowsMapBothWays) {
    auto t = ip_->forward_table();
    ASSERT_TRUE(t);
    ASSERT_GE(t->size(), 2u);
    // sorted: the default route first, as a Windows row
    const ForwardRow& d = t->front();
    EXPECT_EQ(d.dest, 0u);
    EXPECT_EQ(d.mask, 0u);
    EXPECT_EQ(ipv4_text(d.next_hop), "192.168.50.1");
    EXPECT_EQ(d.if_index, eth7_);
    EXPECT_EQ(d.type, kRouteTypeIndirect);
    EXPECT_EQ(d.proto, kRouteProtoNetMgmt);
    EXPECT_EQ(d.metric[0], 25);
    // the kernel's subnet route: on-link, listed through the interface's address
    const ForwardRow* subnet = find(*t, "192.168.50.0");
    ASSERT_NE(subnet, nullptr);
    EXPECT_EQ(ipv4_text(subnet->mask), "255.255.255.0");
    EXPECT_EQ(ipv4_text(subnet->next_hop), "192.168.50.100");
    EXPECT_EQ(subnet->type, kRouteTypeDirect);
    EXPECT_EQ(subnet->proto, 2u);

    // a host route through the gateway comes back as written
    ASSERT_EQ(ip_->create_route(row("198.51.100.10", "255.255.255.255", "192.168.50.1")), kRouteOk);
    // Assigning to t replaces the table that d and subnet referred to, so neither may be used
    // after this line.
    t = ip_->forward_table();
    const ForwardRow* host = find(*t, "198.51.100.10");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(ipv4_text(host->next_hop), "192.168.50.1");
    EXPECT_EQ(host->if_index, eth7_);
    EXPECT_EQ(host->metric[0], 30);
    EXPECT_EQ(host->proto, kRouteProtoNetMgmt);
    // deleting the row as read removes it
    EXPECT_EQ(ip_->delete_route(*host), kRouteOk);
    EXPECT_EQ(find(*ip_->forward_table(), "198.51.100.10"), nullptr);
    // an on-link route: next hop 0.0.0.0 or the interface's own address
    ASSERT_EQ(ip_->create_route(row("192.0.2.0", "255.255.255.0", "192.168.50.100")), kRouteOk);
    // (the row points into the table read, which is kept while the row is used)
    t = ip_->forward_table();
    const ForwardRow* onlink = find(*t, "192.0.2.0");
    ASSERT_NE(onlink, nullptr);
    EXPECT_EQ(onlink->type, kRouteTypeDirect);
    // Deleting it again leaves the namespace's table as SetUp made it.
    EXPECT_EQ(ip_->delete_route(*onlink), kRouteOk);
}

// The cases share the namespace and run in order. The second create sees the route the first one
// made, and the second delete finds nothing because the first delete removed it. Reordering them
// changes the expected codes.
TEST_F(NetlinkIpHelperTest, RefusalsGiveTheWindowsCodes) {
    const ForwardRow good = row("198.51.100.10", "255.255.255.255", "192.168.50.1");
    // The mask is not contiguous: its set bits have a gap between them.
    ForwardRow bad_mask = row("198.51.100.0", "255.0.255.0", "192.168.50.1");
    // The destination ends in .1, which is a host bit under a /24 mask.
    ForwardRow host_bits = row("198.51.100.1", "255.255.255.0", "192.168.50.1");
    ForwardRow not_netmgmt = good;
    not_netmgmt.proto = 2;
    ForwardRow no_interface = good;
    // The fresh namespace holds only lo, eth7 and eth7p, so no interface has this index.
    no_interface.if_index = 65540;
    struct Case {
        const char* what;
        ForwardRow row;
        bool create;
        std::uint32_t rc;
    };
    const std::vector<Case> cases = {
        {"create", good, true, kRouteOk},
        {"the same again", good, true, kRouteAlreadyExists},
        {"delete", good, false, kRouteOk},
        {"delete what is gone", good, false, kRouteNotFound},
        {"mask with a hole", bad_mask, true, kRouteInvalidParameter},
        {"host bits under the mask", host_bits, true, kRouteInvalidParameter},
        {"protocol other than network management", not_netmgmt, true, kRouteInvalidParameter},
        {"unknown interface", no_interface, true, kRouteInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag chooses between create and delete. SCOPED_TRACE names the failing case in the
        // report.
        EXPECT_EQ(c.create ? ip_->create_route(c.row) : ip_->delete_route(c.row), c.rc);
    }
}

TEST_F(NetlinkIpHelperTest, NeighboursAddressesAndAdapters) {
    auto arp = ip_->arp_table();
    ASSERT_TRUE(arp);
    // Looks for the permanent neighbour entry that SetUp added for the gateway.
    auto gw = std::find_if(arp->begin(), arp->end(), [](const ArpRow& r) { return ipv4_text(r.addr) == "192.168.50.1"; });
    ASSERT_NE(gw, arp->end());
    // The MAC address 02:fc:00:00:00:05 reads back as dash-separated pairs of lowercase hex
    // digits.
    EXPECT_EQ(gw->phys, "02-fc-00-00-00-05");
    EXPECT_EQ(gw->type, 4u);   // static
    EXPECT_EQ(gw->if_index, eth7_);

    auto adapters = ip_->adapters();
    ASSERT_TRUE(adapters);
    // Adapter names are interface names in braces, so this checks that no adapter is loopback.
    for (const auto& row : *adapters) EXPECT_NE(row.name, "{lo}");   // loopback is not listed
    auto it = std::find_if(adapters->begin(), adapters->end(), [](const AdapterRow& r) { return r.name == "{eth7}"; });
    ASSERT_NE(it, adapters->end());
    const AdapterRow& a = *it;
    EXPECT_EQ(a.name, "{eth7}");
    EXPECT_EQ(a.index, eth7_);
    EXPECT_EQ(a.type, kAdapterTypeEthernet);
    ASSERT_FALSE(a.gateways.empty());
    EXPECT_EQ(ipv4_text(a.gateways[0]), "192.168.50.1");
    // Exactly one IPv4 address/mask pair is expected. The /24 prefix reads back as the mask
    // 255.255.255.0.
    ASSERT_EQ(a.addresses.size(), 1u);
    EXPECT_EQ(ipv4_text(a.addresses[0].second), "255.255.255.0");
    // These are the six bytes of the address set on eth7 in SetUp, 02:00:00:00:00:07.
    EXPECT_EQ(a.hardware, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 7}));
}

TEST_F(NetlinkIpHelperTest, Ipv6RowsMapBothWays) {
    auto t = ip_->forward_table6();
    ASSERT_TRUE(t);
    // the router-learned default route
    auto d = rows6_to(*t, "::", 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(ipv6_text(d[0].next_hop), "2001:db8:50::1");
    EXPECT_EQ(d[0].if_index, eth7_);
    EXPECT_EQ(d[0].metric, 1024u);
    // The protocol reads as network management even though the kernel route was added as proto ra.
    // The kernel's origin shows up in the origin field instead.
    EXPECT_EQ(d[0].proto, kRouteProtoNetMgmt);
    EXPECT_EQ(d[0].origin, kRouteOriginRouterAdvertisement);
    // the address's own prefix: on-link, the system's
    auto subnet = rows6_to(*t, "2001:db8:50::", 64);
    ASSERT_EQ(subnet.size(), 1u);
    EXPECT_EQ(subnet[0].next_hop, Ipv6{});
    EXPECT_EQ(subnet[0].proto, 2u);
    EXPECT_EQ(subnet[0].origin, kRouteOriginWellKnown);
    // The test never set this metric. It is the value the kernel gave the prefix route when the
    // address was added.
    EXPECT_EQ(subnet[0].metric, 256u);
    // the local table (the address itself, ::1) and multicast are not rows
    for (const auto& r : *t) {
        EXPECT_NE(r.prefix_len, 128u) << ipv6_text(r.dest);
        // A first byte of 0xff marks an IPv6 multicast destination. A prefix length of 128 is a
        // single-address entry.
        EXPECT_NE(r.dest[0], 0xff) << ipv6_text(r.dest);
    }

    // created with an origin, read back with it (and the kernel shows it)
    ASSERT_EQ(ip_->create_route6(row6("2001:db8:ff::", 64, "2001:db8:50::1", 300, kRouteOriginDhcp)), kRouteOk);
    auto made = rows6_to(*ip_->forward_table6(), "2001:db8:ff::", 64);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], row6("2001:db8:ff::", 64, "2001:db8:50::1", 300, kRouteOriginDhcp));
    // Reads the route back with the ip tool, which shows that the DHCP origin reached the kernel
    // as its protocol.
    EXPECT_NE(capture("ip -n " + ns_ + " -6 route show 2001:db8:ff::/64").find("proto dhcp"), std::string::npos);
    // deletion names prefix, next hop and interface; the metric does not matter
    EXPECT_EQ(ip_->delete_route6(row6("2001:db8:ff::", 64, "2001:db8:50::1", 7)), kRouteOk);
    EXPECT_TRUE(rows6_to(*ip_->forward_table6(), "2001:db8:ff::", 64).empty());
    // an on-link route reads with next hop ::, and goes by that row
    ASSERT_EQ(ip_->create_route6(row6("2001:db8:ee::", 64, "::")), kRouteOk);
    auto onlink = rows6_to(*ip_->forward_table6(), "2001:db8:ee::", 64);
    ASSERT_EQ(onlink.size(), 1u);
    EXPECT_EQ(onlink[0].next_hop, Ipv6{});
    EXPECT_EQ(ip_->delete_route6(onlink[0]), kRouteOk);

    // equal-cost routes: one row per next hop, deleted one at a time
    ASSERT_TRUE(run("ip -n " + ns_ + " -6 route add 2001:db8:aa::/64 metric 500 nexthop via 2001:db8:50::1 dev eth7 "
                    "nexthop via 2001:db8:50::2 dev eth7"));
    auto both = rows6_to(*ip_->forward_table6(), "2001:db8:aa::", 64);
    ASSERT_EQ(both.size(), 2u);
    // The rows come back in the order the next hops were given.
    EXPECT_EQ(ipv6_text(both[0].next_hop) + " " + ipv6_text(both[1].next_hop), "2001:db8:50::1 2001:db8:50::2");
    EXPECT_EQ(both[1].if_index, eth7_);
    EXPECT_EQ(both[1].metric, 500u);
    // Deleting one row removes only its next hop, so the route to the prefix stays with the other
    // one.
    EXPECT_EQ(ip_->delete_route6(both[0]), kRouteOk);
    auto left = rows6_to(*ip_->forward_table6(), "2001:db8:aa::", 64);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ipv6_text(left[0].next_hop), "2001:db8:50::2");
}

// As in the IPv4 case, the cases run in order against shared state. The next-hop case comes while
// the route exists, so a mismatch in the next hop alone gives not found.
TEST_F(NetlinkIpHelperTest, Ipv6RefusalsGiveTheWindowsCodes) {
    const ForwardRow6 good = row6("2001:db8:ff::", 64, "2001:db8:50::1");
    // Under a /64, the ::1 ending sets bits beyond the prefix.
    ForwardRow6 host_bits = row6("2001:db8:ff::1", 64, "2001:db8:50::1");
    ForwardRow6 too_long = row6("2001:db8:ff::", 64, "2001:db8:50::1");
    too_long.prefix_len = 129;
    ForwardRow6 not_netmgmt = good;
    not_netmgmt.proto = 2;
    ForwardRow6 no_interface = good;
    no_interface.if_index = 65540;
    ForwardRow6 other_hop = row6("2001:db8:ff::", 64, "2001:db8:50::9");
    struct Case {
        const char* what;
        ForwardRow6 row;
        bool create;
        std::uint32_t rc;
    };
    const std::vector<Case> cases = {
        {"create", good, true, kRouteOk},
        {"the same again", good, true, kRouteAlreadyExists},
        {"delete through another next hop", other_hop, false, kRouteNotFound},
        {"delete", good, false, kRouteOk},
        {"delete what is gone", good, false, kRouteNotFound},
        {"bits beyond the prefix", host_bits, true, kRouteInvalidParameter},
        {"prefix longer than 128", too_long, true, kRouteInvalidParameter},
        {"protocol other than network management", not_netmgmt, true, kRouteInvalidParameter},
        {"unknown interface", no_interface, true, kRouteInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.create ? ip_->create_route6(c.row) : ip_->delete_route6(c.row), c.rc);
    }
}

// The watch runs in the object's namespace (this thread is back in its own),
// tells of changes of both families by anyone, the object's own included,
// and of a link that goes; after it is destroyed, nothing more comes.
TEST_F(NetlinkIpHelperTest, WatchTellsOfRouteChanges) {
    // a link whose one route the kernel drops with it, without a route message
    for (const char* c : {"netns exec {} sysctl -qw net.ipv6.conf.default.disable_ipv6=1", "-n {} link add eth9 type veth peer name eth9p",
                          "-n {} link set eth9 up", "-n {} route add 10.3.0.0/16 dev eth9"}) {
        // Puts the namespace name where {} stands. The sysctl line uses "netns exec" because
        // sysctl is not an ip subcommand. Turning IPv6 off by default before eth9 is made leaves
        // that link with just the one IPv4 route.
        std::string cmd = c;
        cmd.replace(cmd.find("{}"), 2, ns_);
        ASSERT_TRUE(run("ip " + cmd)) << cmd;
    }
    // The counter is atomic because the watch callback increments it while this thread reads it.
    std::atomic<int> calls{0};
    // The callback captures calls by reference. watch is declared after calls, so it is destroyed
    // first.
    auto watch = ip_->watch_routes([&] { ++calls; });
    ASSERT_NE(watch, nullptr);
    // Records the count, applies the change, and then polls up to 200 times at 10 ms, about two
    // seconds in all. It returns true only if the count went up.
    auto seen_after = [&](const std::function<void()>& change) {
        const int before = calls.load();
        change();
        for (int i = 0; i < 200 && calls.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls.load() > before;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"an IPv4 default route added by another program",
         [&] { run("ip -n " + ns_ + " route add default via 192.168.50.1 dev eth7 metric 99 proto dhcp"); }},
        {"an IPv6 default route added by another program",
         [&] { run("ip -n " + ns_ + " route add ::/0 via 2001:db8:50::2 dev eth7 metric 99 proto ra"); }},
        {"the object's own IPv4 creation", [&] { ip_->create_route(row("198.51.100.10", "255.255.255.255", "192.168.50.1")); }},
        {"the object's own IPv6 deletion",
         [&] { ip_->delete_route6(row6("::", 0, "2001:db8:50::2")); }},
        {"a link that goes away with its route", [&] { run("ip -n " + ns_ + " link del eth9"); }},
    };
    // Each case builds on the previous ones. The fourth case deletes the IPv6 default route
    // through 2001:db8:50::2 that the second case added.
    for (const auto& c : cases) EXPECT_TRUE(seen_after(c.change)) << c.what;
    // a table that changes nothing (a route in another table) is no call
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(seen_after([&] { run("ip -n " + ns_ + " route add 10.1.0.0/16 dev lo table 100"); }));

    // Once reset returns, the test expects no further callback, which the changes below then
    // check.
    watch.reset();   // the thread has ended: no call after this
    const int at_end = calls.load();
    run("ip -n " + ns_ + " link add eth8 type veth peer name eth8p");
    run("ip -n " + ns_ + " link set eth8 up");
    run("ip -n " + ns_ + " route add 10.2.0.0/16 dev eth8");
    // Gives any stray notification 300 ms to show up before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.load(), at_end);
}

}  // namespace
}  // namespace qz::leak
