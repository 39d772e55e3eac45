/*
 * Implements a dialer whose connections are kernel TUN devices, set up and torn down through ip(8)
 * command lines. dial records a Conn under a fresh handle; finish_dial, posted to the event loop
 * or held for complete_dials, runs the UDP handshake, creates the persistent device, configures
 * it, starts the reader thread and reports the outcome through the notifier. status, hang_up and
 * active_connections also read the live device list, so devices left by an earlier process appear
 * under kForeignHandle plus their ifindex. One reader thread serves the dialer at a time, and
 * starting one stops the previous.
 */
#include "platform/posix/tun_ras.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/system.hpp"

namespace qz {

namespace {

constexpr std::uint32_t kVpnFailed = 800;           // ERROR_AUTOMATIC_VPN_FAILED
constexpr std::uint32_t kEntryNotFound = 623;       // ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
constexpr std::uint32_t kInvalidName = 123;
constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kStateAuthenticate = 5;
// True only for dotted IPv4 text; finish_dial uses it to decide whether the server name needs the
// resolver.
bool parse_ipv4_text(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}
constexpr std::uint64_t kForeignHandle = 0x100000;  // + ifindex: a tunnel another process left

// Entry and device names go into ip(8) command lines: letters, digits, '-'
// and '_' only.
bool plain(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

// std::system runs the command through the shell; the result is true only when it exits with
// status 0, and all its output is discarded.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Collects the command's standard output with errors discarded; if popen fails the result is
// empty, so tunnel_devices then finds no devices.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The tunnel devices of this namespace: name, ifindex, alias (the entry).
struct Device {
    std::string name;
    unsigned index = 0;
    std::string alias;
};
// Parses one record per link, such as "7: qztun0: <...> ... alias corp": the number before the
// colon is the ifindex, the name ends at ':' or '@', and links whose name does not start with
// qztun are skipped.
std::vector<Device> tunnel_devices() {
    std::vector<Device> out;
    const std::string text = capture("ip -o link show");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        Device d;
        char name[64] = {};
        // Lines without a leading index and name are skipped.
        if (std::sscanf(line.c_str(), "%u: %63[^:@]", &d.index, name) != 2) continue;
        d.name = name;
        if (d.name.rfind("qztun", 0) != 0) continue;
        const auto a = line.find(" alias ");
        if (a != std::string::npos) {
            // The alias runs to the next space or backslash, since ip -o marks line breaks inside
            // a record with a backslash.
            std::size_t e = line.find_first_of(" \\", a + 7);
            d.alias = line.substr(a + 7, e == std::string::npos ? std::string::npos : e - (a + 7));
        }
        out.push_back(d);
    }
    return out;
}

// "DIAL <entry>" to the server's port 1723, "OK" back within 500 ms.
bool handshake(const std::string& server, const std::string& entry) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1723);
    // An empty or unparsable address fails here, so a server name the resolver could not look up
    // fails the dial.
    if (inet_pton(AF_INET, server.c_str(), &to.sin_addr) != 1) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    bool ok = false;
    const std::string msg = "DIAL " + entry;
    // Connecting the UDP socket makes recv accept datagrams from the server only.
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && send(s, msg.data(), msg.size(), 0) >= 0) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 500) == 1) {
            char buf[16] = {};
            // At most 15 bytes are read so buf stays terminated; any reply of two or more bytes
            // that begins "OK" counts, so "OK\n" passes too.
            ok = recv(s, buf, sizeof buf - 1, 0) >= 2 && std::strncmp(buf, "OK", 2) == 0;
        }
    }
    close(s);
    return ok;
}

}  // namespace

TunRasDialer::TunRasDialer(EventLoop& loop) : loop_(loop) {}

TunRasDialer::~TunRasDialer() {
    // The tunnel stays, as a RAS connection stays after its dialler ends.
    stop_reader();
}

// Without a notifier, outcomes are visible only through status().
void TunRasDialer::notify(std::uint64_t handle, std::uint32_t state) {
    if (notifier_) notifier_(handle, state);
}

// The call is logged before validation, so rejected names also appear in calls; an existing entry
// of the same name is replaced.
std::uint32_t TunRasDialer::set_entry(std::string_view name, const RasEntry& entry) {
    calls.push_back("set_entry " + std::string(name));
    if (!plain(name)) return kInvalidName;
    entries_[std::string(name)] = entry;
    return 0;
}

std::uint32_t TunRasDialer::set_credentials(std::string_view name, const RasCredentials& credentials) {
    // Credentials attach only to an entry that already exists.
    if (!entries_.count(name)) return kEntryNotFound;
    credentials_[std::string(name)] = credentials;
    return 0;
}

std::uint32_t TunRasDialer::get_credentials(std::string_view name, RasCredentials& out) {
    auto it = credentials_.find(name);
    if (it == credentials_.end()) return kEntryNotFound;
    out = it->second;
    return 0;
}

std::uint32_t TunRasDialer::validate_entry_name(std::string_view name) {
    // Returns 0 only for a well-formed name not yet in use.
    if (!plain(name)) return kInvalidName;
    return entries_.count(name) ? kAlreadyExists : 0;
}

std::uint32_t TunRasDialer::delete_entry(std::string_view name) {
    calls.push_back("delete " + std::string(name));
    // Credentials are removed even when no entry of that name exists; the result reflects the
    // entry alone.
    credentials_.erase(std::string(name));
    return entries_.erase(std::string(name)) ? 0 : kEntryNotFound;
}

// The credentials are not used by this dialer.
std::uint32_t TunRasDialer::dial(std::string_view name, const RasCredentials&, std::uint64_t& handle) {
    calls.push_back("dial " + std::string(name));
    auto it = entries_.find(name);
    if (it == entries_.end()) return kEntryNotFound;
    handle = next_handle_++;
    // The entry's phone number is kept as the server to contact.
    conns_[handle] = Conn{std::string(name), it->second.phone_number, {}, 0, false, -1};
    if (hold_dials)
        held_.push_back(handle);
    else
        loop_.post([this, handle] { finish_dial(handle); });
    return 0;
}

void TunRasDialer::complete_dials() {
    // held_ is emptied before any dial finishes, so a dial started from a notifier callback is
    // held for the next call instead of being finished in this pass.
    auto held = std::move(held_);
    held_.clear();
    for (auto h : held) finish_dial(h);
}

void TunRasDialer::finish_dial(std::uint64_t handle) {
    auto it = conns_.find(handle);
    // hang_up erases the Conn and a finished dial sets connected or error, so a second completion
    // of the same handle does nothing.
    if (it == conns_.end() || it->second.connected || it->second.error) return;   // hung up meanwhile
    Conn& c = it->second;
    std::string address = c.server;
    // A non-numeric server goes through the resolver; with no resolver or no answer the address is
    // empty and the handshake fails.
    if (!parse_ipv4_text(address)) address = resolver ? resolver->resolve_ipv4(c.server).value_or("") : "";
    if (!handshake(address, c.entry_name)) {
        c.error = kVpnFailed;
        notify(handle, kVpnFailed);
        return;
    }
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The doubled percent leaves "qztun%d" in the name, which the kernel replaces with the first
    // free number, e.g. qztun0; the chosen name comes back in ifr.
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "qztun%%d");
    // TUNSETPERSIST keeps the device after its descriptor is closed, which is why failures and
    // hang_up delete it explicitly.
    if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) < 0 || ioctl(fd, TUNSETPERSIST, 1) < 0) {
        if (fd >= 0) close(fd);
        c.error = kVpnFailed;
        notify(handle, kVpnFailed);
        return;
    }
    c.device = ifr.ifr_name;
    c.fd = fd;
    const std::string dev = c.device;
    // The && chain stops at the first failing command, and any failure removes the device below.
    const bool up = run("ip link set dev " + dev + " alias " + c.entry_name) &&
                    run("ip addr add " + std::string(kClientAddress) + " peer " + kPeerAddress + " dev " + dev) &&
                    run("ip link set dev " + dev + " up") && run("ip route add default dev " + dev + " metric 1");
    if (!up) {
        run("ip link del dev " + dev);
        close(fd);
        c.fd = -1;
        c.error = kVpnFailed;
        notify(handle, kVpnFailed);
        return;
    }
    c.connected = true;
    // The reader starts before the notifier runs, so traffic caused by the connected callback is
    // counted.
    start_reader(fd);
    notify(handle, kRasConnected);
}

void TunRasDialer::start_reader(int fd) {
    // A new dial's reader replaces any reader already running.
    stop_reader();
    stop_ = false;
    reader_fd_ = fd;
    reader_ = std::thread([this, fd] {
        std::vector<unsigned char> buf(65536);
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms poll bounds how long stop_reader waits for the thread to notice stop_.
            const int r = poll(&p, 1, 50);
            if (r < 0) break;
            if (r == 0) continue;
            // An error or hang-up on the descriptor, or a failed or empty read, ends the thread.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0) break;
            // IPv6 has a 40-byte fixed header; byte 6 is the next header (17 is UDP) and bytes
            // 42-43 the UDP destination port, so only UDP right after the fixed header is checked
            // for DNS.
            if (n >= 40 && (buf[0] >> 4) == 6) {
                ++packets6_;
                if (buf[6] == 17 && n >= 48 && ((buf[42] << 8) | buf[43]) == 53) ++dns_;
                continue;
            }
            if (n < 20 || (buf[0] >> 4) != 4) continue;
            ++packets_;
            const std::uint32_t dst = (std::uint32_t(buf[16]) << 24) | (std::uint32_t(buf[17]) << 16) |
                                      (std::uint32_t(buf[18]) << 8) | buf[19];
            if (outside_net24 != 0 && (dst & 0xffffff00u) == outside_net24) ++outside_packets_;
            // The header length is the low nibble in 32-bit words, e.g. 5 gives 20 bytes, so the
            // UDP destination port sits at ihl+2 and ihl+3.
            const std::size_t ihl = std::size_t(buf[0] & 15) * 4;
            if (buf[9] == 17 && n >= ssize_t(ihl + 8) && ((buf[ihl + 2] << 8) | buf[ihl + 3]) == 53) ++dns_;
        }
    });
}

void TunRasDialer::stop_reader() {
    // stop_ stays set after the join; start_reader clears it before the next thread starts.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    reader_fd_ = -1;
}

std::uint64_t TunRasDialer::tunnel_packets_to(std::uint32_t net24) const {
    // Only the configured outside network is counted, so any other net24 reads 0.
    return net24 == outside_net24 ? outside_packets_.load() : 0;
}

bool TunRasDialer::device_exists(const std::string& device) const {
    return !device.empty() && run("ip link show dev " + device);
}

std::uint32_t TunRasDialer::status(std::uint64_t handle) {
    // A foreign handle is connected while a qztun device with its ifindex exists.
    if (handle >= kForeignHandle) {
        for (const auto& d : tunnel_devices())
            if (kForeignHandle + d.index == handle) return kRasConnected;
        return kRasNoConnection;
    }
    auto it = conns_.find(handle);
    if (it == conns_.end()) return kRasNoConnection;
    const Conn& c = it->second;
    if (c.error) return c.error;
    // A dial still waiting for finish_dial reports kStateAuthenticate.
    if (!c.connected) return kStateAuthenticate;
    // A connected dial whose device was deleted under it reads as no connection.
    return device_exists(c.device) ? kRasConnected : kRasNoConnection;
}

std::uint32_t TunRasDialer::hang_up(std::uint64_t handle) {
    calls.push_back("hang_up " + std::to_string(handle));
    // For a foreign handle the device with the matching ifindex is deleted; finding none still
    // returns 0.
    if (handle >= kForeignHandle) {
        for (const auto& d : tunnel_devices())
            if (kForeignHandle + d.index == handle) run("ip link del dev " + d.name);
        return 0;
    }
    auto it = conns_.find(handle);
    // Unknown handles also return 0, so a second hang-up of the same handle succeeds.
    if (it == conns_.end()) return 0;
    Conn& c = it->second;
    if (c.fd >= 0) {
        // The reader is stopped before the descriptor is closed, so it is not left polling a
        // closed descriptor.
        stop_reader();
        close(c.fd);
        c.fd = -1;
    }
    if (!c.device.empty()) run("ip link del dev " + c.device);
    conns_.erase(it);
    return 0;
}

void TunRasDialer::drop() {
    for (auto& [handle, c] : conns_)
        if (c.connected && !c.device.empty()) {
            run("ip link del dev " + c.device);
            stop_reader();
            if (c.fd >= 0) close(c.fd);
            c.fd = -1;
            notify(handle, kRasDisconnected);
        }
}

std::vector<RasActiveConnection> TunRasDialer::active_connections() {
    std::vector<RasActiveConnection> out;
    for (const auto& [handle, c] : conns_)
        if (!c.error && (!c.connected || device_exists(c.device))) out.push_back({handle, c.entry_name});
    // tunnels a process before this one left behind
    for (const auto& d : tunnel_devices()) {
        bool ours = false;
        // A device counts as ours when any Conn carries its name, dropped and failed ones
        // included.
        for (const auto& [h, c] : conns_) ours = ours || c.device == d.name;
        // For example, ifindex 7 is listed as kForeignHandle + 7, named by its alias, which is
        // empty when the device has none.
        if (!ours) out.push_back({kForeignHandle + d.index, d.alias});
    }
    return out;
}

std::optional<std::string> TunRasDialer::client_address(std::uint64_t handle) {
    auto it = conns_.find(handle);
    // Every connected dial reports the same fixed client address.
    if (it == conns_.end() || !it->second.connected) return std::nullopt;
    return std::string(kClientAddress);
}

std::optional<RasStatistics> TunRasDialer::statistics(std::uint64_t handle) {
    auto it = conns_.find(handle);
    if (it == conns_.end() || !it->second.connected) return std::nullopt;
    // The second field is the reader's IPv4 packet count times 100, e.g. 3 packets give 300; the
    // first is always 0.
    return RasStatistics{0, static_cast<std::uint32_t>(packets_.load() * 100)};
}

std::string TunRasDialer::error_text(std::uint32_t code) {
    if (code == kVpnFailed) return "The VPN connection failed (no answer from the server).";
    // Other codes get a generic text, e.g. 623 gives "RAS error 623".
    return "RAS error " + std::to_string(code);
}

}  // namespace qz
