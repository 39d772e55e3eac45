/*
 * Implements the small system ports on Windows: host lookup through Winsock, whole-file reads and
 * replace-by-rename writes, opening web addresses through the desktop user's shell, and process
 * exit. Paths and host names arrive as UTF-8 and are widened at each call, or turned into the ANSI
 * code page for Winsock. A process-wide atomic counter keeps apart the temporary file names of
 * concurrent writes.
 */
#include "platform/win32/system.hpp"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdio>

#include "core/web_address.hpp"
#include "platform/win32/desktop_shell.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

// Goes from UTF-8 to UTF-16 to the system ANSI code page, the form gethostbyname takes; characters
// with no ANSI form get the code page's default character, and a failure gives an empty string.
std::string to_ansi(std::string_view utf8) {
    const std::wstring wide = widen(utf8);
    if (wide.empty()) return {};
    const int in = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

// Shared by all threads: fetch_add gives each write_atomic call its own number.
std::atomic<unsigned> temp_counter{0};

}  // namespace

std::optional<std::string> WinsockResolver::resolve_ipv4(std::string_view host) {
    const std::string name = to_ansi(host);
    if (name.empty()) return std::nullopt;
    const WinsockSession winsock(MAKEWORD(1, 1));
    if (!winsock.started()) return std::nullopt;
    std::optional<std::string> result;
    {
        // The hostent belongs to Winsock, so the address is copied out while the session is still
        // open.
        const hostent* entry = gethostbyname(name.c_str());
        if (entry && entry->h_addrtype == AF_INET && entry->h_length == 4 && entry->h_addr_list &&
            entry->h_addr_list[0]) {
            const auto* a = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
            result = text;
        }
    }
    return result;
}

bool Win32Files::delete_file(std::string_view path) {
    const std::wstring name = widen(path);
    return !name.empty() && DeleteFileW(name.c_str()) != 0;
}

// A directory of that name counts as absent.
bool Win32Files::exists(std::string_view path) {
    const std::wstring name = widen(path);
    if (name.empty()) return false;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> Win32Files::read(std::string_view path) {
    const std::wstring name = widen(path);
    if (name.empty()) return std::nullopt;
    // Other processes may keep writing, renaming or deleting the file while it is read.
    FileHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        // Reads until ReadFile reports zero bytes; an empty file gives an empty string, not
        // nothing.
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
        if (read == 0) break;
        bytes.append(buffer, read);
    }
    return bytes;
}

bool Win32Files::write_atomic(std::string_view path, std::string_view bytes) {
    const std::wstring name = widen(path);
    if (name.empty()) return false;
    // For example "C:\cfg\a.ini.4120.7.tmp": the process id keeps this name apart from other
    // processes, and the counter keeps it apart from this process's other writes.
    const std::wstring temp = name + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                              std::to_wstring(temp_counter.fetch_add(1)) + L".tmp";
    bool ok;
    {
        FileHandle file(
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        ok = true;
        std::string_view rest = bytes;
        while (ok && !rest.empty()) {
            // WriteFile takes a DWORD length, so at most 1 GiB goes in per call; a call that
            // writes nothing stops the loop.
            const DWORD piece = rest.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest.size());
            DWORD written = 0;
            ok = WriteFile(file.get(), rest.data(), piece, &written, nullptr) != 0 && written > 0;
            if (ok) rest.remove_prefix(written);
        }
        ok = ok && FlushFileBuffers(file.get()) != 0;
        // close runs even after a failed write, and a failed close also fails the write; the move
        // below needs the exclusively opened file closed.
        ok = file.close() && ok;
    }
    ok = ok && MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    // On any failure the temp file is removed and the target is untouched.
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

// The shell opens only what the core calls a web address, whoever asks.
bool Win32Shell::is_web_address(std::string_view url) { return qz::is_web_address(url); }

// Anything that is not a web address returns NotWebAddress without reaching the shell.
OpenResult Win32Shell::open_url(std::string_view url) {
    if (!is_web_address(url)) return OpenResult::NotWebAddress;
    return open_as_desktop_user(widen(url));
}

// A negative code keeps its bits through the UINT cast.
void Win32Process::exit(int code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace qz::win32
