#pragma once
// A simulated IPv4 stack: interfaces (adapters with one address, a mask and a
// gateway), a routing table, an ARP table. Route creation and deletion follow
// the Windows rules the client meets: a route on an unknown interface, or
// with a protocol other than network management (3), is refused (87), an
// identical route is refused (5010), deletion needs the
// exact destination, mask, next hop and interface (else 1168). The IPv6
// table follows the same rules (a prefix with bits beyond its length, an
// unknown interface: 87; a duplicate: 5010; deletion by prefix, next hop
// and interface: else 1168). Every change to either table, by the client or
// by a test's set-up, calls the watchers (on the caller's thread). Tests set
// the tables up, make listings fail, and inspect every change.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/iphelper.hpp"

namespace qz {

class SimIpHelper : public IpHelper {
public:
    struct Interface {
        std::uint32_t index = 0;
        std::string name;          // adapter key name, "{GUID}"
        std::string description;
        Ipv4 addr = 0, mask = 0;
        Ipv4 gateway = 0;          // 0.0.0.0 when none
        std::vector<std::uint8_t> hardware;   // MAC address; empty when none
        std::uint32_t type = kAdapterTypeEthernet;   // kAdapterTypePpp: a tunnel
    };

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
    void dns_settings_changed(std::string_view adapter_name) override { dns_notified.emplace_back(adapter_name); }

    // Set-up. Addresses as dotted texts; a bad text aborts the test program.
    void add_interface(std::uint32_t index, std::string name, std::string_view addr, std::string_view mask,
                       std::string_view gateway = "0.0.0.0", std::string description = {});
    void remove_interface(std::uint32_t index);
    void add_arp(std::uint32_t if_index, std::string_view addr, std::string phys = "02-00-00-00-00-01");
    // A route as the system would hold it (type 4 through a gateway).
    ForwardRow& add_route(std::string_view dest, std::string_view mask, std::string_view next_hop,
                          std::uint32_t if_index, std::int32_t metric1 = 25, std::uint32_t type = kRouteTypeIndirect,
                          std::uint32_t proto = kRouteProtoNetMgmt);
    // An IPv6 route as the system would hold it (a router-learned default
    // route by default); calls the watchers.
    ForwardRow6& add_route6(std::string_view dest, std::uint8_t prefix_len, std::string_view next_hop,
                            std::uint32_t if_index, std::uint32_t metric = 256,
                            std::uint32_t origin = kRouteOriginRouterAdvertisement,
                            std::uint32_t proto = kRouteProtoNetMgmt);
    // A set-up change a test made directly to routes or routes6: tells the
    // watchers, as the system would.
    void notify_route_change();
    // IPv6 on the home network's interface 12: the link-local fe80::/64 and
    // the on-link 2001:db8:1::/64, and a router-learned ::/0 via fe80::1.
    void home_network6();
    // A typical home computer: interface 12 "{LAN}" 192.168.1.100/24 with
    // gateway 192.168.1.1 (ARP known), default route and subnet route.
    void home_network();

    // Inspection.
    bool has_route(std::string_view dest, std::string_view mask, std::string_view next_hop) const;
    std::vector<ForwardRow> routes_to(std::string_view dest) const;
    const ForwardRow* find_route(std::string_view dest, std::string_view mask, std::string_view next_hop) const;

    std::vector<Interface> interfaces;
    std::vector<ForwardRow> routes;       // unsorted, as created
    std::vector<ArpRow> arp;
    std::vector<ForwardRow6> routes6;     // unsorted, as created
    bool fail_forward_table6 = false, refuse_create6 = false, refuse_delete6 = false;
    bool no_watch = false;                 // watch_routes answers nothing
    std::size_t watchers() const;          // live subscriptions
    bool fail_forward_table = false, fail_arp = false, fail_addr = false, fail_adapters = false;
    bool refuse_create = false, refuse_delete = false;
    std::vector<Ipv4> refuse_create_to;    // creation of a route to one of these destinations is refused (87)
    std::vector<Ipv4> refuse_create_via;   // creation of a route through one of these next hops is refused (87)
    std::vector<Ipv4> refuse_delete_via;   // deletion of a route through one of these next hops is refused (87)
    std::vector<std::string> log;          // "create 8.8.8.8/255.255.255.255 via 192.168.1.1 if 12: 0"
    std::vector<std::string> dns_notified;

private:
    struct Watchers;
    std::shared_ptr<Watchers> watchers_;
};

// Dotted text to address for set-up code; aborts on a bad text.
Ipv4 sim_ip(std::string_view text);
// IPv6 text to address for set-up code; aborts on a bad text.
Ipv6 sim_ip6(std::string_view text);

}  // namespace qz
