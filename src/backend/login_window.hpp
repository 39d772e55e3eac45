#pragma once
// The login window `frmlogin`: the gate of the program, and the language box.
#include "core/app.hpp"
#include "core/forms.hpp"
#include "core/lang.hpp"

namespace qz {

class LoginWindow {
public:
    explicit LoginWindow(App& app);
    LoginForm form;

    void FormCreate();     // caption, saved login values, saved language
    void FormShow();       // banner pane
    void btn_loginClick();
    void btn_exitClick();  // closes the window (Escape does the same)
    void edt_KeyPress(char key);   // Enter in either box logs in
    void langChange();
    void langDblClick();
    void sButton1Click();  // registration window
    void sButton2Click();  // recharge window
    void sButton3Click();  // official website
    void sButton4Click();  // support chat

private:
    App& app_;
    Texts texts_;
};

}  // namespace qz
