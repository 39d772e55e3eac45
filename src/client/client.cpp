#include "client/client.hpp"

#include "backend/login_window.hpp"
#include "core/window_host.hpp"

namespace qz {

Client::Client(App& app)
    : main_window(app),
      catalogue(app),
      line_list(app.state, app.main, *app.ports.textmap, app.ports.clipboard),
      net(app),
      app_(app) {
    net.wire(main_window.ops, [this](AdvancedSettingsWindow& w) { app_.ports.windows->run_modal(w); });

    // The show sequence and the reload command build the area bar and the
    // line selector from the catalogue.
    wire_line_catalogue(main_window, catalogue);

    // The catalogue fills the rows of the line list; the search keeps the
    // current area across the rebuild it asks the catalogue for.
    catalogue.ops.clear_rows = [this] { line_list.clear(); };
    catalogue.ops.add_row = [this](ps row) { line_list.add_row(std::move(row)); };
    catalogue.ops.search_area_index = [this] { return line_list.SearchAreaIndex; };
    line_list.ops.rebuildarealist = [this] { catalogue.rebuildarealist(); };
    line_list.ops.AreaTxt2Change2 = [this] { catalogue.AreaTxt2Change2(); };
    // Enter or "启用连接" on a row connects exactly as the connect button does.
    line_list.ops.connect = [this] {
        if (main_window.ops.connect) main_window.ops.connect();
    };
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
