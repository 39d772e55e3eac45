#pragma once
// Host names through getaddrinfo (IPv4 only).
#include "ports/system.hpp"

namespace qz {

class PosixResolver final : public Resolver {
public:
    std::optional<std::string> resolve_ipv4(std::string_view host) override;
};

}  // namespace qz
