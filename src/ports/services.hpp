#pragma once
// The service control manager and the process facilities the client uses to
// prepare L2TP dialling: process snapshots, command lines, termination and the
// debug privilege. Win32: advapi32, toolhelp, ntdll. Simulated: recorded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Handles of the service control manager and of services; 0 is no handle.
using ServiceHandle = std::uint64_t;

// Service states (SERVICE_STOPPED .. SERVICE_PAUSED).
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;

// A service's state and the process it runs in (0 while it is not running).
struct ServiceStatus {
    std::uint32_t state = 0;
    std::uint32_t pid = 0;
};

enum class ServiceControlCode { Stop, Pause, Continue, Shutdown };
enum class ServiceStartType { Automatic, Manual, Disabled };

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // OpenSCManager with full access; machine and database may be empty (the
    // local machine, the active database). 0 on failure.
    virtual ServiceHandle open_manager(std::string_view machine, std::string_view database) = 0;
    // OpenService with full access; 0 on failure.
    virtual ServiceHandle open_service(ServiceHandle manager, std::string_view name) = 0;
    virtual bool start_service(ServiceHandle service, const std::vector<std::string>& args) = 0;
    virtual bool control_service(ServiceHandle service, ServiceControlCode code) = 0;
    virtual std::optional<std::uint32_t> query_state(ServiceHandle service) = 0;
    // QueryServiceStatusEx(SC_STATUS_PROCESS_INFO): the state and the id of
    // the process the service runs in.
    virtual std::optional<ServiceStatus> query_status(ServiceHandle service) = 0;
    virtual bool set_start_type(ServiceHandle service, ServiceStartType type) = 0;
    virtual void close(ServiceHandle handle) = 0;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_name;   // image name as the snapshot gives it ("svchost.exe")
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // The running processes in snapshot order; empty when no snapshot.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // The full command line of a process of this program's width; empty when
    // the process cannot be opened or its memory read.
    virtual std::string command_line(std::uint32_t pid) = 0;
    // Opens the process with all access and ends it.
    virtual bool terminate(std::uint32_t pid, std::uint32_t exit_code) = 0;
    // Enables SeDebugPrivilege in this process's token; results ignored.
    virtual void enable_debug_privilege() = 0;
};

}  // namespace qz
