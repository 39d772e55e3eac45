#pragma once
// The WinINet URL cache and the Cookies folder (shell) as the BrowserCache port.
#include <vector>

#include "ports/browser_cache.hpp"

namespace qz::win32 {

class Win32BrowserCache : public BrowserCache {
public:
    ~Win32BrowserCache() override { end_walk(); }
    void end_browser_session() override;
    std::optional<std::string> cookies_folder() override;
    bool delete_files(std::string_view pattern) override;
    Step first_entry() override;
    Step next_entry() override;
    void end_walk() override;
    bool delete_entry(std::string_view source_url) override;

private:
    void* find_ = nullptr;   // the enumeration handle
};

}  // namespace qz::win32
