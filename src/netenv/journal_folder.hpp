#pragma once
// Where the network journal may live. The client runs elevated and replays the
// journal at start, so the folder is trusted only when this run made it, or
// when it is a folder (no link) owned by Administrators or SYSTEM that only
// they may write in. Anything else in its place (a folder an ordinary user
// made first, perhaps with a journal of their own in it; a link; a folder
// others may write in) is renamed aside, never deleted, and a fresh folder is
// made; what it held is never replayed. When no trusted folder can be had,
// the journal is not written at all, so the client makes no network change.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "ports/system.hpp"

namespace qz {

struct JournalFolderChoice {
    bool trusted = false;      // the journal can be kept in the folder
    bool replay = false;       // the folder was there and trusted: a journal in it is this client's
    bool moved_aside = false;  // something untrusted was in its place and was renamed
};

// Opens, checks and if need be replaces the folder. A few rounds at most: an
// untrusted folder that comes back in the moment between the rename and the
// making of the fresh one is renamed again.
JournalFolderChoice choose_journal_folder(JournalFolder& folder);

// The journal's file facility, set once the folder is known: the folder's own
// files (opened relative to it), the plain file facility (tests, the demo),
// or nothing, in which case nothing can be read or written and so no network
// change is made.
class JournalFiles : public Files {
public:
    explicit JournalFiles(Files* target) : target_(target) {}
    void use(Files* target) { target_ = target; }
    bool usable() const { return target_ != nullptr; }
    bool delete_file(std::string_view path) override { return target_ && target_->delete_file(path); }
    bool exists(std::string_view path) override { return target_ && target_->exists(path); }
    std::optional<std::string> read(std::string_view path) override {
        return target_ ? target_->read(path) : std::nullopt;
    }
    bool write_atomic(std::string_view path, std::string_view bytes) override {
        return target_ && target_->write_atomic(path, bytes);
    }

private:
    Files* target_;
};

}  // namespace qz
