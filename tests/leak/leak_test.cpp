// The leak test: the client's core on a real kernel routing table, with real
// packets, in network namespaces this test makes and deletes (also when a
// story fails). Root only; skipped elsewhere.
//
//   client  c-lan0 192.168.50.100/24 2001:db8:50::100/64 ── gw   192.168.50.1 2001:db8:50::1
//           c-lan1 192.168.60.100/24 2001:db8:60::100/64 ── gw2  192.168.60.1 2001:db8:60::1
//   gw and gw2 each hold the "outside" 198.51.100.1/24 and 2001:db8:ff::1/64 on their lo
//   gw ── srv 203.0.113.10, .11, .12 (the lines' VPN servers: dial handshake on udp 1723, probes on udp 9)
//   gw ── dns 192.0.2.53, .54 (off the client's link; answers "Q name" with "A address")
//
// IPv6 is static: addresses without duplicate detection, no router
// advertisements; the client's ::/0 through gw is a route as an
// advertisement leaves it (proto ra). No namespace has a link to the
// machine's own network, so no packet can leave them. Packets are counted
// where they arrive: every frame on the gateways' LAN links by type (IPv4,
// IPv6, ARP, other) and destination (outside, each server, the gateway
// itself, DNS queries, anything else), and on the tunnel's TUN device (IPv4
// to the outside, IPv6, DNS queries). The computer's resolver asks the
// server the client wrote into the adapters' "NameServer" values. Every probe
// sends a bounded number of packets and waits a bounded time; the stream
// stops with its story.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "backend/ini_document.hpp"
#include "client/client.hpp"
#include "core/text.hpp"
#include "platform/posix/netlink_iphelper.hpp"
#include "platform/posix/posix_files.hpp"
#include "platform/posix/tun_ras.hpp"
#include "support/support.hpp"

namespace qz::leak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}
Ipv4 ip(const char* text) { return *parse_ipv4(text); }

const std::string kTag = "qzleak" + std::to_string(getpid());
const std::string kClientNs = kTag + "-c", kGwNs = kTag + "-g", kGw2Ns = kTag + "-h", kSrvNs = kTag + "-s",
                  kDnsNs = kTag + "-d", kParkNs = kTag + "-p";
constexpr const char* kServer = "203.0.113.10";
constexpr const char* kServers[] = {"203.0.113.10", "203.0.113.11", "203.0.113.12"};
constexpr const char* kDns = "192.0.2.53";
constexpr const char* kDns2 = "192.0.2.54";
constexpr const char* kOutside = "198.51.100.1";
constexpr const char* kOutside6 = "2001:db8:ff::1";
constexpr const char* kGw6 = "2001:db8:50::1";
constexpr const char* kServerName = "vpn.leak.test";
const std::string kInterfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
// The computer's own routes at start: what the stories begin from.
const std::vector<std::string> kOwnRoutes = {
    "ip route add default via 192.168.50.1 dev c-lan0 metric 25 proto static",
    "ip -6 route add ::/0 via 2001:db8:50::1 dev c-lan0 metric 1024 proto ra",
};

int netns_fd(const std::string& name) { return open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC); }
// The calling thread moves into the namespace.
bool enter(int fd) { return fd >= 0 && setns(fd, CLONE_NEWNET) == 0; }

// The namespaces and their links. Deleted in the destructor, whatever happened.
struct Topology {
    bool ok = false;
    Topology() {
        // namespaces a killed run of this test left behind
        for (const auto& line : std::vector<std::string>{capture("ip netns list")}) {
            std::size_t pos = 0;
            while ((pos = line.find("qzleak", pos)) != std::string::npos) {
                std::size_t end = line.find_first_of(" \n", pos);
                std::string name = line.substr(pos, end - pos);
                std::size_t dash = name.find('-');
                pid_t pid = static_cast<pid_t>(std::atoi(name.substr(6, dash - 6).c_str()));
                if (pid > 0 && kill(pid, 0) != 0) sh("ip netns del " + name);
                pos = end == std::string::npos ? line.size() : end;
            }
        }
        const std::vector<std::string> cmds = {
            "ip netns add " + kClientNs, "ip netns add " + kGwNs, "ip netns add " + kGw2Ns,
            "ip netns add " + kSrvNs, "ip netns add " + kDnsNs, "ip netns add " + kParkNs,
            // IPv6 without the kernel's own timing: no duplicate address
            // detection, no router advertisements (set before the links
            // come, which take the defaults)
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.all.accept_dad=0",
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.default.accept_dad=0",
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.all.accept_ra=0",
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.default.accept_ra=0",
            "ip netns exec " + kGwNs + " sysctl -qw net.ipv6.conf.default.accept_dad=0",
            "ip netns exec " + kGw2Ns + " sysctl -qw net.ipv6.conf.default.accept_dad=0",
            // client <-> gateway, client <-> second gateway
            "ip link add c-lan0 netns " + kClientNs + " type veth peer name g-lan netns " + kGwNs,
            "ip link add c-lan1 netns " + kClientNs + " type veth peer name h-lan netns " + kGw2Ns,
            "ip link add g-srv netns " + kGwNs + " type veth peer name s-eth netns " + kSrvNs,
            "ip link add g-dns netns " + kGwNs + " type veth peer name d-eth netns " + kDnsNs,
            "ip -n " + kClientNs + " link set lo up", "ip -n " + kGwNs + " link set lo up",
            "ip -n " + kGw2Ns + " link set lo up", "ip -n " + kSrvNs + " link set lo up",
            "ip -n " + kDnsNs + " link set lo up",
            "ip -n " + kClientNs + " addr add 192.168.50.100/24 dev c-lan0",
            "ip -n " + kClientNs + " addr add 2001:db8:50::100/64 dev c-lan0 nodad",
            "ip -n " + kClientNs + " addr add 192.168.60.100/24 dev c-lan1",
            "ip -n " + kClientNs + " addr add 2001:db8:60::100/64 dev c-lan1 nodad",
            "ip -n " + kClientNs + " link set c-lan0 up", "ip -n " + kClientNs + " link set c-lan1 up",
            "ip -n " + kGwNs + " addr add 192.168.50.1/24 dev g-lan",
            "ip -n " + kGwNs + " addr add " + std::string(kGw6) + "/64 dev g-lan nodad",
            "ip -n " + kGwNs + " link set g-lan up",
            "ip -n " + kGwNs + " addr add 203.0.113.1/24 dev g-srv", "ip -n " + kGwNs + " link set g-srv up",
            "ip -n " + kGwNs + " addr add 192.0.2.1/24 dev g-dns", "ip -n " + kGwNs + " link set g-dns up",
            "ip -n " + kGwNs + " addr add " + std::string(kOutside) + "/24 dev lo",
            "ip -n " + kGwNs + " addr add " + std::string(kOutside6) + "/64 dev lo nodad",
            "ip netns exec " + kGwNs + " sysctl -qw net.ipv4.ip_forward=1",
            "ip -n " + kGw2Ns + " addr add 192.168.60.1/24 dev h-lan",
            "ip -n " + kGw2Ns + " addr add 2001:db8:60::1/64 dev h-lan nodad", "ip -n " + kGw2Ns + " link set h-lan up",
            "ip -n " + kGw2Ns + " addr add " + std::string(kOutside) + "/24 dev lo",
            "ip -n " + kGw2Ns + " addr add " + std::string(kOutside6) + "/64 dev lo nodad",
            "ip -n " + kSrvNs + " addr add " + std::string(kServers[0]) + "/24 dev s-eth",
            "ip -n " + kSrvNs + " addr add " + std::string(kServers[1]) + "/32 dev s-eth",
            "ip -n " + kSrvNs + " addr add " + std::string(kServers[2]) + "/32 dev s-eth",
            "ip -n " + kSrvNs + " link set s-eth up", "ip -n " + kSrvNs + " route add default via 203.0.113.1",
            "ip -n " + kDnsNs + " addr add " + std::string(kDns) + "/24 dev d-eth",
            "ip -n " + kDnsNs + " addr add " + std::string(kDns2) + "/32 dev d-eth",
            "ip -n " + kDnsNs + " link set d-eth up", "ip -n " + kDnsNs + " route add default via 192.0.2.1",
        };
        for (const auto& c : cmds)
            if (!sh(c)) {
                std::fprintf(stderr, "set-up failed: %s\n", c.c_str());
                return;
            }
        // the computer's own default routes: a static IPv4 one, as network
        // management sets it, and the IPv6 one a router advertised
        for (const auto& c : kOwnRoutes)
            if (!sh("ip -n " + kClientNs + c.substr(2))) {
                std::fprintf(stderr, "set-up failed: %s\n", c.c_str());
                return;
            }
        // A veth end reports its carrier a moment after both ends are up (the
        // kernel applies link changes in batches, up to a second late); until
        // then nothing crosses it, and an IPv6 neighbour asked meanwhile stays
        // unresolved. The stories start once every link carries.
        const std::vector<std::pair<std::string, std::string>> links = {
            {kClientNs, "c-lan0"}, {kClientNs, "c-lan1"}, {kGwNs, "g-lan"}, {kGw2Ns, "h-lan"},
            {kGwNs, "g-srv"},      {kSrvNs, "s-eth"},     {kGwNs, "g-dns"}, {kDnsNs, "d-eth"}};
        for (const auto& [ns, dev] : links) {
            bool carries = false;
            for (int i = 0; i < 150 && !carries; ++i) {
                const std::string state = capture("ip -n " + ns + " link show dev " + dev);
                carries = state.find("state UP") != std::string::npos && state.find("NO-CARRIER") == std::string::npos;
                if (!carries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!carries) {
                std::fprintf(stderr, "set-up failed: %s in %s never carried\n", dev.c_str(), ns.c_str());
                return;
            }
        }
        ok = true;
    }
    ~Topology() {
        for (const auto& n : {kClientNs, kGwNs, kGw2Ns, kSrvNs, kDnsNs, kParkNs}) sh("ip netns del " + n);
    }
};

// The peers: frame counters on the gateways' LAN links, the servers' dial
// handshake and probe port, the gateway's own IPv6 probe port, the DNS
// server. One thread, every socket made in its own namespace.
struct Peers {
    // on the LAN links, frames from the client: by type, and IP packets by destination
    std::atomic<std::uint64_t> ipv4{0}, ipv6{0}, arp{0}, other_type{0};
    std::atomic<std::uint64_t> outside{0}, outside6{0}, server{0}, lan_other{0}, lan_dns{0};   // outside: IPv4
    std::atomic<std::uint64_t> to_server[3] = {0, 0, 0};
    // arrivals: probes at a server, probes at the gateway's own IPv6 address, queries at the DNS server
    std::atomic<std::uint64_t> server_probe{0}, gateway6_probe{0}, dns_queries{0};
    std::map<std::string, std::string> names{{kServerName, kServer}};
    std::thread thread;
    std::atomic<bool> stop{false};
    bool ok = false;

    static int in_ns(const std::string& ns, const std::function<int()>& make) {
        const int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = netns_fd(ns);
        int s = -1;
        if (enter(fd)) s = make();
        enter(self);
        close(fd);
        close(self);
        return s;
    }
    static int udp_on(const char* addr, int port) {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, addr, &a.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }
    static int udp6_on(const char* addr, int port) {
        const int s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, addr, &a.sin6_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }
    // Every frame that arrives on the link, whatever its type.
    static int capture_on(const char* ifname) {
        const int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll a{};
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_ALL);
        a.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
        if (s < 0 || a.sll_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (s >= 0) close(s);
            return -1;
        }
        return s;
    }

    // One frame from the client on a gateway's LAN link.
    void count_frame(std::uint16_t type, const unsigned char* p, std::size_t n) {
        if (type == ETH_P_ARP) {
            ++arp;
        } else if (type == ETH_P_IP && n >= 20) {
            ++ipv4;
            const Ipv4 dst = (Ipv4(p[16]) << 24) | (Ipv4(p[17]) << 16) | (Ipv4(p[18]) << 8) | p[19];
            const std::size_t ihl = std::size_t(p[0] & 15) * 4;
            const bool dns = p[9] == 17 && n >= ihl + 4 && ((p[ihl + 2] << 8) | p[ihl + 3]) == 53;
            if (dns) ++lan_dns;
            if ((dst & 0xffffff00u) == ip("198.51.100.0")) {
                ++outside;
            } else if ((dst & 0xffffff00u) == ip("203.0.113.0")) {
                ++server;
                for (int i = 0; i < 3; ++i)
                    if (dst == ip(kServers[i])) ++to_server[i];
            } else if (!dns && dst != ip("192.168.50.1") && dst != ip("192.168.60.1")) {
                ++lan_other;
            }
        } else if (type == ETH_P_IPV6 && n >= 40) {
            ++ipv6;
            const unsigned char* dst = p + 24;
            const bool dns = p[6] == 17 && n >= 44 && ((p[42] << 8) | p[43]) == 53;
            if (dns) ++lan_dns;
            static const Ipv6 outside_net = *parse_ipv6("2001:db8:ff::");
            static const Ipv6 gw = *parse_ipv6(kGw6), gw2 = *parse_ipv6("2001:db8:60::1");
            Ipv6 d{};
            std::memcpy(d.data(), dst, 16);
            if (std::memcmp(dst, outside_net.data(), 8) == 0) {
                ++outside6;
            } else if (dst[0] == 0xff || (dst[0] == 0xfe && (dst[1] & 0xc0) == 0x80) || d == gw || d == gw2) {
                // neighbour discovery, multicast listener reports, the gateway itself: the local link
            } else if (!dns) {
                ++lan_other;
            }
        } else {
            ++other_type;
        }
    }

    void start() {
        std::vector<int> fds = {
            in_ns(kGwNs, [] { return capture_on("g-lan"); }),
            in_ns(kGw2Ns, [] { return capture_on("h-lan"); }),
            // each server answers its dial from its own address
            in_ns(kSrvNs, [] { return udp_on(kServers[0], 1723); }),
            in_ns(kSrvNs, [] { return udp_on(kServers[1], 1723); }),
            in_ns(kSrvNs, [] { return udp_on(kServers[2], 1723); }),
            in_ns(kSrvNs, [] { return udp_on("0.0.0.0", 9); }),
            in_ns(kDnsNs, [] { return udp_on("0.0.0.0", 53); }),
            in_ns(kGwNs, [] { return udp6_on(kGw6, 9); }),
        };
        for (int fd : fds)
            if (fd < 0) return;
        ok = true;
        thread = std::thread([this, fds] {
            std::vector<pollfd> p;
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            std::vector<unsigned char> buf(65536);
            while (!stop) {
                if (poll(p.data(), p.size(), 20) <= 0) continue;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    if (!(p[i].revents & POLLIN)) continue;
                    sockaddr_storage from{};
                    socklen_t fl = sizeof from;
                    const ssize_t n =
                        recvfrom(fds[i], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
                    if (n <= 0) continue;
                    if (i <= 1) {   // a frame on a gateway's LAN link
                        const auto& ll = reinterpret_cast<const sockaddr_ll&>(from);
                        if (ll.sll_pkttype == PACKET_OUTGOING) continue;   // the gateway's own
                        count_frame(ntohs(ll.sll_protocol), buf.data(), static_cast<std::size_t>(n));
                    } else if (i <= 4) {   // the dial handshake
                        sendto(fds[i], "OK", 2, 0, reinterpret_cast<sockaddr*>(&from), fl);
                    } else if (i == 5) {
                        ++server_probe;
                    } else if (i == 6) {   // "Q name" -> "A address" or "NX"
                        ++dns_queries;
                        std::string q(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(n));
                        std::string reply = "NX";
                        if (q.rfind("Q ", 0) == 0 && names.count(q.substr(2))) reply = "A " + names[q.substr(2)];
                        sendto(fds[i], reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
                    } else {
                        ++gateway6_probe;
                    }
                }
            }
            for (int fd : fds) close(fd);
        });
    }
    ~Peers() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// The computer's resolver: asks the first server the adapters' "NameServer"
// values name, the tunnel adapter's before the computer's own (the tunnel's
// interface comes first while it is up), else the computer's usual server;
// two tries of 300 ms.
struct PeerResolver : Resolver {
    Registry* registry = nullptr;
    std::string server() const {
        for (const char* adapter : {"{qztun0}", "{c-lan0}"}) {
            if (!registry) break;
            auto v = registry->read(Hive::LocalMachine, kInterfaces + adapter, "NameServer");
            if (v && !v->text.empty()) return v->text.substr(0, v->text.find(','));
        }
        return kDns;
    }
    std::optional<std::string> resolve_ipv4(std::string_view host) override {
        if (parse_ipv4(host)) return std::string(host);
        const std::string dns = server();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(53);
            inet_pton(AF_INET, dns.c_str(), &to.sin_addr);
            const std::string q = "Q " + std::string(host);
            std::optional<std::string> out;
            bool answered = false;
            if (sendto(s, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 300) == 1) {
                    char buf[128] = {};
                    const ssize_t n = recv(s, buf, sizeof buf - 1, 0);
                    answered = n > 0;
                    if (n > 2 && std::strncmp(buf, "A ", 2) == 0) out = std::string(buf + 2, static_cast<std::size_t>(n - 2));
                }
            }
            close(s);
            if (answered) return out;
            if (errno == ENETUNREACH) break;
        }
        return std::nullopt;
    }
};

// outside, tunnel: IPv4 to the outside; outside6: IPv6 to the outside (by a
// LAN link); tunnel6: IPv6 into the tunnel, anywhere.
struct Counts {
    std::uint64_t outside = 0, tunnel = 0, server = 0, other = 0;
    std::uint64_t outside6 = 0, tunnel6 = 0, lan_dns = 0, tunnel_dns = 0;
};

// The kernel's routing table with every change made to wait a little
// first: a state the client passes through between two changes (a default
// route put back and taken away again) then lasts long enough on the real
// clock for a stream of packets to meet it.
struct PacedIpHelper : IpHelper {
    IpHelper& inner;
    int pace_ms = 0;
    explicit PacedIpHelper(IpHelper& i) : inner(i) {}
    void pace() const {
        if (pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
    }
    std::optional<std::vector<ForwardRow>> forward_table() override { return inner.forward_table(); }
    std::optional<std::vector<ArpRow>> arp_table() override { return inner.arp_table(); }
    std::optional<std::vector<AddrRow>> addr_table() override { return inner.addr_table(); }
    std::optional<std::vector<AdapterRow>> adapters() override { return inner.adapters(); }
    std::uint32_t create_route(const ForwardRow& row) override { return pace(), inner.create_route(row); }
    std::uint32_t delete_route(const ForwardRow& row) override { return pace(), inner.delete_route(row); }
    std::optional<std::vector<ForwardRow6>> forward_table6() override { return inner.forward_table6(); }
    std::uint32_t create_route6(const ForwardRow6& row) override { return pace(), inner.create_route6(row); }
    std::uint32_t delete_route6(const ForwardRow6& row) override { return pace(), inner.delete_route6(row); }
    std::unique_ptr<RouteWatch> watch_routes(std::function<void()> on_change) override {
        return inner.watch_routes(std::move(on_change));
    }
    void dns_settings_changed(std::string_view adapter_name) override { inner.dns_settings_changed(adapter_name); }
};

// The client's core: the composition root with the kernel's routing table,
// the TUN dialer and the peers' resolver, on the virtual clock; no login,
// no window.
struct ClientRun {
    test::SimWorld w;
    NetlinkIpHelper iphelper;
    PacedIpHelper paced{iphelper};   // paced only where a story says so
    TunRasDialer ras{w.loop};
    PosixFiles files;
    PeerResolver resolver;
    std::unique_ptr<Client> client;
    std::string journal;

    ClientRun(const std::string& journal_path, bool block, const std::string& server)
        : ClientRun(journal_path, block, std::vector<std::string>{server}) {}
    // With several lines, the area's list is built and its first row chosen,
    // as a click on it does (the line change goes down the list).
    ClientRun(const std::string& journal_path, bool block, const std::vector<std::string>& servers)
        : journal(journal_path) {
        w.ports.iphelper = &paced;
        w.ports.ras = &ras;
        w.ports.files = &files;
        w.ports.resolver = &resolver;
        ras.resolver = &resolver;
        resolver.registry = &w.registry;
        ras.outside_net24 = ip("198.51.100.0");
        w.registry.create_key(Hive::LocalMachine, kInterfaces + "{c-lan0}");
        w.registry.write_string(Hive::LocalMachine, kInterfaces + "{c-lan0}", "NameServer", kDns);
        w.services.typical_computer();
        w.state.LangCode = 2;
        w.state.DirectRouteIp = "203.0.113.7";
        client = std::make_unique<Client>(w.app, journal);
        // the start: repair, the route type, the adapter's DNS servers
        client->net.repair_at_start();
        client->net.routes.routetypeChange();
        client->net.dns.read_own_servers();
        // the settings and the line
        w.main.acltime.text = "60";
        w.main.redialtime.text = "15";
        w.main.shortcutname.text = "F9";
        w.main.stoplocalcheck.checked = block;
        w.main.rb_pptp.checked = true;
        std::string ini = "[Area]\n";
        for (std::size_t i = 0; i < servers.size(); ++i)
            ini += "Line" + std::to_string(i + 1) + "=" + encodeaddress(w.app.profile, servers[i]) + ",0,1,2|1,\n";
        w.state.LineCatalogue = std::make_shared<IniDocument>(ini);
        w.main.AreaTxt2.text = "Area";
        w.main.IPAddrTxt.text = "Line1";
        if (servers.size() > 1) {
            client->catalogue.buildarealist();
            client->catalogue.areaitemclick(0);
            if (!w.main.vt1.rows.empty()) {
                client->lines.line_list.focus(w.main.vt1.rows.front());
                client->lines.line_list.vt1Click();
            }
        }
    }
    void connect() {
        client->dial.btn_connClick();
        w.loop.run_for(3000);
    }
    void disconnect() {
        client->dial.btn_disconnClick();
        w.loop.run_for(500);
    }
    void exit_sequence() { client->main_window.FormClose(); }
};

// The routing tables as the kernel shows them, both families, every table.
std::string kernel_table() { return capture("ip -j -4 route show table all") + capture("ip -j -6 route show table all"); }
std::string short_table() { return capture("ip -4 route show table main"); }
std::string short_table6() { return capture("ip -6 route show table main"); }
std::string text_table() { return capture("ip -4 route show table all") + capture("ip -6 route show table all"); }
// The JSON table as text lines, for a readable failure message.
std::string text_of(const std::string& json) {
    std::string out;
    for (char ch : json) {
        out += ch;
        if (ch == '}') out += '\n';
    }
    return out;
}

class Leak : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || !sh("ip netns list") || access("/dev/net/tun", R_OK | W_OK) != 0) return;
        topo_ = new Topology();
        if (!topo_->ok) return;
        peers_ = new Peers();
        peers_->start();
        started_ = Clock::now();
    }
    static void TearDownTestSuite() {
        delete peers_;
        delete topo_;
        peers_ = nullptr;
        topo_ = nullptr;
        std::fprintf(stderr, "leak test: %.1f s\n",
                     std::chrono::duration<double>(Clock::now() - started_).count());
    }
    void SetUp() override {
        if (!topo_ || !topo_->ok || !peers_ || !peers_->ok)
            GTEST_SKIP() << "needs root, ip netns and /dev/net/tun";
        root_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(enter(netns_fd(kClientNs)));
        dir_ = fs::temp_directory_path() / (kTag + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        start_table_ = kernel_table();
    }
    void TearDown() override {
        reset_network();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (root_ >= 0) {
            enter(root_);
            close(root_);
        }
    }
    std::string journal() const { return (dir_ / "netenv.journal").string(); }

    // The computer as it was at the start of the story: its LAN link back
    // from where a story moved it, no tunnel, its own routes only.
    void reset_network() {
        sh("ip link del dev qztun0");
        if (!sh("ip link show dev c-lan0")) {
            sh("ip -n " + kParkNs + " link set c-lan0 netns " + kClientNs);
            sh("ip addr add 192.168.50.100/24 dev c-lan0");
            sh("ip addr add 2001:db8:50::100/64 dev c-lan0 nodad");
            sh("ip link set c-lan0 up");
        }
        if (kernel_table() != start_table_) {
            for (const char* proto : {"static", "dhcp", "ra", "boot"}) {
                sh(std::string("ip -4 route flush table main proto ") + proto);
                sh(std::string("ip -6 route flush table main proto ") + proto);
            }
            for (const auto& c : kOwnRoutes) sh(c);
        }
    }
    // Runs the client's loop on the real clock for ms: its timers and the
    // work other threads post to it (the route watch's) run as they come.
    static void pump_real(ClientRun& run, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            run.w.loop.run_for(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // UDP probes (3) and one ICMP echo to the outside, then the counts.
    Counts probe_outside(const TunRasDialer* ras) {
        const Counts before = snapshot(ras);
        const int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, kOutside, &to.sin_addr);
        for (int i = 0; i < 3; ++i) sendto(u, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(u);
        const int r = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        icmphdr echo{};
        echo.type = ICMP_ECHO;
        echo.un.echo.id = htons(0x5a5a);
        echo.un.echo.sequence = htons(1);
        echo.checksum = 0;
        {
            const auto* w = reinterpret_cast<const std::uint16_t*>(&echo);
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < sizeof echo / 2; ++i) sum += w[i];
            while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
            echo.checksum = static_cast<std::uint16_t>(~sum);
        }
        to.sin_port = 0;
        if (r >= 0) {
            sendto(r, &echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(r);
        }
        return settle(before, ras);
    }
    // Three UDP probes to the server's probe port.
    Counts probe_server(const TunRasDialer* ras) {
        const Counts before = snapshot(ras);
        const auto seen = peers_->server_probe.load();
        const int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, kServer, &to.sin_addr);
        for (int i = 0; i < 3; ++i) sendto(u, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(u);
        Counts c = settle(before, ras);
        c.server = peers_->server_probe.load() - seen;
        return c;
    }
    // UDP probes (3) and one ICMPv6 echo to the outside's IPv6 address.
    Counts probe_outside6(const TunRasDialer* ras) {
        const Counts before = snapshot(ras);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(9);
        inet_pton(AF_INET6, kOutside6, &to.sin6_addr);
        const int u = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int i = 0; i < 3; ++i) sendto(u, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(u);
        const int r = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);   // the kernel sums it
        icmp6_hdr echo{};
        echo.icmp6_type = ICMP6_ECHO_REQUEST;
        echo.icmp6_id = htons(0x5a5a);
        echo.icmp6_seq = htons(1);
        to.sin6_port = 0;
        if (r >= 0) {
            sendto(r, &echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(r);
        }
        return settle(before, ras);
    }
    // Three UDP probes to the gateway's own IPv6 address on the LAN: how many arrived.
    std::uint64_t probe_gateway6() {
        const auto seen = peers_->gateway6_probe.load();
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(9);
        inet_pton(AF_INET6, kGw6, &to.sin6_addr);
        const int u = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int i = 0; i < 3; ++i) sendto(u, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(u);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return peers_->gateway6_probe.load() - seen;
    }
    Counts snapshot(const TunRasDialer* ras) const {
        Counts c;
        c.outside = peers_->outside.load();
        c.tunnel = ras ? ras->tunnel_packets_to(ip("198.51.100.0")) : 0;
        c.server = peers_->server.load();
        c.other = peers_->lan_other.load();
        c.outside6 = peers_->outside6.load();
        c.tunnel6 = ras ? ras->tunnel_packets6() : 0;
        c.lan_dns = peers_->lan_dns.load();
        c.tunnel_dns = ras ? ras->tunnel_dns_queries() : 0;
        return c;
    }
    static Counts minus(const Counts& now, const Counts& before) {
        return {now.outside - before.outside,   now.tunnel - before.tunnel,     now.server - before.server,
                now.other - before.other,       now.outside6 - before.outside6, now.tunnel6 - before.tunnel6,
                now.lan_dns - before.lan_dns,   now.tunnel_dns - before.tunnel_dns};
    }
    Counts settle(const Counts& before, const TunRasDialer* ras) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return minus(snapshot(ras), before);
    }
    static void print(const char* story, const char* step, const Counts& c) {
        std::printf("  %-40s %-34s outside %2llu v6 %2llu  tunnel %2llu  server %2llu  other %2llu  dns lan %llu tunnel %llu\n",
                    story, step, static_cast<unsigned long long>(c.outside),
                    static_cast<unsigned long long>(c.outside6), static_cast<unsigned long long>(c.tunnel),
                    static_cast<unsigned long long>(c.server), static_cast<unsigned long long>(c.other),
                    static_cast<unsigned long long>(c.lan_dns), static_cast<unsigned long long>(c.tunnel_dns));
        std::fflush(stdout);
    }
    bool has_default_via(const char* gw) { return short_table().find(std::string("default via ") + gw) != std::string::npos; }
    bool has_default6_via(const char* gw) { return short_table6().find(std::string("default via ") + gw) != std::string::npos; }
    bool tunnel_exists() { return sh("ip link show dev qztun0"); }

    static inline Topology* topo_ = nullptr;
    static inline Peers* peers_ = nullptr;
    static inline Clock::time_point started_{};
    int root_ = -1;
    fs::path dir_;
    std::string start_table_;
};

// 1. Block on, idle and dialling: nothing to the outside leaves by any
// interface; the server's and the DNS server's host routes carry probes.
TEST_F(Leak, Story1_BlockOnIdle) {
    ClientRun run(journal(), true, kServer);
    run.ras.hold_dials = true;
    run.client->dial.btn_connClick();   // the block is in force, the dial waits
    const auto dns_before = peers_->dns_queries.load();
    EXPECT_EQ(run.resolver.resolve_ipv4(kServerName).value_or(""), kServer);
    EXPECT_GT(peers_->dns_queries.load(), dns_before);
    Counts c = probe_outside(&run.ras);
    print("1 block on, dialling", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 0u);
    c = probe_server(&run.ras);
    print("1 block on, dialling", "udp to the server", c);
    EXPECT_EQ(c.server, 3u);
    run.ras.complete_dials();
    run.w.loop.run_for(2000);
    run.disconnect();
    c = probe_outside(&run.ras);
    print("1 block on, idle", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 0u);
    run.exit_sequence();
}

// 2. Connected: the outside is reached through the tunnel only; nothing but
// the server's traffic leaves by the LAN.
TEST_F(Leak, Story2_Connected) {
    ClientRun run(journal(), true, kServer);
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    Counts c = probe_outside(&run.ras);
    print("2 connected", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 4u);
    EXPECT_EQ(c.other, 0u);
    c = probe_server(&run.ras);
    print("2 connected", "udp to the server", c);
    EXPECT_EQ(c.server, 3u);
    run.exit_sequence();
}

// 3. The tunnel goes away under the client: nothing leaks before the
// drop is seen, nor after (redial off: the block stays in force).
TEST_F(Leak, Story3_Drop) {
    ClientRun run(journal(), true, kServer);
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected);
    run.ras.drop();
    Counts c = probe_outside(&run.ras);
    print("3 drop", "before the client sees it", c);
    EXPECT_EQ(c.outside, 0u);
    run.w.loop.run_for(25000);   // the drop watcher's first look
    EXPECT_FALSE(run.w.state.VpnConnected);
    c = probe_outside(&run.ras);
    print("3 drop", "after the client saw it", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 0u);
    run.exit_sequence();
}

// 3b. The same with automatic redial: nothing leaks between the drop and
// the redial, and the redialled tunnel carries the traffic again.
TEST_F(Leak, Story3_DropAndRedial) {
    ClientRun run(journal(), true, kServer);
    run.w.main.redialcheck.checked = true;
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected);
    run.ras.hold_dials = true;   // the redial waits until the probe is done
    run.ras.drop();
    run.w.loop.run_for(25000);   // the drop watcher sees it and redials
    Counts c = probe_outside(&run.ras);
    print("3 drop, redial on", "before the redial is up", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 0u);
    run.ras.complete_dials();
    run.w.loop.run_for(3000);
    EXPECT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    c = probe_outside(&run.ras);
    print("3 drop, redial on", "after the redial", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 4u);
    run.exit_sequence();
}

// 4. Disconnect and exit: the routing table and the resolver settings are
// the ones at start, field for field.
TEST_F(Leak, Story4_DisconnectAndExit) {
    ClientRun run(journal(), true, kServer);
    const auto dns_at_start = run.w.registry.read(
        Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{c-lan0}", "NameServer");
    run.w.state.SelectedDnsValue = "192.0.2.54";   // the user's choice of DNS servers while connected
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected);
    const auto dns_connected = run.w.registry.read(
        Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{c-lan0}", "NameServer");
    EXPECT_EQ(dns_connected ? dns_connected->text : "", "192.0.2.54");
    run.disconnect();
    run.exit_sequence();
    Counts c = probe_outside(&run.ras);
    print("4 disconnect and exit", "udp+icmp to the outside", c);
    EXPECT_TRUE(kernel_table() == start_table_) << "now:\n" << text_table() << "expected:\n" << text_of(start_table_);
    const auto dns_now = run.w.registry.read(
        Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{c-lan0}", "NameServer");
    ASSERT_TRUE(dns_now && dns_at_start);
    EXPECT_EQ(dns_now->text, dns_at_start->text);
    EXPECT_GT(c.outside, 0u);   // the computer's own default route is back
    EXPECT_FALSE(fs::exists(run.journal));
}

// Runs the client in a child process until it is connected, then kills it.
bool connect_and_crash(const std::string& journal, const std::string& server) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        {
            ClientRun run(journal, true, server);
            run.connect();
            const char ok = run.w.state.VpnConnected ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            pause();   // until killed
        }
        _exit(0);
    }
    close(ready[1]);
    char ok = '0';
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 10000) == 1 && read(ready[0], &ok, 1) != 1) ok = '0';
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return ok == '1';
}

// 5. Killed while connected, then started again: the repair hangs the orphan
// tunnel up and leaves the table as it was at start.
TEST_F(Leak, Story5_CrashThenStart) {
    ASSERT_TRUE(connect_and_crash(journal(), kServer));
    EXPECT_TRUE(tunnel_exists());
    EXPECT_TRUE(kernel_table() != start_table_);
    {
        ClientRun run(journal(), true, kServer);   // the start repairs
        Counts c = probe_outside(&run.ras);
        print("5 crash, then start", "udp+icmp to the outside", c);
        EXPECT_FALSE(tunnel_exists());
        EXPECT_TRUE(kernel_table() == start_table_) << "now:\n" << text_table() << "expected:\n" << text_of(start_table_);
        EXPECT_GT(c.outside, 0u);
        run.exit_sequence();
    }
    EXPECT_TRUE(kernel_table() == start_table_) << "now:\n" << text_table() << "expected:\n" << text_of(start_table_);
    EXPECT_FALSE(fs::exists(journal()));
}

// 6. Two default routes with different metrics: both back after a
// disconnect and exit, and after a crash and the repair.
TEST_F(Leak, Story6_TwoDefaultRoutes) {
    ASSERT_TRUE(sh("ip route add default via 192.168.60.1 dev c-lan1 metric 55 proto static"));
    const std::string two = kernel_table();
    {
        ClientRun run(journal(), true, kServer);
        run.connect();
        ASSERT_TRUE(run.w.state.VpnConnected);
        EXPECT_FALSE(has_default_via("192.168.50.1") || has_default_via("192.168.60.1"));
        Counts c = probe_outside(&run.ras);
        print("6 two default routes, connected", "udp+icmp to the outside", c);
        EXPECT_EQ(c.outside, 0u);
        run.disconnect();
        run.exit_sequence();
        EXPECT_TRUE(kernel_table() == two) << "now:\n" << text_table() << "expected:\n" << text_of(two);
    }
    ASSERT_TRUE(connect_and_crash(journal(), kServer));
    {
        ClientRun run(journal(), true, kServer);
        Counts c = probe_outside(&run.ras);
        print("6 two default routes, crash + repair", "udp+icmp to the outside", c);
        EXPECT_TRUE(kernel_table() == two) << "now:\n" << text_table() << "expected:\n" << text_of(two);
        run.exit_sequence();
    }
}

// 7. A second dial after a disconnect with the block on, the DNS server off
// the link: the name resolves and the dial goes on.
TEST_F(Leak, Story7_SecondDialResolvesTheName) {
    ClientRun run(journal(), true, kServerName);
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    run.disconnect();
    const auto queries = peers_->dns_queries.load();
    run.connect();
    EXPECT_GT(peers_->dns_queries.load(), queries);
    EXPECT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    Counts c = probe_outside(&run.ras);
    print("7 second dial, DNS off-link", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 4u);
    run.exit_sequence();
}

// 8. A server name that does not resolve, block on: the default route stays,
// the user is told, no dial, nothing through a tunnel.
TEST_F(Leak, Story8_UnresolvableName) {
    ClientRun run(journal(), true, "nowhere.leak.test");
    const auto boxes = run.w.dialogs.boxes.size();
    run.connect();
    EXPECT_FALSE(run.w.state.VpnConnected);
    EXPECT_TRUE(has_default_via("192.168.50.1")) << short_table();
    EXPECT_EQ(run.w.dialogs.boxes.size(), boxes + 1);
    EXPECT_FALSE(tunnel_exists());
    Counts c = probe_outside(&run.ras);
    print("8 unresolvable name", "udp+icmp to the outside", c);
    EXPECT_EQ(c.tunnel, 0u);
    EXPECT_EQ(c.server, 0u);
    run.exit_sequence();
    EXPECT_TRUE(kernel_table() == start_table_) << "now:\n" << text_table() << "expected:\n" << text_of(start_table_);
}

// 9. Dual stack, block on: dialling (the block in force, no tunnel),
// connected, and after the disconnect, nothing reaches the outside over
// IPv6 either; the gateway's own IPv6 address on the LAN stays reachable.
// The exit puts the IPv6 default route back with the IPv4 one.
TEST_F(Leak, Story9_DualStack) {
    ClientRun run(journal(), true, kServer);
    run.ras.hold_dials = true;
    run.client->dial.btn_connClick();   // the block is in force, the dial waits
    Counts c = probe_outside6(&run.ras);
    print("9 dual stack, block on, dialling", "udp+icmp6 to the outside", c);
    EXPECT_EQ(c.outside6, 0u);
    EXPECT_EQ(probe_gateway6(), 3u) << "the local link's IPv6 keeps working";
    run.ras.complete_dials();
    run.w.loop.run_for(3000);
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    c = probe_outside6(&run.ras);
    print("9 dual stack, connected", "udp+icmp6 to the outside", c);
    EXPECT_EQ(c.outside6, 0u);
    EXPECT_EQ(probe_gateway6(), 3u);
    c = probe_outside(&run.ras);
    print("9 dual stack, connected", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.tunnel, 4u);
    run.disconnect();
    c = probe_outside6(&run.ras);
    print("9 dual stack, block on, idle", "udp+icmp6 to the outside", c);
    EXPECT_EQ(c.outside6, 0u);
    run.exit_sequence();
    c = probe_outside6(&run.ras);
    print("9 dual stack, after exit", "udp+icmp6 to the outside", c);
    EXPECT_GT(c.outside6, 0u);
    EXPECT_TRUE(kernel_table() == start_table_) << "now:\n" << text_table() << "expected:\n" << text_of(start_table_);
}

// 10. DNS while connected, block on: the computer's resolver asks the server
// the adapters name (the client's choice when there is one), and the query
// goes into the tunnel, none by the LAN link.
TEST_F(Leak, Story10_DnsWhileConnected) {
    struct Case {
        const char* what;
        const char* choice;   // the user's DNS choice; empty: none
        const char* asked;    // the server the resolver reads from the adapters
    };
    const Case cases[] = {
        {"no DNS choice (the computer's own off-link server)", "", kDns},
        {"a DNS choice", kDns2, kDns2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ClientRun run(journal(), true, kServer);
        run.w.state.SelectedDnsValue = k.choice;
        run.connect();
        ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
        EXPECT_EQ(run.resolver.server(), k.asked);
        const Counts before = snapshot(&run.ras);
        const auto answered = peers_->dns_queries.load();
        run.resolver.resolve_ipv4(kServerName);
        const Counts c = settle(before, &run.ras);
        print("10 DNS while connected", k.what, c);
        EXPECT_EQ(c.lan_dns, 0u) << "port 53 queries on the LAN link";
        EXPECT_GT(c.tunnel_dns, 0u) << "port 53 queries into the tunnel";
        EXPECT_EQ(peers_->dns_queries.load(), answered);
        run.exit_sequence();
        reset_network();
    }
}

// Default routes that appear on their own: a DHCP lease's on the LAN link,
// the second uplink's (a cable, another Wi-Fi), and an advertised IPv6 one
// there.
const std::vector<std::string> kReturningRoutes = {
    "ip route add default via 192.168.50.1 dev c-lan0 metric 100 proto dhcp",
    "ip route add default via 192.168.60.1 dev c-lan1 metric 50 proto static",
    "ip -6 route add ::/0 via 2001:db8:60::1 dev c-lan1 metric 512 proto ra",
};

// 11. Default routes that come back while the block is in force and while
// connected are gone within a second (on the real clock), and the ones the
// computer has when the client exits are put back.
TEST_F(Leak, Story11_ReturningDefaultRoutes) {
    struct Case {
        const char* what;
        bool connected;
    };
    for (const Case k : {Case{"block on, idle", false}, Case{"connected", true}}) {
        SCOPED_TRACE(k.what);
        ClientRun run(journal(), true, kServer);
        run.connect();
        ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
        if (!k.connected) run.disconnect();
        for (const auto& cmd : kReturningRoutes) ASSERT_TRUE(sh(cmd)) << cmd;
        pump_real(run, 1000);
        Counts c = probe_outside(&run.ras);
        const Counts c6 = probe_outside6(&run.ras);
        c.outside6 = c6.outside6;
        print("11 returning default routes, 1 s later", k.what, c);
        EXPECT_EQ(c.outside, 0u) << short_table();
        EXPECT_EQ(c.outside6, 0u) << short_table6();
        EXPECT_EQ(c.tunnel, k.connected ? 4u : 0u);
        run.exit_sequence();
        // the routes the computer has now are back (one a gateway and
        // interface: Windows tells routes apart by them, not by metric)
        EXPECT_NE(short_table().find("default via 192.168.50.1 dev c-lan0"), std::string::npos) << short_table();
        EXPECT_TRUE(has_default_via("192.168.60.1")) << short_table();
        EXPECT_TRUE(has_default6_via("2001:db8:60::1")) << short_table6();
        EXPECT_TRUE(has_default6_via(kGw6)) << short_table6();
        reset_network();
    }
}

// 12. The computer moves to the other uplink while connected: the LAN link
// goes (its interface vanishes), the second uplink's default routes appear
// and are withdrawn within a second; after the exit the computer reaches the
// outside by the new link, and nothing was asked of the vanished one.
TEST_F(Leak, Story12_MoveToTheOtherUplink) {
    ClientRun run(journal(), true, kServer);
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    ASSERT_TRUE(sh("ip link set c-lan0 netns " + kParkNs));
    ASSERT_TRUE(sh("ip route add default via 192.168.60.1 dev c-lan1 metric 50 proto dhcp"));
    ASSERT_TRUE(sh("ip -6 route add ::/0 via 2001:db8:60::1 dev c-lan1 metric 1024 proto ra"));
    const std::size_t asked = run.iphelper.log.size();
    pump_real(run, 1000);
    Counts c = probe_outside(&run.ras);
    c.outside6 = probe_outside6(&run.ras).outside6;
    print("12 moved to the other uplink, 1 s later", "udp+icmp to the outside", c);
    EXPECT_EQ(c.outside, 0u) << short_table();
    EXPECT_EQ(c.outside6, 0u) << short_table6();
    run.exit_sequence();
    c = probe_outside(&run.ras);
    c.outside6 = probe_outside6(&run.ras).outside6;
    print("12 moved to the other uplink, after exit", "udp+icmp to the outside", c);
    EXPECT_TRUE(has_default_via("192.168.60.1")) << short_table();
    EXPECT_TRUE(has_default6_via("2001:db8:60::1")) << short_table6();
    EXPECT_GT(c.outside, 0u);
    EXPECT_GT(c.outside6, 0u);
    for (std::size_t i = asked; i < run.iphelper.log.size(); ++i) {
        const std::string& line = run.iphelper.log[i];
        EXPECT_TRUE(line.rfind("create", 0) != 0 ||
                    (line.find("via 192.168.50.1 ") == std::string::npos && line.find("via 2001:db8:50::1 ") == std::string::npos))
            << "a route through the vanished link: " << line;
    }
}

// A packet every few milliseconds to the outside, IPv4 and IPv6, from a
// thread of its own in the client's namespace.
class Stream {
public:
    void start(int netns) {
        thread_ = std::thread([this, netns] {
            if (!enter(netns)) return;
            const int u4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int u6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to4{};
            to4.sin_family = AF_INET;
            to4.sin_port = htons(9);
            inet_pton(AF_INET, kOutside, &to4.sin_addr);
            sockaddr_in6 to6{};
            to6.sin6_family = AF_INET6;
            to6.sin6_port = htons(9);
            inet_pton(AF_INET6, kOutside6, &to6.sin6_addr);
            for (int i = 0; i < 30000 && !stop_; ++i) {   // at most about two minutes
                sendto(u4, "s", 1, 0, reinterpret_cast<sockaddr*>(&to4), sizeof to4);
                sendto(u6, "s", 1, 0, reinterpret_cast<sockaddr*>(&to6), sizeof to6);
                sent_ += 2;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            close(u4);
            close(u6);
        });
    }
    ~Stream() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t sent() const { return sent_.load(); }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
};

// 13. One stream through every transition, block on: the first connect, a
// drop and the redial, two hot-key line changes (each line its own server)
// and the exit. From the first block to the exit nothing reaches the outside
// by any link, in either family; the LAN links carry only the current
// line's server's traffic (its dial); no DNS query leaves by them.
TEST_F(Leak, Story13_ContinuousStreamBlockOn) {
    ClientRun run(journal(), true, std::vector<std::string>{kServers[0], kServers[1], kServers[2]});
    ASSERT_EQ(run.w.main.vt1.rows.size(), 3u);
    run.paced.pace_ms = 20;   // every state between two route changes lasts 20 ms or more
    run.w.main.redialcheck.checked = true;
    run.w.main.shortcutkeycheck.checked = true;
    run.ras.hold_dials = true;   // each dial waits while the stream runs
    const auto pause = [&] { pump_real(run, 150); };
    std::uint64_t servers_before[3];
    const auto phase_start = [&] {
        for (int i = 0; i < 3; ++i) servers_before[i] = peers_->to_server[i].load();
    };
    // only the current line's server saw traffic in its phase, and it did
    const auto phase_end = [&](int current, const char* step) {
        for (int i = 0; i < 3; ++i) {
            const auto seen = peers_->to_server[i].load() - servers_before[i];
            if (i == current)
                EXPECT_GT(seen, 0u) << step;
            else
                EXPECT_EQ(seen, 0u) << step << ": traffic to server " << kServers[i];
        }
    };
    const auto up = [&](const char* step) {
        pause();
        run.ras.complete_dials();
        run.w.loop.run_for(3000);
        EXPECT_TRUE(run.w.state.VpnConnected) << step << ": " << run.w.main.statuslabel.text;
        pause();
    };

    phase_start();
    run.client->dial.btn_connClick();   // the block, then the dial
    const int client_ns = netns_fd(kClientNs);
    Stream stream;
    stream.start(client_ns);
    const Counts start = snapshot(&run.ras);
    up("first connect");
    // the tunnel goes; the client sees it and redials
    run.ras.drop();
    pause();
    run.w.loop.run_for(25000);
    up("redial");
    phase_end(0, "line 1");

    phase_start();
    run.client->main_window.HotKeyDown();   // hang up, 2 s, dial the next row
    up("first hot-key change");
    phase_end(1, "line 2");

    run.w.loop.run_for(28000);   // the one-click lock ends
    phase_start();
    run.client->main_window.HotKeyDown();
    up("second hot-key change");
    phase_end(2, "line 3");
    EXPECT_EQ(run.w.main.IPAddrTxt.text, "Line3");

    const Counts c = minus(snapshot(&run.ras), start);
    print("13 stream, block on", "first connect to exit", c);
    std::printf("  %-40s %-34s %llu packets sent\n", "13 stream, block on", "",
                static_cast<unsigned long long>(stream.sent()));
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.outside6, 0u);
    EXPECT_EQ(c.other, 0u);
    EXPECT_EQ(c.lan_dns, 0u);
    EXPECT_GT(c.tunnel, 0u);
    run.exit_sequence();
    stream.stop();
    close(client_ns);
}

// 14. The same stream with the block off and a drop: between the drop and
// the redial the computer's own default route carries the traffic (the
// client keeps the computer online when the user did not ask for the
// block); once the redial is up, nothing reaches the outside but through
// the tunnel, in either family.
TEST_F(Leak, Story14_ContinuousStreamBlockOffDrop) {
    ClientRun run(journal(), false, kServer);
    run.paced.pace_ms = 20;
    run.w.main.redialcheck.checked = true;
    run.connect();
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    const int client_ns = netns_fd(kClientNs);
    Stream stream;
    stream.start(client_ns);
    Counts before = snapshot(&run.ras);
    pump_real(run, 150);
    Counts c = minus(snapshot(&run.ras), before);
    print("14 stream, block off", "connected", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.outside6, 0u);
    EXPECT_GT(c.tunnel, 0u);

    run.ras.hold_dials = true;
    before = snapshot(&run.ras);
    run.ras.drop();
    pump_real(run, 150);
    run.w.loop.run_for(25000);   // seen; the redial waits
    pump_real(run, 150);
    c = minus(snapshot(&run.ras), before);
    print("14 stream, block off", "drop to redial (open by choice)", c);
    run.ras.complete_dials();
    run.w.loop.run_for(3000);
    ASSERT_TRUE(run.w.state.VpnConnected) << run.w.main.statuslabel.text;
    pump_real(run, 50);   // what was under way when the tunnel came back
    before = snapshot(&run.ras);
    pump_real(run, 200);
    c = minus(snapshot(&run.ras), before);
    print("14 stream, block off", "after the redial", c);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.outside6, 0u);
    EXPECT_GT(c.tunnel, 0u);
    stream.stop();
    run.exit_sequence();
    close(client_ns);
}

}  // namespace
}  // namespace qz::leak
