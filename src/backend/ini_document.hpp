#pragma once
// The in-memory INI document of the line list: sections (areas) holding
// entries (lines) in the order of the text they were read from.
//
// Reading rules: the text is taken line by line (LF, CRLF or CR); each line is
// trimmed (characters <= U+0020); empty lines and lines beginning with ";" are
// skipped; "[" name "]" starts a section (name trimmed); lines before the first
// section are dropped; any other line is an entry split at its first "=" with
// name and value trimmed (a line without "=" is a name with an empty value).
// A section that appears twice is kept twice. Names are compared without
// regard to ASCII letter case, and a lookup finds the first match.
// The names come from the service and are shown as they are (areas, lines,
// the entry a dial writes): a section or entry whose name is longer than
// kShownNameMax characters, holds a control character or a direction
// override, or is no whole UTF-8, is left out (a section with its entries).
//
// The document is immutable once read, so it can be shared with worker
// threads without locking.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

inline constexpr std::size_t kShownNameMax = 64;

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view text);

    std::size_t section_count() const { return sections_.size(); }
    std::string_view section_name(std::size_t section) const;
    std::vector<std::string> section_names() const;
    // Index of the first section of that name, or nothing.
    std::optional<std::size_t> find_section(std::string_view name) const;

    std::size_t entry_count(std::size_t section) const;
    std::string_view entry_name(std::size_t section, std::size_t entry) const;
    // The value of the entry at that position (not looked up by name).
    std::string_view entry_value(std::size_t section, std::size_t entry) const;
    // Index within the section of the first entry of that name, or nothing.
    std::optional<std::size_t> find_entry(std::size_t section, std::string_view name) const;

    // The names of a section's entries in order; empty for an unknown section.
    std::vector<std::string> entry_names(std::string_view section) const;
    // ReadString: the value of the first entry `name` in the first section
    // `section`, or `fallback`.
    std::string read(std::string_view section, std::string_view name, std::string_view fallback = {}) const;

    // Whether two names are equal without regard to ASCII letter case.
    static bool same_name(std::string_view a, std::string_view b);

private:
    struct Span {
        std::uint32_t offset = 0, length = 0;
    };
    struct Section {
        Span name;
        std::uint32_t first = 0, count = 0;   // its entries in entries_
    };
    struct Entry {
        Span name, value;
    };
    std::string_view view(Span s) const { return std::string_view(text_).substr(s.offset, s.length); }

    std::string text_;
    std::vector<Section> sections_;
    std::vector<Entry> entries_;
};

}  // namespace qz
