#pragma once
// The client's private window messages, in one place: each is a number in the
// application's range (WM_APP and up) and means one thing to the window it is
// sent to. A new private message takes a number from this list.
#include <windows.h>

namespace qz::win32::msg {

// To the event loop's message window: run the work posted so far.
inline constexpr UINT kPostedWork = WM_APP + 1;
// To the main window: the tray icon's notifications (mouse clicks, the menu key).
inline constexpr UINT kTrayCallback = WM_APP + 10;
// To the login window: its language box was double-clicked.
inline constexpr UINT kLangDoubleClick = WM_APP + 20;
// To a window shown modally: its first message pass (it is on the screen).
inline constexpr UINT kFirstPass = WM_APP + 30;
// To a web pane: make the browser control now that the pane is shown.
inline constexpr UINT kEmbedBrowser = WM_APP + 0x57;
// To the RAS adapter's window: a dial's event, when the registered message
// for it cannot be had.
inline constexpr UINT kRasDialEventFallback = WM_APP + 0x2A5;

}  // namespace qz::win32::msg
