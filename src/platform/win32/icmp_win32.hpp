#pragma once
// ICMP echo through the system's ICMP echo service (icmp.dll / iphlpapi:
// IcmpCreateFile, IcmpSendEcho). A new handle per echo; host names are
// resolved first (the first IPv4 address). Winsock starts with the first echo
// (the program's start does not load it) and ends with the object.
#include <memory>
#include <mutex>

#include "ports/icmp.hpp"

namespace qz::win32 {
class WinsockSession;
}

namespace qz {

class Win32Icmp : public IcmpEcho {
public:
    Win32Icmp();
    ~Win32Icmp() override;
    IcmpEchoResult echo(const IcmpEchoRequest& request) override;

private:
    std::once_flag winsock_once_;
    std::unique_ptr<win32::WinsockSession> winsock_;   // from the first echo to the end
};

// What one answer of IcmpSendEcho means: replies counted only for an echo
// reply (IP_SUCCESS); the status of an error answer (unreachable, TTL
// expired, time-out). Exposed for tests.
void classify_icmp_reply(unsigned long replies, unsigned long status, unsigned long rtt_ms, IcmpEchoResult& result);

}  // namespace qz
