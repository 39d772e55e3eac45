/*
 * Tests the Win32 RAS adapter. The first tests check the pure conversions: from RasEntry and
 * RasCredentials to the system's RAS structures, from a status result to a reading, and dial
 * events packed into message parameters and back. The dialer tests follow one event's path: RAS
 * calls dial_callback on its own thread with the notifier window as its id, and the event reaches
 * set_notifier's function once this thread dispatches its messages. The live calls are checked
 * only where they return under Wine. The handle owner types are checked for closing on scope exit,
 * after a move, and not after release.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_ras.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

// Two spellings each of a PPTP and an L2TP device. Strategy, options and encryption come from the
// case, while the framing, protocol, dial mode, idle and type fields are expected to be the same
// for every entry.
TEST(RasStructures, EntryCarriesThePppDefaultsAndTheDialsValues) {
    const struct {
        const char* device_name;
        std::uint32_t strategy;
        std::uint32_t options;
        std::uint32_t encryption;
    } cases[] = {
        {"WAN Miniport (PPTP)", kVpnStrategyPptpFirst, kRasOptionsEnhanced, kEncryptionRequireMax},
        {"WAN 微型端口 (PPTP)", kVpnStrategyPptpFirst, kRasOptionsStandard, kEncryptionOptional},
        {"WAN 微型端口 (L2TP)", kVpnStrategyL2tpOnly, kRasOptionsStandard, kEncryptionOptional},
        {"WAN Miniport (L2TP)", kVpnStrategyL2tpOnly, kRasOptionsStandard, kEncryptionOptional},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device_name);
        RasEntry in;
        in.device_name = c.device_name;
        in.vpn_strategy = c.strategy;
        // The phone number is a host name, since the entry is a VPN.
        in.phone_number = "vpn1.example.test";
        in.options = c.options;
        in.encryption_type = c.encryption;
        const RASENTRYW e = fill_rasentry(in);
        // The system checks dwSize to tell which structure version it was given.
        EXPECT_EQ(e.dwSize, sizeof(RASENTRYW));
        EXPECT_EQ(e.dwfOptions, c.options);
        EXPECT_EQ(e.dwfOptions2, 0u);
        EXPECT_EQ(e.dwfNetProtocols, static_cast<DWORD>(RASNP_Ip));
        EXPECT_EQ(e.dwFramingProtocol, static_cast<DWORD>(RASFP_Ppp));
        EXPECT_EQ(e.dwDialMode, static_cast<DWORD>(RASEDM_DialAll));
        EXPECT_EQ(e.dwIdleDisconnectSeconds, static_cast<DWORD>(RASIDS_Disabled));
        EXPECT_EQ(e.dwType, static_cast<DWORD>(RASET_Vpn));
        EXPECT_EQ(e.dwVpnStrategy, c.strategy);
        EXPECT_EQ(e.dwEncryptionType, c.encryption);
        EXPECT_EQ(std::wstring(e.szDeviceType), L"vpn");
        // Non-ASCII device names must survive the conversion to wide text and back.
        EXPECT_EQ(narrow(e.szDeviceName), c.device_name);
        EXPECT_EQ(std::wstring(e.szLocalPhoneNumber), L"vpn1.example.test");
    }
    // The two option words match the RASEO_ bits of the system's header.
    EXPECT_EQ(kRasOptionsEnhanced,
              static_cast<std::uint32_t>(RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway | RASEO_SwCompression |
                                         RASEO_RequireEncryptedPw | RASEO_RequireDataEncryption | RASEO_Custom |
                                         RASEO_PreviewPhoneNumber | RASEO_PreviewUserPw | RASEO_RequireMsCHAP2));
    // The standard word is the enhanced word plus the PAP, CHAP and MS-CHAP bits.
    EXPECT_EQ(kRasOptionsStandard, kRasOptionsEnhanced | static_cast<std::uint32_t>(RASEO_RequirePAP |
                                                                                   RASEO_RequireCHAP |
                                                                                   RASEO_RequireMsCHAP));
    EXPECT_EQ(kEncryptionRequireMax, static_cast<std::uint32_t>(ET_RequireMax));
    EXPECT_EQ(kEncryptionOptional, static_cast<std::uint32_t>(ET_Optional));
    EXPECT_EQ(kVpnStrategyPptpFirst, static_cast<std::uint32_t>(VS_PptpFirst));
    EXPECT_EQ(kVpnStrategyL2tpOnly, static_cast<std::uint32_t>(VS_L2tpOnly));
}

// The system's text fields hold one character more than each maximum. A length equal to the
// maximum therefore shows the text was cut and still terminated.
TEST(RasStructures, OverlongTextsAreCutAndTerminated) {
    RasEntry in;
    in.phone_number = std::string(400, '9');
    in.device_name = std::string(300, 'd');
    const RASENTRYW e = fill_rasentry(in);
    EXPECT_EQ(std::wcslen(e.szLocalPhoneNumber), static_cast<std::size_t>(RAS_MaxPhoneNumber));
    EXPECT_EQ(std::wcslen(e.szDeviceName), static_cast<std::size_t>(RAS_MaxDeviceName));
    const RASCREDENTIALSW c = fill_credentials({std::string(600, 'u'), std::string(600, 'p')});
    EXPECT_EQ(std::wcslen(c.szUserName), static_cast<std::size_t>(UNLEN));
    EXPECT_EQ(std::wcslen(c.szPassword), static_cast<std::size_t>(PWLEN));
}

TEST(RasStructures, CredentialsAndDialParameters) {
    // The backslash form stays whole in the user name, and the domain is left empty.
    const RasCredentials account{"radiusyun05\\bob", "密码pass1"};
    const RASCREDENTIALSW c = fill_credentials(account);
    EXPECT_EQ(c.dwSize, sizeof(RASCREDENTIALSW));
    EXPECT_EQ(c.dwMask, static_cast<DWORD>(RASCM_UserName | RASCM_Password));
    EXPECT_EQ(std::wstring(c.szUserName), L"radiusyun05\\bob");
    EXPECT_EQ(narrow(c.szPassword), "密码pass1");
    EXPECT_EQ(std::wstring(c.szDomain), L"");

    // Dial parameters name the entry and carry the same account.
    const RASDIALPARAMSW p = fill_dialparams("0101123456", account);
    EXPECT_EQ(p.dwSize, sizeof(RASDIALPARAMSW));
    EXPECT_EQ(std::wstring(p.szEntryName), L"0101123456");
    EXPECT_EQ(std::wstring(p.szPhoneNumber), L"");   // the entry's own number is dialled
    EXPECT_EQ(std::wstring(p.szUserName), L"radiusyun05\\bob");
    EXPECT_EQ(narrow(p.szPassword), "密码pass1");
}

// The status query answers the state the system returns; the error beside it
// is kept apart, so a hang-up reported with an error reads as disconnected
// (the hang-up's poll ends at once) and a failed query as no connection.
TEST(RasStatus, StateAndErrorKeptApart) {
    const struct {
        const char* what;
        DWORD result;
        RASCONNSTATE state;
        DWORD error;
        RasStatusReading expected;
    } cases[] = {
        {"connected", 0, RASCS_Connected, 0, {kRasConnected, 0}},
        {"still authenticating", 0, RASCS_Authenticate, 0, {static_cast<std::uint32_t>(RASCS_Authenticate), 0}},
        {"hung up, with the dial's error", 0, RASCS_Disconnected, 691, {kRasDisconnected, 691}},
        {"failed in authentication", 0, RASCS_Authenticate, 691, {static_cast<std::uint32_t>(RASCS_Authenticate), 691}},
        {"handle no longer valid", ERROR_INVALID_HANDLE, RASCS_Connected, 0,
         {kRasNoConnection, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RASCONNSTATUSW s{};
        s.dwSize = sizeof s;
        s.rasconnstate = c.state;
        s.dwError = c.error;
        EXPECT_EQ(read_status(c.result, s), c.expected);
    }
    EXPECT_EQ(kRasConnected, static_cast<std::uint32_t>(RASCS_Connected));
    EXPECT_EQ(kRasDisconnected, static_cast<std::uint32_t>(RASCS_Disconnected));
}

// Includes a handle wider than 32 bits and an error of 0xFFFF. Each must come back equal after
// packing into WPARAM and LPARAM.
TEST(RasDialEvents, PackedWithTheirConnectionAndBack) {
    const DialEvent events[] = {
        {0x1234, static_cast<std::uint32_t>(RASCS_OpenPort), 0},
        {0x7FFF0000ABCDull, static_cast<std::uint32_t>(RASCS_Connected), 0},
        {0x10002, static_cast<std::uint32_t>(RASCS_Authenticate), 691},
        {0x10003, static_cast<std::uint32_t>(RASCS_Disconnected), 0xFFFF},
    };
    for (const auto& e : events) {
        WPARAM wparam = 0;
        LPARAM lparam = 0;
        pack_dial_event(e, wparam, lparam);
        // On failure, the event's handle is printed to show which event broke.
        EXPECT_EQ(unpack_dial_event(wparam, lparam), e) << e.handle;
    }
}

// RAS calls the notifier on a thread of its own; each event reaches the
// window thread with the connection it belongs to, in order, so a late event
// of an earlier dial is told from one of the current dial.
TEST(Win32RasDialer, NotifierEventsCarryTheirConnection) {
    Win32RasDialer ras;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
    ras.set_notifier([&](std::uint64_t handle, std::uint32_t value) { seen.emplace_back(handle, value); });
    HWND window = ras.notifier_window();
    ASSERT_NE(window, nullptr);
    // The notifier window handle is the callback id. dial_callback uses it to find where to send
    // events.
    const auto id = reinterpret_cast<ULONG_PTR>(window);
    // The worker thread interleaves two connections, 0x111 and 0x222, to check that each event
    // keeps its own handle and order.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            const auto window_id = *static_cast<ULONG_PTR*>(param);
            dial_callback(window_id, 1, reinterpret_cast<HRASCONN>(0x111), 0, RASCS_Authenticate, 0, 0);
            dial_callback(window_id, 1, reinterpret_cast<HRASCONN>(0x222), 0, RASCS_OpenPort, 0, 0);
            // With a nonzero error, the notifier receives the error (691) as the value instead of
            // the state.
            dial_callback(window_id, 1, reinterpret_cast<HRASCONN>(0x111), 0, RASCS_Authenticate, 691, 0);
            dial_callback(window_id, 1, reinterpret_cast<HRASCONN>(0x222), 0, RASCS_Connected, 0, 0);
            return 0;
        },
        const_cast<ULONG_PTR*>(&id), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waits at most five seconds for the worker to finish.
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {
        {0x111, static_cast<std::uint32_t>(RASCS_Authenticate)},
        {0x222, static_cast<std::uint32_t>(RASCS_OpenPort)},
        {0x111, 691u},
        {0x222, kRasConnected},
    };
    EXPECT_EQ(seen, expected);
}

TEST(RasPhonebook, AllUsersPhonebookUnderCommonApplicationData) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder), S_OK);
    // The path is built from the common application data folder as the shell reports it.
    EXPECT_EQ(all_users_phonebook(), std::wstring(folder) + L"\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk");
}

// Only calls that return under Wine (RasGetCredentialsW would end the process there).
TEST(Win32RasDialer, CallsThatAnswerHere) {
    Win32RasDialer ras;
    // Its window is made at the first dial (or asked for), not with it.
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"QzRasNotifier", nullptr), nullptr);
    // Asking for the window is what creates it.
    ASSERT_NE(ras.notifier_window(), nullptr);
    EXPECT_EQ(ras.phonebook(), all_users_phonebook());
    const std::string name = test::unique_name("qztest");
    // Handle 0 is no connection. Status reads kRasNoConnection, and the address and statistics
    // queries return nothing.
    EXPECT_EQ(ras.status(0), kRasNoConnection);
    EXPECT_EQ(ras.client_address(0), std::nullopt);
    EXPECT_EQ(ras.statistics(0), std::nullopt);
    // Hanging up handle 0 is expected to return an error code.
    EXPECT_NE(ras.hang_up(0), 0u);
    EXPECT_FALSE(ras.error_text(691).empty());
    // These results are the ones Wine returns. The numeric codes are checked as given.
    if (test::running_under_wine()) {
        EXPECT_TRUE(running_under_wine());
        RasEntry entry;
        entry.device_name = "WAN 微型端口 (PPTP)";
        entry.phone_number = "127.0.1.5";
        EXPECT_EQ(ras.validate_entry_name(name), 0u);
        EXPECT_EQ(ras.set_entry(name, entry), 0u);
        EXPECT_EQ(ras.set_credentials(name, {"demo", "demo1234"}), 635u);
        RasCredentials out;
        // Here get_credentials returns ERROR_CALL_NOT_IMPLEMENTED, as the test expects, and the
        // process goes on.
        EXPECT_EQ(ras.get_credentials(name, out), static_cast<std::uint32_t>(ERROR_CALL_NOT_IMPLEMENTED));
        std::uint64_t handle = 0;
        // The dial fails and leaves the handle at 0, with no active connection.
        EXPECT_NE(ras.dial(name, {"demo", "demo1234"}, handle), 0u);
        EXPECT_EQ(handle, 0u);
        EXPECT_TRUE(ras.active_connections().empty());
        // The uniquely named entry is deleted, so no test entry stays in the phonebook.
        EXPECT_EQ(ras.delete_entry(name), 0u);
    }
}

// Each owner type closes what it holds at the end of its scope. A moved-from owner is empty, and
// release hands the handle back without closing it.
TEST(Handles, OwnersCloseOnScopeExitUnlessReleased) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        KernelHandle owner(event);
        EXPECT_TRUE(owner);
        KernelHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), event);
    }
    DWORD flags = 0;
    // GetHandleInformation fails on a handle that has been closed.
    EXPECT_FALSE(GetHandleInformation(event, &flags));   // closed by the owner

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        KernelHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(GetHandleInformation(kept, &flags));
    CloseHandle(kept);

    // INVALID_HANDLE_VALUE counts as empty for FileHandle.
    FileHandle none(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(none);

    RegKey key;
    // out() gives RegOpenKeyExW a place to store the opened key, which the owner then holds.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.out()), ERROR_SUCCESS);
    EXPECT_TRUE(key);

    Library kernel(LoadLibraryW(L"kernel32.dll"));
    EXPECT_NE(GetProcAddress(kernel.get(), "GetTickCount"), nullptr);

    GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
    HGDIOBJ raw = brush.get();
    EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
    brush.reset();
    // After reset deletes the brush, GetObjectType returns 0 for the old handle.
    EXPECT_EQ(GetObjectType(raw), 0u);

    // A default RasEntryGuard is not armed, and resetting it returns 0.
    RasEntryGuard disarmed;
    EXPECT_FALSE(disarmed.armed());
    EXPECT_EQ(disarmed.reset(), 0u);
}

}  // namespace
}  // namespace qz::win32
