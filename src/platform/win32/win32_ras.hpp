#pragma once
// The Remote Access Service over rasapi32 (wide-character API), on the
// all-users phonebook.
//
// The dial is asynchronous with a RasDialFunc2 notifier: RAS calls it on a
// thread of its own with the connection's handle, the new state and an error;
// it posts all three to a message-only window the adapter owns on the window
// thread, and the window procedure hands them to the notifier there. Each
// event names its connection, so the dialling subsystem can tell a late event
// of an earlier dial from one of the current dial. Everything after the post
// runs on the window thread, so no lock guards the dial state.
//
// The status query answers the state the system returns for the connection;
// the error the system reports beside it is kept apart (status_reading), so a
// hang-up reported with an error still reads as disconnected.
//
// Under Wine RasGetCredentialsW is missing (calling it ends the process), so
// get_credentials answers ERROR_CALL_NOT_IMPLEMENTED there without calling it.
#include <windows.h>
#include <ras.h>

#include <string>
#include <string_view>

#include "ports/ras.hpp"

namespace qz::win32 {

// "<common application data>\Microsoft\Network\Connections\Pbk\rasphone.pbk".
std::wstring all_users_phonebook();
// ntdll exports wine_get_version only under Wine.
bool running_under_wine();

// The structures the adapter hands to rasapi32, filled from the port's values
// (pure: tests check them as data). Texts longer than their field are cut.
// The entry starts from the PPP defaults (IP only, IP header compression,
// remote default gateway, PPP framing, dial-all, idle disconnect off) and
// takes the entry's type VPN, device, strategy, phone number, option word and
// encryption type.
RASENTRYW fill_rasentry(const RasEntry& entry);
// User name and password, both marked valid (RASCM_UserName | RASCM_Password).
RASCREDENTIALSW fill_credentials(const RasCredentials& credentials);
// The entry name, its user name and password; the phone number comes from the entry.
RASDIALPARAMSW fill_dialparams(std::string_view entry_name, const RasCredentials& credentials);

// What one status query leaves: the connection's state as the system returns
// it (kRasNoConnection when the query itself fails: no usable connection),
// and apart from it the error the system reports for the connection (or the
// query's own failure code).
struct RasStatusReading {
    std::uint32_t state = kRasNoConnection;
    std::uint32_t error = 0;
    bool operator==(const RasStatusReading&) const = default;
};
// From RasGetConnectStatusW's result and the structure it filled (pure).
RasStatusReading read_status(DWORD result, const RASCONNSTATUSW& status);

// A dial event on its way from the RAS thread to the window thread.
struct DialEvent {
    std::uint64_t handle = 0;   // the connection it belongs to
    std::uint32_t state = 0;    // RASCONNSTATE
    std::uint32_t error = 0;    // 0, or the dial's error code
    bool operator==(const DialEvent&) const = default;
};
// The event in the posted message's parameters and back (pure): the handle in
// wParam, the state and the error in lParam.
void pack_dial_event(const DialEvent& event, WPARAM& wparam, LPARAM& lparam);
DialEvent unpack_dial_event(WPARAM wparam, LPARAM lparam);
// The message the notifier posts to the adapter's window.
UINT dial_event_message();
// The RasDialFunc2 notifier: the callback id is the adapter's window. Runs on
// a RAS thread; only posts.
DWORD WINAPI dial_callback(ULONG_PTR callback_id, DWORD sub_entry, HRASCONN connection, UINT message,
                           RASCONNSTATE state, DWORD error, DWORD extended_error);

class Win32RasDialer : public RasDialer {
public:
    // Creates the notifier window: call on the window thread.
    Win32RasDialer();
    ~Win32RasDialer() override;
    Win32RasDialer(const Win32RasDialer&) = delete;
    Win32RasDialer& operator=(const Win32RasDialer&) = delete;

    void set_notifier(Notifier notifier) override { notifier_ = std::move(notifier); }
    std::uint32_t set_entry(std::string_view name, const RasEntry& entry) override;
    std::uint32_t set_credentials(std::string_view name, const RasCredentials& credentials) override;
    std::uint32_t get_credentials(std::string_view name, RasCredentials& out) override;
    std::uint32_t validate_entry_name(std::string_view name) override;
    std::uint32_t delete_entry(std::string_view name) override;
    std::uint32_t dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) override;
    std::uint32_t status(std::uint64_t handle) override;
    RasStatusReading status_reading(std::uint64_t handle);
    std::uint32_t hang_up(std::uint64_t handle) override;
    std::vector<RasActiveConnection> active_connections() override;
    std::optional<std::string> client_address(std::uint64_t handle) override;
    std::optional<RasStatistics> statistics(std::uint64_t handle) override;
    std::string error_text(std::uint32_t code) override;

    const std::wstring& phonebook() const { return phonebook_; }
    // The window the dial events arrive at (the window thread's), made at
    // the first dial: a start that never dials makes none.
    HWND notifier_window();

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void on_dial_event(const DialEvent& event);

    std::wstring phonebook_;
    HWND window_ = nullptr;
    Notifier notifier_;
};

}  // namespace qz::win32
