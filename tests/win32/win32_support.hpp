#pragma once
// Helpers shared by the Windows-side tests.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ports/text.hpp"

namespace qz::test {

// Texts kept as they are (Wine maps none to Traditional characters).
class SameText : public TextMapper {
public:
    std::string to_traditional(std::string_view s) const override { return std::string(s); }
};

// The window procedure of a plain owner or frame window for a view under test.
inline LRESULT CALLBACK plain_window_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// ntdll exports wine_get_version only under Wine.
inline bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A name no other run uses at the same time (process id and a counter).
inline std::string unique_name(std::string_view stem) {
    static unsigned counter = 0;
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace qz::test
