#pragma once
// A simulated browser store: the Cookies folder the shell names, the files of
// the computer (full paths; a file inside a subfolder is "dir\sub\file"), and
// the URL cache entries, every call recorded.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ports/browser_cache.hpp"

namespace qz {

class SimBrowserCache : public BrowserCache {
public:
    void end_browser_session() override { log.push_back("end session"); }
    std::optional<CookieFolder> cookie_folder() override;
    int delete_cookie_files(std::string_view folder) override;
    Step first_entry() override;
    Step next_entry() override;
    void end_walk() override { log.push_back("end walk"); walking_ = false; }
    bool delete_entry(std::string_view source_url) override;

    // What the shell names as the Cookies folder; nothing: no such folder.
    std::optional<std::string> folder = std::string("C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Cookies");
    // The user's profile folder, and whether the Cookies folder is the user's.
    std::string profile = "C:\\Users\\user";
    bool folder_owned_by_user = true;
    std::set<std::string> files;          // full paths
    std::vector<std::string> entries;     // source URLs in cache order
    std::vector<std::string> log;         // "end session", "delete cookies: 2", "delete entry <url>", ...
    // The walk fails (an error other than "no more items") at this entry.
    std::optional<std::size_t> fail_at;

private:
    Step step_at(std::size_t i);
    std::vector<std::string> walk_;
    std::size_t pos_ = 0;
    bool walking_ = false;
};

}  // namespace qz
