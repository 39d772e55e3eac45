#pragma once
// The connection details window: drawn from DetailsForm, not modal, owned by
// the main window, resizable. The attempts are a tree view (each attempt a
// node, its steps the lines under it) that follows the record after every
// handler while the window is shown; the close box and Escape hide it.
#include <memory>

#include <windows.h>

namespace qz {
class ConnectionDetails;
}  // namespace qz

namespace qz::ui {

class UiSync;
struct MainWindowHandle;

class DetailsView {
public:
    DetailsView(UiSync& sync, ConnectionDetails& details, MainWindowHandle& owner);
    ~DetailsView();
    DetailsView(const DetailsView&) = delete;
    DetailsView& operator=(const DetailsView&) = delete;

    // Shows the window (made the first time) and brings it forward.
    void show();
    HWND hwnd() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::ui
