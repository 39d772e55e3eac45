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

void SimServices::note(std::string what) { events.push_back({clock_ ? clock_->tick_count() : 0u, std::move(what)}); }

SimServices::Service* SimServices::service_of(ServiceHandle h) {
    auto it = handles_.find(h);
    if (it == handles_.end() || it->second.empty()) return nullptr;
    auto s = services.find(it->second);
    return s == services.end() ? nullptr : &s->second;
}

ServiceHandle SimServices::open_manager(std::string_view, std::string_view) {
    if (!manager_available) {
        note("open manager: 5");
        return 0;
    }
    handles_[next_] = "";
    return next_++;
}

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
    if (s->state == kServiceRunning) {
        note("start " + s->name + ": 1056");
        return false;
    }
    s->state = kServiceRunning;
    note("start " + s->name + ": ok");
    return true;
}

bool SimServices::control_service(ServiceHandle service, ServiceControlCode code) {
    Service* s = service_of(service);
    if (!s) return false;
    if (code == ServiceControlCode::Stop) {
        if (s->state != kServiceRunning) return false;
        s->state = kServiceStopped;
        s->host_pid = 0;
        note("stop " + s->name);
        return true;
    }
    return s->state == kServiceRunning;
}

std::optional<std::uint32_t> SimServices::query_state(ServiceHandle service) {
    Service* s = service_of(service);
    if (!s) return std::nullopt;
    return s->state;
}

bool SimServices::set_start_type(ServiceHandle service, ServiceStartType type) {
    Service* s = service_of(service);
    if (!s) return false;
    s->start_type = type;
    return true;
}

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

bool SimServices::terminate(std::uint32_t pid, std::uint32_t exit_code) {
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

void SimServices::add_service(std::string name, std::uint32_t host_pid) {
    Service s;
    s.name = name;
    s.host_pid = host_pid;
    s.state = host_pid ? kServiceRunning : kServiceStopped;
    services[lower(name)] = s;
}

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

}  // namespace qz
