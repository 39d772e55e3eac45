#pragma once
// Small system facilities: name resolution, files, the shell, process end.
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class Resolver {
public:
    virtual ~Resolver() = default;
    // First IPv4 address of a host name as "a.b.c.d", or nothing.
    virtual std::optional<std::string> resolve_ipv4(std::string_view host) = 0;
};

class Files {
public:
    virtual ~Files() = default;
    virtual bool delete_file(std::string_view path) = 0;   // false when missing or not deletable
    virtual bool exists(std::string_view path) = 0;
    virtual std::optional<std::string> read(std::string_view path) = 0;
    // Replaces the file as a whole: written beside it, flushed, renamed over it.
    virtual bool write_atomic(std::string_view path, std::string_view bytes) = 0;
};

// What became of a request to open a web address.
enum class OpenResult {
    Opened,          // handed to the browser of the user signed in at the desktop
    NotWebAddress,   // refused: only http:// and https:// addresses are opened
    Unavailable,     // the desktop's shell could not take it: nothing was opened
};

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a web address in the browser of the user signed in at the desktop,
    // with that user's own rights. The client runs as administrator and a
    // browser it started itself would too, so it is never opened with this
    // process's rights: where the desktop's shell cannot take it, nothing is
    // opened (Unavailable). Win32: the desktop shell's own ShellExecute.
    virtual OpenResult open_url(std::string_view url) = 0;
};

// One running copy per computer: routes and DNS are machine-wide, so a second
// copy must not touch them. Win32: a named mutex in the global namespace and a
// registered window message that asks the running copy to come forward.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Takes the lock for the rest of the process; false when another copy
    // holds it.
    virtual bool acquire() = 0;
    // Asks the copy that holds the lock to bring its window forward.
    virtual void bring_forward_running_copy() = 0;
};

class Process {
public:
    virtual ~Process() = default;
    // Ends the process with the code. The simulated adapter records the call and
    // returns, so callers must return at once after it.
    virtual void exit(int code) = 0;
};

}  // namespace qz
