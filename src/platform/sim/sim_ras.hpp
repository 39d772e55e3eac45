#pragma once
// A simulated Remote Access Service on the event loop's clock: an in-memory
// all-users phonebook (entries and their credentials), dials that follow a
// script chosen by the entry's server address, the notifier's events
// delivered on the window thread, traffic counters that grow with the clock
// and wrap at 32 bits, and a dial record (one line per dial, nothing of the
// password).
//
// Tests inspect the phonebook (entry, credentials, entries), make single
// calls fail (fail_set_entry = 621, ...) and script servers:
//   ras.script("127.0.1.8", SimRasDialer::Script::failing(691));
//   ras.script("127.0.1.11", SimRasDialer::Script::hanging());
//   ras.script("127.0.1.10", SimRasDialer::Script::dropping(60000));
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/ras.hpp"

namespace qz {

class Files;

// RASCONNSTATE values of a dial's progress, as the simulated dialer reports them.
inline constexpr std::uint32_t kRasOpenPort = 0;
inline constexpr std::uint32_t kRasConnectDevice = 2;
inline constexpr std::uint32_t kRasDeviceConnected = 3;
inline constexpr std::uint32_t kRasAuthenticate = 5;
inline constexpr std::uint32_t kRasAuthenticated = 14;

class SimRasDialer : public RasDialer {
public:
    // How a server answers a dial.
    struct Script {
        int connect_after_ms = 2000;        // time from the dial to RASCS_Connected (or to fail_code)
        std::uint32_t fail_code = 0;        // 0: the dial connects; 691, 619, 650, 800, ...: it fails with it
        bool never_finishes = false;        // the dial stays in authentication until hung up
        int drop_after_ms = 0;              // 0: never; otherwise the tunnel drops this long after it came up
        std::uint32_t sent_per_second = 2048;        // traffic counters: bytes per second of connection
        std::uint32_t received_per_second = 16384;
        std::uint64_t sent_start = 0;                // counters at connect (near 2^32 to show the wrap)
        std::uint64_t received_start = 0;
        std::string client_address;         // empty: 10.8.0.N, N counting the connections

        static Script failing(std::uint32_t code, int after_ms = 2000) {
            Script s;
            s.fail_code = code;
            s.connect_after_ms = after_ms;
            return s;
        }
        static Script hanging() {
            Script s;
            s.never_finishes = true;
            return s;
        }
        static Script dropping(int after_connect_ms) {
            Script s;
            s.drop_after_ms = after_connect_ms;
            return s;
        }
    };

    // One entry of the phonebook.
    struct Phonebook {
        RasEntry entry;
        std::optional<RasCredentials> credentials;
    };

    explicit SimRasDialer(EventLoop& loop);
    ~SimRasDialer() override;
    SimRasDialer(const SimRasDialer&) = delete;
    SimRasDialer& operator=(const SimRasDialer&) = delete;

    // Scripts a server address (the entry's phone number); others follow default_script.
    void script(std::string address, Script s);
    Script default_script;

    // The dial record: one line per dial start. The sink gets the line without
    // its line end. It names the user, never the password nor a digest of it.
    using RecordSink = std::function<void(const std::string& line)>;
    void set_dial_record(RecordSink sink);
    // A sink that appends each line (with "\r\n") to a file through the Files port.
    static RecordSink file_record(Files& files, std::string path);
    // The record line of one dial (exposed for tests).
    static std::string record_line(std::chrono::system_clock::time_point when, std::string_view name,
                                   const RasEntry& entry, const RasCredentials& credentials);

    // RasDialer
    void set_notifier(Notifier notifier) override { notifier_ = std::move(notifier); }
    std::uint32_t set_entry(std::string_view name, const RasEntry& entry) override;
    std::uint32_t set_credentials(std::string_view name, const RasCredentials& credentials) override;
    std::uint32_t get_credentials(std::string_view name, RasCredentials& out) override;
    std::uint32_t validate_entry_name(std::string_view name) override;
    std::uint32_t delete_entry(std::string_view name) override;
    std::uint32_t dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) override;
    std::uint32_t status(std::uint64_t handle) override;
    std::uint32_t hang_up(std::uint64_t handle) override;
    std::vector<RasActiveConnection> active_connections() override;
    std::optional<std::string> client_address(std::uint64_t handle) override;
    std::optional<RasStatistics> statistics(std::uint64_t handle) override;
    std::string error_text(std::uint32_t code) override;

    // Inspection.
    const RasEntry* entry(std::string_view name) const;
    std::optional<RasCredentials> credentials(std::string_view name) const;
    std::vector<std::string> entries() const;   // names, sorted
    // Every call in order: "set_entry NAME", "set_credentials NAME", "get_credentials NAME",
    // "dial NAME", "hang_up HANDLE", "delete NAME", each followed by " -> CODE" when not 0.
    std::vector<std::string> calls;
    // The server address and credentials of each dial, in order.
    struct DialRecord {
        std::uint64_t handle = 0;
        std::string entry_name;
        std::string server;
        RasCredentials credentials;
    };
    std::vector<DialRecord> dials;

    // Failure injection: a code other than 0 makes every such call answer it.
    std::uint32_t fail_set_entry = 0;
    std::uint32_t fail_set_credentials = 0;
    std::uint32_t fail_get_credentials = 0;
    std::uint32_t fail_dial = 0;
    // The next fail_delete deletions answer 621 (cannot open the phonebook) and keep the entry.
    int fail_delete = 0;

    // Ends a connection from the server's side now (as drop_after_ms does).
    void drop(std::uint64_t handle);
    // Delivers a notifier event now, as RAS would (a late one of a dial that
    // was hung up, say).
    void emit_event(std::uint64_t handle, std::uint32_t state_or_error) { report(handle, state_or_error); }

private:
    enum class Phase { Dialling, Connected, Failed, Gone };
    struct Connection {
        std::string entry_name;
        std::string server;
        Script script;
        Phase phase = Phase::Dialling;
        std::uint32_t state = kRasOpenPort;
        std::uint32_t error = 0;
        std::int64_t connected_at_ms = 0;   // loop time (ms since the dialer was made) of the connect
        std::string address;
        std::vector<OneShot> pending;
    };
    std::int64_t now_ms() const;
    void report(std::uint64_t handle, std::uint32_t state_or_error);
    void log(std::string what, std::uint32_t code);
    void cancel(Connection& c);

    EventLoop& loop_;
    std::chrono::system_clock::time_point epoch_;
    Notifier notifier_;
    std::map<std::string, Phonebook, std::less<>> phonebook_;
    std::map<std::string, Script, std::less<>> scripts_;
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t next_handle_ = 0x10001;
    unsigned connection_count_ = 0;
    RecordSink record_;
};

}  // namespace qz
