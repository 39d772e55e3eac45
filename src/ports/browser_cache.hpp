#pragma once
// The browser's cookie store and URL cache (WinINet, the shell). Win32:
// wininet and shell32. Simulated: a folder of cookie files and a list of cache
// entries, with every call recorded.
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class BrowserCache {
public:
    virtual ~BrowserCache() = default;
    // InternetSetOption(INTERNET_OPTION_END_BROWSER_SESSION).
    virtual void end_browser_session() = 0;
    // The current user's Cookies folder (CSIDL_COOKIES); nothing when unknown.
    virtual std::optional<std::string> cookies_folder() = 0;
    // One shell delete of the files matching the pattern, no confirmation, not
    // to the recycle bin. True when the shell reported success.
    virtual bool delete_files(std::string_view pattern) = 0;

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
