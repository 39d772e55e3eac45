/*
 * Protects the saved password with DPAPI for the current Windows user and carries the protected
 * blob as text, using a local Base64 encoder and a strict decoder. protect encrypts the password
 * and returns the prefix followed by the Base64 text, or an empty string on failure. unprotect
 * reverses that: it hands back any text without the prefix unchanged, and gives nothing when the
 * text or the blob is malformed. The system's output buffers are freed through LocalMemory, and
 * the decrypted one is zeroed first.
 */
#include "platform/win32/secret.hpp"

#include <windows.h>
#include <dpapi.h>

#include <climits>

#include "platform/win32/handles.hpp"

namespace qz::win32 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each 3 input bytes become 4 characters, and a short last group is padded with "=", so 4 bytes
// encode as 8 characters ending in "==". An empty input gives an empty string.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const unsigned v = (data[i] << 16) | ((i + 1 < size ? data[i + 1] : 0) << 8) | (i + 2 < size ? data[i + 2] : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < size ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < size ? alphabet[v & 63] : '=';
    }
    return out;
}

// Position of c in the alphabet above, or -1 for any other character, "=" included.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict: whole groups of four, padding only at the end.
std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is accepted only in the third or fourth place of the last group; a real
            // character after it is rejected.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                v[k] = value_of(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        // One pad drops the last byte and two pads drop the last two, so "xx==" yields one byte.
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace

std::string DpapiSecretStore::protect(std::string_view plain) {
    // The blob length is a DWORD; above INT_MAX, as on every failure, the result is an empty
    // string.
    if (plain.size() > static_cast<std::size_t>(INT_MAX)) return {};
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    // Frees the system-allocated blob when the function returns, after it has been encoded.
    const LocalMemory<BYTE> owned(out.pbData);
    std::string stored(prefix);
    stored += base64(out.pbData, out.cbData);
    return stored;
}

std::optional<std::string> DpapiSecretStore::unprotect(std::string_view stored) {
    if (stored.substr(0, prefix.size()) != prefix) return std::string(stored);
    auto blob = unbase64(stored.substr(prefix.size()));
    // Bad Base64, or a prefix with nothing after it, gives nothing without calling DPAPI.
    if (!blob || blob->empty()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const LocalMemory<BYTE> owned(out.pbData);
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The system's copy of the plaintext is wiped before LocalMemory frees it.
    SecureZeroMemory(out.pbData, out.cbData);
    return plain;
}

}  // namespace qz::win32
