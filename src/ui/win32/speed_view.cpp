// The speed-test window TForm1: a list box for the result lines and the retry
// button, in a tool window owned by the main window.
#include "ui/win32/speed_view.hpp"

#include <optional>
#include <utility>

#include "catalogue/speed_test.hpp"
#include "core/forms.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/window_base.hpp"

namespace qz::ui {

namespace {

namespace id = ids::speed;

constexpr int kClientWidth = 280;
constexpr int kClientHeight = 214;

// 96-DPI client pixels: the result lines fill the window, the retry button is
// centred below them.
constexpr Binding<SpeedTestForm> kSpeedTable[] = {
    QZ_CONTROL(SpeedTestForm, id, ListBox1, {8, 8, 264, 164}),
    QZ_CONTROL(SpeedTestForm, id, Button1, {95, 180, 90, 26}),
};

}  // namespace

struct SpeedView::Impl final : FormWindow {
    Impl(UiSync& s, SpeedTestForm& f, SpeedTest& t, MainWindowHandle& o)
        : FormWindow(s, f, bind_table(f, kSpeedTable)), form(f), test(t), owner(o) {
        // Retry; the close box and Escape hide the window (the form
        // remembers it); Enter presses nothing (no default button).
        on(f.Button1, [this] { test.Button1Click(); });
        on(kEscapeEvent, [this] { form.visible = false; });
        on(kCloseEvent, [this] { form.visible = false; });
        inert(kEnterEvent);
    }

    SpeedTestForm& form;
    SpeedTest& test;
    MainWindowHandle& owner;
    // Where the window was last put from the form; the user may drag it
    // elsewhere afterwards, and it stays there until the form moves it.
    std::optional<std::pair<int, int>> placed;

    bool create_window_here() {
        // A small tool window with a close box, above its owner, the main window.
        if (!create({ids::kSpeedClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                     WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT},
                    owner.hwnd))
            return false;
        binder().on_refreshed = [this] { follow_form(); };
        return true;
    }

    // Position and visibility from the form, after every refresh.
    void follow_form() {
        if (!hwnd()) return;
        const bool shown = IsWindowVisible(hwnd()) != FALSE;
        if (!form.visible) {
            if (shown) ShowWindow(hwnd(), SW_HIDE);
            return;
        }
        const std::pair<int, int> at{form.left, form.top};
        if (placed != at) {
            SetWindowPos(hwnd(), nullptr, at.first, at.second, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            placed = at;
        }
        if (!shown) ShowWindow(hwnd(), SW_SHOWNA);
    }

    // Destroyed with its owner when the main window goes; the next showing
    // makes it afresh.
    void on_destroyed() override { placed.reset(); }
};

SpeedView::SpeedView(UiSync& sync, SpeedTestForm& form, SpeedTest& test, MainWindowHandle& owner)
    : impl_(std::make_unique<Impl>(sync, form, test, owner)) {}

SpeedView::~SpeedView() = default;

void SpeedView::show() {
    Impl& m = *impl_;
    if (!m.hwnd() && !m.create_window_here()) return;
    // Every showing puts the window where the form says, even when the user
    // dragged it away since.
    m.placed.reset();
    m.form.visible = true;
    m.binder().refresh();
    SetWindowPos(m.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(m.hwnd());
}

HWND SpeedView::hwnd() const { return impl_->hwnd(); }

}  // namespace qz::ui
