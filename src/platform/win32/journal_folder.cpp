#include "platform/win32/journal_folder.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/win32/instance.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

// ntdll's file calls: the only ones that open a name relative to a folder
// handle. ntdll is in every process, so they are looked up, not imported.
using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kDirectoryFile = 0x1;
constexpr ULONG kSynchronousIo = 0x20;
constexpr ULONG kNonDirectoryFile = 0x40;
constexpr ULONG kOpenForBackup = 0x4000;
constexpr ULONG kOpenReparsePoint = 0x200000;
constexpr ULONG kFileRenameInformation = 10;
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the client needs of its folder: list, add files, read its security.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

NtCreateFileFn nt_create_file() {
    static const auto fn = reinterpret_cast<NtCreateFileFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
    return fn;
}

NtSetInformationFileFn nt_set_information_file() {
    static const auto fn = reinterpret_cast<NtSetInformationFileFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    return fn;
}

// Opens name (relative to root when root is set, else a full NT path).
NTSTATUS open_nt(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                 ULONG options, PSECURITY_DESCRIPTOR sd, KernelHandle& out) {
    auto create = nt_create_file();
    if (!create) return static_cast<NTSTATUS>(0xC0000002);   // not implemented
    if (name.size() * sizeof(wchar_t) > 0xFFF0) return static_cast<NTSTATUS>(0xC0000033);
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, sd);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status =
        create(&h, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr, 0);
    if (status >= 0) out.reset(h);
    return status;
}

std::wstring nt_path(const std::wstring& dos_path) { return L"\\??\\" + dos_path; }

bool is_reparse_point(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;   // unknown: not trusted
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The full path the system gives an open handle ("\\?\C:\..."), empty when
// it cannot.
std::wstring final_path(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (int i = 0; i < 4; ++i) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
    return {};
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// Whether an opened handle is the entry `name` of `folder` itself and not
// something reached through it. With FILE_OPEN_REPARSE_POINT a link is
// opened itself and passes; a system that follows a link all the same
// (Wine, for its Unix links) is caught here, and the handle is not used.
bool is_entry_of(HANDLE h, const std::wstring& folder_final, const std::wstring& name) {
    return !folder_final.empty() && same_path(final_path(h), folder_final + L"\\" + name);
}

// FILE_RENAME_INFORMATION with room for the new name.
bool rename_handle(HANDLE h, HANDLE root, const std::wstring& new_name, bool replace) {
    auto set = nt_set_information_file();
    if (!set) return false;
    struct RenameInfo {
        BOOLEAN replace_if_exists;
        HANDLE root_directory;
        ULONG file_name_length;
        WCHAR file_name[1];
    };
    std::string buffer(offsetof(RenameInfo, file_name) + (new_name.size() + 1) * sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->replace_if_exists = replace ? TRUE : FALSE;
    info->root_directory = root;
    info->file_name_length = static_cast<ULONG>(new_name.size() * sizeof(wchar_t));
    std::memcpy(info->file_name, new_name.c_str(), new_name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    return set(h, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation) >= 0;
}

bool mark_deleted(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A plain file name: no folder part, no stream, not "." or "..".
bool plain_name(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

bool sid_is(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return sid && IsValidSid(sid) && CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

bool administrators_or_system(PSID sid) {
    return sid_is(sid, WinBuiltinAdministratorsSid) || sid_is(sid, WinLocalSystemSid);
}

}  // namespace

Win32JournalFolder::Win32JournalFolder(std::wstring folder) : folder_(std::move(folder)) {}

bool Win32JournalFolder::trusted_security(PSID owner, PACL dacl) {
    if (!administrators_or_system(owner) || !dacl) return false;
    constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;   // object and callback entries: not ours
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (!(allowed->Mask & kChanging)) continue;
        if (!administrators_or_system(const_cast<DWORD*>(&allowed->SidStart))) return false;
    }
    return true;
}

JournalFolder::Found Win32JournalFolder::open() {
    dir_.reset();
    KernelHandle h;
    const NTSTATUS status = open_nt(nullptr, nt_path(folder_), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    kFileOpen, kDirectoryFile | kSynchronousIo | kOpenReparsePoint, nullptr, h);
    if (status == kNameNotFound || status == kPathNotFound) return Found::Missing;
    if (status == kNotADirectory) return Found::Foreign;   // a file in the folder's place
    if (status < 0) return Found::Unreadable;
    if (is_reparse_point(h.get())) return Found::Link;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory<> sd;   // what owner and dacl point into
    if (GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, sd.out()) != ERROR_SUCCESS)
        return Found::Unreadable;
    if (!trusted_security(owner, dacl)) return Found::Foreign;
    dir_ = std::move(h);
    return Found::Trusted;
}

bool Win32JournalFolder::move_aside() {
    dir_.reset();
    // The thing itself (a link is not followed), whatever it is.
    KernelHandle h;
    if (open_nt(nullptr, nt_path(folder_), DELETE | SYNCHRONIZE, kShareAll, kFileOpen,
                kSynchronousIo | kOpenReparsePoint | kOpenForBackup, nullptr, h) < 0)
        return false;
    // What was opened must be the entry in the parent folder, not what a link
    // there points to: that is not renamed.
    const std::size_t slash = folder_.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    KernelHandle parent;
    if (open_nt(nullptr, nt_path(folder_.substr(0, slash)), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, kFileOpen,
                kDirectoryFile | kSynchronousIo, nullptr, parent) < 0 ||
        !is_entry_of(h.get(), final_path(parent.get()), folder_.substr(slash + 1)))
        return false;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
    for (int n = 1; n <= 20; ++n) {
        const std::wstring aside = folder_ + L".untrusted-" + stamp + L"-" + std::to_wstring(n);
        if (rename_handle(h.get(), nullptr, nt_path(aside), false)) return true;
    }
    return false;
}

bool Win32JournalFolder::create() {
    dir_.reset();
    // Administrators and SYSTEM: full control, inherited by what is made in
    // it; nothing inherited from the parent (P).
    LocalMemory<> sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, sd.out(), nullptr))
        return false;
    // Made and opened in one call: there is no moment in which another
    // folder could be put in its place.
    KernelHandle h;
    if (open_nt(nullptr, nt_path(folder_), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
                kDirectoryFile | kSynchronousIo | kOpenReparsePoint, sd.get(), h) < 0)
        return false;
    dir_ = std::move(h);
    return true;
}

bool Win32JournalFolder::FolderFiles::delete_file(std::string_view name) {
    const std::wstring file = widen(name);
    if (!dir_ || !plain_name(file)) return false;
    KernelHandle h;
    if (open_nt(dir_.get(), file, DELETE | SYNCHRONIZE, kShareAll, kFileOpen, kSynchronousIo | kOpenReparsePoint,
                nullptr, h) < 0)
        return false;
    if (!is_entry_of(h.get(), final_path(dir_.get()), file)) return false;   // not deleted through a link
    return mark_deleted(h.get());
}

bool Win32JournalFolder::FolderFiles::exists(std::string_view name) {
    const std::wstring file = widen(name);
    if (!dir_ || !plain_name(file)) return false;
    KernelHandle h;
    return open_nt(dir_.get(), file, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, kFileOpen,
                   kSynchronousIo | kOpenReparsePoint, nullptr, h) >= 0;
}

std::optional<std::string> Win32JournalFolder::FolderFiles::read(std::string_view name) {
    const std::wstring file = widen(name);
    if (!dir_ || !plain_name(file)) return std::nullopt;
    KernelHandle h;
    if (open_nt(dir_.get(), file, GENERIC_READ | SYNCHRONIZE, FILE_SHARE_READ, kFileOpen,
                kNonDirectoryFile | kSynchronousIo | kOpenReparsePoint, nullptr, h) < 0)
        return std::nullopt;
    // a link is not read through
    if (is_reparse_point(h.get()) || !is_entry_of(h.get(), final_path(dir_.get()), file)) return std::nullopt;
    LARGE_INTEGER size{};
    constexpr LONGLONG kMaxSize = 16 * 1024 * 1024;
    if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 || size.QuadPart > kMaxSize) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(h.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

bool Win32JournalFolder::FolderFiles::write_atomic(std::string_view name, std::string_view bytes) {
    const std::wstring file = widen(name);
    if (!dir_ || !plain_name(file)) return false;
    const std::wstring temp = file + L".tmp";
    delete_file(narrow(temp));   // a leftover, or a link someone put there: the entry itself goes
    KernelHandle h;
    // FILE_CREATE: a name that exists (again) is not opened, link or not.
    if (open_nt(dir_.get(), temp, GENERIC_WRITE | DELETE | SYNCHRONIZE, 0, kFileCreate,
                kNonDirectoryFile | kSynchronousIo | kOpenReparsePoint, nullptr, h) < 0)
        return false;
    bool ok = true;
    std::string_view rest = bytes;
    while (ok && !rest.empty()) {
        const DWORD piece = rest.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest.size());
        DWORD written = 0;
        ok = WriteFile(h.get(), rest.data(), piece, &written, nullptr) != 0 && written > 0;
        if (ok) rest.remove_prefix(written);
    }
    ok = ok && FlushFileBuffers(h.get()) != 0;
    // Renamed over the name: a link there is replaced, not followed.
    ok = ok && rename_handle(h.get(), dir_.get(), file, true);
    if (!ok) mark_deleted(h.get());
    return ok;
}

std::wstring journal_folder_path() { return program_data_folder() + L"\\qzadslclient"; }

}  // namespace qz::win32
