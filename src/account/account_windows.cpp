#include "account/account_windows.hpp"

#include "core/lang.hpp"
#include "core/window_host.hpp"

namespace qz {

void RegisterWindow::FormShow() {
    apply_captions(form, register_captions(), app_.state.LangCode.load(), *app_.ports.textmap);
}

void RechargeWindow::FormShow() {
    apply_captions(form, recharge_captions(), app_.state.LangCode.load(), *app_.ports.textmap);
}

void open_register_window(App& app) {
    RegisterWindow w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

void open_recharge_window(App& app) {
    RechargeWindow w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

// Hosts that do not show these windows close them at once.
void WindowHost::run_modal(RegisterWindow& w) { w.form.closed = true; }
void WindowHost::run_modal(RechargeWindow& w) { w.form.closed = true; }

}  // namespace qz
