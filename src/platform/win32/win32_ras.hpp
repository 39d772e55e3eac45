#pragma once
// The Remote Access Service over rasapi32 (wide-character API), on the
// all-users phonebook.
//
// The dial is asynchronous with a window notifier: RasDialW gets a
// message-only window the adapter owns on the window thread, RAS posts it
// WM_RASDIALEVENT (the registered "RasDialEvent" message, or 0xCCCD) with the
// new state in wParam and an error in lParam, and the window procedure hands
// them to the notifier. Everything runs on the window thread, so no lock
// guards the dial state.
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
    void on_dial_event(WPARAM state, LPARAM error);

    std::wstring phonebook_;
    HWND window_ = nullptr;
    UINT dial_message_ = 0;
    std::uint64_t dialling_ = 0;   // the handle of the last dial started: the events are its
    Notifier notifier_;
};

}  // namespace qz::win32
