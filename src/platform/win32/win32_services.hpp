#pragma once
// The service control manager (advapi32) and the process facilities (toolhelp
// snapshots, ntdll's process information, token privileges) as ports.
#include "ports/services.hpp"

namespace qz::win32 {

class Win32Services : public ServiceControl {
public:
    ServiceHandle open_manager(std::string_view machine, std::string_view database) override;
    ServiceHandle open_service(ServiceHandle manager, std::string_view name) override;
    bool start_service(ServiceHandle service, const std::vector<std::string>& args) override;
    bool control_service(ServiceHandle service, ServiceControlCode code) override;
    std::optional<std::uint32_t> query_state(ServiceHandle service) override;
    std::optional<ServiceStatus> query_status(ServiceHandle service) override;
    bool set_start_type(ServiceHandle service, ServiceStartType type) override;
    void close(ServiceHandle handle) override;
};

class Win32Processes : public ProcessControl {
public:
    std::vector<ProcessEntry> snapshot() override;
    // Reads the command line from the process's parameters block; the layout
    // read is this program's own width (64-bit: the parameters pointer at
    // 0x20 of the environment block, the command line at 0x70 of the
    // parameters). A process of another width gives an empty text.
    std::string command_line(std::uint32_t pid) override;
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override;
    void enable_debug_privilege() override;
};

}  // namespace qz::win32
