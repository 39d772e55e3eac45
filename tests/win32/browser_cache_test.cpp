// The browser cleaning on the real shell and WinINet: the cookie files of the
// shell's Cookies folder and nothing else, and the URL cache walk.
#include <gtest/gtest.h>

#include <windows.h>

#include <wininet.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_browser_cache.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

const wchar_t* const kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void plant_file(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << narrow(path);
    DWORD written = 0;
    WriteFile(f, "cookie", 6, &written, nullptr);
    CloseHandle(f);
}

void remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = dir + L"\\" + name;
            if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                remove_tree(path);
            else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// Runs a Unix program (Wine runs them too) in a folder.
void unix_program(const wchar_t* program, std::wstring command, const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

// A Cookies folder the shell names for this user, planted for the test: the
// user's "User Shell Folders" value points at it, and is put back afterwards.
// Beside it: a folder that is the process's current folder, with a text file.
class CookieCleaning : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        root = std::wstring(temp) + widen(test::unique_name("qz-cookies"));
        while (!root.empty() && root.back() == L'\\') root.pop_back();
        cookies = root + L"\\Cookies";
        work = root + L"\\work";
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(cookies.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((cookies + L"\\x.txt").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((cookies + L"\\Low").c_str(), nullptr));
        for (const auto& f : {cookies + L"\\user@site[1].txt", cookies + L"\\USER@OTHER[2].TXT",
                              cookies + L"\\index.dat", cookies + L"\\x.txt\\inside.txt", cookies + L"\\Low\\deep.txt",
                              work + L"\\current.txt", root + L"\\beside.txt"})
            plant_file(f);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        saved_size = sizeof saved;
        had_value = RegQueryValueExW(key, L"Cookies", nullptr, &saved_type, reinterpret_cast<BYTE*>(saved),
                                     &saved_size) == ERROR_SUCCESS;
        // WinINet reads the shell's folders once, as it loads (its own cookie
        // store among them): it loads here, before the test moves the Cookies
        // folder, so the cache of later tests stays where it was.
        Win32BrowserCache().end_browser_session();
        GetCurrentDirectoryW(MAX_PATH, previous_dir);
        ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
        point_cookies_at(cookies);
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_dir);
        if (key) {
            if (had_value)
                RegSetValueExW(key, L"Cookies", 0, saved_type, reinterpret_cast<const BYTE*>(saved), saved_size);
            else
                RegDeleteValueW(key, L"Cookies");
            RegCloseKey(key);
        }
        if (!root.empty()) remove_tree(root);
    }
    void point_cookies_at(const std::wstring& value) {
        RegSetValueExW(key, L"Cookies", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    // What is left of every planted file, and the subfolder named like one.
    std::set<std::wstring> left() const {
        std::set<std::wstring> out;
        for (const auto& f : {cookies + L"\\user@site[1].txt", cookies + L"\\USER@OTHER[2].TXT",
                              cookies + L"\\index.dat", cookies + L"\\x.txt", cookies + L"\\x.txt\\inside.txt",
                              cookies + L"\\Low\\deep.txt", work + L"\\current.txt", root + L"\\beside.txt"})
            if (exists(f)) out.insert(f.substr(root.size() + 1));
        return out;
    }
    // The cleaning as the connect sequence runs it.
    int clean() {
        Win32BrowserCache cache;
        cache.end_browser_session();
        const auto folder = cache.cookie_folder();
        return folder ? cache.delete_cookie_files(folder->path) : 0;
    }

    std::wstring root, cookies, work;
    HKEY key = nullptr;
    bool had_value = false;
    DWORD saved_type = 0, saved_size = 0;
    wchar_t saved[1024] = {};
    wchar_t previous_dir[MAX_PATH] = {};
};

const std::set<std::wstring> kEverything = {L"Cookies\\user@site[1].txt", L"Cookies\\USER@OTHER[2].TXT",
                                            L"Cookies\\index.dat",        L"Cookies\\x.txt",
                                            L"Cookies\\x.txt\\inside.txt", L"Cookies\\Low\\deep.txt",
                                            L"work\\current.txt",         L"beside.txt"};

TEST_F(CookieCleaning, OnlyTheTextFilesDirectlyInTheCookiesFolderGo) {
    ASSERT_EQ(left(), kEverything);
    // What the decision to clean is made on: the folder as the shell names
    // it, the profile folder, the folder's owner (Wine keeps no owners: every
    // file reads as the user's).
    const auto folder = Win32BrowserCache().cookie_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->path, narrow(cookies));
    EXPECT_FALSE(folder->profile.empty());
    EXPECT_TRUE(folder->owned_by_user);
    EXPECT_EQ(clean(), 2);
    std::set<std::wstring> expected = kEverything;
    expected.erase(L"Cookies\\user@site[1].txt");
    expected.erase(L"Cookies\\USER@OTHER[2].TXT");
    EXPECT_EQ(left(), expected);
    // Nothing left to clean: nothing happens, no error.
    EXPECT_EQ(clean(), 0);
    EXPECT_EQ(left(), expected);
}

// The shell names no usable Cookies folder: a relative name (which would mean
// the current folder's), an empty one, one that does not exist. Nothing is
// deleted anywhere.
TEST_F(CookieCleaning, NoUsableCookiesFolderCleansNothing) {
    for (const std::wstring& value : {std::wstring(L"Cookies"), std::wstring(L"work"), std::wstring(),
                                     root + L"\\missing"}) {
        SCOPED_TRACE(narrow(value));
        point_cookies_at(value);
        // A relative name taken as it stands would reach a planted folder.
        SetCurrentDirectoryW(root.c_str());
        EXPECT_FALSE(Win32BrowserCache::cookies_folder().has_value());
        EXPECT_EQ(clean(), 0);
        EXPECT_EQ(left(), kEverything);
    }
}

// A Cookies folder that is a link to another folder: the files reached
// through it are not in the Cookies folder and stay. Wine makes no links of
// its own (CreateSymbolicLinkW does nothing) but shows a Unix symbolic link
// as one, and runs Unix programs: ln makes it.
TEST_F(CookieCleaning, NothingIsDeletedThroughALinkedCookiesFolder) {
    const std::wstring target = root + L"\\elsewhere";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    plant_file(target + L"\\precious.txt");
    const std::wstring link = root + L"\\linked";
    CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2);
    if (!exists(link) && test::running_under_wine()) {
        unix_program(L"Z:\\bin\\ln", L"ln -s elsewhere linked", root);
        for (int i = 0; i < 50 && !exists(link); ++i) Sleep(100);   // Wine does not wait for its end
    }
    if (!exists(link) || !(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link can be made here";
    ASSERT_TRUE(exists(link + L"\\precious.txt"));
    point_cookies_at(link);
    EXPECT_EQ(clean(), 0);
    EXPECT_TRUE(exists(target + L"\\precious.txt"));
    // Wine cannot delete a Unix link to a folder; rm can.
    if (test::running_under_wine()) {
        unix_program(L"Z:\\bin\\rm", L"rm linked", root);
        for (int i = 0; i < 50 && exists(link); ++i) Sleep(100);
    } else {
        RemoveDirectoryW(link.c_str());
    }
}

// The URL cache walk: entries made through WinINet for loopback addresses (no
// traffic: only the cache's records) are found one by one and deleted.
TEST(UrlCacheWalk, EveryEntryIsFoundAndDeleted) {
    const std::vector<std::wstring> urls = {L"http://127.0.0.1:9/qz-walk-a.css", L"http://127.0.0.1:9/qz-walk-b.js",
                                            L"http://127.0.0.1:9/qz-walk-c.htm"};
    for (const auto& url : urls) {
        wchar_t file[MAX_PATH] = {};
        ASSERT_TRUE(CreateUrlCacheEntryW(url.c_str(), 0, L"tmp", file, 0)) << GetLastError();
        plant_file(file);
        FILETIME never{};
        ASSERT_TRUE(CommitUrlCacheEntryW(url.c_str(), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr,
                                         nullptr))
            << GetLastError();
    }
    Win32BrowserCache cache;
    std::set<std::string> seen;
    auto step = cache.first_entry();
    for (int n = 0; step.kind == BrowserCache::StepKind::Entry && n < 10000; ++n) {
        seen.insert(step.source_url);
        EXPECT_TRUE(cache.delete_entry(step.source_url)) << step.source_url;
        step = cache.next_entry();
    }
    cache.end_walk();
    EXPECT_EQ(step.kind, BrowserCache::StepKind::End);
    for (const auto& url : urls) {
        EXPECT_EQ(seen.count(narrow(url)), 1u) << narrow(url);
        DWORD size = 0;
        EXPECT_FALSE(GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << narrow(url);
    }
    // An empty cache: the walk ends at once.
    step = cache.first_entry();
    EXPECT_EQ(step.kind, BrowserCache::StepKind::End);
    cache.end_walk();
}

}  // namespace
}  // namespace qz::win32
