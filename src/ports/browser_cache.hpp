#pragma once
// The browser's cookie store and URL cache (WinINet, the shell). Win32:
// wininet and shell32. Simulated: a folder of cookie files and a list of cache
// entries, with every call recorded.
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The current user's Cookies folder as the shell names it, and what decides
// whether the elevated client may clean it (the decision is the caller's:
// the folder's name comes from the user's own key, which any program of the
// user can change).
struct CookieFolder {
    std::string path;              // absolute, long form, no closing backslash
    std::string profile;           // the user's profile folder, the same form; empty when unknown
    bool owned_by_user = false;    // the folder's owner is the user the program runs for
};

class BrowserCache {
public:
    virtual ~BrowserCache() = default;
    // InternetSetOption(INTERNET_OPTION_END_BROWSER_SESSION).
    virtual void end_browser_session() = 0;
    // The shell's Cookies folder (FOLDERID_Cookies) with the profile folder
    // (FOLDERID_Profile) and its owner; nothing when the shell names no
    // folder, or a path that is not absolute.
    virtual std::optional<CookieFolder> cookie_folder() = 0;
    // Deletes the cookie files, "*.txt", directly inside folder: files only,
    // never a subfolder or what is inside one, and nothing reached through a
    // link out of that folder. A folder that is not absolute deletes
    // nothing. The number of files deleted.
    virtual int delete_cookie_files(std::string_view folder) = 0;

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
