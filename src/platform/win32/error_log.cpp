#include "platform/win32/error_log.hpp"

#include <string>

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace qz::win32 {

void Win32ErrorLog::report(std::string_view where, std::string_view what) noexcept {
    recent_.report(where, what);
    try {
        std::string line = "qzadsl: ";
        line.append(where).append(": ").append(what).append("\n");
        OutputDebugStringW(widen(line).c_str());
    } catch (...) {
        // No memory for the line: it stays in the ring, if there was room.
    }
}

}  // namespace qz::win32
