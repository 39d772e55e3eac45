#pragma once
// The record of the connection's life as the user reads it: each step and
// each attempt in the current language, the help for the RAS error codes
// users meet most (a cause and what to try, written as this client's own
// help, shown beside the status text the user saw, never in its place), and
// the plain text the details window copies to the clipboard, with the
// account's passwords and the computer's own addresses left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connection_record.hpp"
#include "core/lang.hpp"

namespace qz {

// The name of a RAS connection state (RASCS_...), or "error N" for a code
// above 600.
std::string ras_state_name(std::uint32_t state);

// Help for a RAS error code: its likely cause and what to try, in Simplified
// Chinese and English (Traditional is the Simplified text mapped, as every
// other text of the client).
struct RasHelp {
    std::string_view cause_zh, try_zh, cause_en, try_en;
};
std::optional<RasHelp> ras_help(std::uint32_t code);

// One step, in the current language, without its time.
std::string describe_step(const RecordStep& step, const Texts& t);
// "+1.234 s"
std::string step_time(std::uint32_t ms);
// The heading of an attempt: its number, local start time, how it was
// started, the line and where it stands.
std::string attempt_title(const Attempt& attempt, const Texts& t);
// The lines under an attempt: each step with its time, and beside an error
// the cause and what to try.
std::vector<std::string> attempt_lines(const Attempt& attempt, const Texts& t);

// What the copy leaves out: texts that must never leave the computer (the
// account's password), and the computer's own addresses (its local adapters'
// and its public address), each replaced wherever it stands as a whole.
struct Redactions {
    std::vector<std::string> secrets;
    std::vector<std::string> own_addresses;
};
std::string redact(std::string text, const Redactions& r);
// The plain text of attempts (newest first), redacted.
std::string record_text(const std::vector<const Attempt*>& attempts, const Texts& t, const Redactions& r);

}  // namespace qz
