#pragma once
// Shared by the decoder targets: a profile built from the first bytes of the
// input (so short and unusual widths are reached) or the build's own profile.
#include <cstdint>
#include <string_view>

#include "core/profile.hpp"

namespace qz::fuzz {

inline Profile profile_from(std::string_view& input) {
    if (input.empty() || (static_cast<std::uint8_t>(input[0]) & 1) == 0 || input.size() < 6) {
        if (!input.empty()) input.remove_prefix(1);
        return build_profile();
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(input[i]); };
    Profile p;
    const int rounds = 1 + byte(1) % 4;
    for (int i = 0; i < rounds; ++i) p.address_round_widths.push_back(1 + (byte(2) >> (i * 2)) % 8);
    for (int i = 0; i < rounds; ++i) p.password_round_widths.push_back(1 + (byte(3) >> (i * 2)) % 8);
    p.password_base64_passes = byte(4) % 4;
    p.password_prefix_round = (byte(4) >> 2) % rounds;
    p.password_prefix_length = byte(5) % 16;
    input.remove_prefix(6);
    return p;
}

}  // namespace qz::fuzz
