#pragma once
// Byte replies to UTF-8 through glibc's iconv. The empty charset stands for
// the system ANSI code page of a Chinese Windows: GBK (code page 936).
#include "ports/text.hpp"

namespace qz {

class IconvCodec final : public TextCodec {
public:
    // An unknown charset name falls back to GBK.
    std::string to_utf8(std::string_view bytes, std::string_view charset) const override;
};

}  // namespace qz
