#pragma once
// Simplified to Traditional characters with OpenCC's character dictionary
// (STCharacters), one code point at a time, so the text keeps its length the
// way the Windows locale mapping does.
#include <memory>
#include <string>
#include <unordered_map>

#include "ports/text.hpp"

namespace qz {

inline constexpr const char* kOpenCcCharacterDictionary = "/usr/share/opencc/STCharacters.ocd2";

class OpenCcTextMapper final : public TextMapper {
public:
    // Loads the dictionary once. When it cannot be read the mapper leaves
    // every text as it is (loaded() is false).
    explicit OpenCcTextMapper(const std::string& dictionary_path = kOpenCcCharacterDictionary);

    // A character whose Traditional form would take another number of UTF-16
    // code units is kept; bytes that are not UTF-8 are copied as they are.
    // The table is never changed after construction, so any thread may call it.
    std::string to_traditional(std::string_view utf8) const override;

    bool loaded() const { return !table_.empty(); }
    std::size_t size() const { return table_.size(); }

private:
    std::unordered_map<char32_t, char32_t> table_;
};

}  // namespace qz
