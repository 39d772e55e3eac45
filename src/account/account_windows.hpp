#pragma once
// The registration window `TForm2` and the recharge window `TForm3`, opened
// from the login window and the main menu. Their behaviour comes with the
// account self-service; for now each sets its texts when shown.
#include "core/app.hpp"
#include "core/forms.hpp"

namespace qz {

class RegisterWindow {
public:
    explicit RegisterWindow(App& app) : app_(app) {}
    RegisterForm form;
    void FormShow();
    void sButton2Click() { form.closed = true; }   // cancel

private:
    App& app_;
};

class RechargeWindow {
public:
    explicit RechargeWindow(App& app) : app_(app) {}
    RechargeForm form;
    void FormShow();
    void sButton2Click() { form.closed = true; }   // cancel

private:
    App& app_;
};

// Each opening is a fresh instance, shown modally and freed on closing.
void open_register_window(App& app);
void open_recharge_window(App& app);

}  // namespace qz
