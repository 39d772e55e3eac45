#pragma once
// The Windows registry as the core needs it: keys by hive and path, string and
// 32-bit integer values. Win32: advapi32. Simulated: in memory, optionally
// persisted to a file (demo flavour).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

enum class Hive { CurrentUser, LocalMachine };
enum class RegType { String, Dword, Other };

struct RegValue {
    RegType type = RegType::String;
    std::string text;          // RegType::String (UTF-8)
    std::uint32_t dword = 0;   // RegType::Dword
};

class Registry {
public:
    virtual ~Registry() = default;
    // Paths are absolute under the hive, separated by "\".
    virtual bool key_exists(Hive hive, std::string_view path) = 0;
    virtual bool create_key(Hive hive, std::string_view path) = 0;        // false: access denied or bad path
    virtual std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) = 0;
    virtual bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) = 0;
    virtual bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) = 0;
    virtual bool delete_value(Hive hive, std::string_view path, std::string_view name) = 0;
    virtual std::vector<std::string> subkeys(Hive hive, std::string_view path) = 0;
};

}  // namespace qz
