#include "client/client.hpp"

#include "account/account_windows.hpp"
#include "backend/ini_document.hpp"
#include "windows/login_window.hpp"
#include "core/window_host.hpp"
#include "ports/services.hpp"

namespace qz {

Client::Client(App& app, std::string journal_path)
    : main_window(app),
      catalogue(app),
      lines(app, main_window.ops),
      net(app, std::move(journal_path)),
      dial(app, *app.ports.ras, main_window.settings),
      reports(app, *app.ports.ras),
      line_change(app, dial, lines.line_list),
      update_reminder(app),
      details(app),
      app_(app) {
    // The record of the connection's life measures its steps on the loop's clock.
    app.state.connection_record.set_clock([loop = app.ports.loop] { return loop->now(); });
    net.wire(main_window.ops, [this](AdvancedSettingsWindow& w) { app_.ports.windows->run_modal(w); });
    wire_dialling();
    wire_reports_and_line_change();

    // The account menu: fresh registration and recharge windows.
    main_window.ops.open_register = [&app] { open_register_window(app); };
    main_window.ops.open_recharge = [&app] { open_recharge_window(app); };
    main_window.ops.open_password = [&app] { open_password_window(app); };

    // The show sequence and the reload command build the area bar and the
    // line selector from the catalogue.
    wire_line_catalogue(main_window.ops, catalogue);

    // The catalogue fills the rows of the line list; the search keeps the
    // current area across the rebuild it asks the catalogue for. (Enter and
    // "启用连接" on a row connect through the main window: LineCatalogueView.)
    LineList& list = lines.line_list;
    catalogue.ops.clear_rows = [&list] { list.clear(); };
    catalogue.ops.add_row = [&list](ps row) { list.add_row(std::move(row)); };
    catalogue.ops.search_area_index = [&list] { return list.SearchAreaIndex; };
    list.ops.rebuildarealist = [this] { catalogue.rebuildarealist(); };
    list.ops.AreaTxt2Change2 = [this] { catalogue.AreaTxt2Change2(); };

    // The speed test reads a line's value from the catalogue in force.
    lines.speed_test.ops.catalogue_value = [&app](const std::string& area,
                                                  const std::string& line) -> std::optional<std::string> {
        const auto& doc = app.state.LineCatalogue;
        if (!doc) return std::nullopt;
        const auto section = doc->find_section(area);
        if (!section) return std::nullopt;
        const auto entry = doc->find_entry(*section, line);
        if (!entry) return std::nullopt;
        return std::string(doc->entry_value(*section, *entry));
    };

    bind_commands();
}

void Client::bind_commands() {
    CommandTable& t = commands.named;
    main_window.bind_commands(t);
    // The line list's search, and the speed tests.
    LineList& list = lines.line_list;
    SpeedTest& speed = lines.speed_test;
    t.bind("linenamesearch", [&list] { list.linenamesearchClick(); });
    t.bind("linenametxtKeyPress", [&list] { list.linenametxtKeyPress('\r'); });
    t.bind("btn_speed", [&speed] { speed.btn_speedClick(); });
    t.bind("cesu", [&speed] { speed.cesuClick(); });
    // The connection details: the tunnel's own address is left out of a copy.
    details.ops.tunnel_address = [this]() -> std::string {
        const std::uint64_t handle = dial.connection().VpnConnHandle;
        return handle == 0 ? std::string() : app_.ports.ras->client_address(handle).value_or(std::string());
    };
    // A title item of the area bar opens its area.
    commands.area_item_click = [this](int item) { catalogue.areaitemclick(item); };
}

void Client::wire_dialling() {
    Dialling::Operations& d = dial.ops;
    d.clean_before_connect = [this] { return net.prep.clean_before_connect(); };
    // With the block on, a server whose address cannot be found ends the
    // attempt (the user has been told; the default route is still there).
    d.routes_before_dial = [this](const std::string& server) {
        if (net.before_dial(server)) return;
        app_.state.connection_record.finish(kEndUnresolved, 0, {}, {});
        dial.fail_attempt();
    };
    d.forcel2tpsettings = [this] { return net.prep.forcel2tpsettings(); };
    d.record_prohibit_ipsec = [this] { return net.prep.record_prohibit_ipsec(); };
    d.tunnel_up = [this] { net.tunnel_up(dial.connection().DialEntryName); };
    d.tunnel_down = [this] { net.tunnel_down(); };
    d.stop_speed_test = [this] { lines.speed_test.stop_on_connection(); };
    main_window.ops.stop_speed_test = [this] { lines.speed_test.halt(); };
    // Each dial's phonebook entry is in the network journal before it is
    // written, so the repair at the next start deletes one a crash left.
    d.record_entry = [this](const std::string& entry) { return net.journal.record_ras_entry(entry); };
    d.forget_entry = [this](const std::string& entry) { net.journal.forget_ras_entry(entry); };
    // The tunnel's client address (routes and DNS of the connection).
    net.set_vpn_client_address([this]() -> std::string {
        const std::uint64_t handle = dial.connection().VpnConnHandle;
        if (handle == 0) return {};
        return app_.ports.ras->client_address(handle).value_or(std::string());
    });

    MainWindow::Operations& m = main_window.ops;
    m.connect = [this] { dial.btn_connClick(); };
    m.disconnect = [this] { dial.btn_disconnClick(); };
    // The exit sequence ends the connection with the one teardown.
    m.clearvpnentry = [this] { dial.end_for_exit(); };
    m.connect2 = [this] { dial.btn_conn2Click(); };
    m.disconnect2 = [this] { dial.btn_disconn2Click(); };
    m.rb_pptp = [this] { dial.rb_pptpClick(); };
    m.rb_lp2p = [this] { dial.rb_lp2pClick(); };
    m.resumed = [this] { dial.resume_check(); };
}

void Client::wire_reports_and_line_change() {
    // The disconnect starts the stop report before it hangs up; a status
    // reply token ends the session with the user's disconnect.
    dial.ops.stop_report = [this](const Connection& c) { reports.start_stop_report(c); };
    reports.ops.connection = [this] { return dial.connection(); };
    reports.ops.btn_disconnClick = [this] { dial.btn_disconnClick(); };
    reports.ops.attempt = [this] { return dial.attempt(); };
    // The report timers are the reports'; the dial asks for them.
    dial.ops.start_reports = [this] { reports.start_reporting(); };
    dial.ops.stop_reports = [this] { reports.stop_reporting(); };

    // The automatic change's timer is the line change's: the dial arms it,
    // stops it and restarts it after a failed dial; the line change cleans
    // through the system preparation.
    dial.ops.arm_autochange = [this] { line_change.arm(); };
    dial.ops.stop_autochange = [this] { line_change.stop(); };
    dial.ops.restart_autochange = [this] { line_change.restart_autochange(); };
    line_change.ops.clean_cache = [this] { return net.prep.clean_before_connect(); };
    // The tray and main-menu items and the hot key.
    main_window.ops.one_change_line = [this] { line_change.onechangelineClick(); };
    main_window.ops.hotkey = [this] { line_change.HotKeyDown(); };
}

bool Client::start() {
    // A second copy leaves the network to the running one: it brings that
    // copy's window forward and ends without repairing or changing anything.
    if (app_.ports.instance && !app_.ports.instance->acquire()) {
        app_.ports.instance->bring_forward_running_copy();
        return false;
    }
    // Once, at process start: lets the L2TP preparation open and end the
    // network services' host.
    if (app_.ports.processes) app_.ports.processes->enable_debug_privilege();
    net.repair_at_start();
    if (!main_window.FormCreate()) return false;
    // A second login window, never shown: its creation reads the language
    // saved at login and applies it to the login windows and the main window.
    LoginWindow second(app_);
    second.FormCreate();
    // The advanced settings window's creation loads the DNS choice and the
    // tray option.
    load_advanced_settings(app_, net.dns);
    return true;
}

}  // namespace qz
