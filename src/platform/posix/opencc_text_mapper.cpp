/*
 * Builds a table from single characters to single characters out of an OpenCC Marisa dictionary
 * file, read once in the constructor, then maps UTF-8 text through it one code point at a time. An
 * entry is kept only when its key and its default value are each exactly one code point, differ,
 * and use the same number of UTF-16 units. If the file cannot be opened or the load throws, the
 * table stays empty and every text comes back unchanged.
 */
#include "platform/posix/opencc_text_mapper.hpp"

#include <opencc/DictEntry.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>

#include <cstdio>
#include <exception>
#include <optional>

#include "core/text.hpp"

namespace qz {
namespace {

// The single code point of a text, or nothing when it holds another number.
std::optional<char32_t> single_code_point(const std::string& text) {
    std::size_t pos = 0;
    char32_t cp = 0;
    // Checking pos against the size turns away keys of two or more characters, such as phrase
    // entries.
    if (text.empty() || !utf8_next(text, pos, cp) || pos != text.size()) return std::nullopt;
    return cp;
}

// Both code points are below U+10000 or both are at or above it, so both take one UTF-16 unit or
// both take a surrogate pair.
bool same_utf16_length(char32_t a, char32_t b) { return (a >= 0x10000) == (b >= 0x10000); }

}  // namespace

OpenCcTextMapper::OpenCcTextMapper(const std::string& dictionary_path) {
    std::FILE* fp = std::fopen(dictionary_path.c_str(), "rb");
    if (!fp) return;
    try {
        const opencc::MarisaDictPtr dict = opencc::MarisaDict::NewFromFile(fp);
        const opencc::LexiconPtr lexicon = dict->GetLexicon();
        table_.reserve(lexicon->Length());
        for (const auto& entry : *lexicon) {
            if (!entry || entry->NumValues() == 0) continue;
            const auto from = single_code_point(entry->Key());
            const auto to = single_code_point(entry->GetDefault());
            if (!from || !to || *from == *to || !same_utf16_length(*from, *to)) continue;
            table_.emplace(*from, *to);
        }
    } catch (const std::exception&) {
        // Whatever was added before the throw is dropped, so a partial load acts like no load at
        // all.
        table_.clear();
    } catch (...) {
        table_.clear();
    }
    std::fclose(fp);
}

std::string OpenCcTextMapper::to_traditional(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        char32_t cp = 0;
        if (!utf8_next(utf8, pos, cp)) {
            // The bytes utf8_next stepped over, from start to pos, are copied unchanged.
            out.append(utf8.substr(start, pos - start));
            continue;
        }
        // ASCII is copied directly without a lookup.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const auto hit = table_.find(cp);
        if (hit == table_.end())
            out.append(utf8.substr(start, pos - start));
        else
            utf8_append(out, hit->second);
    }
    return out;
}

}  // namespace qz
