// Any node-discovery reply: parsing never fails, and each announced value is
// a piece of the reply.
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
    return 0;
}
