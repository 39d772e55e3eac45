#include "platform/win32/instance.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string_view>

#include "netenv/netenv.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

UINT show_running_copy_message() {
    static const UINT message = RegisterWindowMessageW(L"qzadslclient-show-running-copy");
    return message;
}

Win32InstanceLock::~Win32InstanceLock() {
    if (mutex_) CloseHandle(mutex_);
}

bool Win32InstanceLock::acquire() {
    if (mutex_) return true;
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateMutexW(nullptr, FALSE, name_.c_str());
    const DWORD error = GetLastError();
    if (!h) return false;   // access denied: another copy's (or someone's) object
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return false;
    }
    mutex_ = h;
    return true;
}

void Win32InstanceLock::bring_forward_running_copy() {
    AllowSetForegroundWindow(ASFW_ANY);
    DWORD_PTR ignored = 0;
    // Every top-level window gets it; only the running copy's main window
    // knows it. A window that hangs is not waited for.
    SendMessageTimeoutW(HWND_BROADCAST, show_running_copy_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 2000,
                        &ignored);
}

namespace {

struct LocalFreeGuard {
    void* p;
    ~LocalFreeGuard() {
        if (p) LocalFree(p);
    }
};

}  // namespace

bool prepare_admin_folder(const std::wstring& folder) {
    // Administrators and SYSTEM: full control, inherited by what is created
    // inside; nothing inherited from the parent (P).
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &sd, nullptr))
        return false;
    LocalFreeGuard guard{sd};
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    if (CreateDirectoryW(folder.c_str(), &sa)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // a link planted in place of the folder is not followed
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // A folder someone else created first: it becomes ours, with our DACL.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorOwner(sd, &owner, &defaulted))
        return false;
    std::wstring path = folder;
    return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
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

std::string journal_path() {
    const std::wstring folder = program_data_folder() + L"\\qzadslclient";
    prepare_admin_folder(folder);
    return narrow(folder) + "\\" + kNetJournalFile;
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
