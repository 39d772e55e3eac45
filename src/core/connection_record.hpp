#pragma once
// The record of the connection's life, kept in memory only: for each attempt
// (the last kMaxAttempts, the oldest dropped first) every step with its time
// in milliseconds from the attempt's start. Nothing of it is written to disk
// or sent anywhere; it is read by the connection details window and copied to
// the clipboard only when the user asks.
//
// The subsystems feed it through note() (one call per step) and the dial
// through begin() and finish(). It never holds a password or an issued
// credential: no step takes one.
//
// Bounded: at most kMaxAttempts attempts, each with at most kHeadSteps first
// steps and the kTailSteps latest ones after them (the ones between are
// counted, not kept), each text cut to kMaxTextBytes (the system's text and the
// status text of an ending to kMaxEndTextBytes). A run of one kind of route
// step is kept as its first kRouteRun steps and a count.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

enum class StepKind : std::uint8_t {
    CacheCleaning,     // ok
    Line,              // a area, b line name, c server as dialled, number: mode (1 or 2)
    L2tpSwitch,        // the ProhibitIpSec switch written; ok
    ServiceAction,     // a service, b action (see ServiceVerb), ok
    L2tpPrepared,      // ok
    ServerUnresolved,  // a server
    RouteAdded,        // a destination/mask, b gateway, number interface, ok, journalled
    RouteDeleted,      // the same
    DnsSet,            // a adapter (or "own"), b servers, ok, journalled
    DnsRestored,       // a adapter (or "own"), b servers, ok
    PredialSent,       // a node
    PredialAnswer,     // number: HTTP status (0: no answer), a: PredialReply name
    EntryWritten,      // number: RAS code (0: written)
    DialStarted,       // number: RAS code (0: started)
    DialEvent,         // number: the state (or an error code) the notifier reported
    Connected,         // number: ms from the dial's start
    Ended,             // number: the code, a: Ending name, b: the system's text, c: the status text shown
    ReportSent,        // a: "status" or "stop"
    ReportAnswer,      // number: HTTP status (0: no answer), a: ReportReply name
    LineChange,        // a: ChangeReason name
    Redial,            // number: the redial's attempt number
    HangUp,            // ok
};

// Why a line change ran.
inline constexpr std::string_view kChangeAutomatic = "automatic";
inline constexpr std::string_view kChangeOneClick = "one-click";
inline constexpr std::string_view kChangeHotKey = "hot-key";
// What the pre-dial check answered.
inline constexpr std::string_view kPredialEmpty = "empty";
inline constexpr std::string_view kPredialOwn = "own";
inline constexpr std::string_view kPredialIssued = "issued";
inline constexpr std::string_view kPredialIssuedUser = "issued-user";
inline constexpr std::string_view kPredialNoUser = "no-user";
// What a status report was answered (ReportAnswer's a), and which report went (ReportSent's a).
inline constexpr std::string_view kReportStatus = "status";
inline constexpr std::string_view kReportStop = "stop";
inline constexpr std::string_view kReportEmpty = "empty";
inline constexpr std::string_view kReportOther = "other";
inline constexpr std::string_view kReportOverLimit = "over-limit";
inline constexpr std::string_view kReportExpired = "expired";
inline constexpr std::string_view kReportUsedUp = "used-up";
// How an attempt ended (Ended's a).
inline constexpr std::string_view kEndDisconnect = "disconnect";
inline constexpr std::string_view kEndChange = "change";
inline constexpr std::string_view kEndDialError = "dial-error";
inline constexpr std::string_view kEndTimeOut = "time-out";
inline constexpr std::string_view kEndDrop = "drop";
inline constexpr std::string_view kEndStartFailed = "start-failed";
inline constexpr std::string_view kEndExit = "exit";
inline constexpr std::string_view kEndFailed = "failed";          // a step of the connect sequence failed
inline constexpr std::string_view kEndRefused = "refused";        // the pre-dial check gave no dial name
inline constexpr std::string_view kEndL2tp = "l2tp";              // the L2TP preparation failed
inline constexpr std::string_view kEndUnresolved = "unresolved";  // the server's name could not be resolved
// Service actions of the L2TP preparation.
inline constexpr std::string_view kServiceStop = "stop";
inline constexpr std::string_view kServiceStart = "start";
inline constexpr std::string_view kServiceEndHost = "end-host";

struct RecordStep {
    std::uint32_t ms = 0;   // from the attempt's start
    StepKind kind = StepKind::Line;
    bool ok = true;
    bool journalled = false;
    std::int64_t number = 0;
    std::uint32_t more = 0;   // further steps like this one, not kept
    std::string a, b, c;
};

// Who started an attempt.
enum class AttemptOrigin : std::uint8_t { User, Change, Redial };
// Where an attempt stands.
enum class AttemptOutcome : std::uint8_t {
    Running,       // preparing or dialling
    Connected,     // the tunnel is up
    Failed,        // ended before the tunnel came up (see its Ended step)
    Closed,        // the tunnel came up and has gone since
};

struct Attempt {
    std::uint64_t number = 0;   // 1, 2, ... over the process's life
    std::chrono::system_clock::time_point started{};
    AttemptOrigin origin = AttemptOrigin::User;
    AttemptOutcome outcome = AttemptOutcome::Running;
    std::string line;            // the line's name, once chosen
    std::int64_t code = 0;       // the RAS code of a dial error or failed start
    std::string ending;          // how it ended (Ended's a), once it has
    std::vector<RecordStep> head;   // the first steps
    std::deque<RecordStep> tail;    // the latest steps after the first ones
    std::uint64_t left_out = 0;     // steps between head and tail, not kept
    // The computer's own addresses the attempt had (the tunnel's): never
    // shown, only left out of a copy.
    std::vector<std::string> own_addresses;
    std::size_t size() const { return head.size() + tail.size(); }
    // The kept steps in order (head, then tail).
    std::vector<const RecordStep*> steps() const;
};

class ConnectionRecord {
public:
    static constexpr std::size_t kMaxAttempts = 20;
    static constexpr std::size_t kHeadSteps = 48;
    static constexpr std::size_t kTailSteps = 32;
    static constexpr std::size_t kRouteRun = 4;
    static constexpr std::size_t kMaxTextBytes = 120;
    static constexpr std::size_t kMaxEndTextBytes = 400;

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // now: the time the steps are measured on (the event loop's clock).
    void set_clock(Clock now) { now_ = std::move(now); }

    // A new attempt; the oldest goes when there are kMaxAttempts already.
    // A redial or a line change is noted in the attempt before it too.
    void begin(AttemptOrigin origin);
    // One step of the latest attempt (nothing when there is none).
    void note(StepKind kind, bool ok = true, std::int64_t number = 0, std::string_view a = {},
              std::string_view b = {}, std::string_view c = {}, bool journalled = false);
    // The latest attempt's tunnel came up; own_address: the tunnel's
    // address on this computer (left out of every copy).
    void connected(std::int64_t ms, std::string_view own_address = {});
    // The latest attempt ended: how (an Ending name), the RAS code, the
    // system's text for it and the status text the user was shown.
    void finish(std::string_view how, std::int64_t code, std::string_view system_text, std::string_view status_text);
    // An attempt that ended before anything happened (a settings rule, no
    // line chosen) leaves no trace.
    void drop_if_empty();

    const std::deque<Attempt>& attempts() const { return attempts_; }
    // Raised by every change: a reader redraws when it moved.
    std::uint64_t version() const { return version_; }
    // What the record takes in memory now (its blocks and texts).
    std::size_t bytes() const;

private:
    std::uint32_t elapsed_ms(const Attempt& a) const;
    void push(Attempt& a, RecordStep step);
    void changed();
    Clock now_;
    std::deque<Attempt> attempts_;
    std::uint64_t next_number_ = 1;
    std::uint64_t version_ = 0;
};

// A text cut to at most max bytes without splitting a UTF-8 character.
std::string cut_utf8(std::string_view text, std::size_t max);

}  // namespace qz
