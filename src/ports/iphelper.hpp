#pragma once
// The IPv4 routing facilities of IP Helper, as rows: the routing table (sorted
// by destination), the ARP table, the address table and the adapter list, and
// the creation and deletion of routes. Win32: iphlpapi. Simulated: an
// in-memory routing table with interfaces.
#include <array>
#include <charconv>
#include <cstdint>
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
    // The adapter's "NameServer" registry value was just rewritten: make the
    // system use it now (re-read the adapter's settings, flush the resolver
    // cache). Failures are ignored.
    virtual void dns_settings_changed(std::string_view adapter_name) = 0;
};

}  // namespace qz
