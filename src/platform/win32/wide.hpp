#pragma once
// UTF-8 (the core's text) to UTF-16 (the Win32 edge) and back. Invalid input
// becomes U+FFFD; nothing throws.
#include <string>
#include <string_view>

namespace qz::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace qz::win32
