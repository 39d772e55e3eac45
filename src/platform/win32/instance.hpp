#pragma once
// Process-wide guards of the product: one running copy per computer, the
// location of the network journal's folder, and system DLLs loaded from the
// system folder only.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/handles.hpp"
#include "ports/system.hpp"

namespace qz::win32 {

// The machine-wide lock of the product and of the demo flavour (each its own,
// so a demo run never blocks the real client): the name of a mutex in the
// private namespace below.
inline constexpr const wchar_t* kInstanceMutexName = L"qzadslclient-running";
inline constexpr const wchar_t* kDemoInstanceMutexName = L"qzadslclient-demo-running";
// The private namespace: its boundary holds the Administrators group, so only
// a process whose token has that group enabled (an elevated administrator's,
// SYSTEM's) can make or open it, in any session. An ordinary user cannot
// create the lock first, whatever name they use.
inline constexpr const wchar_t* kInstanceNamespace = L"qzadslclient";

// The registered window message a second copy sends: the running copy's main
// window brings itself (or its open dialog) forward and answers
// kRunningCopyAnswer.
UINT show_running_copy_message();
inline constexpr LRESULT kRunningCopyAnswer = 0x515A;   // "QZ"

// The lock: a mutex in the private namespace, held until the process ends.
// acquire() is false when the mutex already exists there (another copy holds
// it) or cannot be made.
//
// Where the system has no private namespaces (Wine's are stubs), the mutex
// is made in the Global namespace instead, owned by Administrators with an
// administrators-only DACL, and an existing one counts as a running copy
// only when its owner is Administrators or SYSTEM: an object someone else
// made first is not ours and does not stop the client.
class Win32InstanceLock : public InstanceLock {
public:
    explicit Win32InstanceLock(std::wstring name) : name_(std::move(name)) {}
    ~Win32InstanceLock() override;
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;
    bool acquire() override;
    // Lets the running copy take the foreground and asks each main window of
    // the client (class QzMainWindow) to come forward, waiting up to
    // answer_wait_ms for one that answers kRunningCopyAnswer.
    void bring_forward_running_copy() override;
    // Whether the running copy answered the last bring_forward_running_copy.
    bool running_copy_answered() const { return answered_; }
    // Whether the lock was made in the private namespace (false: the Global
    // fallback above, or not yet acquired).
    bool in_private_namespace() const { return static_cast<bool>(namespace_); }
    // Whether acquire() found the name taken by an object that is not a copy
    // of the client (fallback only) and went on without it.
    bool squatted() const { return squatted_; }
    int answer_wait_ms = 5000;
    const wchar_t* window_class = L"QzMainWindow";

private:
    std::wstring name_;
    PrivateNamespace namespace_;
    KernelHandle mutex_;   // declared after the namespace: it goes first
    bool answered_ = false;
    bool squatted_ = false;
};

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


// A system DLL by file name, from the system folder only (never the
// program's folder or the current one): LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32, or the full system path where that flag is
// not known. A name with a path in it is refused.
HMODULE load_system_library(const wchar_t* file_name);

// At process start: later LoadLibrary calls (ours and the system DLLs' own)
// search the system folder only.
void restrict_dll_search();

}  // namespace qz::win32
