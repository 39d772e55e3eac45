#pragma once
// The main window: drawn from MainForm, its menus, the tray icon's clicks and
// the hot key.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace qz {
class LineList;
class MainWindow;
struct MainForm;
struct WindowCommands;
}  // namespace qz

namespace qz::ui {

class UiSync;
class Win32Tray;
struct MainWindowHandle;

class MainView {
public:
    // Clicks, menu and tray commands, Enter and the hot key run what
    // `commands` names for them. The line list `vt1` is drawn from `lines`
    // (its rows, sort arrow and focus); without one the window shows an empty
    // plain list.
    MainView(UiSync& sync, MainWindow& window, const WindowCommands& commands, MainForm& form, Win32Tray& tray,
             MainWindowHandle& handle, LineList* lines = nullptr);
    ~MainView();
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // Creates the window and its controls, hidden, centred on the screen.
    HWND create();
    void show();

    // A window message the program entry handles itself (a registered
    // message, the end of the Windows session); the handler sets the result
    // and says whether it handled the message.
    void on_message(UINT message, std::function<bool(WPARAM, LPARAM, LRESULT&)> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::ui
