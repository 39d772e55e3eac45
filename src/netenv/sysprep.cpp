#include "netenv/sysprep.hpp"

#include <cctype>
#include <optional>

#include "core/app.hpp"
#include "core/lang.hpp"
#include "core/window_host.hpp"
#include "ports/browser_cache.hpp"

namespace qz {

TServiceManager::~TServiceManager() {
    if (ServiceHandle_) scm_.close(ServiceHandle_);
    if (ServiceControlManager) scm_.close(ServiceControlManager);
}

bool TServiceManager::Connect(std::string_view machine, std::string_view database, std::uint32_t) {
    if (ServiceControlManager) scm_.close(ServiceControlManager);
    ServiceControlManager = scm_.open_manager(machine, database);
    return ServiceControlManager != 0;
}

bool TServiceManager::OpenServiceConnection(std::string_view name) {
    if (ServiceHandle_) scm_.close(ServiceHandle_);
    ServiceHandle_ = ServiceControlManager ? scm_.open_service(ServiceControlManager, name) : 0;
    return ServiceHandle_ != 0;
}

bool TServiceManager::StartService() { return StartService({}); }
bool TServiceManager::StartService(const std::vector<std::string>& args) {
    return ServiceHandle_ && scm_.start_service(ServiceHandle_, args);
}
bool TServiceManager::StopService() { return ServiceHandle_ && scm_.control_service(ServiceHandle_, ServiceControlCode::Stop); }
void TServiceManager::PauseService() { if (ServiceHandle_) scm_.control_service(ServiceHandle_, ServiceControlCode::Pause); }
void TServiceManager::ContinueService() {
    if (ServiceHandle_) scm_.control_service(ServiceHandle_, ServiceControlCode::Continue);
}
void TServiceManager::ShutdownService() {
    if (ServiceHandle_) scm_.control_service(ServiceHandle_, ServiceControlCode::Shutdown);
}
std::uint32_t TServiceManager::GetStatus() {
    if (!ServiceHandle_) return 0;
    return scm_.query_state(ServiceHandle_).value_or(0);
}

SystemPrep::SystemPrep(App& app, ServiceControl& scm, ProcessControl& processes, BrowserCache& cache)
    : app_(app), scm_(scm), processes_(processes), cache_(cache) {}

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A host of the shared network-services group: "svchost.exe -k netsvcs" (the
// switch compared as written, so netsvcs matches and -K NETSVCS does not),
// with no "-s <service>", the switch of a host that runs one service alone.
bool shared_netsvcs_host(const std::string& command_line) {
    if (command_line.find("-k netsvc") == std::string::npos) return false;
    std::size_t at = 0;
    while ((at = command_line.find("-s", at)) != std::string::npos) {
        const bool starts = at == 0 || command_line[at - 1] == ' ' || command_line[at - 1] == '\t';
        const bool ends = at + 2 == command_line.size() || command_line[at + 2] == ' ' || command_line[at + 2] == '\t';
        if (starts && ends) return false;
        at += 2;
    }
    return true;
}

// A service action of the L2TP preparation, in the record of the connection's life.
void note_service(App& app, std::string_view service, std::string_view verb, bool ok) {
    app.state.connection_record.note(StepKind::ServiceAction, ok, 0, service, verb);
}

// How long the service manager is given to stop and to start the service.
constexpr int kServiceWaitMs = 30000;
constexpr int kServicePollMs = 250;

}  // namespace

bool SystemPrep::forcel2tpsettings() { return prepare_l2tp() == L2tpPrepared::Done; }

bool SystemPrep::record_prohibit_ipsec() {
    Registry* reg = app_.ports.registry;
    if (!journal_ || !reg) return true;
    if (qz::record_prohibit_ipsec(*journal_, *reg)) return true;
    if (journal_failed_) journal_failed_();
    return false;
}

SystemPrep::L2tpPrepared SystemPrep::prepare_l2tp() {
    Registry* reg = app_.ports.registry;
    if (!reg || !record_prohibit_ipsec() || !reg->create_key(Hive::LocalMachine, kRasManParametersKey) ||
        !reg->write_dword(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec", 1))
        return L2tpPrepared::SettingNotWritten;

    // The setting is read when the remote-access service starts. Which
    // process runs it is the service manager's to say.
    std::optional<TServiceManager> sm;
    sm.emplace(scm_);
    if (!sm->Connect() || !sm->OpenServiceConnection(kRemoteAccessService)) return L2tpPrepared::Done;
    const auto status = scm_.query_status(sm->ServiceHandle_);
    if (!status || status->state == kServiceStopped) return L2tpPrepared::Done;   // the next start reads it

    // Its host is ended only when it is the shared network-services host
    // (as on Windows before 10 version 1703, and on later versions with little
    // memory); the six services it ran are then started again.
    bool shared = false;
    if (status->state == kServiceRunning && status->pid != 0) {
        for (const auto& p : processes_.snapshot()) {
            if (p.pid != status->pid) continue;
            shared = lower(p.exe_name) == "svchost.exe" && shared_netsvcs_host(processes_.command_line(p.pid));
            break;
        }
    }
    if (shared) {
        note_service(app_, kRemoteAccessService, kServiceEndHost, processes_.terminate(status->pid, 0));
        // Started even while the application closes: the services the ended
        // host ran must come back.
        for (const auto& name : l2tp_restart_services()) {
            sm->OpenServiceConnection(name);
            sm->StartService();
            if (app_.ports.loop) delaywithmessages(*app_.ports.loop, 1000);
            note_service(app_, name, kServiceStart, sm->StartService());
        }
        sm.reset();
        if (app_.ports.loop) delaywithmessages(*app_.ports.loop, 10000);
        return L2tpPrepared::Done;
    }

    // A host of its own (or one that cannot be told apart): the service alone
    // is stopped and started again through the service manager.
    return restart_service(*sm) ? L2tpPrepared::Done : L2tpPrepared::ServiceNotRestarted;
}

bool SystemPrep::restart_service(TServiceManager& sm) {
    // Waits for a state in steps that keep the window answering; while the
    // application closes the steps return at once, so they are counted too.
    auto wait_for = [&](std::uint32_t wanted) {
        for (int waited = 0; waited <= kServiceWaitMs; waited += kServicePollMs) {
            if (sm.GetStatus() == wanted) return true;
            if (waited == kServiceWaitMs) break;
            if (app_.ports.loop) delaywithmessages(*app_.ports.loop, kServicePollMs);
        }
        return false;
    };
    if (sm.GetStatus() == kServiceStartPending) wait_for(kServiceRunning);
    const std::uint32_t state = sm.GetStatus();
    const bool stopped = (state == kServiceStopped || state == kServiceStopPending || sm.StopService()) &&
                         wait_for(kServiceStopped);
    note_service(app_, kRemoteAccessService, kServiceStop, stopped);
    if (!stopped) return false;
    const bool started = sm.StartService() && wait_for(kServiceRunning);
    note_service(app_, kRemoteAccessService, kServiceStart, started);
    return started;
}

void SystemPrep::L2TPQ1Click() {
    Dialogs* dlg = app_.ports.dialogs;
    if (!dlg || !app_.ports.textmap) return;
    Texts t(app_.state, *app_.ports.textmap);
    if (dlg->message_box(t("Will force L2TP settings ?", "确定要强制生效L2TP的设置吗？"), t.title(),
                         BoxKind::YesNoQuestion) != BoxAnswer::Yes)
        return;
    // Saying it is done when it is not would mislead.
    switch (prepare_l2tp()) {
    case L2tpPrepared::Done: break;
    case L2tpPrepared::SettingNotWritten:
        dlg->message_box(t("Could not force the L2TP settings: the system setting could not be written. Run the "
                           "client as administrator and try again.",
                           "L2TP设置未能强制生效：无法写入系统设置。请以管理员身份运行客户端后重试。"),
                         t.title(), BoxKind::Warning);
        return;
    case L2tpPrepared::ServiceNotRestarted:
        dlg->message_box(t("Could not force the L2TP settings: the remote access service could not be restarted. "
                           "Restart the computer and try again.",
                           "L2TP设置未能强制生效：无法重新启动远程访问服务。请重新启动电脑后再试。"),
                         t.title(), BoxKind::Warning);
        return;
    }
    std::string done;
    switch (t.lang()) {
    case 2: done = "Have finished setting!\r\n\r\nTry to connect"; break;
    case 3: done = t.mapper().to_traditional("强制生效完成,尝试继续连接"); break;
    default: done = "强制生效OK!\r\n\r\n尝试继续连接"; break;
    }
    dlg->message_box(done, t.title(), BoxKind::Information);
}

bool cookie_folder_may_be_cleaned(const CookieFolder& f) {
    if (!f.owned_by_user) return false;
    const std::string& profile = f.profile;
    // "X:\..." with at least one folder below the drive
    const bool drive_path = profile.size() > 3 && std::isalpha(static_cast<unsigned char>(profile[0])) &&
                            profile[1] == ':' && profile[2] == '\\' && profile.back() != '\\';
    if (!drive_path || f.path.size() <= profile.size() + 1 || f.path[profile.size()] != '\\') return false;
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(f.path[i])) != std::tolower(static_cast<unsigned char>(profile[i])))
            return false;
    // below the profile: plain folder names only
    std::string_view rest = std::string_view(f.path).substr(profile.size() + 1);
    while (true) {
        const std::size_t sep = rest.find('\\');
        const std::string_view name = rest.substr(0, sep);
        // (a name ending in "." or " " is one Windows trims: "..." is "..")
        if (name.empty() || name.back() == '.' || name.back() == ' ' ||
            name.find_first_of("/:*?\"<>|") != std::string_view::npos)
            return false;
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    return true;
}

bool SystemPrep::clearcookies() {
    cache_.end_browser_session();
    // The folder's name is the user's to set: anything but the user's own
    // folder in the user's own profile keeps its files.
    if (const auto folder = cache_.cookie_folder(); folder && cookie_folder_may_be_cleaned(*folder))
        cache_.delete_cookie_files(folder->path);
    return true;
}

bool SystemPrep::clearurlcache() {
    auto step = cache_.first_entry();
    // a bound on the walk: a cache that keeps handing out entries cannot hold
    // the window thread for ever
    for (int n = 0; step.kind == BrowserCache::StepKind::Entry && n < 1000000; ++n) {
        cache_.delete_entry(step.source_url);
        step = cache_.next_entry();
    }
    cache_.end_walk();
    return true;
}

bool SystemPrep::clean_before_connect() {
    if (!app_.state.CleanCacheFlag) return true;
    if (app_.ports.textmap) {
        Texts t(app_.state, *app_.ports.textmap);
        app_.main.statuslabel.colour = kRed;
        app_.main.statuslabel.text = t("cleaning IE cache and cookies", "正在清理缓存和cookies");
    }
    if (app_.ports.windows) app_.ports.windows->pump_messages();   // the label paints before the slow calls
    return clearcookies() && clearurlcache();
}

}  // namespace qz
