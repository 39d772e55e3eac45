#include "netenv/routes.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/app.hpp"
#include "netenv/journal.hpp"

namespace qz {

namespace {

bool create_done(std::uint32_t rc) { return rc == kRouteOk; }
bool delete_failed(std::uint32_t rc) { return rc != kRouteOk && rc != kRouteNotFound; }

// The same row of the routing table: what names a route to the system.
bool same_row(const ForwardRow& a, const ForwardRow& b) {
    return a.dest == b.dest && a.mask == b.mask && a.next_hop == b.next_hop && a.if_index == b.if_index;
}

// A route change, in the record of the connection's life.
void note_route(App& app, StepKind kind, const ForwardRow& row, bool ok, bool journalled) {
    app.state.connection_record.note(kind, ok, row.if_index, ipv4_text(row.dest) + "/" + ipv4_text(row.mask),
                                     ipv4_text(row.next_hop), {}, journalled);
}

}  // namespace

RouteTarget classify_route_target(std::string_view address, const std::optional<std::vector<AddrRow>>& own) {
    const auto parsed = parse_ipv4(address);
    if (!parsed) return RouteTarget::Refused;
    const Ipv4 a = *parsed;
    const Ipv4 first = a >> 24;
    if (first == 127) return RouteTarget::Loopback;
    // "this network", multicast, reserved and broadcast, link-local
    if (first == 0 || first >= 224 || (a >> 16) == 0xA9FE) return RouteTarget::Refused;
    if (!own) return RouteTarget::Refused;   // the computer's subnets unknown: nothing is risked
    for (const auto& row : *own) {
        if (row.addr == 0) continue;   // an adapter without an address
        if (a == row.addr) return RouteTarget::Refused;
        // a /31 or /32 has no network or broadcast address of its own
        if (row.mask == 0 || row.mask >= 0xFFFFFFFEu) continue;
        const Ipv4 network = row.addr & row.mask;
        if (a == network || a == (network | ~row.mask)) return RouteTarget::Refused;
    }
    return RouteTarget::Routable;
}

RouteManager::RouteManager(App& app, IpHelper& ip, NetJournal* journal)
    : app_(app),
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
    if (!table || table->empty()) return gw;
    const ForwardRow& first = table->front();
    gw.text = ipv4_text(first.next_hop);
    // The interface is the one of the row in hand: the default route that the
    // block deletes and puts back. The ARP table is asked only when the first
    // row is no default route (its first match may be another interface).
    if (first.dest == 0 && first.mask == 0) {
        gw.if_index = first.if_index;
        return gw;
    }
    if (auto arp = ip_.arp_table()) {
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
    // The node's direct address comes from the service: one that is no
    // address of somewhere else gets no route (the entry stays free).
    std::string direct = app_.state.DirectRouteIp;
    if (!direct.empty() && classify_route_target(direct, ip_.addr_table()) != RouteTarget::Routable) direct.clear();
    routerlist2[0] = {direct, kHostMask, gw.text};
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
    // Each default route the block deleted comes back through its own
    // gateway; with none on record, the one through the recorded gateway.
    std::size_t i = 0;
    for (const auto& row : deleted_defaults_) {
        const std::string gw = ipv4_text(row.next_hop);
        if (std::any_of(routerlistdef2.begin(), routerlistdef2.begin() + i,
                        [&](const Tmyrouter& e) { return e.gateway == gw; }))
            continue;
        routerlistdef2[i++] = {"0.0.0.0", "0.0.0.0", gw};
    }
    if (i == 0) routerlistdef2[0] = {"0.0.0.0", "0.0.0.0", routergwdef};
}

void RouteManager::fillrouterlistip(std::string_view server_address) {
    reset(routerlistip);
    routerlistip[0] = {std::string(server_address), kHostMask, routergwdef};
}

void RouteManager::fillrouterlistdns(std::string_view dns_servers) {
    // An empty input keeps the two addresses of the previous call. The list
    // is split at "," and at spaces ("DhcpNameServer" is space-separated).
    std::vector<std::string> parts;
    std::string cur;
    for (char c : dns_servers) {
        if (c == ',' || c == ' ') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.empty()) return;
    std::string first = parts[0], second = parts.size() > 1 ? parts[1] : std::string();
    reset(routerlistdns);
    routerlistdns[0] = {first, kHostMask, routergwdef};
    routerlistdns[1] = {second, kHostMask, routergwdef};
}

std::string RouteManager::all_traffic_set() const {
    int lang = app_.state.LangCode;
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

bool RouteManager::add_routes(const Tmyrouters& list, AddKind kind) {
    auto table = ip_.forward_table();
    if (!table || table->empty()) return false;
    const ForwardRow templ = table->front();
    if (list.empty() || list[0].destionation.empty()) return true;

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
        // the ARP row of the gateway, else the default route's interface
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
        if (kind == AddKind::DefaultBack) {
            // A deleted default route comes back as it was: its own
            // interface and metric, whatever the first row of today's table.
            for (const auto& d : deleted_defaults_)
                if (d.dest == row.dest && d.mask == row.mask && d.next_hop == row.next_hop) {
                    row = d;
                    break;
                }
        }
        if (kind != AddKind::Node) row.type = kRouteTypeDirect;
        if (kind == AddKind::DefaultBack || kind == AddKind::Host) row.proto = kRouteProtoNetMgmt;
        rows.push_back(row);
    }

    // Recorded before the change; a route the system refused (or already had)
    // was not added by us and leaves the record again. No record, no change.
    std::vector<JournalRecord> fresh;
    if (journal_ && kind != AddKind::DefaultBack) {
        for (const auto& row : rows) {
            JournalRecord r{JournalRecord::Kind::RouteAdded, row, {}, false, {}};
            if (std::find(journal_->pending().begin(), journal_->pending().end(), r) == journal_->pending().end() &&
                std::find(fresh.begin(), fresh.end(), r) == fresh.end())
                fresh.push_back(r);
        }
        if (!journal_->add(fresh)) {
            if (journal_failed) journal_failed();
            return false;
        }
    }
    std::vector<ForwardRow> not_added, in_place;
    bool all_in_place = true;
    for (const auto& row : rows) {
        auto rc = ip_.create_route(row);
        note_route(app_, StepKind::RouteAdded, row, create_done(rc) || rc == kRouteAlreadyExists, journal_ != nullptr);
        if (!create_done(rc)) not_added.push_back(row);
        // Ours to delete again; one that was there already is not.
        if (create_done(rc) && kind != AddKind::DefaultBack) added_.emplace_back(&list, row);
        if (create_done(rc) || rc == kRouteAlreadyExists)
            in_place.push_back(row);
        else
            all_in_place = false;
    }
    if (kind == AddKind::DefaultBack) {
        // Only the default routes actually back leave the record; one that
        // was refused stays, for the next try or the repair at the next start.
        auto same = [](const ForwardRow& a, const ForwardRow& b) {
            return a.dest == b.dest && a.mask == b.mask && a.next_hop == b.next_hop && a.if_index == b.if_index;
        };
        auto back = [&](const ForwardRow& d) {
            return std::any_of(in_place.begin(), in_place.end(), [&](const ForwardRow& r) { return same(r, d); });
        };
        std::erase_if(deleted_defaults_, back);
        if (journal_)
            journal_->remove_if([&](const JournalRecord& r) {
                return r.kind == JournalRecord::Kind::DefaultRouteDeleted && back(r.row);
            });
        return all_in_place;
    }
    if (!journal_) return all_in_place;
    if (!not_added.empty()) {
        journal_->remove_if([&](const JournalRecord& r) {
            return std::find(fresh.begin(), fresh.end(), r) != fresh.end() &&
                   std::find(not_added.begin(), not_added.end(), r.row) != not_added.end();
        });
    }
    return all_in_place;
}

bool RouteManager::delete_routes(const Tmyrouters& list, bool default_route) {
    auto table = ip_.forward_table();
    if (!table) return false;
    if (!default_route) return delete_own_routes(list, *table);
    std::unordered_set<Ipv4> dests;
    for (const auto& e : list) {
        if (e.destionation.empty()) continue;
        if (auto d = parse_ipv4(e.destionation)) dests.insert(*d);
    }
    if (dests.empty()) return true;

    std::vector<ForwardRow> doomed;
    for (auto row : *table) {
        if (row.type > 4) row.type = 0;
        if (row.proto > 18) row.proto = 0;
        if (dests.count(row.dest)) doomed.push_back(row);
    }
    std::vector<JournalRecord> fresh;
    if (journal_) {
        for (const auto& row : doomed) {
            JournalRecord r{JournalRecord::Kind::DefaultRouteDeleted, row, {}, false, {}};
            if (std::find(journal_->pending().begin(), journal_->pending().end(), r) == journal_->pending().end())
                fresh.push_back(r);
        }
        if (!journal_->add(fresh)) {
            if (journal_failed) journal_failed();
            return false;
        }
    }
    bool all_done = true;
    std::vector<ForwardRow> kept;
    for (const auto& row : doomed) {
        auto rc = ip_.delete_route(row);
        note_route(app_, StepKind::RouteDeleted, row, !delete_failed(rc), journal_ != nullptr);
        if (delete_failed(rc)) all_done = false;
        if (rc != kRouteOk) kept.push_back(row);
        if (rc == kRouteOk && std::find(deleted_defaults_.begin(), deleted_defaults_.end(), row) == deleted_defaults_.end())
            deleted_defaults_.push_back(row);
    }
    // a default route that was not deleted needs no putting back
    if (journal_)
        journal_->remove_if([&](const JournalRecord& r) {
            return std::find(fresh.begin(), fresh.end(), r) != fresh.end() &&
                   std::find(kept.begin(), kept.end(), r.row) != kept.end();
        });
    return all_done;
}

bool RouteManager::delete_own_routes(const Tmyrouters& list, const std::vector<ForwardRow>& table) {
    // Only the rows this list added, as they were added: a route of the
    // computer's own to the same destination (through another gateway,
    // with another mask, on another interface) stays.
    std::vector<ForwardRow> mine;
    for (const auto& [owner, row] : added_)
        if (owner == &list) mine.push_back(row);
    if (mine.empty()) return true;
    std::vector<ForwardRow> failed;
    for (auto row : table) {
        if (std::none_of(mine.begin(), mine.end(), [&](const ForwardRow& m) { return same_row(m, row); })) continue;
        if (row.type > 4) row.type = 0;
        if (row.proto > 18) row.proto = 0;
        const auto rc = ip_.delete_route(row);
        note_route(app_, StepKind::RouteDeleted, row, !delete_failed(rc), journal_ != nullptr);
        if (delete_failed(rc)) failed.push_back(row);
    }
    // Deleted, or gone already: no longer ours, nothing to undo after a crash.
    auto gone = [&](const ForwardRow& r) {
        return std::any_of(mine.begin(), mine.end(), [&](const ForwardRow& m) { return same_row(m, r); }) &&
               std::none_of(failed.begin(), failed.end(), [&](const ForwardRow& f) { return same_row(f, r); });
    };
    std::erase_if(added_, [&](const auto& entry) { return entry.first == &list && gone(entry.second); });
    if (journal_)
        journal_->remove_if(
            [&](const JournalRecord& r) { return r.kind == JournalRecord::Kind::RouteAdded && gone(r.row); });
    return failed.empty();
}

bool RouteManager::addrouterlist() { return add_routes(routerlist, AddKind::RouteSet); }
bool RouteManager::addrouterlist2() { return add_routes(routerlist2, AddKind::Node); }
bool RouteManager::addrouterlistdef2() { return add_routes(routerlistdef2, AddKind::DefaultBack); }
bool RouteManager::addrouterlistip() { return add_routes(routerlistip, AddKind::Host); }
bool RouteManager::addrouterlistdns() { return add_routes(routerlistdns, AddKind::Host); }

bool RouteManager::delrouterlist() { return delete_routes(routerlist, false); }
bool RouteManager::delrouterlist2() { return delete_routes(routerlist2, false); }
bool RouteManager::delrouterlistdef() { return delete_routes(routerlistdef, true); }
bool RouteManager::delrouterlistip() { return delete_routes(routerlistip, false); }
bool RouteManager::delrouterlistdns() { return delete_routes(routerlistdns, false); }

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

bool RouteManager::connect_routes(std::string_view server) {
    connect_node_route();
    if (app_.state.BlockLocalFlag) return connect_block_on(server);
    connect_block_off();
    return true;
}

void RouteManager::connect_node_route() {
    ClientState& s = app_.state;
    if (s.NodeRouteApplied || app_.main.routetype.index != 0) return;
    fillrouterlist2();
    // A node route that could not be added is tried again at the next dial.
    if (addrouterlist2()) s.NodeRouteApplied = true;
}

bool RouteManager::connect_block_on(std::string_view server) {
    ClientState& s = app_.state;
    // The gateway and its interface are read while the default route exists.
    if (!s.LocalBlockApplied) fillrouterlistdef();

    // First the host routes of the DNS servers, so that the server's name
    // can be looked up even when the default route is already gone (a
    // second dial with the block in force); then the server's host route;
    // the default routes go last. When a host route cannot be added, what
    // this step added is taken back and the default routes stay: a dial to a
    // server outside the local subnet must still find its way.
    bool added_dns = false, added_server = false, ok = true;
    auto take_back = [&] {
        if (added_server) delrouterlistip();
        if (added_dns) delrouterlistdns();
    };
    if (!s.DnsRoutesApplied) {
        fillrouterlistdns(s.LocalDnsServers);
        ok = addrouterlistdns();
        added_dns = true;
    }
    if (ok && !s.ServerRouteApplied) {
        std::string address;
        if (parse_ipv4(server))
            address = std::string(server);
        else if (app_.ports.resolver && !server.empty())
            address = app_.ports.resolver->resolve_ipv4(server).value_or("");
        // No address, or one no host route may go to (the line list comes
        // from the service: the on-link network's own address would shadow
        // the computer's route to its subnet): the block would leave the dial
        // no way to the server. The default routes stay and the attempt ends.
        // A server on loopback is reached without any route.
        const RouteTarget target = classify_route_target(address, ip_.addr_table());
        if (target == RouteTarget::Refused) {
            app_.state.connection_record.note(StepKind::ServerUnresolved, false, 0, server);
            take_back();
            return false;
        }
        if (target == RouteTarget::Routable) {
            fillrouterlistip(address);
            ok = addrouterlistip();
            added_server = true;
        }
    }
    if (ok && !s.LocalBlockApplied) {
        ok = delrouterlistdef();
        // A deletion that failed half-way: the ones already deleted come back.
        if (!ok) put_back_default_routes();
    }
    if (!ok) {
        take_back();
        return true;
    }
    s.LocalBlockApplied = true;
    if (added_dns) s.DnsRoutesApplied = true;
    if (added_server) s.ServerRouteApplied = true;
    return true;
}

bool RouteManager::drop_left_behind_defaults() {
    const LiveInterfaces live = live_interfaces(ip_);
    std::vector<ForwardRow> gone;
    for (const auto& row : deleted_defaults_)
        if (live.left_behind(row)) gone.push_back(row);
    if (journal_)
        for (const auto& r : journal_->pending())
            if (r.kind == JournalRecord::Kind::DefaultRouteDeleted && live.left_behind(r.row) &&
                std::find(gone.begin(), gone.end(), r.row) == gone.end())
                gone.push_back(r.row);
    if (gone.empty()) return false;
    auto is_gone = [&](const ForwardRow& row) { return std::find(gone.begin(), gone.end(), row) != gone.end(); };
    std::erase_if(deleted_defaults_, is_gone);
    if (journal_)
        journal_->remove_if([&](const JournalRecord& r) {
            return r.kind == JournalRecord::Kind::DefaultRouteDeleted && is_gone(r.row);
        });
    return true;
}

bool RouteManager::put_back_default_routes() {
    // The routes of a network left behind do not come back, and none is
    // made up in their place.
    if (drop_left_behind_defaults() && deleted_defaults_.empty()) return true;
    fillrouterlistdef2();
    return addrouterlistdef2();
}

bool RouteManager::withdraw_default_route(const ForwardRow& row) {
    auto same_way = [&](const ForwardRow& d) { return d.next_hop == row.next_hop && d.if_index == row.if_index; };
    if (journal_) {
        if (!journal_->add(JournalRecord{JournalRecord::Kind::DefaultRouteDeleted, row, {}, false, {}})) {
            if (journal_failed) journal_failed();
            return false;
        }
    }
    const auto rc = ip_.delete_route(row);
    if (rc != kRouteOk) {
        // Not deleted: nothing to put back (a record already there for it stays).
        if (journal_ && std::find(deleted_defaults_.begin(), deleted_defaults_.end(), row) == deleted_defaults_.end())
            journal_->remove_if([&](const JournalRecord& r) {
                return r.kind == JournalRecord::Kind::DefaultRouteDeleted && r.row == row;
            });
        return false;
    }
    // The newest row of a gateway and interface is the one that comes back.
    std::erase_if(deleted_defaults_, [&](const ForwardRow& d) { return same_way(d) && !(d == row); });
    if (journal_)
        journal_->remove_if([&](const JournalRecord& r) {
            return r.kind == JournalRecord::Kind::DefaultRouteDeleted && same_way(r.row) && !(r.row == row);
        });
    if (std::find(deleted_defaults_.begin(), deleted_defaults_.end(), row) == deleted_defaults_.end())
        deleted_defaults_.push_back(row);
    return true;
}

void RouteManager::put_back_withdrawn_defaults() {
    drop_left_behind_defaults();
    if (deleted_defaults_.empty()) return;
    fillrouterlistdef2();
    addrouterlistdef2();
}

void RouteManager::drop_dns_routes() {
    if (!app_.state.DnsRoutesApplied) return;
    // Only the rows this list added go; a host route the computer had
    // before to the same server stays.
    delrouterlistdns();
    app_.state.DnsRoutesApplied = false;
}

void RouteManager::connect_block_off() {
    ClientState& s = app_.state;
    if (s.LocalBlockApplied) {
        put_back_default_routes();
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
    put_back_default_routes();
    app_.state.LocalBlockApplied = false;
}

}  // namespace qz
