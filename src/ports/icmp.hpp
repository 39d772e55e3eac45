#pragma once
// One ICMP echo request and its answer. Win32: icmp.dll (IcmpCreateFile /
// IcmpSendEcho). Linux: a raw ICMP socket. Simulated: a script of answers.
// echo() blocks for at most the time-out (plus name resolution) and may be
// called from several threads at once; each call uses its own sender.
#include <cstdint>
#include <string>

namespace qz {

struct IcmpEchoRequest {
    std::string target;        // dotted IPv4 address or a host name (resolved first)
    int data_size = 56;        // echo data bytes
    int ttl = 64;
    int timeout_ms = 4000;
};

enum class IcmpStatus {
    Reply,         // an echo reply came back
    TimedOut,      // nothing came back within the time-out
    Unreachable,   // an error answer (destination or network unreachable, TTL expired)
    Error,         // no request could be sent: bad or unresolvable target, no socket
};

struct IcmpEchoResult {
    IcmpStatus status = IcmpStatus::Error;
    int replies = 0;                 // echo replies received (0 or 1)
    std::uint32_t rtt_ms = 0;        // round trip in whole ms (Reply); the time waited otherwise
    std::uint32_t rtt_us = 0;        // the same in microseconds where the adapter can tell
    std::string address;             // the address the request went to
};

class IcmpEcho {
public:
    virtual ~IcmpEcho() = default;
    virtual IcmpEchoResult echo(const IcmpEchoRequest& request) = 0;
};

}  // namespace qz
