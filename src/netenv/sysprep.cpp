#include "netenv/sysprep.hpp"

#include <cctype>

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

bool SystemPrep::forcel2tpsettings() {
    Registry* reg = app_.ports.registry;
    if (!reg || !reg->create_key(Hive::LocalMachine, kRasManParametersKey) ||
        !reg->write_dword(Hive::LocalMachine, kRasManParametersKey, "ProhibitIPSec", 1))
        return false;

    // The shared host of the network services: the first svchost.exe in
    // snapshot order whose command line holds "-k netsvc" (netsvcs matches).
    std::uint32_t host = 0;
    bool found = false;
    for (const auto& p : processes_.snapshot()) {
        std::string name = p.exe_name;
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != "svchost.exe") continue;
        if (processes_.command_line(p.pid).find("-k netsvc") != std::string::npos) {
            host = p.pid;
            found = true;
            break;
        }
    }
    if (!found) return true;
    processes_.terminate(host, 0);

    {
        TServiceManager sm(scm_);
        sm.Connect();
        // Started even while the application closes: the services the ended
        // host ran must come back.
        for (const auto& name : l2tp_restart_services()) {
            sm.OpenServiceConnection(name);
            sm.StartService();
            if (app_.ports.loop) delaywithmessages(*app_.ports.loop, 1000);
            sm.StartService();
        }
    }
    if (app_.ports.loop) delaywithmessages(*app_.ports.loop, 10000);
    return true;
}

void SystemPrep::L2TPQ1Click() {
    Dialogs* dlg = app_.ports.dialogs;
    if (!dlg || !app_.ports.textmap) return;
    Texts t(app_.state, *app_.ports.textmap);
    if (dlg->message_box(t("Will force L2TP settings ?", "确定要强制生效L2TP的设置吗？"), t.title(),
                         BoxKind::YesNoQuestion) != BoxAnswer::Yes)
        return;
    if (!forcel2tpsettings()) {
        // the switch could not be written: saying it is done would mislead
        dlg->message_box(t("Could not force the L2TP settings: the system setting could not be written. Run the "
                           "client as administrator and try again.",
                           "L2TP设置未能强制生效：无法写入系统设置。请以管理员身份运行客户端后重试。"),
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

bool SystemPrep::clearcookies() {
    cache_.end_browser_session();
    auto folder = cache_.cookies_folder();
    if (!folder) return true;
    std::string pattern = *folder;
    if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
    cache_.delete_files(pattern + "*.txt");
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
    if (app_.state.CleanCacheFlag != kFlagOn) return true;
    if (app_.ports.textmap) {
        Texts t(app_.state, *app_.ports.textmap);
        app_.main.statuslabel.colour = kRed;
        app_.main.statuslabel.text = t("cleaning IE cache and cookies", "正在清理缓存和cookies");
    }
    if (app_.ports.windows) app_.ports.windows->pump_messages();   // the label paints before the slow calls
    return clearcookies() && clearurlcache();
}

}  // namespace qz
