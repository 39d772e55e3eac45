/*
 * Runs the main window's life through the shared App: creation shows the login window modally and
 * closes again unless LoginSucceeded is set, and showing arms a one-shot timer whose tick runs the
 * show sequence. Closing asks first while a VPN is connected, then the exit sequence saves
 * choices, removes whatever routes and DNS change the state flags record, and exits the process.
 * Each step that calls another subsystem goes through guarded or an unset-tolerant ops check, so
 * one failing or missing operation never stops the rest.
 */
#include "core/main_window.hpp"

#include "backend/login_window.hpp"
#include "core/text.hpp"
#include "core/window_host.hpp"
#include "netenv/dns.hpp"

namespace qz {
namespace {
// A step of the show or exit sequence: whatever goes wrong inside ends only
// that step.
template <class F>
void guarded(F&& step) {
    try {
        step();
    } catch (...) {
    }
}
}  // namespace

// The timer callback captures this, so the mainshow tick always reaches this window object's
// mainshowTimer.
MainWindow::MainWindow(App& app) : settings(app), app_(app), texts_(app.state, *app.ports.textmap) {
    app_.timers.on_mainshow = [this] { mainshowTimer(); };
}

bool MainWindow::FormCreate() {
    auto& st = app_.state;
    app_.main.caption = app_.main.application_title;
    {
        // A wired run_login replaces the built-in login window; either way control comes back here
        // only after the login has ended, and LoginSucceeded is read below.
        if (ops.run_login) {
            ops.run_login();
        } else {
            LoginWindow login(app_);
            login.FormCreate();
            app_.ports.windows->run_modal(login);
        }
    }
    // The RAS connection, entry editor and traffic counter are created here by
    // the dialling subsystem.
    if (!st.LoginSucceeded) {
        // Close runs the close query and, when it allows, the exit sequence; false is returned
        // only when the query refuses.
        Close();
        return false;
    }
    // The tray icon appears only after a successful login, with the caption set above.
    app_.ports.tray->enable(app_.main.caption);
    return true;
}

void MainWindow::FormShow() {
    // The sequence does not run inside the show event: it runs on the mainshow timer's next tick,
    // which this flag arms.
    ShowSequencePending = kFlagOn;
    app_.timers.mainshow.enable();
}

void MainWindow::mainshowTimer() {
    auto& st = app_.state;
    auto& f = app_.main;
    // The steps run only when armed; either way the flag is cleared and the timer disabled below,
    // so one FormShow gives at most one run.
    if (ShowSequencePending == kFlagOn) {
        // Step 1: build_area_list unset, returning false or throwing all leave built false, and
        // select_first_area is then the fallback.
        guarded([&] {
            bool built = false;
            guarded([&] { built = ops.build_area_list && ops.build_area_list(); });
            if (!built) guarded([&] {
                if (ops.select_first_area) ops.select_first_area();
            });
        });
        guarded([&] {
            if (ops.click_current_area) ops.click_current_area();
        });
        guarded([&] {
            const Md5& md5 = *app_.ports.md5;
            // Digest B is computed from digest A, so A must be computed first.
            st.SessionDigestA = md5hex(md5, st.LoginUserDigest + st.LoginPassDigest + app_.profile.session_salt_a);
            st.SessionDigestB = md5hex(md5, st.SessionDigestA + app_.profile.session_salt_b);
        });
        guarded([&] {
            if (ops.apply_route_type) ops.apply_route_type();
        });
        guarded([&] {
            f.linelabel.text = texts_("Line:", "当前节点：") + f.IPAddrTxt.text;
        });
        guarded([&] {
            // While the adapter carries the client's servers (a show event
            // during a connection) they are not the adapter's own: reading
            // them now would lose the ones to put back.
            if (st.DnsChangedFlag == kFlagOn) return;
            // Only a successful read replaces LocalDnsServers and marks the adapter as carrying
            // its own servers.
            std::string servers;
            if (ops.getlocaldns && ops.getlocaldns(servers)) {
                st.LocalDnsServers = servers;
                st.DnsChangedFlag = kFlagOff;
            }
        });
        guarded([&] {
            auto& reg = *app_.ports.registry;
            // A missing or uncreatable user key, or a stored choice without an index, leaves the
            // current DNS choice unchanged; the value is optional.
            if (!reg.create_key(Hive::CurrentUser, kUserKey)) return;
            auto choice = read_dns_choice(reg);
            if (!choice.index) return;
            st.SelectedDnsIndex = *choice.index;
            if (choice.value) st.SelectedDnsValue = *choice.value;
        });
        guarded([&] { settings.loadsettings(); });
        guarded([&] {
            // Both web panes load pages from the primary node over plain HTTP.
            f.web1.url = "http://" + st.PrimaryNode + "/qzclient168/maintop.htm";
            f.web2.url = "http://" + st.PrimaryNode + "/qzclient168/news.htm";
        });
    }
    ShowSequencePending = kFlagOff;
    app_.timers.mainshow.disable();
}

bool MainWindow::FormCloseQuery() {
    // Not connected: no question, and the settings check alone decides. Any answer but Yes
    // minimises the window and keeps the program running.
    if (app_.state.VpnConnected) {
        auto answer = app_.ports.dialogs->message_box(
            texts_("Network is connected, are you sure you want to close it?",
                   "VPN正在连接,关闭将断开VPN连接,您确定要关闭吗"),
            texts_.title(), BoxKind::YesNoQuestion);
        if (answer != BoxAnswer::Yes) {
            app_.ports.windows->minimise_main();
            return false;
        }
    }
    return settings.validatesettings();
}

void MainWindow::FormClose() {
    auto& st = app_.state;
    auto& f = app_.main;
    // The area and line indexes and the settings are saved only after a successful login; the line
    // index is written only when the area index was.
    if (st.LoginSucceeded) {
        guarded([&] {
            auto& reg = *app_.ports.registry;
            if (!reg.create_key(Hive::LocalMachine, kMachineKey)) return;
            if (!reg.write_string(Hive::LocalMachine, kMachineKey, "AREACombobox2", std::to_string(f.AreaTxt2.index))) return;
            reg.write_string(Hive::LocalMachine, kMachineKey, "IPCombobox2", std::to_string(f.IPAddrTxt.index));
        });
        guarded([&] { settings.savesettings(); });
    }
    // The hot key is unregistered and the speed test stopped whatever the login's outcome.
    guarded([&] { settings.unregisterhotkey(); });
    st.SpeedTestRunning = false;
    // Each exit operation is optional and isolated: unset does nothing, a throw ends only that
    // operation.
    auto run = [](const std::function<void()>& op) {
        guarded([&] {
            if (op) op();
        });
    };
    // Each route list is removed only when its flag says it was applied.
    if (st.VpnRoutesApplied) run(ops.delrouterlist);
    if (st.NodeRouteApplied) run(ops.delrouterlist2);
    if (st.ServerRouteApplied) run(ops.delrouterlistip);
    if (st.DnsRoutesApplied) run(ops.delrouterlistdns);
    if (st.LocalBlockApplied) {
        run(ops.restore_default_route);
        st.LocalBlockApplied = false;
    }
    // The adapter's own DNS servers are put back only while it carries the client's, then the flag
    // marks them as its own again.
    if (st.DnsChangedFlag == kFlagOn) {
        run(ops.setlocaldns);
        st.DnsChangedFlag = kFlagOff;
    }
    run(ops.clearvpnentry);
    guarded([&] { app_.ports.tray->disable(); });
    // The batch files written into the program directory are removed before the process exits with
    // code 0.
    guarded([&] { app_.ports.files->delete_file(st.ProgramDir + "delroute.bat"); });
    guarded([&] { app_.ports.files->delete_file(st.ProgramDir + "route.bat"); });
    app_.ports.process->exit(0);
}

void MainWindow::Close() {
    if (FormCloseQuery()) FormClose();
}

void MainWindow::FormKeyPress(char key) {
    // Key code 13 is Enter, which dials.
    if (key == 13 && ops.connect) ops.connect();
}

// Menu and tray commands forward to the wired operations; an unset one does nothing.
void MainWindow::N11Click() { if (ops.open_register) ops.open_register(); }
void MainWindow::N3Click() { if (ops.open_recharge) ops.open_recharge(); }
void MainWindow::N4Click() { if (ops.open_password) ops.open_password(); }
void MainWindow::N1Click() { about_box(); }
void MainWindow::N8Click() { about_box(); }
void MainWindow::N14Click() { if (ops.reload_lines) ops.reload_lines(); }
void MainWindow::L2TPQ1Click() { if (ops.force_l2tp) ops.force_l2tp(); }
void MainWindow::N15Click() { if (ops.open_advanced) ops.open_advanced(); }
void MainWindow::N16Click() { if (ops.open_advanced) ops.open_advanced(); }
void MainWindow::onechangelineClick() { if (ops.one_change_line) ops.one_change_line(); }
void MainWindow::HotKeyDown() {
    if (ops.hotkey) ops.hotkey();
}
void MainWindow::N9Click() { app_.ports.tray->restore_app(); }
void MainWindow::tray_left_click() { app_.ports.tray->restore_app(); }
void MainWindow::N5Click() { if (ops.connect) ops.connect(); }
void MainWindow::N6Click() { if (ops.disconnect) ops.disconnect(); }

// Exit from the menu hangs up first when connected, then goes through the close query and exit
// sequence.
void MainWindow::N7Click() {
    if (app_.state.VpnConnected && ops.disconnect) ops.disconnect();
    Close();
}

// The message is the application title in the current language, under the caption "About".
void MainWindow::about_box() {
    app_.ports.dialogs->message_box(texts_(kAppTitleEn, kAppTitleZh), texts_("About", "关于"), BoxKind::Plain);
}

}  // namespace qz
