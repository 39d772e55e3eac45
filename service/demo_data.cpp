/*
 * Parses the seed file line by line into an ordered list of sections, each holding its key/value
 * entries in file order, and looks entries up by linear scan. A header starts a new section, and
 * every later entry goes to the most recent one, so the parse keeps no other state. Lookups return
 * the first match: a repeated key keeps its first value, and of several [service] sections only
 * the first is seen.
 */
#include "demo_data.hpp"

#include "wire.hpp"

namespace qzsvc {

// Linear scan over the entries. The first entry with the key wins, and a missing key yields a copy
// of the fallback, which is empty by default.
std::string DataSection::get(std::string_view key, std::string_view fallback) const {
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return std::string(fallback);
}

bool DataSection::has(std::string_view key) const {
    for (const auto& e : entries)
        if (e.first == key) return true;
    return false;
}

const DataSection* DemoData::service() const {
    for (const auto& s : sections)
        if (s.kind == "service") return &s;
    return nullptr;
}

std::optional<DemoData> parse_demo_data(std::string_view text, std::string* error) {
    DemoData data;
    int line_no = 0;
    // line_no is bumped before any check, so the line named in an error counts blank and comment
    // lines too, like an editor's line number.
    auto fail = [&](const std::string& why) -> std::optional<DemoData> {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return std::nullopt;
    };
    // A UTF-8 byte order mark is dropped only at the very start of the text, before the first line
    // is counted.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        ++line_no;
        auto nl = text.find('\n');
        std::string line = trimmed(text.substr(0, nl));
        // With no newline left, the whole rest is consumed as the last line, so a file without a
        // final newline still parses its last entry.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail("section header without ']'");
            // The kind is the text up to the first blank, and the trimmed rest is the name: "[
            // account  bob smith ]" gives kind "account" and name "bob smith".
            std::string header = trimmed(std::string_view(line).substr(1, line.size() - 2));
            DataSection s;
            s.line = line_no;
            auto blank = header.find(' ');
            s.kind = header.substr(0, blank);
            if (blank != std::string::npos) s.name = trimmed(std::string_view(header).substr(blank + 1));
            if (s.kind != "service" && s.kind != "account" && s.kind != "card" && s.kind != "area" && s.kind != "line")
                return fail("unknown section kind '" + s.kind + "'");
            // Only [service] may be nameless; every other kind needs a name after the kind.
            if (s.kind != "service" && s.name.empty()) return fail("section without a name");
            data.sections.push_back(std::move(s));
            continue;
        }
        if (data.sections.empty()) return fail("entry before the first section");
        auto eq = line.find('=');
        if (eq == std::string::npos) return fail("no '='");
        // Key and value are split at the first '=', so a value may itself contain '='.
        data.sections.back().entries.emplace_back(trimmed(std::string_view(line).substr(0, eq)),
                                                  trimmed(std::string_view(line).substr(eq + 1)));
    }
    return data;
}

}  // namespace qzsvc
