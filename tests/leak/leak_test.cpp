// The leak test: the client's core on a real kernel routing table, with real
// packets, in network namespaces this test makes and deletes (also when a
// story fails). Root only; skipped elsewhere.
//
//   client  c-lan0 192.168.50.100/24 ── gw   192.168.50.1; "outside" 198.51.100.1/24 on its lo
//           c-lan1 192.168.60.100/24 ── gw2  192.168.60.1; "outside" too (the second uplink)
//   gw ── srv 203.0.113.10 (the VPN server: dial handshake on udp 1723, probes on udp 9)
//   gw ── dns 192.0.2.53 (off the client's link; answers "Q name" with "A address")
//
// No namespace has a link to the machine's own network, so no packet can
// leave them. Packets are counted where they arrive: on the gateways' LAN
// links (by destination: outside, server), and on the tunnel's TUN device.
// Every probe sends a bounded number of packets and waits a bounded time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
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
                  kDnsNs = kTag + "-d";
constexpr const char* kServer = "203.0.113.10";
constexpr const char* kDns = "192.0.2.53";
constexpr const char* kOutside = "198.51.100.1";
constexpr const char* kServerName = "vpn.leak.test";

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
            "ip netns add " + kSrvNs, "ip netns add " + kDnsNs,
            // no IPv6 in the client's namespace: its addresses and routes
            // would come and go with the kernel's own timing (duplicate
            // address detection), and the client changes IPv4 only
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
            "ip netns exec " + kClientNs + " sysctl -qw net.ipv6.conf.default.disable_ipv6=1",
            // client <-> gateway, client <-> second gateway
            "ip link add c-lan0 netns " + kClientNs + " type veth peer name g-lan netns " + kGwNs,
            "ip link add c-lan1 netns " + kClientNs + " type veth peer name h-lan netns " + kGw2Ns,
            "ip link add g-srv netns " + kGwNs + " type veth peer name s-eth netns " + kSrvNs,
            "ip link add g-dns netns " + kGwNs + " type veth peer name d-eth netns " + kDnsNs,
            "ip -n " + kClientNs + " link set lo up", "ip -n " + kGwNs + " link set lo up",
            "ip -n " + kGw2Ns + " link set lo up", "ip -n " + kSrvNs + " link set lo up",
            "ip -n " + kDnsNs + " link set lo up",
            "ip -n " + kClientNs + " addr add 192.168.50.100/24 dev c-lan0",
            "ip -n " + kClientNs + " addr add 192.168.60.100/24 dev c-lan1",
            "ip -n " + kClientNs + " link set c-lan0 up", "ip -n " + kClientNs + " link set c-lan1 up",
            "ip -n " + kGwNs + " addr add 192.168.50.1/24 dev g-lan", "ip -n " + kGwNs + " link set g-lan up",
            "ip -n " + kGwNs + " addr add 203.0.113.1/24 dev g-srv", "ip -n " + kGwNs + " link set g-srv up",
            "ip -n " + kGwNs + " addr add 192.0.2.1/24 dev g-dns", "ip -n " + kGwNs + " link set g-dns up",
            "ip -n " + kGwNs + " addr add " + std::string(kOutside) + "/24 dev lo",
            "ip netns exec " + kGwNs + " sysctl -qw net.ipv4.ip_forward=1",
            "ip -n " + kGw2Ns + " addr add 192.168.60.1/24 dev h-lan", "ip -n " + kGw2Ns + " link set h-lan up",
            "ip -n " + kGw2Ns + " addr add " + std::string(kOutside) + "/24 dev lo",
            "ip -n " + kSrvNs + " addr add " + std::string(kServer) + "/24 dev s-eth",
            "ip -n " + kSrvNs + " link set s-eth up", "ip -n " + kSrvNs + " route add default via 203.0.113.1",
            "ip -n " + kDnsNs + " addr add " + std::string(kDns) + "/24 dev d-eth",
            "ip -n " + kDnsNs + " link set d-eth up", "ip -n " + kDnsNs + " route add default via 192.0.2.1",
            // the computer's own default route (a static one, as network management sets it)
            "ip -n " + kClientNs + " route add default via 192.168.50.1 dev c-lan0 metric 25 proto static",
        };
        for (const auto& c : cmds)
            if (!sh(c)) {
                std::fprintf(stderr, "set-up failed: %s\n", c.c_str());
                return;
            }
        ok = true;
    }
    ~Topology() {
        for (const auto& n : {kClientNs, kGwNs, kGw2Ns, kSrvNs, kDnsNs}) sh("ip netns del " + n);
    }
};

// The peers: packet counters on the gateways' LAN links, the server's dial
// handshake and probe port, the DNS server. One thread, every socket made in
// its own namespace.
struct Peers {
    std::atomic<std::uint64_t> outside{0}, server{0}, lan_other{0}, server_probe{0}, dns_queries{0};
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
    static int capture_on(const char* ifname) {
        const int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        sockaddr_ll a{};
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_IP);
        a.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
        if (s < 0 || a.sll_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (s >= 0) close(s);
            return -1;
        }
        return s;
    }

    void start() {
        std::vector<int> fds = {
            in_ns(kGwNs, [] { return capture_on("g-lan"); }),
            in_ns(kGw2Ns, [] { return capture_on("h-lan"); }),
            in_ns(kSrvNs, [] { return udp_on(kServer, 1723); }),
            in_ns(kSrvNs, [] { return udp_on(kServer, 9); }),
            in_ns(kDnsNs, [] { return udp_on(kDns, 53); }),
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
                    sockaddr_in from{};
                    socklen_t fl = sizeof from;
                    const ssize_t n =
                        recvfrom(fds[i], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
                    if (n <= 0) continue;
                    if (i <= 1) {   // a packet on a gateway's LAN link
                        if (n < 20) continue;
                        const Ipv4 dst = (Ipv4(buf[16]) << 24) | (Ipv4(buf[17]) << 16) | (Ipv4(buf[18]) << 8) | buf[19];
                        if ((dst & 0xffffff00u) == ip("198.51.100.0"))
                            ++outside;
                        else if (dst == ip(kServer))
                            ++server;
                        else if (dst != ip(kDns) && dst != ip("192.168.50.1") && dst != ip("192.168.60.1"))
                            ++lan_other;
                    } else if (i == 2) {   // the dial handshake
                        sendto(fds[i], "OK", 2, 0, reinterpret_cast<sockaddr*>(&from), fl);
                    } else if (i == 3) {
                        ++server_probe;
                    } else {   // "Q name" -> "A address" or "NX"
                        ++dns_queries;
                        std::string q(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(n));
                        std::string reply = "NX";
                        if (q.rfind("Q ", 0) == 0 && names.count(q.substr(2))) reply = "A " + names[q.substr(2)];
                        sendto(fds[i], reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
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

// The computer's resolver: asks its DNS server (two tries of 300 ms).
struct PeerResolver : Resolver {
    std::optional<std::string> resolve_ipv4(std::string_view host) override {
        if (parse_ipv4(host)) return std::string(host);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(53);
            inet_pton(AF_INET, kDns, &to.sin_addr);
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

struct Counts {
    std::uint64_t outside = 0, tunnel = 0, server = 0, other = 0;
};

// The client's core: the composition root with the kernel's routing table,
// the TUN dialer and the peers' resolver, on the virtual clock; no login,
// no window.
struct ClientRun {
    test::SimWorld w;
    NetlinkIpHelper iphelper;
    TunRasDialer ras{w.loop};
    PosixFiles files;
    PeerResolver resolver;
    std::unique_ptr<Client> client;
    std::string journal;

    ClientRun(const std::string& journal_path, bool block, const std::string& server) : journal(journal_path) {
        w.ports.iphelper = &iphelper;
        w.ports.ras = &ras;
        w.ports.files = &files;
        w.ports.resolver = &resolver;
        ras.resolver = &resolver;
        ras.outside_net24 = ip("198.51.100.0");
        w.registry.create_key(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{c-lan0}");
        w.registry.write_string(Hive::LocalMachine,
                                "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{c-lan0}",
                                "NameServer", kDns);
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
        w.state.LineCatalogue = std::make_shared<IniDocument>("[Area]\nLine1=" + encodeaddress(w.app.profile, server) +
                                                              ",0,1,2|1,\n");
        w.main.AreaTxt2.text = "Area";
        w.main.IPAddrTxt.text = "Line1";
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

// The routing table as the kernel shows it, every table.
std::string kernel_table() { return capture("ip -j route show table all"); }
std::string short_table() { return capture("ip -4 route show table main"); }
std::string text_table() { return capture("ip route show table all"); }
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
        // the next story starts from the computer as it was
        sh("ip link del dev qztun0");
        sh("ip route del default via 192.168.60.1 dev c-lan1");
        if (kernel_table() != start_table_) {
            sh("ip route flush table main proto static");
            sh("ip route add default via 192.168.50.1 dev c-lan0 metric 25 proto static");
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (root_ >= 0) {
            enter(root_);
            close(root_);
        }
    }
    std::string journal() const { return (dir_ / "netenv.journal").string(); }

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
    Counts snapshot(const TunRasDialer* ras) const {
        return {peers_->outside.load(), ras ? ras->tunnel_packets_to(ip("198.51.100.0")) : 0, peers_->server.load(),
                peers_->lan_other.load()};
    }
    Counts settle(const Counts& before, const TunRasDialer* ras) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        const Counts now = snapshot(ras);
        return {now.outside - before.outside, now.tunnel - before.tunnel, now.server - before.server,
                now.other - before.other};
    }
    static void print(const char* story, const char* step, const Counts& c) {
        std::printf("  %-40s %-34s outside %2llu  tunnel %2llu  server %2llu  other %2llu\n", story, step,
                    static_cast<unsigned long long>(c.outside), static_cast<unsigned long long>(c.tunnel),
                    static_cast<unsigned long long>(c.server), static_cast<unsigned long long>(c.other));
        std::fflush(stdout);
    }
    bool has_default_via(const char* gw) { return short_table().find(std::string("default via ") + gw) != std::string::npos; }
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

}  // namespace
}  // namespace qz::leak
