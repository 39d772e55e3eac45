#include "windows/main_window.hpp"

#include "windows/login_window.hpp"
#include "core/guarded.hpp"
#include "core/text.hpp"
#include "core/window_host.hpp"

namespace qz {
MainWindow::MainWindow(App& app)
    : settings(app),
      app_(app),
      texts_(app.state, *app.ports.textmap),
      mainshow_claim_(app.timers.own(app.timers.mainshow, [this] { mainshowTimer(); })) {}

bool MainWindow::FormCreate() {
    auto& st = app_.state;
    app_.main.caption = app_.main.application_title;
    {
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
        Close();
        return false;
    }
    app_.ports.tray->enable(app_.main.caption);
    return true;
}

void MainWindow::FormShow() {
    ShowSequencePending = true;
    mainshow_claim_.enable();
}

void MainWindow::mainshowTimer() {
    auto& st = app_.state;
    auto& f = app_.main;
    if (ShowSequencePending) {
        guarded(app_.ports.errors, "mainshow: area bar", [&] {
            bool built = false;
            guarded(app_.ports.errors, "mainshow: area list",
                    [&] { built = ops.build_area_list && ops.build_area_list(); });
            if (!built) guarded(app_.ports.errors, "mainshow: first area", [&] {
                if (ops.select_first_area) ops.select_first_area();
            });
        });
        guarded(app_.ports.errors, "mainshow: current area", [&] {
            if (ops.click_current_area) ops.click_current_area();
        });
        guarded(app_.ports.errors, "mainshow: session digests", [&] {
            // When the system's MD5 fails they stay empty: the connect then
            // says so instead of sending a wrong check code.
            const Md5& md5 = *app_.ports.md5;
            const auto a = md5hex(md5, st.LoginUserDigest + st.LoginPassDigest + app_.profile.session_salt_a);
            const auto b = a ? md5hex(md5, *a + app_.profile.session_salt_b) : std::nullopt;
            st.SessionDigestA = a && b ? *a : std::string();
            st.SessionDigestB = a && b ? *b : std::string();
        });
        guarded(app_.ports.errors, "mainshow: route type", [&] {
            if (ops.apply_route_type) ops.apply_route_type();
        });
        guarded(app_.ports.errors, "mainshow: line label", [&] {
            f.linelabel.text = texts_("Line:", "当前节点：") + f.IPAddrTxt.text;
        });
        guarded(app_.ports.errors, "mainshow: own DNS servers", [&] {
            if (ops.read_own_dns) ops.read_own_dns();
        });
        guarded(app_.ports.errors, "mainshow: DNS choice", [&] {
            if (ops.load_dns_choice) ops.load_dns_choice();
        });
        guarded(app_.ports.errors, "mainshow: settings", [&] { settings.loadsettings(); });
        guarded(app_.ports.errors, "mainshow: web panes", [&] {
            f.web1.url = "http://" + st.PrimaryNode + "/qzclient168/maintop.htm";
            f.web2.url = "http://" + st.PrimaryNode + "/qzclient168/news.htm";
        });
    }
    ShowSequencePending = false;
    mainshow_claim_.disable();
}

bool MainWindow::FormCloseQuery() {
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
    // The close query has already checked the settings and said what was
    // wrong; the save here asks nothing, so no step of the sequence can wait
    // for an answer.
    remember_and_save();
    guarded(app_.ports.errors, "exit: hot key", [&] { settings.unregisterhotkey(); });
    stop_speed_test();
    put_network_back();
    finish_exit();
}

void MainWindow::end_session() {
    // Windows is shutting down, restarting or logging the user off: nobody
    // answers a question now, and the process is ended a few seconds after
    // this returns. The network comes back first, before anything that could
    // take time; then what the user chose is kept, unasked: settings that
    // fail the check are not saved (the last valid ones stay in the
    // registry). No window is shown.
    stop_speed_test();
    put_network_back();
    remember_and_save();
    guarded(app_.ports.errors, "end of session: hot key", [&] { settings.unregisterhotkey(); });
    finish_exit();
}

std::string MainWindow::end_session_reason() const {
    return texts_("Restoring the network settings", "正在恢复网络设置");
}

void MainWindow::remember_and_save() {
    auto& st = app_.state;
    auto& f = app_.main;
    if (!st.LoginSucceeded) return;
    guarded(app_.ports.errors, "exit: list position", [&] {
        auto& reg = *app_.ports.registry;
        if (!reg.create_key(Hive::LocalMachine, kMachineKey)) return;
        if (!reg.write_string(Hive::LocalMachine, kMachineKey, "AREACombobox2", std::to_string(f.AreaTxt2.index))) return;
        reg.write_string(Hive::LocalMachine, kMachineKey, "IPCombobox2", std::to_string(f.IPAddrTxt.index));
    });
    guarded(app_.ports.errors, "exit: settings", [&] { settings.savesettings_silently(); });
}

// The routes, the local-network block, the DNS servers and the phonebook
// entry, each step on its own.
void MainWindow::put_network_back() {
    auto& st = app_.state;
    auto run = [this](const std::function<void()>& op) {
        guarded(app_.ports.errors, "exit: network", [&] {
            if (op) op();
        });
    };
    if (st.VpnRoutesApplied) run(ops.delrouterlist);
    if (st.NodeRouteApplied) run(ops.delrouterlist2);
    if (st.ServerRouteApplied) run(ops.delrouterlistip);
    if (st.DnsRoutesApplied) run(ops.delrouterlistdns);
    if (st.LocalBlockApplied) run(ops.restore_default_route);
    if (st.DnsChangedFlag == DnsChange::Replaced) run(ops.setlocaldns);
    run(ops.clearvpnentry);
}

// The speed-test workers stop issuing requests before the routes change.
void MainWindow::stop_speed_test() {
    guarded(app_.ports.errors, "exit: speed test stop", [&] {
        if (ops.stop_speed_test) ops.stop_speed_test();
    });
}

void MainWindow::finish_exit() {
    auto& st = app_.state;
    guarded(app_.ports.errors, "exit: tray", [&] { app_.ports.tray->disable(); });
    guarded(app_.ports.errors, "exit: delroute.bat",
            [&] { app_.ports.files->delete_file(st.ProgramDir + "delroute.bat"); });
    guarded(app_.ports.errors, "exit: route.bat", [&] { app_.ports.files->delete_file(st.ProgramDir + "route.bat"); });
    app_.ports.process->exit(0);
}

void MainWindow::Close() {
    if (FormCloseQuery()) FormClose();
}

void MainWindow::FormKeyPress(char key) {
    if (key == 13 && ops.connect) ops.connect();
}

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
void MainWindow::N9Click() { app_.ports.tray->restore_app(); }
void MainWindow::tray_left_click() { app_.ports.tray->restore_app(); }
void MainWindow::N5Click() { btn_connClick(); }
void MainWindow::N6Click() { btn_disconnClick(); }
void MainWindow::btn_connClick() { if (ops.connect) ops.connect(); }
void MainWindow::btn_disconnClick() { if (ops.disconnect) ops.disconnect(); }
void MainWindow::btn_conn2Click() { if (ops.connect2) ops.connect2(); }
void MainWindow::rb_pptpClick() { if (ops.rb_pptp) ops.rb_pptp(); }
void MainWindow::rb_lp2pClick() { if (ops.rb_lp2p) ops.rb_lp2p(); }

void MainWindow::HotKeyDown() {
    if (ops.hotkey)
        ops.hotkey();
    else
        onechangelineClick();
}

void MainWindow::bind_commands(CommandTable& t) {
    // The main menu mm1; N2, H1 and O1 are groups, N10 and the help entries
    // but the About box have no action.
    t.bind("N11", [this] { N11Click(); });
    t.bind("N3", [this] { N3Click(); });
    t.bind("N4", [this] { N4Click(); });
    t.bind("N1", [this] { N1Click(); });
    t.bind("N14", [this] { N14Click(); });
    t.bind("L2TPQ1", [this] { L2TPQ1Click(); });
    t.bind("N15", [this] { N15Click(); });
    t.bind("onechangeline", [this] { onechangelineClick(); });
    for (const char* name : {"N2", "N10", "H1", "V1", "A1", "N12", "N13", "O1"}) t.inert(name);
    // The tray menu taskmenu1 and the tray icon.
    t.bind("N9", [this] { N9Click(); });
    t.bind("N7", [this] { N7Click(); });
    t.bind("N5", [this] { N5Click(); });
    t.bind("N6", [this] { N6Click(); });
    t.bind("N16", [this] { N16Click(); });
    t.bind("N8", [this] { N8Click(); });
    t.bind(kTrayClickEvent, [this] { tray_left_click(); });
    // Buttons of the window.
    t.bind("btn_conn", [this] { btn_connClick(); });
    t.bind("btn_disconn", [this] { btn_disconnClick(); });
    t.bind("btn_conn2", [this] { btn_conn2Click(); });
    t.bind("rb_pptp", [this] { rb_pptpClick(); });
    t.bind("rb_lp2p", [this] { rb_lp2pClick(); });
    // Enter outside a control with its own Enter handler, and the hot key.
    t.bind(kEnterEvent, [this] { FormKeyPress('\r'); });
    // The close box closes the window (to the tray or out, as Close decides);
    // Escape does nothing.
    t.bind(kCloseEvent, [this] { Close(); });
    t.inert(kEscapeEvent);
    t.bind(kHotKeyEvent, [this] { HotKeyDown(); });
    // Every show of the window (restored from the tray included) runs the
    // show sequence; after sleep the connection is looked at at once.
    t.bind(kShowEvent, [this] { FormShow(); });
    t.bind(kResumeEvent, [this] {
        if (ops.resumed) ops.resumed();
    });
    // Controls without a click of their own: panes, labels, groups, entry and
    // selector boxes, the settings check boxes (read when the settings are
    // saved), the area bar (its title items go to area_item_click) and the
    // line list (its keys and menu go to the list's handlers).
    for (const char* name : {"web1", "sb", "linegroup", "sLabel2", "sLabel3", "sLabel4", "sLabel5", "IPAddrTxt",
                             "sCheckBox1", "linenametxt", "vt1", "web2", "sGroupBox1", "aclcheck", "sLabel6",
                             "acltime", "sLabel7", "shortcutkeycheck", "shortcutname", "acldelcheck", "redialcheck",
                             "sLabel8", "redialtime", "sLabel9", "stoplocalcheck", "Panel1", "statuslabel",
                             "protocollabel", "linelabel", "localiplabel", "datalabel", "userlabel"})
        t.inert(name);
}

void MainWindow::N7Click() {
    if (app_.state.VpnConnected && ops.disconnect) ops.disconnect();
    Close();
}

void MainWindow::about_box() {
    app_.ports.dialogs->message_box(texts_(kAppTitleEn, kAppTitleZh), texts_("About", "关于"), BoxKind::Plain);
}

}  // namespace qz
