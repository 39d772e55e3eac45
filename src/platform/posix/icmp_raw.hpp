#pragma once
// ICMP echo over a raw IPv4 socket (needs CAP_NET_RAW). Host names are
// resolved first (the first IPv4 address). Each echo opens its own socket and
// matches the answer by identifier, sequence and source address, so any
// number of threads can echo at once.
#include "ports/icmp.hpp"

namespace qz {

class RawSocketIcmp : public IcmpEcho {
public:
    IcmpEchoResult echo(const IcmpEchoRequest& request) override;
};

}  // namespace qz
