#pragma once
// The IP Helper port on a Linux kernel's own routing tables (IPv4 and IPv6),
// through rtnetlink (libmnl). A test facility: it lets the client's route code add
// and delete real routes in a network namespace and lets real packets show
// what the table does. The product keeps iphlpapi.
//
// The socket is opened in the network namespace of the thread that makes the
// object and stays there, whatever thread calls it later; so is the socket of
// a route watch, whichever thread asks for it.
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
// How the IPv6 row (MIB_IPFORWARD_ROW2) maps to a kernel route, both ways:
// - Table and kind: the main table only; unicast routes only (no multicast,
//   no unreachable or prohibit routes); the kernel's cloned entries (the
//   route cache: path MTU and redirect exceptions) are left out.
// - Destination prefix: RTA_DST and rtm_dst_len (nothing: ::/0). A prefix
//   longer than 128 or with bits set beyond its length is refused with 87,
//   as Windows refuses it (the kernel would quietly cut it).
// - Next hop: RTA_GATEWAY; a route without one is on-link and reads ::. A
//   multipath route (RTA_MULTIPATH, equal-cost routes to one prefix) reads
//   as one row per next hop, as Windows lists them.
// - Interface index: RTA_OIF, unchanged both ways.
// - Metric: RTA_PRIORITY both ways (the kernel gives 1024 for 0).
// - Protocol and origin: RTPROT_KERNEL reads as protocol 2 (local), origin
//   well-known (the link-local prefix, an address's own prefix); every other
//   protocol as 3 (network management), with origin router advertisement
//   for RTPROT_RA, DHCP for RTPROT_DHCP and manual for the rest. Creation
//   accepts protocol 3 only (87 otherwise) and writes the origin back as
//   the kernel's protocol: RTPROT_RA, RTPROT_DHCP, or RTPROT_STATIC, so a
//   route read and created again reads the same.
// - Deletion, as DeleteIpForwardEntry2: the route with the row's prefix,
//   next hop and interface, whatever its metric (1168 when there is none).
// - Order: the kernel's.
// Route watch: a socket of its own on the rtnetlink groups of both families'
// routes and of links (a link that goes down or away takes its IPv4 routes
// with it without a route message), read by a thread of its own; every batch
// of messages that names the main table or a link gives one call;
// a lost batch (the socket's buffer overran) gives one too. The thread ends
// when the watch is destroyed.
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
    std::optional<std::vector<ForwardRow6>> forward_table6() override;
    std::uint32_t create_route6(const ForwardRow6& row) override;
    std::uint32_t delete_route6(const ForwardRow6& row) override;
    std::unique_ptr<RouteWatch> watch_routes(std::function<void()> on_change) override;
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
    bool dump(int type, std::vector<std::vector<char>>& messages, unsigned char family = 2 /* AF_INET */);
    std::optional<std::vector<Link>> links();
    std::uint32_t change(bool create, const ForwardRow& row);
    std::uint32_t change6(bool create, const ForwardRow6& row);
    std::uint32_t request(std::vector<char>& buf);
    mnl_socket* nl_ = nullptr;
    int netns_ = -1;   // the namespace the object was made in
    std::uint32_t seq_ = 1;
};

}  // namespace qz
