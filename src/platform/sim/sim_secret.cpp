/*
 * Encodes a secret as the prefix followed by each byte XORed with a fixed mask and written as two
 * lower-case hex digits, so a three-byte secret becomes the prefix plus six digits. unprotect
 * reverses this and counts nothing; protect counts its calls for tests.
 */
#include "platform/sim/sim_secret.hpp"

namespace qz {

namespace {
constexpr unsigned char mask = 0x5A;
constexpr char digits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// protect_calls counts every call, including calls with an empty secret, which give the prefix
// alone.
std::string SimSecretStore::protect(std::string_view plain) {
    ++protect_calls;
    std::string out(prefix);
    out.reserve(prefix.size() + plain.size() * 2);
    for (unsigned char c : plain) {
        unsigned char x = c ^ mask;
        out += digits[x >> 4];
        out += digits[x & 0x0F];
    }
    return out;
}

std::optional<std::string> SimSecretStore::unprotect(std::string_view stored) {
    // Text without the prefix is returned unchanged, as a stored plain value.
    if (stored.substr(0, prefix.size()) != prefix) return std::string(stored);
    std::string_view hex = stored.substr(prefix.size());
    // An odd digit count or any non-hex digit makes the stored text unreadable, so nullopt is
    // returned. Upper-case digits are accepted.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(static_cast<unsigned char>((hi << 4) | lo) ^ mask);
    }
    return out;
}

}  // namespace qz
