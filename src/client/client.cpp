#include "client/client.hpp"

#include "backend/login_window.hpp"
#include "core/window_host.hpp"

namespace qz {

Client::Client(App& app) : main_window(app), net(app), app_(app) {
    net.wire(main_window.ops, [this](AdvancedSettingsWindow& w) { app_.ports.windows->run_modal(w); });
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
