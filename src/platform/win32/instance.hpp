#pragma once
// Process-wide guards of the product: one running copy per computer, the
// administrators-only folder of the network journal, and system DLLs loaded
// from the system folder only.
#include <windows.h>

#include <string>
#include <string_view>

#include "ports/system.hpp"

namespace qz::win32 {

// The machine-wide lock of the product and of the demo flavour (each its own,
// so a demo run never blocks the real client).
inline constexpr const wchar_t* kInstanceMutexName = L"Global\\qzadslclient-running";
inline constexpr const wchar_t* kDemoInstanceMutexName = L"Global\\qzadslclient-demo-running";

// The registered window message a second copy broadcasts: the running copy's
// main window brings itself (or its open dialog) forward.
UINT show_running_copy_message();

// A named mutex held until the process ends. acquire() is false when the
// mutex already exists (another copy holds it) or cannot be created.
class Win32InstanceLock : public InstanceLock {
public:
    explicit Win32InstanceLock(std::wstring name) : name_(std::move(name)) {}
    ~Win32InstanceLock() override;
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;
    bool acquire() override;
    // Lets the running copy take the foreground and broadcasts the message.
    void bring_forward_running_copy() override;

private:
    std::wstring name_;
    HANDLE mutex_ = nullptr;
};

// Creates `folder` (if missing) with a protected DACL that grants full
// control to the Administrators group and SYSTEM only, and makes an existing
// folder the same (owner Administrators, same DACL). False when either
// failed: the folder must then not be trusted.
bool prepare_admin_folder(const std::wstring& folder);

// The computer's common application data folder (ProgramData), as the
// system's profile list under HKEY_LOCAL_MACHINE names it (only
// administrators can change it), "%SystemDrive%" in it being the Windows
// folder's drive; that drive's "\ProgramData" when the list has no usable
// entry. The environment has no say: it must not move the folder an
// elevated client keeps its journal in. Read without the shell, so the
// start does not load it.
std::wstring program_data_folder();
// The folder a profile list's "ProgramData" value names: "%SystemDrive%"
// at its start becomes windows_drive ("C:"); empty when anything else is
// left to expand or it is not a full path on a drive.
std::wstring program_data_in_profile_list(std::wstring_view value, std::wstring_view windows_drive);

// The journal's path: "<common application data>\qzadslclient\netenv.journal",
// the folder prepared as above. When the folder cannot be prepared the path
// is still returned: writing there fails, and the client then makes no
// network change at all (a change needs its record first).
std::string journal_path();

// A system DLL by file name, from the system folder only (never the
// program's folder or the current one): LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32, or the full system path where that flag is
// not known. A name with a path in it is refused.
HMODULE load_system_library(const wchar_t* file_name);

// At process start: later LoadLibrary calls (ours and the system DLLs' own)
// search the system folder only.
void restrict_dll_search();

}  // namespace qz::win32
