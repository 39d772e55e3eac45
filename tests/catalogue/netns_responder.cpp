/*
 * Creates a private network namespace with the ip tool and answers ICMP echo requests inside it on
 * a background thread, each served address after its own fixed delay. create() brings up loopback
 * there, turns off the kernel's echo replies, starts serve() and polls the atomic ready_ and
 * failed_ flags for about two seconds. serve() enters the namespace through EnterNetns and binds
 * one raw socket per address. It then loops on poll, queuing built replies by due time and sending
 * those that are due. The destructor sets stop_, joins the thread and deletes the namespace.
 */
#include "netns_responder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <queue>
#include <vector>

namespace qz::test {

namespace {

// Output is discarded; success means std::system returned 0, that is, the shell command exited
// with status 0.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Internet checksum: adds big-endian 16-bit words into 32 bits, folds the carries back into the
// low 16 bits and returns the ones' complement. Example: the bytes 08 00 00 00 sum to 0x0800, so
// the result is 0xF7FF.
std::uint16_t checksum(const std::uint8_t* data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd trailing byte counts as the high byte of a word whose low byte is zero.
    if (len & 1) sum += static_cast<std::uint32_t>(data[len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

std::unique_ptr<NetnsResponder> NetnsResponder::create(const std::map<std::string, int>& delays, std::string* why) {
    // Fills *why only when a pointer was given, and yields nullptr so that each check can return
    // in one line.
    auto fail = [&](const char* reason) -> std::unique_ptr<NetnsResponder> {
        if (why) *why = reason;
        return nullptr;
    };
    if (geteuid() != 0) return fail("needs root for network namespaces and raw sockets");
    if (!run("command -v ip")) return fail("the ip tool is missing");
    std::unique_ptr<NetnsResponder> r(new NetnsResponder);
    // The process id keeps namespaces of parallel test processes apart; the delete just below
    // removes a leftover of the same name and its result is ignored.
    r->name_ = "qzcat" + std::to_string(getpid());
    run("ip netns del " + r->name_);
    if (!run("ip netns add " + r->name_)) return fail("ip netns add failed (no namespace support here)");
    // Loopback starts down in a new namespace. With echo_ignore_all set, only the responder
    // answers, so an unserved address stays silent. On failure the namespace is deleted before
    // returning.
    if (!run("ip netns exec " + r->name_ + " ip link set lo up") ||
        !run("ip netns exec " + r->name_ + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1")) {
        run("ip netns del " + r->name_);
        return fail("could not set up loopback in the namespace");
    }
    // The lambda copies the delays map, because the thread outlives the caller's argument. If the
    // wait below fails, returning destroys r, and its destructor stops and joins this thread.
    r->thread_ = std::thread([raw = r.get(), delays] { raw->serve(delays); });
    // Up to 2000 one-millisecond sleeps, so at least two seconds, for serve() to report either
    // state.
    for (int i = 0; i < 2000 && !r->ready_ && !r->failed_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!r->ready_) return fail("the responder could not start in the namespace");
    return r;
}

NetnsResponder::~NetnsResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    run("ip netns del " + name_);
}

void NetnsResponder::serve(const std::map<std::string, int>& delays) {
    // The thread stays in the namespace for the whole of serve(); leaving the scope moves it back.
    EnterNetns inside(name_);
    if (!inside.ok()) {
        failed_ = true;
        return;
    }
    struct Served {
        int fd;
        int delay_ms;
    };
    std::vector<Served> sockets;
    for (const auto& [address, delay] : delays) {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &self.sin_addr);
        // Bound to the served address: it receives only what is sent there and
        // answers from it.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
            // Closes every socket opened so far, and failed_ ends create()'s wait early.
            if (fd >= 0) ::close(fd);
            for (auto& s : sockets) ::close(s.fd);
            failed_ = true;
            return;
        }
        sockets.push_back({fd, delay});
    }
    using clock = std::chrono::steady_clock;
    struct Pending {
        clock::time_point due;
        int fd;
        sockaddr_in to;
        std::vector<std::uint8_t> packet;
        bool operator>(const Pending& o) const { return due > o.due; }
    };
    // std::greater<> with Pending::operator> makes a min-heap, so top() is the reply due earliest.
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    // Set only once every address is bound, so a returned responder serves all of them.
    ready_ = true;
    std::vector<pollfd> pfds;
    for (auto& s : sockets) pfds.push_back({s.fd, POLLIN, 0});
    // Bounded: the responder ends with its test, or after ten minutes at most.
    const auto give_up = clock::now() + std::chrono::minutes(10);
    while (!stop_ && clock::now() < give_up) {
        // At most 20 ms, so that stop_ is seen soon. The wait is shortened to the earliest due
        // reply and clamped at 0 when that reply is overdue: due in 7 ms gives 7, overdue by 3 ms
        // gives 0.
        int wait_ms = 20;
        if (!pending.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.top().due - clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, left)));
        }
        if (::poll(pfds.data(), pfds.size(), wait_ms) > 0) {
            for (std::size_t i = 0; i < pfds.size(); ++i) {
                if (!(pfds[i].revents & POLLIN)) continue;
                std::uint8_t buf[2048];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(pfds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                // Taken at once after the receive, so the delay counts from arrival rather than
                // from the end of processing.
                const auto arrived = clock::now();
                if (n <= 0) continue;
                // Raw IPv4 sockets deliver the IP header; its low nibble counts 32-bit words, so
                // 0x45 gives 20 bytes before the ICMP header.
                const std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
                if (static_cast<std::size_t>(n) < ihl + 8 || buf[ihl] != ICMP_ECHO) continue;
                // The reply is the ICMP part with identifier, sequence and payload kept. Its
                // checksum field is zeroed before summing, then stored big-endian.
                std::vector<std::uint8_t> reply(buf + ihl, buf + n);
                reply[0] = ICMP_ECHOREPLY;
                reply[2] = reply[3] = 0;
                const std::uint16_t sum = checksum(reply.data(), reply.size());
                reply[2] = static_cast<std::uint8_t>(sum >> 8);
                reply[3] = static_cast<std::uint8_t>(sum & 0xFF);
                // Sent later from the same socket, so its source is the served address.
                pending.push({arrived + std::chrono::milliseconds(sockets[i].delay_ms), pfds[i].fd, from, std::move(reply)});
            }
        }
        while (!pending.empty() && pending.top().due <= clock::now()) {
            // p refers into the queue, so the pop comes only after the send.
            const Pending& p = pending.top();
            ::sendto(p.fd, p.packet.data(), p.packet.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            ++answered_;
            pending.pop();
        }
    }
    // Replies still pending when the loop ends are never sent.
    for (auto& s : sockets) ::close(s.fd);
}

EnterNetns::EnterNetns(const std::string& name) {
    // The thread's current namespace is kept open so that the destructor can return to it.
    old_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // setns is tried only when both files opened; the target descriptor is closed either way.
    if (old_ >= 0 && fd >= 0) ok_ = ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
}

EnterNetns::~EnterNetns() {
    // Returns only if entry succeeded.
    if (ok_ && old_ >= 0) ::setns(old_, CLONE_NEWNET);
    if (old_ >= 0) ::close(old_);
}

}  // namespace qz::test
