#pragma once
// The network journal's folder on Windows (the JournalFolder port): opened
// once without following a link and checked on that handle (not a reparse
// point; owner Administrators or SYSTEM; no one else may write, create,
// delete or change permissions in it), kept open without delete sharing for
// the rest of the run so it cannot be renamed or swapped, and its files opened
// relative to that handle with FILE_OPEN_REPARSE_POINT: a link planted in the
// place of the journal, its temporary file or its ".bad" copy is replaced or
// deleted itself, never written through.
#include <windows.h>

#include <string>

#include "platform/win32/handles.hpp"
#include "ports/system.hpp"

namespace qz::win32 {

class Win32JournalFolder : public JournalFolder {
public:
    // folder: a full path on a drive ("C:\ProgramData\qzadslclient").
    explicit Win32JournalFolder(std::wstring folder);
    Found open() override;
    bool move_aside() override;
    bool create() override;
    qz::Files& files() override { return files_; }
    const std::wstring& folder() const { return folder_; }

    // Whether a folder's owner and DACL are the administrators' alone: the
    // owner is Administrators or SYSTEM, the DACL exists, and no allowing
    // entry for anyone else grants a right to write, add, delete or change
    // permissions or owner (inherit-only entries included: they become the
    // files' own).
    static bool trusted_security(PSID owner, PACL dacl);

    // File names in the folder (no path): opened relative to its handle.
    class FolderFiles final : public qz::Files {
    public:
        explicit FolderFiles(const KernelHandle& dir) : dir_(dir) {}
        bool delete_file(std::string_view name) override;
        bool exists(std::string_view name) override;
        std::optional<std::string> read(std::string_view name) override;
        // "<name>.tmp" is made new (a leftover, link or not, is deleted
        // first), written, flushed and renamed over the name.
        bool write_atomic(std::string_view name, std::string_view bytes) override;

    private:
        const KernelHandle& dir_;
    };

private:
    std::wstring folder_;
    KernelHandle dir_;
    FolderFiles files_{dir_};
};

// The product's journal folder: "<common application data>\qzadslclient".
std::wstring journal_folder_path();

}  // namespace qz::win32
