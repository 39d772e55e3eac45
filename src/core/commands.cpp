/*
 * Keeps two name-ordered maps, one from names to handlers and one of inert names, and answers
 * lookups from both. bind refuses a name found in either map, and inert asserts that the name has
 * no handler. run tries a handler first and otherwise reports whether the name is inert.
 */
#include "core/commands.hpp"

#include <cassert>

namespace qz {

bool CommandTable::bind(std::string_view name, Handler handler) {
    const bool taken = handlers_.find(name) != handlers_.end() || inert_.find(name) != inert_.end();
    assert(!taken && "a command name is bound twice");
    // An empty handler is refused as well, so run never calls an empty function.
    if (taken || !handler) return false;
    handlers_.emplace(std::string(name), std::move(handler));
    return true;
}

void CommandTable::inert(std::string_view name) {
    assert(handlers_.find(name) == handlers_.end() && "an inert command name has a handler");
    inert_.emplace(std::string(name), true);
}

bool CommandTable::run(std::string_view name) const {
    if (auto it = handlers_.find(name); it != handlers_.end()) {
        // A copy: the handler may rebuild what holds it.
        Handler fn = it->second;
        fn();
        return true;
    }
    return inert_.find(name) != inert_.end();
}

bool CommandTable::bound(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

bool CommandTable::resolves(std::string_view name) const {
    return bound(name) || inert_.find(name) != inert_.end();
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    // Sorted by name, because the map is ordered.
    for (const auto& [name, fn] : handlers_) out.push_back(name);
    return out;
}

std::vector<std::string> CommandTable::inert_names() const {
    std::vector<std::string> out;
    for (const auto& [name, unused] : inert_) out.push_back(name);
    return out;
}

}  // namespace qz
