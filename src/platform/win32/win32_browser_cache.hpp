#pragma once
// The WinINet URL cache and the Cookies folder (shell) as the BrowserCache port.
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handles.hpp"
#include "ports/browser_cache.hpp"

namespace qz::win32 {

class Win32BrowserCache : public BrowserCache {
public:
    void end_browser_session() override;
    // The shell's Cookies folder, the profile folder (FOLDERID_Profile, from
    // the machine's own list of profiles) and whether the Cookies folder's
    // owner (read through any link) is this process's user.
    std::optional<CookieFolder> cookie_folder() override;
    // The *.txt files directly in folder. Each one is opened without
    // following links and deleted through that handle, and only when the
    // system's own name for the open file is the folder's path followed by
    // its name: a folder or file link planted in the user's profile cannot
    // lead the elevated program elsewhere.
    int delete_cookie_files(std::string_view folder) override;
    Step first_entry() override;
    Step next_entry() override;
    void end_walk() override;
    bool delete_entry(std::string_view source_url) override;

    // The current user's Cookies folder (FOLDERID_Cookies), in its long form
    // without a closing backslash; nothing when the shell names none or a
    // path that is not absolute ("X:\..." or "\\server\share\...").
    static std::optional<std::wstring> cookies_folder();

private:
    UrlCacheFind find_;   // the walk under way
};

}  // namespace qz::win32
