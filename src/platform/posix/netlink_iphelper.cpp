/*
 * Reads and changes Linux routing state over rtnetlink and presents it in the row shapes
 * ForwardRow, AddrRow, ArpRow, AdapterRow and ForwardRow6. One netlink socket, opened in the
 * constructor, serves every dump and every change. dump collects whole reply messages, which each
 * table reader then parses with libmnl. change and change6 build one request each, and request
 * sends it and reads the acknowledgement; all of these share the socket and the counter seq_.
 * watch_routes opens a separate subscribed socket in the object's network namespace and runs a
 * thread that calls back on route or link changes. Every route change attempt is recorded as a
 * text line in log.
 */
#include "platform/posix/netlink_iphelper.hpp"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <tuple>

namespace qz {

namespace {

// Four bytes in network order become a host-order Ipv4; memcpy avoids an unaligned read from
// attribute payloads.
Ipv4 from_net(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Example: prefix 24
// gives 0xFFFFFF00.
Ipv4 mask_of(unsigned prefix) { return prefix == 0 ? 0 : Ipv4(0xffffffffu << (32 - prefix)); }

std::optional<unsigned> prefix_of(Ipv4 mask) {
    unsigned n = 0;
    while (n < 32 && (mask & (0x80000000u >> n))) ++n;
    if (mask_of(n) != mask) return std::nullopt;
    return n;
}

std::string describe(const ForwardRow& r) {
    return ipv4_text(r.dest) + "/" + ipv4_text(r.mask) + " via " + ipv4_text(r.next_hop) + " if " +
           std::to_string(r.if_index) + " metric " + std::to_string(r.metric[0]);
}

// Copies each message whole, because the receive buffer is reused for the next read.
int collect(const nlmsghdr* nlh, void* data) {
    auto* out = static_cast<std::vector<std::vector<char>>*>(data);
    const char* p = reinterpret_cast<const char*>(nlh);
    out->emplace_back(p, p + nlh->nlmsg_len);
    return MNL_CB_OK;
}

// Attributes of one message, by type.
template <std::size_t N>
struct Attrs {
    // Indexed by attribute type, hence N + 1 slots; types above N are dropped, and an absent
    // attribute stays null.
    const nlattr* at[N + 1] = {};
    static int cb(const nlattr* a, void* data) {
        auto* self = static_cast<Attrs*>(data);
        const int type = mnl_attr_get_type(a);
        if (type >= 0 && std::size_t(type) <= N) self->at[type] = a;
        return MNL_CB_OK;
    }
    // Not range-checked: type must be at most N.
    const nlattr* operator[](int type) const { return at[type]; }
};

}  // namespace

// A failed open or bind leaves nl_ null, and every later call then reports failure. netns_ records
// the namespace of the constructing thread for watch_routes.
NetlinkIpHelper::NetlinkIpHelper() {
    nl_ = mnl_socket_open(NETLINK_ROUTE);
    if (nl_ && mnl_socket_bind(nl_, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(nl_);
        nl_ = nullptr;
    }
    netns_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

NetlinkIpHelper::~NetlinkIpHelper() {
    if (nl_) mnl_socket_close(nl_);
    if (netns_ >= 0) close(netns_);
}

// Sends one dump request and gathers every reply message until the kernel's NLMSG_DONE, which
// mnl_cb_run reports as MNL_CB_STOP; any error or a bad reply gives false.
bool NetlinkIpHelper::dump(int type, std::vector<std::vector<char>>& messages, unsigned char family) {
    if (!nl_) return false;
    // Four times libmnl's buffer size, so one read can hold a full batch of dump messages.
    std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE * 4);
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
    nlh->nlmsg_type = static_cast<std::uint16_t>(type);
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Replies are checked against this sequence number and the socket's port id, so a reply to an
    // earlier request makes mnl_cb_run fail.
    nlh->nlmsg_seq = ++seq_;
    if (type == RTM_GETLINK) {
        auto* ifm = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
        ifm->ifi_family = AF_UNSPEC;
    } else if (type == RTM_GETADDR) {
        auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifaddrmsg)));
        ifa->ifa_family = AF_INET;
    } else if (type == RTM_GETNEIGH) {
        auto* nd = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
        nd->ndm_family = AF_INET;
    } else {
        auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
        rtm->rtm_family = family;
    }
    if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) return false;
    const unsigned portid = mnl_socket_get_portid(nl_);
    // At most 10000 reads, so a dump that never reaches its end returns failure instead of
    // looping.
    for (int rounds = 0; rounds < 10000; ++rounds) {
        const ssize_t n = mnl_socket_recvfrom(nl_, buf.data(), buf.size());
        if (n < 0) return false;
        const int rc = mnl_cb_run(buf.data(), static_cast<std::size_t>(n), seq_, portid, collect, &messages);
        if (rc == MNL_CB_STOP) return true;
        if (rc < 0) return false;
    }
    return false;
}

std::optional<std::vector<NetlinkIpHelper::Link>> NetlinkIpHelper::links() {
    std::vector<std::vector<char>> msgs;
    if (!dump(RTM_GETLINK, msgs)) return std::nullopt;
    std::vector<Link> out;
    for (const auto& m : msgs) {
        auto* nlh = reinterpret_cast<const nlmsghdr*>(m.data());
        if (nlh->nlmsg_type != RTM_NEWLINK) continue;
        auto* ifm = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
        Attrs<IFLA_MAX> a;
        mnl_attr_parse(nlh, sizeof(*ifm), Attrs<IFLA_MAX>::cb, &a);
        Link l;
        l.index = static_cast<std::uint32_t>(ifm->ifi_index);
        if (a[IFLA_IFNAME]) l.name = mnl_attr_get_str(a[IFLA_IFNAME]);
        l.loopback = ifm->ifi_type == ARPHRD_LOOPBACK;
        // Only Ethernet links get a hardware address; others keep it empty, which adapters reads
        // as PPP.
        if (a[IFLA_ADDRESS] && ifm->ifi_type == ARPHRD_ETHER) {
            auto* p = static_cast<const std::uint8_t*>(mnl_attr_get_payload(a[IFLA_ADDRESS]));
            l.hardware.assign(p, p + mnl_attr_get_payload_len(a[IFLA_ADDRESS]));
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<std::vector<AddrRow>> NetlinkIpHelper::addr_table() {
    std::vector<std::vector<char>> msgs;
    if (!dump(RTM_GETADDR, msgs)) return std::nullopt;
    std::vector<AddrRow> out;
    for (const auto& m : msgs) {
        auto* nlh = reinterpret_cast<const nlmsghdr*>(m.data());
        if (nlh->nlmsg_type != RTM_NEWADDR) continue;
        auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
        if (ifa->ifa_family != AF_INET) continue;
        Attrs<IFA_MAX> a;
        mnl_attr_parse(nlh, sizeof(*ifa), Attrs<IFA_MAX>::cb, &a);
        // IFA_LOCAL, when present, is the interface's own address; on point-to-point links
        // IFA_ADDRESS can be the peer.
        const nlattr* addr = a[IFA_LOCAL] ? a[IFA_LOCAL] : a[IFA_ADDRESS];
        if (!addr) continue;
        out.push_back({ifa->ifa_index, from_net(mnl_attr_get_payload(addr)), mask_of(ifa->ifa_prefixlen), 1, 65535});
    }
    return out;
}

std::optional<std::vector<ForwardRow>> NetlinkIpHelper::forward_table() {
    std::vector<std::vector<char>> msgs;
    if (!dump(RTM_GETROUTE, msgs)) return std::nullopt;
    auto addrs = addr_table();
    // The address table supplies next hops for directly attached routes below.
    if (!addrs) return std::nullopt;
    std::vector<ForwardRow> out;
    for (const auto& m : msgs) {
        auto* nlh = reinterpret_cast<const nlmsghdr*>(m.data());
        if (nlh->nlmsg_type != RTM_NEWROUTE) continue;
        auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
        // Keeps only IPv4 unicast routes; the next check drops every table but main.
        if (rtm->rtm_family != AF_INET || rtm->rtm_type != RTN_UNICAST) continue;
        Attrs<RTA_MAX> a;
        mnl_attr_parse(nlh, sizeof(*rtm), Attrs<RTA_MAX>::cb, &a);
        const std::uint32_t table = a[RTA_TABLE] ? mnl_attr_get_u32(a[RTA_TABLE]) : rtm->rtm_table;
        if (table != RT_TABLE_MAIN) continue;
        ForwardRow r;
        r.dest = a[RTA_DST] ? from_net(mnl_attr_get_payload(a[RTA_DST])) : 0;
        r.mask = mask_of(rtm->rtm_dst_len);
        r.if_index = a[RTA_OIF] ? mnl_attr_get_u32(a[RTA_OIF]) : 0;
        if (a[RTA_GATEWAY]) {
            r.next_hop = from_net(mnl_attr_get_payload(a[RTA_GATEWAY]));
            r.type = kRouteTypeIndirect;
        } else {
            // A route without a gateway takes the first IPv4 address of its interface as next hop;
            // if the interface has none, next_hop is not set here.
            r.type = kRouteTypeDirect;
            for (const auto& ad : *addrs)
                if (ad.if_index == r.if_index) {
                    r.next_hop = ad.addr;
                    break;
                }
        }
        r.proto = rtm->rtm_protocol == RTPROT_KERNEL ? 2 : kRouteProtoNetMgmt;
        // Only the first metric is filled in; the other four are -1, and a missing priority gives
        // 0.
        r.metric = {a[RTA_PRIORITY] ? std::int32_t(mnl_attr_get_u32(a[RTA_PRIORITY])) : 0, -1, -1, -1, -1};
        out.push_back(r);
    }
    // Sorted as GetIpForwardTable sorts: destination, protocol, policy, next hop.
    std::stable_sort(out.begin(), out.end(), [](const ForwardRow& x, const ForwardRow& y) {
        // stable_sort keeps the kernel's order among rows with equal keys.
        return std::tie(x.dest, x.proto, x.policy, x.next_hop) < std::tie(y.dest, y.proto, y.policy, y.next_hop);
    });
    return out;
}

std::optional<std::vector<ArpRow>> NetlinkIpHelper::arp_table() {
    std::vector<std::vector<char>> msgs;
    if (!dump(RTM_GETNEIGH, msgs)) return std::nullopt;
    std::vector<ArpRow> out;
    for (const auto& m : msgs) {
        auto* nlh = reinterpret_cast<const nlmsghdr*>(m.data());
        if (nlh->nlmsg_type != RTM_NEWNEIGH) continue;
        auto* nd = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(nlh));
        if (nd->ndm_family != AF_INET) continue;
        Attrs<NDA_MAX> a;
        mnl_attr_parse(nlh, sizeof(*nd), Attrs<NDA_MAX>::cb, &a);
        if (!a[NDA_DST]) continue;
        ArpRow row;
        row.if_index = static_cast<std::uint32_t>(nd->ndm_ifindex);
        row.addr = from_net(mnl_attr_get_payload(a[NDA_DST]));
        if (a[NDA_LLADDR]) {
            auto* p = static_cast<const std::uint8_t*>(mnl_attr_get_payload(a[NDA_LLADDR]));
            const auto len = mnl_attr_get_payload_len(a[NDA_LLADDR]);
            // Formats lowercase hex bytes joined by dashes, for example 00-1a-2b-3c-4d-5e.
            for (std::uint16_t i = 0; i < len; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, i ? "-%02x" : "%02x", p[i]);
                row.phys += b;
            }
        }
        const auto st = nd->ndm_state;
        // The strongest state wins: permanent first, then the usable states (reachable, stale,
        // delay, probe), then failed or incomplete; any other state gives 1.
        row.type = (st & NUD_PERMANENT)                                         ? 4
                   : (st & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE)) ? 3
                   : (st & (NUD_FAILED | NUD_INCOMPLETE))                       ? 2
                                                                                : 1;
        out.push_back(std::move(row));
    }
    return out;
}

std::optional<std::vector<AdapterRow>> NetlinkIpHelper::adapters() {
    // All three tables must be read, or no adapters are returned.
    auto ls = links();
    auto addrs = addr_table();
    auto routes = forward_table();
    if (!ls || !addrs || !routes) return std::nullopt;
    std::vector<AdapterRow> out;
    for (const auto& l : *ls) {
        if (l.loopback) continue;
        AdapterRow a;
        // The name is the link name in braces, and the description is the bare name.
        a.name = "{" + l.name + "}";
        a.description = l.name;
        a.index = l.index;
        a.hardware = l.hardware;
        a.type = l.hardware.empty() ? kAdapterTypePpp : kAdapterTypeEthernet;
        Ipv4 gw = 0;
        // The gateway is the next hop of the first default route via a gateway on this interface,
        // or 0 when there is none; gateways always holds exactly one entry.
        for (const auto& r : *routes)
            if (r.dest == 0 && r.mask == 0 && r.if_index == l.index && r.type == kRouteTypeIndirect) {
                gw = r.next_hop;
                break;
            }
        a.gateways = {gw};
        for (const auto& ad : *addrs)
            if (ad.if_index == l.index) a.addresses.emplace_back(ad.addr, ad.mask);
        out.push_back(std::move(a));
    }
    return out;
}

// Validates the row, then builds one RTM_NEWROUTE or RTM_DELROUTE request; each outcome, whether
// rejected or sent, is logged with its code.
std::uint32_t NetlinkIpHelper::change(bool create, const ForwardRow& row) {
    auto result = [&](std::uint32_t rc) {
        log.push_back(std::string(create ? "create " : "delete ") + describe(row) + ": " + std::to_string(rc));
        return rc;
    };
    if (!nl_) return result(kRouteInvalidParameter);
    const auto prefix = prefix_of(row.mask);
    if (!prefix || (row.dest & ~row.mask) != 0) return result(kRouteInvalidParameter);
    // Only rows marked kRouteProtoNetMgmt may be created; deletes accept any protocol.
    if (create && row.proto != kRouteProtoNetMgmt) return result(kRouteInvalidParameter);
    // On-link when the next hop is nothing or the interface's own address.
    bool on_link = row.next_hop == 0;
    // If the address table cannot be read, the route is treated as going via its gateway.
    if (!on_link)
        if (auto addrs = addr_table())
            for (const auto& a : *addrs)
                if (a.if_index == row.if_index && a.addr == row.next_hop) on_link = true;

    std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
    nlh->nlmsg_type = create ? RTM_NEWROUTE : RTM_DELROUTE;
    // NLM_F_EXCL makes a duplicate create fail with EEXIST, which request maps to
    // kRouteAlreadyExists.
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (create ? NLM_F_CREATE | NLM_F_EXCL : 0);
    nlh->nlmsg_seq = ++seq_;
    auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
    rtm->rtm_family = AF_INET;
    rtm->rtm_dst_len = static_cast<unsigned char>(*prefix);
    rtm->rtm_table = RT_TABLE_MAIN;
    // Deletes leave protocol and scope unspecified, so the kernel does not narrow the match by
    // them.
    rtm->rtm_protocol = create ? RTPROT_STATIC : RTPROT_UNSPEC;
    rtm->rtm_type = RTN_UNICAST;
    rtm->rtm_scope = create ? (on_link ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE) : RT_SCOPE_NOWHERE;
    const std::uint32_t dst = htonl(row.dest);
    mnl_attr_put(nlh, RTA_DST, 4, &dst);
    mnl_attr_put_u32(nlh, RTA_OIF, row.if_index);
    if (!on_link) {
        const std::uint32_t gw = htonl(row.next_hop);
        mnl_attr_put(nlh, RTA_GATEWAY, 4, &gw);
    }
    // A negative metric leaves RTA_PRIORITY out of the request.
    if (row.metric[0] >= 0) mnl_attr_put_u32(nlh, RTA_PRIORITY, static_cast<std::uint32_t>(row.metric[0]));
    return result(request(buf));
}

// Sends the request at the head of buf and reads its acknowledgement.
std::uint32_t NetlinkIpHelper::request(std::vector<char>& buf) {
    auto* nlh = reinterpret_cast<nlmsghdr*>(buf.data());
    if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) return kRouteInvalidParameter;
    // The reply is read into the same buffer, overwriting the request that was sent.
    const ssize_t n = mnl_socket_recvfrom(nl_, buf.data(), buf.size());
    if (n < 0) return kRouteInvalidParameter;
    // errno is cleared so that a value left over from earlier calls is not taken as the kernel's
    // answer; an error acknowledgement sets it through mnl_cb_run.
    errno = 0;
    const int rc = mnl_cb_run(buf.data(), static_cast<std::size_t>(n), seq_, mnl_socket_get_portid(nl_), nullptr, nullptr);
    if (rc >= 0) return kRouteOk;
    if (errno == EEXIST) return kRouteAlreadyExists;
    if (errno == ESRCH) return kRouteNotFound;
    return kRouteInvalidParameter;
}

std::uint32_t NetlinkIpHelper::create_route(const ForwardRow& row) { return change(true, row); }
std::uint32_t NetlinkIpHelper::delete_route(const ForwardRow& row) { return change(false, row); }

namespace {

// Anything other than a 16-byte payload, including a null attribute, gives the all-zero address.
Ipv6 v6_of(const nlattr* a) {
    Ipv6 out{};
    if (a && mnl_attr_get_payload_len(a) == 16) std::memcpy(out.data(), mnl_attr_get_payload(a), 16);
    return out;
}

// True when no bit at or after position len is set. Example: 2001:db8::/32 passes, while
// 2001:db8::1/64 fails because bit 127 is set.
bool prefix_clean(const Ipv6& a, unsigned len) {
    if (len > 128) return false;
    for (unsigned bit = len; bit < 128; ++bit)
        if (a[bit / 8] & (0x80 >> (bit % 8))) return false;
    return true;
}

std::string describe6(const ForwardRow6& r) {
    return ipv6_text(r.dest) + "/" + std::to_string(r.prefix_len) + " via " + ipv6_text(r.next_hop) + " if " +
           std::to_string(r.if_index) + " metric " + std::to_string(r.metric);
}

// Kernel, RA and DHCP protocols map to their own origins; every other protocol counts as manual.
std::uint32_t origin_of(unsigned char protocol) {
    switch (protocol) {
        case RTPROT_KERNEL: return kRouteOriginWellKnown;
        case RTPROT_RA: return kRouteOriginRouterAdvertisement;
        case RTPROT_DHCP: return kRouteOriginDhcp;
        default: return kRouteOriginManual;
    }
}

// The reverse mapping, used on create; manual and every other origin become RTPROT_STATIC.
unsigned char protocol_of(std::uint32_t origin) {
    switch (origin) {
        case kRouteOriginRouterAdvertisement: return RTPROT_RA;
        case kRouteOriginDhcp: return RTPROT_DHCP;
        default: return RTPROT_STATIC;
    }
}

}  // namespace

// Cloned routes, non-unicast routes and tables other than main are skipped; unlike forward_table,
// the rows stay in kernel order.
std::optional<std::vector<ForwardRow6>> NetlinkIpHelper::forward_table6() {
    std::vector<std::vector<char>> msgs;
    if (!dump(RTM_GETROUTE, msgs, AF_INET6)) return std::nullopt;
    std::vector<ForwardRow6> out;
    for (const auto& m : msgs) {
        auto* nlh = reinterpret_cast<const nlmsghdr*>(m.data());
        if (nlh->nlmsg_type != RTM_NEWROUTE) continue;
        auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
        if (rtm->rtm_family != AF_INET6 || rtm->rtm_type != RTN_UNICAST || (rtm->rtm_flags & RTM_F_CLONED)) continue;
        Attrs<RTA_MAX> a;
        mnl_attr_parse(nlh, sizeof(*rtm), Attrs<RTA_MAX>::cb, &a);
        const std::uint32_t table = a[RTA_TABLE] ? mnl_attr_get_u32(a[RTA_TABLE]) : rtm->rtm_table;
        if (table != RT_TABLE_MAIN) continue;
        ForwardRow6 r;
        r.dest = v6_of(a[RTA_DST]);
        r.prefix_len = rtm->rtm_dst_len;
        r.metric = a[RTA_PRIORITY] ? mnl_attr_get_u32(a[RTA_PRIORITY]) : 0;
        r.proto = rtm->rtm_protocol == RTPROT_KERNEL ? 2 : kRouteProtoNetMgmt;
        r.origin = origin_of(rtm->rtm_protocol);
        if (a[RTA_MULTIPATH]) {
            // one row per next hop: rtnexthop records, each with its own attributes
            const auto* p = static_cast<const char*>(mnl_attr_get_payload(a[RTA_MULTIPATH]));
            std::size_t left = mnl_attr_get_payload_len(a[RTA_MULTIPATH]);
            while (left >= sizeof(rtnexthop)) {
                const auto* nh = reinterpret_cast<const rtnexthop*>(p);
                // A record shorter than its header, or longer than what is left, ends the walk, so
                // parsing never reads past the attribute payload.
                if (nh->rtnh_len < sizeof(rtnexthop) || nh->rtnh_len > left) break;
                // Each hop starts as a copy of the route's shared fields: destination, prefix,
                // metric, protocol and origin.
                ForwardRow6 hop = r;
                hop.if_index = static_cast<std::uint32_t>(nh->rtnh_ifindex);
                const char* at = p + RTNH_ALIGN(sizeof(rtnexthop));
                const char* end = p + nh->rtnh_len;
                while (at + sizeof(nlattr) <= end) {
                    const auto* attr = reinterpret_cast<const nlattr*>(at);
                    // The same bound applies to the attributes nested inside one next-hop record.
                    if (attr->nla_len < sizeof(nlattr) || at + attr->nla_len > end) break;
                    if (mnl_attr_get_type(attr) == RTA_GATEWAY) hop.next_hop = v6_of(attr);
                    at += MNL_ALIGN(attr->nla_len);
                }
                out.push_back(hop);
                // Records are padded to RTNH_ALIGN; for example, rtnh_len 28 steps 28 bytes and
                // rtnh_len 30 steps 32.
                const std::size_t step = RTNH_ALIGN(nh->rtnh_len);
                if (step >= left) break;
                p += step;
                left -= step;
            }
            // A multipath route adds only its per-hop rows, not a row of its own.
            continue;
        }
        r.next_hop = v6_of(a[RTA_GATEWAY]);
        r.if_index = a[RTA_OIF] ? mnl_attr_get_u32(a[RTA_OIF]) : 0;
        out.push_back(r);
    }
    return out;
}

// Works like change, but a delete first looks up the existing route by prefix, next hop and
// interface and reuses its metric, so the caller's metric need not match.
std::uint32_t NetlinkIpHelper::change6(bool create, const ForwardRow6& row) {
    auto result = [&](std::uint32_t rc) {
        log.push_back(std::string(create ? "create6 " : "delete6 ") + describe6(row) + ": " + std::to_string(rc));
        return rc;
    };
    if (!nl_) return result(kRouteInvalidParameter);
    // Host bits beyond prefix_len must be zero, and a prefix_len over 128 is rejected too.
    if (!prefix_clean(row.dest, row.prefix_len)) return result(kRouteInvalidParameter);
    if (create && row.proto != kRouteProtoNetMgmt) return result(kRouteInvalidParameter);
    std::uint32_t metric = row.metric;
    if (!create) {
        // the route with this prefix, next hop and interface, whatever its metric
        auto table = forward_table6();
        if (!table) return result(kRouteInvalidParameter);
        auto it = std::find_if(table->begin(), table->end(), [&](const ForwardRow6& r) {
            return r.dest == row.dest && r.prefix_len == row.prefix_len && r.next_hop == row.next_hop &&
                   r.if_index == row.if_index;
        });
        if (it == table->end()) return result(kRouteNotFound);
        metric = it->metric;
    }
    // An all-zero next hop means on-link, and then no gateway attribute is sent.
    const bool on_link = row.next_hop == Ipv6{};
    std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
    nlh->nlmsg_type = create ? RTM_NEWROUTE : RTM_DELROUTE;
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (create ? NLM_F_CREATE | NLM_F_EXCL : 0);
    nlh->nlmsg_seq = ++seq_;
    auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
    rtm->rtm_family = AF_INET6;
    rtm->rtm_dst_len = row.prefix_len;
    rtm->rtm_table = RT_TABLE_MAIN;
    rtm->rtm_protocol = create ? protocol_of(row.origin) : RTPROT_UNSPEC;
    rtm->rtm_type = RTN_UNICAST;
    // IPv6 creates always use universe scope, unlike IPv4, where on-link routes get link scope.
    rtm->rtm_scope = create ? RT_SCOPE_UNIVERSE : RT_SCOPE_NOWHERE;
    mnl_attr_put(nlh, RTA_DST, 16, row.dest.data());
    mnl_attr_put_u32(nlh, RTA_OIF, row.if_index);
    if (!on_link) mnl_attr_put(nlh, RTA_GATEWAY, 16, row.next_hop.data());
    // A delete whose found metric is 0 sends no priority.
    if (create || metric != 0) mnl_attr_put_u32(nlh, RTA_PRIORITY, metric);
    return result(request(buf));
}

std::uint32_t NetlinkIpHelper::create_route6(const ForwardRow6& row) { return change6(true, row); }
std::uint32_t NetlinkIpHelper::delete_route6(const ForwardRow6& row) { return change6(false, row); }

namespace {

// One subscription: its socket, a wake-up for its end, its thread. The
// thread owns a share of the state, so a watch ended from inside its own
// call lets the thread finish alone.
class NetlinkRouteWatch : public RouteWatch {
public:
    // Owned jointly by the watch object and its thread; whichever lets go last closes the socket
    // and the eventfd, so neither is closed while run may still use it.
    struct State {
        mnl_socket* nl = nullptr;
        int wake = -1;
        std::atomic<bool> stop{false};
        std::function<void()> on_change;
        ~State() {
            if (nl) mnl_socket_close(nl);
            if (wake >= 0) close(wake);
        }
    };
    explicit NetlinkRouteWatch(std::shared_ptr<State> state) : state_(std::move(state)) {
        // The thread captures its own shared_ptr copy, which keeps State alive even after a
        // detach.
        thread_ = std::thread([s = state_] { run(*s); });
    }
    ~NetlinkRouteWatch() override {
        // stop is set before the wake-up, so run sees it as soon as poll returns.
        state_->stop = true;
        const std::uint64_t one = 1;
        if (write(state_->wake, &one, sizeof one) < 0) {
            // the flag alone ends the thread at its next look (poll wakes every 200 ms)
        }
        // A watch destroyed from inside on_change runs on its own thread, which cannot join
        // itself; it detaches, and run leaves at its next stop check.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

private:
    // Does this batch of messages change what the tables read?
    static bool relevant(const char* buf, std::size_t size) {
        bool any = false;
        int len = static_cast<int>(size);
        for (auto* nlh = reinterpret_cast<const nlmsghdr*>(buf); mnl_nlmsg_ok(nlh, len); nlh = mnl_nlmsg_next(nlh, &len)) {
            // a link that goes down or away takes its IPv4 routes without a route message
            if (nlh->nlmsg_type == RTM_DELLINK || nlh->nlmsg_type == RTM_NEWLINK) any = true;
            if (nlh->nlmsg_type != RTM_NEWROUTE && nlh->nlmsg_type != RTM_DELROUTE) continue;
            auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
            Attrs<RTA_MAX> a;
            mnl_attr_parse(nlh, sizeof(*rtm), Attrs<RTA_MAX>::cb, &a);
            const std::uint32_t table = a[RTA_TABLE] ? mnl_attr_get_u32(a[RTA_TABLE]) : rtm->rtm_table;
            // A route message counts only for the main table and only when it is not cloned; any
            // link message counts.
            if (table == RT_TABLE_MAIN && !(rtm->rtm_flags & RTM_F_CLONED)) any = true;
        }
        return any;
    }
    // Loops until stop is set: waits up to 200 ms on the subscribed socket and the eventfd, drains
    // the socket without blocking, and calls on_change at most once per drained batch.
    static void run(State& s) {
        std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE * 4);
        const int fd = mnl_socket_get_fd(s.nl);
        while (!s.stop) {
            pollfd p[2] = {{fd, POLLIN, 0}, {s.wake, POLLIN, 0}};
            const int r = poll(p, 2, 200);
            if (s.stop) break;
            if (r < 0 && errno != EINTR) break;
            // A wake-up on the eventfd alone, a time-out or a signal goes back to the stop check;
            // the eventfd is never read, because stop ends the loop anyway.
            if (r <= 0 || !(p[0].revents & (POLLIN | POLLERR))) continue;
            // everything queued now is one batch: one call
            bool changed = false;
            for (;;) {
                const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n < 0) {
                    if (errno == ENOBUFS) {   // messages were lost: something changed
                        changed = true;
                        continue;
                    }
                    // EAGAIN, once the queue is empty, and any other error end the batch.
                    break;
                }
                if (n == 0) break;
                changed = relevant(buf.data(), static_cast<std::size_t>(n)) || changed;
            }
            // on_change runs on the watch thread.
            if (changed && !s.stop) s.on_change();
        }
    }
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The namespace the calling thread is in, as a device and inode pair.
bool same_netns(int fd) {
    // Device and inode together identify a namespace file.
    struct stat mine{}, theirs{};
    return stat("/proc/thread-self/ns/net", &mine) == 0 && fstat(fd, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
}

}  // namespace

// Returns null when on_change is empty, the namespace was not recorded, or any setup step fails.
std::unique_ptr<RouteWatch> NetlinkIpHelper::watch_routes(std::function<void()> on_change) {
    if (!on_change || netns_ < 0) return nullptr;
    auto state = std::make_shared<NetlinkRouteWatch::State>();
    state->on_change = std::move(on_change);
    state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake < 0) return nullptr;
    // the socket belongs to the namespace it is made in: the object's
    int back = -1;
    // If the calling thread is in another namespace, it briefly joins the object's namespace so
    // the socket is made there; setns affects only the calling thread.
    if (!same_netns(netns_)) {
        back = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (back < 0 || setns(netns_, CLONE_NEWNET) != 0) {
            if (back >= 0) close(back);
            return nullptr;
        }
    }
    state->nl = mnl_socket_open(NETLINK_ROUTE);
    if (back >= 0) {
        setns(back, CLONE_NEWNET);
        close(back);
    }
    if (!state->nl) return nullptr;
    // Subscribes to IPv4 route, IPv6 route and link changes, the message kinds that relevant looks
    // at.
    const unsigned groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
    // On a failed bind, dropping state closes the socket and the eventfd.
    if (mnl_socket_bind(state->nl, groups, MNL_SOCKET_AUTOPID) < 0) return nullptr;
    return std::make_unique<NetlinkRouteWatch>(std::move(state));
}

// Only records the event in log.
void NetlinkIpHelper::dns_settings_changed(std::string_view adapter_name) {
    log.push_back("dns settings changed " + std::string(adapter_name));
}

}  // namespace qz
