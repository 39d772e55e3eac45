#pragma once
// Text facilities that differ by platform: the Simplified-to-Traditional mapping,
// MD5, and decoding of byte replies into UTF-8.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class TextMapper {
public:
    virtual ~TextMapper() = default;
    // Simplified to Traditional characters; the result has exactly as many
    // UTF-16 code units as the input. Safe to call from any thread.
    virtual std::string to_traditional(std::string_view utf8) const = 0;
};

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    virtual ~Md5() = default;
    // The MD5 of the bytes; nothing when the system's provider fails (never a
    // digest of zeros: a caller must not send or store one as if it were real).
    virtual std::optional<Md5Digest> digest(std::string_view bytes) const = 0;
};

class TextCodec {
public:
    virtual ~TextCodec() = default;
    // Bytes in the named charset to UTF-8, when they are valid in it. Bytes
    // that are not valid in the named charset, and bytes with no charset or
    // an unknown one, are read in the system ANSI code page (GBK where the
    // system has none): a node that labels GBK text as UTF-8 still shows its
    // Chinese. Bytes undecodable even so become U+FFFD.
    virtual std::string to_utf8(std::string_view bytes, std::string_view charset) const = 0;
};

}  // namespace qz
