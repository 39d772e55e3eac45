/*
 * Plays both the service control manager and the process list over shared public maps. A handle
 * maps to "" for the manager or to a lower-case service name. Each service call goes through
 * service_of, which first completes a pending stop whose tick has come, so stops advance only when
 * a handle is used. A start joins the host process with the same command line or makes a new
 * svchost with a pid counted from 5000. A stop of the last service in a host removes that process,
 * and terminating a host stops its services. Events carry the clock tick, or 0 with no clock.
 */
#include "platform/sim/sim_services.hpp"

#include <algorithm>
#include <cctype>

namespace qz {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

void SimServices::note(std::string what) { events.push_back({now(), std::move(what)}); }

// The manager's handle and unknown handles give nullptr.
SimServices::Service* SimServices::service_of(ServiceHandle h) {
    auto it = handles_.find(h);
    if (it == handles_.end() || it->second.empty()) return nullptr;
    auto s = services.find(it->second);
    if (s == services.end()) return nullptr;
    settle(s->second);
    return &s->second;
}

// services.at throws for a name that was never added.
SimServices::Service& SimServices::service(const std::string& name) { return services.at(lower(name)); }

bool SimServices::process_exists(std::uint32_t pid) const {
    return std::any_of(processes.begin(), processes.end(), [&](const Proc& p) { return p.pid == pid; });
}

// The signed difference keeps the comparison right across tick wrap: with stop_due 0xFFFFFFFB and
// now 5, the difference is 10, so the stop is due.
void SimServices::settle(Service& s) {
    if (s.state == kServiceStopPending && !s.never_stops && std::int32_t(now() - s.stop_due) >= 0) stopped(s);
}

// The host is read before host_pid is cleared. Stopped services have host_pid 0, so only running
// or stop-pending services keep the host alive.
void SimServices::stopped(Service& s) {
    const std::uint32_t host = s.host_pid;
    s.state = kServiceStopped;
    s.host_pid = 0;
    note("stopped " + s.name);
    if (!host) return;
    for (const auto& [key, other] : services)
        if (other.host_pid == host) return;
    // the host's last service stopped: the host ends
    auto it = std::find_if(processes.begin(), processes.end(), [&](const Proc& p) { return p.pid == host; });
    if (it != processes.end()) {
        processes.erase(it);
        note("exit " + std::to_string(host));
    }
}

// Both names are ignored. A refused manager is recorded with error 5 and gives handle 0.
ServiceHandle SimServices::open_manager(std::string_view, std::string_view) {
    if (!manager_available) {
        note("open manager: 5");
        return 0;
    }
    handles_[next_] = "";
    return next_++;
}

// Only a manager handle opens services; any other handle gives 0 with no event.
ServiceHandle SimServices::open_service(ServiceHandle manager, std::string_view name) {
    auto m = handles_.find(manager);
    if (m == handles_.end() || !m->second.empty()) return 0;
    std::string key = lower(name);
    if (!services.count(key)) {
        note("open " + std::string(name) + ": 1060");
        return 0;
    }
    handles_[next_] = key;
    return next_++;
}

bool SimServices::start_service(ServiceHandle service, const std::vector<std::string>&) {
    Service* s = service_of(service);
    if (!s) return false;
    if (s->state != kServiceStopped) {
        // 1056: already running (a pending stop refuses a start too)
        note("start " + s->name + ": 1056");
        return false;
    }
    if (s->start_error) {
        note("start " + s->name + ": " + std::to_string(s->start_error));
        return false;
    }
    // The running host of its group, or a new one.
    std::uint32_t host = 0;
    // Scans every process without breaking, so the last match wins. An empty host command line
    // always gets a new host.
    if (!s->host_command_line.empty())
        for (const auto& p : processes)
            if (p.command_line == s->host_command_line) host = p.pid;
    if (!host) {
        host = next_pid_++;
        add_process(host, "svchost.exe", s->host_command_line);
    }
    s->host_pid = host;
    s->state = kServiceRunning;
    note("start " + s->name + ": ok");
    return true;
}

bool SimServices::control_service(ServiceHandle service, ServiceControlCode code) {
    Service* s = service_of(service);
    if (!s) return false;
    if (code == ServiceControlCode::Stop) {
        // A stop of a service that is not running, including one already stop pending, fails
        // without an event.
        if (s->state != kServiceRunning) return false;
        if (s->stop_error) {
            note("stop " + s->name + ": " + std::to_string(s->stop_error));
            return false;
        }
        note("stop " + s->name);
        // With stop_ms 0, the service stops at once and may end its host. With never_stops set, it
        // stays pending, since settle skips it.
        if (s->stop_ms == 0 && !s->never_stops) {
            stopped(*s);
        } else {
            s->state = kServiceStopPending;
            s->stop_due = now() + s->stop_ms;
        }
        return true;
    }
    // Any other control only reports whether the service runs, and it changes nothing.
    return s->state == kServiceRunning;
}

std::optional<std::uint32_t> SimServices::query_state(ServiceHandle service) {
    Service* s = service_of(service);
    if (!s) return std::nullopt;
    return s->state;
}

std::optional<ServiceStatus> SimServices::query_status(ServiceHandle service) {
    Service* s = service_of(service);
    if (!s) return std::nullopt;
    return ServiceStatus{s->state, s->state == kServiceStopped ? 0u : s->host_pid};
}

bool SimServices::set_start_type(ServiceHandle service, ServiceStartType type) {
    Service* s = service_of(service);
    if (!s) return false;
    s->start_type = type;
    return true;
}

// Handle numbers only grow, so a closed handle is never reused.
void SimServices::close(ServiceHandle handle) { handles_.erase(handle); }

std::vector<ProcessEntry> SimServices::snapshot() {
    std::vector<ProcessEntry> out;
    for (const auto& p : processes) out.push_back({p.pid, p.exe_name});
    return out;
}

std::string SimServices::command_line(std::uint32_t pid) {
    for (const auto& p : processes)
        if (p.pid == pid) return p.readable ? p.command_line : std::string();
    return {};
}

// The exit code is ignored. The services in the process stop without "stopped" events; only the
// terminate is noted.
bool SimServices::terminate(std::uint32_t pid, std::uint32_t) {
    auto it = std::find_if(processes.begin(), processes.end(), [&](const Proc& p) { return p.pid == pid; });
    if (it == processes.end()) return false;
    processes.erase(it);
    for (auto& [name, s] : services)
        if (s.host_pid == pid) {
            s.state = kServiceStopped;
            s.host_pid = 0;
        }
    note("terminate " + std::to_string(pid));
    return true;
}

void SimServices::add_process(std::uint32_t pid, std::string exe, std::string cmd, bool readable) {
    processes.push_back({pid, std::move(exe), std::move(cmd), readable});
}

// The host command line is copied from the process with that pid as it is now, so add the process
// first; with no such process, it stays empty. A name that differs only in case replaces the
// earlier service.
SimServices::Service& SimServices::add_service(std::string name, std::uint32_t host_pid) {
    Service s;
    s.name = name;
    s.host_pid = host_pid;
    s.state = host_pid ? kServiceRunning : kServiceStopped;
    for (const auto& p : processes)
        if (p.pid == host_pid) s.host_command_line = p.command_line;
    return services[lower(name)] = s;
}

// Stopping one of the six services of pid 800 leaves the host running while the other five run.
void SimServices::typical_computer() {
    add_process(4, "System", "");
    add_process(600, "svchost.exe", "C:\\Windows\\system32\\svchost.exe -k DcomLaunch");
    add_process(700, "svchost.exe", "C:\\Windows\\system32\\svchost.exe -k LocalService");
    add_process(800, "svchost.exe", "C:\\Windows\\system32\\svchost.exe -k netsvcs");
    add_process(900, "explorer.exe", "C:\\Windows\\Explorer.EXE");
    for (const char* name : {"AudioSrv", "CryptSvc", "RasMan", "Dhcp", "lanmanworkstation", "netman"})
        add_service(name, 800);
    add_service("Spooler", 700);
}

// Each split service keeps its "-p -s" command line. After RasMan stops and pid 1200 ends, a
// restart finds no host and gets a new pid from 5000.
void SimServices::split_computer() {
    add_process(4, "System", "");
    add_process(600, "svchost.exe", "C:\\WINDOWS\\system32\\svchost.exe -k DcomLaunch -p");
    add_process(1000, "svchost.exe", "C:\\WINDOWS\\system32\\svchost.exe -k netsvcs -p");
    add_service("gpsvc", 1000);
    add_service("Winmgmt", 1000);
    struct Own {
        std::uint32_t pid;
        const char* group;
        const char* name;
    } own[] = {
        {1100, "netsvcs", "Schedule"},
        {1150, "LocalServiceNetworkRestricted", "AudioSrv"},
        {1160, "NetworkService", "CryptSvc"},
        {1200, "netsvcs", "RasMan"},
        {1300, "LocalServiceNetworkRestricted", "Dhcp"},
        {1400, "NetworkService", "LanmanWorkstation"},
        {1500, "LocalSystemNetworkRestricted", "Netman"},
    };
    for (const Own& o : own) {
        add_process(o.pid, "svchost.exe",
                    std::string("C:\\WINDOWS\\system32\\svchost.exe -k ") + o.group + " -p -s " + o.name);
        add_service(o.name, o.pid);
    }
    add_process(900, "explorer.exe", "C:\\WINDOWS\\Explorer.EXE");
}

}  // namespace qz
