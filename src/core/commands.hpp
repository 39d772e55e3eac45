#pragma once
// Which handler a window event runs, decided in the core: a table from the
// names of controls, menu and tray items and window events to handlers. Every
// window has one (the main window's is the client's; a dialog's is made with
// its view) and every event of every window goes through it.
//
// The Win32 view looks a click up by the control's or menu item's name, Enter
// by "<control>KeyPress" for the focused control (else "FormKeyPress"), a
// choice in a drop-down by "<control>Change", a double click by
// "<control>DblClick", Escape by "FormEscape", the close box by "FormClose",
// the hot key by "HotKeyDown" and the tray icon's left click by "RzTrayIcon1Click".
// A name is either bound to a handler or declared inert (a label, a menu
// group, a hidden item without an action); a test checks that every name of
// the window tables is one or the other.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The events of every window.
inline constexpr std::string_view kEnterEvent = "FormKeyPress";        // Enter in the window
inline constexpr std::string_view kEscapeEvent = "FormEscape";         // Escape in the window
inline constexpr std::string_view kCloseEvent = "FormClose";           // the close box (Alt+F4)
inline constexpr std::string_view kWindowEvents[] = {kEnterEvent, kEscapeEvent, kCloseEvent};
// What a control's name is followed by in the name of its own events.
inline constexpr std::string_view kControlEventSuffixes[] = {"KeyPress", "Change", "DblClick"};
// The names of the main window's events that are not a control's click.
inline constexpr std::string_view kHotKeyEvent = "HotKeyDown";         // WM_HOTKEY
inline constexpr std::string_view kTrayClickEvent = "RzTrayIcon1Click"; // left click on the tray icon
inline constexpr std::string_view kShowEvent = "FormShow";             // the window becomes visible
inline constexpr std::string_view kResumeEvent = "PowerResume";        // the computer woke from sleep
inline constexpr std::string_view kMainWindowEvents[] = {kEnterEvent, kCloseEvent, kHotKeyEvent, kTrayClickEvent,
                                                          kShowEvent, kResumeEvent, "btn_conn2", "linenametxtKeyPress"};
// Enter in a control: "<control>KeyPress" when bound, otherwise kEnterEvent.
inline std::string key_press_event(std::string_view control) { return std::string(control) + "KeyPress"; }

class CommandTable {
public:
    using Handler = std::function<void()>;

    // Binds a name to its handler once. A second binding of the same name,
    // or a binding of an inert name, is a programming error: it asserts in
    // debug builds and is refused (false) otherwise.
    bool bind(std::string_view name, Handler handler);
    // Declares that a name has no action.
    void inert(std::string_view name);

    // Runs the handler of name. False when the name is neither bound nor
    // inert; an inert name runs nothing and answers true.
    bool run(std::string_view name) const;
    bool bound(std::string_view name) const;
    bool resolves(std::string_view name) const;   // bound or inert
    std::vector<std::string> names() const;       // bound names, sorted
    std::vector<std::string> inert_names() const; // inert names, sorted

private:
    std::map<std::string, Handler, std::less<>> handlers_;
    std::map<std::string, bool, std::less<>> inert_;
};

// A window's events: the named commands, and (the main window) the title
// items of the area bar `sb` by index.
struct WindowCommands {
    CommandTable named;
    std::function<void(int item)> area_item_click;
};
using MainWindowCommands = WindowCommands;

}  // namespace qz
