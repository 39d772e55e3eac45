/*
 * Keeps registry keys in a map keyed by a normalised lower-case "hkcu\" or "hklm\" path. Each key
 * holds its values under the lower-cased name, with the name's last written spelling alongside the
 * value. Each public call takes the mutex. Every successful change calls save(), which writes the
 * whole map to a temporary file and renames it over the persist file. The constructor's load()
 * reads that same format back. A read-only hive refuses changes but still answers reads.
 */
#include "platform/sim/sim_registry.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qz {
namespace {
// The byte goes through unsigned char because passing a negative char, such as a non-ASCII byte,
// to tolower is undefined.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
// Any hive other than CurrentUser shares the second slot.
int hive_index(Hive h) { return h == Hive::CurrentUser ? 0 : 1; }

// Escapes a text for the one-line-per-value file format.
std::string escape(std::string_view s) {
    // Backslash is doubled so that an escaped newline can be told apart from a literal backslash
    // followed by n. Newline and carriage return would split a record line, and tab separates a
    // name from its text.
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end is kept as it is, and any other escaped character
        // stands for itself, so "\\" reads back as one backslash.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

SimRegistry::SimRegistry(std::string persist_path) : persist_path_(std::move(persist_path)) { load(); }

// Strips outer backslashes and lower-cases the path, so (LocalMachine, "\Software\X\") and
// (LocalMachine, "software\x") both become "hklm\software\x".
std::string SimRegistry::norm(Hive hive, std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return (hive == Hive::CurrentUser ? "hkcu\\" : "hklm\\") + lower(path);
}

bool SimRegistry::writable(Hive hive) const { return !read_only_[hive_index(hive)]; }

bool SimRegistry::key_exists(Hive hive, std::string_view path) {
    std::lock_guard lock(mutex_);
    return keys_.count(norm(hive, path)) > 0;
}

// An existing key answers true even in a read-only hive, and it is not saved again.
bool SimRegistry::create_key(Hive hive, std::string_view path) {
    std::lock_guard lock(mutex_);
    auto k = norm(hive, path);
    if (keys_.count(k)) return true;
    if (!writable(hive)) return false;
    // Parents exist implicitly, as every key has a parent chain on Windows.
    std::string parent;
    // The first five characters are the hive prefix. Each backslash after it marks a parent:
    // "hkcu\a\b\c" adds "hkcu\a" and "hkcu\a\b" and then itself. try_emplace leaves keys that
    // already exist, and their values, untouched.
    std::string_view rest = std::string_view(k).substr(5);
    std::string prefix = k.substr(0, 5);
    std::size_t pos = 0;
    while ((pos = rest.find('\\', pos)) != std::string_view::npos) {
        keys_.try_emplace(prefix + std::string(rest.substr(0, pos)));
        ++pos;
    }
    keys_.try_emplace(k);
    save();
    return true;
}

std::optional<RegValue> SimRegistry::read(Hive hive, std::string_view path, std::string_view name) {
    std::lock_guard lock(mutex_);
    auto k = keys_.find(norm(hive, path));
    if (k == keys_.end()) return std::nullopt;
    auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.second;
}

// Writes only into an existing key and never creates one. Rewriting a name in another case
// replaces the value and keeps the new spelling. Only puts that succeed count in write_count.
bool SimRegistry::put(Hive hive, std::string_view path, std::string_view name, RegValue value) {
    std::lock_guard lock(mutex_);
    if (!writable(hive)) return false;
    auto k = keys_.find(norm(hive, path));
    if (k == keys_.end()) return false;
    k->second.values[lower(name)] = {std::string(name), std::move(value)};
    ++writes_;
    save();
    return true;
}

bool SimRegistry::write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) {
    RegValue v;
    v.type = RegType::String;
    v.text = std::string(value);
    return put(hive, path, name, std::move(v));
}

bool SimRegistry::write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return put(hive, path, name, std::move(v));
}

// Results are ignored: in a read-only hive, or when the key cannot be made, nothing is written.
void SimRegistry::write_other(Hive hive, std::string_view path, std::string_view name) {
    RegValue v;
    v.type = RegType::Other;
    create_key(hive, path);
    put(hive, path, name, std::move(v));
}

bool SimRegistry::delete_value(Hive hive, std::string_view path, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!writable(hive)) return false;
    auto k = keys_.find(norm(hive, path));
    if (k == keys_.end()) return false;
    // The file is rewritten only when a value was actually removed.
    bool erased = k->second.values.erase(lower(name)) > 0;
    if (erased) save();
    return erased;
}

// Returns direct children only, lower-cased and in map order: under "hklm\a", the keys "hklm\a\b"
// and "hklm\a\b\c" yield just "b". Parents made implicitly by create_key count as children.
std::vector<std::string> SimRegistry::subkeys(Hive hive, std::string_view path) {
    std::lock_guard lock(mutex_);
    std::string base = norm(hive, path) + "\\";
    std::vector<std::string> out;
    for (auto& [k, _] : keys_) {
        if (k.size() > base.size() && k.compare(0, base.size(), base) == 0 && k.find('\\', base.size()) == std::string::npos)
            out.push_back(k.substr(base.size()));
    }
    return out;
}

void SimRegistry::set_read_only(Hive hive, bool read_only) {
    std::lock_guard lock(mutex_);
    read_only_[hive_index(hive)] = read_only;
}

// File format: "K <key>" lines, then "S <name>\t<text>", "D <name>\t<number>"
// or "O <name>" lines for its values.
void SimRegistry::save() {
    // Callers hold the mutex, so the map cannot change while it is written out.
    if (persist_path_.empty()) return;
    std::ostringstream out;
    for (auto& [k, key] : keys_) {
        out << "K " << escape(k) << '\n';
        for (auto& [_, nv] : key.values) {
            auto& [name, v] = nv;
            if (v.type == RegType::String) out << "S " << escape(name) << '\t' << escape(v.text) << '\n';
            else if (v.type == RegType::Dword) out << "D " << escape(name) << '\t' << v.dword << '\n';
            else out << "O " << escape(name) << '\n';
        }
    }
    std::string tmp = persist_path_ + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        // When the temporary file cannot be written, the persist file is left as it was.
        if (!f) return;
    }
    // Windows' rename does not replace an existing file: the old copy goes first.
    if (std::rename(tmp.c_str(), persist_path_.c_str()) != 0) {
        std::remove(persist_path_.c_str());
        // When the second rename fails as well, the temporary copy is removed.
        if (std::rename(tmp.c_str(), persist_path_.c_str()) != 0) std::remove(tmp.c_str());
    }
}

// Runs only from the constructor. With no file, the registry starts empty. Loading neither counts
// as writes nor saves.
void SimRegistry::load() {
    std::ifstream f(persist_path_, std::ios::binary);
    if (!f) return;
    std::string line;
    Key* current = nullptr;
    while (std::getline(f, line)) {
        // The first two characters are the kind letter and a space; shorter lines are skipped.
        if (line.size() < 2) continue;
        std::string_view body = std::string_view(line).substr(2);
        if (line[0] == 'K') {
            current = &keys_[unescape(body)];
            continue;
        }
        // Value lines that come before any K line are dropped.
        if (!current) continue;
        auto tab = body.find('\t');
        std::string name = unescape(body.substr(0, tab));
        RegValue v;
        // A value line without a tab, or with an unknown letter, loads as an Other value.
        if (line[0] == 'S' && tab != std::string_view::npos) {
            v.type = RegType::String;
            v.text = unescape(body.substr(tab + 1));
        } else if (line[0] == 'D' && tab != std::string_view::npos) {
            v.type = RegType::Dword;
            // Text that is not a number reads as 0.
            v.dword = static_cast<std::uint32_t>(std::strtoul(std::string(body.substr(tab + 1)).c_str(), nullptr, 10));
        } else {
            v.type = RegType::Other;
        }
        current->values[lower(name)] = {name, v};
    }
}

}  // namespace qz
