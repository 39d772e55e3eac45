#pragma once
// The registry through advapi32 (HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE).
// REG_SZ and REG_EXPAND_SZ read as strings (not expanded), REG_DWORD as 32-bit
// integers, every other type as RegType::Other.
#include "ports/registry.hpp"

namespace qz::win32 {

class Win32Registry : public Registry {
public:
    bool key_exists(Hive hive, std::string_view path) override;
    bool create_key(Hive hive, std::string_view path) override;
    std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) override;
    bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) override;
    bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) override;
    bool delete_value(Hive hive, std::string_view path, std::string_view name) override;
    std::vector<std::string> subkeys(Hive hive, std::string_view path) override;
    // Not part of the port: removes a key and everything under it (tests clean up with it).
    bool delete_tree(Hive hive, std::string_view path);
};

}  // namespace qz::win32
