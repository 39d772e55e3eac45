#pragma once
// Opening a web address as the user signed in at the desktop. The client runs
// as administrator, and a browser it started itself (ShellExecuteW) would run
// so too, with every page it shows. The desktop's own shell (Explorer, which
// runs with that user's token) is asked to open it instead: the shell's
// windows (ShellWindows, out of process) → the desktop's browser
// (FindWindowSW, SWC_DESKTOP) → its active IShellView → the view's automation
// object (IShellFolderViewDual) → its Application (IShellDispatch2) →
// ShellExecute, which runs in the shell's process.
#include <functional>
#include <string_view>

#include <windows.h>

#include "ports/system.hpp"

namespace qz::win32 {

// Opened: the desktop's shell took the address. Unavailable: some step could
// not be taken (no desktop shell, as under Wine; a shell without a desktop
// view; a shell object that turned out to live in this process): nothing was
// opened, and nothing is opened any other way. Any COM apartment of the
// calling thread is fine; one is entered for the call when there is none.
OpenResult open_as_desktop_user(std::wstring_view url);

// The steps, in order, each of which must succeed before the shell's
// ShellExecute is called.
enum class DesktopShellStep {
    Apartment,       // COM on this thread
    ShellWindows,    // the shell's windows, from the shell's process
    Desktop,         // FindWindowSW: the desktop's browser
    ShellProcess,    // the desktop window belongs to another process
    View,            // the browser, its active view, the view's automation object
    Application,     // its Application as IShellDispatch2
    Proxy,           // reached through a proxy (the object lives in the shell's process)
};
// Tests: sees each step's result and may replace it (a failure forced at any
// step). Unset: the real results.
std::function<HRESULT(DesktopShellStep, HRESULT)>& desktop_shell_step_result();

}  // namespace qz::win32
