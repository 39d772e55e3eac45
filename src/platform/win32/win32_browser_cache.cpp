/*
 * Implements the browser-cache port on WinINet and the file system: ending the WinINet browser
 * session, finding the user's cookie folder and its owner, deleting the ".txt" files in a folder,
 * and walking and deleting URL cache entries. A walk is first_entry, then next_entry until End or
 * Failed, then end_walk. find_ holds the WinINet enumeration handle between those calls, and
 * first_entry restarts any walk in progress. File deletion checks where each opened file really
 * lives before removing it.
 */
#include "platform/win32/win32_browser_cache.hpp"

#include <windows.h>
#include <wininet.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <aclapi.h>

#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

// With a null handle the option applies to WinINet in this whole process.
void Win32BrowserCache::end_browser_session() { InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0); }

namespace {

// Ordinal and case-insensitive, like Windows file names; the lengths must match first.
bool same_text(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// A drive path "C:\..." or a UNC path "\\server\share...": "\\srv\share" passes because a
// backslash follows at index 5, while "\\srv", "\\?\..." and "\\.\..." do not.
bool absolute(std::wstring_view p) {
    const bool drive = p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
                       p[1] == L':' && p[2] == L'\\';
    const bool unc = p.size() >= 5 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'?' && p[2] != L'.' &&
                     p[2] != L'\\' && p.find(L'\\', 2) != std::wstring_view::npos;
    return drive || unc;
}

// The system's own path of an open file, "\\?\" taken off ("\\?\UNC\" back to "\\").
std::optional<std::wstring> final_path(HANDLE file) {
    std::wstring buf(1024, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(file, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        // Otherwise n is the size needed, terminator included, and the buffer is grown once for a
        // second try.
        if (n < buf.size()) {
            buf.resize(n);
            // "\\?\UNC\srv\share\f" becomes "\\srv\share\f": seven characters are dropped and one
            // backslash is put back.
            if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + buf.substr(7);
            if (buf.rfind(L"\\\\?\\", 0) == 0) return buf.substr(4);
            return buf;
        }
        buf.assign(n + 1, L'\0');
    }
    return std::nullopt;
}

// Deletes one file of the folder through a handle that did not follow a link,
// after checking where that handle really is.
bool delete_direct_file(const std::wstring& folder, const std::wstring& name) {
    // A link is opened as itself, never followed, with only the rights to read attributes and to
    // delete.
    const std::wstring path = folder + L"\\" + name;
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder cannot be opened this way.
    FileHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const auto where = final_path(file.get());
    // The normalized final path must equal the path asked for, ignoring case; if any folder on the
    // way led elsewhere, the two differ and nothing is deleted.
    if (!where || !same_text(*where, path)) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    // Marks the file for deletion through the same handle, so the file that was checked is the one
    // removed; it goes once the handles on it close.
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

namespace {

// A known folder of the current user, absolute, in its long form, without a
// closing backslash; nothing otherwise.
std::optional<std::wstring> known_folder(REFKNOWNFOLDERID id) {
    // Frees the CoTaskMem path; the reset below releases it as soon as it has been copied.
    CoTaskMemory<wchar_t> found;
    // The current user's (no token), and only a folder that exists.
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, found.out());
    std::wstring path = SUCCEEDED(hr) && found ? found.get() : L"";
    found.reset();
    if (!absolute(path)) return std::nullopt;
    // Room for the long form; if it would not fit, or the call fails, the path from the shell is
    // kept.
    std::wstring full(path.size() + MAX_PATH, L'\0');
    DWORD n = GetLongPathNameW(path.c_str(), full.data(), DWORD(full.size()));
    if (n > 0 && n < full.size()) path.assign(full.data(), n);
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // Trailing backslashes have been trimmed except on a drive root such as "C:\", and the result
    // is checked again.
    return absolute(path) ? std::optional<std::wstring>(path) : std::nullopt;
}

// Whether the folder's owner (a link followed to its target) is the user of
// this process's token.
bool owned_by_process_user(const std::wstring& folder) {
    // The owner SID points into the descriptor that sd holds, so sd must stay alive until the
    // EqualSid below.
    PSID owner = nullptr;
    LocalMemory<> sd;   // what owner points into
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, sd.out()) != ERROR_SUCCESS)
        return false;
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
    DWORD size = 0;
    // The first call only measures the TOKEN_USER block; any failure other than that lack of room
    // gives false.
    if (!GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::vector<unsigned char> block(size, 0);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, block.data(), size, &size)) return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid;
    // A missing or invalid SID on either side counts as not owned.
    return owner && IsValidSid(owner) && IsValidSid(user) && EqualSid(owner, user);
}

}  // namespace

std::optional<std::wstring> Win32BrowserCache::cookies_folder() { return known_folder(FOLDERID_Cookies); }

// The profile folder is optional and becomes an empty string when it cannot be found;
// owned_by_user is false when the owner cannot be read.
std::optional<CookieFolder> Win32BrowserCache::cookie_folder() {
    const auto folder = cookies_folder();
    if (!folder) return std::nullopt;
    CookieFolder out;
    out.path = narrow(*folder);
    out.profile = narrow(known_folder(FOLDERID_Profile).value_or(std::wstring()));
    out.owned_by_user = owned_by_process_user(*folder);
    return out;
}

int Win32BrowserCache::delete_cookie_files(std::string_view folder_path) {
    const std::wstring folder = widen(folder_path);
    // Relative or device paths delete nothing; one trailing backslash is dropped before names are
    // appended.
    if (!absolute(folder)) return 0;
    const std::wstring dir = folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
    // Every name is read and tested here: the system's own pattern matching
    // would also match short names and reach no further than it.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    {
        FindFileHandle find(FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, 0));
        if (!find) return 0;
        do {
            const std::wstring_view name = data.cFileName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The name must be longer than ".txt" and end in it, in any case; subfolders are
            // skipped.
            if (name.size() > 4 && same_text(name.substr(name.size() - 4), L".txt")) names.emplace_back(name);
        } while (FindNextFileW(find.get(), &data));
    }
    // Deletion starts only after the search handle has closed, and the count covers only files
    // actually removed.
    int deleted = 0;
    for (const auto& name : names)
        if (delete_direct_file(dir, name)) ++deleted;
    return deleted;
}

namespace {
// One entry fetched with a buffer of exactly the size the system asks for.
template <class Fetch>
BrowserCache::Step fetch_entry(Fetch fetch) {
    // Probe call with no buffer: a walk with no entries reports ERROR_NO_MORE_ITEMS, and otherwise
    // the system asks for a size.
    DWORD size = 0;
    fetch(nullptr, &size);
    DWORD err = GetLastError();
    if (err == ERROR_NO_MORE_ITEMS) return {BrowserCache::StepKind::End, {}};
    if (err != ERROR_INSUFFICIENT_BUFFER || size == 0) return {BrowserCache::StepKind::Failed, {}};
    // Exactly the size asked for; an entry without a source URL counts as a failure.
    std::vector<unsigned char> buf(size);
    auto* info = reinterpret_cast<LPINTERNET_CACHE_ENTRY_INFOW>(buf.data());
    if (!fetch(info, &size) || !info->lpszSourceUrlName) return {BrowserCache::StepKind::Failed, {}};
    return {BrowserCache::StepKind::Entry, narrow(info->lpszSourceUrlName)};
}
}  // namespace

BrowserCache::Step Win32BrowserCache::first_entry() {
    end_walk();
    // The probe leaves find_ empty when no handle came back, so the second call opens the walk
    // again with the sized buffer and keeps its handle.
    return fetch_entry([this](LPINTERNET_CACHE_ENTRY_INFOW info, DWORD* size) {
        if (find_) return FindNextUrlCacheEntryW(find_.get(), info, size) != 0;
        find_.reset(FindFirstUrlCacheEntryW(nullptr, info, size));
        return static_cast<bool>(find_);
    });
}

BrowserCache::Step Win32BrowserCache::next_entry() {
    // With no walk open, or one already ended by end_walk, the result is End.
    if (!find_) return {StepKind::End, {}};
    return fetch_entry([this](LPINTERNET_CACHE_ENTRY_INFOW info, DWORD* size) {
        return FindNextUrlCacheEntryW(find_.get(), info, size) != 0;
    });
}

void Win32BrowserCache::end_walk() {
    find_.reset();
}

bool Win32BrowserCache::delete_entry(std::string_view source_url) {
    // Deletes by the source URL in the form the walk returns it.
    std::wstring url = widen(source_url);
    return DeleteUrlCacheEntryW(url.c_str()) != 0;
}

}  // namespace qz::win32
