// The speed-test window TForm1: a list box for the result lines and the retry
// button, in a tool window owned by the main window.
#include "ui/win32/speed_view.hpp"

#include <optional>
#include <utility>

#include "catalogue/speed_test.hpp"
#include "core/forms.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

namespace id = ids::speed;

constexpr int kClientWidth = 280;
constexpr int kClientHeight = 214;

// 96-DPI client pixels: the result lines fill the window, the retry button is
// centred below them.
constexpr ControlSpec kSpeedTable[] = {
    {"ListBox1", Kind::ListBox, id::ListBox1, 8, 8, 264, 164},
    {"Button1", Kind::Button, id::Button1, 95, 180, 90, 26},
};

}  // namespace

struct SpeedView::Impl {
    Impl(UiSync& s, SpeedTestForm& f, SpeedTest& t, MainWindowHandle& o)
        : sync(s), form(f), test(t), owner(o), binder(s, f, kSpeedTable) {}

    ~Impl() {
        if (hwnd) {
            HWND h = hwnd;
            SetWindowLongPtrW(h, GWLP_USERDATA, 0);
            hwnd = nullptr;
            DestroyWindow(h);
        }
    }

    UiSync& sync;
    SpeedTestForm& form;
    SpeedTest& test;
    MainWindowHandle& owner;
    FormBinder binder;
    HWND hwnd = nullptr;
    // Where the window was last put from the form; the user may drag it
    // elsewhere afterwards, and it stays there until the form moves it.
    std::optional<std::pair<int, int>> placed;

    // The outer size for the client size at the window's DPI.
    SIZE outer_size() const {
        const UINT dpi = window_dpi(hwnd);
        RECT r{0, 0, MulDiv(kClientWidth, static_cast<int>(dpi), 96), MulDiv(kClientHeight, static_cast<int>(dpi), 96)};
        AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

    bool create() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        register_view_class(ids::kSpeedClass, &Impl::wndproc);
        std::wstring caption = widen(form.caption);
        // A small tool window with a close box, above its owner, the main window.
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, ids::kSpeedClass, caption.c_str(),
                               WS_CAPTION | WS_SYSMENU, form.left, form.top, kClientWidth, kClientHeight,
                               owner.hwnd, nullptr, inst, this);
        if (!hwnd) return false;
        const SIZE size = outer_size();
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        binder.create(hwnd);
        binder.on_refreshed = [this] { follow_form(); };
        return true;
    }

    // Position and visibility from the form, after every refresh.
    void follow_form() {
        if (!hwnd) return;
        const bool shown = IsWindowVisible(hwnd) != FALSE;
        if (!form.visible) {
            if (shown) ShowWindow(hwnd, SW_HIDE);
            return;
        }
        const std::pair<int, int> at{form.left, form.top};
        if (placed != at) {
            SetWindowPos(hwnd, nullptr, at.first, at.second, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            placed = at;
        }
        if (!shown) ShowWindow(hwnd, SW_SHOWNA);
    }

    void run(const std::function<void()>& fn) { sync.run_handler(fn); }

    // The close box and Escape hide the window; the form remembers it.
    void hide() {
        run([this] { form.visible = false; });
    }

    bool on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        if (binder.handle_common(hwnd, msg, wp, lp, result)) {
            return true;
        }
        switch (msg) {
        case WM_COMMAND: {
            const int cmd = LOWORD(wp);
            if (cmd == IDCANCEL) {
                hide();
                return true;
            }
            if (cmd == IDOK) return true;   // no default button
            if (cmd == id::Button1 && HIWORD(wp) == BN_CLICKED) {
                run([this] { test.Button1Click(); });
                return true;
            }
            return false;
        }
        case WM_CLOSE: hide(); return true;
        case WM_DESTROY:
            // Destroyed with its owner when the main window goes.
            hwnd = nullptr;
            placed.reset();
            return false;
        default: return false;
        }
    }

    static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->hwnd == hwnd) {
            LRESULT result = 0;
            if (self->on_message(msg, wp, lp, result)) return result;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

SpeedView::SpeedView(UiSync& sync, SpeedTestForm& form, SpeedTest& test, MainWindowHandle& owner)
    : impl_(std::make_unique<Impl>(sync, form, test, owner)) {}

SpeedView::~SpeedView() = default;

void SpeedView::show() {
    Impl& m = *impl_;
    if (!m.hwnd && !m.create()) return;
    // Every showing puts the window where the form says, even when the user
    // dragged it away since.
    m.placed.reset();
    m.form.visible = true;
    m.binder.refresh();
    SetWindowPos(m.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(m.hwnd);
}

HWND SpeedView::hwnd() const { return impl_->hwnd; }

}  // namespace qz::ui
