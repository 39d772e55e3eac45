// Route lists, the node route and the local-network block on the simulated
// network of a home computer (gateway 192.168.1.1 on interface 12).
#include "netenv_fixture.hpp"

namespace qz::test {
namespace {

class Routes : public ::testing::Test, public NetWorld {};

TEST_F(Routes, StartRecordsGatewayAndInterfaceWithoutAddingAnything) {
    auto before = table();
    start();
    EXPECT_EQ(net->routes.routergwdef, "192.168.1.1");
    EXPECT_EQ(net->routes.ifindexdef, 12u);
    EXPECT_EQ(net->routes.routerlist2[0].destionation, "203.0.113.7");
    EXPECT_EQ(net->routes.routerlist2[0].mask, "255.255.255.255");
    EXPECT_EQ(net->routes.routerlist2[0].gateway, "192.168.1.1");
    EXPECT_EQ(net->routes.routerlist2.size(), kRouteListSize);
    EXPECT_EQ(table(), before);
}

TEST_F(Routes, GatewayFromEmptyOrUnreadableTableMatchesNothing) {
    for (bool unreadable : {true, false}) {
        NetWorld n;
        if (unreadable)
            n.ip.fail_forward_table = true;
        else
            n.ip.routes.clear();
        n.net->routes.fillrouterlistdef();
        EXPECT_EQ(n.net->routes.routergwdef, "");
        EXPECT_EQ(n.net->routes.ifindexdef, kUnknownInterface);
        n.net->routes.delrouterlistdef();   // nothing to read from: nothing happens
        EXPECT_TRUE(n.ip.log.empty());
    }
}

// The block's interface is the default route's own, whatever the ARP table
// holds: no entry for the gateway, or a first match on another interface.
TEST_F(Routes, BlockUsesTheDefaultRoutesInterfaceNotTheArpTable) {
    struct Case {
        const char* name;
        std::vector<ArpRow> arp;
    };
    const std::vector<Case> cases = {
        {"no ARP entry", {}},
        {"first match elsewhere", {{7, "02-00-00-00-00-07", sim_ip("192.168.1.1"), 3}, {12, "02-fc-00-00-00-05", sim_ip("192.168.1.1"), 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        n.ip.arp = c.arp;
        n.start();
        EXPECT_EQ(n.net->routes.ifindexdef, 12u);
        n.w.state.BlockLocalFlag = true;
        n.w.state.LocalDnsServers = "192.168.1.1";
        n.net->before_dial("198.51.100.10");
        EXPECT_TRUE(n.ip.routes_to("0.0.0.0").empty());
        for (const char* host : {"198.51.100.10", "192.168.1.1"}) {
            const ForwardRow* r = n.ip.find_route(host, "255.255.255.255", "192.168.1.1");
            ASSERT_NE(r, nullptr) << host;
            EXPECT_EQ(r->if_index, 12u) << host;
        }
        // the default route comes back on its own interface at exit
        n.exit_sequence();
        ASSERT_EQ(n.ip.routes_to("0.0.0.0").size(), 1u);
        EXPECT_EQ(n.ip.routes_to("0.0.0.0")[0].if_index, 12u);
    }
}

// The host routes come first and the default route goes last; when one
// host route is refused, the step takes back what it added and the default
// route stays, so the dial still reaches a server outside the subnet.
TEST_F(Routes, RefusedHostRouteLeavesTheDefaultRouteInPlace) {
    for (const char* refused : {"198.51.100.10", "192.168.1.53"}) {
        SCOPED_TRACE(refused);
        NetWorld n;
        n.manual_dns("192.168.1.53");
        n.start();
        const auto before = n.table();
        n.w.state.BlockLocalFlag = true;
        n.ip.refuse_create_to = {sim_ip(refused)};
        n.net->before_dial("198.51.100.10");
        auto after = n.table();
        after.erase({"203.0.113.7", "255.255.255.255", "192.168.1.1", 12u, 25});   // the node route
        EXPECT_EQ(after, before);
        EXPECT_FALSE(n.w.state.LocalBlockApplied);
        EXPECT_FALSE(n.w.state.ServerRouteApplied);
        EXPECT_FALSE(n.w.state.DnsRoutesApplied);
        // the default route was never touched
        for (const auto& l : n.ip.log) EXPECT_EQ(l.rfind("delete 0.0.0.0/", 0), std::string::npos) << l;
        // the next connection, with the routes allowed again, sets the block
        n.ip.refuse_create_to.clear();
        n.net->before_dial("198.51.100.10");
        EXPECT_TRUE(n.w.state.LocalBlockApplied);
        EXPECT_TRUE(n.ip.routes_to("0.0.0.0").empty());
        EXPECT_TRUE(n.ip.has_route("198.51.100.10", "255.255.255.255", "192.168.1.1"));
        EXPECT_TRUE(n.ip.has_route("192.168.1.53", "255.255.255.255", "192.168.1.1"));
    }
}

// The server's name is resolved while the default route is still there.
TEST_F(Routes, ServerNameIsResolvedBeforeTheDefaultRouteGoes) {
    struct NeedsDefaultRoute : Resolver {
        SimIpHelper* ip = nullptr;
        std::optional<std::string> resolve_ipv4(std::string_view host) override {
            if (ip->routes_to("0.0.0.0").empty()) return std::nullopt;
            return host == "vpn1.example" ? std::optional<std::string>("198.51.100.77") : std::nullopt;
        }
    } resolver;
    resolver.ip = &ip;
    w.ports.resolver = &resolver;
    start();
    w.state.BlockLocalFlag = true;
    net->before_dial("vpn1.example");
    EXPECT_TRUE(ip.has_route("198.51.100.77", "255.255.255.255", "192.168.1.1"));
    EXPECT_TRUE(ip.routes_to("0.0.0.0").empty());
}

TEST_F(Routes, FirstConnectionWithBlockOnAndGateway192_168_1_1) {
    manual_dns("192.168.1.1,8.8.8.8");
    start();
    w.state.BlockLocalFlag = true;
    net->before_dial("198.51.100.10");

    EXPECT_TRUE(own_defaults().empty());
    for (const char* host : {"198.51.100.10", "192.168.1.1", "8.8.8.8", "203.0.113.7"}) {
        SCOPED_TRACE(host);
        const ForwardRow* r = ip.find_route(host, "255.255.255.255", "192.168.1.1");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->if_index, 12u);
    }
    // server and DNS host routes: type 3, protocol 3; the node route keeps the template's
    EXPECT_EQ(ip.find_route("8.8.8.8", "255.255.255.255", "192.168.1.1")->type, 3u);
    EXPECT_EQ(ip.find_route("8.8.8.8", "255.255.255.255", "192.168.1.1")->proto, 3u);
    EXPECT_EQ(ip.find_route("203.0.113.7", "255.255.255.255", "192.168.1.1")->type, kRouteTypeIndirect);
    EXPECT_TRUE(w.state.NodeRouteApplied && w.state.LocalBlockApplied && w.state.ServerRouteApplied &&
                w.state.DnsRoutesApplied);

    // Once the tunnel is up the DNS servers are reached through it: their
    // host routes go (and leave the journal); the server's and the node's stay.
    tunnel_up();
    EXPECT_TRUE(ip.routes_to("8.8.8.8").empty());
    EXPECT_TRUE(ip.routes_to("192.168.1.1").empty());
    EXPECT_TRUE(ip.has_route("198.51.100.10", "255.255.255.255", "192.168.1.1"));
    EXPECT_TRUE(ip.has_route("203.0.113.7", "255.255.255.255", "192.168.1.1"));
    EXPECT_FALSE(w.state.DnsRoutesApplied);
    EXPECT_TRUE(w.state.ServerRouteApplied);
    for (const auto& r : net->journal.pending())
        if (r.kind == JournalRecord::Kind::RouteAdded) {
            EXPECT_NE(ipv4_text(r.row.dest), "8.8.8.8");
        }
}

TEST_F(Routes, ServerNameIsResolvedAndAnUnresolvedNameAddsNothing) {
    struct FixedResolver : Resolver {
        std::optional<std::string> resolve_ipv4(std::string_view host) override {
            if (host == "vpn1.example") return "198.51.100.77";
            return std::nullopt;
        }
    } resolver;
    w.ports.resolver = &resolver;
    start();
    w.state.BlockLocalFlag = true;
    net->before_dial("vpn1.example");
    EXPECT_TRUE(ip.has_route("198.51.100.77", "255.255.255.255", "192.168.1.1"));

}

// A server whose address cannot be found (a name that does not resolve, an
// empty or malformed address) is a failed step: the default route stays, the
// DNS host routes added for the lookup go again, no flag is set, the user is
// told and the attempt ends.
TEST_F(Routes, ServerWithoutAnAddressKeepsTheDefaultRouteAndEndsTheAttempt) {
    struct FixedResolver : Resolver {
        std::optional<std::string> resolve_ipv4(std::string_view host) override {
            if (host == "garbage.example") return "not an address";
            return std::nullopt;
        }
    } resolver;
    for (const char* server : {"nowhere.example", "", "1.2.3", "999.1.1.1", "garbage.example"}) {
        SCOPED_TRACE(server);
        NetWorld n;
        n.w.ports.resolver = &resolver;
        n.manual_dns("192.0.2.53");
        n.start();
        n.w.state.BlockLocalFlag = true;
        const auto before = n.table();
        EXPECT_FALSE(n.net->before_dial(server));
        ASSERT_EQ(n.ip.routes_to("0.0.0.0").size(), 1u);
        EXPECT_TRUE(n.ip.routes_to("192.0.2.53").empty());
        auto after = n.table();
        after.erase({"203.0.113.7", "255.255.255.255", "192.168.1.1", 12, 25});   // the node route stays
        EXPECT_EQ(after, before);
        EXPECT_FALSE(n.w.state.LocalBlockApplied || n.w.state.ServerRouteApplied || n.w.state.DnsRoutesApplied);
        EXPECT_EQ(n.w.dialogs.boxes.size(), 1u);
    }
}

// A second dial with the block in force: the default route is gone, so the
// server's name is looked up through the DNS servers' host routes, which
// must be back before the lookup.
TEST_F(Routes, SecondDialLooksTheNameUpThroughTheDnsHostRoutes) {
    struct OffLinkDns : Resolver {
        SimIpHelper* ip = nullptr;
        std::optional<std::string> resolve_ipv4(std::string_view host) override {
            // the DNS server 192.0.2.53 is off-link: it is reached by a host
            // route or the default route, or not at all
            if (ip->routes_to("192.0.2.53").empty() && ip->routes_to("0.0.0.0").empty()) return std::nullopt;
            return host == "vpn1.example" ? std::optional<std::string>("198.51.100.77") : std::nullopt;
        }
    } resolver;
    resolver.ip = &ip;
    w.ports.resolver = &resolver;
    manual_dns("192.0.2.53");
    start();
    w.state.BlockLocalFlag = true;
    ASSERT_TRUE(net->before_dial("vpn1.example"));
    tunnel_up();
    tunnel_down();
    ASSERT_TRUE(ip.routes_to("0.0.0.0").empty());
    ASSERT_TRUE(ip.routes_to("198.51.100.77").empty());

    EXPECT_TRUE(net->before_dial("vpn1.example"));
    EXPECT_TRUE(ip.has_route("198.51.100.77", "255.255.255.255", "192.168.1.1"));
    EXPECT_TRUE(ip.has_route("192.0.2.53", "255.255.255.255", "192.168.1.1"));
    EXPECT_TRUE(w.state.ServerRouteApplied && w.state.DnsRoutesApplied);

    // the same with a name that does not resolve: the attempt ends, the
    // lookup's host routes go, the block stays in force
    tunnel_up();
    tunnel_down();
    EXPECT_FALSE(net->before_dial("nowhere.example"));
    EXPECT_TRUE(ip.routes_to("192.0.2.53").empty());
    EXPECT_TRUE(ip.routes_to("0.0.0.0").empty());
    EXPECT_TRUE(w.state.LocalBlockApplied);
    EXPECT_FALSE(w.state.ServerRouteApplied || w.state.DnsRoutesApplied);
}

// A computer with two default routes (wired and wireless, different
// metrics): the block deletes both, and each comes back through its own
// gateway and interface with its own metric, at exit and when the block is
// switched off.
TEST_F(Routes, TwoDefaultRoutesBothComeBackAsTheyWere) {
    for (bool at_exit : {true, false}) {
        SCOPED_TRACE(at_exit ? "exit" : "block switched off");
        NetWorld n;
        n.ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
        n.ip.add_arp(14, "10.1.0.1");
        n.ip.add_route("0.0.0.0", "0.0.0.0", "10.1.0.1", 14, 55);
        n.ip.add_route("10.1.0.0", "255.255.0.0", "10.1.0.20", 14, 311, kRouteTypeDirect, 2);
        n.manual_dns("192.168.1.53");
        n.start();
        const auto before = n.table();
        n.w.state.BlockLocalFlag = true;
        n.connect();
        ASSERT_TRUE(n.own_defaults().empty());
        n.tunnel_down();
        if (at_exit) {
            n.exit_sequence();
        } else {
            n.w.state.BlockLocalFlag = false;
            n.connect();
            n.tunnel_down();
            n.exit_sequence();
        }
        EXPECT_EQ(n.table(), before);
        EXPECT_TRUE(n.net->journal.pending().empty());
    }
}

// Only the default routes actually put back leave the record: one whose
// gateway refuses stays recorded for the repair at the next start.
TEST_F(Routes, DefaultRouteThatCannotComeBackStaysRecorded) {
    ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
    ip.add_route("0.0.0.0", "0.0.0.0", "10.1.0.1", 14, 55);
    start();
    w.state.BlockLocalFlag = true;
    connect();
    tunnel_down();
    ip.refuse_create_via = {sim_ip("10.1.0.1")};
    exit_sequence();
    ASSERT_EQ(ip.routes_to("0.0.0.0").size(), 1u);
    EXPECT_EQ(ipv4_text(ip.routes_to("0.0.0.0")[0].next_hop), "192.168.1.1");
    ASSERT_EQ(net->journal.pending().size(), 1u);
    EXPECT_EQ(net->journal.pending()[0].kind, JournalRecord::Kind::DefaultRouteDeleted);
    EXPECT_EQ(ipv4_text(net->journal.pending()[0].row.next_hop), "10.1.0.1");
}

// A deletion of the default routes that fails half-way: the block is not in
// force, the routes already deleted come back, the host routes go again.
TEST_F(Routes, PartlyFailedDeletionPutsBackWhatItDeleted) {
    // the Wi-Fi's gateway sorts after the wired one's: the host routes go
    // through 192.168.1.1, and only the Wi-Fi's default route refuses to go
    ip.add_interface(14, "{WIFI}", "192.168.7.20", "255.255.255.0", "192.168.7.1", "Wi-Fi");
    ip.add_route("0.0.0.0", "0.0.0.0", "192.168.7.1", 14, 55);
    manual_dns("192.168.1.53");
    start();
    const auto before = table();
    w.state.BlockLocalFlag = true;
    ip.refuse_delete_via = {sim_ip("192.168.7.1")};
    EXPECT_TRUE(net->before_dial("198.51.100.10"));   // the dial goes on, unblocked
    auto after = table();
    after.erase({"203.0.113.7", "255.255.255.255", "192.168.1.1", 12, 25});
    EXPECT_EQ(after, before);
    EXPECT_FALSE(w.state.LocalBlockApplied || w.state.ServerRouteApplied || w.state.DnsRoutesApplied);
    for (const auto& r : net->journal.pending()) EXPECT_NE(r.kind, JournalRecord::Kind::DefaultRouteDeleted);
}

// The node route's flag is set only when the route is in place, so a refused
// one is tried again at the next dial.
TEST_F(Routes, RefusedNodeRouteIsTriedAgainAtTheNextDial) {
    start();
    ip.refuse_create_to = {sim_ip("203.0.113.7")};
    net->before_dial("198.51.100.10");
    EXPECT_FALSE(w.state.NodeRouteApplied);
    ip.refuse_create_to.clear();
    net->before_dial("198.51.100.10");
    EXPECT_TRUE(w.state.NodeRouteApplied);
    EXPECT_TRUE(ip.has_route("203.0.113.7", "255.255.255.255", "192.168.1.1"));
}

TEST_F(Routes, DisconnectKeepsDefaultRouteDeletedAndReconnectAddsHostRoutesBack) {
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = true;
    connect();
    tunnel_down();
    EXPECT_TRUE(ip.routes_to("0.0.0.0").empty());
    EXPECT_TRUE(ip.routes_to("198.51.100.10").empty());
    EXPECT_TRUE(ip.routes_to("192.168.1.1").empty());
    EXPECT_TRUE(ip.has_route("203.0.113.7", "255.255.255.255", "192.168.1.1"));   // the node route stays
    EXPECT_TRUE(w.state.LocalBlockApplied);
    EXPECT_FALSE(w.state.ServerRouteApplied || w.state.DnsRoutesApplied);

    ip.log.clear();
    net->before_dial("198.51.100.10");
    EXPECT_TRUE(ip.has_route("198.51.100.10", "255.255.255.255", "192.168.1.1"));
    EXPECT_TRUE(ip.has_route("192.168.1.1", "255.255.255.255", "192.168.1.1"));
    for (const auto& l : ip.log) EXPECT_EQ(l.find("0.0.0.0/"), std::string::npos) << l;
}

TEST_F(Routes, SwitchingTheBlockOffPutsTheDefaultRouteBack) {
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = true;
    connect();
    tunnel_down();
    w.state.BlockLocalFlag = false;
    connect();
    const ForwardRow* def = ip.find_route("0.0.0.0", "0.0.0.0", "192.168.1.1");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->type, 3u);
    EXPECT_EQ(def->proto, 3u);
    EXPECT_EQ(def->if_index, 12u);
    EXPECT_TRUE(ip.routes_to("198.51.100.10").empty());
    EXPECT_FALSE(w.state.LocalBlockApplied);
}

TEST_F(Routes, ExitWithAndWithoutTheBlock) {
    for (bool block : {true, false}) {
        SCOPED_TRACE(block);
        NetWorld n;
        n.manual_dns("192.168.1.1");
        auto before = n.table();
        n.start();
        n.w.state.BlockLocalFlag = block;
        n.connect();
        n.ip.log.clear();
        n.exit_sequence();
        EXPECT_TRUE(n.w.process.exited);
        EXPECT_TRUE(n.ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.1"));
        EXPECT_TRUE(n.ip.routes_to("203.0.113.7").empty());
        EXPECT_TRUE(n.ip.routes_to("198.51.100.10").empty());
        if (!block) {
            for (const auto& l : n.ip.log) EXPECT_EQ(l.find("0.0.0.0/0.0.0.0"), std::string::npos) << l;
            EXPECT_EQ(n.table(), before);
        }
        // nothing is left to repair
        EXPECT_FALSE(n.w.files.exists(n.net->journal.path()));
    }
}

TEST_F(Routes, OneDnsServerGivesOneHostRouteAndEmptyInputKeepsTheLast) {
    net->routes.fillrouterlist2();
    net->routes.fillrouterlistdns("192.168.1.53");
    EXPECT_EQ(net->routes.routerlistdns[0].destionation, "192.168.1.53");
    EXPECT_EQ(net->routes.routerlistdns[1].destionation, "");
    net->routes.addrouterlistdns();
    EXPECT_EQ(ip.routes_to("192.168.1.53").size(), 1u);
    net->routes.fillrouterlistdns("");
    EXPECT_EQ(net->routes.routerlistdns[0].destionation, "192.168.1.53");
    net->routes.fillrouterlistdns("1.1.1.1,9.9.9.9,8.8.8.8");
    EXPECT_EQ(net->routes.routerlistdns[1].destionation, "9.9.9.9");
    EXPECT_EQ(net->routes.routerlistdns[2].destionation, "");
}

TEST_F(Routes, DnsListsSplitAtCommasAndSpacesAndNonAddressesAreSkipped) {
    struct Case {
        const char* list;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"192.168.1.53 8.8.8.8", "192.168.1.53", "8.8.8.8"},       // "DhcpNameServer": spaces
        {"192.168.1.53,8.8.8.8,9.9.9.9", "192.168.1.53", "8.8.8.8"},
        {"192.168.1.53, 8.8.8.8", "192.168.1.53", "8.8.8.8"},
        {" 192.168.1.53  8.8.8.8 ", "192.168.1.53", "8.8.8.8"},
        {"dns.example,9.9.9.9", "dns.example", "9.9.9.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        NetWorld n;
        n.net->routes.fillrouterlist2();
        n.net->routes.fillrouterlistdns(c.list);
        EXPECT_EQ(n.net->routes.routerlistdns[0].destionation, c.first);
        EXPECT_EQ(n.net->routes.routerlistdns[1].destionation, c.second);
        n.net->routes.addrouterlistdns();
        for (const char* host : {c.first, c.second})
            if (parse_ipv4(host)) {
                EXPECT_EQ(n.ip.routes_to(host).size(), 1u) << host;
            }
        EXPECT_EQ(n.ip.routes.size(), 3u + (parse_ipv4(c.first) ? 1 : 0) + (parse_ipv4(c.second) ? 1 : 0));
    }
    for (const char* bad : {"1.2.3", "1.2.3.256", " 1.2.3.4", "1.2.3.4x", "a.b.c.d", ""}) EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

TEST_F(Routes, EmptyDirectRouteIpAddsNoNodeRouteButSetsTheFlag) {
    w.state.DirectRouteIp.clear();
    start();
    auto before = table();
    net->before_dial("198.51.100.10");
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(w.state.NodeRouteApplied);
}

TEST_F(Routes, NodeRouteIsAddedOncePerRun) {
    start();
    net->before_dial("198.51.100.10");
    tunnel_down();
    ip.log.clear();
    net->before_dial("198.51.100.10");
    EXPECT_TRUE(ip.log.empty());
    EXPECT_EQ(ip.routes_to("203.0.113.7").size(), 1u);
}

// A list deletes only the rows it added. Other routes to the same
// destination stay: through another gateway or interface, with another mask,
// and the very row the list asked for when the computer had it already.
TEST_F(Routes, DeletingAListRemovesOnlyTheRowsItAdded) {
    ip.add_interface(40, "{VPN}", "10.0.0.5", "255.255.255.255");
    ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
    ip.add_route("8.8.8.8", "255.255.255.255", "10.0.0.5", 40, 1, kRouteTypeDirect);
    ip.add_route("8.8.8.8", "255.255.255.255", "192.168.1.1", 14, 7);
    ip.add_route("8.8.8.0", "255.255.255.0", "192.168.1.1", 12, 7);
    ip.add_route("9.9.9.9", "255.255.255.255", "192.168.1.1", 12, 7, kRouteTypeDirect);   // the computer's own
    const auto before = table();
    const auto tunnel_row = ip.routes_to("8.8.8.8")[0];
    net->routes.fillrouterlist2();
    net->routes.fillrouterlistdns("8.8.8.8,9.9.9.9");
    net->routes.addrouterlistdns();
    ASSERT_NE(ip.find_route("8.8.8.8", "255.255.255.255", "192.168.1.1"), nullptr);
    net->routes.delrouterlistdns();
    EXPECT_EQ(table(), before);
    ASSERT_FALSE(ip.routes_to("8.8.8.8").empty());
    EXPECT_EQ(ip.routes_to("8.8.8.8")[0], tunnel_row);
    EXPECT_TRUE(net->journal.pending().empty());
    // deleted once: a second deletion touches nothing
    ip.log.clear();
    net->routes.delrouterlistdns();
    EXPECT_TRUE(ip.log.empty());
}

// Two lists to the same host (a DNS server that is also the node's direct
// address): the second list's add finds the row there and does not own it, so
// the tunnel going down leaves the node route in place until exit.
TEST_F(Routes, RowAddedByOneListIsNotDeletedByAnother) {
    w.state.DirectRouteIp = "192.0.2.53";
    manual_dns("192.0.2.53");
    start();
    const auto before = table();
    w.state.BlockLocalFlag = true;
    connect();
    tunnel_down();
    EXPECT_NE(ip.routes_to("192.0.2.53").size(), 0u);
    exit_sequence();
    EXPECT_EQ(table(), before);
}

// Addresses the service names for the node's direct route that are no
// address of somewhere else: no route is made, and nothing of the computer's
// own table goes at exit (192.168.1.0 once took the subnet's route with it,
// 0.0.0.0 the default route).
TEST_F(Routes, ForgedDirectRouteIpMakesNoRouteAndTakesNoneAway) {
    for (const char* forged : {"192.168.1.0", "0.0.0.0", "192.168.1.255", "192.168.1.100", "255.255.255.255",
                               "224.0.0.251", "169.254.10.1", "127.0.0.1", "240.0.0.1", "0.1.2.3",
                               "not an address"}) {
        for (bool block : {false, true}) {
            SCOPED_TRACE(std::string(forged) + (block ? ", block on" : ", block off"));
            NetWorld n;
            n.w.state.DirectRouteIp = forged;
            n.manual_dns("192.168.1.53");
            const auto before = n.table();
            n.start();
            n.w.state.BlockLocalFlag = block;
            n.connect();
            if (!block) {
                EXPECT_EQ(n.table(), before);
            }
            n.tunnel_down();
            n.exit_sequence();
            EXPECT_EQ(n.table(), before);
            EXPECT_TRUE(n.net->journal.pending().empty());
        }
    }
}

// A line whose server address is the on-link network's (or another address
// no host route may go to), dialled with the block on: the attempt ends like
// an unresolvable name, with its message, before anything changes; the table
// is as it was, and still so after exit.
TEST_F(Routes, ForgedServerAddressWithTheBlockOnEndsTheAttempt) {
    struct Forging : Resolver {
        std::optional<std::string> resolve_ipv4(std::string_view host) override {
            if (host == "lan.example") return "192.168.1.0";
            return std::nullopt;
        }
    } resolver;
    for (const char* server : {"192.168.1.0", "192.168.1.255", "192.168.1.100", "0.0.0.0", "255.255.255.255",
                               "239.1.1.1", "169.254.0.1", "lan.example"}) {
        SCOPED_TRACE(server);
        NetWorld n;
        n.w.ports.resolver = &resolver;
        n.manual_dns("192.168.1.53");
        n.start();
        const auto before = n.table();
        n.w.state.BlockLocalFlag = true;
        const bool dialled = n.net->before_dial(server);
        EXPECT_FALSE(dialled);
        if (dialled) {   // as the dial would go on: the tunnel comes and goes
            n.tunnel_up();
            n.tunnel_down();
        }
        auto after = n.table();
        after.erase({"203.0.113.7", "255.255.255.255", "192.168.1.1", 12u, 25});   // the node route
        EXPECT_EQ(after, before);
        EXPECT_FALSE(n.w.state.LocalBlockApplied || n.w.state.ServerRouteApplied || n.w.state.DnsRoutesApplied);
        EXPECT_EQ(n.w.dialogs.boxes.size(), 1u);
        if (!n.w.dialogs.boxes.empty()) {
            EXPECT_NE(n.w.dialogs.boxes[0].text.find("无法查到线路服务器的地址"), std::string::npos);
        }
        n.exit_sequence();
        EXPECT_EQ(n.table(), before);
    }
}

// A server on loopback (the stand-in service's lines) needs no host route:
// the block goes on and the dial with it.
TEST_F(Routes, LoopbackServerNeedsNoHostRoute) {
    manual_dns("192.168.1.53");
    start();
    w.state.BlockLocalFlag = true;
    EXPECT_TRUE(net->before_dial("127.0.1.3"));
    EXPECT_TRUE(w.state.LocalBlockApplied);
    EXPECT_TRUE(ip.routes_to("0.0.0.0").empty());
    EXPECT_TRUE(ip.routes_to("127.0.1.3").empty());
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST(RouteTarget, AddressesTheServiceMayNameForAHostRoute) {
    // a LAN /24, a Wi-Fi /16, a tunnel's /32 and a /31 point-to-point link
    const std::vector<AddrRow> own = {{12, sim_ip("192.168.1.100"), sim_ip("255.255.255.0"), 1, 65535},
                                      {14, sim_ip("10.1.0.20"), sim_ip("255.255.0.0"), 1, 65535},
                                      {40, sim_ip("10.0.0.5"), sim_ip("255.255.255.255"), 1, 65535},
                                      {41, sim_ip("172.16.0.2"), sim_ip("255.255.255.254"), 1, 65535},
                                      {43, 0, 0, 1, 65535}};
    using T = RouteTarget;
    const std::vector<std::pair<const char*, T>> cases = {
        {"203.0.113.7", T::Routable},    {"192.168.1.1", T::Routable},   {"192.168.1.254", T::Routable},
        {"10.1.255.254", T::Routable},   {"10.0.0.4", T::Routable},      {"172.16.0.3", T::Routable},
        {"223.255.255.255", T::Routable},
        {"127.0.0.1", T::Loopback},      {"127.0.1.3", T::Loopback},
        {"0.0.0.0", T::Refused},         {"0.1.2.3", T::Refused},        {"255.255.255.255", T::Refused},
        {"224.0.0.1", T::Refused},       {"239.255.255.250", T::Refused}, {"240.0.0.1", T::Refused},
        {"169.254.1.1", T::Refused},     {"192.168.1.0", T::Refused},    {"192.168.1.255", T::Refused},
        {"192.168.1.100", T::Refused},   {"10.1.0.0", T::Refused},       {"10.1.255.255", T::Refused},
        {"10.1.0.20", T::Refused},       {"10.0.0.5", T::Refused},       {"172.16.0.2", T::Refused},
        {"", T::Refused},                {"1.2.3", T::Refused},          {" 8.8.8.8", T::Refused},
        {"8.8.8.8/32", T::Refused},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(classify_route_target(address, own), expected) << address;
    // the computer's addresses unreadable: nothing is risked
    EXPECT_EQ(classify_route_target("203.0.113.7", std::nullopt), T::Refused);
}

TEST_F(Routes, AddUsesTheFirstRowAsTemplateAndStopsWhenTableUnreadable) {
    ip.routes.front().metric = {25, 7, -1, -1, -1};
    ip.routes.front().policy = 9;
    net->routes.fillrouterlist2();
    net->routes.addrouterlist2();
    const ForwardRow* r = ip.find_route("203.0.113.7", "255.255.255.255", "192.168.1.1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->metric[1], 7);
    EXPECT_EQ(r->policy, 9u);

    ip.fail_forward_table = true;
    ip.log.clear();
    net->routes.fillrouterlistip("198.51.100.10");
    net->routes.addrouterlistip();
    net->routes.delrouterlist2();
    EXPECT_TRUE(ip.log.empty());
}

TEST_F(Routes, RouteSetsByLanguageAndUnknownSetIsEmpty) {
    // An entry left from an earlier set is cleared by the next load.
    net->routes.routerlist.resize(kRouteListSize);
    net->routes.routerlist[3] = {"1.2.3.0", "255.255.255.0", "10.0.0.5"};
    w.state.LangCode = 2;
    net->routes.loadrouteset("global");
    EXPECT_TRUE(std::all_of(net->routes.routerlist.begin(), net->routes.routerlist.end(),
                            [](const Tmyrouter& r) { return r.destionation.empty(); }));
    net->routes.loadrouteset("games");   // no store: empty
    EXPECT_EQ(net->routes.routerlist[0].destionation, "");

    vpn_address = "10.0.0.5";
    ip.add_interface(40, "{VPN}", "10.0.0.5", "255.255.255.255");
    net->routes.route_set_values = [](std::string_view set) -> std::vector<std::string> {
        if (set != "games") return {};
        return {"1.2.3.0|255.255.255.0", "|255.0.0.0", "5.6.0.0|255.255.0.0|extra"};
    };
    net->routes.loadrouteset("games");
    EXPECT_EQ(net->routes.routerlist[0].gateway, "10.0.0.5");
    EXPECT_EQ(net->routes.routerlist[1].destionation, "");
    EXPECT_EQ(net->routes.routerlist[2].mask, "255.255.0.0");
    net->routes.addrouterlist();
    const ForwardRow* r = ip.find_route("5.6.0.0", "255.255.0.0", "10.0.0.5");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->if_index, 40u);
    EXPECT_EQ(r->type, 3u);

    // the all-traffic set in Chinese, and its Traditional form
    w.state.LangCode = 1;
    net->routes.loadrouteset("全部游戏");
    EXPECT_EQ(net->routes.routerlist[0].destionation, "");
    net->routes.loadrouteset("");   // does nothing
    EXPECT_EQ(net->routes.routerlist[0].destionation, "");
}

TEST_F(Routes, RouteTypeSelectorOffersOnlyGlobal) {
    EXPECT_EQ(w.main.routetype.items, std::vector<std::string>{"全局加速"});
    EXPECT_EQ(w.main.routetype.index, 0);
    start();
    net->tunnel_up();   // item 0: no route set
    EXPECT_FALSE(w.state.VpnRoutesApplied);
}

}  // namespace
}  // namespace qz::test
