/*
 * Implements the registry port over the advapi32 wide-character calls, with every path and name
 * taken as UTF-8 and widened at the edge. Each method opens or creates its own key handle through
 * open_reg_key or create_reg_key, uses it for one operation, and lets RegKey close it on return,
 * so no handle is shared between calls. Writes create missing keys on the way. Reads, deletes and
 * listing only open existing keys, and report failure as false, nothing or an empty list.
 */
#include "platform/win32/registry.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

// Any hive other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY root_of(Hive hive) {
    return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// One leading "\" is dropped; the rest is the path under the hive.
std::wstring key_path(std::string_view path) {
    // So "\Software\X" and "Software\X" name the same key; an empty path or a lone "\" widens to
    // an empty subkey, which the registry calls take as the hive root itself.
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    return widen(path);
}

// True only on ERROR_SUCCESS; the opened handle lands in key, which closes it when it goes out of
// scope.
bool open_reg_key(RegKey& key, Hive hive, std::string_view path, REGSAM access) {
    return RegOpenKeyExW(root_of(hive), key_path(path).c_str(), 0, access, key.out()) == ERROR_SUCCESS;
}

// Opens the key, or creates it together with any missing parents; it is non-volatile, so it
// survives a restart, and is opened with read and write access.
bool create_reg_key(RegKey& key, Hive hive, std::string_view path) {
    return RegCreateKeyExW(root_of(hive), key_path(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr) == ERROR_SUCCESS;
}

}  // namespace

// Existence is tested by opening with KEY_READ, so a key the user may not read also reports false.
bool Win32Registry::key_exists(Hive hive, std::string_view path) {
    RegKey key;
    return open_reg_key(key, hive, path, KEY_READ);
}

bool Win32Registry::create_key(Hive hive, std::string_view path) {
    RegKey key;
    return create_reg_key(key, hive, path);
}

// First asks only for the type and byte size, then reads again into a buffer fitted to that type;
// the type is checked again after the second read because the value can be replaced in between.
std::optional<RegValue> Win32Registry::read(Hive hive, std::string_view path, std::string_view name) {
    RegKey key;
    if (!open_reg_key(key, hive, path, KEY_QUERY_VALUE)) return std::nullopt;
    const std::wstring value_name = widen(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    RegValue value;
    if (type == REG_DWORD) {
        DWORD dword = 0;
        // The second read takes exactly four bytes and must come back as a REG_DWORD of that size;
        // otherwise nothing is returned.
        size = sizeof dword;
        if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&dword), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof dword)
            return std::nullopt;
        value.type = RegType::Dword;
        value.dword = dword;
        return value;
    }
    // Binary, multi-string and other types report only their type, with no data.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        value.type = RegType::Other;
        return value;
    }
    // The value may grow between the two calls: retry a few times.
    std::wstring buffer;
    LSTATUS status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
        // Room for size bytes plus one spare code unit: a 10-byte value gets 6 units, passed as 12
        // bytes. On ERROR_MORE_DATA the call updates size to the new need for the next attempt.
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
    }
    // A buffer still too small after four attempts, or any other error, yields nothing.
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        value.type = RegType::Other;
        return value;
    }
    // size now holds the bytes actually written: "abc" stored with its terminator is 8 bytes, so 4
    // units, and the loop below leaves "abc".
    buffer.resize(size / sizeof(wchar_t));
    // A stored string may or may not carry its terminator.
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    value.type = RegType::String;
    value.text = narrow(buffer);
    return value;
}

// Creates the key if missing; the byte count includes the terminator, so "abc" writes 8 bytes and
// an empty value writes just the 2-byte terminator.
bool Win32Registry::write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) {
    RegKey key;
    if (!create_reg_key(key, hive, path)) return false;
    const std::wstring text = widen(value);
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool Win32Registry::write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) {
    RegKey key;
    if (!create_reg_key(key, hive, path)) return false;
    const DWORD dword = value;
    return RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                          sizeof dword) == ERROR_SUCCESS;
}

// Opens without creating, so a missing key or a missing value gives false.
bool Win32Registry::delete_value(Hive hive, std::string_view path, std::string_view name) {
    RegKey key;
    if (!open_reg_key(key, hive, path, KEY_SET_VALUE)) return false;
    return RegDeleteValueW(key.get(), widen(name).c_str()) == ERROR_SUCCESS;
}

// Names come in enumeration order. A failure to open or query the key gives an empty list, and an
// enumeration error other than a too-small buffer ends the list with the names read so far.
std::vector<std::string> Win32Registry::subkeys(Hive hive, std::string_view path) {
    std::vector<std::string> names;
    RegKey key;
    if (!open_reg_key(key, hive, path, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE)) return names;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    // The longest-name length excludes the terminator, hence the two spare units.
    std::wstring buffer(static_cast<std::size_t>(longest) + 2, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LSTATUS status =
            RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {  // a longer name appeared meanwhile
            buffer.assign(buffer.size() * 2, L'\0');
            // Retries the same index with the doubled buffer; at index 0 the unsigned wrap and the
            // loop's increment bring it back to 0.
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        names.push_back(narrow(std::wstring_view(buffer.data(), length)));
    }
    return names;
}

bool Win32Registry::delete_tree(Hive hive, std::string_view path) {
    // key_path strips one leading backslash, so both "" and "\" arrive here empty.
    const std::wstring sub = key_path(path);
    if (sub.empty()) return false;  // never a whole hive
    if (RegDeleteTreeW(root_of(hive), sub.c_str()) != ERROR_SUCCESS) return false;
    // Its result is ignored: the tree deletion has already decided success.
    RegDeleteKeyW(root_of(hive), sub.c_str());  // some versions leave the emptied key itself
    return true;
}

}  // namespace qz::win32
