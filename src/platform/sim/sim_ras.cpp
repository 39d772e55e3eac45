/*
 * Simulates the RAS dialer on an EventLoop: a phone book of entries and credentials keyed by name,
 * and connections keyed by handles that only grow. dial picks a script by the entry's server
 * address and schedules the progress states as timers; each timer looks its connection up again,
 * updates phase and state, then reports to the notifier. hang_up erases a connection while drop
 * keeps it as Gone, and both cancel its pending timers so none runs for it later. Phone book
 * changes, dials and hang-ups are logged in calls, and the fail_ fields force failures before
 * other checks.
 */
#include "platform/sim/sim_ras.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/text.hpp"
#include "ports/system.hpp"

namespace qz {
namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;          // ERROR_INVALID_HANDLE
constexpr std::uint32_t kErrorInvalidName = 123;          // ERROR_INVALID_NAME
constexpr std::uint32_t kErrorAlreadyExists = 183;        // ERROR_ALREADY_EXISTS
constexpr std::uint32_t kErrorCannotOpenPhonebook = 621;  // ERROR_CANNOT_OPEN_PHONEBOOK
constexpr std::uint32_t kErrorCannotFindEntry = 623;      // ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
constexpr std::size_t kMaxEntryName = 256;                // RAS_MaxEntryName

// Formats the local time as "YYYY-MM-DD hh:mm:ss"; the reentrant localtime variants fill the
// caller's tm rather than a shared one.
std::string local_time_text(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// Multiplies before dividing to keep fractions of a second: 3 per second over 500 ms gives 1500 /
// 1000 = 1. From a start of 4294967000, 1000 per second over 2500 ms gives 2500 more, which wraps
// to 2204.
std::uint32_t counter(std::uint64_t start, std::uint32_t per_second, std::int64_t elapsed_ms) {
    const std::uint64_t grown = static_cast<std::uint64_t>(per_second) * static_cast<std::uint64_t>(elapsed_ms) / 1000;
    return static_cast<std::uint32_t>(start + grown);   // 32-bit, wrapping as the RAS counters do
}

}  // namespace

// now_ms measures from this moment of the loop's clock.
SimRasDialer::SimRasDialer(EventLoop& loop) : loop_(loop), epoch_(loop.now()) {}

SimRasDialer::~SimRasDialer() {
    // Cancels every pending timer, so no callback capturing this runs after destruction.
    for (auto& [handle, c] : connections_) cancel(c);
}

// Scripts are keyed by server address; a later script for the same address replaces the earlier
// one.
void SimRasDialer::script(std::string address, Script s) { scripts_[std::move(address)] = std::move(s); }

void SimRasDialer::set_dial_record(RecordSink sink) { record_ = std::move(sink); }

SimRasDialer::RecordSink SimRasDialer::file_record(Files& files, std::string path) {
    // files is captured by reference and must outlive the sink. Each line rereads the whole file
    // (a missing one reads as empty), appends the line and CRLF, and writes it all back at once.
    return [&files, path = std::move(path)](const std::string& line) {
        std::string text = files.read(path).value_or(std::string());
        text += line;
        text += "\r\n";
        files.write_atomic(path, text);
    };
}

std::string SimRasDialer::record_line(std::chrono::system_clock::time_point when, std::string_view name,
                                      const RasEntry& entry, const RasCredentials& credentials) {
    char options[16];
    // Eight hex digits, so options 16 reads 0x00000010.
    std::snprintf(options, sizeof options, "0x%08x", static_cast<unsigned>(entry.options));
    std::string line = local_time_text(when);
    line += "\tentry=" + std::string(name);
    line += "\tserver=" + entry.phone_number;
    line += "\tdevice=" + entry.device_type + ":" + entry.device_name;
    line += "\tstrategy=" + std::to_string(entry.vpn_strategy);
    line += std::string("\toptions=") + options;
    line += "\tencryption=" + std::to_string(entry.encryption_type);
    // Nothing of the password: neither the password nor anything computed
    // from it (an unsalted digest of a password is as good as the password).
    line += "\tuser=" + credentials.user;
    return line;
}

std::int64_t SimRasDialer::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now() - epoch_).count();
}

void SimRasDialer::log(std::string what, std::uint32_t code) {
    // A zero code logs the bare text; otherwise "delete x -> 623".
    if (code != 0) what += " -> " + std::to_string(code);
    calls.push_back(std::move(what));
}

void SimRasDialer::report(std::uint64_t handle, std::uint32_t state_or_error) {
    // With no notifier set, progress goes unreported but status still follows it.
    if (notifier_) notifier_(handle, state_or_error);
}

void SimRasDialer::cancel(Connection& c) {
    // Cancelling before clearing keeps a dropped or hung-up connection from getting later timer
    // calls.
    for (auto& p : c.pending) p.cancel();
    c.pending.clear();
}

std::uint32_t SimRasDialer::set_entry(std::string_view name, const RasEntry& entry) {
    std::uint32_t code = fail_set_entry;
    // Only an invalid name blocks; kErrorAlreadyExists is ignored, so an existing entry is
    // overwritten and its stored credentials kept.
    if (code == 0 && validate_entry_name(name) == kErrorInvalidName) code = kErrorInvalidName;
    if (code == 0) {
        auto it = phonebook_.find(name);
        if (it == phonebook_.end()) it = phonebook_.emplace(std::string(name), Phonebook{}).first;
        it->second.entry = entry;
    }
    log("set_entry " + std::string(name), code);
    return code;
}

std::uint32_t SimRasDialer::set_credentials(std::string_view name, const RasCredentials& credentials) {
    std::uint32_t code = fail_set_credentials;
    auto it = phonebook_.find(name);
    // Credentials attach only to an existing entry; set_entry must come first.
    if (code == 0 && it == phonebook_.end()) code = kErrorCannotFindEntry;
    if (code == 0) it->second.credentials = credentials;
    log("set_credentials " + std::string(name), code);
    return code;
}

std::uint32_t SimRasDialer::get_credentials(std::string_view name, RasCredentials& out) {
    std::uint32_t code = fail_get_credentials;
    auto it = phonebook_.find(name);
    if (code == 0 && it == phonebook_.end()) code = kErrorCannotFindEntry;
    // As on Windows, an entry without stored credentials answers 0 and empty ones.
    if (code == 0) out = it->second.credentials.value_or(RasCredentials{});
    log("get_credentials " + std::string(name), code);
    return code;
}

std::uint32_t SimRasDialer::validate_entry_name(std::string_view name) {
    // The length limit counts UTF-16 units, so a name of 256 ASCII characters passes and 257
    // fails.
    if (name.empty() || name.front() == '.' || utf16_length(name) > kMaxEntryName) return kErrorInvalidName;
    for (const char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, so UTF-8 names are allowed; control bytes and the listed
        // characters are not.
        if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) return kErrorInvalidName;
    }
    return phonebook_.find(name) != phonebook_.end() ? kErrorAlreadyExists : 0;
}

std::uint32_t SimRasDialer::delete_entry(std::string_view name) {
    std::uint32_t code = 0;
    // fail_delete counts down: with 2, the first two deletes answer kErrorCannotOpenPhonebook and
    // the third works normally.
    if (fail_delete > 0) {
        --fail_delete;
        code = kErrorCannotOpenPhonebook;
    } else if (auto it = phonebook_.find(name); it != phonebook_.end()) {
        phonebook_.erase(it);
    } else {
        code = kErrorCannotFindEntry;
    }
    log("delete " + std::string(name), code);
    return code;
}

std::uint32_t SimRasDialer::dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) {
    std::uint32_t code = fail_dial;
    auto it = phonebook_.find(name);
    if (code == 0 && it == phonebook_.end()) code = kErrorCannotFindEntry;
    if (code != 0) {
        log("dial " + std::string(name), code);
        return code;
    }
    const RasEntry& entry = it->second.entry;
    // The handle is taken only after the checks pass, so a failed dial consumes none.
    const std::uint64_t h = next_handle_++;
    handle = h;
    Connection c;
    c.entry_name = std::string(name);
    c.server = entry.phone_number;
    auto script_it = scripts_.find(entry.phone_number);
    c.script = script_it != scripts_.end() ? script_it->second : default_script;
    ++connection_count_;
    c.address = !c.script.client_address.empty() ? c.script.client_address
                                                   : "10.8.0." + std::to_string(2 + (connection_count_ - 1) % 250);
    dials.push_back({h, c.entry_name, c.server, credentials});
    log("dial " + std::string(name), 0);
    if (record_) record_(record_line(loop_.now(), name, entry, credentials));

    // Progress at fixed fractions of the time to the outcome, then the outcome.
    const int total = std::max(0, c.script.connect_after_ms);
    struct Step {
        int at;
        std::uint32_t state;
    };
    // With connect_after_ms 1000 the states come at 0, 100, 300 and 500 ms; a negative time is
    // clamped to 0, so all come at once.
    std::vector<Step> steps = {{0, kRasOpenPort},
                               {total / 10, kRasConnectDevice},
                               {total * 3 / 10, kRasDeviceConnected},
                               {total / 2, kRasAuthenticate}};
    // A script that never finishes stops at authentication and stays Dialling.
    if (!c.script.never_finishes) {
        if (c.script.fail_code != 0) {
            steps.push_back({total, c.script.fail_code});
        } else {
            // Success adds authenticated at 900 ms and connected at 1000; a failure sends its code
            // alone at 1000.
            steps.push_back({total * 9 / 10, kRasAuthenticated});
            steps.push_back({total, kRasConnected});
        }
    }
    for (const Step& step : steps) {
        const std::uint32_t value = step.state;
        c.pending.push_back(loop_.after(step.at, [this, h, value] {
            auto found = connections_.find(h);
            // Handles a connection hung up, dropped or already failed since scheduling: the timer
            // does nothing and reports nothing.
            if (found == connections_.end() || found->second.phase != Phase::Dialling) return;
            Connection& conn = found->second;
            if (value == kRasConnected) {
                conn.phase = Phase::Connected;
                conn.state = kRasConnected;
                conn.connected_at_ms = now_ms();
                if (conn.script.drop_after_ms > 0) {
                    conn.pending.push_back(loop_.after(conn.script.drop_after_ms, [this, h] { drop(h); }));
                }
            } else if (value > 600 && value != kRasConnected && value != kRasDisconnected) {
                conn.phase = Phase::Failed;
                conn.error = value;
            } else {
                conn.state = value;
            }
            // Reported after the update, so a notifier calling status sees the new state.
            report(h, value);
        }));
    }
    // Timers find the connection through connections_ by handle, so it need not exist when they
    // are scheduled.
    connections_.emplace(h, std::move(c));
    return 0;
}

void SimRasDialer::drop(std::uint64_t handle) {
    auto it = connections_.find(handle);
    // Repeat drops and unknown handles are ignored; the connection stays in the map, so a later
    // hang_up still answers 0.
    if (it == connections_.end() || it->second.phase == Phase::Gone) return;
    cancel(it->second);
    it->second.phase = Phase::Gone;
    calls.push_back("drop " + std::to_string(handle));
}

std::uint32_t SimRasDialer::status(std::uint64_t handle) {
    auto it = connections_.find(handle);
    if (it == connections_.end()) return kRasNoConnection;
    switch (it->second.phase) {
    // The state the connection is in; a failed dial keeps the state it
    // failed in (its error came with the notifier's event).
    case Phase::Dialling:
    case Phase::Connected:
    case Phase::Failed: return it->second.state;
    case Phase::Gone: break;
    }
    return kRasNoConnection;
}

std::uint32_t SimRasDialer::hang_up(std::uint64_t handle) {
    auto it = connections_.find(handle);
    std::uint32_t code = 0;
    if (it == connections_.end()) {
        code = kErrorInvalidHandle;
    } else {
        cancel(it->second);
        // Erasing makes status answer kRasNoConnection and a second hang_up answer
        // kErrorInvalidHandle.
        connections_.erase(it);
    }
    log("hang_up " + std::to_string(handle), code);
    return code;
}

std::vector<RasActiveConnection> SimRasDialer::active_connections() {
    std::vector<RasActiveConnection> out;
    for (const auto& [handle, c] : connections_) {
        // Failed and Gone connections stay in the map but are not listed.
        if (c.phase == Phase::Dialling || c.phase == Phase::Connected) out.push_back({handle, c.entry_name});
    }
    return out;
}

std::optional<std::string> SimRasDialer::client_address(std::uint64_t handle) {
    auto it = connections_.find(handle);
    // No address while dialling, after a failure or after a drop.
    if (it == connections_.end() || it->second.phase != Phase::Connected) return std::nullopt;
    return it->second.address;
}

std::optional<RasStatistics> SimRasDialer::statistics(std::uint64_t handle) {
    auto it = connections_.find(handle);
    if (it == connections_.end()) return std::nullopt;
    const Connection& c = it->second;
    // A dialling connection counts zero bytes both ways; failed and dropped ones give no
    // statistics.
    if (c.phase == Phase::Dialling) return RasStatistics{};
    if (c.phase != Phase::Connected) return std::nullopt;
    const std::int64_t elapsed = now_ms() - c.connected_at_ms;
    return RasStatistics{counter(c.script.sent_start, c.script.sent_per_second, elapsed),
                         counter(c.script.received_start, c.script.received_per_second, elapsed)};
}

std::string SimRasDialer::error_text(std::uint32_t code) {
    switch (code) {
    case 601: return "The port handle is invalid.";
    case 619: return "A connection to the remote computer could not be established, so the port used for this "
                     "connection was closed.";
    case 621: return "The system could not open the phone book file.";
    case 623: return "The system could not find the phone book entry for this connection.";
    case 629: return "The connection was closed by the remote computer.";
    case 633: return "The modem (or other connecting device) is already in use or is not configured properly.";
    case 635: return "An unknown error occurred.";
    case 650: return "The remote access server is not responding.";
    case 678: return "The remote computer did not respond.";
    case 691: return "Access was denied because the username and/or password was invalid on the domain.";
    case 720: return "A connection to the remote computer could not be established. You might need to change the "
                     "network settings for this connection.";
    case 721: return "The remote computer did not respond.";
    case 756: return "This connection is already being dialed.";
    case 800: return "Unable to establish the VPN connection. The VPN server may be unreachable, or security "
                     "parameters may not be configured properly for this connection.";
    case 930: return "The authentication server did not respond to authentication requests in a timely fashion.";
    default: break;
    }
    // Codes without a fixed text get a generic one, e.g. "Remote access error 700.".
    return "Remote access error " + std::to_string(code) + ".";
}

const RasEntry* SimRasDialer::entry(std::string_view name) const {
    auto it = phonebook_.find(name);
    // The pointer stays valid until delete_entry removes that name.
    return it == phonebook_.end() ? nullptr : &it->second.entry;
}

std::optional<RasCredentials> SimRasDialer::credentials(std::string_view name) const {
    auto it = phonebook_.find(name);
    // Answers nullopt both for a missing entry and for one without stored credentials, unlike
    // get_credentials.
    if (it == phonebook_.end()) return std::nullopt;
    return it->second.credentials;
}

std::vector<std::string> SimRasDialer::entries() const {
    std::vector<std::string> out;
    // Names come in the phone book's own iteration order.
    for (const auto& [name, e] : phonebook_) out.push_back(name);
    return out;
}

}  // namespace qz
