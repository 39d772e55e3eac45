#pragma once
// Simulated service control manager and processes. A running service lives in
// a host process: several share one ("svchost.exe -k netsvcs"), or each has a
// host of its own ("svchost.exe -k netsvcs -p -s RasMan", as Windows 10 does
// from version 1703 on computers with more than 3.5 GB of memory). Ending a
// host stops its services; a host whose last service stops ends; a service
// that starts joins the running host with its host command line or gets a new
// one. Every call is recorded with the tick of the clock, so tests can see the
// waits between steps.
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
        // The command line of the host it runs in once started ("" : an
        // unnamed host of its own).
        std::string host_command_line;
        // A stop takes this long (stop pending meanwhile); never: it stays
        // pending.
        std::uint32_t stop_ms = 0;
        bool never_stops = false;
        // A stop refused with this error (1051: dependent services running).
        std::uint32_t stop_error = 0;
        // A start refused with this error.
        std::uint32_t start_error = 0;
        std::uint32_t stop_due = 0;   // tick at which a pending stop ends
    };
    struct Event {
        std::uint32_t tick = 0;
        // "terminate 800", "start RasMan: ok", "start Dhcp: 1056", "open X: 1060",
        // "stop RasMan", "stop RasMan: 1051", "stopped RasMan", "exit 1200"
        std::string what;
    };

    // ServiceControl
    ServiceHandle open_manager(std::string_view machine, std::string_view database) override;
    ServiceHandle open_service(ServiceHandle manager, std::string_view name) override;
    bool start_service(ServiceHandle service, const std::vector<std::string>& args) override;
    bool control_service(ServiceHandle service, ServiceControlCode code) override;
    std::optional<std::uint32_t> query_state(ServiceHandle service) override;
    std::optional<ServiceStatus> query_status(ServiceHandle service) override;
    bool set_start_type(ServiceHandle service, ServiceStartType type) override;
    void close(ServiceHandle handle) override;
    // ProcessControl
    std::vector<ProcessEntry> snapshot() override;
    std::string command_line(std::uint32_t pid) override;
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override;
    void enable_debug_privilege() override { debug_privilege = true; }

    // Set-up: a process, and a service running in it (host_pid 0: stopped;
    // a running service's host command line is its host's).
    void add_process(std::uint32_t pid, std::string exe, std::string command_line, bool readable = true);
    Service& add_service(std::string name, std::uint32_t host_pid = 0);
    // A computer of the shared layout: svchost -k netsvcs (pid 800) running
    // the six network services, other hosts and programs around it.
    void typical_computer();
    // Windows 10 from 1703 with more than 3.5 GB: every service in a host of
    // its own ("-p -s <name>"); a shared netsvcs host (pid 1000) remains for
    // the services that are never split, and it comes first in the snapshot.
    // RasMan runs in pid 1200.
    void split_computer();

    Service& service(const std::string& name);   // by any case; must exist
    bool process_exists(std::uint32_t pid) const;

    std::vector<Proc> processes;
    std::map<std::string, Service> services;   // by lower-case name
    std::vector<Event> events;
    bool manager_available = true;
    bool debug_privilege = false;
    int open_handles() const { return int(handles_.size()); }

private:
    void note(std::string what);
    std::uint32_t now() const { return clock_ ? clock_->tick_count() : 0u; }
    Service* service_of(ServiceHandle h);
    void settle(Service& s);                 // a pending stop whose time has come
    void stopped(Service& s);                // leaves its host (which ends when empty)
    EventLoop* clock_;
    std::map<ServiceHandle, std::string> handles_;   // "" = the manager
    ServiceHandle next_ = 0x100;
    std::uint32_t next_pid_ = 5000;
};

}  // namespace qz
