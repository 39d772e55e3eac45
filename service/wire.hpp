#pragma once
// Wire-level helpers of the stand-in service: form and query parsing that keeps
// the order fields were sent in, charset conversion and JSON text for the
// request log.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qzsvc {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding of one form component ("+" is a blank). Nothing on a
// malformed escape ("%" not followed by two hexadecimal digits).
std::optional<std::string> percent_decode(std::string_view text);

// "a=1&b=2" into fields in the order sent; empty pieces (as in "a=1&&b=2")
// are skipped, a piece without "=" is a name with an empty value. Values are
// decoded to UTF-8: UTF-8 stays as it is, anything else is read as GBK.
// Nothing when an escape is malformed.
std::optional<Fields> parse_fields(std::string_view text);

// The first value of a field, or empty text.
std::string field(const Fields& fields, std::string_view name);
bool has_field(const Fields& fields, std::string_view name);

bool valid_utf8(std::string_view text);
// UTF-8 to the named charset and back (iconv). Characters the charset lacks
// become "?"; undecodable input becomes U+FFFD.
std::string from_utf8(std::string_view utf8, const std::string& charset);
std::string to_utf8(std::string_view bytes, const std::string& charset);

// A JSON string literal (quotes included); bytes that are not UTF-8 are
// escaped as \u00XX.
std::string json_string(std::string_view text);

// Leading and trailing characters <= U+0020 removed.
std::string trimmed(std::string_view text);

}  // namespace qzsvc
