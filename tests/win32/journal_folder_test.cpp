// The journal's folder on Windows: only a folder this run made, or one of
// the administrators' that no one else may write in, is used; a planted
// folder or a link in its place is renamed aside (never deleted, never
// followed) and its journal never read; a link planted in the place of the
// journal's temporary file, its ".bad" copy or the journal itself is replaced
// or deleted, never written through. And one running copy: a squatted lock
// name does not stop the client, a running copy that does not answer is told
// apart from one that comes forward.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <string>
#include <thread>

#include "netenv/journal.hpp"
#include "netenv/journal_folder.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/journal_folder.hpp"
#include "platform/win32/wide.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

std::optional<std::string> read_whole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    const BOOL ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

bool write_whole(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// Runs a Unix program under Wine (Wine does not wait for one) and waits
// until done() holds, 5 s at most.
template <typename Done>
bool run_unix(std::wstring program, std::wstring command, Done done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return false;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    for (int i = 0; i < 100; ++i) {
        if (done()) return true;
        Sleep(50);
    }
    return false;
}

std::wstring unix_path(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unix_name = to_unix ? to_unix(path.c_str()) : nullptr;
    if (!unix_name) return {};
    std::wstring out = widen(unix_name);
    HeapFree(GetProcessHeap(), 0, unix_name);
    return out;
}

// A symbolic link at `link` to `target`. Wine makes none itself (its
// CreateSymbolicLinkW reports success and makes nothing), so there the
// link is a Unix one, made by /bin/ln; Wine opens such a link as what it
// points to, as Windows opens a symbolic link or junction without
// FILE_OPEN_REPARSE_POINT.
bool plant_link(const std::wstring& link, const std::wstring& target, bool directory) {
    if (!test::running_under_wine())
        return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                   directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) != 0;
    const std::wstring unix_link = unix_path(link), unix_target = unix_path(target);
    if (unix_link.empty() || unix_target.empty()) return false;
    return run_unix(L"Z:\\bin\\ln", L"Z:\\bin\\ln -s \"" + unix_target + L"\" \"" + unix_link + L"\"",
                    [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// A folder as an ordinary user could leave it: everyone may change it.
bool plant_folder(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const bool ok = CreateDirectoryW(path.c_str(), &sa) != 0;
    LocalFree(sd);
    return ok;
}

std::vector<std::wstring> entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void remove_tree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A link is removed itself; under Wine a Unix link to a folder reads as
    // the folder, so its name is taken off without looking inside.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !RemoveDirectoryW(path.c_str()))
        for (const auto& name : entries(path)) remove_tree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
}

class Win32JournalFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        base_ = std::wstring(temp) + widen(test::unique_name("qz-journal-folder"));
        ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
        folder_ = base_ + L"\\qzadslclient";
        outside_ = base_ + L"\\outside";
        ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
    }
    void TearDown() override {
        // Under Wine a Unix link reads as what it points to: rm takes the
        // links off themselves.
        if (test::running_under_wine()) {
            const std::wstring unix_base = unix_path(base_);
            if (!unix_base.empty() &&
                run_unix(L"Z:\\bin\\rm", L"Z:\\bin\\rm -rf \"" + unix_base + L"\"",
                         [&] { return GetFileAttributesW(base_.c_str()) == INVALID_FILE_ATTRIBUTES; }))
                return;
        }
        // links first, so nothing is removed through one
        for (const auto& name : entries(base_)) {
            const std::wstring path = base_ + L"\\" + name;
            if (name != L"outside") remove_tree(path);
        }
        remove_tree(outside_);
        RemoveDirectoryW(base_.c_str());
    }
    // The folders moved aside, by their names.
    std::vector<std::wstring> aside() const {
        std::vector<std::wstring> out;
        for (const auto& name : entries(base_))
            if (name.rfind(L"qzadslclient.untrusted-", 0) == 0) out.push_back(base_ + L"\\" + name);
        return out;
    }
    std::wstring base_, folder_, outside_;
};

TEST_F(Win32JournalFolderTest, AFolderItMakesIsUsedAndItsFilesAreItsOwn) {
    Win32JournalFolder folder(folder_);
    ASSERT_EQ(folder.open(), JournalFolder::Found::Missing);
    const JournalFolderChoice choice = choose_journal_folder(folder);
    EXPECT_TRUE(choice.trusted);
    EXPECT_FALSE(choice.replay);
    EXPECT_FALSE(choice.moved_aside);
    Files& files = folder.files();
    ASSERT_TRUE(files.write_atomic("netenv.journal", "first"));
    ASSERT_TRUE(files.write_atomic("netenv.journal", "second, longer"));
    EXPECT_EQ(read_whole(folder_ + L"\\netenv.journal"), std::optional<std::string>("second, longer"));
    EXPECT_EQ(files.read("netenv.journal"), std::optional<std::string>("second, longer"));
    EXPECT_TRUE(files.exists("netenv.journal"));
    EXPECT_EQ(entries(folder_), std::vector<std::wstring>{L"netenv.journal"});   // no temporary left
    EXPECT_TRUE(files.delete_file("netenv.journal"));
    EXPECT_FALSE(files.exists("netenv.journal"));
    EXPECT_FALSE(files.read("netenv.journal"));
    // Names only: nothing outside the folder is reached.
    ASSERT_TRUE(write_whole(outside_ + L"\\victim", "victim"));
    for (const char* name : {"..\\outside\\victim", "../outside/victim", "a:b", "", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(files.write_atomic(name, "x"));
        EXPECT_FALSE(files.read(name));
        EXPECT_FALSE(files.delete_file(name));
    }
    EXPECT_EQ(read_whole(outside_ + L"\\victim"), std::optional<std::string>("victim"));
    // The folder is held: it cannot be renamed under the client.
    HANDLE rename = CreateFileW(folder_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(rename, INVALID_HANDLE_VALUE);
    if (rename != INVALID_HANDLE_VALUE) CloseHandle(rename);
}

// A folder an ordinary user made first, with a journal of theirs in it: it
// goes aside as it is, a fresh folder takes its place, nothing of it is read.
TEST_F(Win32JournalFolderTest, APlantedFolderGoesAsideWithItsJournalUnread) {
    ASSERT_TRUE(plant_folder(folder_));
    ASSERT_TRUE(write_whole(folder_ + L"\\netenv.journal", "planted"));
    Win32JournalFolder folder(folder_);
    const JournalFolderChoice choice = choose_journal_folder(folder);
    EXPECT_TRUE(choice.trusted);
    EXPECT_FALSE(choice.replay);
    EXPECT_TRUE(choice.moved_aside);
    const auto moved = aside();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(read_whole(moved[0] + L"\\netenv.journal"), std::optional<std::string>("planted"));   // kept
    EXPECT_TRUE(entries(folder_).empty());
    EXPECT_FALSE(folder.files().read("netenv.journal"));
    ASSERT_TRUE(folder.files().write_atomic("netenv.journal", "ours"));
    EXPECT_EQ(read_whole(moved[0] + L"\\netenv.journal"), std::optional<std::string>("planted"));
}

// A file in the folder's place goes aside too.
TEST_F(Win32JournalFolderTest, AFileInTheFoldersPlaceGoesAside) {
    ASSERT_TRUE(write_whole(folder_, "not a folder"));
    Win32JournalFolder folder(folder_);
    EXPECT_EQ(folder.open(), JournalFolder::Found::Foreign);
    EXPECT_TRUE(choose_journal_folder(folder).trusted);
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read_whole(aside()[0]), std::optional<std::string>("not a folder"));
    EXPECT_NE(GetFileAttributesW(folder_.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A link in the folder's place, to a folder the user controls: the link is
// renamed itself, or (where the system follows it all the same, as Wine does
// for its Unix links) nothing is renamed and no folder is trusted. Either way
// nothing is read, written or renamed through it.
TEST_F(Win32JournalFolderTest, ALinkInTheFoldersPlaceIsRenamedNotFollowed) {
    ASSERT_TRUE(write_whole(outside_ + L"\\netenv.journal", "planted"));
    if (!plant_link(folder_, outside_, true)) GTEST_SKIP() << "no link could be made here";
    Win32JournalFolder folder(folder_);
    const JournalFolderChoice choice = choose_journal_folder(folder);
    EXPECT_FALSE(choice.replay);
    if (choice.trusted) {
        EXPECT_TRUE(choice.moved_aside);
        ASSERT_TRUE(folder.files().write_atomic("netenv.journal", "ours"));
        EXPECT_EQ(read_whole(folder_ + L"\\netenv.journal"), std::optional<std::string>("ours"));
    } else {
        EXPECT_TRUE(test::running_under_wine());
        EXPECT_FALSE(folder.files().write_atomic("netenv.journal", "ours"));
    }
    EXPECT_EQ(entries(outside_), std::vector<std::wstring>{L"netenv.journal"});
    EXPECT_EQ(read_whole(outside_ + L"\\netenv.journal"), std::optional<std::string>("planted"));
    EXPECT_NE(GetFileAttributesW(outside_.c_str()), INVALID_FILE_ATTRIBUTES);   // not renamed
}

// Links in the place of the temporary file, the ".bad" copy and the journal
// itself: replaced or deleted themselves, or (where the system follows such a
// link all the same, as Wine does for its Unix links) not used at all; the
// file a link points to is never written or deleted.
TEST_F(Win32JournalFolderTest, LinksInTheFolderAreNotWrittenOrDeletedThrough) {
    struct Case {
        const wchar_t* link;       // in the folder
        const char* action;        // what the client does
    };
    const Case cases[] = {
        {L"netenv.journal.tmp", "write"},        // the temporary file of the journal
        {L"netenv.journal.bad.tmp", "bad"},      // the temporary file of its ".bad" copy
        {L"netenv.journal.bad", "bad"},          // the ".bad" copy itself
        {L"netenv.journal", "delete"},           // the journal, deleted
        {L"netenv.journal", "read"},             // the journal, read
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.link) + " " + c.action);
        ++n;
        const std::wstring place = folder_ + std::to_wstring(n);
        Win32JournalFolder folder(place);
        ASSERT_TRUE(choose_journal_folder(folder).trusted);
        const std::wstring victim = outside_ + L"\\victim" + std::to_wstring(n);
        ASSERT_TRUE(write_whole(victim, "victim"));
        const std::wstring link = place + L"\\" + c.link;
        if (!plant_link(link, victim, false)) GTEST_SKIP() << "no link could be made here";
        Files& files = folder.files();
        const std::string_view action = c.action;
        if (action == "write") {
            if (files.write_atomic("netenv.journal", "ours")) {
                EXPECT_EQ(read_whole(place + L"\\netenv.journal"), std::optional<std::string>("ours"));
            }
        } else if (action == "bad") {
            if (files.write_atomic("netenv.journal.bad", "damaged")) {
                EXPECT_EQ(read_whole(place + L"\\netenv.journal.bad"), std::optional<std::string>("damaged"));
            }
        } else if (action == "delete") {
            files.delete_file("netenv.journal");
        } else {
            EXPECT_FALSE(files.read("netenv.journal"));
        }
        EXPECT_EQ(read_whole(victim), std::optional<std::string>("victim"));
    }
}

// The journal itself on the folder's files: written, read back, a damaged
// one set aside as ".bad" in the same folder.
TEST_F(Win32JournalFolderTest, TheJournalKeepsItsRecordsInTheFolder) {
    Win32JournalFolder folder(folder_);
    ASSERT_TRUE(choose_journal_folder(folder).trusted);
    NetJournal journal(folder.files(), "netenv.journal");
    ASSERT_TRUE(journal.record_ras_entry("20240101120000"));
    NetJournal again(folder.files(), "netenv.journal");
    EXPECT_EQ(again.load(), NetJournal::LoadResult::Loaded);
    ASSERT_EQ(again.pending().size(), 1u);
    ASSERT_TRUE(write_whole(folder_ + L"\\netenv.journal", "qz-netenv-journal 1 #00000000\n"));
    NetJournal damaged(folder.files(), "netenv.journal");
    EXPECT_EQ(damaged.load(), NetJournal::LoadResult::Corrupt);
    EXPECT_TRUE(read_whole(folder_ + L"\\netenv.journal.bad"));
}

// Owner and permissions of a folder, as the check sees them.
TEST(JournalFolderSecurity, OnlyTheAdministratorsMayChangeATrustedFolder) {
    struct Case {
        const wchar_t* sddl;
        bool trusted;
    };
    const Case cases[] = {
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        {L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", true},                // users may only read
        {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},                      // a denying entry changes nothing
        {L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", false},       // authenticated users: modify
        {L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;CO)", false},               // creator owner, inherited by files
        {L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false},                    // users may add folders
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", false},           // another owner
        {L"O:BUD:P(A;OICI;FA;;;BA)", false},
        {L"O:BA", false},                                               // no DACL: everyone may
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.sddl));
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorOwner(sd, &owner, &defaulted);
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
        EXPECT_EQ(Win32JournalFolder::trusted_security(owner, present ? dacl : nullptr), c.trusted);
        LocalFree(sd);
    }
}

// The installer makes the folder before the client ever starts, with the
// descriptor written in its script: the client must take that folder as its
// own (owner Administrators, only Administrators and SYSTEM may change it),
// and no one else may do anything in it, nor inherit a right from ProgramData.
TEST(JournalFolderSecurity, TheInstallersFolderIsTheAdministratorsAlone) {
    const std::string script_path =
        std::string(test::running_under_wine() ? "Z:" : "") + QZ_SOURCE_DIR + "/installer/qzadsl.nsi";
    std::ifstream in(script_path);
    ASSERT_TRUE(in) << script_path;
    std::string sddl;
    for (std::string line; std::getline(in, line);) {
        const std::string key = "!define JOURNAL_SDDL \"";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t end = line.find('"', at + key.size());
        ASSERT_NE(end, std::string::npos) << line;
        sddl = line.substr(at + key.size(), end - at - key.size());
    }
    ASSERT_FALSE(sddl.empty()) << "no JOURNAL_SDDL in the installer's script";
    SCOPED_TRACE(sddl);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1, &sd,
                                                                     nullptr));
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorOwner(sd, &owner, &defaulted);
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    GetSecurityDescriptorControl(sd, &control, &revision);
    ASSERT_TRUE(present && dacl);
    EXPECT_TRUE(Win32JournalFolder::trusted_security(owner, dacl));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "rights of ProgramData would be inherited";
    // Every entry allows, and only Administrators or SYSTEM.
    BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins, system_size = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size));
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size));
    EXPECT_TRUE(EqualSid(owner, admins));
    ASSERT_GT(dacl->AceCount, 0u);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        ASSERT_EQ(static_cast<const ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        EXPECT_TRUE(EqualSid(who, admins) || EqualSid(who, system)) << "entry " << i;
    }
    LocalFree(sd);
}

// One running copy: a second lock of the same name is refused.
TEST(InstanceLock, ASecondCopyIsRefused) {
    const std::wstring name = widen(test::unique_name("qz-test-running"));
    Win32InstanceLock first(name);
    ASSERT_TRUE(first.acquire());
    Win32InstanceLock second(name);
    EXPECT_FALSE(second.acquire());
}

// An ordinary user who creates the lock's name first (in the Global
// namespace, with their own permissions) does not keep the client from
// starting: the private namespace is out of their reach, and where the
// system has none, an object not owned by the administrators is not a copy.
TEST(InstanceLock, ASquattedNameDoesNotStopTheClient) {
    const std::wstring name = widen(test::unique_name("qz-test-squatted"));
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE squatter = CreateMutexW(&sa, FALSE, (L"Global\\" + name).c_str());
    LocalFree(sd);
    ASSERT_NE(squatter, nullptr);
    {
        Win32InstanceLock lock(name);
        EXPECT_TRUE(lock.acquire());
        EXPECT_TRUE(lock.in_private_namespace() || lock.squatted());
    }
    CloseHandle(squatter);
}

// The second start asks the running copy's main window to come forward and
// knows whether it answered within the wait.
TEST(InstanceLock, ARunningCopyThatDoesNotAnswerIsToldApart) {
    const UINT message = show_running_copy_message();
    struct Window {
        HWND hwnd = nullptr;
        HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool answers;
    };
    static UINT show = 0;
    show = message;
    WNDCLASSW cls{};
    cls.lpszClassName = L"QzTestRunningCopy";
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == show) return kRunningCopyAnswer;
        return DefWindowProcW(h, m, w, l);
    };
    ASSERT_TRUE(RegisterClassW(&cls) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        Window window;
        window.answers = answers;
        std::thread owner([&window] {
            window.hwnd = CreateWindowExW(0, L"QzTestRunningCopy", L"qz test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
            SetEvent(window.made);
            if (window.answers) {
                MSG msg;
                while (WaitForSingleObject(window.done, 0) != WAIT_OBJECT_0) {
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    MsgWaitForMultipleObjects(1, &window.done, FALSE, 50, QS_ALLINPUT);
                }
            } else {
                WaitForSingleObject(window.done, INFINITE);   // busy: never looks at its messages
            }
            DestroyWindow(window.hwnd);
        });
        WaitForSingleObject(window.made, 5000);
        EXPECT_TRUE(IsWindow(window.hwnd));
        Win32InstanceLock lock(widen(test::unique_name("qz-test-forward")));
        lock.answer_wait_ms = 500;
        lock.window_class = L"QzTestRunningCopy";
        const DWORD start = GetTickCount();
        lock.bring_forward_running_copy();
        EXPECT_EQ(lock.running_copy_answered(), answers);
        EXPECT_LT(GetTickCount() - start, 5000u);
        SetEvent(window.done);
        owner.join();
        CloseHandle(window.made);
        CloseHandle(window.done);
    }
}

}  // namespace
}  // namespace qz::win32
