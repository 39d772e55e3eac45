/*
 * Parses a profile text of key=value lines into a Profile, checking each value against a table of
 * rules that says what form the value must take and which Profile member receives it.
 * parse_profile walks the lines, skips blank and '#' lines, looks each key up in kRules, refuses
 * unknown and repeated keys, and hands the value to apply, which checks it by kind and stores it
 * through a member pointer. After the last line, every rule's key must have been seen, and the
 * prefix round must name an existing password round. The first error ends the parse with a message
 * naming its line.
 */
#include "core/profile.hpp"

#include <charconv>
#include <map>

#include "core/web_address.hpp"

namespace qz {
namespace {

// Drops spaces, tabs and carriage returns from both ends, so a line that ended in "\r\n" loses its
// "\r"; other control bytes stay.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool to_int(std::string_view s, int& out) {
    // from_chars accepts a leading '-' but no '+' or blanks; the end check refuses trailing text,
    // so "12x" fails while "12" gives 12.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool to_int_list(std::string_view s, std::vector<int>& out) {
    out.clear();
    while (!s.empty()) {
        auto comma = s.find(',');
        int v = 0;
        // Each piece is trimmed before it is parsed, so "3, 4 ,5" gives {3,4,5}. A zero, a
        // negative or an empty piece ("3,,4") refuses the whole list.
        if (!to_int(trim(s.substr(0, comma)), v) || v <= 0) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
        // For "3,4," the text is empty after "4," is removed, so the list is refused rather than
        // ending quietly.
        if (s.empty()) return false;   // a trailing comma
    }
    // Reached only for an empty input, which gives false: a list needs at least one width.
    return !out.empty();
}

// Both bounds are inclusive, and an empty string passes, so callers check the length or the number
// separately.
bool all_of(std::string_view s, char lo, char hi) {
    for (char c : s)
        if (c < lo || c > hi) return false;
    return true;
}

// host:port, the port 1 to 65535; the host has no blank, slash or colon.
bool is_host_port(std::string_view s) {
    // The last colon splits host from port, and the host may hold no colon, so "a:b:80" is
    // refused; a colon at 0 means an empty host.
    const auto colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (char c : s.substr(0, colon))
        if (c == ' ' || c == '\t' || c == '/' || c == ':' || c == '?' || c == '#' || c == '@') return false;
    int port = 0;
    // all_of refuses the '-' that from_chars would accept, and to_int refuses an empty port;
    // "host:080" is accepted as port 80.
    return all_of(s.substr(colon + 1), '0', '9') && to_int(s.substr(colon + 1), port) && port >= 1 && port <= 65535;
}

// What a key's value must be, and where it goes.
enum class Kind { HostPort, WebAddress, Letters, Digits, Count, Widths };

// Exactly one member pointer is set, the one matching kind, and apply dereferences only that one.
struct Rule {
    std::string_view key;
    Kind kind;
    std::size_t length = 0;                   // Letters, Digits: exactly this many
    std::string Profile::* text = nullptr;    // HostPort, WebAddress, Letters, Digits
    int Profile::* number = nullptr;          // Count
    std::vector<int> Profile::* list = nullptr;   // Widths
};

// Every key of a profile; each must appear exactly once.
const Rule kRules[] = {
    {"discovery_host", Kind::HostPort, 0, &Profile::discovery_host},
    {"second_node_host", Kind::HostPort, 0, &Profile::second_node_host},
    {"account_service_host", Kind::HostPort, 0, &Profile::account_service_host},
    {"banner_host", Kind::HostPort, 0, &Profile::banner_host},
    {"website_url", Kind::WebAddress, 0, &Profile::website_url},
    {"support_chat_url", Kind::WebAddress, 0, &Profile::support_chat_url},
    {"login_user_salt", Kind::Letters, 4, &Profile::login_user_salt},
    {"login_pass_salt", Kind::Letters, 5, &Profile::login_pass_salt},
    {"viewstr_drop", Kind::Count, 0, nullptr, &Profile::viewstr_drop},
    {"session_salt_a", Kind::Letters, 7, &Profile::session_salt_a},
    {"session_salt_b", Kind::Letters, 7, &Profile::session_salt_b},
    {"checkcode_salt", Kind::Digits, 3, &Profile::checkcode_salt},
    {"address_round_widths", Kind::Widths, 0, nullptr, nullptr, &Profile::address_round_widths},
    {"password_base64_passes", Kind::Count, 0, nullptr, &Profile::password_base64_passes},
    {"password_round_widths", Kind::Widths, 0, nullptr, nullptr, &Profile::password_round_widths},
    {"password_prefix_round", Kind::Count, 0, nullptr, &Profile::password_prefix_round},
    {"password_prefix_length", Kind::Count, 0, nullptr, &Profile::password_prefix_length},
};

// Stores the value; the reason it is refused otherwise.
std::optional<std::string> apply(const Rule& r, std::string_view value, Profile& p) {
    // Copied to std::string so the refusal messages can be built by concatenation.
    const std::string key(r.key);
    switch (r.kind) {
    case Kind::HostPort:
        if (!is_host_port(value)) return key + " is not host:port (a port from 1 to 65535)";
        break;
    case Kind::WebAddress:
        // One the shell may open; a profile's address has no blanks.
        if (!is_web_address(value) || value.find(' ') != std::string_view::npos)
            return key + " is not an http:// or https:// address";
        break;
    case Kind::Letters:
        if (value.size() != r.length || !all_of(value, 'a', 'z'))
            return key + " is not " + std::to_string(r.length) + " lowercase letters";
        break;
    case Kind::Digits:
        if (value.size() != r.length || !all_of(value, '0', '9'))
            return key + " is not " + std::to_string(r.length) + " decimal digits";
        break;
    // Count and Widths store straight into their own members and return before the shared text
    // store below, which their null text pointer could not take.
    case Kind::Count:
        if (!to_int(value, p.*r.number) || p.*r.number < 0) return key + " is not a number (0 or more)";
        return std::nullopt;
    case Kind::Widths:
        if (!to_int_list(value, p.*r.list)) return key + " is not a list of widths (numbers from 1, comma-separated)";
        return std::nullopt;
    }
    // Reached only by the four text kinds, and only after the value passed its check.
    p.*r.text = std::string(value);
    return std::nullopt;
}

// Appended to both discovery hosts by the two URL methods below.
constexpr std::string_view kDiscoveryPath = "/sysadmin/useradmin/netcheckqz168.php";

}  // namespace

std::string Profile::first_discovery_url() const { return "http://" + discovery_host + std::string(kDiscoveryPath); }
std::string Profile::second_discovery_url() const { return "http://" + second_node_host + std::string(kDiscoveryPath); }

std::optional<Profile> parse_profile(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Profile> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto at = [](int line_no) { return "line " + std::to_string(line_no) + ": "; };
    Profile p;
    // Keys are views into kRules' static keys, not into the parsed text, so they stay valid after
    // text is consumed.
    std::map<std::string_view, int> line_of;   // key -> the line that set it
    int line_no = 0;
    while (!text.empty()) {
        ++line_no;
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // A last line without '\n' is consumed whole. line_no counts every physical line, blank
        // and comment lines included, so messages match the file.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A comment must start the line after trimming; a '#' later in a value is kept as part of
        // the value.
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail(at(line_no) + "no '=' in \"" + std::string(line) + "\"");
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        const Rule* rule = nullptr;
        // Keys in kRules are distinct, so at most one rule matches.
        for (const Rule& r : kRules)
            if (r.key == key) rule = &r;
        if (!rule) return fail(at(line_no) + "unknown key " + std::string(key));
        // A key is recorded only after its value was accepted, so a refused line never counts as
        // the first setting.
        if (auto first = line_of.find(rule->key); first != line_of.end())
            return fail(at(line_no) + "duplicate key " + std::string(key) + " (first set on line " +
                        std::to_string(first->second) + ")");
        if (auto why = apply(*rule, value, p)) return fail(at(line_no) + *why);
        line_of[rule->key] = line_no;
    }
    // The first missing key in table order is reported, along with the number of lines read.
    for (const Rule& r : kRules)
        if (!line_of.count(r.key))
            return fail("missing key " + std::string(r.key) + " (no line sets it; " + std::to_string(line_no) +
                        " lines read)");
    // Rounds are numbered from 0. With password_round_widths "3,4", rounds 0 and 1 exist, so
    // password_prefix_round 2 is refused; a Count is already at least 0. The password encoding and
    // decoding rely on this bound.
    if (p.password_prefix_round >= static_cast<int>(p.password_round_widths.size()))
        return fail(at(line_of["password_prefix_round"]) + "password_prefix_round is past the last round of " +
                    "password_round_widths (line " + std::to_string(line_of["password_round_widths"]) + ")");
    return p;
}

}  // namespace qz
