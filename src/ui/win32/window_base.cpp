/*
 * Ties every client window to its C++ object and routes its messages through one procedure.
 * create_window passes the object as the creation parameter; the thunk stores it in GWLP_USERDATA
 * on WM_NCCREATE, sends each later message to on_message and unbinds on WM_NCDESTROY or destroy().
 * FormWindow turns WM_COMMAND, Enter, Escape and the close box into command names that dispatch
 * runs through the CommandTable in commands_. Before the window exists, check_commands compares
 * the table's names against the controls, menus and events and can refuse creation. run_modal runs
 * a nested GetMessage loop, and a posted kFirstPass message starts the once_shown step.
 */
#include "ui/win32/window_base.hpp"
#include "platform/win32/messages.hpp"

#include <cstdio>
#include <set>
#include <utility>

#include "core/boundary.hpp"
#include "platform/win32/error_log.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/theme.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {
// Posted to a window shown by run_modal: its first message pass.
using win32::msg::kFirstPass;

// What a window's message threw, reported as "window message 0x0113" (and to
// the debugger's output when there is no log to take it).
void report_thrown(ErrorReport* errors, UINT msg) noexcept {
    // 40 bytes covers the longest text: 17 characters of prefix, at most 8 hex digits and the
    // terminator. For example, message 0x113 gives "window message 0x0113".
    char where[40];
    std::snprintf(where, sizeof where, "window message 0x%04X", static_cast<unsigned>(msg));
    if (errors) {
        report_current_exception(errors, where);
        return;
    }
    // With no ErrorReport, a local Win32ErrorLog takes the exception so that it is still recorded.
    win32::Win32ErrorLog fallback;
    report_current_exception(&fallback, where);
}

}  // namespace

// --- WindowBase -------------------------------------------------------------

WindowBase::~WindowBase() { destroy(); }

void WindowBase::register_class(const wchar_t* name, HBRUSH background) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class already registered under this name is left as it is, so a later call with another
    // brush does not change its background.
    if (GetClassInfoExW(inst, name, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &WindowBase::thunk;
    wc.hInstance = inst;
    wc.hIcon = app_icon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = app_icon(GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background ? background : theme::window_brush();
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

HWND WindowBase::create_window(DWORD ex_style, const wchar_t* window_class, const wchar_t* caption, DWORD style,
                               int x, int y, int w, int h, HWND parent, HMENU menu_or_id) {
    // A second call returns the existing window and ignores every argument.
    if (hwnd_) return hwnd_;
    register_class(window_class);
    HWND made = CreateWindowExW(ex_style, window_class, caption, style, x, y, w, h, parent, menu_or_id,
                                GetModuleHandleW(nullptr), this);
    // hwnd_ is set only by the thunk on WM_NCCREATE. The result is the window only when it was
    // tied to this object and is still tied to it.
    return made && made == hwnd_ ? made : nullptr;
}

void WindowBase::destroy() {
    HWND h = hwnd_;
    if (!h) return;
    // The object is unbound before DestroyWindow, so WM_DESTROY and WM_NCDESTROY take the default
    // path and never reach on_message or on_destroyed. Clearing hwnd_ first also makes a
    // re-entrant destroy() return early.
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    DestroyWindow(h);
}

LRESULT CALLBACK WindowBase::thunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE is the first message that carries lpCreateParams. Messages that come before it
    // find no object and get DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        if (auto* created = static_cast<WindowBase*>(cs->lpCreateParams)) {
            created->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        }
    }
    auto* self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // A stale pointer, whose object has already let go of this window, is not used.
    if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = 0;
    bool answered = false;
    // No exception crosses the system's window procedure: what the message's
    // handling threw is reported, the message gets the default handling and
    // the window lives on.
    try {
        answered = self->on_message(msg, wp, lp, result);
    } catch (...) {
        report_thrown(self->error_report(), msg);
        answered = false;
        result = 0;
    }
    // A message that was not answered, or whose handling threw, gets the default handling.
    if (!answered) result = DefWindowProcW(hwnd, msg, wp, lp);
    // This is the window's last message, so the object is unbound after the default handling, and
    // on_destroyed then sees hwnd() as null.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->on_destroyed();
    }
    return result;
}

// --- FormWindow -------------------------------------------------------------

FormWindow::FormWindow(UiSync& sync, Form& form, BoundTable table)
    : sync_(sync), form_(form), binder_(sync, form, std::move(table)) {}

// The window goes before the binder and its fonts.
FormWindow::~FormWindow() { destroy(); }

bool FormWindow::create(const WindowStyle& style, HWND owner) {
    // Creation is refused only when a check fails and the binder is refusing; otherwise the
    // failures are reported and the window is still made.
    if (!check_commands() && binder_.refusing()) return false;
    const std::wstring caption = widen(form_.caption);
    // The window is made where it stays: centred on its owner's monitor (the
    // primary one without an owner) at the system's DPI. Moving it later costs
    // the window system a round of work at every start; it is moved only when
    // it came up at another DPI (a monitor scaled apart from the system).
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // An owned window goes on its owner's monitor, and a window with no owner goes on the monitor
    // holding the point (0,0), falling back to the primary monitor.
    GetMonitorInfoW(owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                    &mi);
    const RECT r = centred_window_rect(style.client_width, style.client_height, style.style, style.ex_style,
                                       style.has_menu, window_dpi(nullptr), mi.rcWork);
    if (!create_window(style.ex_style, style.window_class, caption.c_str(), style.style, r.left, r.top,
                       r.right - r.left, r.bottom - r.top, owner, nullptr))
        return false;
    binder_.set_design_size(style.client_width, style.client_height);
    // A failure here destroys the window, so a false result always leaves no window behind.
    if (!style.defer_controls && !create_controls()) {
        destroy();
        return false;
    }
    size_and_centre(hwnd(), style.client_width, style.client_height, style.has_menu);
    return true;
}

bool FormWindow::create_controls() {
    if (!hwnd()) return false;
    // A binder that already has a parent means the controls exist, so a repeated call returns true
    // without making them again.
    if (binder_.parent()) return true;
    if (!binder_.create(hwnd())) return false;
    on_layout();
    make_hosted();
    // A failed verification is tolerated only when refusal is off.
    return binder_.verify() || !binder_.refusing();
}

bool FormWindow::check_commands() {
    const CommandTable& table = commands_->named;
    // Collects the known names: each named control, that name joined with each suffix of
    // kControlEventSuffixes, each menu command and each window event.
    std::set<std::string, std::less<>> known;
    for (const ControlSpec* spec : binder_.specs()) {
        if (spec->name.empty()) continue;
        known.emplace(spec->name);
        for (std::string_view suffix : kControlEventSuffixes) known.insert(std::string(spec->name) + std::string(suffix));
    }
    for (const auto& [id, name] : menu_commands_) known.emplace(name);
    std::vector<std::string_view> events(std::begin(kWindowEvents), std::end(kWindowEvents));
    events.insert(events.end(), events_.begin(), events_.end());
    for (std::string_view e : events) known.emplace(e);

    // refuse() is called before the ||, so every problem is reported rather than only the first
    // one.
    bool refused = false;
    for (const ControlSpec* spec : binder_.specs())
        if ((spec->kind == Kind::Button || spec->kind == Kind::DefaultButton) && !table.resolves(spec->name))
            refused = binder_.refuse(std::string(spec->name) + ": a push button with no command") || refused;
    for (std::string_view e : events)
        if (!table.resolves(e)) refused = binder_.refuse(std::string(e) + ": an event with no command") || refused;
    std::vector<std::string> names = table.names();
    // Inert names are checked as well, so an inert name that matches nothing is refused too.
    for (std::string& n : table.inert_names()) names.push_back(std::move(n));
    for (const std::string& n : names)
        if (!known.contains(n))
            refused = binder_.refuse(n + ": a command of no control, menu item or event of the window") || refused;
    return !refused;
}

void FormWindow::on(const Control& member, std::function<void()> handler) {
    if (const ControlSpec* spec = binder().spec_of(member)) own_commands().bind(spec->name, std::move(handler));
}

void FormWindow::on(const Control& member, std::string_view event, std::function<void()> handler) {
    if (const ControlSpec* spec = binder().spec_of(member))
        own_commands().bind(std::string(spec->name) + std::string(event), std::move(handler));
}

void FormWindow::on(std::string_view event, std::function<void()> handler) {
    own_commands().bind(event, std::move(handler));
}

void FormWindow::inert(const Control& member) {
    if (const ControlSpec* spec = binder().spec_of(member)) own_commands().inert(spec->name);
}

void FormWindow::inert(std::string_view event) { own_commands().inert(event); }

bool FormWindow::dispatch(std::string_view name) {
    const CommandTable& table = commands_->named;
    // An unbound name runs nothing. The result still says whether the table resolves it, which is
    // true for an inert name.
    if (!table.bound(name)) return table.resolves(name);
    const std::string key(name);
    const WindowCommands* commands = commands_;
    // The lambda holds a copy of the name, so it does not depend on the caller's string_view
    // staying valid.
    run_handler([commands, key] { commands->named.run(key); });
    return true;
}

void FormWindow::enter() {
    // The focused control's own Enter handler when it has one (the search box
    // searches), otherwise the window's (connect, log in).
    if (HWND focus = GetFocus()) {
        const int id = GetDlgCtrlID(focus);
        const ControlSpec* s = binder_.spec_for_id(id);
        // Matching GetDlgItem against the focus confirms that the focused control is this window's
        // own child with that id, not a same-id control in another window.
        if (s && !s->name.empty() && GetDlgItem(hwnd(), id) == focus) {
            const std::string event = key_press_event(s->name);
            if (commands_->named.bound(event)) {
                dispatch(event);
                return;
            }
        }
    }
    dispatch(kEnterEvent);
}

bool FormWindow::command(int id, int code) {
    // Enter and Escape arrive as IDOK and IDCANCEL and are always answered here.
    if (id == IDOK) {
        enter();
        return true;
    }
    if (id == IDCANCEL) {
        dispatch(kEscapeEvent);
        return true;
    }
    for (const auto& [menu_id, name] : menu_commands_) {
        if (menu_id != id) continue;
        dispatch(name);
        return true;
    }
    if (code == BN_CLICKED) {
        // Area-bar titles are checked before the table's controls; area >= 0 marks one, and the
        // click handler receives its index.
        if (const int area = binder_.area_item(id); area >= 0) {
            if (const auto& click = commands_->area_item_click) run_handler([&click, area] { click(area); });
            return true;
        }
    }
    const ControlSpec* s = binder_.spec_for_id(id);
    if (!s || s->name.empty()) return false;
    if (code == BN_CLICKED) return dispatch(s->name);
    // A drop-down choice runs "<name>Change"; for example, a control named "Server" runs
    // "ServerChange".
    if (code == CBN_SELCHANGE) return dispatch(std::string(s->name) + "Change");
    return false;
}

void FormWindow::run_handler(const std::function<void()>& fn) { sync_.run_handler(fn); }

ErrorReport* FormWindow::error_report() { return &sync_.errors(); }

HWND FormWindow::first_focus() { return GetNextDlgTabItem(hwnd(), nullptr, FALSE); }

void FormWindow::run_modal(Win32EventLoop& loop, HWND blocked, std::function<void()> once_shown) {
    if (!hwnd()) {
        form_.closed = true;
        return;
    }
    // Only a window that was enabled before is disabled, so it is only that window that gets
    // enabled again afterwards.
    const bool blocked_was_enabled = blocked && IsWindowEnabled(blocked);
    if (blocked_was_enabled) EnableWindow(blocked, FALSE);
    form_.visible = true;
    sync_.refresh_all();
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
    UpdateWindow(hwnd());
    if (HWND first = first_focus()) SetFocus(first);
    modal_loop_ = &loop;
    once_shown_ = std::move(once_shown);
    // Because the message is posted, the first pass comes after the messages already sent to the
    // window during showing.
    PostMessageW(hwnd(), kFirstPass, 0, 0);

    MSG msg;
    while (!form_.closed && !loop.closing()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT (0) is posted again with its exit code so the outer loop also ends; an error
        // (-1) posts 0.
        if (got == 0 || got == -1) {
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            break;
        }
        sync_.dispatch(msg);
    }
    modal_loop_ = nullptr;
    // If the window closed before its first pass, once_shown was never consumed and is handed to
    // the loop instead.
    if (once_shown_) loop.post(std::exchange(once_shown_, nullptr));
    form_.visible = false;
    if (blocked_was_enabled) EnableWindow(blocked, TRUE);
    // The blocked window is activated before this one hides, so activation does not pass to
    // another program.
    if (blocked && IsWindow(blocked) && IsWindowVisible(blocked)) SetActiveWindow(blocked);
    if (hwnd()) ShowWindow(hwnd(), SW_HIDE);
}

bool FormWindow::on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == kFirstPass) {
        if (modal_loop_) modal_loop_->window();
        // std::exchange empties once_shown_ before it runs, so it runs at most once and
        // run_modal's end does not post it again.
        if (auto fn = std::exchange(once_shown_, nullptr)) sync_.run_handler(fn);
        result = 0;
        return true;
    }
    if (binder_.handle_common(hwnd(), msg, wp, lp, result)) {
        // After the common handling of a DPI change, the window's layout is redone.
        if (msg == WM_DPICHANGED) on_layout();
        return true;
    }
    if (handle(msg, wp, lp, result)) return true;
    switch (msg) {
    // The low word of wParam is the control or menu id and the high word is the notification code;
    // an unresolved command falls back to the default handling.
    case WM_COMMAND: return command(LOWORD(wp), HIWORD(wp));
    case WM_CLOSE:
        dispatch(kCloseEvent);
        return true;
    default: return false;
    }
}

}  // namespace qz::ui
