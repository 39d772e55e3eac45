#pragma once
// IP Helper (iphlpapi) as the IpHelper port: the routing table sorted by
// destination, the ARP, address and adapter tables, route creation and
// deletion; the IPv6 routing table with its creation and deletion
// (GetIpForwardTable2(AF_INET6), CreateIpForwardEntry2, DeleteIpForwardEntry2
// over MIB_IPFORWARD_ROW2), and the routing tables' change notification
// (NotifyRouteChange2(AF_UNSPEC), ended by CancelMibChangeNotify2). A rewritten "NameServer" is made effective by asking the DHCP
// client to re-read the adapter's settings (DhcpNotifyConfigChange) and
// flushing the resolver cache (DnsFlushResolverCache); both are looked up at
// run time and skipped where the system lacks them.
#include "ports/iphelper.hpp"

struct _MIB_IPFORWARDROW;
struct _MIB_IPFORWARD_ROW2;

namespace qz::win32 {

// A route row and the system's forward row: addresses in network byte order,
// everything else as it is. Exposed for tests.
ForwardRow from_row(const _MIB_IPFORWARDROW& row);
_MIB_IPFORWARDROW to_row(const ForwardRow& row);
// An IPv6 row and the system's MIB_IPFORWARD_ROW2: to_row6 starts from
// InitializeIpForwardEntry's defaults (infinite lifetimes, no interface
// LUID: the index names the interface; the same defaults written out where
// the system lacks the call) and sets the prefix, the next hop
// (both AF_INET6), the interface index, the metric, the protocol and the
// origin; from_row6 reads the same fields back. Exposed for tests.
ForwardRow6 from_row6(const _MIB_IPFORWARD_ROW2& row);
_MIB_IPFORWARD_ROW2 to_row6(const ForwardRow6& row);

class Win32IpHelper : public IpHelper {
public:
    std::optional<std::vector<ForwardRow>> forward_table() override;
    std::optional<std::vector<ArpRow>> arp_table() override;
    std::optional<std::vector<AddrRow>> addr_table() override;
    std::optional<std::vector<AdapterRow>> adapters() override;
    std::uint32_t create_route(const ForwardRow& row) override;
    std::uint32_t delete_route(const ForwardRow& row) override;
    // A system without an IPv6 stack (ERROR_NOT_SUPPORTED) or without IPv6
    // routes (ERROR_NOT_FOUND) reads as an empty table.
    std::optional<std::vector<ForwardRow6>> forward_table6() override;
    // ERROR_NOT_SUPPORTED (50) where the system lacks the call (Wine).
    std::uint32_t create_route6(const ForwardRow6& row) override;
    std::uint32_t delete_route6(const ForwardRow6& row) override;
    // on_change runs on the system's notification thread; nothing when the
    // system refuses the notification.
    std::unique_ptr<RouteWatch> watch_routes(std::function<void()> on_change) override;
    void dns_settings_changed(std::string_view adapter_name) override;
};

}  // namespace qz::win32
