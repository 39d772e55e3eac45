#pragma once
// The application context handed to every controller: the client state, the
// build profile, the ports (platform facilities), the main window's model and
// its thirteen timers.
#include "core/client_state.hpp"
#include "core/event_loop.hpp"
#include "core/forms.hpp"
#include "core/profile.hpp"
#include "ports/http.hpp"
#include "ports/icmp.hpp"
#include "ports/registry.hpp"
#include "ports/secret.hpp"
#include "ports/system.hpp"
#include "ports/text.hpp"
#include "ports/ui.hpp"

namespace qz {

class WindowHost;
class IpHelper;
class ServiceControl;
class ProcessControl;
class BrowserCache;
class RasDialer;
class InstanceLock;
class MachineIdentity;

// Every facility the core uses. The application fills it with the Win32
// adapters (product), the simulated ones (tests, demo flavour) or the Linux
// ones (tests, tools). Later subsystems add their ports here.
struct Ports {
    EventLoop* loop = nullptr;
    Registry* registry = nullptr;
    HttpClient* http = nullptr;
    TextMapper* textmap = nullptr;
    Md5* md5 = nullptr;
    TextCodec* codec = nullptr;
    Resolver* resolver = nullptr;
    Files* files = nullptr;
    Shell* shell = nullptr;
    Process* process = nullptr;
    Dialogs* dialogs = nullptr;
    Tray* tray = nullptr;
    HotKeys* hotkeys = nullptr;
    Clipboard* clipboard = nullptr;
    WindowHost* windows = nullptr;
    SecretStore* secret = nullptr;     // the saved login password
    IcmpEcho* icmp = nullptr;   // speed test
    // network environment
    IpHelper* iphelper = nullptr;
    ServiceControl* services = nullptr;
    ProcessControl* processes = nullptr;
    BrowserCache* browser_cache = nullptr;
    // dialling
    RasDialer* ras = nullptr;
    // one running copy per computer (may be null: no lock is taken)
    InstanceLock* instance = nullptr;
    // account self-service: the user's SID, the computer name, the bitness
    MachineIdentity* identity = nullptr;
};

// The timers of the main window, all disabled at creation; the subsystem that
// owns each one enables it and sets what its tick does (on_tick).
struct MainTimers {
    explicit MainTimers(EventLoop& loop);
    Timer& mainshow;        // 1000
    Timer& Timer1;          // 2000
    Timer& Timer2;          // 1000
    Timer& rast12;          // 4000
    Timer& dialupcheck;     // 14000
    Timer& dialupstatus;    // 1000
    Timer& autodialstatus;  // 20000
    Timer& statuscheck;     // 218000, replaced by StatusIntervalMs
    Timer& statuscheck1;    // 4000
    Timer& statuscheck2;    // 16000
    Timer& vercheck;        // 15000
    Timer& autochangeline;  // 30000
    Timer& onechangetime;   // 15000

    // What each tick runs; set by the owning subsystem. An unset handler does
    // nothing.
    std::function<void()> on_mainshow, on_Timer1, on_Timer2, on_rast12, on_dialupcheck, on_dialupstatus,
        on_autodialstatus, on_statuscheck, on_statuscheck1, on_statuscheck2, on_vercheck, on_autochangeline,
        on_onechangetime;
};

struct App {
    ClientState& state;
    const Profile& profile;
    Ports& ports;
    MainForm& main;
    MainTimers& timers;
};

}  // namespace qz
