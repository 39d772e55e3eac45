#pragma once
// The window layer every window of the client is built on.
//
// WindowBase: one window class helper and one window procedure for all of
// them. WM_NCCREATE ties the window to its object, every message then goes
// to the object's on_message, and the object lets go of the window on
// WM_NCDESTROY or when it is destroyed first.
//
// FormWindow: a top-level window drawn from a form table by a FormBinder. It
// answers what every such window answers alike (control colours, the
// background in the colour scheme, a change of DPI, the area bar's titles,
// the push buttons' faces) and runs the one modal loop of the client.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

#include "core/commands.hpp"
#include "core/forms.hpp"
#include "ports/error_report.hpp"
#include "ui/win32/form_binder.hpp"

namespace qz::ui {

class UiSync;
class Win32EventLoop;

class WindowBase {
public:
    WindowBase() = default;
    virtual ~WindowBase();
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    HWND hwnd() const { return hwnd_; }

    // Registers a window class of the client once (the application's icon,
    // the scheme's window background unless another brush is given); later
    // calls with the same name do nothing. Its procedure is the thunk.
    static void register_class(const wchar_t* name, HBRUSH background = nullptr);

protected:
    // Creates the window with this object behind it (the class is registered
    // here when it is not yet). nullptr when Windows refuses.
    HWND create_window(DWORD ex_style, const wchar_t* window_class, const wchar_t* caption, DWORD style, int x, int y,
                       int w, int h, HWND parent, HMENU menu_or_id);
    // Lets go of the window and destroys it; no message reaches the object
    // afterwards. A class with members the window uses (fonts) calls it in
    // its own destructor, before they go.
    void destroy();

    // A message of the window: true when answered (result set), false for
    // the default handling.
    virtual bool on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) = 0;
    // The window is gone (destroyed with its owner, say).
    virtual void on_destroyed() {}
    // Where the window procedure reports what a message's handling threw
    // (the message then gets the default handling and the window lives on).
    // Windows of a UiSync report to its log; others only to the debugger's
    // output.
    virtual ErrorReport* error_report() { return nullptr; }

private:
    static LRESULT CALLBACK thunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND hwnd_ = nullptr;
};

// How a table window looks: its class, client size at 96 DPI and styles.
struct WindowStyle {
    const wchar_t* window_class;
    int client_width;
    int client_height;
    DWORD style;
    DWORD ex_style;
    bool has_menu = false;
    // The controls wait for create_controls() (a window that is not shown
    // yet and need not be: the main window until the login succeeds).
    bool defer_controls = false;
};

// The one command path of every window: a click on a control of the table
// runs the command of its name, a choice in a drop-down "<name>Change", Enter
// the focused control's "<name>KeyPress" or else "FormKeyPress", Escape
// "FormEscape", the close box "FormClose", a menu item its name, an area-bar
// title the area command; the view dispatches its own events (the hot key,
// the tray icon) by name the same way. A window runs its own commands (a
// dialog's view binds them) or the ones it is given (the main window's come
// from the client).
class FormWindow : public WindowBase {
public:
    FormWindow(UiSync& sync, Form& form, BoundTable table);
    ~FormWindow() override;

    FormBinder& binder() { return binder_; }
    Form& form() { return form_; }

    // Creates the window hidden, centred on its monitor, with its controls
    // unless the style defers them. Refused (false, no window) when its
    // commands or its table do not resolve and refusal is on.
    bool create(const WindowStyle& style, HWND owner);
    // Creates the controls of a window made with deferred controls. False
    // when refused.
    bool create_controls();

    // Runs the command of that name as a handler; true when the window's
    // table knows the name (an inert one runs nothing).
    bool dispatch(std::string_view name);
    // The commands the window runs, its own unless given others.
    const WindowCommands& commands() const { return *commands_; }

    // The modal loop: the window is shown over `blocked` (another window of
    // the client, disabled meanwhile) and messages run until a controller
    // closes the form or the program is closing. The blocked window is
    // enabled and, when visible, active again before this one hides, so the
    // activation does not pass to another program. A WM_QUIT seen on the way
    // is posted again for the outer loop. The window's first message pass
    // (after the messages already sent to it) makes the loop's message window
    // if it is not made yet (the window is on the screen first) and runs
    // `once_shown`, when given; a window closed before that pass leaves
    // `once_shown` to the loop.
    void run_modal(Win32EventLoop& loop, HWND blocked, std::function<void()> once_shown = {});

protected:
    // The window's own commands (a dialog binds its buttons and keys here).
    CommandTable& own_commands() { return own_commands_.named; }
    // The command a click on the member's control runs (a handler: the
    // controls are read into the form before and drawn from it after).
    void on(const Control& member, std::function<void()> handler);
    // The command of one of the member's own events ("Change", "DblClick").
    void on(const Control& member, std::string_view event, std::function<void()> handler);
    // The command of a window event (Enter, Escape, the close box).
    void on(std::string_view event, std::function<void()> handler);
    // A member or an event with no command.
    void inert(const Control& member);
    void inert(std::string_view event);
    // The window runs these instead of its own (they outlive it).
    void use_commands(const WindowCommands& commands) { commands_ = &commands; }
    // Events the window dispatches itself besides a control's and the keys'
    // (each must resolve).
    void add_events(std::span<const std::string_view> events) { events_.assign(events.begin(), events.end()); }
    // The command ids of the window's menus and their names.
    void add_menu_command(int id, std::string_view name) { menu_commands_.emplace_back(id, name); }
    // Every name of the commands is a control, a menu item or an event of the
    // window, every push button and every event resolves; what does not is
    // refused. True when nothing was refused.
    bool check_commands();

    // Runs fn as a handler: the controls are read into the forms before and
    // drawn from them after.
    void run_handler(const std::function<void()>& fn);
    // A message the window answers itself (after the common ones, before the
    // commands).
    virtual bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) { return false; }
    // After the controls are created and after every change of DPI.
    virtual void on_layout() {}
    // The window makes its hosted controls (binder().host() each); after the
    // table's controls are made.
    virtual void make_hosted() {}
    // The control that takes the keyboard when the window is shown modally:
    // by default the first one in the tab order.
    virtual HWND first_focus();
    ErrorReport* error_report() override;

    UiSync& sync_;

private:
    bool on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) final;
    bool command(int id, int code);
    void enter();

    Form& form_;
    FormBinder binder_;
    WindowCommands own_commands_;
    const WindowCommands* commands_ = &own_commands_;
    std::vector<std::string_view> events_;
    std::vector<std::pair<int, std::string_view>> menu_commands_;
    Win32EventLoop* modal_loop_ = nullptr;   // during run_modal
    std::function<void()> once_shown_;
};

}  // namespace qz::ui
