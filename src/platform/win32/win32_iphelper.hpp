#pragma once
// IP Helper (iphlpapi) as the IpHelper port: the routing table sorted by
// destination, the ARP, address and adapter tables, route creation and
// deletion. A rewritten "NameServer" is made effective by asking the DHCP
// client to re-read the adapter's settings (DhcpNotifyConfigChange) and
// flushing the resolver cache (DnsFlushResolverCache); both are looked up at
// run time and skipped where the system lacks them.
#include "ports/iphelper.hpp"

struct _MIB_IPFORWARDROW;

namespace qz::win32 {

// A route row and the system's forward row: addresses in network byte order,
// everything else as it is. Exposed for tests.
ForwardRow from_row(const _MIB_IPFORWARDROW& row);
_MIB_IPFORWARDROW to_row(const ForwardRow& row);

class Win32IpHelper : public IpHelper {
public:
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
};

}  // namespace qz::win32
