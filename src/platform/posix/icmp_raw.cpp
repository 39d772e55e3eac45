/*
 * Sends one ICMP echo request over a raw IPv4 socket and waits for its matching reply or error.
 * echo resolves the target and opens a socket for this call alone. It builds the packet with an
 * identifier and sequence drawn from a process-wide counter, then polls until the deadline,
 * skipping each packet that does not belong to this request. An echo reply is matched by source,
 * identifier and sequence. A destination-unreachable or time-exceeded message is matched through
 * the copy of the request it quotes.
 */
#include "platform/posix/icmp_raw.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace qz {

namespace {

// Internet checksum: big-endian 16-bit words are summed, carries are folded back in, and the
// result is complemented. Example: words 0x0800 and 0x0000 give a sum of 0x0800 and a checksum of
// 0xF7FF. An odd last byte is padded with a zero low byte.
std::uint16_t checksum(const std::uint8_t* data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += static_cast<std::uint32_t>(data[len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Dotted text is taken as it is; otherwise the name is looked up for IPv4 only and the first
// result is used. The empty string is rejected before any lookup.
std::optional<in_addr> resolve(const std::string& target) {
    in_addr addr{};
    if (inet_pton(AF_INET, target.c_str(), &addr) == 1) return addr;
    if (target.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* list = nullptr;
    if (getaddrinfo(target.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return addr;
}

// Closes the socket on every return path of echo.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Identifiers shared by every echo of this process, so that concurrent echoes
// to the same address never take each other's answers.
std::atomic<std::uint32_t> g_next_id{0};

}  // namespace

IcmpEchoResult RawSocketIcmp::echo(const IcmpEchoRequest& request) {
    IcmpEchoResult result;
    result.status = IcmpStatus::Error;
    const auto dest = resolve(request.target);
    if (!dest) return result;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &*dest, text, sizeof text);
    result.address = text;

    Fd sock{::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (sock.fd < 0) return result;
    // A TTL of 0 or below means 64.
    const int ttl = request.ttl > 0 ? request.ttl : 64;
    setsockopt(sock.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

    const std::uint32_t token = g_next_id.fetch_add(1);
    // The identifier mixes the process id with the counter's high half, and the sequence is its
    // low half, so every call in this process gets a distinct pair across 2^32 tokens. Example:
    // pid 0x1234 and token 0x00010005 give ident 0x1235 and seq 5.
    const auto ident = static_cast<std::uint16_t>((static_cast<std::uint32_t>(::getpid()) ^ (token >> 16)) & 0xFFFF);
    const auto seq = static_cast<std::uint16_t>(token & 0xFFFF);
    const std::size_t data_size = request.data_size > 0 ? static_cast<std::size_t>(request.data_size) : 0;
    // An 8-byte ICMP header, then the payload; bytes 2 and 3 stay zero until the checksum over the
    // whole packet is stored there.
    std::vector<std::uint8_t> packet(8 + data_size);
    packet[0] = ICMP_ECHO;
    packet[1] = 0;
    packet[4] = static_cast<std::uint8_t>(ident >> 8);
    packet[5] = static_cast<std::uint8_t>(ident & 0xFF);
    packet[6] = static_cast<std::uint8_t>(seq >> 8);
    packet[7] = static_cast<std::uint8_t>(seq & 0xFF);
    // The payload cycles through the letters 'a' to 'w'.
    for (std::size_t i = 0; i < data_size; ++i) packet[8 + i] = static_cast<std::uint8_t>('a' + i % 23);
    const std::uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum & 0xFF);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = *dest;
    using clock = std::chrono::steady_clock;
    // The clock starts just before sendto, so the measured time includes the send call.
    const auto sent_at = clock::now();
    if (::sendto(sock.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        // An immediate refusal (no route, network unreachable) is an answer of sorts.
        result.status = (errno == ENETUNREACH || errno == EHOSTUNREACH) ? IcmpStatus::Unreachable : IcmpStatus::Error;
        return result;
    }
    // A timeout_ms of 0 or below puts the deadline at or before now, so the loop ends at once with
    // TimedOut.
    const auto deadline = sent_at + std::chrono::milliseconds(request.timeout_ms);

    std::uint8_t buf[2048];
    for (;;) {
        const auto now = clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd pfd{sock.fd, POLLIN, 0};
        // The extra millisecond makes up for truncating the time left to whole milliseconds.
        const int ready = ::poll(&pfd, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR) continue;
        // Time-outs and other poll errors go back to the deadline check at the top.
        if (ready <= 0) continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        // Arrival time is taken right after recvfrom, before any parsing.
        const auto arrived = clock::now();
        if (n <= 0) continue;
        // A raw socket hands over the IP header too.
        const std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
        // At least the 8-byte ICMP header must follow the IP header.
        if (static_cast<std::size_t>(n) < ihl + 8) continue;
        const std::uint8_t* icmp = buf + ihl;
        const std::size_t icmp_len = static_cast<std::size_t>(n) - ihl;
        const std::uint8_t type = icmp[0];
        if (type == ICMP_ECHOREPLY) {
            // A raw ICMP socket receives every ICMP packet for the host, including replies meant
            // for other sockets; source, identifier and sequence filter those out.
            if (from.sin_addr.s_addr != dest->s_addr) continue;
            const std::uint16_t rid = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
            const std::uint16_t rseq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
            if (rid != ident || rseq != seq) continue;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(arrived - sent_at).count();
            result.status = IcmpStatus::Reply;
            result.replies = 1;
            result.rtt_us = static_cast<std::uint32_t>(us);
            result.rtt_ms = static_cast<std::uint32_t>(us / 1000);
            return result;
        }
        if (type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED) {
            // The answer quotes our request: its IP header, then 8 bytes of ICMP.
            if (icmp_len < 8 + 20 + 8) continue;
            const std::uint8_t* inner_ip = icmp + 8;
            const std::size_t inner_ihl = static_cast<std::size_t>(inner_ip[0] & 0x0F) * 4;
            // Checked again with the quoted header's real length, which may include options.
            if (icmp_len < 8 + inner_ihl + 8) continue;
            const std::uint8_t* inner = inner_ip + inner_ihl;
            const std::uint16_t rid = static_cast<std::uint16_t>(inner[4] << 8 | inner[5]);
            const std::uint16_t rseq = static_cast<std::uint16_t>(inner[6] << 8 | inner[7]);
            if (inner[0] != ICMP_ECHO || rid != ident || rseq != seq) continue;
            // Unlike the echo-reply path, replies is not set here.
            result.status = IcmpStatus::Unreachable;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(arrived - sent_at).count();
            result.rtt_us = static_cast<std::uint32_t>(us);
            result.rtt_ms = static_cast<std::uint32_t>(us / 1000);
            return result;
        }
    }
    // No matching packet arrived before the deadline, so the reported round trip is the full
    // time-out.
    result.status = IcmpStatus::TimedOut;
    result.rtt_ms = static_cast<std::uint32_t>(request.timeout_ms);
    result.rtt_us = result.rtt_ms * 1000;
    return result;
}

}  // namespace qz
