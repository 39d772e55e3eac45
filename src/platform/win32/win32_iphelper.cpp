/*
 * Adapts IP Helper's tables and calls to the IpHelper port's row types. Each IPv4 table is read by
 * fetch's size-then-fill loop into a byte buffer, cast to the system's table type and copied row
 * by row, with addresses turned from network to host order. For most tables an empty system table
 * comes back as an empty vector and any other failure as nullopt. Route changes convert rows back
 * with to_row or to_row6. The IPv6 row calls are looked up once in row2_calls. watch_routes and
 * dns_settings_changed wrap system notifications and run-time lookups.
 */
#include "platform/win32/win32_iphelper.hpp"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

// Table addresses are in network byte order.
Ipv4 from_net(DWORD a) { return ntohl(a); }
DWORD to_net(Ipv4 a) { return htonl(a); }

// Address texts of the adapter list ("a.b.c.d").
Ipv4 from_text(const char* s) { return parse_ipv4(s ? s : "").value_or(0); }

}  // namespace

// The metrics are cast to int32, so a table metric of 0xFFFFFFFF becomes -1, and to_row turns it
// back into 0xFFFFFFFF.
ForwardRow from_row(const MIB_IPFORWARDROW& r) {
    ForwardRow out;
    out.dest = from_net(r.dwForwardDest);
    out.mask = from_net(r.dwForwardMask);
    out.policy = r.dwForwardPolicy;
    out.next_hop = from_net(r.dwForwardNextHop);
    out.if_index = r.dwForwardIfIndex;
    out.type = r.dwForwardType;
    out.proto = r.dwForwardProto;
    out.age = r.dwForwardAge;
    out.next_hop_as = r.dwForwardNextHopAS;
    out.metric = {std::int32_t(r.dwForwardMetric1), std::int32_t(r.dwForwardMetric2), std::int32_t(r.dwForwardMetric3),
                  std::int32_t(r.dwForwardMetric4), std::int32_t(r.dwForwardMetric5)};
    return out;
}

MIB_IPFORWARDROW to_row(const ForwardRow& r) {
    // The row is zero-initialised, so every field that ForwardRow does not carry is sent as 0.
    MIB_IPFORWARDROW out{};
    out.dwForwardDest = to_net(r.dest);
    out.dwForwardMask = to_net(r.mask);
    out.dwForwardPolicy = r.policy;
    out.dwForwardNextHop = to_net(r.next_hop);
    out.dwForwardIfIndex = r.if_index;
    out.dwForwardType = r.type;
    out.dwForwardProto = r.proto;
    out.dwForwardAge = r.age;
    out.dwForwardNextHopAS = r.next_hop_as;
    out.dwForwardMetric1 = DWORD(r.metric[0]);
    out.dwForwardMetric2 = DWORD(r.metric[1]);
    out.dwForwardMetric3 = DWORD(r.metric[2]);
    out.dwForwardMetric4 = DWORD(r.metric[3]);
    out.dwForwardMetric5 = DWORD(r.metric[4]);
    return out;
}

ForwardRow6 from_row6(const MIB_IPFORWARD_ROW2& r) {
    ForwardRow6 out;
    // Only the 16 address bytes are copied; the scope id of the sockaddr is dropped.
    // forward_table6 passes only AF_INET6 rows to this function.
    std::memcpy(out.dest.data(), &r.DestinationPrefix.Prefix.Ipv6.sin6_addr, 16);
    out.prefix_len = r.DestinationPrefix.PrefixLength;
    std::memcpy(out.next_hop.data(), &r.NextHop.Ipv6.sin6_addr, 16);
    out.if_index = r.InterfaceIndex;
    out.metric = r.Metric;
    out.proto = std::uint32_t(r.Protocol);
    out.origin = std::uint32_t(r.Origin);
    return out;
}

namespace {

// The IPv6 row calls some systems lack (Wine exports GetIpForwardTable2 and
// NotifyRouteChange2 but not these three): looked up once, and answered
// without the system where they are missing, never a failed import.
struct Row2Calls {
    using Init = VOID(WINAPI*)(PMIB_IPFORWARD_ROW2);
    using Change = DWORD(WINAPI*)(const MIB_IPFORWARD_ROW2*);
    // The library is held inside the static object, so the function pointers stay valid for as
    // long as the process runs.
    Library dll;
    Init init = nullptr;
    Change create = nullptr, remove = nullptr;
};

const Row2Calls& row2_calls() {
    // A function-local static is initialised once, even when first reached from several threads.
    static const Row2Calls calls = [] {
        Row2Calls c;
        c.dll = Library(load_system_library(L"iphlpapi.dll"));
        if (c.dll) {
            auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(c.dll.get(), name)); };
            c.init = reinterpret_cast<Row2Calls::Init>(find("InitializeIpForwardEntry"));
            c.create = reinterpret_cast<Row2Calls::Change>(find("CreateIpForwardEntry2"));
            c.remove = reinterpret_cast<Row2Calls::Change>(find("DeleteIpForwardEntry2"));
        }
        return c;
    }();
    return calls;
}

}  // namespace

MIB_IPFORWARD_ROW2 to_row6(const ForwardRow6& r) {
    MIB_IPFORWARD_ROW2 out{};
    // The system's initialiser is used when present, and the fields below overwrite whatever it
    // set.
    if (const auto init = row2_calls().init) {
        init(&out);
    } else {
        // InitializeIpForwardEntry's defaults: infinite lifetimes, a route
        // that loops back, autoconfigures, is not published and never ages
        out.ValidLifetime = out.PreferredLifetime = 0xffffffff;
        out.Loopback = TRUE;
        out.AutoconfigureAddress = TRUE;
        out.Immortal = TRUE;
    }
    // Both addresses are tagged AF_INET6 after the defaults are in place, so init cannot leave
    // them as another family.
    out.DestinationPrefix.Prefix.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&out.DestinationPrefix.Prefix.Ipv6.sin6_addr, r.dest.data(), 16);
    out.DestinationPrefix.PrefixLength = r.prefix_len;
    out.NextHop.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&out.NextHop.Ipv6.sin6_addr, r.next_hop.data(), 16);
    out.InterfaceIndex = r.if_index;
    out.Metric = r.metric;
    out.Protocol = NL_ROUTE_PROTOCOL(r.proto);
    out.Origin = NL_ROUTE_ORIGIN(r.origin);
    return out;
}

namespace {

// The usual two-call pattern: ask for the size, then fill. A table that grows
// between the calls gets a few more tries.
template <class Call>
bool fetch(std::vector<unsigned char>& buf, Call call) {
    // Trace: the sizing call returns ERROR_INSUFFICIENT_BUFFER with size 4000. The buffer becomes
    // 4000 bytes and the fill call succeeds, giving true. If the table grew in between, the fill
    // call fails again with a larger size, and the loop reallocates, up to four fill attempts.
    ULONG size = 0;
    DWORD rc = call(nullptr, &size);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Success with nothing to read gives false; callers then query again to tell an empty
        // table from a failure.
        if (rc == NO_ERROR && size == 0) return false;
        if (rc != ERROR_INSUFFICIENT_BUFFER && rc != ERROR_BUFFER_OVERFLOW && rc != NO_ERROR) return false;
        // At least one byte is allocated, so data() is never null on the fill call.
        buf.assign(size ? size : 1, 0);
        rc = call(buf.data(), &size);
        if (rc == NO_ERROR) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<ForwardRow>> Win32IpHelper::forward_table() {
    std::vector<unsigned char> buf;
    bool ok = fetch(buf, [](unsigned char* p, ULONG* size) {
        return GetIpForwardTable(reinterpret_cast<PMIB_IPFORWARDTABLE>(p), size, TRUE);
    });
    if (!ok) {
        // ERROR_NO_DATA and friends: an empty table
        ULONG size = 0;
        // The sizing call is repeated only to classify the failure: ERROR_NO_DATA means an empty
        // table, and anything else means nullopt.
        DWORD rc = GetIpForwardTable(nullptr, &size, TRUE);
        if (rc == ERROR_NO_DATA) return std::vector<ForwardRow>{};
        return std::nullopt;
    }
    auto* table = reinterpret_cast<PMIB_IPFORWARDTABLE>(buf.data());
    std::vector<ForwardRow> rows;
    rows.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) rows.push_back(from_row(table->table[i]));
    // the port's order: by destination as a number (the system sorts too)
    std::stable_sort(rows.begin(), rows.end(), [](const ForwardRow& a, const ForwardRow& b) { return a.dest < b.dest; });
    return rows;
}

std::optional<std::vector<ArpRow>> Win32IpHelper::arp_table() {
    std::vector<unsigned char> buf;
    bool ok = fetch(buf, [](unsigned char* p, ULONG* size) {
        // FALSE asks for the table unsorted; the rows keep the system's order.
        return GetIpNetTable(reinterpret_cast<PMIB_IPNETTABLE>(p), size, FALSE);
    });
    if (!ok) {
        ULONG size = 0;
        if (GetIpNetTable(nullptr, &size, FALSE) == ERROR_NO_DATA) return std::vector<ArpRow>{};
        return std::nullopt;
    }
    auto* table = reinterpret_cast<PMIB_IPNETTABLE>(buf.data());
    std::vector<ArpRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& r = table->table[i];
        std::string phys;
        // The hardware address becomes lowercase hex with dashes, e.g. 00-1a-2b-3c-4d-5e. The
        // length is capped at MAXLEN_PHYSADDR, and hex holds "-xx" plus its terminator.
        for (DWORD b = 0; b < r.dwPhysAddrLen && b < MAXLEN_PHYSADDR; ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, b ? "-%02x" : "%02x", r.bPhysAddr[b]);
            phys += hex;
        }
        rows.push_back({r.dwIndex, phys, from_net(r.dwAddr), r.dwType});
    }
    return rows;
}

std::optional<std::vector<AddrRow>> Win32IpHelper::addr_table() {
    std::vector<unsigned char> buf;
    bool ok = fetch(buf, [](unsigned char* p, ULONG* size) {
        return GetIpAddrTable(reinterpret_cast<PMIB_IPADDRTABLE>(p), size, FALSE);
    });
    // This table has no empty-table check: any failure of fetch, an empty table included, gives
    // nullopt.
    if (!ok) return std::nullopt;
    auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buf.data());
    std::vector<AddrRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& r = table->table[i];
        // The address and mask are turned into host order; the broadcast field and the reassembly
        // size are copied as given.
        rows.push_back({r.dwIndex, from_net(r.dwAddr), from_net(r.dwMask), r.dwBCastAddr, r.dwReasmSize});
    }
    return rows;
}

std::optional<std::vector<AdapterRow>> Win32IpHelper::adapters() {
    std::vector<unsigned char> buf;
    bool ok = fetch(buf, [](unsigned char* p, ULONG* size) {
        return GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(p), size);
    });
    if (!ok) {
        ULONG size = 0;
        if (GetAdaptersInfo(nullptr, &size) == ERROR_NO_DATA) return std::vector<AdapterRow>{};
        return std::nullopt;
    }
    std::vector<AdapterRow> rows;
    // The Next pointers point inside buf, so the walk must finish while buf is alive.
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next) {
        AdapterRow row;
        row.name = a->AdapterName;
        row.description = a->Description;
        row.index = a->Index;
        // GatewayList and IpAddressList are embedded first nodes, so each adapter yields at least
        // one entry in each list, read from that first node's text.
        for (auto* g = &a->GatewayList; g; g = g->Next) row.gateways.push_back(from_text(g->IpAddress.String));
        for (auto* ip = &a->IpAddressList; ip; ip = ip->Next)
            row.addresses.emplace_back(from_text(ip->IpAddress.String), from_text(ip->IpMask.String));
        // The hardware bytes are capped at the array's size even if AddressLength claims more.
        const UINT length = std::min<UINT>(a->AddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
        row.hardware.assign(a->Address, a->Address + length);
        row.type = a->Type;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::uint32_t Win32IpHelper::create_route(const ForwardRow& row) {
    MIB_IPFORWARDROW r = to_row(row);
    // The Win32 result is returned as it is; NO_ERROR (0) means the route was added.
    return CreateIpForwardEntry(&r);
}

std::uint32_t Win32IpHelper::delete_route(const ForwardRow& row) {
    MIB_IPFORWARDROW r = to_row(row);
    return DeleteIpForwardEntry(&r);
}

std::optional<std::vector<ForwardRow6>> Win32IpHelper::forward_table6() {
    MibTable table;
    // The system allocates the table and table holds it for the rest of this call.
    const DWORD rc = GetIpForwardTable2(AF_INET6, reinterpret_cast<PMIB_IPFORWARD_TABLE2*>(table.out()));
    if (rc == ERROR_NOT_FOUND || rc == ERROR_NOT_SUPPORTED) return std::vector<ForwardRow6>{};
    if (rc != NO_ERROR || !table) return std::nullopt;
    const auto* t = static_cast<const MIB_IPFORWARD_TABLE2*>(table.get());
    std::vector<ForwardRow6> rows;
    rows.reserve(t->NumEntries);
    for (ULONG i = 0; i < t->NumEntries; ++i)
        if (t->Table[i].DestinationPrefix.Prefix.si_family == AF_INET6) rows.push_back(from_row6(t->Table[i]));
    return rows;
}

std::uint32_t Win32IpHelper::create_route6(const ForwardRow6& row) {
    const auto create = row2_calls().create;
    // The call is missing, so no row is built and the system is not asked.
    if (!create) return ERROR_NOT_SUPPORTED;
    const MIB_IPFORWARD_ROW2 r = to_row6(row);
    return create(&r);
}

std::uint32_t Win32IpHelper::delete_route6(const ForwardRow6& row) {
    const auto remove = row2_calls().remove;
    if (!remove) return ERROR_NOT_SUPPORTED;
    const MIB_IPFORWARD_ROW2 r = to_row6(row);
    return remove(&r);
}

namespace {

// The subscription: the callback's context is the heap block the watch owns;
// the notification is cancelled (which waits for a callback under way)
// before the block goes.
class Win32RouteWatch : public RouteWatch {
public:
    explicit Win32RouteWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {}
    // this is the callback's context, so the object must not move while the watch lives;
    // watch_routes keeps it on the heap behind a unique_ptr. FALSE asks for no initial
    // notification.
    bool start() {
        return NotifyRouteChange2(AF_UNSPEC, &Win32RouteWatch::callback, this, FALSE, watch_.out()) == NO_ERROR &&
               watch_.valid();
    }
    // Resetting watch_ first ends the notification before on_change_ is destroyed, so no callback
    // can reach a dead function.
    ~Win32RouteWatch() override { watch_.reset(); }

private:
    // The changed row and the kind of change are ignored: every route change, IPv4 or IPv6, runs
    // on_change_ once.
    static void WINAPI callback(void* context, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) {
        static_cast<Win32RouteWatch*>(context)->on_change_();
    }
    std::function<void()> on_change_;
    MibNotification watch_;
};

}  // namespace

std::unique_ptr<RouteWatch> Win32IpHelper::watch_routes(std::function<void()> on_change) {
    // An empty function gives no subscription at all.
    if (!on_change) return nullptr;
    auto watch = std::make_unique<Win32RouteWatch>(std::move(on_change));
    if (!watch->start()) return nullptr;
    return watch;
}

void Win32IpHelper::dns_settings_changed(std::string_view adapter_name) {
    // DhcpNotifyConfigChange(server, adapter, new address?, index, address,
    // mask, action): with no new address it makes TCP/IP re-read the
    // adapter's key, "NameServer" included.
    using Notify = BOOL(WINAPI*)(LPWSTR, LPWSTR, BOOL, DWORD, DWORD, DWORD, int);
    using Flush = BOOL(WINAPI*)();
    // Wine exports DhcpNotifyConfigChange as a stub that ends the process.
    static const bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // An empty Library skips the DHCP step, so under Wine only the cache flush runs.
    Library dhcp(under_wine ? nullptr : load_system_library(L"dhcpcsvc.dll"));
    if (dhcp) {
        if (auto fn = reinterpret_cast<Notify>(
                reinterpret_cast<void*>(GetProcAddress(dhcp.get(), "DhcpNotifyConfigChange")))) {
            std::wstring name = widen(adapter_name);
            // The server is null and "new address?" is FALSE, with the index, address and mask all
            // 0: only a re-read of the named adapter is requested. The result is ignored.
            fn(nullptr, name.data(), FALSE, 0, 0, 0, 0);
        }
    }
    // The flush runs whether or not the DHCP step happened, and its result is ignored.
    if (Library dns(load_system_library(L"dnsapi.dll")); dns) {
        if (auto fn = reinterpret_cast<Flush>(reinterpret_cast<void*>(GetProcAddress(dns.get(), "DnsFlushResolverCache"))))
            fn();
    }
}

}  // namespace qz::win32
