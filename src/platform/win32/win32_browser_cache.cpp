#include "platform/win32/win32_browser_cache.hpp"

#include <windows.h>
#include <wininet.h>
#include <shlobj.h>
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace qz::win32 {

void Win32BrowserCache::end_browser_session() { InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0); }

std::optional<std::string> Win32BrowserCache::cookies_folder() {
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, CSIDL_COOKIES, &pidl) != S_OK || !pidl) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(pidl, path) != 0;
    CoTaskMemFree(pidl);
    if (!ok) return std::nullopt;
    return narrow(path);
}

bool Win32BrowserCache::delete_files(std::string_view pattern) {
    std::wstring from = widen(pattern);
    from.push_back(L'\0');   // the list ends with a second NUL
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    return SHFileOperationW(&op) == 0;
}

namespace {
// One entry fetched with a buffer of exactly the size the system asks for.
template <class Fetch>
BrowserCache::Step fetch_entry(Fetch fetch) {
    DWORD size = 0;
    fetch(nullptr, &size);
    DWORD err = GetLastError();
    if (err == ERROR_NO_MORE_ITEMS) return {BrowserCache::StepKind::End, {}};
    if (err != ERROR_INSUFFICIENT_BUFFER || size == 0) return {BrowserCache::StepKind::Failed, {}};
    std::vector<unsigned char> buf(size);
    auto* info = reinterpret_cast<LPINTERNET_CACHE_ENTRY_INFOW>(buf.data());
    if (!fetch(info, &size) || !info->lpszSourceUrlName) return {BrowserCache::StepKind::Failed, {}};
    return {BrowserCache::StepKind::Entry, narrow(info->lpszSourceUrlName)};
}
}  // namespace

BrowserCache::Step Win32BrowserCache::first_entry() {
    end_walk();
    return fetch_entry([this](LPINTERNET_CACHE_ENTRY_INFOW info, DWORD* size) {
        if (find_) return FindNextUrlCacheEntryW(find_, info, size) != 0;
        HANDLE h = FindFirstUrlCacheEntryW(nullptr, info, size);
        if (h) {
            find_ = h;
            return true;
        }
        return false;
    });
}

BrowserCache::Step Win32BrowserCache::next_entry() {
    if (!find_) return {StepKind::End, {}};
    return fetch_entry([this](LPINTERNET_CACHE_ENTRY_INFOW info, DWORD* size) {
        return FindNextUrlCacheEntryW(find_, info, size) != 0;
    });
}

void Win32BrowserCache::end_walk() {
    if (find_) FindCloseUrlCache(find_);
    find_ = nullptr;
}

bool Win32BrowserCache::delete_entry(std::string_view source_url) {
    std::wstring url = widen(source_url);
    return DeleteUrlCacheEntryW(url.c_str()) != 0;
}

}  // namespace qz::win32
