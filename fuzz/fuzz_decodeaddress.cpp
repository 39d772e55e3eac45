// decodeaddress on any scrambled text, and encode then decode gives the text back.
#include <cstdlib>

#include "core/text.hpp"
#include "fuzz_decoders_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const qz::Profile profile = qz::fuzz::profile_from(input);
    (void)qz::decodeaddress(profile, input);
    if (input.size() <= 256 && qz::decodeaddress(profile, qz::encodeaddress(profile, input)) != input) std::abort();
    return 0;
}
