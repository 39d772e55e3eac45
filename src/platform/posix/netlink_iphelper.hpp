#pragma once
// The IP Helper port on a Linux kernel's own IPv4 routing table, through
// rtnetlink (libmnl). A test facility: it lets the client's route code add
// and delete real routes in a network namespace and lets real packets show
// what the table does. The product keeps iphlpapi.
//
// The socket is opened in the network namespace of the thread that makes the
// object and stays there, whatever thread calls it later.
//
// How the Windows forward row maps to a kernel route, both ways:
// - Table: the main table only (the local table holds the addresses and
//   broadcasts, which Windows lists apart); unicast routes only.
// - Destination and mask: RTA_DST and the prefix length (a mask that is not
//   a run of ones from the top is refused with 87, as Windows refuses it).
// - Next hop: RTA_GATEWAY. A route without a gateway (on-link) is read with
//   the interface's first address as next hop, as Windows lists on-link
//   routes; creating a route whose next hop is 0.0.0.0 or one of the
//   interface's own addresses makes an on-link route (scope link).
// - Interface index: the kernel's ifindex, unchanged both ways.
// - Type: read 4 (indirect) with a gateway, 3 (direct) without; not written
//   (the next hop decides).
// - Protocol: RTPROT_KERNEL reads as 2 (local), everything else as 3
//   (network management: static, boot, DHCP). Creation accepts 3 only and
//   writes RTPROT_STATIC, as CreateIpForwardEntry accepts only
//   MIB_IPPROTO_NETMGMT.
// - Metric 1: RTA_PRIORITY both ways. Windows (Vista on) reads metric 1 as
//   the route's metric plus its interface's; a Linux interface has no metric
//   of its own, so the two are the same here.
// - Order: the table is sorted as GetIpForwardTable sorts it (destination,
//   protocol, policy, next hop). Metrics 2 to 5 read -1 and
//   are not written. Policy, age and next-hop AS read 0 and are not written.
// - Deletion matches destination, mask, next hop, interface and metric 1.
// - Results: 0; EEXIST gives 5010; ESRCH (no such route) gives 1168; any
//   other refusal gives 87.
// Other listings: the ARP table is the neighbour table (NUD_PERMANENT reads
// as static 4, reachable/stale/delay/probe as dynamic 3, failed and
// incomplete as invalid 2); the address table is the IPv4 addresses; the
// adapters are the links other than loopback, named "{ifname}", type PPP (23)
// for links without a hardware address (TUN, PPP), Ethernet (6) otherwise,
// each with its first default route's gateway.
#include <cstdint>
#include <string>
#include <vector>

#include "ports/iphelper.hpp"

struct mnl_socket;

namespace qz {

class NetlinkIpHelper : public IpHelper {
public:
    NetlinkIpHelper();
    ~NetlinkIpHelper() override;
    NetlinkIpHelper(const NetlinkIpHelper&) = delete;
    NetlinkIpHelper& operator=(const NetlinkIpHelper&) = delete;
    bool open() const { return nl_ != nullptr; }

    std::optional<std::vector<ForwardRow>> forward_table() override;
    std::optional<std::vector<ArpRow>> arp_table() override;
    std::optional<std::vector<AddrRow>> addr_table() override;
    std::optional<std::vector<AdapterRow>> adapters() override;
    std::uint32_t create_route(const ForwardRow& row) override;
    std::uint32_t delete_route(const ForwardRow& row) override;
    // Not yet: the IPv6 table reads as unreadable, its changes are refused
    // and no notification comes.
    std::optional<std::vector<ForwardRow6>> forward_table6() override { return std::nullopt; }
    std::uint32_t create_route6(const ForwardRow6&) override { return kRouteInvalidParameter; }
    std::uint32_t delete_route6(const ForwardRow6&) override { return kRouteInvalidParameter; }
    std::unique_ptr<RouteWatch> watch_routes(std::function<void()>) override { return nullptr; }
    void dns_settings_changed(std::string_view adapter_name) override;

    // What the client asked, one line a call ("create 0.0.0.0/0.0.0.0 via
    // 192.168.50.1 if 3 metric 25: 0").
    std::vector<std::string> log;

private:
    struct Link {
        std::uint32_t index = 0;
        std::string name;
        bool loopback = false;
        std::vector<std::uint8_t> hardware;
    };
    bool dump(int type, std::vector<std::vector<char>>& messages);
    std::optional<std::vector<Link>> links();
    std::uint32_t change(bool create, const ForwardRow& row);
    mnl_socket* nl_ = nullptr;
    std::uint32_t seq_ = 1;
};

}  // namespace qz
