#pragma once
// The speed-test window TForm1: a small tool window owned by the main window,
// drawn from SpeedTestForm. It is not modal: the single-line test shows it and
// keeps running its echoes while the user works on; the result lines appear in
// its list box one by one. Closing it only hides it; the next test shows it
// again.
#include <memory>

#include <windows.h>

namespace qz {
class SpeedTest;
struct SpeedTestForm;
}  // namespace qz

namespace qz::ui {

class UiSync;
struct MainWindowHandle;

class SpeedView {
public:
    SpeedView(UiSync& sync, SpeedTestForm& form, SpeedTest& test, MainWindowHandle& owner);
    ~SpeedView();
    SpeedView(const SpeedView&) = delete;
    SpeedView& operator=(const SpeedView&) = delete;

    // Shows the window at the form's position (screen pixels), creating it the
    // first time. Afterwards it follows the form: its lines, texts, position
    // and visibility are redrawn with every refresh of the windows.
    void show();

    HWND hwnd() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::ui
