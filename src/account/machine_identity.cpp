/*
 * Produces the four identity strings the registration posts; each comes back empty on failure
 * rather than as an error, except getosname, which always carries its bitness suffix. getusersid
 * takes the token user from the MachineIdentity port and renders it through sidtotext, which
 * checks validity before buffer size. getmacaddress matches the first route's next hop against
 * each adapter's first gateway from the IpHelper port and renders the match through mac_text.
 */
#include "account/machine_identity.hpp"

#include "ports/iphelper.hpp"
#include "ports/registry.hpp"

namespace qz {

namespace {
constexpr std::size_t kMaxSubAuthorities = 15;
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
}  // namespace

bool sid_valid(const SidParts& sid) { return sid.revision == 1 && sid.sub_authorities.size() <= kMaxSubAuthorities; }

// For example, 5 sub-authorities need 56 + 120 = 176 bytes, and 15, the most sid_valid allows,
// need 416, so kUserSidBufferBytes (522) fits any valid SID.
std::size_t sid_text_bytes(const SidParts& sid) { return 56 + 24 * sid.sub_authorities.size(); }

SidText sidtotext(const SidParts& sid, std::size_t buffer_bytes) {
    SidText out;
    if (!sid_valid(sid)) {
        out.error = kErrorInvalidSid;
        return out;
    }
    const std::size_t needed = sid_text_bytes(sid);
    if (buffer_bytes < needed) {
        out.error = kErrorInsufficientBuffer;
        out.needed_bytes = needed;
        return out;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto& a = sid.authority;
    std::string text = "S-1-";
    // Authority bytes {0,0,0,0,0,5} give "S-1-5", while {0,1,0,0,0,0} give "S-1-0x000100000000".
    if (a[0] == 0 && a[1] == 0) {
        const std::uint32_t low = (std::uint32_t(a[2]) << 24) | (std::uint32_t(a[3]) << 16) |
                                  (std::uint32_t(a[4]) << 8) | std::uint32_t(a[5]);
        text += std::to_string(low);
    } else {
        text += "0x";
        for (std::uint8_t b : a) {
            text += hex[b >> 4];
            text += hex[b & 0x0F];
        }
    }
    for (std::uint32_t sub : sid.sub_authorities) {
        text += '-';
        text += std::to_string(sub);
    }
    out.ok = true;
    out.text = std::move(text);
    return out;
}

std::string getusersid(MachineIdentity& identity) {
    TokenUser user = identity.token_user(TokenSource::Thread);
    // Only a missing thread token falls back to the process token; any other error of the thread
    // query ends with an empty string.
    if (!user.sid && user.error == kErrorNoToken) user = identity.token_user(TokenSource::Process);
    if (!user.sid) return {};
    SidText text = sidtotext(*user.sid, kUserSidBufferBytes);
    return text.ok ? text.text : std::string();
}

std::string mac_text(const std::vector<std::uint8_t>& hardware) {
    if (hardware.empty()) return "00-00-00-00-00-00";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < hardware.size(); ++i) {
        if (i) out += '-';
        out += hex[hardware[i] >> 4];
        out += hex[hardware[i] & 0x0F];
    }
    return out;
}

std::string getmacaddress(IpHelper& iphelper) {
    // The first row of the routing table, sorted by destination, gives the
    // gateway; an empty or unreadable table gives no address at all (rather
    // than matching an adapter line that has no gateway field).
    auto routes = iphelper.forward_table();
    if (!routes || routes->empty()) return {};
    const Ipv4 gateway = routes->front().next_hop;
    auto adapters = iphelper.adapters();
    if (!adapters) return {};
    for (const AdapterRow& a : *adapters) {
        // An adapter without gateways compares as 0, so it matches only a first route whose next
        // hop is 0.
        const Ipv4 first = a.gateways.empty() ? 0 : a.gateways.front();
        if (first == gateway) return mac_text(a.hardware);
    }
    return {};
}

std::string getpcname(MachineIdentity& identity) { return identity.computer_name(); }

std::string getosname(Registry& registry, MachineIdentity& identity) {
    std::string name;
    if (auto v = registry.read(Hive::LocalMachine, kCurrentVersionKey, "ProductName"); v && v->type == RegType::String)
        name = v->text;
    // A missing or non-string ProductName leaves name empty, so the result is " (64)" or " (32)".
    name += ' ';
    name += identity.is_os64() ? "(64)" : "(32)";
    return name;
}

}  // namespace qz
