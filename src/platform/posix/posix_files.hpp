#pragma once
// Files on a POSIX file system.
#include "ports/system.hpp"

namespace qz {

class PosixFiles final : public Files {
public:
    bool delete_file(std::string_view path) override;
    bool exists(std::string_view path) override;
    std::optional<std::string> read(std::string_view path) override;
    // Written to a temporary file in the same folder, synced, renamed over the
    // target, and the folder synced; the target is never seen half written.
    bool write_atomic(std::string_view path, std::string_view bytes) override;
};

}  // namespace qz
