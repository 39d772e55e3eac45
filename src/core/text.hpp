#pragma once
// Text, digest and decoding routines shared by every subsystem. Pure functions
// of their input, safe from any thread. Text is UTF-8 in std::string; where a
// routine counts characters it counts UTF-16 code units, as Windows does.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class Md5;
struct Profile;

// UTF-16 code units of a UTF-8 text (a character outside the BMP counts 2).
std::size_t utf16_length(std::string_view utf8);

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
// Leading and trailing characters <= U+0020 removed (Delphi's Trim).
std::string trim(std::string_view text);

// MD5 of the text's UTF-8 bytes, 32 lowercase hexadecimal characters.
std::string md5hex(const Md5& md5, std::string_view text);

// Base64 decoding with the client's final-group rules; the result holds one
// byte per decoded byte, so it can be decoded again (a scrambled value is
// base64 of base64 of ...). Characters outside the alphabet are not checked:
// they decode as if they were "A". base64encode is the inverse, for the
// stand-in service and tests.
std::string base64decode(std::string_view text);
std::string base64encode(std::string_view bytes);

// The service's scrambled formats (constants from the profile).
std::string decodeaddress(const Profile& profile, std::string_view scrambled);
std::string decodepassword(const Profile& profile, std::string_view scrambled);
// Inverses, used by the stand-in service and tests. prefix_filler supplies the
// characters discarded by decodepassword (it is padded or cut to the length).
std::string encodeaddress(const Profile& profile, std::string_view plain);
std::string encodepassword(const Profile& profile, std::string_view plain, std::string_view prefix_filler = "qzqzqzqzqz");

}  // namespace qz
