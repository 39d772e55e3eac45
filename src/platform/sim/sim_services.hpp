#pragma once
// Simulated service control manager and processes. Services live in shared
// host processes: ending a host stops its services. Every call is recorded
// with the tick of the clock, so tests can see the waits between steps.
#include <map>
#include <string>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/services.hpp"

namespace qz {

class SimServices : public ServiceControl, public ProcessControl {
public:
    explicit SimServices(EventLoop* clock = nullptr) : clock_(clock) {}

    struct Proc {
        std::uint32_t pid = 0;
        std::string exe_name;
        std::string command_line;
        bool readable = true;      // false: its memory cannot be read
    };
    struct Service {
        std::string name;
        std::uint32_t state = kServiceStopped;
        std::uint32_t host_pid = 0;   // the process it runs in while running
        ServiceStartType start_type = ServiceStartType::Manual;
    };
    struct Event {
        std::uint32_t tick = 0;
        std::string what;          // "terminate 800", "start RasMan: ok", "start Dhcp: 1056", "open X: 1060"
    };

    // ServiceControl
    ServiceHandle open_manager(std::string_view machine, std::string_view database) override;
    ServiceHandle open_service(ServiceHandle manager, std::string_view name) override;
    bool start_service(ServiceHandle service, const std::vector<std::string>& args) override;
    bool control_service(ServiceHandle service, ServiceControlCode code) override;
    std::optional<std::uint32_t> query_state(ServiceHandle service) override;
    bool set_start_type(ServiceHandle service, ServiceStartType type) override;
    void close(ServiceHandle handle) override;
    // ProcessControl
    std::vector<ProcessEntry> snapshot() override;
    std::string command_line(std::uint32_t pid) override;
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override;
    void enable_debug_privilege() override { debug_privilege = true; }

    // Set-up: a process, and a service running in it (host_pid 0: stopped).
    void add_process(std::uint32_t pid, std::string exe, std::string command_line, bool readable = true);
    void add_service(std::string name, std::uint32_t host_pid = 0);
    // A Windows-like computer: svchost -k netsvcs (pid 800) running the six
    // network services, other hosts and programs around it.
    void typical_computer();

    std::vector<Proc> processes;
    std::map<std::string, Service> services;   // by lower-case name
    std::vector<Event> events;
    bool manager_available = true;
    bool debug_privilege = false;
    int open_handles() const { return int(handles_.size()); }

private:
    void note(std::string what);
    Service* service_of(ServiceHandle h);
    EventLoop* clock_;
    std::map<ServiceHandle, std::string> handles_;   // "" = the manager
    ServiceHandle next_ = 0x100;
};

}  // namespace qz
