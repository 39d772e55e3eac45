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

// The folder the network journal lives in. The client runs elevated and
// replays what the folder holds, so a folder an ordinary user could have made
// or changed is outside input: the adapter opens the folder once without
// following a link, checks that handle (not a link, its owner, who may write
// in it) and opens the files in it relative to that handle, so no link planted
// in place of the folder or of a file in it is followed. What to do about the
// answer is the core's (netenv/journal_folder.hpp).
class JournalFolder {
public:
    virtual ~JournalFolder() = default;
    enum class Found {
        Missing,     // nothing at the folder's place
        Trusted,     // a folder, no link, owned by Administrators or SYSTEM, writable by them only
        Foreign,     // a folder another account owns, or others may write in (or a file in its place)
        Link,        // a link (junction, symbolic link, mount point) in the folder's place
        Unreadable,  // something is there that could not be opened or checked
    };
    // Opens what is at the folder's place and checks it; the handle is kept
    // (and the folder cannot be renamed meanwhile) when the answer is Trusted.
    virtual Found open() = 0;
    // Renames what is at the folder's place to a fresh name beside it (a link
    // is renamed itself, never followed); nothing is deleted. False when
    // nothing could be renamed.
    virtual bool move_aside() = 0;
    // Makes a new folder that only Administrators and SYSTEM can change and
    // keeps its handle. False when something is (again) in its place.
    virtual bool create() = 0;
    // The files of the opened (or made) folder, by name, opened relative to
    // its handle: a link in a file's place is neither read nor written
    // through, only replaced or deleted itself.
    virtual Files& files() = 0;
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
