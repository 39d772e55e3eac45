// base64decode on any text; and every byte string survives encode then decode.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = qz::base64decode(text);
    if (decoded.size() > size / 4 * 3 + 2) std::abort();
    if (qz::base64decode(qz::base64encode(text)) != text) std::abort();
    (void)qz::base64decode(decoded);
    return 0;
}
