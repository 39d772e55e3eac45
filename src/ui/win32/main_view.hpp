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
}  // namespace qz

namespace qz::ui {

class UiSync;
class Win32Tray;
struct MainWindowHandle;

class MainView {
public:
    // The line list `vt1` is drawn from `lines` (its rows, sort arrow and
    // focus); without one the window shows an empty plain list.
    MainView(UiSync& sync, MainWindow& window, MainForm& form, Win32Tray& tray, MainWindowHandle& handle,
             LineList* lines = nullptr);
    ~MainView();
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // Creates the window and its controls, hidden, centred on the screen.
    HWND create();
    void show();

    // Click handlers of controls whose behaviour belongs to other subsystems
    // (connect, speed test, search, ...); wired when the application is put
    // together. A control with no handler does nothing.
    void on_click(std::string_view control, std::function<void()> handler);
    // A title item of the area bar was clicked (its index).
    void on_area_click(std::function<void(int)> handler);
    // Enter pressed in a control (the search box); elsewhere Enter connects.
    void on_enter(std::string_view control, std::function<void()> handler);
    // A window message the program entry handles itself (a registered
    // message, the end of the Windows session); the handler sets the result
    // and says whether it handled the message.
    void on_message(UINT message, std::function<bool(WPARAM, LPARAM, LRESULT&)> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::ui
