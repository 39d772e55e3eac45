// Web addresses are opened only through the desktop's own shell, as the user
// signed in there, never with this (elevated) process's rights. Wine's desktop
// (explorer.exe) implements the whole way, so the tests register a browser of
// their own for http in the prefix for their time (this program, started with
// --qz-record-open) that writes down which process started it: the desktop's
// shell, never this one. With any step made to fail, nothing is opened at all.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/win32/desktop_shell.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/wide.hpp"
#include "ui/win32/web_pane.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

DWORD parent_of(DWORD pid) {
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

// Started as the test's browser: writes "<parent process id> <address>" to
// the file named after --qz-record-open and ends, before any test runs.
[[maybe_unused]] const bool kStartedAsBrowser = [] {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4 || lstrcmpW(argv[1], L"--qz-record-open") != 0) {
        if (argv) LocalFree(argv);
        return false;
    }
    std::ofstream(narrow(argv[2]) + ".tmp") << parent_of(GetCurrentProcessId()) << ' ' << narrow(argv[3]);
    MoveFileW((std::wstring(argv[2]) + L".tmp").c_str(), argv[2]);
    ExitProcess(0);
}();

// The test's browser for http, registered for the current user while the
// fixture lives; what it recorded.
class DesktopShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::running_under_wine()) GTEST_SKIP() << "on Windows the user's own browser would open";
        wchar_t self[MAX_PATH] = {}, temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        record_ = std::wstring(temp) + widen(test::unique_name("qz-opened-by"));
        const std::wstring command = L"\"" + std::wstring(self) + L"\" --qz-record-open \"" + record_ + L"\" \"%1\"";
        // Wine reads the handler of http from the machine's classes only: the
        // prefix's own handler is put back by TearDown.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCommandKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        wchar_t old[1024] = {};
        DWORD size = sizeof old - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            previous_ = old;
        const LONG set = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        ASSERT_EQ(set, ERROR_SUCCESS);
        registered_ = true;
        desktop_step_result() = nullptr;
    }
    void TearDown() override {
        desktop_step_result() = nullptr;
        ui::web_pane_seams() = ui::WebPaneSeams{};
        if (registered_) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommandKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                if (previous_)
                    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_->c_str()),
                                   static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
                else
                    RegDeleteValueW(key, nullptr);
                RegCloseKey(key);
            }
        }
        if (!record_.empty()) DeleteFileW(record_.c_str());
    }
    static std::function<HRESULT(DesktopShellStep, HRESULT)>& desktop_step_result() {
        return desktop_shell_step_result();
    }
    struct Opened {
        DWORD by = 0;
        std::string address;
    };
    // What the test's browser recorded within ms milliseconds, if it was started.
    std::optional<Opened> opened_within(int ms) {
        for (int waited = 0; waited <= ms; waited += 50) {
            std::ifstream in(narrow(record_));
            if (in) {
                Opened o;
                in >> o.by >> o.address;
                return o;
            }
            Sleep(50);
        }
        return std::nullopt;
    }
    // Waits until the desktop's shell answers all the way (Wine's explorer.exe
    // may still be starting for this display); nothing is opened meanwhile.
    static bool shell_answers(int ms) {
        for (int waited = 0; waited <= ms; waited += 250) {
            bool reached = false;
            desktop_step_result() = [&reached](DesktopShellStep step, HRESULT hr) {
                if (step != DesktopShellStep::Proxy) return hr;
                reached = SUCCEEDED(hr);
                return E_FAIL;
            };
            open_as_desktop_user(L"http://127.0.0.1:9/");
            desktop_step_result() = nullptr;
            if (reached) return true;
            Sleep(250);
        }
        return false;
    }
    // The process that owns the desktop window (the desktop's shell).
    static DWORD desktop_process() {
        DWORD pid = 0;
        GetWindowThreadProcessId(GetShellWindow() ? GetShellWindow() : GetDesktopWindow(), &pid);
        return pid;
    }

    static constexpr const wchar_t* kCommandKey = L"Software\\Classes\\http\\shell\\open\\command";
    static constexpr int kStartMs = 10000;   // the desktop's shell starts the browser in its own time
    static constexpr int kAbsentMs = 3000;   // a browser started in its place would have written by now
    std::wstring record_;
    std::optional<std::wstring> previous_;
    bool registered_ = false;
};

TEST_F(DesktopShellTest, TheDesktopsShellStartsTheBrowserNotThisProcess) {
    ASSERT_TRUE(shell_answers(kStartMs)) << "Wine's desktop shell does not answer";
    const std::string url = "http://127.0.0.1:9/qzclient168/top.htm";
    EXPECT_EQ(Win32Shell().open_url(url), OpenResult::Opened);
    const auto opened = opened_within(kStartMs);
    ASSERT_TRUE(opened) << "the browser was not started";
    EXPECT_EQ(opened->address, url);
    EXPECT_NE(opened->by, GetCurrentProcessId()) << "started with this process's rights";
    EXPECT_EQ(opened->by, desktop_process());
}

// With any step of the way refused, nothing is opened: no browser of this
// process's own in its place.
TEST_F(DesktopShellTest, WhereTheDesktopsShellCannotTakeItNothingIsOpened) {
    for (DesktopShellStep refused : {DesktopShellStep::Apartment, DesktopShellStep::ShellWindows,
                                     DesktopShellStep::Desktop, DesktopShellStep::ShellProcess, DesktopShellStep::View,
                                     DesktopShellStep::Application, DesktopShellStep::Proxy}) {
        desktop_step_result() = [refused](DesktopShellStep step, HRESULT hr) { return step == refused ? E_FAIL : hr; };
        EXPECT_EQ(Win32Shell().open_url("http://127.0.0.1:9/"), OpenResult::Unavailable) << int(refused);
    }
    EXPECT_FALSE(opened_within(kAbsentMs)) << "a browser was started anyway";
}

TEST_F(DesktopShellTest, OnlyWebAddressesReachTheShell) {
    for (const char* url : {"calc", "file:///C:/Windows/System32/calc.exe", "C:\\Windows\\System32\\calc.exe", ""})
        EXPECT_EQ(Win32Shell().open_url(url), OpenResult::NotWebAddress) << url;
    EXPECT_FALSE(opened_within(kAbsentMs));
}

// A pane whose browser control cannot be made shows its address as a link.
// Clicking it with no opener set by the program takes the same way; the
// program's own opener gets the address when set.
TEST_F(DesktopShellTest, WebPaneLinkGoesThroughTheDesktopsShell) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    ui::register_web_pane_class();
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
    ui::OleScope ole;
    ui::web_pane_seams().step_result = [](ui::BrowserStep step, HRESULT hr) {
        return step == ui::BrowserStep::Engine ? E_FAIL : hr;   // no HTML engine: the link shows
    };
    HWND pane = CreateWindowExW(WS_EX_CONTROLPARENT, ui::kWebPaneClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 80,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), GetModuleHandleW(nullptr),
                                nullptr);
    ASSERT_NE(pane, nullptr);
    const std::wstring address = L"http://127.0.0.1:9/qzclient168/news.htm";
    SetWindowTextW(pane, address.c_str());
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    HWND link = ui::web_pane_link(pane);
    ASSERT_NE(link, nullptr);
    auto click = [&] {
        NMHDR nm{link, static_cast<UINT_PTR>(GetDlgCtrlID(link)), NM_CLICK};
        SendMessageW(pane, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    };

    ASSERT_TRUE(shell_answers(kStartMs)) << "Wine's desktop shell does not answer";
    click();
    const auto opened = opened_within(kStartMs);
    ASSERT_TRUE(opened) << "the browser was not started";
    EXPECT_EQ(opened->address, narrow(address));
    EXPECT_NE(opened->by, GetCurrentProcessId()) << "started with this process's rights";
    DeleteFileW(record_.c_str());

    desktop_step_result() = [](DesktopShellStep step, HRESULT hr) {
        return step == DesktopShellStep::ShellWindows ? E_FAIL : hr;
    };
    click();
    EXPECT_FALSE(opened_within(kAbsentMs));
    DestroyWindow(parent);
}

}  // namespace
}  // namespace qz::win32
