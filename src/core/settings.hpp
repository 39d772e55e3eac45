#pragma once
// The settings group of the main window: load from and save to the current
// user's registry, validation with its warnings, the hot key.
#include <optional>
#include <string>
#include <string_view>

#include "ports/ui.hpp"

namespace qz {

struct App;

inline constexpr const char* kUserKey = "Software\\qzadslclient";
inline constexpr const char* kMachineKey = "SOFTWARE\\qzadslclient";
inline constexpr const char* kHotKeyAtomName = "MyHotKey";

// An interval setting as a number, read the one way the settings check and
// every user of the value read it (optional leading blanks, an optional sign,
// decimal digits, within 32 bits); nothing when it is not one.
std::optional<int> setting_number(std::string_view text);

class Settings {
public:
    explicit Settings(App& app) : app_(app) {}

    void loadsettings();
    // The six rules in order; the first that fails shows its warning and the
    // result is false. An interval that is not a whole number shows an error
    // box and fails too.
    bool validatesettings();
    // validatesettings, then the five groups to the registry and the flags.
    bool savesettings();
    // The same rules without any message: settings that pass are saved as
    // savesettings saves them, settings that fail are not written at all.
    // For the exit sequence, which no one may be asked anything in.
    bool savesettings_silently();

    void SetHotKeyClick(int virtual_key);
    void unregisterhotkey();

    // F6..F12, HOME, END; nothing for any other name.
    static std::optional<int> virtual_key(std::string_view name);

private:
    struct Failure {
        std::string en, zh;
        BoxKind kind;
    };
    std::optional<Failure> first_failure() const;
    void write_settings();
    void apply_hotkey();
    App& app_;
    // The reference to the atom "MyHotKey" this run holds (0: none). Only an
    // atom the client took is released.
    int atom_ = 0;
};

}  // namespace qz
