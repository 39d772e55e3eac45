// Any line-list text: the INI reading never fails, every section and entry it
// lists can be looked up again, and every line value makes a row.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/ini_document.hpp"
#include "backend/line_catalogue.hpp"
#include "core/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qz::IniDocument doc(text);
    const auto& profile = qz::build_profile();
    for (std::size_t s = 0; s < doc.section_count(); ++s) {
        auto found = doc.find_section(doc.section_name(s));
        if (!found || *found > s) std::abort();
        for (std::size_t e = 0; e < doc.entry_count(s); ++e) {
            auto entry = doc.find_entry(s, doc.entry_name(s, e));
            if (!entry || *entry > e) std::abort();
            auto row = qz::line_record(profile, doc.entry_name(s, e), doc.entry_value(s, e));
            (void)row;
        }
    }
    return 0;
}
