#pragma once
// Recording stand-ins for the window-thread facilities: message boxes with
// scripted answers, the tray, the hot key, the clipboard, files, the shell,
// the process end, and a window host that hands modal windows to a script.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/web_address.hpp"
#include "core/window_host.hpp"
#include "ports/system.hpp"
#include "ports/ui.hpp"

namespace qz {

class LoginWindow;
class UpdatePrompt;
class AdvancedSettingsWindow;

class SimDialogs : public Dialogs {
public:
    struct Box {
        std::string text, caption;
        BoxKind kind;
    };
    BoxAnswer message_box(std::string_view text, std::string_view caption, BoxKind kind) override;
    // Answers given to Yes/No questions in order; when none is queued the
    // answer is default_answer. Other boxes answer Ok.
    void queue_answer(BoxAnswer a) { answers_.push_back(a); }
    BoxAnswer default_answer = BoxAnswer::Yes;
    std::vector<Box> boxes;
    // Called with every box as it is shown (a test can act "while it is open").
    std::function<void(const Box&)> on_box;

private:
    std::deque<BoxAnswer> answers_;
};

class SimTray : public Tray {
public:
    struct Balloon {
        std::string title, text;
        int seconds;
        BalloonIcon icon;
    };
    void enable(std::string_view text) override { enabled = true; hint = text; }
    void disable() override { enabled = false; }
    void set_hint(std::string_view h) override { hint = h; }
    void balloon(std::string_view title, std::string_view text, int seconds, BalloonIcon icon) override {
        balloons.push_back({std::string(title), std::string(text), seconds, icon});
    }
    void minimise_to_tray() override { in_tray = true; }
    void restore_app() override { in_tray = false; ++restores; }
    void set_state(TrayState s) override {
        state = s;
        states.push_back(s);
    }
    bool enabled = false, in_tray = false;
    TrayState state = TrayState::Idle;
    std::vector<TrayState> states;   // every state set, in order
    int restores = 0;
    std::string hint;
    std::vector<Balloon> balloons;
};

class SimHotKeys : public HotKeys {
public:
    int add_atom(std::string_view name) override;
    void delete_atom(int atom) override;
    bool register_key(int id, int virtual_key) override;
    bool unregister_key(int id) override;
    // id -> virtual key. Registering an id again keeps the earlier key as well,
    // as RegisterHotKey does for the same window and id.
    std::multimap<int, int> registered;
    std::vector<std::string> log;          // "add MyHotKey", "register 1 0x75", ...
    std::map<std::string, int> atoms;      // name -> atom, while referenced
    std::map<int, int> references;         // atom -> reference count
    int next_atom = 0xC000;
};

class SimClipboard : public Clipboard {
public:
    void set_text(std::string_view t) override { text = t; }
    std::string text;
};

class SimFiles : public Files {
public:
    bool delete_file(std::string_view path) override;
    bool exists(std::string_view path) override;
    std::optional<std::string> read(std::string_view path) override;
    bool write_atomic(std::string_view path, std::string_view bytes) override;
    std::map<std::string, std::string> files;
    std::vector<std::string> deleted;      // every delete asked for, found or not
    bool fail_writes = false;
private:
    std::mutex mutex_;
};

// The desktop's shell: records what it opened; without one (desktop_shell
// false, as under Wine) it opens nothing.
class SimShell : public Shell {
public:
    OpenResult open_url(std::string_view url) override {
        if (!is_web_address(url)) return OpenResult::NotWebAddress;
        if (!desktop_shell) return OpenResult::Unavailable;
        opened.emplace_back(url);
        return OpenResult::Opened;
    }
    std::vector<std::string> opened;
    bool desktop_shell = true;
};

class SimProcess : public Process {
public:
    void exit(int code) override { exited = true; exit_code = code; }
    bool exited = false;
    int exit_code = -1;
};

// Modal windows are handed to the script of their kind, which plays the user;
// a window the script leaves open is closed as if by its close box.
class ScriptedWindowHost : public WindowHost {
public:
    void run_modal(ModalWindow& window) override;
    std::function<void(AdvancedSettingsWindow&)> advanced_script;
    int advanced_shown = 0;
    void pump_messages() override {
        ++pumps;
        if (on_pump) on_pump();
    }
    // Runs while pending messages are let through (a click arriving then).
    std::function<void()> on_pump;
    void minimise_main() override { main_minimised = true; }
    std::function<void(LoginWindow&)> login_script;
    int login_shown = 0;
    std::function<void(UpdatePrompt&)> update_script;
    int update_shown = 0;
    std::function<void(RegisterWindow&)> register_script;
    int register_shown = 0;
    std::function<void(RechargeWindow&)> recharge_script;
    int recharge_shown = 0;
    std::function<void(PasswordWindow&)> password_script;
    int password_shown = 0;
    int pumps = 0;
    bool main_minimised = false;
};

}  // namespace qz
