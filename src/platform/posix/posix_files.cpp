/*
 * Thin POSIX file calls: unlink deletes, stat tests existence, and read loops until end of file.
 * write_atomic writes a temporary file, renames it over the target and syncs the folder. Each path
 * is copied into a std::string to get a terminating zero. EINTR retries the read or write. Any
 * other error gives false or nothing.
 */
#include "platform/posix/posix_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qz {
namespace {

// write may take fewer bytes than asked, so the loop continues from wherever it stopped.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Finds the folder for the directory sync: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool PosixFiles::delete_file(std::string_view path) {
    return ::unlink(std::string(path).c_str()) == 0;
}

bool PosixFiles::exists(std::string_view path) {
    struct stat st {};
    // A directory counts as existing too. Any stat failure, including one caused by permissions,
    // reads as absent.
    return ::stat(std::string(path).c_str(), &st) == 0;
}

std::optional<std::string> PosixFiles::read(std::string_view path) {
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool PosixFiles::write_atomic(std::string_view path, std::string_view bytes) {
    const std::string target(path);
    if (target.empty()) return false;
    // The temporary file sits beside the target so the rename stays within one file system.
    // mkstemp replaces the six X's in place, which is why the name is built in a writable buffer
    // and temp is read back from it.
    std::string temp = target + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    temp.assign(name.data());
    // A replaced file keeps its permissions; a new one stays private to the user.
    struct stat st {};
    bool ok = true;
    // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file
    // type bits.
    if (::stat(target.c_str(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
    // close always runs, so the descriptor is released even after a failed write. Its result
    // counts toward ok as well.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is made durable by syncing the folder.
    const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not change the result, since the file is
    // already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace qz
