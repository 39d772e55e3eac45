#include "client/client.hpp"

#include "account/account_windows.hpp"
#include "backend/ini_document.hpp"
#include "backend/login_window.hpp"
#include "core/window_host.hpp"

namespace qz {

Client::Client(App& app)
    : main_window(app),
      catalogue(app),
      lines(app, main_window),
      net(app),
      update_reminder(app),
      app_(app) {
    net.wire(main_window.ops, [this](AdvancedSettingsWindow& w) { app_.ports.windows->run_modal(w); });
    // The account menu: fresh registration and recharge windows.
    main_window.ops.open_register = [&app] { open_register_window(app); };
    main_window.ops.open_recharge = [&app] { open_recharge_window(app); };

    // The show sequence and the reload command build the area bar and the
    // line selector from the catalogue.
    wire_line_catalogue(main_window, catalogue);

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
    // A title item of the area bar opens its area.
    commands.area_item_click = [this](int item) { catalogue.areaitemclick(item); };
}

bool Client::start() {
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
