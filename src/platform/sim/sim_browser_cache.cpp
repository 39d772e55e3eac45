/*
 * Keeps the browser store as plain fields that a test sets and reads. cookie_folder and
 * delete_cookie_files accept only absolute paths, and deletion matches the folder
 * case-insensitively and removes only .txt files lying directly in it. A walk copies entries at
 * first_entry and steps through that copy, so delete_entry during a walk changes entries without
 * shifting the walk's positions.
 */
#include "platform/sim/sim_browser_cache.hpp"

#include <algorithm>
#include <cctype>

namespace qz {

namespace {
std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// "X:\..." or "\\server\share\...".
bool absolute(const std::string& p) {
    bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\';
    bool unc = p.size() >= 5 && p[0] == '\\' && p[1] == '\\' && p[2] != '?' && p[2] != '.' &&
               p.find('\\', 2) != std::string::npos;
    return drive || unc;
}
}  // namespace

std::optional<CookieFolder> SimBrowserCache::cookie_folder() {
    if (!folder || !absolute(*folder)) return std::nullopt;
    return CookieFolder{*folder, profile, folder_owned_by_user};
}

int SimBrowserCache::delete_cookie_files(std::string_view folder_path) {
    int removed = 0;
    if (absolute(std::string(folder_path))) {
        std::string dir(folder_path);
        // The trailing backslash keeps C:\Cookies from matching files in C:\Cookies2.
        if (dir.back() != '\\') dir += '\\';
        const std::string ldir = lower(dir);
        for (auto it = files.begin(); it != files.end();) {
            const std::string f = lower(*it);
            // For example, folder C:\Cookies removes C:\COOKIES\a.TXT but keeps
            // C:\Cookies\sub\b.txt.
            bool direct = f.size() > ldir.size() && f.compare(0, ldir.size(), ldir) == 0 &&
                          f.find('\\', ldir.size()) == std::string::npos;
            bool txt = f.size() >= 4 && f.compare(f.size() - 4, 4, ".txt") == 0;
            if (direct && txt) {
                it = files.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
    }
    // The count is logged even when nothing was removed or the path was rejected.
    log.push_back("delete cookies: " + std::to_string(removed));
    return removed;
}

BrowserCache::Step SimBrowserCache::step_at(std::size_t i) {
    // fail_at is checked before the end, so a fail_at equal to the entry count fails instead of
    // ending.
    if (fail_at && i == *fail_at) return {StepKind::Failed, {}};
    if (i >= walk_.size()) return {StepKind::End, {}};
    return {StepKind::Entry, walk_[i]};
}

BrowserCache::Step SimBrowserCache::first_entry() {
    log.push_back("first entry");
    walk_ = entries;
    pos_ = 0;
    walking_ = true;
    return step_at(pos_);
}

BrowserCache::Step SimBrowserCache::next_entry() {
    // next_entry before first_entry, or after end_walk, fails.
    if (!walking_) return {StepKind::Failed, {}};
    return step_at(++pos_);
}

bool SimBrowserCache::delete_entry(std::string_view source_url) {
    log.push_back("delete entry " + std::string(source_url));
    auto it = std::find(entries.begin(), entries.end(), source_url);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

}  // namespace qz
