#include "platform/sim/overlay_registry.hpp"

#include <cctype>

namespace qz {

bool OverlayRegistry::overlaid(Hive hive, std::string_view path) const {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    for (const auto& r : routes_) {
        if (r.hive != hive || path.size() < r.prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < r.prefix.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(path[i])) == std::tolower(static_cast<unsigned char>(r.prefix[i]));
        // The prefix must end at a key boundary: "...\Tcpip" does not cover "...\Tcpip6".
        if (same && (path.size() == r.prefix.size() || path[r.prefix.size()] == '\\')) return true;
    }
    return false;
}

}  // namespace qz
