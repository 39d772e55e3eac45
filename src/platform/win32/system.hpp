#pragma once
// Small Windows facilities: Winsock name resolution, files, the shell and the
// end of the process.
#include "ports/system.hpp"

namespace qz::win32 {

// WSAStartup(1.1), gethostbyname on the name in the ANSI code page, the first
// IPv4 address; WSACleanup on every path.
class WinsockResolver : public Resolver {
public:
    std::optional<std::string> resolve_ipv4(std::string_view host) override;
};

// Paths are UTF-8. write_atomic writes "<path>.<pid>.<n>.tmp" beside the file,
// flushes it and moves it over the file (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); on any failure the old file is left as it was.
class Win32Files : public Files {
public:
    bool delete_file(std::string_view path) override;
    bool exists(std::string_view path) override;
    std::optional<std::string> read(std::string_view path) override;
    bool write_atomic(std::string_view path, std::string_view bytes) override;
};

// Opens through the desktop's own shell, as the user signed in there
// (open_as_desktop_user, desktop_shell.hpp); never with this process's
// rights. Only http:// and https:// addresses are opened: an address that
// arrives from the network must not name a local program or document.
class Win32Shell : public Shell {
public:
    OpenResult open_url(std::string_view url) override;
    static bool is_web_address(std::string_view url);
};

class Win32Process : public Process {
public:
    void exit(int code) override;
};

}  // namespace qz::win32
