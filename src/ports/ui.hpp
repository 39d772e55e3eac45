#pragma once
// The parts of the Windows user interface that the core drives directly:
// message boxes, the tray icon, the global hot key and the clipboard.
#include <string>
#include <string_view>

namespace qz {

enum class BoxKind { Plain, Information, Warning, Error, YesNoQuestion };
enum class BoxAnswer { Ok, Yes, No };
enum class BalloonIcon { None, Info, Warning, Error };
// What the tray icon shows: idle, a dial under way (animated), connected.
enum class TrayState { Idle, Dialling, Connected };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box owned by the main window (or the active window).
    virtual BoxAnswer message_box(std::string_view text, std::string_view caption, BoxKind kind) = 0;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual void enable(std::string_view hint) = 0;
    virtual void disable() = 0;
    virtual void set_hint(std::string_view hint) = 0;
    virtual void balloon(std::string_view title, std::string_view text, int seconds, BalloonIcon icon) = 0;
    virtual void minimise_to_tray() = 0;
    virtual void restore_app() = 0;
    virtual void set_state(TrayState state) = 0;
};

class HotKeys {
public:
    virtual ~HotKeys() = default;
    // GlobalAddAtom / GlobalDeleteAtom: the atom of a name (0 on failure).
    virtual int add_atom(std::string_view name) = 0;
    virtual void delete_atom(int atom) = 0;
    // RegisterHotKey / UnregisterHotKey for the main window, no modifiers.
    virtual bool register_key(int id, int virtual_key) = 0;
    virtual bool unregister_key(int id) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(std::string_view text) = 0;
};

}  // namespace qz
