/*
 * Wraps Windows text services behind the text ports: Traditional-character mapping with
 * LCMapStringW, MD5 through a CNG provider, and decoding of byte replies from a named charset into
 * UTF-8. Each method stands alone and keeps no state between calls; BcryptMd5 holds only the
 * algorithm name it opens each time. Charset names pass through lower_trimmed and the fixed table
 * to reach a code page. to_utf8 falls back to the system ANSI code page when the named one does
 * not decode the bytes.
 */
#include "platform/win32/text.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

std::string LcMapTextMapper::to_traditional(std::string_view utf8) const {
    const std::wstring in = widen(utf8);
    // Empty or oversized input comes back as it was.
    if (in.empty() || in.size() > static_cast<std::size_t>(INT_MAX)) return std::string(utf8);
    std::wstring out(in.size(), L'\0');
    const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_TRADITIONAL_CHINESE, in.data(), static_cast<int>(in.size()),
                               out.data(), static_cast<int>(out.size()));
    // The output buffer has exactly the input's length, so a failed call, or a mapping that needed
    // a different length, leaves the input unchanged.
    if (n != static_cast<int>(in.size())) return std::string(utf8);
    return narrow(out);
}

std::optional<Md5Digest> BcryptMd5::digest(std::string_view bytes) const {
    BcryptAlgorithm algorithm;
    // The provider is opened on each call; if it cannot be opened, as with an unknown algorithm
    // id, the result is nothing.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.out(), algorithm_, nullptr, 0))) return std::nullopt;
    // Declared after the provider: the hash goes first.
    BcryptHash hash;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), hash.out(), nullptr, 0, nullptr, 0, 0));
    // Fed in pieces: BCryptHashData takes a 32-bit length.
    std::string_view rest = bytes;
    while (ok && !rest.empty()) {
        // At most 1 GiB goes in per BCryptHashData call, and the loop stops at the first failed
        // piece.
        const ULONG piece = rest.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(rest.size());
        ok = BCRYPT_SUCCESS(
            BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), piece, 0));
        rest.remove_prefix(piece);
    }
    Md5Digest digest{};
    // Finishing fills the digest's full size; any failed step gives nothing.
    if (ok) ok = BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (!ok) return std::nullopt;
    return digest;
}

namespace {

// Strips spaces, tabs and quotes from both ends, and semicolons from the end as well, then
// lowercases ASCII: ` "GBK"; ` becomes "gbk".
std::string lower_trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '"' || text.back() == '\'' ||
                             text.back() == ';'))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct CharsetName {
    const char* name;
    unsigned code_page;
};

constexpr CharsetName charsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},         {"gbk", 936},           {"gb2312", 936},
    {"gb_2312-80", 936},     {"x-gbk", 936},          {"cp936", 936},         {"windows-936", 936},
    {"ms936", 936},          {"euc-cn", 936},         {"gb18030", 54936},     {"big5", 950},
    {"big-5", 950},          {"x-x-big5", 950},       {"cp950", 950},         {"big5-hkscs", 950},
    {"windows-1252", 1252},  {"cp1252", 1252},        {"iso-8859-1", 28591},  {"latin1", 28591},
    {"iso8859-1", 28591},    {"us-ascii", 20127},     {"ascii", 20127},       {"shift_jis", 932},
    {"shift-jis", 932},      {"sjis", 932},           {"euc-jp", 20932},      {"euc-kr", 949},
    {"ks_c_5601-1987", 949}, {"koi8-r", 20866},       {"windows-1251", 1251},
};

}  // namespace

// Example: "text/html; charset=gbk" is lowered, "charset=" is found, its 8 characters are skipped,
// and "gbk" gives 936. With "charset=utf-8; q" the text is cut at ";" to leave "utf-8".
unsigned Win32Codec::code_page_of(std::string_view charset) {
    std::string name = lower_trimmed(charset);
    const auto at = name.find("charset=");
    if (at != std::string::npos) {
        name = lower_trimmed(std::string_view(name).substr(at + 8));
        const auto end = name.find(';');
        if (end != std::string::npos) name = lower_trimmed(std::string_view(name).substr(0, end));
    }
    for (const auto& entry : charsets)
        if (name == entry.name) return entry.code_page;
    // Names not in the table fall back to CP_ACP (0).
    return CP_ACP;
}

std::string Win32Codec::to_utf8(std::string_view bytes, std::string_view charset) const {
    // Empty input, or input longer than an int can count, gives an empty string.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const unsigned code_page = code_page_of(charset);
    const int in = static_cast<int>(bytes.size());
    // The named charset only when every byte sequence is valid in it (a code
    // page that is not installed fails the same way); otherwise the system's
    // own ANSI code page.
    UINT used = code_page;
    int n = 0;
    if (code_page != CP_ACP) n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), in, nullptr, 0);
    // Example: bytes labelled "utf-8" that are really GBK fail the strict count, so they are
    // decoded in the ANSI code page instead, without the strict flag.
    if (n <= 0) {
        used = CP_ACP;
        n = MultiByteToWideChar(used, 0, bytes.data(), in, nullptr, 0);
    }
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    // Uses the same code page and flags as the sizing call, so the count n still fits.
    MultiByteToWideChar(used, used == CP_ACP ? 0 : MB_ERR_INVALID_CHARS, bytes.data(), in, text.data(), n);
    return narrow(text);
}

}  // namespace qz::win32
