/*
 * Win32 implementations of the UI ports: message boxes, the tray icon with its animated dialling
 * frames, global hot keys, clipboard text and the window host's pump. They all act on the main
 * window through the shared MainWindowHandle, so calls made before that window exists mostly only
 * store state. The tray keeps its hint, state and enabled flag so it can add the icon again when
 * Explorer restarts. Its animation timer is driven through on_message, which the main window calls
 * first for every message.
 */
#include "ui/win32/ports.hpp"

#include "platform/win32/handles.hpp"
#include "ui/win32/event_loop.hpp"
#include "ui/win32/icon_ids.h"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

// Loads icon resource 1 at the requested size; if that fails, the system's stock application icon
// is used.
HICON app_icon(int size_px) {
    auto icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size_px, size_px, LR_DEFAULTCOLOR));
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

BoxAnswer Win32Dialogs::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    UINT flags = MB_OK;
    switch (kind) {
    case BoxKind::Plain: flags = MB_OK; break;
    case BoxKind::Information: flags = MB_OK | MB_ICONINFORMATION; break;
    case BoxKind::Warning: flags = MB_OK | MB_ICONWARNING; break;
    case BoxKind::Error: flags = MB_OK | MB_ICONERROR; break;
    case BoxKind::YesNoQuestion: flags = MB_YESNO | MB_ICONQUESTION; break;
    }
    // Owned by the active window (the login window while it is up), else by the
    // main window when it is visible.
    HWND owner = GetActiveWindow();
    // The main window counts as owner only while it is visible, so a box is not parented to a
    // window hidden in the tray.
    if (!owner && main_.hwnd && IsWindowVisible(main_.hwnd)) owner = main_.hwnd;
    // With no owner, MB_TASKMODAL still blocks the thread's other top-level windows while the box
    // is up.
    if (!owner) flags |= MB_TASKMODAL;
    // Refreshing first lets the windows show the current form state while the box's modal loop
    // runs.
    sync_.refresh_all();
    std::wstring t = widen(text), c = widen(caption);
    int answer = MessageBoxW(owner, t.c_str(), c.c_str(), flags);
    // Only a yes/no box distinguishes answers: IDYES gives Yes and any other result gives No;
    // every other kind reports Ok.
    if (kind == BoxKind::YesNoQuestion) return answer == IDYES ? BoxAnswer::Yes : BoxAnswer::No;
    return BoxAnswer::Ok;
}

// --- tray -------------------------------------------------------------------

namespace {

// A tray icon of the resources at the small-icon size, shared (never
// destroyed); the application's icon where the program carries none.
HICON tray_icon(int id) {
    const int size = GetSystemMetrics(SM_CXSMICON);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR | LR_SHARED));
}

// Frames shown in turn while dialling; each timer tick advances frame_ by one.
constexpr int kDiallingFrames[] = {QZ_ICON_TRAY_DIALLING_1, QZ_ICON_TRAY_DIALLING_2, QZ_ICON_TRAY_DIALLING_3};
constexpr int kFrameCount = static_cast<int>(std::size(kDiallingFrames));

}  // namespace

Win32Tray::Win32Tray(MainWindowHandle& main)
    : main_(main), taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

Win32Tray::~Win32Tray() { disable(); }

// The fixed uID 1 and main window handle make every call address the same icon; the hint is cut to
// fit szTip.
NOTIFYICONDATAW Win32Tray::data(UINT flags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = main_.hwnd;
    nid.uID = 1;
    nid.uFlags = flags;
    nid.uCallbackMessage = kCallback;
    nid.hIcon = icon_;
    lstrcpynW(nid.szTip, hint_.c_str(), static_cast<int>(std::size(nid.szTip)));
    return nid;
}

BOOL Win32Tray::notify(DWORD message, NOTIFYICONDATAW& nid) const {
    // A set notify_ hook takes the place of the shell call.
    return notify_ ? notify_(message, &nid) : Shell_NotifyIconW(message, &nid);
}

HICON Win32Tray::state_icon() const {
    HICON icon = nullptr;
    switch (state_) {
    case TrayState::Idle: icon = tray_icon(QZ_ICON_TRAY_IDLE); break;
    // The modulo keeps the index within the table even if frame_ was left past the last frame.
    case TrayState::Dialling: icon = tray_icon(kDiallingFrames[frame_ % kFrameCount]); break;
    case TrayState::Connected: icon = tray_icon(QZ_ICON_TRAY_CONNECTED); break;
    }
    // A missing tray resource falls back to the application icon at small-icon size.
    if (!icon) icon = app_icon(GetSystemMetrics(SM_CXSMICON));
    return icon;
}

// The elevated client would not hear Explorer's "TaskbarCreated" broadcast
// (it comes from a process of lower integrity) unless the main window lets it
// through. Looked up at run time: Windows before 7 lacks the call.
void Win32Tray::allow_taskbar_created() {
    // filtered_ remembers the window already let through, so the filter is applied once per main
    // window and again for a new one.
    if (!main_.hwnd || filtered_ == main_.hwnd || taskbar_created_ == 0) return;
    using Filter = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    // Static, so the lookup runs only once per process.
    static const auto filter = reinterpret_cast<Filter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
    if (filter) filter(main_.hwnd, taskbar_created_, MSGFLT_ALLOW, nullptr);
    filtered_ = main_.hwnd;
}

void Win32Tray::enable(std::string_view hint) {
    hint_ = widen(hint);
    icon_ = state_icon();
    if (!main_.hwnd) return;
    allow_taskbar_created();
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // A second enable modifies the existing icon instead of adding a duplicate.
    notify(enabled_ ? NIM_MODIFY : NIM_ADD, nid);
    enabled_ = true;
    // Starts the animation if the state became Dialling before the main window existed, when
    // set_state could not start the timer.
    if (state_ == TrayState::Dialling && !animating_) {
        SetTimer(main_.hwnd, kAnimationTimer, kFrameMs, nullptr);
        animating_ = true;
    }
}

void Win32Tray::readd() {
    // After Explorer restarts the old icon is gone; enabled_ is unchanged, so the icon is simply
    // added again with the current state's image.
    if (!enabled_ || !main_.hwnd) return;
    icon_ = state_icon();
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    notify(NIM_ADD, nid);
}

void Win32Tray::show_icon() {
    icon_ = state_icon();
    if (!enabled_ || !main_.hwnd) return;
    NOTIFYICONDATAW nid = data(NIF_ICON);
    notify(NIM_MODIFY, nid);
}

void Win32Tray::set_state(TrayState state) {
    if (state == state_) return;
    state_ = state;
    // The animation always starts from the first frame.
    frame_ = 0;
    if (state_ == TrayState::Dialling) {
        if (main_.hwnd && !animating_) {
            SetTimer(main_.hwnd, kAnimationTimer, kFrameMs, nullptr);
            animating_ = true;
        }
    } else if (animating_) {
        if (main_.hwnd) KillTimer(main_.hwnd, kAnimationTimer);
        animating_ = false;
    }
    show_icon();
}

bool Win32Tray::on_message(UINT msg, WPARAM wp, LPARAM) {
    // The msg != 0 test matters because a failed registration gives 0, which equals WM_NULL; the
    // main view posts WM_NULL after the tray menu, and that would otherwise re-add the icon.
    if (msg == taskbar_created_ && msg != 0) {
        readd();
        return true;
    }
    if (msg == WM_TIMER && wp == kAnimationTimer) {
        // A tick still queued after the state left Dialling stops the timer instead of changing
        // the icon.
        if (state_ != TrayState::Dialling) {
            if (main_.hwnd) KillTimer(main_.hwnd, kAnimationTimer);
            animating_ = false;
            return true;
        }
        // With three frames, frame 2 wraps to 0.
        frame_ = (frame_ + 1) % kFrameCount;
        show_icon();
        return true;
    }
    return false;
}

void Win32Tray::disable() {
    // The timer is stopped even when the icon is not enabled, since set_state can start it without
    // enable.
    if (animating_) {
        if (main_.hwnd) KillTimer(main_.hwnd, kAnimationTimer);
        animating_ = false;
    }
    if (!enabled_) return;
    // Deleting needs only the window handle and uID, so no flags are set.
    NOTIFYICONDATAW nid = data(0);
    notify(NIM_DELETE, nid);
    enabled_ = false;
}

void Win32Tray::set_hint(std::string_view hint) {
    hint_ = widen(hint);
    if (!enabled_) return;
    NOTIFYICONDATAW nid = data(NIF_TIP);
    notify(NIM_MODIFY, nid);
}

void Win32Tray::balloon(std::string_view title, std::string_view text, int seconds, BalloonIcon icon) {
    if (!enabled_) return;
    NOTIFYICONDATAW nid = data(NIF_INFO);
    std::wstring t = widen(title), b = widen(text);
    lstrcpynW(nid.szInfoTitle, t.c_str(), static_cast<int>(std::size(nid.szInfoTitle)));
    lstrcpynW(nid.szInfo, b.c_str(), static_cast<int>(std::size(nid.szInfo)));
    // Zero or negative seconds give 10000 ms; 5 seconds gives 5000 ms.
    nid.uTimeout = static_cast<UINT>(seconds > 0 ? seconds * 1000 : 10000);
    switch (icon) {
    case BalloonIcon::None: nid.dwInfoFlags = NIIF_NONE; break;
    case BalloonIcon::Info: nid.dwInfoFlags = NIIF_INFO; break;
    case BalloonIcon::Warning: nid.dwInfoFlags = NIIF_WARNING; break;
    case BalloonIcon::Error: nid.dwInfoFlags = NIIF_ERROR; break;
    }
    notify(NIM_MODIFY, nid);
}

void Win32Tray::minimise_to_tray() {
    if (main_.hwnd) ShowWindow(main_.hwnd, SW_HIDE);
}

void Win32Tray::restore_app() {
    if (!main_.hwnd) return;
    ShowWindow(main_.hwnd, IsIconic(main_.hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(main_.hwnd);
}

// --- hot key ----------------------------------------------------------------

int Win32HotKeys::add_atom(std::string_view name) {
    std::wstring w = widen(name);
    return GlobalAddAtomW(w.c_str());
}

void Win32HotKeys::delete_atom(int atom) {
    // Zero (a failed add) and values too large for a 16-bit ATOM are skipped before the cast.
    if (atom > 0 && atom <= 0xFFFF) GlobalDeleteAtom(static_cast<ATOM>(atom));
}

bool Win32HotKeys::register_key(int id, int virtual_key) {
    // No modifier keys; WM_HOTKEY reports the id given here.
    return RegisterHotKey(main_.hwnd, id, 0, static_cast<UINT>(virtual_key)) != FALSE;
}

bool Win32HotKeys::unregister_key(int id) { return UnregisterHotKey(main_.hwnd, id) != FALSE; }

// --- clipboard --------------------------------------------------------------

void Win32Clipboard::set_text(std::string_view text) {
    std::wstring w = widen(text);
    const win32::ClipboardSession clipboard(main_.hwnd);
    if (!clipboard.open()) return;
    EmptyClipboard();
    // The size includes the terminating null: "ab" takes (2 + 1) * 2 = 6 bytes.
    std::size_t bytes = (w.size() + 1) * sizeof(wchar_t);
    if (win32::GlobalMemory mem{GlobalAlloc(GMEM_MOVEABLE, bytes)}) {
        bool copied = false;
        if (const win32::LockedGlobal p(mem.get()); p) {
            memcpy(p.get(), w.c_str(), bytes);
            copied = true;
        }
        // The clipboard owns the block once it took it.
        if (copied && SetClipboardData(CF_UNICODETEXT, mem.get())) mem.release();
    }
}

// --- window host ------------------------------------------------------------

void Win32WindowHost::pump_messages() { loop_.pump(); }

void Win32WindowHost::minimise_main() {
    // Unlike minimise_to_tray, this keeps the window on the taskbar.
    if (main_.hwnd) ShowWindow(main_.hwnd, SW_MINIMIZE);
}

}  // namespace qz::ui
