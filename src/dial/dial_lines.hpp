#pragma once
// The pure pieces of a connect: a line's catalogue value in pieces, the pool
// of a group line, the pre-dial reply, the names of a dial, the local time.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class IniDocument;
struct Profile;

// The pieces of a line's catalogue value that a connect uses.
struct LineValue {
    std::string scrambled_address;   // piece 0
    std::string marknum;             // piece 2: the credential scheme
    std::string l2tpstatus;          // piece 3, before "|": the protocol rule
    std::string mode;                // piece 3, after "|": "2" for a group line
    std::string modekey;             // piece 4: the member filter of a group line
};
LineValue split_line_value(std::string_view value);

// A text split as delimited text: the delimiter and any run of white space
// (characters up to U+0020) end an item; an item in double quotes is taken
// without them (a doubled quote inside stands for one); a delimiter at the
// very end adds an empty item. A NUL ends the text.
std::vector<std::string> split_delimited(std::string_view text, char delimiter);

// One entry of a group line's pool.
struct PoolEntry {
    std::string address;    // decoded
    std::string marknum;
    std::string l2tpstatus;
    bool operator==(const PoolEntry&) const = default;
};
// The pool of a group line: every non-group line of the catalogue, once per
// alternative of the filter it matches. An alternative matches a line when
// each of its fragments occurs in the line's name (exactly, case-sensitively);
// one without fragments matches every line, an empty fragment matches none.
std::vector<PoolEntry> group_pool(const IniDocument& catalogue, std::string_view modekey, const Profile& profile);

// Whether a text is a decimal integer (an optional sign and digits), and its
// value.
std::optional<long long> decimal_number(std::string_view text);

// The three reply tokens of the pre-dial check.
inline constexpr std::string_view kOwnCredentialsToken = "b7e2d04k9a6ce31f57d8b0e4a2c9f61d";
inline constexpr std::string_view kIssuedPairSeparator = "5d93c7e0b2a64f18d0e7c3b95a2f6e49";
inline constexpr std::string_view kIssuedUserSeparator = "5d93c7e0b2a64f18d0e7c3b95a2f6e48";

// What the pre-dial reply says. An empty user means "no user name" (the
// attempt ends); own: dial with the account's own user name and password.
struct PredialCredentials {
    std::string user;
    std::string password;
    bool issued_password = false;   // the password came from the reply: reports run
};
// reply is not empty here; account_password fills the forms that keep it.
PredialCredentials read_predial_reply(std::string_view reply, const std::string& account_user,
                                      const std::string& account_password, const Profile& profile);

// Broken-down local time.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime local_time(std::chrono::system_clock::time_point t);

// "mmddhnszz": month and day with two digits, hour, minute and second without
// leading zeros, milliseconds with at least two digits.
std::string dial_entry_name(const LocalTime& t);
// "yyyymmddhnszz" followed by 8 decimal digits, each drawn on its own.
std::string session_unique_id(const LocalTime& t, std::mt19937& random);

// "hh:nn:ss" of a duration: hours of the day part only.
std::string online_time_text(std::chrono::milliseconds elapsed);
// A byte count in KB as shown: count x 0.001 rounded to the nearest integer.
std::string kilobytes_text(std::uint32_t bytes);

}  // namespace qz
