#include "platform/sim/sim_browser_cache.hpp"

#include <algorithm>
#include <cctype>

namespace qz {

bool SimBrowserCache::delete_files(std::string_view pattern) {
    log.push_back("delete files " + std::string(pattern));
    // "<folder>\*.<ext>": the files directly in the folder with that extension
    auto star = pattern.rfind("\\*");
    if (star == std::string_view::npos) return false;
    std::string dir(pattern.substr(0, star + 1));
    std::string ext(pattern.substr(star + 2));
    auto lower = [](std::string s) {
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::size_t removed = 0;
    for (auto it = files.begin(); it != files.end();) {
        const std::string& f = *it;
        bool in_dir = f.size() > dir.size() && lower(f.substr(0, dir.size())) == lower(dir) &&
                      f.find('\\', dir.size()) == std::string::npos;
        bool match = in_dir && f.size() >= ext.size() && lower(f.substr(f.size() - ext.size())) == lower(ext);
        if (match) {
            it = files.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed > 0;
}

BrowserCache::Step SimBrowserCache::step_at(std::size_t i) {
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
