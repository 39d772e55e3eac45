#pragma once
// The process-wide client variables through which the subsystems cooperate.
// One object, owned by the application and passed by reference.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qz {

class IniDocument;   // the in-memory INI document of the line list (backend/ini_document.hpp)

// On/off flags held as text: "2" on, "1" off, anything else off.
inline constexpr const char* kFlagOn = "2";
inline constexpr const char* kFlagOff = "1";
inline bool flag_on(const std::string& flag) { return flag == kFlagOn; }
inline const char* flag_text(bool on) { return on ? kFlagOn : kFlagOff; }

inline constexpr const char* kAppTitleZh = "澄川动态IP客户端 v16.8";
inline constexpr const char* kAppTitleEn = "QZ ADSL Network Client v16.8";
inline constexpr const char* kClientVersion = "16.8";

struct ClientState {
    // 1 Simplified Chinese, 2 English, 3 Traditional Chinese; 0 behaves as 1.
    // Read by worker threads, written only by the window thread.
    std::atomic<int> LangCode{0};
    bool LoginSucceeded = false;
    std::atomic<bool> SpeedTestRunning{false};
    bool VpnConnected = false;
    std::string AccountUser;
    std::string AccountPassword;

    bool VpnRoutesApplied = false;
    bool NodeRouteApplied = false;
    bool LocalBlockApplied = false;
    bool ServerRouteApplied = false;
    bool DnsRoutesApplied = false;

    std::string ProgramDir;     // ends in a path delimiter
    // The connection's own values (DialServer, DialEntryName, SessionUniqueId,
    // ConnectStartTime, VpnConnHandle, StatusReportOff) belong to the dialling
    // subsystem (dial/dialling.hpp: Connection).

    std::string LoginUserDigest;
    std::string LoginPassDigest;
    std::string SessionDigestA;
    std::string SessionDigestB;
    std::string ViewStr;

    std::string PrimaryNode;
    std::string BackupNode;
    std::string PublicIp;
    std::string DirectRouteIp;
    std::string LatestVersion;
    std::string UpdateMode;
    std::string DownloadUrl;
    std::string UpdateAccepted;     // FlagText
    std::string StatusIntervalMs;
    std::string RegisterUrl, RechargeUrl, PasswordUrl;
    std::string AccountInfoText;

    std::string AutoChangeFlag, AutoChangeSeconds;
    std::string CleanCacheFlag;
    std::string HotKeyFlag, HotKeyName;
    std::string RedialFlag, RedialSeconds;
    std::string BlockLocalFlag;
    std::string TrayAfterConnectFlag;
    std::string SelectedDnsIndex, SelectedDnsValue;
    std::string LocalDnsServers;
    std::string LocalAdapterName;   // registry key name of the adapter carrying the default gateway
    std::string LocalDnsKind;       // "2": LocalDnsServers from "NameServer", "3": from "DhcpNameServer"
    std::string DnsChangedFlag;
    int HotKeyAtom = 0;
    int UpdateReminderCount = 0;

    // Replaced as a whole by each successful download.
    std::shared_ptr<IniDocument> LineCatalogue;
};

}  // namespace qz
