// The IP Helper adapter on Wine's real tables (Wine shows the Linux host's),
// and the machine-hive registry writes of the network environment.
#include <gtest/gtest.h>

#include <array>
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/app.hpp"
#include "netenv/dns.hpp"
#include "netenv/journal.hpp"
#include "netenv/routes.hpp"
#include "netenv/sysprep.hpp"
#include "platform/sim/sim_browser_cache.hpp"
#include "platform/sim/virtual_event_loop.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_iphelper.hpp"
#include "platform/win32/win32_services.hpp"

namespace qz {
namespace {

using win32::narrow;
using win32::widen;

// A process control that sees no processes and terminates nothing, so SystemPrep below runs
// without touching real processes.
class NoProcesses : public ProcessControl {
public:
    std::vector<ProcessEntry> snapshot() override { return {}; }
    std::string command_line(std::uint32_t) override { return {}; }
    bool terminate(std::uint32_t, std::uint32_t) override { return false; }
    void enable_debug_privilege() override {}
};

// A minimal App wired to the real registry and IP Helper. Members are declared so that loop exists
// before timers, and every argument of app exists before app. The port pointers are filled in the
// constructor body, after app has been built with ports.
struct WinWorld {
    WinWorld() : timers(loop), app{state, build_profile(), ports, main, timers} {
        ports.loop = &loop;
        ports.registry = &registry;
        ports.iphelper = &ip;
    }
    VirtualEventLoop loop;
    win32::Win32Registry registry;
    win32::Win32IpHelper ip;
    Ports ports;
    ClientState state;
    MainForm main;
    MainTimers timers;
    App app;
};

// The row the block writes, as the system receives it: addresses in network
// byte order, interface, type, protocol and metrics as they are; and back.
TEST(NetenvIpHelper, RouteRowConversion) {
    // The route is built in the adapter's own form, with addresses parsed from text and metrics as
    // signed values.
    ForwardRow r;
    r.dest = *parse_ipv4("198.51.100.10");
    r.mask = *parse_ipv4("255.255.255.255");
    r.next_hop = *parse_ipv4("192.168.1.1");
    r.if_index = 12;
    r.type = kRouteTypeDirect;
    r.proto = kRouteProtoNetMgmt;
    r.age = 7;
    r.next_hop_as = 0;
    r.policy = 0;
    r.metric = {25, -1, -1, -1, -1};
    const MIB_IPFORWARDROW m = win32::to_row(r);
    // Reading the DWORD byte by byte, in memory order, gives 198, 51, 100, 10. In other words,
    // to_row stores the address in network byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(&m.dwForwardDest);
    EXPECT_EQ((std::array<int, 4>{b[0], b[1], b[2], b[3]}), (std::array<int, 4>{198, 51, 100, 10}));
    const auto* g = reinterpret_cast<const unsigned char*>(&m.dwForwardNextHop);
    EXPECT_EQ((std::array<int, 4>{g[0], g[1], g[2], g[3]}), (std::array<int, 4>{192, 168, 1, 1}));
    // The all-ones mask stays all ones whatever the byte order.
    EXPECT_EQ(m.dwForwardMask, 0xFFFFFFFFu);
    EXPECT_EQ(m.dwForwardIfIndex, 12u);
    EXPECT_EQ(m.dwForwardType, 3u);
    EXPECT_EQ(m.dwForwardProto, 3u);
    EXPECT_EQ(m.dwForwardMetric1, 25u);
    // A metric of -1 is stored as the unsigned value with every bit set.
    EXPECT_EQ(m.dwForwardMetric2, 0xFFFFFFFFu);
    EXPECT_EQ(m.dwForwardAge, 7u);
    // from_row must give back a row equal to the original in every compared field.
    EXPECT_EQ(win32::from_row(m), r);
}

// The IPv6 row as the system receives it: MIB_IPFORWARD_ROW2 from
// InitializeIpForwardEntry's defaults, both addresses AF_INET6 with their
// bytes in order, the interface by index; and a row as the system lists one
// reads back field for field.
TEST(NetenvIpHelper, Ipv6RowConversion) {
    // One IPv6 route to convert. metric, proto and origin are passed through as plain numbers.
    struct Case {
        const char* what;
        const char* dest;
        std::uint8_t len;
        const char* hop;
        std::uint32_t metric, proto, origin;
    };
    // The cases cover prefix lengths 0, 64 and 128 and the unspecified next hop `::`.
    const std::vector<Case> cases = {
        {"a router-learned default route", "::", 0, "fe80::1", 256, kRouteProtoNetMgmt, kRouteOriginRouterAdvertisement},
        {"an on-link prefix", "2001:db8:1::", 64, "::", 256, 2, kRouteOriginWellKnown},
        {"a DHCP host route", "2001:db8:ff::53", 128, "2001:db8:1::1", 10, kRouteProtoNetMgmt, kRouteOriginDhcp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForwardRow6 r;
        r.dest = *parse_ipv6(c.dest);
        r.prefix_len = c.len;
        r.next_hop = *parse_ipv6(c.hop);
        r.if_index = 12;
        r.metric = c.metric;
        r.proto = c.proto;
        r.origin = c.origin;
        // to_row6 starts from InitializeIpForwardEntry's defaults, which is why the lifetimes
        // below are expected to be infinite.
        const MIB_IPFORWARD_ROW2 m = win32::to_row6(r);
        EXPECT_EQ(m.DestinationPrefix.Prefix.si_family, AF_INET6);
        EXPECT_EQ(std::memcmp(&m.DestinationPrefix.Prefix.Ipv6.sin6_addr, r.dest.data(), 16), 0);
        EXPECT_EQ(m.DestinationPrefix.PrefixLength, c.len);
        EXPECT_EQ(m.NextHop.si_family, AF_INET6);
        EXPECT_EQ(std::memcmp(&m.NextHop.Ipv6.sin6_addr, r.next_hop.data(), 16), 0);
        EXPECT_EQ(m.InterfaceIndex, 12u);
        EXPECT_EQ(m.InterfaceLuid.Value, 0u);   // the index names the interface
        EXPECT_EQ(m.Metric, c.metric);
        EXPECT_EQ(std::uint32_t(m.Protocol), c.proto);
        EXPECT_EQ(std::uint32_t(m.Origin), c.origin);
        EXPECT_EQ(m.ValidLifetime, 0xffffffffu);     // InitializeIpForwardEntry's: infinite
        EXPECT_EQ(m.PreferredLifetime, 0xffffffffu);
        // Each case must round-trip through from_row6 unchanged.
        EXPECT_EQ(win32::from_row6(m), r);
    }
    // a row the system lists: bytes in network order, read as text
    MIB_IPFORWARD_ROW2 listed{};
    listed.DestinationPrefix.Prefix.si_family = AF_INET6;
    // The ten bytes not listed are zero, so the prefix reads 2001:db8:50:: (bytes 0x00, 0x50 give
    // the group 50).
    const unsigned char prefix[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x50};
    std::memcpy(&listed.DestinationPrefix.Prefix.Ipv6.sin6_addr, prefix, 16);
    listed.DestinationPrefix.PrefixLength = 48;
    listed.NextHop.si_family = AF_INET6;
    // Only the first two bytes and the last are set, giving fe80::1.
    const unsigned char hop[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    std::memcpy(&listed.NextHop.Ipv6.sin6_addr, hop, 16);
    listed.InterfaceIndex = 7;
    listed.Metric = 1024;
    listed.Protocol = NL_ROUTE_PROTOCOL(kRouteProtoNetMgmt);
    listed.Origin = NlroRouterAdvertisement;
    // from_row6 turns the system's row back into a ForwardRow6. Its protocol and origin are read
    // as numbers.
    const ForwardRow6 read = win32::from_row6(listed);
    EXPECT_EQ(ipv6_text(read.dest), "2001:db8:50::");
    EXPECT_EQ(read.prefix_len, 48u);
    EXPECT_EQ(ipv6_text(read.next_hop), "fe80::1");
    EXPECT_EQ(read.if_index, 7u);
    EXPECT_EQ(read.metric, 1024u);
    EXPECT_EQ(read.origin, kRouteOriginRouterAdvertisement);
}

// What Wine answers for the IPv6 table and the change notification: the
// table reads (the Linux host's IPv6 routes, or none), every row IPv6 with a
// prefix of at most 128 bits; the notification either starts and ends
// cleanly or is refused (nothing), never a crash. The answers are printed.
TEST(NetenvIpHelper, Ipv6TableAndNotificationUnderWine) {
    win32::Win32IpHelper ip;
    MIB_IPFORWARD_TABLE2* raw = nullptr;
    // The raw call gives a reference result to compare with the adapter's forward_table6.
    const DWORD rc = GetIpForwardTable2(AF_INET6, &raw);
    std::size_t raw_rows = raw ? raw->NumEntries : 0;
    if (raw) FreeMibTable(raw);
    auto rows = ip.forward_table6();
    std::printf("  GetIpForwardTable2(AF_INET6): %lu, %zu rows\n", static_cast<unsigned long>(rc), raw_rows);
    MIB_IPFORWARD_TABLE2* raw4 = nullptr;
    const DWORD rc4 = GetIpForwardTable2(AF_INET, &raw4);
    std::printf("  GetIpForwardTable2(AF_INET): %lu, %lu rows\n", static_cast<unsigned long>(rc4),
                raw4 ? static_cast<unsigned long>(raw4->NumEntries) : 0ul);
    if (raw4) FreeMibTable(raw4);
    // For success, not-found or not-supported, the adapter is expected to return a table of the
    // same size, possibly empty. For any other code it is expected to return nothing.
    if (rc == NO_ERROR || rc == ERROR_NOT_FOUND || rc == ERROR_NOT_SUPPORTED) {
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->size(), raw_rows);
    } else {
        EXPECT_FALSE(rows);
    }
    if (rows)
        for (const auto& r : *rows) {
            EXPECT_LE(r.prefix_len, 128u);
            std::printf("    %s/%u via %s if %u metric %u proto %u origin %u\n", ipv6_text(r.dest).c_str(),
                        unsigned(r.prefix_len), ipv6_text(r.next_hop).c_str(), r.if_index, r.metric, r.proto,
                        r.origin);
        }

    std::atomic<int> calls{0};
    HANDLE raw_watch = nullptr;
    // The raw callback counts through its context pointer. FALSE asks for no initial notification.
    const DWORD notify_rc = NotifyRouteChange2(
        AF_UNSPEC, [](void* c, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) { ++*static_cast<std::atomic<int>*>(c); },
        &calls, FALSE, &raw_watch);
    const bool handed_out = raw_watch != nullptr;
    // The raw registration is cancelled at once; it serves only to learn what Wine answers.
    if (raw_watch) CancelMibChangeNotify2(raw_watch);
    auto watch = ip.watch_routes([&] { ++calls; });
    std::printf("  NotifyRouteChange2(AF_UNSPEC): %lu, handle %s; the adapter's watch: %s\n",
                static_cast<unsigned long>(notify_rc), handed_out ? "given" : "none", watch ? "started" : "refused");
    // a notification without a handle could never be cancelled: the adapter refuses it
    EXPECT_EQ(watch != nullptr, notify_rc == NO_ERROR && handed_out);
    // a creation (which Wine may refuse or ignore) and the watch's end
    ForwardRow6 r;
    r.dest = *parse_ipv6("2001:db8:ff::");
    r.prefix_len = 64;
    r.if_index = 1;
    r.metric = 300;
    // Neither result is checked; both are only printed, since Wine may refuse or ignore the
    // change.
    const std::uint32_t created = ip.create_route6(r);
    const std::uint32_t deleted = ip.delete_route6(r);
    // Gives any notification, arriving on a system thread, time to reach calls before it is
    // printed.
    Sleep(100);
    std::printf("  CreateIpForwardEntry2: %u, DeleteIpForwardEntry2: %u, calls: %d\n", created, deleted, calls.load());
    // The watch's callback holds calls by reference, so the watch is ended before calls goes out
    // of scope.
    watch.reset();
}

TEST(NetenvIpHelper, ReadsTheRealTablesAndFindsTheGateway) {
    win32::Win32IpHelper ip;
    auto routes = ip.forward_table();
    ASSERT_TRUE(routes);
    ASSERT_FALSE(routes->empty());
    EXPECT_TRUE(std::is_sorted(routes->begin(), routes->end(),
                               [](const ForwardRow& a, const ForwardRow& b) { return a.dest < b.dest; }));
    auto addrs = ip.addr_table();
    ASSERT_TRUE(addrs);
    EXPECT_TRUE(std::any_of(addrs->begin(), addrs->end(), [](const AddrRow& a) { return a.addr == 0x7f000001; }));
    EXPECT_TRUE(ip.arp_table().has_value());
    auto adapters = ip.adapters();
    ASSERT_TRUE(adapters);

    const ForwardRow& first = routes->front();
    if (first.dest != 0) GTEST_SKIP() << "this machine has no default route";
    WinWorld w;
    RouteManager rm(w.app, w.ip);
    // fillrouterlistdef is expected to pick that default route's next hop as routergwdef, in
    // dotted text.
    rm.fillrouterlistdef();
    EXPECT_EQ(rm.routergwdef, ipv4_text(first.next_hop));
    EXPECT_TRUE(parse_ipv4(rm.routergwdef));
    auto arp = ip.arp_table();
    bool known = std::any_of(arp->begin(), arp->end(), [&](const ArpRow& a) { return a.addr == first.next_hop; });
    // The interface index is checked only when the gateway also appears in the ARP table.
    if (known) {
        EXPECT_NE(rm.ifindexdef, kUnknownInterface);
    }

    // the adapter carrying that gateway is found by its first gateway
    DnsManager dns(w.state, w.registry, w.ip);
    // getlocaldns is expected to arrive at the same gateway and, when an adapter lists it first,
    // to fill LocalAdapterName.
    dns.getlocaldns();
    EXPECT_EQ(dns.gwipdef, rm.routergwdef);
    bool has_adapter = std::any_of(adapters->begin(), adapters->end(), [&](const AdapterRow& a) {
        return !a.gateways.empty() && a.gateways.front() == first.next_hop;
    });
    if (has_adapter) {
        EXPECT_FALSE(w.state.LocalAdapterName.empty());
    }
}

// Writes under HKEY_LOCAL_MACHINE through the real registry, then removes the test key.
TEST(NetenvRegistry, NameServerAndProhibitIpSecAreWrittenToTheMachineHive) {
    WinWorld w;
    DnsManager dns(w.state, w.registry, w.ip);
    const std::string key = tcpip_interface_key("{QZ-TEST-ADAPTER}");
    ASSERT_TRUE(dns.writenameserver(key, "NameServer", "8.8.8.8,8.8.4.4"));
    EXPECT_EQ(w.registry.read(Hive::LocalMachine, key, "NameServer")->text, "8.8.8.8,8.8.4.4");
    ASSERT_TRUE(dns.writenameserver(key, "NameServer", ""));   // written even when empty
    auto v = w.registry.read(Hive::LocalMachine, key, "NameServer");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "");

    // the manual restore through setlocaldns, and the system asked to re-read (no error under Wine)
    w.state.LocalAdapterName = "{QZ-TEST-ADAPTER}";
    w.state.LocalDnsServers = "192.168.1.1";
    w.state.LocalDnsKind = LocalDnsSource::NameServer;
    dns.setlocaldns("aa");
    EXPECT_EQ(w.registry.read(Hive::LocalMachine, key, "NameServer")->text, "192.168.1.1");
    // The test key tree is removed, so the next run starts without it.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, widen(key).c_str());

    win32::Win32Services scm;
    NoProcesses processes;
    SimBrowserCache cache;
    // SystemPrep gets the real service manager with NoProcesses and the simulated browser cache,
    // so only its registry effects are checked.
    SystemPrep prep(w.app, scm, processes, cache);
    // The expected effect is ProhibitIPSec = 1, a DWORD under RasMan's parameters.
    EXPECT_TRUE(prep.forcel2tpsettings());
    // RegGetValueW takes the buffer size in bytes, and size is set to one DWORD.
    DWORD value = 0, size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters",
                           L"ProhibitIPSec", RRF_RT_REG_DWORD, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
}

// Uses the running test process itself as the known process.
TEST(NetenvServices, SnapshotAndCommandLineOfThisProcess) {
    win32::Win32Processes p;
    auto procs = p.snapshot();
    DWORD self = GetCurrentProcessId();
    auto it = std::find_if(procs.begin(), procs.end(), [&](const ProcessEntry& e) { return e.pid == self; });
    ASSERT_NE(it, procs.end());
    std::string cmd = p.command_line(self);
    EXPECT_EQ(cmd, narrow(GetCommandLineW()));
    // An id not in the snapshot reads back as an empty command line.
    EXPECT_EQ(p.command_line(0xFFFFFFF0u), "");
    // Only called; no result is checked.
    p.enable_debug_privilege();

    // the manager opens; a service Wine lacks is refused
    win32::Win32Services scm;
    // A returned handle of 0 means the manager could not be opened.
    ServiceHandle m = scm.open_manager({}, {});
    ASSERT_NE(m, 0u);
    EXPECT_EQ(scm.open_service(m, "RasMan"), 0u);
    scm.close(m);
}

// The process a running service lives in, as the service manager says: the
// same id its own listing gives, and a process of the snapshot.
TEST(NetenvServices, ARunningServiceNamesItsProcess) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    DWORD needed = 0, count = 0, resume = 0;
    // Called first with no buffer, only to learn the size it needs. The call fails, and needed is
    // set.
    EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, nullptr, 0, &needed, &count,
                          &resume, nullptr);
    // Extra room in case services start between the two calls.
    std::vector<BYTE> buf(needed + 4096);
    // Reset so the second call lists from the first service.
    resume = 0;
    ASSERT_TRUE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, buf.data(),
                                      DWORD(buf.size()), &needed, &count, &resume, nullptr));
    CloseServiceHandle(manager);
    auto* listed = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());

    win32::Win32Services scm;
    win32::Win32Processes processes;
    const auto snapshot = processes.snapshot();
    ServiceHandle m = scm.open_manager({}, {});
    ASSERT_NE(m, 0u);
    int running = 0;
    for (DWORD i = 0; i < count; ++i) {
        const std::string name = narrow(listed[i].lpServiceName);
        // Only services reported as running are checked.
        if (listed[i].ServiceStatusProcess.dwCurrentState != SERVICE_RUNNING) continue;
        SCOPED_TRACE(name);
        ServiceHandle h = scm.open_service(m, name);
        ASSERT_NE(h, 0u);
        auto status = scm.query_status(h);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->state, kServiceRunning);
        // The adapter's pid must match the system's listing for the same service, and it must be
        // nonzero.
        EXPECT_EQ(status->pid, listed[i].ServiceStatusProcess.dwProcessId);
        EXPECT_NE(status->pid, 0u);
        EXPECT_TRUE(std::any_of(snapshot.begin(), snapshot.end(),
                                [&](const ProcessEntry& e) { return e.pid == status->pid; }));
        EXPECT_EQ(scm.query_state(h), std::optional<std::uint32_t>(kServiceRunning));
        scm.close(h);
        ++running;
    }
    // At least one running service must have been checked.
    EXPECT_GT(running, 0);
    scm.close(m);
}

}  // namespace
}  // namespace qz
