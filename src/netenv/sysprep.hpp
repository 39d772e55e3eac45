#pragma once
// System preparation before a dial: the L2TP switch and the restart of the
// network services, and the cleaning of the browser's cookies and URL cache.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netenv/journal.hpp"
#include "ports/browser_cache.hpp"
#include "ports/services.hpp"

namespace qz {

struct App;

inline constexpr const char* kRasManParametersKey = kRasManParametersPath;
// The remote-access service whose parameter ProhibitIPSec is.
inline constexpr const char* kRemoteAccessService = "RasMan";
// The services started again after the shared network-services host ended,
// in this order.
inline const std::vector<std::string>& l2tp_restart_services();

// A thin object over the service control manager.
class TServiceManager {
public:
    explicit TServiceManager(ServiceControl& scm) : scm_(scm) {}
    ~TServiceManager();
    TServiceManager(const TServiceManager&) = delete;
    TServiceManager& operator=(const TServiceManager&) = delete;

    ServiceHandle ServiceControlManager = 0;
    ServiceHandle ServiceHandle_ = 0;   // the service opened last; 0 when that failed

    // Opens the manager with full access (the access argument is not used).
    bool Connect(std::string_view machine = {}, std::string_view database = {}, std::uint32_t access = 0);
    bool OpenServiceConnection(std::string_view name);
    bool StartService();
    bool StartService(const std::vector<std::string>& args);
    bool StopService();
    void PauseService();
    void ContinueService();
    void ShutdownService();
    std::uint32_t GetStatus();
    bool ServiceRunning() { return GetStatus() == kServiceRunning; }
    bool ServiceStopped() { return GetStatus() == kServiceStopped; }

private:
    ServiceControl& scm_;
};

class SystemPrep {
public:
    SystemPrep(App& app, ServiceControl& scm, ProcessControl& processes, BrowserCache& cache);

    // ProhibitIPSec := 1, then the remote-access service (RasMan) is made to
    // read it again. When the service manager says it runs in the shared
    // network-services host ("svchost.exe -k netsvcs" without "-s"), that
    // host is ended and six services are started again (1 s between the two
    // attempts each), then 10 s pass. When it runs in a host of its own
    // ("... -k netsvcs -p -s RasMan", Windows 10 from 1703 on computers with
    // more than 3.5 GB) or in any other process, the service alone is stopped
    // and started through the service manager. No other process is ever
    // ended; a service that is not running is left as it is. The waits keep
    // window messages flowing and end at once while the application closes.
    // False when the registry value could not be written (nothing else was
    // done) or the service could not be restarted (it would not stop, or did
    // not start again): the setting is then not in force.
    bool forcel2tpsettings();
    // The journal that keeps "ProhibitIpSec" as it was before the client
    // first set it (null: none is kept), and what to call when that record
    // could not be written (the value is then left as it is).
    void set_journal(NetJournal* journal, std::function<void()> failed) {
        journal_ = journal;
        journal_failed_ = std::move(failed);
    }
    // Records "ProhibitIpSec" before it is first changed; false: the record
    // could not be written and the value must not be changed.
    bool record_prohibit_ipsec();
    // The hidden menu command: asks, prepares, tells.
    void L2TPQ1Click();

    // INTERNET_OPTION_END_BROWSER_SESSION and the *.txt files directly in
    // the Cookies folder the shell names (files only; no folder, nothing
    // when there is no such folder, nothing when the folder may not be
    // cleaned: cookie_folder_may_be_cleaned). False: a failure the caller
    // treats as a silent abort.
    bool clearcookies();
    // Every entry of the URL cache.
    bool clearurlcache();
    // The callers' cleaning protocol (connect, line change): with
    // CleanCacheFlag on, the status label turns red with the cleaning text,
    // then both cleanings run. False: the caller's handler ends silently.
    bool clean_before_connect();

private:
    enum class L2tpPrepared { Done, SettingNotWritten, ServiceNotRestarted };
    L2tpPrepared prepare_l2tp();
    // Stop, wait for stopped, start, wait for running: each wait bounded.
    bool restart_service(TServiceManager& sm);

    App& app_;
    ServiceControl& scm_;
    ProcessControl& processes_;
    BrowserCache& cache_;
    NetJournal* journal_ = nullptr;
    std::function<void()> journal_failed_;
};

// Whether the elevated client may delete files in the Cookies folder the
// shell names: its name is read from the user's own key, so any program of
// the user could point it at a folder only administrators may change. Only a
// folder inside the user's own profile folder (below it, by plain folder
// names: no ".", "..", "/", stream or device syntax) and owned by the user.
bool cookie_folder_may_be_cleaned(const CookieFolder& folder);

inline const std::vector<std::string>& l2tp_restart_services() {
    static const std::vector<std::string> names = {"AudioSrv", "CryptSvc", "RasMan",
                                                   "Dhcp",     "lanmanworkstation", "netman"};
    return names;
}

}  // namespace qz
