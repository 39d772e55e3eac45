#include "netenv/routes.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "core/app.hpp"
#include "netenv/journal.hpp"

namespace qz {

namespace {

bool create_done(std::uint32_t rc) { return rc == kRouteOk; }
bool delete_failed(std::uint32_t rc) { return rc != kRouteOk && rc != kRouteNotFound; }

using RouteKey = std::tuple<Ipv4, Ipv4, Ipv4>;
RouteKey route_key(Ipv4 dest, Ipv4 mask, Ipv4 next_hop) { return {dest, mask, next_hop}; }

}  // namespace

RouteManager::RouteManager(App& app, IpHelper& ip, NetJournal* journal)
    : routerlist(kRouteListSize),
      routerlist2(kRouteListSize),
      routerlistdef(kRouteListSize),
      routerlistdef2(kRouteListSize),
      routerlistip(kRouteListSize),
      routerlistdns(kRouteListSize),
      app_(app),
      ip_(ip),
      journal_(journal) {}

void RouteManager::reset(Tmyrouters& list) {
    if (list.size() != kRouteListSize) list.resize(kRouteListSize);
    for (auto& e : list) e.destionation.clear();
}

RouteManager::Gateway RouteManager::find_gateway() {
    Gateway gw;
    // The first row of the table sorted by destination is the default route
    // while it exists; an empty or unreadable table gives a gateway that
    // matches nothing.
    auto table = ip_.forward_table();
    if (table && !table->empty()) gw.text = ipv4_text(table->front().next_hop);
    auto arp = ip_.arp_table();
    if (arp && !gw.text.empty()) {
        for (const auto& row : *arp) {
            if (ipv4_text(row.addr) == gw.text) {
                gw.if_index = row.if_index;
                break;
            }
        }
    }
    return gw;
}

void RouteManager::fillrouterlist2(std::string_view) {
    reset(routerlist2);
    Gateway gw = find_gateway();
    routerlist2[0] = {app_.state.DirectRouteIp, kHostMask, gw.text};
    routergwdef = gw.text;
    ifindexdef = gw.if_index;
}

void RouteManager::fillrouterlistdef() {
    reset(routerlistdef);
    Gateway gw = find_gateway();
    routerlistdef[0] = {"0.0.0.0", "0.0.0.0", gw.text};
    routergwdef = gw.text;
    ifindexdef = gw.if_index;
}

void RouteManager::fillrouterlistdef2() {
    reset(routerlistdef2);
    routerlistdef2[0] = {"0.0.0.0", "0.0.0.0", routergwdef};
}

void RouteManager::fillrouterlistip(std::string_view server_address) {
    reset(routerlistip);
    routerlistip[0] = {std::string(server_address), kHostMask, routergwdef};
}

void RouteManager::fillrouterlistdns(std::string_view dns_servers) {
    // An empty input keeps the two addresses of the previous call.
    if (dns_servers.empty()) return;
    std::string first(dns_servers), second;
    if (auto comma = dns_servers.find(','); comma != std::string_view::npos) {
        first = std::string(dns_servers.substr(0, comma));
        std::string_view rest = dns_servers.substr(comma + 1);
        second = std::string(rest.substr(0, rest.find(',')));
    }
    reset(routerlistdns);
    routerlistdns[0] = {first, kHostMask, routergwdef};
    routerlistdns[1] = {second, kHostMask, routergwdef};
}

std::string RouteManager::all_traffic_set() const {
    int lang = app_.state.LangCode.load();
    if (lang == 2) return "global";
    if (lang == 3 && app_.ports.textmap) return app_.ports.textmap->to_traditional("全部游戏");
    return "全部游戏";
}

void RouteManager::loadrouteset(std::string_view set_name) {
    if (set_name.empty()) return;
    reset(routerlist);
    if (set_name == all_traffic_set()) return;
    std::string vpn = vpn_client_address ? vpn_client_address() : std::string();
    if (!route_set_values) return;   // no store: an unknown set is empty
    auto values = route_set_values(set_name);
    for (std::size_t i = 0; i < values.size() && i < kRouteListSize; ++i) {
        std::string_view v = values[i];
        auto bar = v.find('|');
        std::string_view dest = v.substr(0, bar);
        std::string_view mask;
        if (bar != std::string_view::npos) {
            std::string_view rest = v.substr(bar + 1);
            mask = rest.substr(0, rest.find('|'));
        }
        if (!dest.empty() && !mask.empty()) routerlist[i] = {std::string(dest), std::string(mask), vpn};
    }
}

void RouteManager::add_routes(const Tmyrouters& list, AddKind kind) {
    auto table = ip_.forward_table();
    if (!table || table->empty()) return;
    const ForwardRow templ = table->front();
    if (list.empty() || list[0].destionation.empty()) return;

    std::uint32_t if_index = ifindexdef;
    if (kind == AddKind::RouteSet) {
        if_index = kNoVpnInterface;
        if (auto addrs = ip_.addr_table())
            for (const auto& a : *addrs)
                if (ipv4_text(a.addr) == list[0].gateway) {
                    if_index = a.if_index;
                    break;
                }
    } else if (kind == AddKind::Node) {
        if_index = kUnknownInterface;
        if (auto arp = ip_.arp_table())
            for (const auto& a : *arp)
                if (ipv4_text(a.addr) == list[0].gateway) {
                    if_index = a.if_index;
                    break;
                }
    }

    std::vector<ForwardRow> rows;
    for (const auto& e : list) {
        if (e.destionation.empty()) continue;
        auto dest = parse_ipv4(e.destionation);
        auto mask = parse_ipv4(e.mask);
        auto gw = parse_ipv4(e.gateway);
        if (!dest || !mask || !gw) continue;   // not dotted IPv4 texts: no usable route
        ForwardRow row = templ;
        row.dest = *dest;
        row.mask = *mask;
        row.next_hop = *gw;
        row.if_index = if_index;
        if (kind != AddKind::Node) row.type = kRouteTypeDirect;
        if (kind == AddKind::DefaultBack || kind == AddKind::Host) row.proto = kRouteProtoNetMgmt;
        rows.push_back(row);
    }

    // Recorded before the change; a route the system refused (or already had)
    // was not added by us and leaves the record again.
    std::vector<JournalRecord> fresh;
    if (journal_ && kind != AddKind::DefaultBack) {
        for (const auto& row : rows) {
            JournalRecord r{JournalRecord::Kind::RouteAdded, row, {}, false, {}};
            if (std::find(journal_->pending().begin(), journal_->pending().end(), r) == journal_->pending().end() &&
                std::find(fresh.begin(), fresh.end(), r) == fresh.end())
                fresh.push_back(r);
        }
        journal_->add(fresh);
    }
    std::vector<ForwardRow> not_added;
    bool default_back = false;
    for (const auto& row : rows) {
        auto rc = ip_.create_route(row);
        if (!create_done(rc)) not_added.push_back(row);
        if (create_done(rc) || rc == kRouteAlreadyExists) default_back = true;
    }
    if (!journal_) return;
    if (kind == AddKind::DefaultBack) {
        if (default_back)
            journal_->remove_if(
                [](const JournalRecord& r) { return r.kind == JournalRecord::Kind::DefaultRouteDeleted; });
    } else if (!not_added.empty()) {
        journal_->remove_if([&](const JournalRecord& r) {
            return std::find(fresh.begin(), fresh.end(), r) != fresh.end() &&
                   std::find(not_added.begin(), not_added.end(), r.row) != not_added.end();
        });
    }
}

void RouteManager::delete_routes(const Tmyrouters& list, bool default_route) {
    auto table = ip_.forward_table();
    if (!table) return;
    std::unordered_set<Ipv4> dests;
    for (const auto& e : list) {
        if (e.destionation.empty()) continue;
        if (auto d = parse_ipv4(e.destionation)) dests.insert(*d);
    }
    if (dests.empty()) return;

    std::vector<ForwardRow> doomed;
    for (auto row : *table) {
        if (row.type > 4) row.type = 0;
        if (row.proto > 18) row.proto = 0;
        if (dests.count(row.dest)) doomed.push_back(row);
    }
    std::vector<JournalRecord> fresh;
    if (journal_ && default_route) {
        for (const auto& row : doomed) {
            JournalRecord r{JournalRecord::Kind::DefaultRouteDeleted, row, {}, false, {}};
            if (std::find(journal_->pending().begin(), journal_->pending().end(), r) == journal_->pending().end())
                fresh.push_back(r);
        }
        journal_->add(fresh);
    }
    std::set<RouteKey> failed;
    std::vector<ForwardRow> kept;
    for (const auto& row : doomed) {
        auto rc = ip_.delete_route(row);
        if (delete_failed(rc)) failed.insert(route_key(row.dest, row.mask, row.next_hop));
        if (rc != kRouteOk) kept.push_back(row);
    }
    if (!journal_) return;
    if (default_route) {
        // a default route that was not deleted needs no putting back
        journal_->remove_if([&](const JournalRecord& r) {
            return std::find(fresh.begin(), fresh.end(), r) != fresh.end() &&
                   std::find(kept.begin(), kept.end(), r.row) != kept.end();
        });
    } else {
        journal_->remove_if([&](const JournalRecord& r) {
            return r.kind == JournalRecord::Kind::RouteAdded && dests.count(r.row.dest) &&
                   !failed.count(route_key(r.row.dest, r.row.mask, r.row.next_hop));
        });
    }
}

void RouteManager::addrouterlist() { add_routes(routerlist, AddKind::RouteSet); }
void RouteManager::addrouterlist2() { add_routes(routerlist2, AddKind::Node); }
void RouteManager::addrouterlistdef2() { add_routes(routerlistdef2, AddKind::DefaultBack); }
void RouteManager::addrouterlistip() { add_routes(routerlistip, AddKind::Host); }
void RouteManager::addrouterlistdns() { add_routes(routerlistdns, AddKind::Host); }

void RouteManager::delrouterlist() { delete_routes(routerlist, false); }
void RouteManager::delrouterlist2() { delete_routes(routerlist2, false); }
void RouteManager::delrouterlistdef() { delete_routes(routerlistdef, true); }
void RouteManager::delrouterlistip() { delete_routes(routerlistip, false); }
void RouteManager::delrouterlistdns() { delete_routes(routerlistdns, false); }

void RouteManager::routetypeChange() {
    const ComboBox& rt = app_.main.routetype;
    if (rt.index == 0)
        fillrouterlist2(rt.text);
    else
        loadrouteset(rt.text);
}

void RouteManager::com_gameClick() {
    const ComboBox& cg = app_.main.com_game;
    if (cg.index >= 0) loadrouteset(cg.text);
}

void RouteManager::connect_routes(std::string_view server) {
    connect_node_route();
    if (app_.state.BlockLocalFlag == kFlagOn)
        connect_block_on(server);
    else   // "1", or anything else: off
        connect_block_off();
}

void RouteManager::connect_node_route() {
    ClientState& s = app_.state;
    if (s.NodeRouteApplied || app_.main.routetype.index != 0) return;
    fillrouterlist2();
    addrouterlist2();
    s.NodeRouteApplied = true;
}

void RouteManager::connect_block_on(std::string_view server) {
    ClientState& s = app_.state;
    if (!s.LocalBlockApplied) {
        fillrouterlistdef();
        delrouterlistdef();
        s.LocalBlockApplied = true;
    }
    if (!s.DnsRoutesApplied) {
        fillrouterlistdns(s.LocalDnsServers);
        addrouterlistdns();
        s.DnsRoutesApplied = true;
    }
    if (!s.ServerRouteApplied) {
        std::string address;
        if (parse_ipv4(server))
            address = std::string(server);
        else if (app_.ports.resolver && !server.empty())
            address = app_.ports.resolver->resolve_ipv4(server).value_or("");
        fillrouterlistip(address);
        addrouterlistip();
        s.ServerRouteApplied = true;
    }
}

void RouteManager::connect_block_off() {
    ClientState& s = app_.state;
    if (s.LocalBlockApplied) {
        fillrouterlistdef2();
        addrouterlistdef2();
        s.LocalBlockApplied = false;
    }
    if (s.DnsRoutesApplied) {
        delrouterlistdns();
        s.DnsRoutesApplied = false;
    }
    if (s.ServerRouteApplied) {
        delrouterlistip();
        s.ServerRouteApplied = false;
    }
}

void RouteManager::tunnel_up_routes() {
    const ComboBox& rt = app_.main.routetype;
    if (rt.index == 0 || rt.index < 0) return;
    loadrouteset(rt.text);
    addrouterlist();
    app_.state.VpnRoutesApplied = true;
}

void RouteManager::tunnel_down_routes() {
    ClientState& s = app_.state;
    if (s.VpnRoutesApplied) delrouterlist();
    if (s.ServerRouteApplied) delrouterlistip();
    if (s.DnsRoutesApplied) delrouterlistdns();
    s.VpnRoutesApplied = s.ServerRouteApplied = s.DnsRoutesApplied = false;
}

void RouteManager::exit_delrouterlist() {
    if (!app_.state.VpnRoutesApplied) return;
    delrouterlist();
    app_.state.VpnRoutesApplied = false;
}

void RouteManager::exit_delrouterlist2() {
    if (!app_.state.NodeRouteApplied) return;
    delrouterlist2();
    app_.state.NodeRouteApplied = false;
}

void RouteManager::exit_delrouterlistip() {
    if (!app_.state.ServerRouteApplied) return;
    delrouterlistip();
    app_.state.ServerRouteApplied = false;
}

void RouteManager::exit_delrouterlistdns() {
    if (!app_.state.DnsRoutesApplied) return;
    delrouterlistdns();
    app_.state.DnsRoutesApplied = false;
}

void RouteManager::restore_default_route() {
    if (!app_.state.LocalBlockApplied) return;
    fillrouterlistdef2();
    addrouterlistdef2();
    app_.state.LocalBlockApplied = false;
}

}  // namespace qz
