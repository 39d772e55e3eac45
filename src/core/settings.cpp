/*
 * Loads, checks and saves the main window's settings under the current user's registry key, and
 * keeps the application's state flags and the global hot key in step with the controls. Each load
 * step and save group opens its own SettingsKey, so a failure in one skips only that one while the
 * others still run. One list of rules, first_failure, serves both the interactive save, which
 * shows the failing rule's message, and the silent save, which shows nothing. The hot key is
 * registered through an atom whose reference this object tracks, so unregistering releases only
 * what it took.
 */
#include "core/settings.hpp"

#include <cctype>
#include <climits>

#include "core/app.hpp"
#include "core/lang.hpp"

namespace qz {
namespace {

// One step's view of the current user's settings key. Any failure (the key
// cannot be opened or created, a value has the wrong type, a write is
// refused) marks the step failed; the caller skips the rest of the step.
class SettingsKey {
public:
    // ok_ starts as whether the key could be opened or created; once it is false, every read and
    // write on this object does nothing.
    explicit SettingsKey(Registry& reg) : reg_(reg) { ok_ = reg_.create_key(Hive::CurrentUser, kUserKey); }
    bool ok() const { return ok_; }

    // An absent value gives empty text and leaves ok_ set; a value of another registry type fails
    // the whole step.
    std::string read_string(const char* name) {
        if (!ok_) return {};
        auto v = reg_.read(Hive::CurrentUser, kUserKey, name);
        if (!v) return {};
        if (v->type != RegType::String) {
            ok_ = false;
            return {};
        }
        return v->text;
    }
    // Same rules with a DWORD: absent gives false with the step still ok, another type fails the
    // step.
    bool read_bool(const char* name) {
        if (!ok_) return false;
        auto v = reg_.read(Hive::CurrentUser, kUserKey, name);
        if (!v) return false;
        if (v->type != RegType::Dword) {
            ok_ = false;
            return false;
        }
        return v->dword != 0;
    }
    void write_string(const char* name, const std::string& value) {
        // After one failed write, the later writes of the same group are skipped, and the caller
        // sees ok() false.
        if (ok_) ok_ = reg_.write_string(Hive::CurrentUser, kUserKey, name, value);
    }
    void write_bool(const char* name, bool value) {
        if (ok_) ok_ = reg_.write_dword(Hive::CurrentUser, kUserKey, name, value ? 1u : 0u);
    }

private:
    Registry& reg_;
    bool ok_ = false;
};

// A whole number with optional leading blanks, an optional sign and decimal
// digits, within 32 bits; anything else is no number.
std::optional<long long> to_int(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Empty text, only blanks, or a lone sign ("-") is no number; blanks are allowed only in
    // front, so "30 " is refused.
    if (i == s.size()) return std::nullopt;
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        value = value * 10 + (s[i] - '0');
        // Checking after each digit keeps long runs of digits from overflowing long long. The
        // bound INT_MAX + 1 lets "-2147483648" through the loop.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    value = negative ? -value : value;
    // "+2147483648" passes the loop but is refused here, since only its negative fits in 32 bits.
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> setting_number(std::string_view text) {
    const auto n = to_int(std::string(text));
    if (!n) return std::nullopt;
    // The narrowing cannot lose anything, since to_int has already kept the value within int.
    return static_cast<int>(*n);
}

std::optional<int> Settings::virtual_key(std::string_view name) {
    static const std::pair<std::string_view, int> keys[] = {
        {"F6", 0x75}, {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79},
        {"F11", 0x7A}, {"F12", 0x7B}, {"HOME", 0x24}, {"END", 0x23},
    };
    // Matching is exact and case-sensitive, so "f6" or "F5" gives nothing.
    for (auto& [n, vk] : keys)
        if (n == name) return vk;
    return std::nullopt;
}

void Settings::SetHotKeyClick(int vk) {
    auto& hk = *app_.ports.hotkeys;
    // When this call returns the atom the run already holds, it has taken a second reference,
    // which the next step gives back.
    int atom = hk.add_atom(kHotKeyAtomName);
    if (atom == 0) return;   // no atom, no identifier: nothing can be registered
    // The run keeps one reference to the atom, however often the key is
    // registered again.
    if (atom_ == atom) hk.delete_atom(atom);
    atom_ = atom;
    // register_key and unregister_key take this derived identifier, not the atom itself, so both
    // must go through state.HotKeyAtom.
    app_.state.HotKeyAtom = atom - 0xC000;
    hk.register_key(app_.state.HotKeyAtom, vk);
}

void Settings::unregisterhotkey() {
    auto& hk = *app_.ports.hotkeys;
    // Without a held atom nothing is unregistered or deleted, so calling this twice is harmless.
    if (atom_ == 0) return;   // nothing registered in this run
    hk.unregister_key(app_.state.HotKeyAtom);
    hk.delete_atom(atom_);
    atom_ = 0;
}

// Flags and registration from the hot-key controls (load step 4, save group 2).
void Settings::apply_hotkey() {
    auto& st = app_.state;
    auto& f = app_.main;
    if (f.shortcutkeycheck.checked) {
        st.HotKeyFlag = true;
        // The name is stored even when virtual_key does not know it; in that case the flag is set
        // but no key is registered.
        st.HotKeyName = f.shortcutname.text;
        if (auto vk = virtual_key(f.shortcutname.text)) SetHotKeyClick(*vk);
    } else {
        st.HotKeyFlag = false;
        unregisterhotkey();
    }
}

// Order matters: each interval text and the hot-key name are read before their check boxes, so the
// seconds and the registration use the stored values.
void Settings::loadsettings() {
    auto& st = app_.state;
    auto& f = app_.main;
    auto& reg = *app_.ports.registry;
    auto step = [&](auto&& body) {
        SettingsKey key(reg);
        if (key.ok()) body(key);
    };
    step([&](SettingsKey& k) {
        auto v = k.read_string("acltime");
        if (k.ok() && !v.empty()) f.acltime.text = v;
    });
    step([&](SettingsKey& k) {
        bool on = k.read_bool("aclcheck");
        if (!k.ok()) return;
        // A stored true only ever ticks the box; a stored false leaves the control as it was.
        // acldelcheck and stoplocalcheck, by contrast, take the stored value either way.
        if (on) f.aclcheck.checked = true;
        st.AutoChangeFlag = f.aclcheck.checked;
        // setting_number gives nothing for text that is not a whole number, so the seconds can end
        // up empty here.
        if (f.aclcheck.checked) st.AutoChangeSeconds = setting_number(f.acltime.text);
    });
    step([&](SettingsKey& k) {
        auto v = k.read_string("shortcutname");
        if (k.ok() && !v.empty()) f.shortcutname.text = v;
    });
    step([&](SettingsKey& k) {
        bool on = k.read_bool("shortcutkeycheck");
        if (!k.ok()) return;
        if (on) f.shortcutkeycheck.checked = true;
        apply_hotkey();
    });
    step([&](SettingsKey& k) {
        bool on = k.read_bool("acldelcheck");
        if (!k.ok()) return;
        f.acldelcheck.checked = on;
        st.CleanCacheFlag = on;
    });
    step([&](SettingsKey& k) {
        auto v = k.read_string("redialtime");
        if (k.ok() && !v.empty()) f.redialtime.text = v;
    });
    step([&](SettingsKey& k) {
        bool on = k.read_bool("redialcheck");
        if (!k.ok()) return;
        if (on) f.redialcheck.checked = true;
        st.RedialFlag = f.redialcheck.checked;
        if (f.redialcheck.checked) st.RedialSeconds = setting_number(f.redialtime.text);
    });
    step([&](SettingsKey& k) {
        bool on = k.read_bool("stoplocalcheck");
        if (!k.ok()) return;
        f.stoplocalcheck.checked = on;
        st.BlockLocalFlag = on;
    });
}

// The first rule the controls break, with its message; nothing when they pass.
std::optional<Settings::Failure> Settings::first_failure() const {
    const auto& f = app_.main;
    auto warn = [](std::string_view en, std::string_view zh) {
        return Failure{std::string(en), std::string(zh), BoxKind::Warning};
    };
    auto not_a_number = [](const std::string& text) {
        return Failure{"'" + text + "' is not a valid integer value", "“" + text + "”不是有效的整数", BoxKind::Error};
    };
    if (f.aclcheck.checked && f.redialcheck.checked)
        return warn("Auto redial and Auto Change IP cannot simultaneously enabled", "自动换IP和自动重拨不能同时启用");
    if (f.acltime.text.empty()) return warn("Interval can not be empty", "间隔时间不能为空");
    auto acl = to_int(f.acltime.text);
    if (!acl) return not_a_number(f.acltime.text);
    if (*acl < 30) return warn("Interval Time cannot be less than 30 seconds", "间隔时间不能小于30秒");
    if (f.redialtime.text.empty()) return warn("auto redial Interval can not be empty", "自动重拨间隔时间不能为空");
    auto redial = to_int(f.redialtime.text);
    if (!redial) return not_a_number(f.redialtime.text);
    if (*redial < 15)
        return warn("auto redial Interval Time cannot be less than 15 seconds", "自动重拨间隔时间不能小于15秒");
    if (f.shortcutname.text.empty()) return warn("Hotkey can not be empty", "热键不能为空");
    return std::nullopt;
}

bool Settings::validatesettings() {
    const auto failure = first_failure();
    if (!failure) return true;
    // Texts chooses between the English and Chinese message according to the application state.
    Texts t(app_.state, *app_.ports.textmap);
    app_.ports.dialogs->message_box(t(failure->en, failure->zh), t.title(), failure->kind);
    return false;
}

bool Settings::savesettings_silently() {
    // Used where no box may be shown. A failing check writes nothing and changes no state.
    if (first_failure()) return false;
    write_settings();
    return true;
}

bool Settings::savesettings() {
    if (!validatesettings()) return false;
    write_settings();
    return true;
}

// Each group writes its values first and updates the state only when every write succeeded, so the
// flags never describe something the registry did not take.
void Settings::write_settings() {
    auto& st = app_.state;
    auto& f = app_.main;
    auto& reg = *app_.ports.registry;
    auto group = [&](auto&& body) {
        SettingsKey key(reg);
        if (key.ok()) body(key);
    };
    group([&](SettingsKey& k) {
        k.write_string("acltime", f.acltime.text);
        k.write_bool("aclcheck", f.aclcheck.checked);
        if (!k.ok()) return;
        st.AutoChangeFlag = f.aclcheck.checked;
        if (f.aclcheck.checked) st.AutoChangeSeconds = setting_number(f.acltime.text);
    });
    group([&](SettingsKey& k) {
        k.write_string("shortcutname", f.shortcutname.text);
        k.write_bool("shortcutkeycheck", f.shortcutkeycheck.checked);
        if (!k.ok()) return;
        // The hot key is registered or released only after both of its values were written.
        apply_hotkey();
    });
    group([&](SettingsKey& k) {
        k.write_bool("acldelcheck", f.acldelcheck.checked);
        if (!k.ok()) return;
        st.CleanCacheFlag = f.acldelcheck.checked;
    });
    group([&](SettingsKey& k) {
        k.write_string("redialtime", f.redialtime.text);
        k.write_bool("redialcheck", f.redialcheck.checked);
        if (!k.ok()) return;
        st.RedialFlag = f.redialcheck.checked;
        if (f.redialcheck.checked) st.RedialSeconds = setting_number(f.redialtime.text);
    });
    group([&](SettingsKey& k) {
        k.write_bool("stoplocalcheck", f.stoplocalcheck.checked);
        if (!k.ok()) return;
        st.BlockLocalFlag = f.stoplocalcheck.checked;
    });
}

}  // namespace qz
