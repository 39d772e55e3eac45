#pragma once
// The routing facilities of IP Helper, as rows: the IPv4 routing table (sorted
// by destination), the ARP table, the address table and the adapter list, the
// creation and deletion of routes; the IPv6 routing table with its creation
// and deletion; and a notification when either table changes. Win32:
// iphlpapi. Simulated: an in-memory routing table with interfaces. Linux:
// rtnetlink (a test facility).
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {

// An IPv4 address as a number: a.b.c.d is (a << 24) | (b << 16) | (c << 8) | d,
// so numeric order is the order of the dotted texts' groups.
using Ipv4 = std::uint32_t;

// "a.b.c.d" with four decimal groups of 0..255 and nothing else (no spaces,
// no leading sign); nothing for any other text.
inline std::optional<Ipv4> parse_ipv4(std::string_view text) {
    Ipv4 value = 0;
    std::size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        std::size_t start = pos;
        unsigned n = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            n = n * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        if (pos == start || n > 255) return std::nullopt;
        value = (value << 8) | n;
    }
    if (pos != text.size()) return std::nullopt;
    return value;
}

inline std::string ipv4_text(Ipv4 a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

// Route types and protocols of the forward rows.
inline constexpr std::uint32_t kRouteTypeDirect = 3;
inline constexpr std::uint32_t kRouteTypeIndirect = 4;
inline constexpr std::uint32_t kRouteProtoNetMgmt = 3;

// One row of the routing table (the forward row of the routing functions).
struct ForwardRow {
    Ipv4 dest = 0;
    Ipv4 mask = 0;
    std::uint32_t policy = 0;
    Ipv4 next_hop = 0;
    std::uint32_t if_index = 0;
    std::uint32_t type = 0;
    std::uint32_t proto = 0;
    std::uint32_t age = 0;
    std::uint32_t next_hop_as = 0;
    std::array<std::int32_t, 5> metric{0, -1, -1, -1, -1};
    bool operator==(const ForwardRow&) const = default;
};

struct ArpRow {
    std::uint32_t if_index = 0;
    std::string phys;            // "02-fc-00-00-00-05"
    Ipv4 addr = 0;
    std::uint32_t type = 0;      // 1 other, 2 invalid, 3 dynamic, 4 static
};

struct AddrRow {
    std::uint32_t if_index = 0;
    Ipv4 addr = 0;
    Ipv4 mask = 0;
    std::uint32_t bcast = 0;
    std::uint32_t reasm_size = 0;
};

// Adapter types (MIB_IF_TYPE_*) the client tells apart: a dial-up or VPN
// tunnel is PPP.
inline constexpr std::uint32_t kAdapterTypeEthernet = 6;
inline constexpr std::uint32_t kAdapterTypePpp = 23;

struct AdapterRow {
    std::string name;            // the identifier that names the adapter's registry key, "{GUID}"
    std::string description;
    std::uint32_t index = 0;
    std::vector<Ipv4> gateways;                      // first entry: the adapter's first gateway (0.0.0.0 when none)
    std::vector<std::pair<Ipv4, Ipv4>> addresses;    // address, mask
    std::vector<std::uint8_t> hardware;              // the hardware (MAC) address; empty when none
    std::uint32_t type = kAdapterTypeEthernet;       // kAdapterTypePpp for a tunnel
};

// An IPv6 address, its 16 bytes in network order.
using Ipv6 = std::array<std::uint8_t, 16>;

// RFC 4291 text ("2001:db8::1", "::", "fe80::1"; hex groups, one "::" at
// most, an embedded dotted IPv4 tail allowed); no zone ("%12"), no prefix
// ("/64"), nothing else. Nothing for any other text.
inline std::optional<Ipv6> parse_ipv6(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    int count = 0, gap = -1;
    std::size_t pos = 0;
    if (text.substr(0, 2) == "::") {
        gap = 0;
        pos = 2;
        if (pos == text.size()) return Ipv6{};
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    while (pos < text.size()) {
        if (count == 8) return std::nullopt;
        std::size_t end = text.find(':', pos);
        std::string_view part = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (part.find('.') != std::string_view::npos) {   // the dotted IPv4 tail ends the text
            if (end != std::string_view::npos || count > 6) return std::nullopt;
            auto v4 = parse_ipv4(part);
            if (!v4) return std::nullopt;
            groups[count++] = std::uint16_t(*v4 >> 16);
            groups[count++] = std::uint16_t(*v4 & 0xffff);
            pos = text.size();
            break;
        }
        if (part.empty() || part.size() > 4) return std::nullopt;
        unsigned v = 0;
        for (char c : part) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + unsigned(d);
        }
        groups[count++] = std::uint16_t(v);
        if (end == std::string_view::npos) {
            pos = text.size();
            break;
        }
        pos = end + 1;
        if (pos < text.size() && text[pos] == ':') {
            if (gap >= 0) return std::nullopt;
            gap = count;
            ++pos;
        } else if (pos == text.size()) {
            return std::nullopt;   // a single trailing ':'
        }
    }
    if (gap < 0 ? count != 8 : count > 7) return std::nullopt;
    Ipv6 out{};
    int tail = gap < 0 ? 0 : count - gap;
    for (int i = 0; i < count; ++i) {
        int at = (gap < 0 || i < gap) ? i : 8 - tail + (i - gap);
        out[std::size_t(at) * 2] = std::uint8_t(groups[std::size_t(i)] >> 8);
        out[std::size_t(at) * 2 + 1] = std::uint8_t(groups[std::size_t(i)] & 0xff);
    }
    return out;
}

// The canonical text (RFC 5952: lower case, the longest run of two or more
// zero groups as "::", the first of equal runs).
inline std::string ipv6_text(const Ipv6& a) {
    std::array<unsigned, 8> g{};
    for (std::size_t i = 0; i < 8; ++i) g[i] = (unsigned(a[i * 2]) << 8) | a[i * 2 + 1];
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (g[std::size_t(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[std::size_t(j)] == 0) ++j;
        if (j - i > best_len && j - i >= 2) best = i, best_len = j - i;
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        unsigned v = g[std::size_t(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned d = (v >> shift) & 15;
            if (d || started || shift == 0) out += hex[d], started = true;
        }
    }
    return out;
}

// Origins of an IPv6 row (NL_ROUTE_ORIGIN): who put the route there.
inline constexpr std::uint32_t kRouteOriginManual = 0;
inline constexpr std::uint32_t kRouteOriginWellKnown = 1;
inline constexpr std::uint32_t kRouteOriginDhcp = 2;
inline constexpr std::uint32_t kRouteOriginRouterAdvertisement = 3;

// One IPv6 row of the routing table: the IPv6 form of MIB_IPFORWARD_ROW2.
// A next hop of all zeros is an on-link route. proto uses the same numbers as
// the IPv4 rows (2 local, 3 network management); metric is the route's own
// (Windows adds the interface's metric when it chooses).
struct ForwardRow6 {
    Ipv6 dest{};
    std::uint8_t prefix_len = 0;
    Ipv6 next_hop{};
    std::uint32_t if_index = 0;
    std::uint32_t metric = 0;
    std::uint32_t proto = kRouteProtoNetMgmt;
    std::uint32_t origin = kRouteOriginManual;
    bool operator==(const ForwardRow6&) const = default;
};

// A subscription to routing-table changes: notification ends when it is
// destroyed (and a call under way has returned).
class RouteWatch {
public:
    virtual ~RouteWatch() = default;
};

// Result codes of route creation and deletion (Windows error codes).
inline constexpr std::uint32_t kRouteOk = 0;
inline constexpr std::uint32_t kRouteInvalidParameter = 87;
inline constexpr std::uint32_t kRouteNotFound = 1168;
inline constexpr std::uint32_t kRouteAlreadyExists = 5010;

class IpHelper {
public:
    virtual ~IpHelper() = default;
    // The routing table sorted by destination; nothing when it cannot be read.
    virtual std::optional<std::vector<ForwardRow>> forward_table() = 0;
    virtual std::optional<std::vector<ArpRow>> arp_table() = 0;
    virtual std::optional<std::vector<AddrRow>> addr_table() = 0;
    virtual std::optional<std::vector<AdapterRow>> adapters() = 0;
    // CreateIpForwardEntry / DeleteIpForwardEntry: 0 when done, else the
    // system's error code.
    virtual std::uint32_t create_route(const ForwardRow& row) = 0;
    virtual std::uint32_t delete_route(const ForwardRow& row) = 0;
    // The IPv6 routing table (GetIpForwardTable2(AF_INET6)), in the system's
    // order; nothing when it cannot be read (an empty table when the computer
    // has no IPv6). CreateIpForwardEntry2 / DeleteIpForwardEntry2 with the
    // row's prefix, next hop and interface (and, for creation, its metric):
    // 0 when done, else the system's error code, as the IPv4 calls answer.
    virtual std::optional<std::vector<ForwardRow6>> forward_table6() = 0;
    virtual std::uint32_t create_route6(const ForwardRow6& row) = 0;
    virtual std::uint32_t delete_route6(const ForwardRow6& row) = 0;
    // NotifyRouteChange2(AF_UNSPEC): on_change is called, from any thread,
    // after a route of either family was added, changed or deleted, by
    // anyone (the client's own changes included); several changes may give
    // one call. The caller hands it to the window thread and reads the
    // tables again. Nothing when the system cannot notify.
    virtual std::unique_ptr<RouteWatch> watch_routes(std::function<void()> on_change) = 0;
    // The adapter's "NameServer" registry value was just rewritten: make the
    // system use it now (re-read the adapter's settings, flush the resolver
    // cache). Failures are ignored.
    virtual void dns_settings_changed(std::string_view adapter_name) = 0;
};

}  // namespace qz
