#pragma once
// The application context handed to every controller: the client state, the
// build profile, the ports (platform facilities), the main window's model and
// its thirteen timers.
#include <functional>
#include <memory>
#include <string_view>

#include "core/client_state.hpp"
#include "core/event_loop.hpp"
#include "core/forms.hpp"
#include "core/profile.hpp"
#include "ports/error_report.hpp"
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
    JournalFolder* journal_folder = nullptr;   // the product's; null: the journal is a plain file (files)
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
    // what a boundary or a guarded step caught (may be null: nothing is reported)
    ErrorReport* errors = nullptr;
};

struct MainTimers;

// A subsystem's hold on one timer of the main window: while the claim lives,
// the timer's tick runs the owner's handler. Dropping the claim (the owner
// goes away) disables the timer and leaves its tick doing nothing.
class TimerClaim {
public:
    TimerClaim() = default;
    TimerClaim(TimerClaim&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    TimerClaim& operator=(TimerClaim&& other) noexcept;
    TimerClaim(const TimerClaim&) = delete;
    TimerClaim& operator=(const TimerClaim&) = delete;
    ~TimerClaim() { release(); }
    // False for a refused claim.
    explicit operator bool() const { return slot_ != nullptr; }
    void release();
    // What the owner does when another subsystem asks for its timer to start
    // (MainTimers::request_start); without it such a request does nothing.
    void on_start_request(std::function<void()> start);
    // The owner turns its timer on and off and sets its interval through its
    // claim; an empty claim does nothing (and reads as disabled).
    void enable();
    void disable();
    void set_interval(int ms);
    bool enabled() const;
    int interval() const;

private:
    friend struct MainTimers;
    struct Slot;
    explicit TimerClaim(Slot* slot) : slot_(slot) {}
    Slot* slot_ = nullptr;
};

// The timers of the main window, all disabled at creation. Each belongs to
// one subsystem, which claims it once with own() and enables it as its
// behaviour says; nobody else sets what a tick does:
//   mainshow                                           main window (show sequence)
//   Timer1                                             speed test (sort while running)
//   dialupstatus, dialupcheck, Timer2, rast12, autodialstatus   dialling
//   statuscheck1, statuscheck2, statuscheck            session reports
//   autochangeline, onechangetime                      line switching
//   vercheck                                           update reminder
struct MainTimers {
    explicit MainTimers(EventLoop& loop);
    MainTimers(const MainTimers&) = delete;
    MainTimers& operator=(const MainTimers&) = delete;

    static constexpr int kCount = 13;

private:
    // Declared before the timers: their ticks read it.
    struct Slots;
    std::unique_ptr<Slots> slots_;

public:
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

    ~MainTimers();

    // The owner's claim: on_tick runs at each tick of timer while the claim
    // lives. A second claim of a timer already owned (or of a timer that is
    // not one of these) is a programming error: it asserts in debug builds
    // and is refused (an empty claim) otherwise.
    [[nodiscard]] TimerClaim own(Timer& timer, std::function<void()> on_tick);
    // Another subsystem asks the timer's owner to start it: the owner's
    // answer (TimerClaim::on_start_request) runs; nothing when the timer has
    // no owner or the owner takes no requests.
    void request_start(Timer& timer);
    bool owned(const Timer& timer) const;
    // The timers by name, in the order above.
    std::string_view name_of(const Timer& timer) const;
    Timer* find(std::string_view name);
};

struct App {
    ClientState& state;
    const Profile& profile;
    Ports& ports;
    MainForm& main;
    MainTimers& timers;
};

}  // namespace qz
