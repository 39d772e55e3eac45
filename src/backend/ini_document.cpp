/*
 * Parses a private copy of the text once into two flat tables of offset/length spans that point
 * into that copy. Each section records its name span plus the first index and the count of its
 * entries in entries_, so the entries of one section sit together in text order. Lookups walk
 * these tables linearly with same_name, and the accessors turn spans back into views of text_ on
 * demand. The by-position accessors check their indices and return an empty view or zero rather
 * than reading past the tables.
 */
#include "backend/ini_document.hpp"

#include "backend/backend.hpp"

#include <algorithm>
#include <cstring>

namespace qz {
namespace {

// Every byte up to 0x20 counts as blank, so tabs and other control bytes are trimmed too; the
// unsigned cast keeps bytes of 0x80 and above (UTF-8 lead and continuation bytes) from counting as
// blank.
inline bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// ASCII-only lowering: any byte outside A–Z, including every UTF-8 byte, passes through unchanged.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

IniDocument::IniDocument(std::string_view text) : text_(text) {
    // The base is text_'s buffer, not the argument's, so every span is an offset into the owned
    // copy and stays valid for the document's lifetime.
    const char* const base = text_.data();
    const char* p = base;
    const char* const end = base + text_.size();
    // A byte-order mark at the start of the reply is not part of the text.
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    // A span stores the offset from base and the length, both narrowed to 32 bits; a name running
    // from base+10 to base+14 becomes {10, 4}.
    auto span = [base](const char* b, const char* e) {
        return Span{static_cast<std::uint32_t>(b - base), static_cast<std::uint32_t>(e - b)};
    };
    // One entry per line at most: one allocation instead of a chain of
    // growths.
    entries_.reserve(static_cast<std::size_t>(std::count(p, end, '\n')) + 1);
    // Starts false so lines before the first accepted header are dropped; a header rejected by
    // shown_as_is sets it false again, dropping that section's lines.
    bool in_section = false;
    while (p < end) {
        // One line: up to LF or CR (CRLF leaves an empty line, skipped).
        const char* eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r') ++eol;
        const char* b = p;
        const char* e = eol;
        // Steps one past the terminator; with CRLF the LF then begins a line that trims to nothing
        // and is skipped.
        p = eol < end ? eol + 1 : end;
        while (b < e && blank(*b)) ++b;
        while (e > b && blank(e[-1])) --e;
        // The comment test runs after trimming, so an indented ";" line is a comment as well.
        if (b == e || *b == ';') continue;
        // A trimmed line needs both the leading "[" and the trailing "]"; a line such as "[x"
        // falls through and is read as an entry.
        if (*b == '[' && e[-1] == ']' && e - b >= 2) {
            const char* nb = b + 1;
            const char* ne = e - 1;
            while (nb < ne && blank(*nb)) ++nb;
            while (ne > nb && blank(ne[-1])) --ne;
            // An area whose name could not be shown as it is goes, with its lines.
            in_section = shown_as_is(std::string_view(nb, static_cast<std::size_t>(ne - nb)), kShownNameMax);
            // first is the size of entries_ at this moment and count starts at 0; entries are
            // appended only while this is the last section, so its entries are exactly
            // first..first+count.
            if (in_section) sections_.push_back({span(nb, ne), static_cast<std::uint32_t>(entries_.size()), 0});
            continue;
        }
        if (!in_section) continue;
        // Only the first "=" splits, so "a = b=c" gives the name "a" and the value "b=c".
        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<std::size_t>(e - b)));
        Entry entry;
        if (!eq) {
            entry.name = span(b, e);
            // A line without "=" gets an empty value span at its end rather than a null one.
            entry.value = span(e, e);
        } else {
            const char* ne = eq;
            while (ne > b && blank(ne[-1])) --ne;
            const char* vb = eq + 1;
            while (vb < e && blank(*vb)) ++vb;
            entry.name = span(b, ne);
            entry.value = span(vb, e);
        }
        // A line whose name could not be shown as it is is no line.
        if (!shown_as_is(view(entry.name), kShownNameMax)) continue;
        entries_.push_back(entry);
        // sections_.back() always exists here, because in_section is only true after a section was
        // pushed.
        ++sections_.back().count;
    }
}

// Sizes are compared first; bytes must then match exactly or after ASCII lowering, so "Area"
// equals "AREA" but non-ASCII letters must match byte for byte.
bool IniDocument::same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view IniDocument::section_name(std::size_t section) const {
    return section < sections_.size() ? view(sections_[section].name) : std::string_view();
}

std::vector<std::string> IniDocument::section_names() const {
    std::vector<std::string> out;
    out.reserve(sections_.size());
    for (const auto& s : sections_) out.emplace_back(view(s.name));
    return out;
}

// The first match wins; a later section with the same name can only be reached by its index.
std::optional<std::size_t> IniDocument::find_section(std::string_view name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (same_name(view(sections_[i].name), name)) return i;
    return std::nullopt;
}

std::size_t IniDocument::entry_count(std::size_t section) const {
    return section < sections_.size() ? sections_[section].count : 0;
}

std::string_view IniDocument::entry_name(std::size_t section, std::size_t entry) const {
    // entry_count returns 0 for an unknown section, so this one test covers both indices.
    if (entry >= entry_count(section)) return {};
    return view(entries_[sections_[section].first + entry].name);
}

std::string_view IniDocument::entry_value(std::size_t section, std::size_t entry) const {
    if (entry >= entry_count(section)) return {};
    return view(entries_[sections_[section].first + entry].value);
}

// The returned index is relative to the section and is meant for entry_name and entry_value.
std::optional<std::size_t> IniDocument::find_entry(std::size_t section, std::string_view name) const {
    const std::size_t n = entry_count(section);
    for (std::size_t i = 0; i < n; ++i)
        if (same_name(view(entries_[sections_[section].first + i].name), name)) return i;
    return std::nullopt;
}

std::vector<std::string> IniDocument::entry_names(std::string_view section) const {
    std::vector<std::string> out;
    const auto s = find_section(section);
    if (!s) return out;
    const std::size_t n = entry_count(*s);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(entry_name(*s, i));
    return out;
}

std::string IniDocument::read(std::string_view section, std::string_view name, std::string_view fallback) const {
    const auto s = find_section(section);
    if (!s) return std::string(fallback);
    const auto e = find_entry(*s, name);
    // The fallback is used only when the section or the entry is missing; an entry that exists
    // with an empty value returns an empty string.
    if (!e) return std::string(fallback);
    return std::string(entry_value(*s, *e));
}

}  // namespace qz
