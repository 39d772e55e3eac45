// Any pre-dial reply and any group-line filter: reading them never fails; a
// reply that names no user gives an empty user; every pool entry is a line of
// the catalogue.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/ini_document.hpp"
#include "core/profile.hpp"
#include "dial/dial_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const qz::Profile& profile = qz::build_profile();
    const auto c = qz::read_predial_reply(input, "user", "pass", profile);
    if (input == qz::kOwnCredentialsToken && (c.user != "user" || c.password != "pass")) std::abort();
    if (c.issued_password && c.user.size() > input.size()) std::abort();

    // The first line is the filter, the rest a catalogue.
    const auto nl = input.find('\n');
    const std::string_view filter = input.substr(0, nl);
    const qz::IniDocument catalogue(nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1));
    std::size_t lines = 0;
    for (std::size_t s = 0; s < catalogue.section_count(); ++s) lines += catalogue.entry_count(s);
    const auto alternatives = qz::split_delimited(filter, '&');
    const auto pool = qz::group_pool(catalogue, filter, profile);
    if (pool.size() > lines * (alternatives.size() + 1)) std::abort();
    return 0;
}
