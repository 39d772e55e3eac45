/*
 * Drives RAS for the dialler port. Entries and credentials go to the all-users phonebook,
 * converted from the port's UTF-8 structs into fixed wide fields by copy_to. A dial runs
 * asynchronously: RasDialW gets dial_callback as a RasDialFunc2, with the notifier window's handle
 * as its callback id. The callback runs on a RAS thread; it packs the connection handle, state and
 * error into a registered window message and posts it. window_proc unpacks the message on the
 * thread that owns the window and passes it to notifier_. Connection handles cross the port as
 * uint64_t.
 */
#include "platform/win32/win32_ras.hpp"
#include "platform/win32/messages.hpp"

#include <raserror.h>

#include <cstdint>
#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/instance.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {
namespace {

// The class name of the message-only window that receives dial events.
constexpr wchar_t kWindowClass[] = L"QzRasNotifier";
constexpr DWORD kNotifierIsFunc2 = 2;   // RasDialW: the notifier is a RasDialFunc2

// Copies text into a fixed WCHAR field, cut to fit, always terminated.
template <std::size_t N>
void copy_to(WCHAR (&field)[N], std::string_view utf8) {
    const std::wstring text = widen(utf8);
    // N - 1 leaves room for the terminator: with N = 257, a 300-character text keeps its first 256
    // characters.
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = L'\0';
}

HRASCONN to_hrasconn(std::uint64_t handle) {
    return reinterpret_cast<HRASCONN>(static_cast<std::uintptr_t>(handle));
}
std::uint64_t from_hrasconn(HRASCONN handle) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// An empty phonebook path is passed as null, which RAS reads as its default phonebook.
const wchar_t* or_null(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

std::wstring all_users_phonebook() {
    return program_data_folder() + L"\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk";
}

bool running_under_wine() {
    // Checked once; the result is cached for every later call.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

RASENTRYW fill_rasentry(const RasEntry& entry) {
    RASENTRYW e{};
    e.dwSize = sizeof e;
    // PPP defaults.
    e.dwfOptions = RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway;
    e.dwfNetProtocols = RASNP_Ip;
    e.dwFramingProtocol = RASFP_Ppp;
    e.dwDialMode = RASEDM_DialAll;
    e.dwIdleDisconnectSeconds = RASIDS_Disabled;
    // The VPN of this dial.
    e.dwType = RASET_Vpn;
    copy_to(e.szDeviceType, entry.device_type);
    copy_to(e.szDeviceName, entry.device_name);
    e.dwVpnStrategy = entry.vpn_strategy;
    copy_to(e.szLocalPhoneNumber, entry.phone_number);
    e.dwfOptions |= entry.options;
    e.dwEncryptionType = entry.encryption_type;
    return e;
}

RASCREDENTIALSW fill_credentials(const RasCredentials& credentials) {
    RASCREDENTIALSW c{};
    c.dwSize = sizeof c;
    // The mask tells RAS that both the user name and the password fields are set.
    c.dwMask = RASCM_UserName | RASCM_Password;
    copy_to(c.szUserName, credentials.user);
    // The password stays in the returned struct; set_credentials zeroes it after use.
    copy_to(c.szPassword, credentials.password);
    return c;
}

RASDIALPARAMSW fill_dialparams(std::string_view entry_name, const RasCredentials& credentials) {
    RASDIALPARAMSW p{};
    p.dwSize = sizeof p;
    copy_to(p.szEntryName, entry_name);
    copy_to(p.szUserName, credentials.user);
    copy_to(p.szPassword, credentials.password);
    return p;
}

RasStatusReading read_status(DWORD result, const RASCONNSTATUSW& status) {
    // The query failed: no usable connection (the handle is gone).
    if (result != 0) return {kRasNoConnection, static_cast<std::uint32_t>(result)};
    return {static_cast<std::uint32_t>(status.rasconnstate), static_cast<std::uint32_t>(status.dwError)};
}

void pack_dial_event(const DialEvent& event, WPARAM& wparam, LPARAM& lparam) {
    wparam = static_cast<WPARAM>(event.handle);
    // On 64-bit builds the error goes in the high 32 bits and the state in the low 32. Example:
    // state 8 with error 691 gives (691 << 32) | 8.
    if constexpr (sizeof(LPARAM) >= 8) {
        lparam = static_cast<LPARAM>((static_cast<std::uint64_t>(event.error) << 32) | event.state);
    } else {
        // 32-bit: a RASCONNSTATE fits 16 bits, a RAS error code too.
        lparam = static_cast<LPARAM>(((event.error & 0xFFFFu) << 16) | (event.state & 0xFFFFu));
    }
}

// This reverses pack_dial_event on the same build, so a posted event comes back unchanged, apart
// from the 16-bit limits on 32-bit builds.
DialEvent unpack_dial_event(WPARAM wparam, LPARAM lparam) {
    DialEvent e;
    e.handle = static_cast<std::uint64_t>(wparam);
    if constexpr (sizeof(LPARAM) >= 8) {
        const auto bits = static_cast<std::uint64_t>(lparam);
        e.state = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
        e.error = static_cast<std::uint32_t>(bits >> 32);
    } else {
        const auto bits = static_cast<std::uint32_t>(lparam);
        e.state = bits & 0xFFFFu;
        e.error = bits >> 16;
    }
    return e;
}

UINT dial_event_message() {
    // RegisterWindowMessageW returns 0 on failure; the fixed fallback value keeps events flowing
    // anyway.
    static const UINT message = [] {
        const UINT m = RegisterWindowMessageW(L"QzRasDialEvent");
        return m != 0 ? m : msg::kRasDialEventFallback;
    }();
    return message;
}

DWORD WINAPI dial_callback(ULONG_PTR callback_id, DWORD, HRASCONN connection, UINT, RASCONNSTATE state, DWORD error,
                           DWORD) {
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    pack_dial_event({from_hrasconn(connection), static_cast<std::uint32_t>(state), static_cast<std::uint32_t>(error)},
                    wparam, lparam);
    // The callback runs on a RAS thread, so it only posts the event without waiting; callback_id
    // carries the notifier window's handle, set by dial.
    PostMessageW(reinterpret_cast<HWND>(callback_id), dial_event_message(), wparam, lparam);
    return 1;   // keep the events coming
}

// The message is registered up front, so its value is fixed before any callback can post it.
Win32RasDialer::Win32RasDialer() : phonebook_(all_users_phonebook()) { dial_event_message(); }

HWND Win32RasDialer::notifier_window() {
    // The window is created once, on the first dial, and belongs to the thread that made it;
    // events are handled only while that thread pumps messages.
    if (window_) return window_;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32RasDialer::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);   // fails harmlessly when a second dialer registers it again
    // this goes in as the create parameter, which window_proc stores from WM_NCCREATE onward.
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    return window_;
}

Win32RasDialer::~Win32RasDialer() {
    if (window_) {
        // The stored pointer is cleared first, so a message handled during DestroyWindow finds no
        // dialer.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK Win32RasDialer::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message that carries the create parameter; any message handled
    // before it finds a null self and goes to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32RasDialer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == dial_event_message()) {
        self->on_dial_event(unpack_dial_event(wparam, lparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32RasDialer::on_dial_event(const DialEvent& event) {
    // The event goes on with the connection it names; the dialling
    // subsystem takes only those of its current dial.
    if (!notifier_ || event.handle == 0) return;
    // The notifier gets one code: the error when there is one, otherwise the connection state.
    notifier_(event.handle, event.error != 0 ? event.error : event.state);
}

std::uint32_t Win32RasDialer::set_entry(std::string_view name, const RasEntry& entry) {
    RASENTRYW e = fill_rasentry(entry);
    return RasSetEntryPropertiesW(or_null(phonebook_), widen(name).c_str(), &e, sizeof e, nullptr, 0);
}

std::uint32_t Win32RasDialer::set_credentials(std::string_view name, const RasCredentials& credentials) {
    RASCREDENTIALSW c = fill_credentials(credentials);
    // FALSE means the credentials are set, not cleared.
    const DWORD code = RasSetCredentialsW(or_null(phonebook_), widen(name).c_str(), &c, FALSE);
    SecureZeroMemory(c.szPassword, sizeof c.szPassword);
    return code;
}

std::uint32_t Win32RasDialer::get_credentials(std::string_view name, RasCredentials& out) {
    // Under Wine the call is not made at all; ERROR_CALL_NOT_IMPLEMENTED is returned at once.
    if (running_under_wine()) return ERROR_CALL_NOT_IMPLEMENTED;
    RASCREDENTIALSW c{};
    c.dwSize = sizeof c;
    c.dwMask = RASCM_UserName | RASCM_Password;
    const DWORD code = RasGetCredentialsW(or_null(phonebook_), widen(name).c_str(), &c);
    if (code == 0) {
        out.user = narrow(c.szUserName);
        out.password = narrow(c.szPassword);
    }
    // The password copy is zeroed whether or not the call succeeded.
    SecureZeroMemory(c.szPassword, sizeof c.szPassword);
    return code;
}

std::uint32_t Win32RasDialer::validate_entry_name(std::string_view name) {
    return RasValidateEntryNameW(or_null(phonebook_), widen(name).c_str());
}

std::uint32_t Win32RasDialer::delete_entry(std::string_view name) {
    return RasDeleteEntryW(or_null(phonebook_), widen(name).c_str());
}

std::uint32_t Win32RasDialer::dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) {
    // Without its window the dial would run to its end on this thread.
    HWND notifier = notifier_window();
    if (!notifier) return ERROR_INVALID_WINDOW_HANDLE;
    RASDIALPARAMSW params = fill_dialparams(name, credentials);
    // The notifier's callback id: the window its events are posted to.
    params.dwCallbackId = reinterpret_cast<ULONG_PTR>(notifier);
    HRASCONN started = nullptr;
    // A dial that fails to start may still hold a handle: it is hung up here.
    const DWORD code = RasDialW(nullptr, or_null(phonebook_), &params, kNotifierIsFunc2,
                                reinterpret_cast<LPVOID>(&dial_callback), &started);
    RasConnectionGuard guard(started);
    SecureZeroMemory(params.szPassword, sizeof params.szPassword);
    if (code != 0) return code;
    if (!guard) return ERROR_INVALID_HANDLE;
    // On success, ownership of the connection passes to the caller, who later ends it with
    // hang_up.
    handle = from_hrasconn(guard.release());
    return 0;
}

RasStatusReading Win32RasDialer::status_reading(std::uint64_t handle) {
    // A zero handle never reaches RAS.
    if (handle == 0) return {kRasNoConnection, ERROR_INVALID_HANDLE};
    RASCONNSTATUSW s{};
    s.dwSize = sizeof s;
    const DWORD result = RasGetConnectStatusW(to_hrasconn(handle), &s);
    return read_status(result, s);
}

// Only the state is kept; the error part of the reading is dropped.
std::uint32_t Win32RasDialer::status(std::uint64_t handle) { return status_reading(handle).state; }

std::uint32_t Win32RasDialer::hang_up(std::uint64_t handle) {
    if (handle == 0) return ERROR_INVALID_HANDLE;
    return RasHangUpW(to_hrasconn(handle));
}

std::vector<RasActiveConnection> Win32RasDialer::active_connections() {
    std::vector<RasActiveConnection> out;
    RASCONNW blank{};
    blank.dwSize = sizeof blank;
    // The first try uses one entry. When it is too small, bytes reports the size needed: for three
    // connections the vector grows to four entries, one spare in case another connection appears.
    std::vector<RASCONNW> conns(1, blank);
    DWORD bytes = sizeof blank;
    DWORD count = 0;
    DWORD code = RasEnumConnectionsW(conns.data(), &bytes, &count);
    if (code == ERROR_BUFFER_TOO_SMALL) {
        conns.assign(bytes / sizeof blank + 1, blank);
        bytes = static_cast<DWORD>(conns.size() * sizeof blank);
        code = RasEnumConnectionsW(conns.data(), &bytes, &count);
    }
    if (code != 0) return out;
    // Both count and the vector's size bound the loop.
    for (DWORD i = 0; i < count && i < conns.size(); ++i)
        out.push_back({from_hrasconn(conns[i].hrasconn), narrow(conns[i].szEntryName)});
    return out;
}

std::optional<std::string> Win32RasDialer::client_address(std::uint64_t handle) {
    if (handle == 0) return std::nullopt;
    RASPPPIPW ip{};
    ip.dwSize = sizeof ip;
    DWORD size = sizeof ip;
    // Both the call and the projection's own dwError must be zero; an empty address also counts as
    // none.
    if (RasGetProjectionInfoW(to_hrasconn(handle), RASP_PppIp, &ip, &size) != 0 || ip.dwError != 0)
        return std::nullopt;
    std::string address = narrow(ip.szIpAddress);
    if (address.empty()) return std::nullopt;
    return address;
}

std::optional<RasStatistics> Win32RasDialer::statistics(std::uint64_t handle) {
    if (handle == 0) return std::nullopt;
    RAS_STATS stats{};
    stats.dwSize = sizeof stats;
    if (RasGetConnectionStatistics(to_hrasconn(handle), &stats) != 0) return std::nullopt;
    // Only the bytes sent and received are reported.
    return RasStatistics{stats.dwBytesXmited, stats.dwBytesRcved};
}

std::string Win32RasDialer::error_text(std::uint32_t code) {
    wchar_t text[512] = {};
    if (RasGetErrorStringW(code, text, static_cast<DWORD>(sizeof text / sizeof text[0])) == 0 && text[0] != L'\0')
        return narrow(text);
    // When RAS has no text for the code, the fallback reads, for example, "RAS error 691".
    return "RAS error " + std::to_string(code);
}

}  // namespace qz::win32
