/*
 * Parses line-catalogue values and the service's pre-dial replies, and formats the times and
 * counts the dialler shows or sends. split_line_value breaks a catalogue value into fields, and
 * group_pool uses it with split_delimited to match entry names against a mode key, decoding each
 * matching line's address. dial_entry_name and session_unique_id share time_part, so both use the
 * same month-to-millisecond layout.
 */
#include "dial/dial_lines.hpp"

#include <charconv>
#include <cmath>
#include <ctime>

#include "backend/ini_document.hpp"
#include "core/text.hpp"

namespace qz {

// Fields by position: address 0, marknum 2, modekey 4, and piece 3 split by "|" into l2tpstatus
// and mode; piece 1 is not read.
LineValue split_line_value(std::string_view value) {
    const auto pieces = split5(value, ",");
    const auto rule = split5(pieces[3], "|");
    LineValue v;
    v.scrambled_address = pieces[0];
    v.marknum = pieces[2];
    v.l2tpstatus = rule[0];
    v.mode = rule[1];
    v.modekey = pieces[4];
    return v;
}

// Quoted items keep blanks and delimiters, and a doubled quote gives one quote; unquoted items end
// at a blank or the delimiter. Example: `a, "b""c" ,` gives "a", `b"c` and "".
std::vector<std::string> split_delimited(std::string_view text, char delimiter) {
    std::vector<std::string> items;
    auto blank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
    // The text ends at a NUL, as a character pointer would read it.
    text = text.substr(0, text.find('\0'));
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n && blank(text[p])) ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != delimiter) ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (p < n && blank(text[p])) ++p;
        if (p < n && text[p] == delimiter) {
            // Only a delimiter that is the very last character adds a trailing empty item; "a, "
            // gives just "a".
            if (p + 1 == n) items.emplace_back();
            do ++p;
            while (p < n && blank(text[p]));
        }
    }
    return items;
}

// A modekey "x|y&z" gives alternatives {x,y} and {z}; a name matches an alternative when it
// contains every fragment, and an empty fragment never matches. An entry is added once per
// alternative it matches, so it can appear more than once.
std::vector<PoolEntry> group_pool(const IniDocument& catalogue, std::string_view modekey, const Profile& profile) {
    std::vector<std::vector<std::string>> alternatives;
    for (const auto& alternative : split_delimited(modekey, '&')) alternatives.push_back(split_delimited(alternative, '|'));

    std::vector<PoolEntry> pool;
    for (std::size_t s = 0; s < catalogue.section_count(); ++s) {
        for (std::size_t e = 0; e < catalogue.entry_count(s); ++e) {
            const std::string_view value = catalogue.entry_value(s, e);
            if (value.empty()) continue;
            const LineValue line = split_line_value(value);
            if (line.mode == "2") continue;
            const std::string_view name = catalogue.entry_name(s, e);
            for (const auto& fragments : alternatives) {
                bool match = true;
                for (const auto& fragment : fragments) {
                    if (fragment.empty() || name.find(fragment) == std::string_view::npos) {
                        match = false;
                        break;
                    }
                }
                if (match) pool.push_back({decodeaddress(profile, line.scrambled_address), line.marknum, line.l2tpstatus});
            }
        }
    }
    return pool;
}

std::optional<long long> decimal_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The sign is taken by hand because from_chars does not accept a leading '+'; the whole text
    // must be consumed.
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    long long value = 0;
    auto [p, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return text[0] == '-' ? -value : value;
}

// Three reply forms, tried in order: the own-credentials token, an issued pair (detected by a
// non-empty piece 1), otherwise an issued user at piece 1 of the second separator with the
// account's own password.
PredialCredentials read_predial_reply(std::string_view reply, const std::string& account_user,
                                      const std::string& account_password, const Profile& profile) {
    PredialCredentials c;
    if (reply == kOwnCredentialsToken) {
        c.user = account_user;
        c.password = account_password;
        return c;
    }
    const auto first = split5(reply, kIssuedPairSeparator);
    if (!first[1].empty()) {
        c.user = base64decode(base64decode(first[0]));
        c.password = decodepassword(profile, first[1]);
        c.issued_password = true;
        return c;
    }
    const auto second = split5(reply, kIssuedUserSeparator);
    c.user = base64decode(base64decode(second[1]));
    c.password = account_password;
    return c;
}

LocalTime local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    const auto secs = duration_cast<seconds>(since);
    auto ms = duration_cast<milliseconds>(since - secs).count();
    std::time_t tt = static_cast<std::time_t>(secs.count());
    // duration_cast truncates toward zero, so before the epoch the milliseconds come out negative;
    // borrow a second: -1.5 s gives -1 s and -500 ms, then -2 s and 500 ms.
    if (ms < 0) {
        ms += 1000;
        --tt;
    }
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &tt);
#else
    localtime_r(&tt, &tm);
#endif
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

namespace {
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
// Month and day get two digits, hour, minute and second none, milliseconds at least two: 3 Jan
// 09:05:07.042 gives "010395742".
std::string time_part(const LocalTime& t) {
    return two(t.month) + two(t.day) + std::to_string(t.hour) + std::to_string(t.minute) + std::to_string(t.second) +
           two(t.millisecond);
}
}  // namespace

std::string dial_entry_name(const LocalTime& t) { return time_part(t); }

// The year is zero-padded to four digits, followed by the time part and eight digits drawn from
// the caller's generator.
std::string session_unique_id(const LocalTime& t, std::mt19937& random) {
    std::string id = std::to_string(t.year);
    while (id.size() < 4) id.insert(id.begin(), '0');
    id += time_part(t);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 8; ++i) id += char('0' + digit(random));
    return id;
}

// Hours wrap at 24 and negative time counts as zero: 90061 s gives "01:01:01".
std::string online_time_text(std::chrono::milliseconds elapsed) {
    long long s = elapsed.count() / 1000;
    if (s < 0) s = 0;
    const long long hours = (s / 3600) % 24;
    return two(int(hours)) + ":" + two(int((s / 60) % 60)) + ":" + two(int(s % 60));
}

// Thousands of bytes, rounded to nearest: 1600 gives "2", 1400 gives "1".
std::string kilobytes_text(std::uint32_t bytes) {
    return std::to_string(static_cast<long long>(std::llround(static_cast<double>(bytes) * 0.001)));
}

}  // namespace qz
