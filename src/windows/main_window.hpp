#pragma once
// The main window's life: the login gate at creation, the show sequence, the
// close query, the exit sequence, the menu and tray commands.
#include <functional>
#include <string>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/lang.hpp"
#include "core/main_window_ops.hpp"
#include "core/settings.hpp"

namespace qz {

class LoginWindow;

class MainWindow {
public:
    explicit MainWindow(App& app);

    // What the other subsystems wire in (core/main_window_ops.hpp).
    using Operations = MainWindowOperations;
    Operations ops;

    Settings settings;

    // FormCreate: the login gate. Returns false when the login did not succeed
    // (the exit sequence has then run and the process is ending).
    bool FormCreate();
    void FormShow();
    void mainshowTimer();
    bool FormCloseQuery();
    // The exit sequence; it always ends the process.
    void FormClose();
    // The exit sequence at the end of the Windows session (shutdown, restart,
    // log-off), without the close query: no question, no message, the
    // network put back first, settings that fail the check not saved. It
    // always ends the process.
    void end_session();
    // Why the program holds the end of the session for a moment, for the
    // system's shutdown screen.
    std::string end_session_reason() const;
    // Close(): the close query, then the exit sequence when it allows.
    void Close();
    void FormKeyPress(char key);

    // Menu and tray commands.
    void N11Click();
    void N3Click();
    void N4Click();
    void N1Click();    // About
    void N14Click();
    void L2TPQ1Click();
    void N15Click();
    void onechangelineClick();
    void N9Click();    // show the main window
    void N7Click();    // exit
    void N5Click();
    void N6Click();
    void N16Click();
    void N8Click();    // About
    void tray_left_click();
    // Controls and window events.
    void btn_connClick();
    void btn_disconnClick();
    void btn_conn2Click();
    void rb_pptpClick();
    void rb_lp2pClick();
    // WM_HOTKEY: the registered hot key was pressed.
    void HotKeyDown();

    // Binds the window's own commands (menus, tray, the connection buttons,
    // the mode buttons, Enter, the hot key) and declares its controls without
    // an action. The other subsystems bind theirs when the client is put
    // together.
    void bind_commands(CommandTable& table);

    void about_box();
    const Texts& texts() const { return texts_; }
    // Arms the show sequence; private to the window's life.
    bool ShowSequencePending = false;

private:
    void remember_and_save();
    void stop_speed_test();
    void put_network_back();
    void finish_exit();
    App& app_;
    Texts texts_;
    TimerClaim mainshow_claim_;
};

}  // namespace qz
