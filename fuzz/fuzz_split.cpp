// The splitting rule on any text and delimiter: the first byte gives the
// delimiter's length (0 to 3), the next bytes the delimiter, the rest the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t dlen = std::min<std::size_t>(data[0] % 4, size - 1);
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view delimiter = all.substr(1, dlen);
    const std::string_view text = all.substr(1 + dlen);

    const auto pieces = qz::split_pieces(text, delimiter);
    const auto five = qz::split5(text, delimiter);
    const auto ten = qz::split10(text, delimiter);
    if (pieces.empty()) std::abort();
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        total += pieces[i].size();
        if (delimiter.empty()) continue;
        // Only the last piece may be empty, and no piece holds the delimiter.
        if (i + 1 < pieces.size() && pieces[i].empty()) std::abort();
        if (pieces[i].find(delimiter) != std::string::npos) std::abort();
    }
    if (total > text.size()) std::abort();
    for (std::size_t i = 0; i < five.size(); ++i)
        if (five[i] != (i < pieces.size() ? pieces[i] : std::string())) std::abort();
    for (std::size_t i = 0; i < ten.size(); ++i)
        if (ten[i] != (i < pieces.size() ? pieces[i] : std::string())) std::abort();
    return 0;
}
