#pragma once
// The client put together: every subsystem's controller, wired into the main
// window's life. The Win32 program entries and the scenario tests both start
// the client through this class, so they run the same start-up.
#include "account/update_prompt.hpp"
#include "backend/line_catalogue.hpp"
#include "backend/session_reports.hpp"
#include "catalogue/catalogue.hpp"
#include "core/app.hpp"
#include "core/commands.hpp"
#include "windows/details_window.hpp"
#include "windows/main_window.hpp"
#include "dial/dialling.hpp"
#include "netenv/netenv.hpp"
#include "switching/line_change.hpp"

namespace qz {

class Client {
public:
    // app.ports must be complete (the network facilities and RAS included).
    // The network journal lives at journal_path (empty: beside the program).
    explicit Client(App& app, std::string journal_path = {});
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The start-up order up to the message loop: the repair of a network left
    // changed by a run that did not end properly, the main window's creation
    // with the login gate, the never-shown second login window that applies
    // the saved language, and the advanced settings' load. False when the
    // login did not succeed: the exit sequence has run and the process is
    // ending.
    bool start();

    MainWindow main_window;
    // The area selectors, the area bar and the line selector from the
    // downloaded catalogue; the rows go into line_list.
    LineCatalogueController catalogue;
    // The line list `vt1` (rows, sorting, clicks, the line-name search) and
    // the speed test.
    LineCatalogueView lines;
    NetEnv net;
    // Connect, watch the dial and the connection, redial, disconnect.
    Dialling dial;
    // The status and stop reports of a connection the back end issued
    // credentials for.
    SessionReports reports;
    // The automatic, one-click and hot-key line change.
    LineChange line_change;
    // The owner of the update reminder timer.
    UpdateReminder update_reminder;
    // The connection details window (the help menu's and the tray menu's).
    ConnectionDetails details;
    // What each click, menu and tray command, Enter and the hot key of the
    // main window runs; the Win32 view dispatches through it by name.
    MainWindowCommands commands;

private:
    void wire_dialling();
    void wire_reports_and_line_change();
    void bind_commands();
    App& app_;
};

}  // namespace qz
