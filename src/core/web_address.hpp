#pragma once
// Only web addresses are handed to the shell: an address from the network (or
// a profile) must not be able to start a program or open a local file.
#include <cstddef>
#include <string_view>

namespace qz {

// http:// or https:// (either case) and something after it, without control
// characters or double quotes.
inline bool is_web_address(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') return false;
    return true;
}

}  // namespace qz
