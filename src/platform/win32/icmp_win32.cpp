/*
 * Sends one ICMP echo to an IPv4 target through the Windows ICMP helper API and turns the outcome
 * into an IcmpEchoResult. echo starts Winsock once, resolves the target, sends a patterned payload
 * with the request's TTL and time-out, then either hands the first reply to classify_icmp_reply or
 * maps the failure code to TimedOut, Unreachable or Error. On success the round trip is the
 * reply's own; on failure it is the measured wait.
 */
#include "platform/win32/icmp_win32.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <vector>

#include "platform/win32/handles.hpp"

namespace qz {

namespace {

// Literal IPv4 text is used without any lookup; otherwise the first AF_INET result of getaddrinfo
// is taken, and an empty target or a failed lookup gives false.
bool resolve(const std::string& target, IN_ADDR& out) {
    if (target.empty()) return false;
    if (InetPtonA(AF_INET, target.c_str(), &out) == 1) return true;
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    win32::AddrInfoList list;
    if (getaddrinfo(target.c_str(), nullptr, &hints, list.out()) != 0 || !list) return false;
    out = reinterpret_cast<sockaddr_in*>(list.get()->ai_addr)->sin_addr;
    return true;
}

}  // namespace

// IP_SUCCESS gives Reply with the reply count; IP_REQ_TIMED_OUT gives TimedOut and any other
// status Unreachable, both with 0 replies. rtt_us is only the milliseconds times 1000, so 12 ms
// gives 12000.
void classify_icmp_reply(unsigned long replies, unsigned long status, unsigned long rtt_ms, IcmpEchoResult& result) {
    // Only an echo reply counts: an ICMP error answer (host or network
    // unreachable, TTL expired) is no reply, as on the other adapters.
    result.replies = status == IP_SUCCESS ? static_cast<int>(replies) : 0;
    result.rtt_ms = rtt_ms;
    result.rtt_us = rtt_ms * 1000;
    result.status = status == IP_SUCCESS       ? IcmpStatus::Reply
                    : status == IP_REQ_TIMED_OUT ? IcmpStatus::TimedOut
                                                 : IcmpStatus::Unreachable;
}

Win32Icmp::Win32Icmp() = default;

Win32Icmp::~Win32Icmp() = default;

IcmpEchoResult Win32Icmp::echo(const IcmpEchoRequest& request) {
    // Winsock 2.2 is started at most once per object, before resolve's getaddrinfo needs it.
    std::call_once(winsock_once_, [this] { winsock_ = std::make_unique<win32::WinsockSession>(MAKEWORD(2, 2)); });
    IcmpEchoResult result;
    result.status = IcmpStatus::Error;
    IN_ADDR dest{};
    if (!resolve(request.target, dest)) return result;
    char text[INET_ADDRSTRLEN] = {};
    InetNtopA(AF_INET, &dest, text, sizeof text);
    result.address = text;

    win32::IcmpHandle icmp(IcmpCreateFile());
    if (!icmp) return result;
    const DWORD data_size = request.data_size > 0 ? static_cast<DWORD>(request.data_size) : 0;
    std::vector<char> data(data_size);
    // The payload cycles through the 23 letters 'a' to 'w', so byte 23 is 'a' again.
    for (DWORD i = 0; i < data_size; ++i) data[i] = static_cast<char>('a' + i % 23);
    // Room for one reply, its data and an ICMP error's quoted header.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data_size + 8 + 64);
    IP_OPTION_INFORMATION options{};
    // A TTL outside 1..255 falls back to 64, and a time-out of 0 or less to 1000 ms.
    options.Ttl = static_cast<UCHAR>(request.ttl > 0 && request.ttl < 256 ? request.ttl : 64);
    const DWORD timeout = request.timeout_ms > 0 ? static_cast<DWORD>(request.timeout_ms) : 1000;
    const DWORD start = GetTickCount();
    const DWORD replies = IcmpSendEcho(icmp.get(), dest.S_un.S_addr, data.empty() ? nullptr : data.data(),
                                       static_cast<WORD>(data_size), &options, reply.data(),
                                       static_cast<DWORD>(reply.size()), timeout);
    // Read at once, before later calls can overwrite the last error.
    const DWORD error = replies == 0 ? GetLastError() : 0;
    const DWORD waited = GetTickCount() - start;
    icmp.reset();

    if (replies > 0) {
        // Only the first reply in the buffer is looked at.
        const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        classify_icmp_reply(replies, echo->Status, echo->RoundTripTime, result);
        return result;
    }
    result.rtt_ms = waited;
    result.rtt_us = waited * 1000;
    if (error == IP_REQ_TIMED_OUT) {
        result.status = IcmpStatus::TimedOut;
        // A wait measured short of the time-out, say 998 ms for 1000, is reported as the full 1000
        // ms.
        if (result.rtt_ms < timeout) result.rtt_ms = timeout;
    } else if (error == IP_DEST_HOST_UNREACHABLE || error == IP_DEST_NET_UNREACHABLE || error == IP_GENERAL_FAILURE ||
               error == IP_TTL_EXPIRED_TRANSIT || error == IP_DEST_PROT_UNREACHABLE) {
        result.status = IcmpStatus::Unreachable;
    } else {
        result.status = IcmpStatus::Error;
    }
    return result;
}

}  // namespace qz
