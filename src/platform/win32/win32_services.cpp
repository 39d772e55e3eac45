/*
 * Adapts the service control manager and the process facilities to the ServiceControl and
 * ProcessControl ports. Service handles cross the port as integers, and sc and handle_of convert
 * between them and SC_HANDLE. Each method taking a handle, except close, answers a zero handle
 * with failure before calling the system. A caller opens a manager, then a service from it, acts
 * on the service, and hands each handle back to close. The process methods open their own handle
 * per call, held in the wrappers from handles.hpp, and command_line reads another process's memory
 * through ntdll's process information.
 */
#include "platform/win32/win32_services.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {
// The handle travels as a pointer-sized integer; the round trip through uintptr_t keeps every bit,
// so sc(handle_of(h)) gives h back.
SC_HANDLE sc(ServiceHandle h) { return reinterpret_cast<SC_HANDLE>(static_cast<std::uintptr_t>(h)); }
ServiceHandle handle_of(SC_HANDLE h) { return static_cast<ServiceHandle>(reinterpret_cast<std::uintptr_t>(h)); }
}  // namespace

ServiceHandle Win32Services::open_manager(std::string_view machine, std::string_view database) {
    std::wstring m = widen(machine), d = widen(database);
    // An empty machine or database name passes nullptr, which the system reads as the local
    // machine and its default database; m and d stay alive across the call.
    return handle_of(OpenSCManagerW(machine.empty() ? nullptr : m.c_str(), database.empty() ? nullptr : d.c_str(),
                                    SC_MANAGER_ALL_ACCESS));
}

ServiceHandle Win32Services::open_service(ServiceHandle manager, std::string_view name) {
    if (!manager) return 0;
    std::wstring n = widen(name);
    return handle_of(OpenServiceW(sc(manager), n.c_str(), SERVICE_ALL_ACCESS));
}

bool Win32Services::start_service(ServiceHandle service, const std::vector<std::string>& args) {
    if (!service) return false;
    std::vector<std::wstring> wide;
    for (const auto& a : args) wide.push_back(widen(a));
    std::vector<LPCWSTR> argv;
    for (const auto& w : wide) argv.push_back(w.c_str());
    // argv points into the strings of wide, so both vectors are built before the call; with no
    // arguments a null vector is passed.
    return StartServiceW(sc(service), DWORD(argv.size()), argv.empty() ? nullptr : argv.data()) != 0;
}

bool Win32Services::control_service(ServiceHandle service, ServiceControlCode code) {
    if (!service) return false;
    // The initial value keeps control defined even when code matches no case.
    DWORD control = SERVICE_CONTROL_STOP;
    switch (code) {
    case ServiceControlCode::Stop: control = SERVICE_CONTROL_STOP; break;
    case ServiceControlCode::Pause: control = SERVICE_CONTROL_PAUSE; break;
    case ServiceControlCode::Continue: control = SERVICE_CONTROL_CONTINUE; break;
    case ServiceControlCode::Shutdown: control = SERVICE_CONTROL_SHUTDOWN; break;
    }
    // The status ControlService fills is not read; the state is read through query_state or
    // query_status.
    SERVICE_STATUS status{};
    return ControlService(sc(service), control, &status) != 0;
}

std::optional<std::uint32_t> Win32Services::query_state(ServiceHandle service) {
    SERVICE_STATUS status{};
    if (!service || !QueryServiceStatus(sc(service), &status)) return std::nullopt;
    return status.dwCurrentState;
}

std::optional<ServiceStatus> Win32Services::query_status(ServiceHandle service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(sc(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                          sizeof status, &needed))
        return std::nullopt;
    // The process id holds only while the service runs (or pauses).
    const bool has_process = status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_PAUSED ||
                             status.dwCurrentState == SERVICE_PAUSE_PENDING ||
                             status.dwCurrentState == SERVICE_CONTINUE_PENDING;
    return ServiceStatus{status.dwCurrentState, has_process ? static_cast<std::uint32_t>(status.dwProcessId) : 0u};
}

bool Win32Services::set_start_type(ServiceHandle service, ServiceStartType type) {
    if (!service) return false;
    // Any start type other than Automatic or Manual disables the service.
    DWORD start = type == ServiceStartType::Automatic ? SERVICE_AUTO_START
                  : type == ServiceStartType::Manual  ? SERVICE_DEMAND_START
                                                      : SERVICE_DISABLED;
    // SERVICE_NO_CHANGE and the null pointers leave the type, error control, path, group, tag,
    // dependencies, account, password and display name as they are; only the start type changes.
    return ChangeServiceConfigW(sc(service), SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != 0;
}

// The port hands its handles to the caller, who gives each back here: owned
// for the moment it takes to close it.
void Win32Services::close(ServiceHandle handle) { ScHandle(sc(handle)).reset(); }

std::vector<ProcessEntry> Win32Processes::snapshot() {
    std::vector<ProcessEntry> out;
    FileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    // Process32FirstW needs dwSize set first; the loop stops at the first FALSE, so an empty or
    // failed walk gives an empty list.
    for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe))
        out.push_back({pe.th32ProcessID, narrow(pe.szExeFile)});
    return out;
}

std::string Win32Processes::command_line(std::uint32_t pid) {
    // PROCESS_BASIC_INFORMATION of this width: ExitStatus, PebBaseAddress, ...
    struct BasicInformation {
        LONG_PTR exit_status;
        PVOID peb;
        ULONG_PTR affinity;
        LONG_PTR base_priority;
        ULONG_PTR pid;
        ULONG_PTR parent_pid;
    };
    using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    // Resolved once, on the first call, into a static; without the export every call answers an
    // empty text.
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) return {};
    KernelHandle owner(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!owner) return {};
    HANDLE process = owner.get();
    std::string result;
    do {
        BasicInformation info{};
        // Information class 0 asks for the basic information; a failed query or a null
        // environment-block address leaves the result empty.
        if (query(process, 0, &info, sizeof info, nullptr) != 0 || !info.peb) break;
        constexpr std::size_t kParamsAt = sizeof(void*) == 8 ? 0x20 : 0x10;
        constexpr std::size_t kCommandLineAt = sizeof(void*) == 8 ? 0x70 : 0x40;
        // Only the bytes up to and including the parameters pointer are read: on 64-bit, 0x20 + 8
        // = 40 bytes.
        unsigned char peb[kParamsAt + sizeof(void*)];
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, info.peb, peb, sizeof peb, &got) || got != sizeof peb) break;
        void* params = nullptr;
        std::memcpy(&params, peb + kParamsAt, sizeof params);
        if (!params) break;
        // UNICODE_STRING: Length (bytes), MaximumLength, then the buffer pointer, aligned
        unsigned char block[kCommandLineAt + 2 * sizeof(void*)];
        if (!ReadProcessMemory(process, params, block, sizeof block, &got) || got != sizeof block) break;
        USHORT length = 0;
        void* chars = nullptr;
        std::memcpy(&length, block + kCommandLineAt, sizeof length);
        std::memcpy(&chars, block + kCommandLineAt + sizeof(void*), sizeof chars);
        if (!chars || length == 0) break;
        // The length counts bytes, so a length of 20 gives 10 wide characters.
        std::wstring text(length / 2, L'\0');
        // Every failing step breaks out of the do-while(false) before result is set, so a partial
        // read returns an empty text, never part of one.
        if (!ReadProcessMemory(process, chars, text.data(), text.size() * 2, &got) || got != text.size() * 2) break;
        result = narrow(text);
    } while (false);
    return result;
}

bool Win32Processes::terminate(std::uint32_t pid, std::uint32_t exit_code) {
    // A process the caller cannot open this way answers false without an attempt to end it.
    KernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid));
    if (!process) return false;
    return TerminateProcess(process.get(), exit_code) != 0;
}

void Win32Processes::enable_debug_privilege() {
    KernelHandle token;
    // When the token cannot be opened the privileges stay as they are and nothing is reported.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, token.out())) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Only the looked-up privilege changes; passing FALSE as the second argument leaves the
    // token's other privileges as they are.
    if (LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &tp.Privileges[0].Luid))
        AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr);
}

}  // namespace qz::win32
