#include "client/client.hpp"

#include "backend/login_window.hpp"

namespace qz {

Client::Client(App& app) : main_window(app), app_(app) {}

bool Client::start() {
    if (!main_window.FormCreate()) return false;
    // A second login window, never shown: its creation reads the language
    // saved at login and applies it to the login windows and the main window.
    LoginWindow second(app_);
    second.FormCreate();
    return true;
}

}  // namespace qz
