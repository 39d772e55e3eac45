#pragma once
// The ports that belong to the window thread: message boxes, the tray icon, the
// global hot key, the clipboard and the window host.
#include <functional>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "core/window_host.hpp"
#include "platform/win32/messages.hpp"
#include "ports/ui.hpp"

namespace qz::ui {

class UiSync;
class Win32EventLoop;

// The main window's handle, known to the ports once it exists.
struct MainWindowHandle {
    HWND hwnd = nullptr;
};

class Win32Dialogs final : public Dialogs {
public:
    Win32Dialogs(UiSync& sync, MainWindowHandle& main) : sync_(sync), main_(main) {}
    BoxAnswer message_box(std::string_view text, std::string_view caption, BoxKind kind) override;

private:
    UiSync& sync_;
    MainWindowHandle& main_;
};

class Win32Tray final : public Tray {
public:
    static constexpr UINT kCallback = win32::msg::kTrayCallback;      // tray notifications to the main window
    static constexpr UINT_PTR kAnimationTimer = 0x7172; // the main window's timer of the dialling frames
    static constexpr UINT kFrameMs = 400;               // one dialling frame
    // Shell_NotifyIconW; a test counts the calls through it.
    using Notify = std::function<BOOL(DWORD, NOTIFYICONDATAW*)>;

    explicit Win32Tray(MainWindowHandle& main);
    ~Win32Tray() override;
    void enable(std::string_view hint) override;
    void disable() override;
    void set_hint(std::string_view hint) override;
    void balloon(std::string_view title, std::string_view text, int seconds, BalloonIcon icon) override;
    void minimise_to_tray() override;
    void restore_app() override;
    // Idle and connected show their icon; dialling swaps the dialling frames
    // on a timer of the main window until the state changes.
    void set_state(TrayState state) override;

    // The main window's procedure hands every message here first: the
    // shell's "TaskbarCreated" broadcast adds the icon again (with its state
    // and hint) after Explorer restarts, and the animation timer shows the
    // next frame. True when the message was the tray's.
    bool on_message(UINT msg, WPARAM wp, LPARAM lp);
    UINT taskbar_created() const { return taskbar_created_; }
    void readd();
    bool enabled() const { return enabled_; }
    TrayState state() const { return state_; }
    int frame() const { return frame_; }
    void set_notify(Notify notify) { notify_ = std::move(notify); }

private:
    NOTIFYICONDATAW data(UINT flags) const;
    BOOL notify(DWORD message, NOTIFYICONDATAW& nid) const;
    HICON state_icon() const;
    void show_icon();
    void allow_taskbar_created();
    MainWindowHandle& main_;
    UINT taskbar_created_;
    bool enabled_ = false;
    TrayState state_ = TrayState::Idle;
    int frame_ = 0;
    bool animating_ = false;
    HWND filtered_ = nullptr;   // the window the "TaskbarCreated" message is let through to
    std::wstring hint_;
    HICON icon_ = nullptr;
    Notify notify_;
};

class Win32HotKeys final : public HotKeys {
public:
    explicit Win32HotKeys(MainWindowHandle& main) : main_(main) {}
    int add_atom(std::string_view name) override;
    void delete_atom(int atom) override;
    bool register_key(int id, int virtual_key) override;
    bool unregister_key(int id) override;

private:
    MainWindowHandle& main_;
};

class Win32Clipboard final : public Clipboard {
public:
    explicit Win32Clipboard(MainWindowHandle& main) : main_(main) {}
    void set_text(std::string_view text) override;

private:
    MainWindowHandle& main_;
};

class Win32WindowHost final : public WindowHost {
public:
    Win32WindowHost(UiSync& sync, Win32EventLoop& loop, MainWindowHandle& main)
        : sync_(sync), loop_(loop), main_(main) {}
    // The modal windows: the login (the main window waits), the update
    // prompt over the window that is active (the login), the advanced
    // settings and account windows owned by the main window when it is
    // visible, else by the window in use (the login).
    void run_modal(ModalWindow& window) override;
    void pump_messages() override;
    void minimise_main() override;
    // Work that waits for the first login window to be on the screen (the
    // main window's creation): it runs in that window's first message pass.
    void after_login_shown(std::function<void()> fn) { after_login_shown_ = std::move(fn); }

private:
    UiSync& sync_;
    Win32EventLoop& loop_;
    MainWindowHandle& main_;
    std::function<void()> after_login_shown_;
};

// The icon of the application (resource 1), or the system's default.
HICON app_icon(int size_px);

}  // namespace qz::ui
