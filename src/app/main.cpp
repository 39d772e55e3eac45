// The program entry of both flavours: the product (qzadsl) on the real Win32
// adapters, and the demo flavour (qzadsl-demo, QZ_DEMO) whose dialling, routes,
// DNS, services and browser cache are simulated.
#include <windows.h>

#include <commctrl.h>

#include <cctype>

#include "client/client.hpp"
#include "core/app.hpp"
#include "core/open_address.hpp"
#include "core/lang.hpp"
#include "core/settings.hpp"
#ifdef QZ_DEMO
#include "platform/sim/overlay_registry.hpp"
#include "platform/sim/sim_browser_cache.hpp"
#include "platform/sim/sim_identity.hpp"
#include "platform/sim/sim_iphelper.hpp"
#include "platform/sim/sim_ras.hpp"
#include "platform/sim/sim_ras_demo.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_services.hpp"
#else
#include "platform/win32/win32_browser_cache.hpp"
#include "platform/win32/win32_identity.hpp"
#include "platform/win32/win32_iphelper.hpp"
#include "platform/win32/win32_ras.hpp"
#include "platform/win32/win32_services.hpp"
#endif
#include "platform/win32/http.hpp"
#include "platform/win32/icmp_win32.hpp"
#include "platform/win32/instance.hpp"
#ifndef QZ_DEMO
#include "platform/win32/journal_folder.hpp"
#endif
#include "platform/win32/registry.hpp"
#include "platform/win32/secret.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/wide.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/main_view.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/speed_view.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/web_pane.hpp"

namespace {

using namespace qz;

std::string program_dir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return win32::narrow(path);
}

// The facilities that differ between the flavours. Both flavours use the real
// registry, HTTP, text and shell adapters; the demo flavour puts a simulated
// home network (routing table, adapters, the system's network keys of the
// registry), services, browser cache and dialling in place of the real ones,
// so it can run anywhere without touching the computer's network. Its dials
// are scripted per demo line (service/README.md) and recorded, with nothing
// of the password, in qzadsl-demo-dials.log beside the program.
#ifdef QZ_DEMO
// The simulated routing table as text, one route per line in table order:
// what the demo's network looks like at start and at exit
// (qzadsl-demo-routes-start.txt and qzadsl-demo-routes.txt beside the
// program), so a person or a test can see it was put back.
std::string route_text(SimIpHelper& ip) {
    std::string text;
    for (const auto& r : ip.forward_table().value_or(std::vector<ForwardRow>{}))
        text += ipv4_text(r.dest) + "/" + ipv4_text(r.mask) + " via " + ipv4_text(r.next_hop) + " if " +
                std::to_string(r.if_index) + "\r\n";
    return text;
}

// The process end of the demo flavour: the routing table is written first.
class DemoProcess : public Process {
public:
    DemoProcess(Process& real, std::function<void()> before_exit) : real_(real), before_exit_(std::move(before_exit)) {}
    void exit(int code) override {
        if (before_exit_) before_exit_();
        real_.exit(code);
    }

private:
    Process& real_;
    std::function<void()> before_exit_;
};

// The demo flavour's own settings keys: "Software\qzadslclient" (the
// user's and the machine's) becomes "Software\qzadslclient-demo", so the
// demo never reads or writes the product's settings, and removing one
// flavour leaves the other's alone.
class DemoSettingsKeys : public Registry {
public:
    explicit DemoSettingsKeys(Registry& real) : real_(real) {}
    bool key_exists(Hive hive, std::string_view path) override { return real_.key_exists(hive, map(path)); }
    bool create_key(Hive hive, std::string_view path) override { return real_.create_key(hive, map(path)); }
    std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) override {
        return real_.read(hive, map(path), name);
    }
    bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) override {
        return real_.write_string(hive, map(path), name, value);
    }
    bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) override {
        return real_.write_dword(hive, map(path), name, value);
    }
    bool delete_value(Hive hive, std::string_view path, std::string_view name) override {
        return real_.delete_value(hive, map(path), name);
    }
    std::vector<std::string> subkeys(Hive hive, std::string_view path) override {
        return real_.subkeys(hive, map(path));
    }
    // "Software\qzadslclient" and the keys below it, in any case, with or
    // without a leading separator.
    static std::string map(std::string_view path) {
        constexpr std::string_view kKey = "software\\qzadslclient";
        std::string_view rest = path;
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
        if (rest.size() < kKey.size()) return std::string(path);
        for (std::size_t i = 0; i < kKey.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(rest[i])) != kKey[i]) return std::string(path);
        if (rest.size() > kKey.size() && rest[kKey.size()] != '\\') return std::string(path);
        return std::string(rest.substr(0, kKey.size())) + "-demo" + std::string(rest.substr(kKey.size()));
    }

private:
    Registry& real_;
};

struct Flavour {
    Flavour(Ports& ports, Registry& real_registry, EventLoop& loop, const std::string& program_dir)
        : settings_keys(real_registry),
          network_keys(program_dir + "qzadsl-demo-network.reg"),
          registry(settings_keys, network_keys,
                   {{Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip"},
                    {Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\RasMan"}}),
          services(&loop),
          ras(loop),
          process(*ports.process, [this, &files = *ports.files, program_dir] {
              files.write_atomic(program_dir + "qzadsl-demo-routes.txt", route_text(iphelper));
          }) {
        iphelper.home_network();
        // The table as found: the same home network at every start, so the
        // record is written (and flushed to disk) only when it differs.
        const std::string start_file = program_dir + "qzadsl-demo-routes-start.txt";
        const std::string start_routes = route_text(iphelper);
        if (ports.files->read(start_file) != start_routes) ports.files->write_atomic(start_file, start_routes);
        ports.process = &process;
        services.typical_computer();
        const char* lan = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{LAN}";
        if (!network_keys.key_exists(Hive::LocalMachine, lan)) {
            network_keys.create_key(Hive::LocalMachine, lan);
            network_keys.write_string(Hive::LocalMachine, lan, "NameServer", "");
            network_keys.write_string(Hive::LocalMachine, lan, "DhcpNameServer", "192.168.1.1");
        }
        // The remote-access service's parameters, as on any Windows (the
        // first mode-two dial then shows the L2TP notice once).
        const char* rasman = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";
        if (!network_keys.key_exists(Hive::LocalMachine, rasman)) network_keys.create_key(Hive::LocalMachine, rasman);
        script_demo_lines(ras);
        ras.set_dial_record(SimRasDialer::file_record(*ports.files, program_dir + "qzadsl-demo-dials.log"));
        ports.ras = &ras;
        ports.registry = &registry;
        ports.iphelper = &iphelper;
        ports.services = &services;
        ports.processes = &services;
        ports.browser_cache = &browser_cache;
        ports.identity = &identity;
    }
    DemoSettingsKeys settings_keys;
    SimRegistry network_keys;
    OverlayRegistry registry;
    SimIpHelper iphelper;
    SimServices services;
    SimBrowserCache browser_cache;
    SimRasDialer ras;
    DemoProcess process;
    SimIdentity identity;
};
#else
struct Flavour {
    Flavour(Ports& ports, Registry&, EventLoop&, const std::string&) {
        // The journal's folder, checked before anything is read from it.
        ports.journal_folder = &journal_folder;
        ports.iphelper = &iphelper;
        ports.services = &services;
        ports.processes = &processes;
        ports.browser_cache = &browser_cache;
        ports.ras = &ras;
        ports.identity = &identity;
    }
    win32::Win32IpHelper iphelper;
    win32::Win32Services services;
    win32::Win32Processes processes;
    win32::Win32BrowserCache browser_cache;
    win32::Win32RasDialer ras;
    win32::Win32Identity identity;
    win32::Win32JournalFolder journal_folder{win32::journal_folder_path()};
};
#endif

#ifdef QZ_DEMO
constexpr const wchar_t* kLockName = win32::kDemoInstanceMutexName;
#else
constexpr const wchar_t* kLockName = win32::kInstanceMutexName;
#endif

// The running copy's answer to a second start: its main window comes forward
// (from the tray too) once logged in; before that, the window of this thread
// that takes input (the login window).
BOOL CALLBACK bring_forward_input_window(HWND hwnd, LPARAM found) {
    if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// A second start whose running copy did not come forward (it hangs, or is
// still starting): said in a message box, in the language saved at login,
// rather than ending without a word.
void tell_running_copy_does_not_answer() {
    win32::Win32Registry registry;
    int lang = 1;
#ifdef QZ_DEMO
    const std::string key = DemoSettingsKeys::map(kUserKey);
#else
    const std::string key = kUserKey;
#endif
    if (auto saved = registry.read(Hive::CurrentUser, key, "savelang"))
        lang = saved->text == "1" ? 2 : saved->text == "2" ? 3 : 1;
    win32::LcMapTextMapper textmap;
    const std::string text = tr(lang, textmap,
                                "The client is already running on this computer, but its window did not come forward. "
                                "Wait a moment and start it again; if it still does not appear, end qzadsl in Task "
                                "Manager or restart the computer.",
                                "客户端已在本机运行，但其窗口没有响应。请稍候再启动；如果仍不出现，请在任务管理器中结束"
                                "该程序或重新启动电脑。");
    const std::string title = tr(lang, textmap, kAppTitleEn, kAppTitleZh);
    MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(title).c_str(), MB_OK | MB_ICONWARNING);
}

// "/repair" (the uninstaller's switch, alone on the command line): the
// network changes the journal records are put back and the phonebook entries
// it names deleted, then the program ends without a window. Any other
// command line is a normal start.
// The arguments are the runtime's (split as CommandLineToArgvW splits them),
// so the start does not load the shell for them.
bool repair_requested() { return __argc == 2 && __wargv && lstrcmpiW(__wargv[1], L"/repair") == 0; }

// Exit codes of "/repair".
constexpr int kRepairDone = 0;        // nothing to repair, or every change put back
constexpr int kRepairPartial = 1;     // some changes stay recorded (or the record was unreadable)
constexpr int kRepairCopyRunning = 2; // a running copy owns the network: nothing was touched

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    win32::restrict_dll_search();
    // One running copy per computer: a second start leaves the network alone,
    // brings the running copy forward and ends before any window exists.
    // The repair leaves a running copy's network and journal alone.
    const bool repair_only = repair_requested();
    win32::Win32InstanceLock instance_lock(kLockName);
    if (!instance_lock.acquire()) {
        if (repair_only) return kRepairCopyRunning;
        instance_lock.bring_forward_running_copy();
        if (!instance_lock.running_copy_answered()) tell_running_copy_does_not_answer();
        return 0;
    }

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_LINK_CLASS;
    InitCommonControlsEx(&icc);
    // The browser panes' control lives in this (the window) thread's
    // apartment; OLE ends after every window is gone.
    ui::OleScope ole;

    ui::UiSync sync;
#if defined(NDEBUG) && !defined(QZ_DEMO)
    // The product's release build shows what resolves of a window; a debug
    // build and the demo flavour (which the end-to-end tests drive) refuse a
    // window whose table or commands do not.
    sync.refuse_unresolved = false;
#endif
    ui::Win32EventLoop loop(sync);
    ui::MainWindowHandle handle;
    ui::Win32Dialogs dialogs(sync, handle);
    ui::Win32Tray tray(handle);
    ui::Win32HotKeys hotkeys(handle);
    ui::Win32Clipboard clipboard(handle);
    ui::Win32WindowHost host(sync, loop, handle);
    win32::Win32Registry registry;
    win32::WinHttpClient http;
    win32::LcMapTextMapper textmap;
    win32::BcryptMd5 md5;
    win32::Win32Codec codec;
    win32::WinsockResolver resolver;
    win32::Win32Files files;
    win32::Win32Shell shell;
    win32::Win32Process process;
    win32::DpapiSecretStore secret;
    Win32Icmp icmp;

    Ports ports;
    ports.loop = &loop;
    ports.registry = &registry;
    ports.http = &http;
    ports.textmap = &textmap;
    ports.md5 = &md5;
    ports.codec = &codec;
    ports.resolver = &resolver;
    ports.files = &files;
    ports.shell = &shell;
    ports.process = &process;
    ports.dialogs = &dialogs;
    ports.tray = &tray;
    ports.hotkeys = &hotkeys;
    ports.clipboard = &clipboard;
    ports.windows = &host;
    ports.secret = &secret;
    ports.icmp = &icmp;
    ports.instance = &instance_lock;
    // What the guarded steps swallow goes to the same log as what the window
    // procedure, the handler dispatch and the worker threads catch.
    ports.errors = &sync.errors();

    // The profile was checked when the build was configured; a build made
    // around that check still gets a message, not a crash. The repair needs
    // none of it.
    std::string profile_error;
    const std::optional<Profile>& built_in = load_build_profile(&profile_error);
    static const Profile no_profile{};
    const Profile* profile = built_in ? &*built_in : repair_only ? &no_profile : nullptr;
    if (!profile) {
        const std::wstring text =
            win32::widen("The service profile built into this program is malformed (" + profile_error + ").");
        MessageBoxW(nullptr, text.c_str(), L"QZ ADSL Network Client v16.8", MB_OK | MB_ICONERROR);
        return 1;
    }

    ClientState state;
    state.ProgramDir = program_dir();
    Flavour flavour(ports, registry, loop, state.ProgramDir);
    MainForm main_form;
    MainTimers timers(loop);
    App app{state, *profile, ports, main_form, timers};
    // The product's journal is in its checked folder (ports.journal_folder);
    // the demo's, of its simulated network, beside the program.
    Client client(app);
    // A web pane's links and new windows open as every address does: in the
    // desktop user's browser, or a message says why not. It runs once the
    // browser's event has returned, so no message box waits inside it.
    ui::web_pane_seams().open_in_browser = [&app, &loop](const std::wstring& url) {
        loop.post([&app, address = win32::narrow(url)] { open_web_address(app, address); });
    };
    if (repair_only) {
        ports.dialogs = nullptr;   // no message box: the uninstaller reads the exit code
        // The uninstaller's replay: the settings kept for the install go back too.
        const RepairOutcome outcome = client.net.repair_at_start(RepairScope::Uninstall);
        return outcome == RepairOutcome::Nothing || outcome == RepairOutcome::Repaired ? kRepairDone : kRepairPartial;
    }
    MainWindow& main_window = client.main_window;

    // The main window's view: its window is made (hidden) once the login
    // window is up, before the login can succeed (the tray icon, the hot key
    // and a second copy's "bring forward" message belong to it). What the
    // login changes meanwhile is kept by the form.
    LineList& lines = client.lines.line_list;
    ui::MainView view(sync, main_window, client.commands, main_form, tray, handle, &lines);
    // The single-line test shows TForm1 next to the main window.
    SpeedTest& speed_test = client.lines.speed_test;
    ui::SpeedView speed_view(sync, client.lines.speed_form, speed_test, handle);
    speed_test.ops.show_speed_form = [&speed_view] { speed_view.show(); };
    const UINT show_message = win32::show_running_copy_message();
    view.on_message(show_message, [&](WPARAM, LPARAM, LRESULT& result) {
        result = win32::kRunningCopyAnswer;
        if (state.LoginSucceeded) {
            tray.restore_app();
            return true;
        }
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), bring_forward_input_window, reinterpret_cast<LPARAM>(&found));
        if (found) {
            if (IsIconic(found)) ShowWindow(found, SW_RESTORE);
            SetForegroundWindow(found);
        }
        return true;
    });
    // Windows shuts down, restarts or logs the user off. The query is
    // answered yes at once, asking nothing: the session may still be called
    // off, so nothing is undone yet. When it does end, the end-of-session
    // exit sequence runs inside WM_ENDSESSION: the routes, the block, the DNS
    // servers and the phonebook entry first, then the settings, saved only
    // when they pass the check, with no window of any kind. Windows gives an
    // application about 5 s to return from WM_ENDSESSION before it offers to
    // end it; the sequence waits on no person and no network (only the
    // hang-up, at most 3 s). The loop counts as closing, so any responsive
    // wait ends at once, and the reason set here is what the system's
    // shutdown screen shows should it take longer.
    view.on_message(WM_QUERYENDSESSION, [](WPARAM, LPARAM, LRESULT& result) {
        result = TRUE;
        return true;
    });
    view.on_message(WM_ENDSESSION, [&](WPARAM ending, LPARAM, LRESULT& result) {
        result = 0;
        if (!ending) return true;
        loop.set_closing();
        if (handle.hwnd) {
            const std::wstring reason = win32::widen(main_window.end_session_reason());
            ShutdownBlockReasonCreate(handle.hwnd, reason.c_str());
        }
        sync.run_handler([&] { main_window.end_session(); });
        return true;
    });
    // The main window is made (hidden) in the login window's first message
    // pass, before any input reaches the login: the login window comes up
    // without waiting for it, and it exists before the login can succeed.
    bool main_made = false;
    host.after_login_shown([&] {
        main_made = view.create() != nullptr;
        if (main_made) ChangeWindowMessageFilterEx(handle.hwnd, show_message, MSGFLT_ALLOW, nullptr);
    });

    // The login gate, then the never-shown second login window that applies
    // the saved language.
    bool logged_in = false;
    sync.run_handler([&] { logged_in = client.start(); });
    if (!logged_in) return 0;   // the exit sequence has run; nothing was saved
    if (!main_made) return 1;

    // Showing the window runs its show sequence (FormShow), as every later
    // show does.
    view.show();
    return loop.run();
}
