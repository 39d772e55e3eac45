/*
 * Tests the Win32 system adapters one at a time against the real system. The adapters covered are
 * the Winsock name resolver, atomic file writes in a scratch temp folder, the demo's file-backed
 * simulated registry, the web-address filter, the system-folder DLL loader and the program data
 * folder lookup. The last test starts a child copy of this test program to check the process exit
 * code. Win32FilesTest creates the scratch folder in SetUp and empties and removes it in TearDown.
 * entries() lets tests see every name left in it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include "platform/sim/sim_registry.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/journal_folder.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/wide.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

TEST(WinsockResolver, LoopbackNamesAndAddresses) {
    WinsockResolver resolver;
    EXPECT_EQ(resolver.resolve_ipv4("127.0.0.1"), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(resolver.resolve_ipv4("localhost"), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(resolver.resolve_ipv4(""), std::nullopt);
    // Repeated lookups of the same address must keep giving the same answer.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(resolver.resolve_ipv4("127.0.0.2"), std::optional<std::string>("127.0.0.2"));
}

class Win32FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        // GetTempPathW ends with a backslash, so the name is appended directly. The Chinese suffix
        // exercises the wide path conversion.
        dir_ = narrow(temp) + test::unique_name("qzadsl-files") + "-目录";
        ASSERT_TRUE(CreateDirectoryW(widen(dir_).c_str(), nullptr));
    }
    void TearDown() override {
        // Only files at the top level are deleted. RemoveDirectoryW then succeeds only if nothing
        // else was left.
        for (const auto& name : entries()) DeleteFileW(widen(dir_ + "\\" + name).c_str());
        RemoveDirectoryW(widen(dir_).c_str());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        // The "*" pattern lists everything, including "." and "..", which are filtered out below.
        HANDLE search = FindFirstFileW(widen(dir_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = narrow(found.cFileName);
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }
    std::string dir_;
    Win32Files files_;
};

TEST_F(Win32FilesTest, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
    const std::string path = dir_ + "\\route.bat";
    EXPECT_FALSE(files_.exists(path));
    EXPECT_FALSE(files_.read(path));
    // The explicit length keeps the embedded NUL and the text after it. 21 + 2 + 1 + 4 = 28
    // characters, so 29 also takes the literal's final NUL.
    ASSERT_TRUE(files_.write_atomic(path, std::string("first version, longer\r\n\0tail", 29)));
    EXPECT_EQ(files_.read(path), std::optional<std::string>(std::string("first version, longer\r\n\0tail", 29)));
    ASSERT_TRUE(files_.write_atomic(path, "second"));
    EXPECT_EQ(files_.read(path), std::optional<std::string>("second"));
    // An empty write leaves an empty file, which reads back as an empty string, not as missing.
    ASSERT_TRUE(files_.write_atomic(path, ""));
    EXPECT_EQ(files_.read(path), std::optional<std::string>(""));
    // Only the target remains, so no temporary file was left by any of the three writes.
    EXPECT_EQ(entries(), std::vector<std::string>{"route.bat"});
}

// The demo flavour's simulated registry keeps itself in a file beside the
// program: every save replaces that file (Windows' rename does not replace an
// existing file by itself) and leaves no temporary behind.
TEST(SimRegistryFile, EverySaveReplacesTheFile) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::string path = narrow(temp) + test::unique_name("qzadsl-simreg") + ".reg";
    const char* key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{LAN}";
    {
        // The block ends first's lifetime before second opens the same file, so the value must
        // come from the file.
        SimRegistry first(path);
        ASSERT_TRUE(first.create_key(Hive::LocalMachine, key));
        ASSERT_TRUE(first.write_string(Hive::LocalMachine, key, "NameServer", "10.0.0.1"));
        ASSERT_TRUE(first.write_string(Hive::LocalMachine, key, "NameServer", "10.0.0.2"));
    }
    SimRegistry second(path);
    const auto value = second.read(Hive::LocalMachine, key, "NameServer");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, "10.0.0.2");
    // No ".tmp" file may remain after the saves. Both deletes below clean up whichever files
    // exist.
    EXPECT_EQ(GetFileAttributesW(widen(path + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(widen(path).c_str());
    DeleteFileW(widen(path + ".tmp").c_str());
}

TEST_F(Win32FilesTest, ChineseNamesDeleteAndMissingFolders) {
    const std::string path = dir_ + "\\设置.ini";
    ASSERT_TRUE(files_.write_atomic(path, "中文内容"));
    EXPECT_TRUE(files_.exists(path));
    EXPECT_EQ(files_.read(path), std::optional<std::string>("中文内容"));
    // exists is false for a folder, even though the path is present.
    EXPECT_FALSE(files_.exists(dir_));  // a folder is not a file
    EXPECT_TRUE(files_.delete_file(path));
    // A second delete of the same path reports failure.
    EXPECT_FALSE(files_.delete_file(path));
    EXPECT_FALSE(files_.exists(path));
    // Writing into a missing subfolder fails. The empty listing afterwards shows it created
    // nothing.
    EXPECT_FALSE(files_.write_atomic(dir_ + "\\missing\\x.txt", "x"));
    EXPECT_TRUE(entries().empty());
}

TEST(Win32Shell, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://127.0.0.1/qzclient168/top.htm", true},
        {"HTTPS://example.invalid/", true},
        {"http://", false},
        {"file:///C:/windows/system32/calc.exe", false},
        {"C:\\windows\\system32\\calc.exe", false},
        {"calc", false},
        {"", false},
        {" http://127.0.0.1/", false},
    };
    // The cases show that the scheme is matched without regard to case, that something must follow
    // "//", and that a leading space, a file URL or a bare path is refused.
    for (const auto& c : cases) EXPECT_EQ(Win32Shell::is_web_address(c.url), c.web) << c.url;
}

// The test starts its own program again with QZ_EXIT_CHILD set; that copy ends
// itself through the adapter, and the parent reads the exit code.
// System DLLs come from the system folder only; a name with a path is refused.
TEST(SystemLibraries, LoadedFromTheSystemFolderOnly) {
    HMODULE dns = win32::load_system_library(L"dnsapi.dll");
    ASSERT_NE(dns, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(dns, path, MAX_PATH);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The loaded module's path must begin with the system folder, compared without regard to case.
    EXPECT_EQ(_wcsnicmp(path, system, wcslen(system)), 0) << win32::narrow(path);
    FreeLibrary(dns);
    // Relative paths, absolute paths, forward slashes and an empty name all give a null module.
    for (const wchar_t* bad : {L"..\\dnsapi.dll", L"C:\\x\\dnsapi.dll", L"sub/dnsapi.dll", L""})
        EXPECT_EQ(win32::load_system_library(bad), nullptr);
}

// The common application data folder comes from the profile list, not the
// environment: only "%SystemDrive%" is expanded (to the Windows drive).
TEST(ProgramDataFolder, OnlyTheSystemDriveIsExpanded) {
    struct Case {
        const wchar_t* value;
        const wchar_t* folder;   // "" = not usable (the caller falls back)
    };
    const Case cases[] = {
        {L"%SystemDrive%\\ProgramData", L"D:\\ProgramData"},
        {L"%systemdrive%\\ProgramData\\", L"D:\\ProgramData"},
        {L"E:\\Data\\Common", L"E:\\Data\\Common"},
        {L"C:\\", L"C:\\"},
        {L"%ProgramData%", L""},                        // from the environment
        {L"%SystemDrive%\\%USERNAME%\\Data", L""},
        {L"%SystemDrive%ProgramData", L""},             // no separator after the drive
        {L"ProgramData", L""},
        {L"\\\\server\\share", L""},
        {L"", L""},
    };
    // L"D:" is the drive used to expand %SystemDrive%. The cases show a trailing backslash removed
    // except on a bare root such as "C:\\".
    for (const Case& c : cases)
        EXPECT_EQ(win32::program_data_in_profile_list(c.value, L"D:"), std::wstring(c.folder)) << win32::narrow(c.value);
}

// The shell names the same folder (the client asks the registry, so the start
// does not load the shell), and the journal's folder is in it.
TEST(ProgramDataFolder, TheSameFolderTheShellNames) {
    wchar_t shell[MAX_PATH] = {};
    // The shell's answer is the reference the adapter's registry-based lookup must match.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell), S_OK);
    EXPECT_EQ(_wcsicmp(win32::program_data_folder().c_str(), shell), 0) << win32::narrow(win32::program_data_folder());
    // The journal folder is qzadslclient directly under the common application data folder.
    EXPECT_EQ(_wcsicmp(win32::journal_folder_path().c_str(), (std::wstring(shell) + L"\\qzadslclient").c_str()), 0);
}

TEST(Win32Process, ExitEndsTheProcessWithTheCode) {
    // The child branch: exit must end the process, so reaching the next line is a failure.
    if (GetEnvironmentVariableW(L"QZ_EXIT_CHILD", nullptr, 0) != 0) {
        Win32Process().exit(42);
        ADD_FAILURE() << "still running after exit";
        return;
    }
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // The filter makes the child run only this test, which takes the branch above.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32Process.ExitEndsTheProcessWithTheCode";
    // The child inherits the environment because a null environment block is passed. The variable
    // is cleared right after CreateProcessW so the parent is unaffected.
    ASSERT_TRUE(SetEnvironmentVariableW(L"QZ_EXIT_CHILD", L"1"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"QZ_EXIT_CHILD", nullptr);
    ASSERT_TRUE(started);
    // Waits at most 30 seconds for the child before the exit code is read.
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace qz::win32
