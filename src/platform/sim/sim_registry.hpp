#pragma once
// An in-memory registry: keys and value names compare case-insensitively, as
// Windows does. Optionally persisted to a file (demo flavour) after every
// write. A hive can be made read-only to play an access-denied registry.
#include <map>
#include <mutex>
#include <string>

#include "ports/registry.hpp"

namespace qz {

class SimRegistry : public Registry {
public:
    SimRegistry() = default;
    // Loads the file when it exists and writes every change back to it.
    explicit SimRegistry(std::string persist_path);

    bool key_exists(Hive hive, std::string_view path) override;
    bool create_key(Hive hive, std::string_view path) override;
    std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) override;
    bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) override;
    bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) override;
    bool delete_value(Hive hive, std::string_view path, std::string_view name) override;
    std::vector<std::string> subkeys(Hive hive, std::string_view path) override;

    // Test controls.
    void set_read_only(Hive hive, bool read_only);
    // A value of a type the client does not use (REG_BINARY, say).
    void write_other(Hive hive, std::string_view path, std::string_view name);
    std::size_t write_count() const { return writes_; }

private:
    struct Key {
        std::map<std::string, std::pair<std::string, RegValue>> values;   // lower name -> (name, value)
    };
    static std::string norm(Hive hive, std::string_view path);
    bool writable(Hive hive) const;
    bool put(Hive hive, std::string_view path, std::string_view name, RegValue value);
    void save();
    void load();

    mutable std::recursive_mutex mutex_;
    std::map<std::string, Key> keys_;   // normalised "hive\path" -> key
    bool read_only_[2] = {false, false};
    std::string persist_path_;
    std::size_t writes_ = 0;
};

}  // namespace qz
