/*
 * Keeps a simulated IPv4 and IPv6 route table, ARP table and interface list in public vectors,
 * answers the IpHelper listing calls from them, and applies the create and delete rules to client
 * route changes. Tests fill the vectors through the add_ and home_network helpers, which parse
 * address texts with sim_ip or sim_ip6. Each successful create or delete, each add_route or
 * add_route6 and each remove_interface ends in notify_route_change, which runs every callback
 * registered through watch_routes. Subscriptions live in a shared Watchers block, and each
 * returned RouteWatch holds only a weak reference to it, so ending a watch after the helper is
 * gone does nothing.
 */
#include "platform/sim/sim_iphelper.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace qz {

// Set-up code passes literal addresses, so a text that does not parse ends the program at once
// instead of leaving a wrong address in a table.
Ipv4 sim_ip(std::string_view text) {
    auto a = parse_ipv4(text);
    if (!a) std::abort();
    return *a;
}

Ipv6 sim_ip6(std::string_view text) {
    auto a = parse_ipv6(text);
    if (!a) std::abort();
    return *a;
}

// Ids start at 1 and only grow, so an id is never reused after its watch ends. Callbacks sit
// behind shared_ptr, so notify_route_change can copy the list cheaply and each function stays
// alive while it runs, even if its entry is erased meanwhile.
struct SimIpHelper::Watchers {
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> list;
};

namespace {
class SimRouteWatch : public RouteWatch {
public:
    SimRouteWatch(std::weak_ptr<void> owner, std::function<void(std::uint64_t)> drop, std::uint64_t id)
        : owner_(std::move(owner)), drop_(std::move(drop)), id_(id) {}
    // Removes the subscription only while the Watchers block still exists; once the helper is
    // destroyed the lock fails and drop_ is never called.
    ~SimRouteWatch() override {
        if (owner_.lock()) drop_(id_);
    }

private:
    std::weak_ptr<void> owner_;
    std::function<void(std::uint64_t)> drop_;
    std::uint64_t id_;
};
}  // namespace

std::unique_ptr<RouteWatch> SimIpHelper::watch_routes(std::function<void()> on_change) {
    // An empty callback gets no subscription, as with no_watch; the caller then holds a null
    // RouteWatch.
    if (no_watch || !on_change) return nullptr;
    // The block is made on first use, so until then watchers() answers 0 and notify_route_change
    // returns at once.
    if (!watchers_) watchers_ = std::make_shared<Watchers>();
    auto id = watchers_->next++;
    watchers_->list.emplace_back(id, std::make_shared<std::function<void()>>(std::move(on_change)));
    // The erase lambda captures a weak pointer rather than the helper, so it never reaches a
    // destroyed SimIpHelper.
    std::weak_ptr<Watchers> weak = watchers_;
    return std::make_unique<SimRouteWatch>(
        std::weak_ptr<void>(watchers_),
        [weak](std::uint64_t gone) {
            if (auto w = weak.lock()) std::erase_if(w->list, [&](const auto& e) { return e.first == gone; });
        },
        id);
}

std::size_t SimIpHelper::watchers() const { return watchers_ ? watchers_->list.size() : 0; }

void SimIpHelper::notify_route_change() {
    if (!watchers_) return;
    auto list = watchers_->list;   // a watcher may end its own subscription
    // Calls run in registration order on the caller's thread; a watch added during a call is not
    // run until the next change, since the copy was taken before.
    for (auto& [id, fn] : list) (*fn)();
}

std::optional<std::vector<ForwardRow>> SimIpHelper::forward_table() {
    if (fail_forward_table) return std::nullopt;
    // Sorting a copy keeps routes in creation order. stable_sort leaves rows equal on all four
    // keys, such as two routes that differ only in mask, in that order.
    std::vector<ForwardRow> rows = routes;
    // Sorted as GetIpForwardTable sorts: destination, protocol, policy, next hop.
    std::stable_sort(rows.begin(), rows.end(), [](const ForwardRow& a, const ForwardRow& b) {
        return std::tie(a.dest, a.proto, a.policy, a.next_hop) < std::tie(b.dest, b.proto, b.policy, b.next_hop);
    });
    return rows;
}

std::optional<std::vector<ArpRow>> SimIpHelper::arp_table() {
    if (fail_arp) return std::nullopt;
    return arp;
}

std::optional<std::vector<AddrRow>> SimIpHelper::addr_table() {
    if (fail_addr) return std::nullopt;
    std::vector<AddrRow> rows;
    // One row per interface, in interface order, with the same last two fields for every row.
    for (const auto& i : interfaces) rows.push_back({i.index, i.addr, i.mask, 1, 65535});
    return rows;
}

std::optional<std::vector<AdapterRow>> SimIpHelper::adapters() {
    if (fail_adapters) return std::nullopt;
    std::vector<AdapterRow> rows;
    for (const auto& i : interfaces)
        rows.push_back({i.name, i.description, i.index, {i.gateway}, {{i.addr, i.mask}}, i.hardware, i.type});
    return rows;
}

namespace {
std::string describe(const ForwardRow& r) {
    return ipv4_text(r.dest) + "/" + ipv4_text(r.mask) + " via " + ipv4_text(r.next_hop) + " if " +
           std::to_string(r.if_index);
}
// Route identity for create and delete: metric, type and protocol are ignored, so a row differing
// only in metric counts as the same route.
bool same_route(const ForwardRow& a, const ForwardRow& b) {
    return a.dest == b.dest && a.mask == b.mask && a.next_hop == b.next_hop && a.if_index == b.if_index;
}
}  // namespace

std::uint32_t SimIpHelper::create_route(const ForwardRow& row) {
    std::uint32_t rc = kRouteOk;
    bool known = std::any_of(interfaces.begin(), interfaces.end(), [&](const Interface& i) { return i.index == row.if_index; });
    bool refused_dest = std::find(refuse_create_to.begin(), refuse_create_to.end(), row.dest) != refuse_create_to.end();
    bool refused_via = std::find(refuse_create_via.begin(), refuse_create_via.end(), row.next_hop) != refuse_create_via.end();
    // CreateIpForwardEntry takes only routes of network management (3).
    if (refuse_create || refused_dest || refused_via || !known || (row.dest & ~row.mask) != 0 ||
        row.proto != kRouteProtoNetMgmt)
        rc = kRouteInvalidParameter;
    else if (std::any_of(routes.begin(), routes.end(), [&](const ForwardRow& r) { return same_route(r, row); }))
        rc = kRouteAlreadyExists;
    else
        routes.push_back(row);
    // Every attempt is logged with its decimal code, refused or not; watchers hear only of a
    // successful create.
    log.push_back("create " + describe(row) + ": " + std::to_string(rc));
    if (rc == kRouteOk) notify_route_change();
    return rc;
}

std::uint32_t SimIpHelper::delete_route(const ForwardRow& row) {
    // Stays not found unless a same_route match exists; only the first match is erased.
    std::uint32_t rc = kRouteNotFound;
    if (refuse_delete ||
        std::find(refuse_delete_via.begin(), refuse_delete_via.end(), row.next_hop) != refuse_delete_via.end()) {
        rc = kRouteInvalidParameter;
    } else {
        auto it = std::find_if(routes.begin(), routes.end(), [&](const ForwardRow& r) { return same_route(r, row); });
        if (it != routes.end()) {
            routes.erase(it);
            rc = kRouteOk;
        }
    }
    log.push_back("delete " + describe(row) + ": " + std::to_string(rc));
    if (rc == kRouteOk) notify_route_change();
    return rc;
}

void SimIpHelper::add_interface(std::uint32_t index, std::string name, std::string_view addr, std::string_view mask,
                                std::string_view gateway, std::string description) {
    interfaces.push_back({index, std::move(name), std::move(description), sim_ip(addr), sim_ip(mask), sim_ip(gateway), {},
                          kAdapterTypeEthernet});
}

// Also drops every IPv4 route, ARP row and IPv6 route on that index, then notifies even when
// nothing matched.
void SimIpHelper::remove_interface(std::uint32_t index) {
    std::erase_if(interfaces, [&](const Interface& i) { return i.index == index; });
    std::erase_if(routes, [&](const ForwardRow& r) { return r.if_index == index; });
    std::erase_if(arp, [&](const ArpRow& r) { return r.if_index == index; });
    std::erase_if(routes6, [&](const ForwardRow6& r) { return r.if_index == index; });
    notify_route_change();
}

void SimIpHelper::add_arp(std::uint32_t if_index, std::string_view addr, std::string phys) {
    arp.push_back({if_index, std::move(phys), sim_ip(addr), 3});
}

// The returned reference points into routes and holds only until routes next changes size;
// watchers are told before the caller can edit the row through it.
ForwardRow& SimIpHelper::add_route(std::string_view dest, std::string_view mask, std::string_view next_hop,
                                   std::uint32_t if_index, std::int32_t metric1, std::uint32_t type,
                                   std::uint32_t proto) {
    ForwardRow r;
    r.dest = sim_ip(dest);
    r.mask = sim_ip(mask);
    r.next_hop = sim_ip(next_hop);
    r.if_index = if_index;
    r.type = type;
    r.proto = proto;
    r.age = 1234;
    // Only the first metric is set; the other four slots are -1.
    r.metric = {metric1, -1, -1, -1, -1};
    routes.push_back(r);
    notify_route_change();
    return routes.back();
}

namespace {
std::string describe6(const ForwardRow6& r) {
    return ipv6_text(r.dest) + "/" + std::to_string(r.prefix_len) + " via " + ipv6_text(r.next_hop) + " if " +
           std::to_string(r.if_index);
}
bool same_route6(const ForwardRow6& a, const ForwardRow6& b) {
    return a.dest == b.dest && a.prefix_len == b.prefix_len && a.next_hop == b.next_hop && a.if_index == b.if_index;
}
// Bits count from the most significant bit of byte 0, so bit 64 is the top bit of byte 8. fe80::1
// with length 64 has bit 127 set and is refused; length 128 accepts any address, any length above
// 128 is refused.
bool prefix_clean(const Ipv6& a, std::uint8_t len) {
    if (len > 128) return false;
    for (std::size_t bit = len; bit < 128; ++bit)
        if (a[bit / 8] & (0x80 >> (bit % 8))) return false;
    return true;
}
}  // namespace

std::optional<std::vector<ForwardRow6>> SimIpHelper::forward_table6() {
    if (fail_forward_table6) return std::nullopt;
    return routes6;
}

std::uint32_t SimIpHelper::create_route6(const ForwardRow6& row) {
    std::uint32_t rc = kRouteOk;
    bool known = std::any_of(interfaces.begin(), interfaces.end(), [&](const Interface& i) { return i.index == row.if_index; });
    // Unlike create_route there is no protocol check and no per-address refusal list; refusal is
    // still tested before the duplicate check.
    if (refuse_create6 || !known || !prefix_clean(row.dest, row.prefix_len))
        rc = kRouteInvalidParameter;
    else if (std::any_of(routes6.begin(), routes6.end(), [&](const ForwardRow6& r) { return same_route6(r, row); }))
        rc = kRouteAlreadyExists;
    else
        routes6.push_back(row);
    log.push_back("create6 " + describe6(row) + ": " + std::to_string(rc));
    if (rc == kRouteOk) notify_route_change();
    return rc;
}

std::uint32_t SimIpHelper::delete_route6(const ForwardRow6& row) {
    // Matches by same_route6, so the metric, origin and protocol of the given row do not matter.
    std::uint32_t rc = kRouteNotFound;
    if (refuse_delete6) {
        rc = kRouteInvalidParameter;
    } else {
        auto it = std::find_if(routes6.begin(), routes6.end(), [&](const ForwardRow6& r) { return same_route6(r, row); });
        if (it != routes6.end()) {
            routes6.erase(it);
            rc = kRouteOk;
        }
    }
    log.push_back("delete6 " + describe6(row) + ": " + std::to_string(rc));
    if (rc == kRouteOk) notify_route_change();
    return rc;
}

ForwardRow6& SimIpHelper::add_route6(std::string_view dest, std::uint8_t prefix_len, std::string_view next_hop,
                                     std::uint32_t if_index, std::uint32_t metric, std::uint32_t origin,
                                     std::uint32_t proto) {
    ForwardRow6 r;
    r.dest = sim_ip6(dest);
    r.prefix_len = prefix_len;
    r.next_hop = sim_ip6(next_hop);
    r.if_index = if_index;
    r.metric = metric;
    r.origin = origin;
    r.proto = proto;
    routes6.push_back(r);
    notify_route_change();
    return routes6.back();
}

// Adds no interface: add_route6 checks none, but create_route6 on index 12 is refused unless
// home_network or add_interface made it. Each of the three calls notifies the watchers.
void SimIpHelper::home_network6() {
    add_route6("fe80::", 64, "::", 12, 256, kRouteOriginWellKnown, 2);
    add_route6("2001:db8:1::", 64, "::", 12, 256, kRouteOriginRouterAdvertisement, 2);
    add_route6("::", 0, "fe80::1", 12, 256, kRouteOriginRouterAdvertisement);
}

void SimIpHelper::home_network() {
    add_interface(1, "{LOOPBACK}", "127.0.0.1", "255.0.0.0", "0.0.0.0", "Loopback");
    add_interface(12, "{LAN}", "192.168.1.100", "255.255.255.0", "192.168.1.1", "Ethernet");
    // interfaces.back() is index 12, just added with empty hardware by add_interface.
    interfaces.back().hardware = {0x02, 0xfc, 0x00, 0x00, 0x00, 0x64};
    add_arp(12, "192.168.1.1", "02-fc-00-00-00-05");
    add_arp(12, "192.168.1.20", "02-fc-00-00-00-06");
    // Each add_route notifies the watchers, so a watch taken before home_network hears every route
    // added here.
    add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12, 25);
    add_route("127.0.0.0", "255.0.0.0", "127.0.0.1", 1, 306, kRouteTypeDirect, 2);
    add_route("192.168.1.0", "255.255.255.0", "192.168.1.100", 12, 281, kRouteTypeDirect, 2);
}

bool SimIpHelper::has_route(std::string_view dest, std::string_view mask, std::string_view next_hop) const {
    return find_route(dest, mask, next_hop) != nullptr;
}

const ForwardRow* SimIpHelper::find_route(std::string_view dest, std::string_view mask,
                                          std::string_view next_hop) const {
    // First match on destination, mask and next hop, in creation order; the interface is not
    // compared.
    for (const auto& r : routes)
        if (r.dest == sim_ip(dest) && r.mask == sim_ip(mask) && r.next_hop == sim_ip(next_hop)) return &r;
    return nullptr;
}

// Every route with exactly that destination, whatever its mask, next hop or interface, in creation
// order.
std::vector<ForwardRow> SimIpHelper::routes_to(std::string_view dest) const {
    std::vector<ForwardRow> out;
    for (const auto& r : routes)
        if (r.dest == sim_ip(dest)) out.push_back(r);
    return out;
}

}  // namespace qz
