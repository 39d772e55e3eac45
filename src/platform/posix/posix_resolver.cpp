/*
 * Turns a host name into the dotted text of its first IPv4 address. getaddrinfo is asked for
 * AF_INET stream results, and the list is walked until one entry converts. An empty name, a failed
 * lookup, or a list where no entry converts gives nothing.
 */
#include "platform/posix/posix_resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qz {

std::optional<std::string> PosixResolver::resolve_ipv4(std::string_view host) {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &result) != 0 || !result) return std::nullopt;
    std::optional<std::string> address;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            address = text;
            break;
        }
    }
    // Reached on every path after a successful lookup, so the list is always freed.
    freeaddrinfo(result);
    return address;
}

}  // namespace qz
