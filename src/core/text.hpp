#pragma once
// Text, digest and decoding routines shared by every subsystem. Pure functions
// of their input, safe from any thread. Text is UTF-8 in std::string; where a
// routine counts characters it counts UTF-16 code units, as Windows does.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace qz {

class Md5;
struct Profile;

// UTF-16 code units of a UTF-8 text (a character outside the BMP counts 2).
// A byte that does not start a well-formed sequence counts 1, as the
// replacement character it becomes on Windows.
std::size_t utf16_length(std::string_view utf8);

// Reads the character at pos and moves pos past it. Returns false (and moves
// pos by one byte) when the bytes there are not a well-formed UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included).
bool utf8_next(std::string_view utf8, std::size_t& pos, char32_t& code_point);
// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t code_point);

// The charset named by a Content-Type header ("text/html; charset=gbk" gives
// "gbk"), quotes removed; empty when none is named.
std::string content_type_charset(std::string_view content_type);

// The splitting rule: pieces before each delimiter only when not empty; the
// remainder after the last delimiter always (even when empty). When the text
// holds no piece at all, entry 0 receives the whole text.
std::vector<std::string> split_pieces(std::string_view text, std::string_view delimiter);
std::array<std::string, 5> split5(std::string_view text, std::string_view delimiter);
std::array<std::string, 10> split10(std::string_view text, std::string_view delimiter);

// Every occurrence of pattern replaced (case-sensitive); an empty pattern
// changes nothing.
std::string replaceall(std::string_view text, std::string_view pattern, std::string_view replacement);
// Every U+0020 removed; other white space kept.
std::string stripspaces(std::string_view text);
// Leading and trailing characters up to U+0020 (blanks and control characters) removed.
std::string trim(std::string_view text);

// MD5 of the text's UTF-8 bytes, 32 lowercase hexadecimal characters;
// nothing when the system's MD5 provider failed.
std::optional<std::string> md5hex(const Md5& md5, std::string_view text);

// Base64 decoding with the client's final-group rules: up to two trailing "="
// are dropped, whole groups of four give three bytes, a final group of three
// gives two, of two gives one, a lone final character gives nothing. The
// result holds one byte per decoded byte, so it can be decoded again (a
// scrambled value is base64 of base64 of ...). Characters outside the alphabet
// are not checked: they decode as if they were "A". Every byte of the input
// counts as one character. base64encode is the standard padded encoding, the
// inverse, for the stand-in service and tests.
std::string base64decode(std::string_view text);
std::string base64encode(std::string_view bytes);

// The service's scrambled formats (constants from the profile). A
// swap-and-decode round of width w exchanges the first w characters with the
// next w and decodes the result; decodeaddress is one round per
// address_round_widths entry; decodepassword is password_base64_passes plain
// decodes, then one round per password_round_widths entry, the first
// password_prefix_length characters being discarded before round
// password_prefix_round. The input is not checked: malformed input gives
// meaningless bytes. The result is the decoded bytes as they are (UTF-8 when
// the service scrambled UTF-8 text).
std::string decodeaddress(const Profile& profile, std::string_view scrambled);
std::string decodepassword(const Profile& profile, std::string_view scrambled);
// Inverses, used by the stand-in service and tests. prefix_filler supplies the
// characters discarded by decodepassword (it is padded or cut to the length).
std::string encodeaddress(const Profile& profile, std::string_view plain);
std::string encodepassword(const Profile& profile, std::string_view plain, std::string_view prefix_filler = "qzqzqzqzqz");

}  // namespace qz
