#pragma once
// The seed data of the stand-in service: a readable INI file of sections
// "[service]", "[account NAME]", "[card NUMBER]", "[area NAME]" and
// "[line NAME]", each with "key = value" entries (see demo-data.ini).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qzsvc {

struct DataSection {
    std::string kind;   // "service", "account", "card", "area", "line"
    std::string name;   // text after the kind; empty for "service"
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
    int line = 0;       // line number of the header

    std::string get(std::string_view key, std::string_view fallback = {}) const;
    bool has(std::string_view key) const;
};

struct DemoData {
    std::vector<DataSection> sections;
    const DataSection* service() const;   // the "[service]" section, or null
};

// Parses the seed file; on a syntax error returns nothing and names the line.
std::optional<DemoData> parse_demo_data(std::string_view text, std::string* error);

}  // namespace qzsvc
