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
class MainWindow;
struct MainForm;
}  // namespace qz

namespace qz::ui {

class UiSync;
class Win32Tray;
struct MainWindowHandle;

class MainView {
public:
    MainView(UiSync& sync, MainWindow& window, MainForm& form, Win32Tray& tray, MainWindowHandle& handle);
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::ui
