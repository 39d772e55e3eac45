// The IP Helper port on the kernel's routing table: how the Windows row
// maps both ways and which refusals give which Windows codes, in a network
// namespace of its own (root only; skipped elsewhere).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/posix/netlink_iphelper.hpp"

namespace qz::leak {
namespace {

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class NetlinkIpHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !run("ip netns add " + ns_)) GTEST_SKIP() << "needs root and ip netns";
        made_ = true;
        const std::vector<std::string> cmds = {
            "ip -n " + ns_ + " link add eth7 type veth peer name eth7p",
            "ip -n " + ns_ + " link set eth7p up", "ip -n " + ns_ + " link set eth7 address 02:00:00:00:00:07",
            "ip -n " + ns_ + " addr add 192.168.50.100/24 dev eth7", "ip -n " + ns_ + " link set eth7 up",
            "ip -n " + ns_ + " link set lo up",
            "ip -n " + ns_ + " route add default via 192.168.50.1 dev eth7 metric 25 proto static",
            "ip -n " + ns_ + " neigh add 192.168.50.1 lladdr 02:fc:00:00:00:05 dev eth7 nud permanent",
        };
        for (const auto& c : cmds) ASSERT_TRUE(run(c)) << c;
        root_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);
        ip_ = std::make_unique<NetlinkIpHelper>();   // its socket stays in the namespace
        setns(root_, CLONE_NEWNET);
        ASSERT_TRUE(ip_->open());
        eth7_ = 0;
        for (const auto& a : ip_->addr_table().value_or(std::vector<AddrRow>{}))
            if (a.addr == *parse_ipv4("192.168.50.100")) eth7_ = a.if_index;
        ASSERT_NE(eth7_, 0u);
    }
    void TearDown() override {
        ip_.reset();
        if (root_ >= 0) close(root_);
        if (made_) run("ip netns del " + ns_);
    }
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
    const ForwardRow* find(const std::vector<ForwardRow>& t, const char* dest) const {
        for (const auto& r : t)
            if (r.dest == *parse_ipv4(dest)) return &r;
        return nullptr;
    }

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
    EXPECT_EQ(ip_->delete_route(*onlink), kRouteOk);
}

TEST_F(NetlinkIpHelperTest, RefusalsGiveTheWindowsCodes) {
    const ForwardRow good = row("198.51.100.10", "255.255.255.255", "192.168.50.1");
    ForwardRow bad_mask = row("198.51.100.0", "255.0.255.0", "192.168.50.1");
    ForwardRow host_bits = row("198.51.100.1", "255.255.255.0", "192.168.50.1");
    ForwardRow not_netmgmt = good;
    not_netmgmt.proto = 2;
    ForwardRow no_interface = good;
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
        EXPECT_EQ(c.create ? ip_->create_route(c.row) : ip_->delete_route(c.row), c.rc);
    }
}

TEST_F(NetlinkIpHelperTest, NeighboursAddressesAndAdapters) {
    auto arp = ip_->arp_table();
    ASSERT_TRUE(arp);
    auto gw = std::find_if(arp->begin(), arp->end(), [](const ArpRow& r) { return ipv4_text(r.addr) == "192.168.50.1"; });
    ASSERT_NE(gw, arp->end());
    EXPECT_EQ(gw->phys, "02-fc-00-00-00-05");
    EXPECT_EQ(gw->type, 4u);   // static
    EXPECT_EQ(gw->if_index, eth7_);

    auto adapters = ip_->adapters();
    ASSERT_TRUE(adapters);
    for (const auto& row : *adapters) EXPECT_NE(row.name, "{lo}");   // loopback is not listed
    auto it = std::find_if(adapters->begin(), adapters->end(), [](const AdapterRow& r) { return r.name == "{eth7}"; });
    ASSERT_NE(it, adapters->end());
    const AdapterRow& a = *it;
    EXPECT_EQ(a.name, "{eth7}");
    EXPECT_EQ(a.index, eth7_);
    EXPECT_EQ(a.type, kAdapterTypeEthernet);
    ASSERT_FALSE(a.gateways.empty());
    EXPECT_EQ(ipv4_text(a.gateways[0]), "192.168.50.1");
    ASSERT_EQ(a.addresses.size(), 1u);
    EXPECT_EQ(ipv4_text(a.addresses[0].second), "255.255.255.0");
    EXPECT_EQ(a.hardware, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 7}));
}

}  // namespace
}  // namespace qz::leak
