#include "core/profile.hpp"

#include <charconv>
#include <cstdlib>
#include <map>

namespace qz {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool to_int(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool to_int_list(std::string_view s, std::vector<int>& out) {
    out.clear();
    while (!s.empty()) {
        auto comma = s.find(',');
        int v = 0;
        if (!to_int(trim(s.substr(0, comma)), v) || v <= 0) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return !out.empty();
}

constexpr std::string_view kDiscoveryPath = "/sysadmin/useradmin/netcheckqz168.php";

}  // namespace

std::string Profile::first_discovery_url() const { return "http://" + discovery_host + std::string(kDiscoveryPath); }
std::string Profile::second_discovery_url() const { return "http://" + second_node_host + std::string(kDiscoveryPath); }

std::optional<Profile> parse_profile(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Profile> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    Profile p;
    std::map<std::string, std::string*, std::less<>> texts = {
        {"discovery_host", &p.discovery_host},       {"second_node_host", &p.second_node_host},
        {"account_service_host", &p.account_service_host}, {"banner_host", &p.banner_host},
        {"website_url", &p.website_url},             {"support_chat_url", &p.support_chat_url},
        {"login_user_salt", &p.login_user_salt},     {"login_pass_salt", &p.login_pass_salt},
        {"session_salt_a", &p.session_salt_a},       {"session_salt_b", &p.session_salt_b},
        {"checkcode_salt", &p.checkcode_salt},
    };
    std::map<std::string, int*, std::less<>> numbers = {
        {"viewstr_drop", &p.viewstr_drop},
        {"password_base64_passes", &p.password_base64_passes},
        {"password_prefix_round", &p.password_prefix_round},
        {"password_prefix_length", &p.password_prefix_length},
    };
    std::map<std::string, std::vector<int>*, std::less<>> lists = {
        {"address_round_widths", &p.address_round_widths},
        {"password_round_widths", &p.password_round_widths},
    };
    std::map<std::string, bool, std::less<>> seen;
    int line_no = 0;
    while (!text.empty()) {
        ++line_no;
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail("line " + std::to_string(line_no) + ": no '='");
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (auto t = texts.find(key); t != texts.end()) {
            *t->second = std::string(value);
        } else if (auto n = numbers.find(key); n != numbers.end()) {
            if (!to_int(value, *n->second) || *n->second < 0)
                return fail("line " + std::to_string(line_no) + ": " + std::string(key) + " is not a number");
        } else if (auto l = lists.find(key); l != lists.end()) {
            if (!to_int_list(value, *l->second))
                return fail("line " + std::to_string(line_no) + ": " + std::string(key) + " is not a list of widths");
        } else {
            return fail("line " + std::to_string(line_no) + ": unknown key " + std::string(key));
        }
        seen[std::string(key)] = true;
    }
    for (auto* table : {&texts}) for (auto& [k, _] : *table) if (!seen.count(k)) return fail("missing " + k);
    for (auto& [k, _] : numbers) if (!seen.count(k)) return fail("missing " + k);
    for (auto& [k, _] : lists) if (!seen.count(k)) return fail("missing " + k);
    if (p.password_prefix_round >= static_cast<int>(p.password_round_widths.size()))
        return fail("password_prefix_round is past the last round");
    return p;
}

const Profile& build_profile() {
    static const Profile profile = [] {
        std::string error;
        auto p = parse_profile(build_profile_text(), &error);
        // The profile is checked when the build is configured and tested; a
        // broken one cannot produce a working client.
        if (!p) std::abort();
        return *p;
    }();
    return profile;
}

}  // namespace qz
