#pragma once
// The browser's cookie store and URL cache (WinINet, the shell). Win32:
// wininet and shell32. Simulated: a folder of cookie files and a list of cache
// entries, with every call recorded.
#include <string>
#include <string_view>

namespace qz {

class BrowserCache {
public:
    virtual ~BrowserCache() = default;
    // InternetSetOption(INTERNET_OPTION_END_BROWSER_SESSION).
    virtual void end_browser_session() = 0;
    // Deletes the cookie files, "*.txt", directly inside the current user's
    // Cookies folder as the shell names it (FOLDERID_Cookies): files only,
    // never a subfolder or what is inside one, and nothing reached through a
    // link out of that folder. When the shell names no folder, or a path that
    // is not absolute, nothing is deleted (that is not an error). The number
    // of files deleted.
    virtual int delete_cookie_files() = 0;

    // The URL cache walk: first_entry, then next_entry until End or Failed,
    // then end_walk. Entry carries the entry's source URL.
    enum class StepKind { Entry, End, Failed };
    struct Step {
        StepKind kind = StepKind::End;
        std::string source_url;
    };
    virtual Step first_entry() = 0;
    virtual Step next_entry() = 0;
    virtual void end_walk() = 0;
    virtual bool delete_entry(std::string_view source_url) = 0;
};

}  // namespace qz
