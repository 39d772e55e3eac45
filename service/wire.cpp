/*
 * Decodes form and query text into ordered name/value pairs, converts text between UTF-8 and other
 * charsets with iconv, and writes text as JSON string literals. parse_fields splits on '&',
 * percent-decodes each side, and reads any result that is not valid UTF-8 as GBK through to_utf8.
 * utf8_sequence is the one UTF-8 reader: valid_utf8, json_string and convert's skipping of a bad
 * character all step through text with it. Calls share no state; each conversion opens and closes
 * its own iconv descriptor.
 */
#include "wire.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace qzsvc {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence starting at text[i], 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned cp = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text counts as invalid rather than being read past the
    // end.
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms are rejected: C0 80 decodes to 0 with n = 2, which is below 0x80, so it
    // returns 0. Values above U+10FFFF are rejected too.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    // UTF-16 surrogate code points are not valid in UTF-8.
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

std::string convert(std::string_view in, const std::string& to, const std::string& from, std::string_view bad) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // When iconv does not know the charset pair, the input comes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    char buf[4096];
    // The POSIX iconv call takes a non-const char** for its input, though it only reads through
    // it.
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means the buffer is full; its bytes were appended above, so the loop goes
            // on with an empty buffer.
            if (errno == E2BIG) continue;
            // An unconvertible or broken character: substitute and skip it.
            out.append(bad);
            std::size_t skip = 1;
            // From UTF-8 the whole broken sequence is skipped, or one byte when none can be read.
            // Otherwise a byte of 0x81 or more is taken as the first of a two-byte character.
            if (from == "UTF-8") {
                std::string_view rest(src, left);
                skip = utf8_sequence(rest, 0);
                if (skip == 0) skip = 1;
            } else if (left >= 2 && static_cast<unsigned char>(*src) >= 0x81) {
                skip = 2;
            }
            if (skip > left) skip = left;
            src += skip;
            left -= skip;
            // Resets the conversion state, so the next call starts clean after the skipped bytes.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    // A call with no input writes any closing shift sequence the target charset needs.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

bool is_utf8_name(const std::string& charset) {
    std::string c;
    // Upper-casing only ASCII letters lets "utf-8" and "Utf8" match.
    for (char ch : charset) c += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    return c == "UTF-8" || c == "UTF8";
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Two characters must follow '%': "%4" at the end of the text has i + 2 == size and is
            // refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // For example "%4A" gives 4 * 16 + 10 = 74, the byte 'J'.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<Fields> parse_fields(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        // With no '&' left, find gives npos and the rest of the text is consumed.
        text.remove_prefix(amp == std::string_view::npos ? text.size() : amp + 1);
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        auto name = percent_decode(piece.substr(0, eq));
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // The GBK reading runs only after decoding, on the whole name or value.
        if (!valid_utf8(*name)) name = to_utf8(*name, "GBK");
        if (!valid_utf8(*value)) value = to_utf8(*value, "GBK");
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string field(const Fields& fields, std::string_view name) {
    // Returns the first match; a repeated name's later values are never returned.
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return {};
}

bool has_field(const Fields& fields, std::string_view name) {
    for (const auto& f : fields)
        if (f.first == name) return true;
    return false;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_sequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string from_utf8(std::string_view utf8, const std::string& charset) {
    if (charset.empty() || is_utf8_name(charset)) return std::string(utf8);
    return convert(utf8, charset, "UTF-8", "?");
}

std::string to_utf8(std::string_view bytes, const std::string& charset) {
    if (charset.empty() || is_utf8_name(charset)) return std::string(bytes);
    return convert(bytes, "UTF-8", charset, "\xEF\xBF\xBD");
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = utf8_sequence(text, i);
        char esc[8];
        if (n == 0) {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
            continue;
        }
        // Valid multi-byte characters are copied unescaped.
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace qzsvc
