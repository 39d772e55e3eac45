#include "platform/win32/instance.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string_view>

#include "platform/win32/wide.hpp"

namespace qz::win32 {

UINT show_running_copy_message() {
    static const UINT message = RegisterWindowMessageW(L"qzadslclient-show-running-copy");
    return message;
}

namespace {

bool sid_is(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return sid && IsValidSid(sid) && CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The private-namespace calls, looked up: a system without them (Wine has
// only a stub of the first) takes the fallback rather than failing to load.
struct NamespaceCalls {
    HANDLE(WINAPI* create_boundary)(LPCWSTR, ULONG) = nullptr;
    BOOL(WINAPI* add_sid)(HANDLE*, PSID) = nullptr;
    void(WINAPI* delete_boundary)(HANDLE) = nullptr;
    HANDLE(WINAPI* create_namespace)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR) = nullptr;
    HANDLE(WINAPI* open_namespace)(LPVOID, LPCWSTR) = nullptr;
    BOOLEAN(WINAPI* close_namespace)(HANDLE, ULONG) = nullptr;
    bool complete() const {
        return create_boundary && add_sid && delete_boundary && create_namespace && open_namespace && close_namespace;
    }
};

template <typename F>
void look_up(HMODULE module, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const NamespaceCalls& namespace_calls() {
    static const NamespaceCalls calls = [] {
        NamespaceCalls c;
        if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
            look_up(kernel, "CreateBoundaryDescriptorW", c.create_boundary);
            look_up(kernel, "AddSIDToBoundaryDescriptor", c.add_sid);
            look_up(kernel, "DeleteBoundaryDescriptor", c.delete_boundary);
            look_up(kernel, "CreatePrivateNamespaceW", c.create_namespace);
            look_up(kernel, "OpenPrivateNamespaceW", c.open_namespace);
            look_up(kernel, "ClosePrivateNamespace", c.close_namespace);
        }
        return c;
    }();
    return calls;
}

// Administrators and SYSTEM only, and the object's owner Administrators.
constexpr const wchar_t* kAdminsOnly = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

}  // namespace

Win32InstanceLock::~Win32InstanceLock() = default;

bool Win32InstanceLock::acquire() {
    if (mutex_) return true;
    squatted_ = false;
    LocalMemory<> sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminsOnly, SDDL_REVISION_1, sd.out(), nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};

    // The private namespace, bounded by the Administrators group.
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    const NamespaceCalls& calls = namespace_calls();
    // A namespace closes with the process that made it (it can no longer be
    // opened). One that was only opened and held no lock may belong to a
    // copy that has just ended: it is let go and a namespace of our own made,
    // so the next copy finds ours.
    for (int attempt = 0; attempt < 2; ++attempt) {
        BoundaryDescriptor boundary(calls.complete() ? calls.create_boundary(kInstanceNamespace, 0) : nullptr);
        if (!boundary) break;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) ||
            !calls.add_sid(boundary.in_out(), admins))
            break;
        PrivateNamespace ns(calls.create_namespace(&sa, boundary.get(), kInstanceNamespace));
        const bool made = static_cast<bool>(ns);
        if (!ns && GetLastError() == ERROR_ALREADY_EXISTS)
            ns.reset(calls.open_namespace(boundary.get(), kInstanceNamespace));
        boundary.reset();
        // No namespace: this token lacks the group (not elevated); no lock.
        if (!ns) return false;
        const std::wstring name = std::wstring(kInstanceNamespace) + L"\\" + name_;
        SetLastError(ERROR_SUCCESS);
        KernelHandle mutex(CreateMutexW(&sa, FALSE, name.c_str()));   // goes before the namespace
        const DWORD error = GetLastError();
        if (!mutex || error == ERROR_ALREADY_EXISTS) return false;   // another copy holds it
        if (!made && attempt == 0) continue;
        namespace_ = std::move(ns);
        mutex_ = std::move(mutex);
        return true;
    }

    // No private namespaces on this system: the Global namespace, where only
    // an object owned by Administrators or SYSTEM counts as a running copy.
    const std::wstring name = L"Global\\" + name_;
    SetLastError(ERROR_SUCCESS);
    KernelHandle mutex(CreateMutexW(&sa, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    if (mutex && error != ERROR_ALREADY_EXISTS) {
        mutex_ = std::move(mutex);
        return true;
    }
    bool ours = false;
    if (mutex) {
        PSID owner = nullptr;
        LocalMemory<> found;
        if (GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, found.out()) == ERROR_SUCCESS)
            ours = sid_is(owner, WinBuiltinAdministratorsSid) || sid_is(owner, WinLocalSystemSid);
        mutex.reset();
    }
    // Access denied: made by someone who locked Administrators out, so not a
    // copy of the client (whose objects administrators can open).
    if (ours) return false;
    squatted_ = true;
    return true;
}

namespace {

struct BringForward {
    UINT message;
    int wait_ms;
    const wchar_t* window_class;
    bool answered = false;
};

BOOL CALLBACK ask_main_window(HWND hwnd, LPARAM param) {
    auto* ask = reinterpret_cast<BringForward*>(param);
    wchar_t cls[64] = {};
    if (!GetClassNameW(hwnd, cls, 64) || std::wcscmp(cls, ask->window_class) != 0) return TRUE;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(hwnd, ask->message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, static_cast<UINT>(ask->wait_ms),
                            &result) &&
        result == static_cast<DWORD_PTR>(kRunningCopyAnswer)) {
        ask->answered = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void Win32InstanceLock::bring_forward_running_copy() {
    AllowSetForegroundWindow(ASFW_ANY);
    // Only the client's main windows are asked; one that hangs is given
    // answer_wait_ms and no more.
    BringForward ask{show_running_copy_message(), answer_wait_ms, window_class};
    EnumWindows(ask_main_window, reinterpret_cast<LPARAM>(&ask));
    answered_ = ask.answered;
}

std::wstring program_data_in_profile_list(std::wstring_view value, std::wstring_view windows_drive) {
    std::wstring folder(value);
    constexpr std::wstring_view kSystemDrive = L"%SystemDrive%";
    if (folder.size() >= kSystemDrive.size() &&
        CompareStringOrdinal(folder.c_str(), static_cast<int>(kSystemDrive.size()), kSystemDrive.data(),
                             static_cast<int>(kSystemDrive.size()), TRUE) == CSTR_EQUAL)
        folder.replace(0, kSystemDrive.size(), windows_drive);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    // Anything else left to expand, or not a full path on a drive: not usable.
    const bool full = folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
    if (!full || folder.find(L'%') != std::wstring::npos) return {};
    return folder;
}

std::wstring program_data_folder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring drive = n >= 2 && n < MAX_PATH && windows[1] == L':' ? std::wstring(windows, 2) : L"C:";
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    std::wstring folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size) == ERROR_SUCCESS)
        folder = program_data_in_profile_list(value, drive);
    return folder.empty() ? drive + L"\\ProgramData" : folder;
}

HMODULE load_system_library(const wchar_t* file_name) {
    if (!file_name || !*file_name || std::wcspbrk(file_name, L"\\/:")) return nullptr;
    HMODULE module = LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // a system without the search flags: the full path in the system folder
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path = std::wstring(system, n) + L"\\" + file_name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void restrict_dll_search() {
    SetDllDirectoryW(L"");   // the current folder leaves the search order
    using SetDefault = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (auto fn = reinterpret_cast<SetDefault>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
            fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace qz::win32
