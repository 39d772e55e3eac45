// While the block is in force or a tunnel is up, the computer's own links
// carry nothing to the world: its IPv6 routes out are withdrawn, a default
// route of either family that comes back is withdrawn within a second, and
// everything withdrawn comes back at the end (as the network is then), or
// after a crash at the next start.
#include "netenv_fixture.hpp"

namespace qz::test {
namespace {

using Route6Id = std::tuple<std::string, int, std::string, std::uint32_t, std::uint32_t, std::uint32_t>;

struct GuardWorld : NetWorld {
    GuardWorld() {
        ip.home_network6();
        // a route to a global prefix through the router (a route
        // information option), and local ones that stay
        ip.add_route6("2001:db8:5::", 48, "fe80::1", 12, 256, kRouteOriginRouterAdvertisement);
        ip.add_route6("fd00::", 8, "fe80::1", 12, 256, kRouteOriginRouterAdvertisement);
    }
    // The computer's own IPv6 table (the tunnel's rows aside), rows whole.
    std::set<Route6Id> table6() const {
        std::set<Route6Id> out;
        for (const auto& r : ip.routes6)
            if (r.if_index != 40)
                out.insert({ipv6_text(r.dest), r.prefix_len, ipv6_text(r.next_hop), r.if_index, r.metric, r.origin});
        return out;
    }
    static std::set<Route6Id> local6() {
        return {{"fe80::", 64, "::", 12, 256, kRouteOriginWellKnown},
                {"2001:db8:1::", 64, "::", 12, 256, kRouteOriginRouterAdvertisement},
                {"fd00::", 8, "fe80::1", 12, 256, kRouteOriginRouterAdvertisement}};
    }
    std::vector<JournalRecord> records(JournalRecord::Kind kind) const {
        std::vector<JournalRecord> out;
        for (const auto& r : net->journal.pending())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    // The run ends without its exit sequence; the next start repairs.
    void crash_and_start_again() {
        if (std::any_of(ip.interfaces.begin(), ip.interfaces.end(), [](const auto& i) { return i.index == 40; }))
            ip.remove_interface(40);
        net.reset();
        ClientState& s = w.state;
        s.VpnConnected = s.VpnRoutesApplied = s.NodeRouteApplied = s.LocalBlockApplied = s.ServerRouteApplied =
            s.DnsRoutesApplied = false;
        net = std::make_unique<NetEnv>(w.app);
        net->set_vpn_client_address([this] { return vpn_address; });
    }
};

class Guard : public ::testing::Test, public GuardWorld {};

TEST_F(Guard, OnlyRoutesThatCarryTrafficOutCountAsOutside) {
    struct Case {
        const char* dest;
        int len;
        const char* hop;
        bool outside;
    };
    const Case cases[] = {
        {"::", 0, "fe80::1", true},            // the default route
        {"::", 0, "::", true},                 // an on-link default route
        {"2001:db8:5::", 48, "fe80::1", true}, // a global prefix through a router
        {"2000::", 3, "fe80::1", true},        // all of global unicast
        {"::", 1, "fe80::1", true},            // half the space, global unicast inside
        {"8000::", 1, "fe80::1", false},       // the other half holds no global unicast
        {"2001:db8:1::", 64, "::", false},     // the on-link prefix
        {"fe80::", 64, "::", false},           // link-local
        {"fd00::", 8, "fe80::1", false},       // unique-local through a router
        {"ff00::", 8, "::", false},            // multicast
        {"2001:db8:1::100", 128, "::", false}, // the computer's own address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + "/" + std::to_string(c.len) + " via " + c.hop);
        ForwardRow6 row;
        row.dest = sim_ip6(c.dest);
        row.prefix_len = std::uint8_t(c.len);
        row.next_hop = sim_ip6(c.hop);
        EXPECT_EQ(carries_outside6(row), c.outside);
    }
}

// Every way the IPv6 routes come back: the tunnel going down with the block
// off, a connect with the block off, the exit, the repair after a crash.
TEST_F(Guard, Ipv6RoutesOutAreWithdrawnRecordedAndPutBackWhereTheIpv4OnesAre) {
    enum class End { TunnelDownBlockOff, ConnectBlockOff, Exit, Crash };
    struct Case {
        const char* name;
        bool block;
        End end;
    };
    const Case cases[] = {
        {"block off, tunnel down", false, End::TunnelDownBlockOff},
        {"block on, then a connect with it off", true, End::ConnectBlockOff},
        {"block on, exit while connected", true, End::Exit},
        {"block off, exit while connected", false, End::Exit},
        {"block on, crash and repair", true, End::Crash},
        {"block off, crash and repair", false, End::Crash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardWorld g;
        g.manual_dns("192.168.1.1");
        const auto before6 = g.table6();
        const auto before4 = g.table();
        g.start();
        g.w.state.BlockLocalFlag = c.block;
        g.net->before_dial("198.51.100.10");
        // The block takes IPv6 out with the IPv4 default routes, before the dial.
        EXPECT_EQ(g.table6(), c.block ? local6() : before6);
        g.tunnel_up();
        EXPECT_EQ(g.table6(), local6());
        // recorded as they were, before they went
        const auto recs = g.records(JournalRecord::Kind::Route6Deleted);
        ASSERT_EQ(recs.size(), 2u);
        for (const auto& r : recs) {
            EXPECT_EQ(ipv6_text(r.row6.next_hop), "fe80::1");
            EXPECT_EQ(r.row6.if_index, 12u);
            EXPECT_EQ(r.row6.origin, kRouteOriginRouterAdvertisement);
        }
        switch (c.end) {
        case End::TunnelDownBlockOff: g.tunnel_down(); break;
        case End::ConnectBlockOff:
            g.tunnel_down();
            EXPECT_EQ(g.table6(), local6());   // disconnected, the block holds
            g.w.state.BlockLocalFlag = false;
            g.net->before_dial("198.51.100.10");
            EXPECT_EQ(g.table6(), before6);
            g.tunnel_up();
            EXPECT_EQ(g.table6(), local6());   // and out again while the tunnel is up
            g.tunnel_down();
            break;
        case End::Exit: {
            MainWindow mw(g.w.app);
            g.net->wire(mw.ops, nullptr);
            // the exit's hang-up is the dial's: here the tunnel goes down after
            // the routes, as the exit sequence runs them
            mw.ops.clearvpnentry = [&g] { g.tunnel_down(); };
            mw.FormClose();
            break;
        }
        case End::Crash:
            g.crash_and_start_again();
            EXPECT_EQ(g.net->repair_at_start(), RepairOutcome::Repaired);
            break;
        }
        EXPECT_EQ(g.table6(), before6);
        // (the node route stays until the exit)
        if (c.end == End::Exit || c.end == End::Crash) {
            EXPECT_EQ(g.table(), before4);
        }
        EXPECT_TRUE(g.records(JournalRecord::Kind::Route6Deleted).empty());
    }
}

TEST_F(Guard, TheTunnelsOwnIpv6RoutesAreLeftAlone) {
    start();
    tunnel_up();
    ip.add_route6("::", 0, "::", 40, 1, kRouteOriginManual);
    w.loop.run_for(1000);
    ASSERT_EQ(ip.routes6.size() - table6().size(), 1u);
    EXPECT_EQ(ip.routes6.back().if_index, 40u);
}

// A default route that appears on one of the computer's own interfaces while
// it must not carry traffic is withdrawn within a second, recorded with its
// own gateway, interface and metric; one that appears while the computer is
// free to use its link is left alone.
TEST_F(Guard, AReturningDefaultRouteIsWithdrawnWithinASecond) {
    enum class Stage { BlockedIdle, ConnectedBlockOn, ConnectedBlockOff, IdleBlockOff, AfterExit };
    struct Case {
        const char* name;
        Stage stage;
        bool notify;   // the system tells of changes; else the once-a-second look
        bool withdrawn;
    };
    const Case cases[] = {
        {"blocked, not connected", Stage::BlockedIdle, true, true},
        {"blocked, no notification", Stage::BlockedIdle, false, true},
        {"connected, block on", Stage::ConnectedBlockOn, true, true},
        {"connected, block off", Stage::ConnectedBlockOff, true, true},
        {"connected, block off, no notification", Stage::ConnectedBlockOff, false, true},
        {"not connected, block off", Stage::IdleBlockOff, true, false},
        {"after the exit", Stage::AfterExit, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardWorld g;
        g.ip.no_watch = !c.notify;
        g.start();
        g.w.state.BlockLocalFlag = c.stage == Stage::BlockedIdle || c.stage == Stage::ConnectedBlockOn;
        switch (c.stage) {
        case Stage::BlockedIdle: g.net->before_dial("198.51.100.10"); break;
        case Stage::ConnectedBlockOn:
        case Stage::ConnectedBlockOff: g.connect(); break;
        case Stage::IdleBlockOff:
            g.connect();
            g.tunnel_down();
            break;
        case Stage::AfterExit:
            g.w.state.BlockLocalFlag = true;
            g.connect();
            g.tunnel_down();
            g.exit_sequence();
            break;
        }
        g.w.loop.run_for(5000);
        g.ip.log.clear();
        // DHCP puts the default route back (with a metric of its own), and a
        // router advertisement its IPv6 one, through another router.
        g.ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.254", 12, 10, kRouteTypeIndirect, 2);
        g.ip.add_route6("::", 0, "fe80::2", 12, 128);
        g.w.loop.run_for(kRouteCheckMs);
        EXPECT_EQ(g.ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.254"), !c.withdrawn);
        const bool v6_there = std::any_of(g.ip.routes6.begin(), g.ip.routes6.end(), [](const ForwardRow6& r) {
            return r.prefix_len == 0 && ipv6_text(r.next_hop) == "fe80::2";
        });
        EXPECT_EQ(v6_there, !c.withdrawn);
        if (!c.withdrawn) {
            EXPECT_TRUE(g.ip.log.empty());
            continue;
        }
        const auto d4 = g.records(JournalRecord::Kind::DefaultRouteDeleted);
        EXPECT_TRUE(std::any_of(d4.begin(), d4.end(), [](const JournalRecord& r) {
            return ipv4_text(r.row.next_hop) == "192.168.1.254" && r.row.if_index == 12 && r.row.metric[0] == 10;
        }));
        const auto d6 = g.records(JournalRecord::Kind::Route6Deleted);
        EXPECT_TRUE(std::any_of(d6.begin(), d6.end(), [](const JournalRecord& r) {
            return r.row6.prefix_len == 0 && ipv6_text(r.row6.next_hop) == "fe80::2" && r.row6.metric == 128;
        }));
        // With the block off the computer's own default route, set below the
        // tunnel's, stays: only the one that appeared goes.
        if (c.stage == Stage::ConnectedBlockOff) {
            EXPECT_TRUE(g.ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.1"));
        }
    }
}

// The computer moves to another network while connected: the routes put
// back at the exit are the new network's, none through the vanished one.
TEST_F(Guard, AMoveToAnotherNetworkWhileConnectedPutsBackTheNewNetworksRoutes) {
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "block on" : "block off");
        GuardWorld g;
        g.manual_dns("192.168.1.1");
        g.start();
        g.w.state.BlockLocalFlag = block;
        g.connect();
        // the cable is pulled: the interface and its routes go; Wi-Fi comes
        g.ip.remove_interface(12);
        g.ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
        g.ip.add_route("10.1.0.0", "255.255.0.0", "10.1.0.20", 14, 281, kRouteTypeDirect, 2);
        g.ip.add_route("0.0.0.0", "0.0.0.0", "10.1.0.1", 14, 35, kRouteTypeIndirect, 2);
        g.ip.add_route6("fe80::", 64, "::", 14, 256, kRouteOriginWellKnown, 2);
        g.ip.add_route6("::", 0, "fe80::99", 14, 256);
        g.w.loop.run_for(1000);
        EXPECT_TRUE(g.own_defaults().empty());
        EXPECT_EQ(g.table6(), (std::set<Route6Id>{{"fe80::", 64, "::", 14, 256, kRouteOriginWellKnown}}));

        g.ip.log.clear();
        g.exit_sequence();
        g.tunnel_down();   // the exit's hang-up
        auto defaults = g.own_defaults();
        ASSERT_EQ(defaults.size(), 1u);
        EXPECT_EQ(ipv4_text(defaults[0].next_hop), "10.1.0.1");
        EXPECT_EQ(defaults[0].if_index, 14u);
        EXPECT_EQ(defaults[0].metric[0], 35);
        EXPECT_EQ(g.table6(), (std::set<Route6Id>{{"fe80::", 64, "::", 14, 256, kRouteOriginWellKnown},
                                                  {"::", 0, "fe80::99", 14, 256, kRouteOriginRouterAdvertisement}}));
        for (const auto& l : g.ip.log) {
            if (l.rfind("create", 0) == 0) {
                EXPECT_EQ(l.find("if 12"), std::string::npos) << l;
            }
        }
        EXPECT_TRUE(g.net->journal.pending().empty());
    }
}

// A recorded route whose network is gone is dropped from the record, not
// made again: at the exit, at a connect with the block off, at the repair.
TEST_F(Guard, ARouteOfAVanishedInterfaceIsDroppedNotPutBack) {
    enum class Gone { Interface, OtherNetworkOnTheSameAdapter };
    enum class End { Exit, ConnectBlockOff, Repair };
    for (Gone gone : {Gone::Interface, Gone::OtherNetworkOnTheSameAdapter})
        for (End end : {End::Exit, End::ConnectBlockOff, End::Repair}) {
            SCOPED_TRACE(int(gone) * 10 + int(end));
            GuardWorld g;
            g.start();
            g.w.state.BlockLocalFlag = true;
            g.connect();
            g.tunnel_down();
            if (gone == Gone::Interface) {
                g.ip.remove_interface(12);
            } else {
                // the same adapter, now on a network without a router
                g.ip.interfaces[1].addr = sim_ip("10.9.0.20");
                g.ip.interfaces[1].mask = sim_ip("255.255.0.0");
                std::erase_if(g.ip.routes6, [](const ForwardRow6& r) { return r.if_index == 12; });
                g.ip.add_route6("fe80::", 64, "::", 12, 256, kRouteOriginWellKnown, 2);
            }
            g.ip.log.clear();
            switch (end) {
            case End::Exit: g.exit_sequence(); break;
            case End::ConnectBlockOff:
                g.w.state.BlockLocalFlag = false;
                g.net->before_dial("198.51.100.10");
                break;
            case End::Repair:
                g.crash_and_start_again();
                EXPECT_EQ(g.net->repair_at_start(), RepairOutcome::Repaired);
                break;
            }
            EXPECT_TRUE(g.own_defaults().empty());
            for (const auto& l : g.ip.log) EXPECT_EQ(l.find("0.0.0.0/0.0.0.0"), std::string::npos) << l;
            EXPECT_TRUE(g.records(JournalRecord::Kind::DefaultRouteDeleted).empty());
            // An IPv6 router is known by its link-local address only: its
            // route is dropped when its interface is gone, and comes back on
            // an interface that is still there.
            if (gone == Gone::Interface) {
                for (const auto& l : g.ip.log) EXPECT_EQ(l.find("create6 ::/0"), std::string::npos) << l;
                EXPECT_TRUE(g.records(JournalRecord::Kind::Route6Deleted).empty());
            }
            EXPECT_TRUE(g.w.dialogs.boxes.empty());
        }
}

// A journal the previous version wrote (no IPv6 records) still replays.
TEST_F(Guard, AJournalOfThePreviousVersionStillReplays) {
    ip.routes.erase(ip.routes.begin());   // the block took the default route
    ip.add_route("8.8.8.8", "255.255.255.255", "192.168.1.1", 12, 25, kRouteTypeDirect);
    manual_dns("8.8.8.8");
    const std::string path = w.state.ProgramDir + kNetJournalFile;
    w.files.files[path] =
        "qz-netenv-journal 1 #b2cafd36\n"
        "D 0 0 0 3232235777 12 4 3 1234 0 25 -1 -1 -1 -1 #bd17fc2f\n"
        "R 134744072 4294967295 0 3232235777 12 3 3 1234 0 25 -1 -1 -1 -1 #62f4702b\n"
        "N ={LAN} 1 =192.168.1.1 #378246e4\n"
        "end 3 #ce85ac77\n";
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Repaired);
    EXPECT_TRUE(ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.1"));
    EXPECT_TRUE(ip.routes_to("8.8.8.8").empty());
    EXPECT_EQ(nameserver(), "192.168.1.1");
}

}  // namespace
}  // namespace qz::test
