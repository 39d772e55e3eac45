#pragma once
// ICMP echo through the system's ICMP echo service (icmp.dll / iphlpapi:
// IcmpCreateFile, IcmpSendEcho). A new handle per echo; host names are
// resolved first (the first IPv4 address).
#include "ports/icmp.hpp"

namespace qz {

class Win32Icmp : public IcmpEcho {
public:
    Win32Icmp();
    ~Win32Icmp() override;
    IcmpEchoResult echo(const IcmpEchoRequest& request) override;

private:
    bool winsock_ = false;
};

}  // namespace qz
