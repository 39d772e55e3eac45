// The advanced settings, registration and recharge windows on real windows:
// the window host shows each over its owner, the controls mirror the form,
// clicks reach the controllers and the window closes when the form does.
// Each test plays the user from work posted to the window thread, which runs
// inside the window's own message loop. Needs a display (Xvfb); without one
// the windows cannot be made and the tests are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "account/account_windows.hpp"
#include "windows/login_window.hpp"
#include "core/app.hpp"
#include "core/client_state.hpp"
#include "core/profile.hpp"
#include "core/settings.hpp"
#include "netenv/advanced.hpp"
#include "netenv/dns.hpp"
#include "platform/sim/sim_iphelper.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_ui.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"
#include "win32_support.hpp"

namespace qz {
namespace {

namespace adv = ui::ids::advanced;

// The members are built in the order they are declared, and each is built from members above it:
// loop from sync, host from sync, loop and main, timers from loop, app from state, ports,
// main_form and timers, and dns from state, registry and iphelper. Moving a member above the ones
// it takes would hand it an unbuilt object.
struct DialogViews : ::testing::Test {
    ui::UiSync sync;
    ui::Win32EventLoop loop{sync};
    ui::MainWindowHandle main;
    ui::Win32WindowHost host{sync, loop, main};
    SimRegistry registry;
    SimDialogs dialogs;
    test::SameText textmap;
    SimIpHelper iphelper;
    Ports ports;
    ClientState state;
    MainForm main_form;
    MainTimers timers{loop};
    App app{state, build_profile(), ports, main_form, timers};
    DnsManager dns{state, registry, iphelper};
    HWND owner = nullptr;   // plays the login window

    // The ports point at this fixture's loop, simulated registry, dialogs, text map and window
    // host. The tests then check what was stored through registry and what was shown through
    // dialogs.boxes.
    void SetUp() override {
        ports.loop = &loop;
        ports.registry = &registry;
        ports.dialogs = &dialogs;
        ports.textmap = &textmap;
        ports.windows = &host;
        WNDCLASSW wc{};
        wc.lpfnWndProc = test::plain_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzDialogTestOwner";
        // The return value is ignored. From the second test in the process on, the class already
        // exists and the call fails, so the earlier registration is used.
        RegisterClassW(&wc);
        owner = CreateWindowExW(0, L"QzDialogTestOwner", L"owner", WS_CAPTION | WS_SYSMENU, 10, 10, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A skip in SetUp leaves owner null. TearDown still runs, which is why it checks owner
        // before destroying it.
        if (!owner) GTEST_SKIP() << "no window could be created (no display)";
        ShowWindow(owner, SW_SHOW);
        // The tests expect each window they open to be owned by this active window and to disable
        // it while it is open.
        SetActiveWindow(owner);
        // A window left open by a failing test ends the wait all the same.
        Timer& watchdog = loop.timer("watchdog", 15000, [this] {
            ADD_FAILURE() << "the window was still open after 15 s";
            loop.set_closing();
        });
        watchdog.enable();
    }
    void TearDown() override {
        if (owner) DestroyWindow(owner);
    }

    // Runs the user's steps once the window of that class is up.
    void play(const wchar_t* window_class, std::function<void(HWND)> steps) {
        // The posted work runs inside the modal window's own message loop. A failed ASSERT_NE
        // returns only from this lambda, not from the test, and the watchdog then ends the wait.
        loop.post([this, window_class, steps = std::move(steps)] {
            HWND w = FindWindowW(window_class, nullptr);
            ASSERT_NE(w, nullptr);
            steps(w);
        });
    }

    // SendMessageW is synchronous, so the click, including any closing of the window, has been
    // handled before the next step runs.
    static void click(HWND w, int id) { SendMessageW(GetDlgItem(w, id), BM_CLICK, 0, 0); }
    static bool checked(HWND w, int id) { return SendMessageW(GetDlgItem(w, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static std::string text(HWND w, int id) { return ui::narrow(ui::window_text(GetDlgItem(w, id))); }
    static std::string title(HWND w) { return ui::narrow(ui::window_text(w)); }

    std::string stored(const char* name) {
        auto v = registry.read(Hive::CurrentUser, kUserKey, name);
        if (!v) return "<none>";
        return v->type == RegType::Dword ? std::to_string(v->dword) : v->text;
    }

    void open_advanced_window() {
        // host.run_modal returns only after the window has closed. By then the steps given to play
        // have already run, so their results can be checked.
        open_advanced(app, dns, [this](AdvancedSettingsWindow& w) { host.run_modal(w); });
    }
};

TEST_F(DialogViews, AdvancedWindowShowsTheStoredChoiceAndOkStoresTheNewOne) {
    registry.create_key(Hive::CurrentUser, kUserKey);
    // The index is written as a string while taskmincheck is a DWORD, and the window is expected
    // to read both kinds.
    registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "5");
    registry.write_dword(Hive::CurrentUser, kUserKey, "taskmincheck", 1);
    // The window is gone once open_advanced_window returns, so what it shows is copied here from
    // inside the steps. owner_enabled starts true so that steps which never ran fail its
    // expectation.
    struct Seen {
        std::string title, manual, option3;
        bool option5 = false, option1 = false, tray = false, tray_enabled = false, owner_enabled = true;
        HWND owned_by = nullptr;
        bool topmost = false;
    } seen;
    play(ui::ids::kAdvancedClass, [&](HWND w) {
        seen.title = title(w);
        seen.manual = text(w, adv::dnsiptxt);
        seen.option3 = text(w, adv::sRadioButton7);
        seen.option5 = checked(w, adv::sRadioButton5);
        seen.option1 = checked(w, adv::sRadioButton2);
        seen.tray = checked(w, adv::taskmincheck);
        seen.tray_enabled = IsWindowEnabled(GetDlgItem(w, adv::taskmincheck)) != FALSE;
        seen.owner_enabled = IsWindowEnabled(owner) != FALSE;
        seen.owned_by = GetWindow(w, GW_OWNER);
        seen.topmost = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        click(w, adv::sRadioButton7);   // option 3
        click(w, adv::taskmincheck);    // untick
        click(w, adv::sButton1);        // OK
    });
    // This call blocks until the steps press OK and the window closes.
    open_advanced_window();

    EXPECT_EQ(seen.title, "高级设置");
    EXPECT_EQ(seen.manual, "202.96.128.86,202.96.134.33");
    EXPECT_EQ(seen.option3, "设置为阿里DNS(223.5.5.5,223.6.6.6)");
    EXPECT_TRUE(seen.option5);
    EXPECT_FALSE(seen.option1);
    EXPECT_TRUE(seen.tray);
    EXPECT_TRUE(seen.tray_enabled);
    EXPECT_FALSE(seen.owner_enabled) << "the window it was opened from waits";
    EXPECT_EQ(seen.owned_by, owner);
    EXPECT_TRUE(seen.topmost);
    // The owner is enabled again once the window has closed.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(ui::ids::kAdvancedClass, nullptr), nullptr) << "the window is gone after OK";
    // Option 3 is stored as index "3" with its address pair as the value. The unticked box is
    // stored as DWORD 0, and the flag in state is cleared with it.
    EXPECT_EQ(stored("selectdnsindex"), "3");
    EXPECT_EQ(stored("selectdnsvalue"), "223.5.5.5,223.6.6.6");
    EXPECT_EQ(stored("taskmincheck"), "0");
    EXPECT_FALSE(state.TrayAfterConnectFlag);
    // Closing the window does not mark the whole loop as closing.
    EXPECT_FALSE(loop.closing());
}

TEST_F(DialogViews, AdvancedWindowWhileConnectedInEnglishGreysTheTrayOptionAndItsCloseBoxSavesNothing) {
    // LangCode 2 gives the English captions expected below, and VpnConnected greys the tray box
    // and sGroupBox4.
    state.LangCode = 2;
    state.VpnConnected = true;
    std::string caption, ok, group;
    bool tray_enabled = true, group_enabled = true;
    play(ui::ids::kAdvancedClass, [&](HWND w) {
        caption = title(w);
        ok = text(w, adv::sButton1);
        group = text(w, adv::sGroupBox5);
        tray_enabled = IsWindowEnabled(GetDlgItem(w, adv::taskmincheck)) != FALSE;
        group_enabled = IsWindowEnabled(GetDlgItem(w, adv::sGroupBox4)) != FALSE;
        click(w, adv::sRadioButton3);
        SendMessageW(w, WM_CLOSE, 0, 0);
    });
    open_advanced_window();
    EXPECT_EQ(caption, "Advanced settings");
    EXPECT_EQ(ok, "OK");
    EXPECT_EQ(group, "DNS Settings");
    EXPECT_FALSE(tray_enabled);
    EXPECT_FALSE(group_enabled);
    // This test creates no key, and the choice made with sRadioButton3 is dropped by WM_CLOSE, so
    // nothing is found.
    EXPECT_EQ(stored("selectdnsindex"), "<none>");
    EXPECT_EQ(FindWindowW(ui::ids::kAdvancedClass, nullptr), nullptr);
}

TEST_F(DialogViews, AdvancedWindowKeepsAnEmptyManualListOpenThenStoresTheTypedOne) {
    bool still_open = false;
    play(ui::ids::kAdvancedClass, [&](HWND w) {
        // sRadioButton6 is the choice whose value comes from the edit box; it is stored as index
        // "6" below.
        click(w, adv::sRadioButton6);
        SetWindowTextW(GetDlgItem(w, adv::dnsiptxt), L"");
        click(w, adv::sButton1);
        // This is read right after the synchronous OK click. The empty list raised one warning
        // through SimDialogs and left the window open.
        still_open = IsWindow(w) && IsWindowVisible(w);
        SetWindowTextW(GetDlgItem(w, adv::dnsiptxt), L"1.1.1.1");
        // Enter presses the default button, OK.
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    open_advanced_window();
    EXPECT_TRUE(still_open);
    // Only the first OK, the one with the empty list, gave a box; the second OK stored the value
    // and closed the window.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "DNS IP不能为空");
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(stored("selectdnsindex"), "6");
    EXPECT_EQ(stored("selectdnsvalue"), "1.1.1.1");
}

TEST_F(DialogViews, AccountWindowsOpenOverTheirOwnerAndCancelCloses) {
    namespace rid = ui::ids::reg;
    namespace cid = ui::ids::recharge;
    std::vector<std::string> seen;
    bool owner_waited = false;
    play(ui::ids::kRegisterClass, [&](HWND w) {
        seen.push_back(title(w) + "|" + text(w, rid::sLabel3) + "|" + text(w, rid::sButton1) + "|" +
                       text(w, rid::sButton2));
        // This is computed inside the steps, while the register window is still open.
        owner_waited = !IsWindowEnabled(owner) && GetWindow(w, GW_OWNER) == owner;
        // The entry boxes are laid out; the password boxes hide what is typed.
        seen.push_back(std::to_string(SendMessageW(GetDlgItem(w, rid::Upassword), EM_GETPASSWORDCHAR, 0, 0)));
        click(w, rid::sButton2);
    });
    open_register_window(app);
    EXPECT_TRUE(owner_waited);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(ui::ids::kRegisterClass, nullptr), nullptr);

    // The register window above used the default language. This switch makes the recharge window
    // English.
    state.LangCode = 2;
    play(ui::ids::kRechargeClass, [&](HWND w) {
        seen.push_back(title(w) + "|" + text(w, cid::sLabel4) + "|" + text(w, cid::sButton2));
        seen.push_back(IsWindowVisible(GetDlgItem(w, cid::sButton3)) ? "buy card shown" : "buy card hidden");
        // Escape cancels.
        SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    open_recharge_window(app);
    EXPECT_EQ(FindWindowW(ui::ids::kRechargeClass, nullptr), nullptr);
    // The entries are in the order the steps pushed them. std::to_string('*') promotes the char to
    // int, so the expected text is "42".
    EXPECT_EQ(seen, (std::vector<std::string>{"帐户注册|确认密码:|注册|取消", std::to_string('*'),
                                              "Top Up by Pre-paid cards|Card Password:|Cancel", "buy card hidden"}));
}

// Where each window of the register class was made (CBT hook: the rectangle
// asked of CreateWindowEx).
std::vector<RECT> g_made_at;

// At HCBT_CREATEWND, lp gives the CREATESTRUCT with the position and size asked of CreateWindowEx,
// before the window is shown. Only windows of the register class are kept, so its child controls
// are skipped. For example, x=100, y=50, cx=300, cy=200 is kept as {100, 50, 400, 250}. A class
// name longer than the 64-character buffer is truncated and does not match.
LRESULT CALLBACK record_creation(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND) {
        wchar_t cls[64] = {};
        const auto* cs = reinterpret_cast<const CBT_CREATEWNDW*>(lp)->lpcs;
        if (GetClassNameW(reinterpret_cast<HWND>(wp), cls, 64) && std::wstring(cls) == ui::ids::kRegisterClass)
            g_made_at.push_back(RECT{cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy});
    }
    // The event is passed on so that the window's creation goes ahead.
    return CallNextHookEx(nullptr, code, wp, lp);
}

// A window is made where it stays, centred on its monitor's work area: it is
// not moved once made (a move costs each start a round of the window
// system's work).
TEST_F(DialogViews, AWindowIsMadeWhereItStaysCentredOnItsMonitor) {
    // g_made_at is global, so entries from an earlier run are cleared first.
    g_made_at.clear();
    // The hook is limited to this thread, the one whose loop makes the windows.
    HHOOK hook = SetWindowsHookExW(WH_CBT, record_creation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    RECT shown{};
    RECT work{};
    play(ui::ids::kRegisterClass, [&](HWND w) {
        GetWindowRect(w, &shown);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi);
        work = mi.rcWork;
        click(w, ui::ids::reg::sButton2);
    });
    open_register_window(app);
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(g_made_at.size(), 1u);
    const RECT& made = g_made_at.front();
    // Equal rectangles show that the window stayed where it was made and was not moved afterwards.
    EXPECT_EQ(made.left, shown.left);
    EXPECT_EQ(made.top, shown.top);
    EXPECT_EQ(made.right, shown.right);
    EXPECT_EQ(made.bottom, shown.bottom);
    const int w = shown.right - shown.left, h = shown.bottom - shown.top;
    EXPECT_GT(w, 0);
    // Integer centring: a work area 1920 wide at left 0 and a window 400 wide give a left of (1920
    // - 400) / 2 = 760.
    EXPECT_EQ(shown.left, work.left + (work.right - work.left - w) / 2);
    EXPECT_EQ(shown.top, work.top + (work.bottom - work.top - h) / 2);
}

// The work that waits for the login window (the main window's creation) runs
// once that window is on the screen, before anything the user does reaches
// it, and only for the first login window.
TEST_F(DialogViews, WorkWaitingForTheLoginWindowRunsOnceItIsShown) {
    int ran = 0;
    bool login_was_shown = false;
    bool user_step_done_first = false;
    bool user_step_done = false;
    // The registered work records, at the moment it runs, whether the login window is visible and
    // whether the user step has happened yet.
    host.after_login_shown([&] {
        ++ran;
        HWND w = FindWindowW(L"QzLoginWindow", nullptr);
        login_was_shown = w && IsWindowVisible(w);
        user_step_done_first = user_step_done;
    });
    auto close_login = [&] {
        // Posted from the window's first message pass: it comes after the
        // waiting work.
        play(L"QzLoginWindow", [&](HWND) {
            // This second post queues behind the waiting work, so that work sees user_step_done
            // still false.
            loop.post([&] {
                user_step_done = true;
                click(FindWindowW(L"QzLoginWindow", nullptr), ui::ids::login::btn_exit);
            });
        });
    };
    // Two login windows are shown in turn. The waiting work must run for the first one only, so
    // ran ends at 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // user_step_done is reset each round, so the second round cannot report the first round's
        // step.
        user_step_done = false;
        LoginWindow login(app);
        // FormCreate is called before run_modal shows the login window.
        login.FormCreate();
        close_login();
        host.run_modal(login);
        EXPECT_TRUE(login.form.closed);
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(login_was_shown);
    EXPECT_FALSE(user_step_done_first);
}

}  // namespace
}  // namespace qz
