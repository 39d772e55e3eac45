#pragma once
// Session reports: while a connection dialled with credentials the back end
// issued is up, a status report 4 s and 20 s after the tunnel came up and then
// every StatusIntervalMs, and a stop report when the connection is ended. A
// status reply can end the session (over the limit of computers, expired,
// time used up).
//
// Each report runs on its own exclusive worker (a start while one of the same
// kind is under way is dropped). What a report sends is taken on the window
// thread (the connection's values, the RAS state, counters and tunnel
// address) and handed to the worker as a copy; the worker only sends. What a
// reply causes runs on the window thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/connection.hpp"
#include "core/lang.hpp"
#include "core/worker.hpp"
#include "ports/ras.hpp"

namespace qz {

// Status reply tokens, compared with the whole reply.
inline constexpr std::string_view kReportTokenOverLimit = "9c41e07a5b3f28d6e1a4c09b7f3e2a17";
inline constexpr std::string_view kReportTokenExpired = "9c41e07a5b3f28d6e1a4c09b7f3e2a15";
inline constexpr std::string_view kReportTokenUsedUp = "9c41e07a5b3f28d6e1a4c09b7f3e2a16";

// A status report waits this long after its start before it looks at the
// connection.
inline constexpr int kStatusReportWaitMs = 1000;

enum class ReportToken { None, OverLimit, Expired, UsedUp };
// The token a reply is exactly equal to; anything else (the empty reply, a
// token with characters around it) is None.
ReportToken report_token(std::string_view reply);
// The message of a token in the language: English (2), the Traditional form
// (3; for the expired and used-up tokens it is made from a Simplified text
// that differs from the one shown in Simplified), Simplified otherwise.
std::string report_token_message(ReportToken token, int lang, const TextMapper& mapper);

// What one report sends, taken on the window thread.
struct ReportData {
    std::string node;            // PrimaryNode
    std::string DialServer;
    std::string PublicIp;
    std::string client_address;  // the tunnel's address; empty when it cannot be read
    std::string SessionUniqueId;
    std::string AccountUser;
    std::uint32_t xmitdata = 0;
    std::uint32_t recvdata = 0;
    std::int64_t onlinetime_ms = 0;   // since the dial started
};
// The form fields of the two requests, in the order they are sent.
std::vector<std::string> status_report_fields(const ReportData& data);
std::vector<std::string> stop_report_fields(const ReportData& data);

class SessionReports {
public:
    struct Operations {
        // A copy of the connection's own values (the dialling subsystem's).
        std::function<Connection()> connection;
        // The user's disconnect command.
        std::function<void()> btn_disconnClick;
        // The number of the connection's attempt: a reply acts only on the
        // attempt whose connection sent it.
        std::function<std::uint64_t()> attempt;
    } ops;

    SessionReports(App& app, RasDialer& ras);
    ~SessionReports();
    SessionReports(const SessionReports&) = delete;
    SessionReports& operator=(const SessionReports&) = delete;

    // The report timers, as the dial asks for them: a connection dialled with
    // issued credentials came up (the first report 4 s later, the second 16 s
    // after that, then every StatusIntervalMs); the connection ended.
    void start_reporting();
    void stop_reporting();

    // Timer ticks.
    void statuscheck1Timer();
    void statuscheck2Timer();
    void statuscheckTimer();

    // Starts a status report (dropped while one is under way): after the
    // wait, the connection is looked at and, when it is up, the report is
    // sent by statusthreadExecute on the worker.
    void start_status_report();
    // Starts the stop report from the connection as it is before the
    // hang-up (dropped while one is under way; nothing for a connection
    // dialled with the account's own password).
    void start_stop_report(const Connection& connection);

    // Worker bodies: send one report; the status report's reply (UTF-8; the
    // empty text on any failure).
    static std::string statusthreadExecute(HttpClient& http, const TextCodec& codec, const ReportData& data);
    static void stopthreadExecute(HttpClient& http, const ReportData& data);

    // A status report is under way (waiting, or its worker running).
    bool status_busy() const { return status_waiting_ || statusthread_.busy(); }
    bool stop_busy() const { return stopthread_.busy(); }

private:
    // The data of a report about `connection`, or nothing when it is not up.
    std::optional<ReportData> take_data(const Connection& connection);
    void status_report_due();
    void status_reply(std::uint64_t attempt, const std::string& reply);

    App& app_;
    RasDialer& ras_;
    Texts texts_;
    Worker statusthread_;
    Worker stopthread_;
    bool status_waiting_ = false;
    OneShot status_wait_;
    // The three report timers belong to the session reports.
    TimerClaim statuscheck1_, statuscheck2_, statuscheck_;
};

}  // namespace qz
