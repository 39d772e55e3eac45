/*
 * Text helpers shared by the client: a strict UTF-8 reader and writer, a Content-Type charset
 * parser, splitting and replacing, an MD5 hex digest, base64, and the scrambled address and
 * password formats described by the profile's widths and counts. The scrambled formats are built
 * from segment swaps and base64. Decoding runs the rounds in order, each a swap and then
 * base64decode. Encoding runs them in reverse, each base64encode and then the inverse swap, so
 * decoding an encoded text with the same profile gives the plain text back.
 */
#include "core/text.hpp"

#include <algorithm>

#include "core/profile.hpp"
#include "ports/text.hpp"

namespace qz {

// ---------------------------------------------------------------- UTF-8 / UTF-16

bool utf8_next(std::string_view s, std::size_t& pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The caller must pass pos < s.size(); the lead byte is read without a check.
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    std::size_t len = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above are refused here, since they can only start
    // overlong or out-of-range sequences.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; value = b0 & 0x1F; minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; value = b0 & 0x0F; minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; value = b0 & 0x07; minimum = 0x10000;
    } else {
        // On every failure pos moves by one byte and cp is untouched, so a caller walking the text
        // resynchronises at the next byte.
        ++pos;
        return false;
    }
    if (pos + len > s.size()) {
        ++pos;
        return false;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // minimum refuses overlong forms such as a 3-byte encoding of U+0041, and the other tests
    // refuse values above U+10FFFF and the surrogate range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return false;
    }
    cp = value;
    pos += len;
    return true;
}

void utf8_append(std::string& out, char32_t cp) {
    // cp is not checked: the caller must pass a valid code point, and a value above U+10FFFF would
    // produce a wrong lead byte.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < utf8.size()) {
        // A four-byte sequence counts as two UTF-16 units (a surrogate pair); each other
        // character, and each byte of an invalid sequence, counts as one.
        if (utf8_next(utf8, pos, cp) && cp >= 0x10000)
            units += 2;
        else
            units += 1;
    }
    return units;
}

std::string content_type_charset(std::string_view content_type) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t pos = 0;
    while (pos < content_type.size()) {
        // Only parameters after a ';' are looked at, so the media type itself is never mistaken
        // for a charset.
        std::size_t semi = content_type.find(';', pos);
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
        std::size_t start = pos;
        while (start < content_type.size() && (content_type[start] == ' ' || content_type[start] == '\t')) ++start;
        constexpr std::string_view key = "charset";
        // Skips a parameter too short to hold "charset=" before comparing, so the loop below never
        // reads past the end.
        if (content_type.size() - start < key.size() + 1) continue;
        bool match = true;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (lower(content_type[start + i]) != key[i]) match = false;
        std::size_t eq = start + key.size();
        while (eq < content_type.size() && (content_type[eq] == ' ' || content_type[eq] == '\t')) ++eq;
        // A longer name such as "charsetx=" fails here, since the byte after "charset" is not '='.
        if (!match || eq >= content_type.size() || content_type[eq] != '=') continue;
        std::size_t vbegin = eq + 1;
        while (vbegin < content_type.size() && (content_type[vbegin] == ' ' || content_type[vbegin] == '\t')) ++vbegin;
        std::size_t vend = content_type.find(';', vbegin);
        if (vend == std::string_view::npos) vend = content_type.size();
        std::string_view value = content_type.substr(vbegin, vend - vbegin);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // "text/html; Charset = \"utf-8\"" gives utf-8: the name is matched case-insensitively,
        // blanks around '=' are skipped, and one pair of quotes is removed.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

// ---------------------------------------------------------------- splitting

std::vector<std::string> split_pieces(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    // An empty delimiter gives the whole text as the only piece instead of looping forever.
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(delimiter, pos);
        if (hit == std::string_view::npos) break;
        // Empty pieces are dropped except the last: "a,,b," split by "," gives {"a","b",""}, and
        // ",a" gives {"a"}.
        if (hit > pos) pieces.emplace_back(text.substr(pos, hit - pos));
        pos = hit + delimiter.size();
    }
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

namespace {

// Walks the pieces without building more of them than the result can hold.
template <std::size_t N>
std::array<std::string, N> split_n(std::string_view text, std::string_view delimiter) {
    std::array<std::string, N> out;
    if (delimiter.empty()) {
        out[0] = std::string(text);
        return out;
    }
    std::size_t count = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(delimiter, pos);
        if (hit == std::string_view::npos) break;
        if (hit > pos) {
            out[count++] = std::string(text.substr(pos, hit - pos));
            // Once N pieces are filled, the rest of the text is dropped: split5 of "a,b,c,d,e,f"
            // gives a to e and loses f. Unused slots stay empty.
            if (count == N) return out;
        }
        pos = hit + delimiter.size();
    }
    // count is below N here, since reaching N returned early, so the trailing piece always has a
    // slot.
    out[count] = std::string(text.substr(pos));
    return out;
}

}  // namespace

std::array<std::string, 5> split5(std::string_view text, std::string_view delimiter) {
    return split_n<5>(text, delimiter);
}

std::array<std::string, 10> split10(std::string_view text, std::string_view delimiter) {
    return split_n<10>(text, delimiter);
}

// ---------------------------------------------------------------- small edits

std::string replaceall(std::string_view text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern returns the text unchanged; otherwise the search would never advance.
    if (pattern.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(pattern, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        // Matches are replaced left to right without overlap: "aaa" with pattern "aa" has one
        // replacement, and the last 'a' is kept.
        pos = hit + pattern.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string stripspaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only the space character is removed; tabs and other blanks stay.
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

std::string trim(std::string_view text) {
    // Bytes <= 0x20 in UTF-8 are exactly the characters <= U+0020.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// ---------------------------------------------------------------- digest

std::optional<std::string> md5hex(const Md5& md5, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto d = md5.digest(text);
    // The digest port may fail, and then no text is produced.
    if (!d) return std::nullopt;
    std::string out;
    out.reserve(32);
    // Each byte becomes two lowercase hex digits, high nibble first, giving 32 characters for a
    // 16-byte digest.
    for (std::uint8_t b : *d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// ---------------------------------------------------------------- base64

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    // Bytes outside the alphabet, '=' included, keep the value 0 from zero-initialisation, so
    // base64decode reads them as 'A' instead of refusing them.
    std::array<std::uint8_t, 256> value{};
    constexpr DecodeTable() {
        for (std::size_t i = 0; i < kAlphabet.size(); ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
};
constexpr DecodeTable kDecode;

}  // namespace

std::string base64decode(std::string_view text) {
    std::size_t n = text.size();
    // At most two trailing '=' are removed; no other part of the input is checked.
    if (n > 0 && text[n - 1] == '=') --n;
    if (n > 0 && text[n - 1] == '=') --n;
    const auto v = [&](std::size_t i) -> std::uint32_t { return kDecode.value[static_cast<unsigned char>(text[i])]; };
    std::string out;
    out.reserve(n / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t group = (v(i) << 18) | (v(i + 1) << 12) | (v(i + 2) << 6) | v(i + 3);
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        out.push_back(static_cast<char>((group >> 8) & 0xFF));
        out.push_back(static_cast<char>(group & 0xFF));
    }
    const std::size_t rest = n - i;
    // Left-over characters after the full groups: 2 give one byte, 3 give two bytes. For example,
    // 6 characters after padding removal give 3 + 1 = 4 bytes.
    if (rest == 2) {
        const std::uint32_t group = (v(i) << 18) | (v(i + 1) << 12);
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
    } else if (rest == 3) {
        const std::uint32_t group = (v(i) << 18) | (v(i + 1) << 12) | (v(i + 2) << 6);
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        out.push_back(static_cast<char>((group >> 8) & 0xFF));
    }
    // A lone final character carries fewer than eight bits: it yields nothing.
    return out;
}

std::string base64encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto b = [&](std::size_t i) -> std::uint32_t { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    // One left-over byte becomes two characters plus "==", two become three plus "=", so the
    // output length is always a multiple of 4.
    if (rest == 1) {
        const std::uint32_t group = b(i) << 16;
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (b(i) << 16) | (b(i + 1) << 8);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

// ---------------------------------------------------------------- scrambled formats

namespace {

// Exchanges the first segment of up to w characters with the next segment of
// up to w characters (either may come out short on a short text).
std::string swap_segments(std::string_view text, std::size_t w) {
    // a and b never pass the text's end. For "abcdefg" with w 3, the result is "def" + "abc" + "g"
    // = "defabcg"; with w 5, b is 2, giving "fgabcde".
    const std::size_t a = std::min(w, text.size());
    const std::size_t b = std::min(w, text.size() - a);
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(a, b));
    out.append(text.substr(0, a));
    out.append(text.substr(a + b));
    return out;
}

// The inverse of swap_segments for a text of the same length.
std::string unswap_segments(std::string_view text, std::size_t w) {
    const std::size_t a = std::min(w, text.size());
    const std::size_t b = std::min(w, text.size() - a);
    std::string out;
    out.reserve(text.size());
    // For "fgabcde" with w 5: a 5, b 2, so "abcde" + "fg" restores "abcdefg". This works only when
    // the length equals that of the swapped text.
    out.append(text.substr(b, a));
    out.append(text.substr(0, b));
    out.append(text.substr(a + b));
    return out;
}

std::string swap_and_decode(std::string_view text, int width) {
    // A negative width is clamped to 0, which makes both segments empty, so the text is only
    // decoded.
    return base64decode(swap_segments(text, static_cast<std::size_t>(std::max(width, 0))));
}

std::string encode_and_unswap(std::string_view bytes, int width) {
    return unswap_segments(base64encode(bytes), static_cast<std::size_t>(std::max(width, 0)));
}

}  // namespace

std::string decodeaddress(const Profile& profile, std::string_view scrambled) {
    std::string text(scrambled);
    // Rounds run in table order; encodeaddress runs the same widths in reverse.
    for (int width : profile.address_round_widths) text = swap_and_decode(text, width);
    return text;
}

std::string decodepassword(const Profile& profile, std::string_view scrambled) {
    std::string text(scrambled);
    // All base64 passes come before the rounds, the reverse of encodepassword, which applies them
    // last.
    for (int i = 0; i < profile.password_base64_passes; ++i) text = base64decode(text);
    const auto& widths = profile.password_round_widths;
    for (std::size_t round = 0; round < widths.size(); ++round) {
        // In the prefix round, the prefix is removed before that round's swap. With widths {3,4},
        // prefix round 1 and length 2, the first two characters left after round 0 are dropped,
        // then round 1 runs. A length longer than the text empties it.
        if (static_cast<int>(round) == profile.password_prefix_round) {
            const std::size_t drop =
                std::min(text.size(), static_cast<std::size_t>(std::max(profile.password_prefix_length, 0)));
            text.erase(0, drop);
        }
        text = swap_and_decode(text, widths[round]);
    }
    return text;
}

std::string encodeaddress(const Profile& profile, std::string_view plain) {
    std::string text(plain);
    const auto& widths = profile.address_round_widths;
    for (auto it = widths.rbegin(); it != widths.rend(); ++it) text = encode_and_unswap(text, *it);
    return text;
}

std::string encodepassword(const Profile& profile, std::string_view plain, std::string_view prefix_filler) {
    std::string text(plain);
    const auto& widths = profile.password_round_widths;
    // round counts down from widths.size() - 1 to 0, and the loop does not run for an empty list.
    for (std::size_t round = widths.size(); round-- > 0;) {
        text = encode_and_unswap(text, widths[round]);
        // The prefix is added after the round's encoding, so decodepassword meets it before that
        // round's swap and removes it.
        if (static_cast<int>(round) == profile.password_prefix_round) {
            const std::size_t length = static_cast<std::size_t>(std::max(profile.password_prefix_length, 0));
            std::string prefix;
            prefix.reserve(length);
            for (std::size_t i = 0; i < length; ++i)
                prefix.push_back(prefix_filler.empty() ? 'q' : prefix_filler[i % prefix_filler.size()]);
            text.insert(0, prefix);
        }
    }
    for (int i = 0; i < profile.password_base64_passes; ++i) text = base64encode(text);
    return text;
}

}  // namespace qz
