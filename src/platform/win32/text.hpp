#pragma once
// Text facilities of Windows: LCMapStringW for Traditional characters, BCrypt
// MD5, and MultiByteToWideChar for replies in a code page.
#include "ports/text.hpp"

namespace qz::win32 {

// LCMapStringW with LCMAP_TRADITIONAL_CHINESE in the user's default locale.
// The result has as many UTF-16 code units as the input; if the system cannot
// map, the input comes back unchanged.
class LcMapTextMapper : public TextMapper {
public:
    std::string to_traditional(std::string_view utf8) const override;
};

// MD5 through the CNG (bcrypt) provider; nothing when the provider fails.
class BcryptMd5 : public Md5 {
public:
    // algorithm: the CNG algorithm identifier; tests name one the system does
    // not have to see a provider failure.
    explicit BcryptMd5(const wchar_t* algorithm = L"MD5") : algorithm_(algorithm) {}
    std::optional<Md5Digest> digest(std::string_view bytes) const override;

private:
    const wchar_t* algorithm_;
};

// MultiByteToWideChar: an empty or unknown charset means the system ANSI code
// page; known names (as in a Content-Type header) map to their code page.
class Win32Codec : public TextCodec {
public:
    std::string to_utf8(std::string_view bytes, std::string_view charset) const override;
    // 0 (CP_ACP) for an empty or unknown name. Accepts "gbk", "GB2312", "utf-8",
    // "big5", ... and also "text/html; charset=gbk".
    static unsigned code_page_of(std::string_view charset);
};

}  // namespace qz::win32
