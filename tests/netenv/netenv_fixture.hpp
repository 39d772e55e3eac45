#pragma once
// A client on the simulated network: a home computer (interface 12,
// 192.168.1.100/24, gateway 192.168.1.1 known by ARP), its adapter's TCP/IP
// key in the registry, the six network services in svchost -k netsvcs, a
// browser store, and the network environment wired to all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include "netenv/netenv.hpp"
#include "platform/sim/sim_browser_cache.hpp"
#include "platform/sim/sim_iphelper.hpp"
#include "platform/sim/sim_services.hpp"
#include "support/support.hpp"

namespace qz::test {

inline const std::string kLanKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{LAN}";
inline const std::string kVpnKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{VPN}";

struct NetWorld {
    NetWorld() : services(&w.loop) {
        ip.home_network();
        w.ports.iphelper = &ip;
        w.ports.services = &services;
        w.ports.processes = &services;
        w.ports.browser_cache = &cache;
        services.typical_computer();
        w.registry.create_key(Hive::LocalMachine, kLanKey);
        w.state.DirectRouteIp = "203.0.113.7";
        w.state.BlockLocalFlag = false;
        w.state.LangCode = 1;
        net = std::make_unique<NetEnv>(w.app);
        net->set_vpn_client_address([this] { return vpn_address; });
    }
    // DNS servers set by hand on the adapter, or handed out by DHCP.
    void manual_dns(const std::string& servers) { w.registry.write_string(Hive::LocalMachine, kLanKey, "NameServer", servers); }
    void dhcp_dns(const std::string& servers) {
        w.registry.write_string(Hive::LocalMachine, kLanKey, "NameServer", "");
        w.registry.write_string(Hive::LocalMachine, kLanKey, "DhcpNameServer", servers);
    }
    // What the start and show sequences do with this subsystem.
    void start() {
        net->repair_at_start();
        net->routes.routetypeChange();
        net->dns.read_own_servers();
    }
    // The tunnel comes up: a PPP interface with the VPN client address.
    void tunnel_up(const std::string& client = "10.0.0.5") {
        vpn_address = client;
        ip.add_interface(40, "{VPN}", client, "255.255.255.255", "0.0.0.0", "VPN");
        ip.interfaces.back().type = kAdapterTypePpp;
        // the tunnel's own default route (the remote network's default
        // gateway), on-link through the client address, as RAS adds it
        ip.add_route("0.0.0.0", "0.0.0.0", client, 40, 1, kRouteTypeDirect);
        w.registry.create_key(Hive::LocalMachine, kVpnKey);
        net->tunnel_up();
        w.state.VpnConnected = true;
    }
    void tunnel_down() {
        net->tunnel_down();
        ip.remove_interface(40);
        vpn_address.clear();
        w.state.VpnConnected = false;
    }
    void connect(const std::string& server = "198.51.100.10") {
        net->before_dial(server);
        tunnel_up();
    }
    // The exit sequence's part of this subsystem, through the main window.
    void exit_sequence() {
        MainWindow mw(w.app);
        net->wire(mw.ops, nullptr);
        mw.FormClose();
    }
    std::string nameserver(const std::string& key = kLanKey) {
        auto v = w.registry.read(Hive::LocalMachine, key, "NameServer");
        return v ? v->text : "<none>";
    }
    // The computer's own routing table (the tunnel's routes go with the
    // tunnel) as a set of (destination, mask, next hop, interface, metric).
    using RouteId = std::tuple<std::string, std::string, std::string, std::uint32_t, std::int32_t>;
    std::set<RouteId> table() const {
        std::set<RouteId> out;
        for (const auto& r : ip.routes)
            if (r.if_index != 40)
                out.insert({ipv4_text(r.dest), ipv4_text(r.mask), ipv4_text(r.next_hop), r.if_index, r.metric[0]});
        return out;
    }
    // The computer's own default routes (not the tunnel's).
    std::vector<ForwardRow> own_defaults() const {
        std::vector<ForwardRow> out;
        for (const auto& r : ip.routes_to("0.0.0.0"))
            if (r.if_index != 40) out.push_back(r);
        return out;
    }

    SimWorld w;
    SimIpHelper ip;
    SimServices services;
    SimBrowserCache cache;
    std::string vpn_address;
    std::unique_ptr<NetEnv> net;
};

}  // namespace qz::test
