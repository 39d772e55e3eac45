// Any node-discovery reply: parsing never fails, each announced value is a
// piece of the reply, a node that passes the check is a plain host[:port], and
// the reply as shown is one line without control characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/backend.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const auto d = qz::parse_discovery(reply);
    for (const std::string* field : {&d.PublicIp, &d.DirectRouteIp, &d.LatestVersion, &d.UpdateMode,
                                     &d.StatusIntervalMs, &d.node, &d.DownloadUrl})
        if (field->size() > reply.size() || reply.find(*field) == std::string_view::npos) std::abort();
    // a node that passes is a host with at most a port: nothing that could
    // start a path, a user part or another scheme
    if (qz::plain_node(d.node) && d.node.find_first_of("/@ ?#\\[]") != std::string::npos) std::abort();
    // what is shown of a service's text is one line without control characters
    for (unsigned char c : qz::shown_service_text(reply, qz::kShownServiceTextMax))
        if (c < 0x20 || c == 0x7f) std::abort();
    return 0;
}
