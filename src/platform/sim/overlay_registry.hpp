#pragma once
// A registry that sends the keys under chosen prefixes to a second registry.
// The demo flavour uses it to keep the system's network keys (the adapters'
// "NameServer", RasMan's "ProhibitIpSec") in a simulated registry while the
// client's own settings go to the real one.
#include <string>
#include <vector>

#include "ports/registry.hpp"

namespace qz {

class OverlayRegistry : public Registry {
public:
    struct Route {
        Hive hive;
        std::string prefix;   // a key path; it and every key below it go to the overlay
    };
    OverlayRegistry(Registry& base, Registry& overlay, std::vector<Route> routes)
        : base_(base), overlay_(overlay), routes_(std::move(routes)) {}

    bool key_exists(Hive hive, std::string_view path) override { return pick(hive, path).key_exists(hive, path); }
    bool create_key(Hive hive, std::string_view path) override { return pick(hive, path).create_key(hive, path); }
    std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) override {
        return pick(hive, path).read(hive, path, name);
    }
    bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) override {
        return pick(hive, path).write_string(hive, path, name, value);
    }
    bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) override {
        return pick(hive, path).write_dword(hive, path, name, value);
    }
    bool delete_value(Hive hive, std::string_view path, std::string_view name) override {
        return pick(hive, path).delete_value(hive, path, name);
    }
    std::vector<std::string> subkeys(Hive hive, std::string_view path) override {
        return pick(hive, path).subkeys(hive, path);
    }

    // Whether a key path falls under one of the overlay's prefixes.
    bool overlaid(Hive hive, std::string_view path) const;

private:
    Registry& pick(Hive hive, std::string_view path) { return overlaid(hive, path) ? overlay_ : base_; }
    Registry& base_;
    Registry& overlay_;
    std::vector<Route> routes_;
};

}  // namespace qz
