#pragma once
// The process-wide client variables through which the subsystems cooperate.
// One object, owned by the program entry and passed by reference.
//
// Only the window thread touches it: every handler, timer tick and modal loop
// runs there, and the work that runs elsewhere (report and request workers,
// the speed test's echoes on its pool) gets copies of what it needs and hands
// its result back to the window thread (core/worker.hpp).
//
// Each field names the one module (and the function, where it is one) that
// writes it; everyone else only reads it. Numbers and flags are held typed: a
// text becomes a value where it comes in (the registry, a reply of the
// service, a control) and a text again only where it is stored, shown or sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/connection_record.hpp"

namespace qz {

class IniDocument;   // the in-memory INI document of the line list (backend/ini_document.hpp)

inline constexpr const char* kAppTitleZh = "澄川动态IP客户端 v16.8";
inline constexpr const char* kAppTitleEn = "QZ ADSL Network Client v16.8";
inline constexpr const char* kClientVersion = "16.8";

// What node discovery announced about the newer version's download.
enum class UpdateKind {
    Offered,   // the user is asked (every announced mode but "3")
    Forced,    // "3": the download opens and the program ends
};

// Where the adapter's own DNS servers were read from.
enum class LocalDnsSource {
    None,             // not read (no adapter carries the default gateway)
    NameServer,       // "NameServer": servers set by hand on the computer
    DhcpNameServer,   // "DhcpNameServer": servers handed out by DHCP
};

// Whose DNS servers the computer's own adapter carries.
enum class DnsChange {
    NotRead,    // its own servers have not been read yet: a tunnel-up changes nothing
    Own,        // its own: nothing to put back
    Replaced,   // the client's: its own go back when the tunnel goes down and at exit
};

struct ClientState {
    // 1 Simplified Chinese, 2 English, 3 Traditional Chinese; every other
    // value behaves as 1. Starts at 0.
    int LangCode = 0;                      // windows/login_window: LoginWindow::langChange
    bool LoginSucceeded = false;           // windows/login_window: LoginWindow::login_attempt
    // Clearing it stops the batch test: its pass issues no more echoes and
    // the results still on their way write nothing.
    bool SpeedTestRunning = false;         // catalogue/speed_test: SpeedTest (btn_speedClick, stop_on_connection,
                                           //   halt for the exit sequence, its destructor)
    bool VpnConnected = false;             // dial/dialling: Dialling::set_phase, from the connection's phase
    std::string AccountUser;               // windows/login_window: LoginWindow::login_attempt
    std::string AccountPassword;           // windows/login_window: LoginWindow::login_attempt

    // Network changes in force (netenv/routes: RouteManager).
    bool VpnRoutesApplied = false;
    bool NodeRouteApplied = false;
    bool LocalBlockApplied = false;
    bool ServerRouteApplied = false;
    bool DnsRoutesApplied = false;

    std::string ProgramDir;                // app/main: at process start; ends in a path delimiter
    // The connection's own values (DialServer, DialEntryName, SessionUniqueId,
    // ConnectStartTime, VpnConnHandle, StatusReportOff) belong to the dialling
    // subsystem (dial/dialling.hpp: Connection).

    std::string LoginUserDigest;           // windows/login_window: LoginWindow::login_attempt
    std::string LoginPassDigest;           // windows/login_window: LoginWindow::login_attempt
    std::string SessionDigestA;            // windows/main_window: MainWindow::mainshowTimer
    std::string SessionDigestB;            // windows/main_window: MainWindow::mainshowTimer
    std::string ViewStr;                   // windows/login_window: LoginWindow::login_attempt

    // Node discovery and the nodes (backend/backend: adopt_discovery; a
    // backup node that answered becomes PrimaryNode: adopt_answering_node).
    std::string PrimaryNode;
    std::string BackupNode;
    std::string PublicIp;
    std::string DirectRouteIp;
    std::string LatestVersion;
    UpdateKind UpdateMode = UpdateKind::Offered;
    std::string DownloadUrl;
    // The periodic report's interval; nothing when none was announced or the
    // announced text is not a whole number above 0 (the timer keeps its own).
    std::optional<int> StatusIntervalMs;

    bool UpdateAccepted = false;           // account/update_prompt: UpdatePrompt::sButton1Click
    // Written at login (windows/login_window: LoginWindow::login_attempt).
    std::string RegisterUrl, RechargeUrl, PasswordUrl;
    std::string AccountInfoText;

    // The settings group of the main window (core/settings: Settings, at
    // every load and save). The seconds are the interval boxes' texts read as
    // whole numbers, nothing when a text is not one; each is refreshed only
    // while its feature is on.
    bool AutoChangeFlag = false;
    std::optional<int> AutoChangeSeconds;
    bool CleanCacheFlag = false;
    bool HotKeyFlag = false;
    std::string HotKeyName;
    bool RedialFlag = false;
    std::optional<int> RedialSeconds;
    bool BlockLocalFlag = false;
    int HotKeyAtom = 0;                    // core/settings: Settings::SetHotKeyClick

    // The advanced settings (netenv/advanced: AdvancedSettingsWindow's
    // FormCreate and sButton1Click, and load_dns_choice for the show
    // sequence).
    bool TrayAfterConnectFlag = false;
    int SelectedDnsIndex = 0;              // the option 1..6; 0: the stored text names none
    std::string SelectedDnsValue;          // the server list to apply; empty: the adapter's own

    // The computer's own adapter and its DNS servers (netenv/dns: DnsManager;
    // the first three by getlocaldns).
    std::string LocalDnsServers;
    std::string LocalAdapterName;          // registry key name of the adapter carrying the default gateway
    LocalDnsSource LocalDnsKind = LocalDnsSource::None;
    DnsChange DnsChangedFlag = DnsChange::NotRead;

    // Balloons announcing the newer version shown so far; reset when the
    // login starts the reminder (account/update_prompt: UpdateReminder).
    int UpdateReminderCount = 0;

    // Replaced as a whole by each successful download (backend/line_catalogue:
    // adopt_line_list, at login and on a reload).
    std::shared_ptr<IniDocument> LineCatalogue;

    // The record of the connection's life, in memory only (no file): every
    // subsystem notes its steps of an attempt (core/connection_record.hpp);
    // the connection details window reads it. The dial begins and ends the
    // attempts (dial/dialling: Dialling).
    ConnectionRecord connection_record;
};

}  // namespace qz
