#include "backend/session_reports.hpp"

#include "backend/backend.hpp"
#include "core/text.hpp"
#include "ports/ras.hpp"

namespace qz {

ReportToken report_token(std::string_view reply) {
    if (reply == kReportTokenOverLimit) return ReportToken::OverLimit;
    if (reply == kReportTokenExpired) return ReportToken::Expired;
    if (reply == kReportTokenUsedUp) return ReportToken::UsedUp;
    return ReportToken::None;
}

std::string report_token_message(ReportToken token, int lang, const TextMapper& mapper) {
    std::string_view en, zh, zh_for_traditional;
    switch (token) {
    case ReportToken::OverLimit:
        en = "Your account has been beyond the online computer connection number, please check the previous "
             "connection is disconnected";
        zh = zh_for_traditional = "您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开";
        break;
    case ReportToken::Expired:
        en = "This account has expired, please recharge in time to use";
        zh = "您的帐户已经已过期，请充值后再试";
        zh_for_traditional = "您的帐户已过期，请充值后再试";
        break;
    case ReportToken::UsedUp:
        en = "This account use time have used, please recharge in time to use";
        zh = "您的帐户使用时间已用过，请充值后再试";
        zh_for_traditional = "您的帐户使用时间已用完，请充值后再试";
        break;
    case ReportToken::None: return {};
    }
    if (lang == 2) return std::string(en);
    if (lang == 3) return mapper.to_traditional(zh_for_traditional);
    return std::string(zh);
}

std::vector<std::string> status_report_fields(const ReportData& d) {
    return {"serverip=" + d.DialServer,
            "userpeerip=" + d.PublicIp,
            "clientip=" + d.client_address,
            "uniqueid=" + d.SessionUniqueId,
            "username=" + d.AccountUser,
            "xmitdata=" + std::to_string(d.xmitdata),
            "recvdata=" + std::to_string(d.recvdata),
            "onlinetime=" + std::to_string(d.onlinetime_ms)};
}

std::vector<std::string> stop_report_fields(const ReportData& d) {
    // The stop report names the computer's public address "clientip".
    return {"serverip=" + d.DialServer,
            "clientip=" + d.PublicIp,
            "uniqueid=" + d.SessionUniqueId,
            "username=" + d.AccountUser,
            "xmitdata=" + std::to_string(d.xmitdata),
            "recvdata=" + std::to_string(d.recvdata),
            "onlinetime=" + std::to_string(d.onlinetime_ms)};
}

namespace {
std::string report_url(const std::string& node, std::string_view file) {
    return "http://" + node + std::string(kBackendPath) + std::string(file);
}
}  // namespace

SessionReports::SessionReports(App& app, RasDialer& ras)
    : app_(app),
      ras_(ras),
      texts_(app.state, *app.ports.textmap),
      statusthread_(*app.ports.loop, Worker::Mode::Exclusive),
      stopthread_(*app.ports.loop, Worker::Mode::Exclusive) {
    auto& t = app_.timers;
    statuscheck1_ = t.own(t.statuscheck1, [this] { statuscheck1Timer(); });
    statuscheck2_ = t.own(t.statuscheck2, [this] { statuscheck2Timer(); });
    statuscheck_ = t.own(t.statuscheck, [this] { statuscheckTimer(); });
}

SessionReports::~SessionReports() { status_wait_.cancel(); }

void SessionReports::start_reporting() {
    // An interval the timer cannot take keeps the one it has.
    if (const auto ms = app_.state.StatusIntervalMs; ms && *ms > 0) statuscheck_.set_interval(*ms);
    statuscheck1_.enable();
    statuscheck_.enable();
}

void SessionReports::stop_reporting() {
    // The connection ended: none of its reports is due any more.
    statuscheck1_.disable();
    statuscheck2_.disable();
    statuscheck_.disable();
}

void SessionReports::statuscheck1Timer() {
    start_status_report();
    statuscheck1_.disable();
    statuscheck2_.enable();
}

void SessionReports::statuscheck2Timer() {
    start_status_report();
    statuscheck2_.disable();
}

void SessionReports::statuscheckTimer() { start_status_report(); }

std::optional<ReportData> SessionReports::take_data(const Connection& c) {
    if (c.VpnConnHandle == 0) return std::nullopt;
    if (ras_.status(c.VpnConnHandle) != kRasConnected) return std::nullopt;
    const auto& st = app_.state;
    ReportData d;
    d.node = st.PrimaryNode;
    // The entry's phone number is the server written at dial time, so the
    // server the connection was dialled to is what the report names.
    d.DialServer = c.DialServer;
    d.PublicIp = st.PublicIp;
    d.client_address = ras_.client_address(c.VpnConnHandle).value_or(std::string());
    d.SessionUniqueId = c.SessionUniqueId;
    d.AccountUser = st.AccountUser;
    if (const auto stats = ras_.statistics(c.VpnConnHandle)) {
        d.xmitdata = stats->bytes_sent;
        d.recvdata = stats->bytes_received;
    }
    d.onlinetime_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app_.ports.loop->now() - c.ConnectStartTime).count();
    return d;
}

void SessionReports::start_status_report() {
    if (status_busy()) return;
    status_waiting_ = true;
    status_wait_ = app_.ports.loop->after(kStatusReportWaitMs, [this] { status_report_due(); });
}

void SessionReports::status_report_due() {
    status_waiting_ = false;
    if (!ops.connection) return;
    const Connection c = ops.connection();
    // A report only for a reported connection that is up: one started just
    // before a disconnect finds none and sends nothing, and the first two
    // timers of an earlier connection send nothing for a connection dialled
    // with the account's own password.
    if (c.StatusReportOff) return;
    const auto data = take_data(c);
    if (!data) return;
    HttpClient* http = app_.ports.http;
    const TextCodec* codec = app_.ports.codec;
    if (!http || !codec) return;
    const std::uint64_t attempt = ops.attempt ? ops.attempt() : 0;
    app_.state.connection_record.note(StepKind::ReportSent, true, 0, kReportStatus);
    statusthread_.start([http, codec, d = *data] { return statusthreadExecute(*http, *codec, d); },
                        [this, attempt](std::string reply) { status_reply(attempt, reply); });
}

void SessionReports::status_reply(std::uint64_t attempt, const std::string& reply) {
    const ReportToken token = report_token(reply);
    // In the record of the attempt that sent it (nothing for one that has ended).
    if (!ops.attempt || ops.attempt() == attempt)
        app_.state.connection_record.note(StepKind::ReportAnswer, token == ReportToken::None && !reply.empty(), 0,
                                          reply.empty()                     ? kReportEmpty
                                          : token == ReportToken::OverLimit ? kReportOverLimit
                                          : token == ReportToken::Expired   ? kReportExpired
                                          : token == ReportToken::UsedUp    ? kReportUsedUp
                                                                            : kReportOther);
    if (token == ReportToken::None) return;
    // A reply about a connection that has ended changes nothing: not the
    // next attempt, which may be waiting for its own reply.
    if (ops.attempt && ops.attempt() != attempt) return;
    if (ops.btn_disconnClick) ops.btn_disconnClick();
    app_.main.statuslabel.text = texts_("Disconnected", "已经断开");
    app_.ports.dialogs->message_box(report_token_message(token, texts_.lang(), texts_.mapper()), texts_.title(),
                                    BoxKind::Plain);
}

void SessionReports::start_stop_report(const Connection& connection) {
    if (connection.StatusReportOff) return;
    if (stopthread_.busy()) return;
    // Taken now, before the hang-up; the sending may go on after it.
    const auto data = take_data(connection);
    if (!data) return;
    HttpClient* http = app_.ports.http;
    if (!http) return;
    app_.state.connection_record.note(StepKind::ReportSent, true, 0, kReportStop);
    stopthread_.start([http, d = *data] { stopthreadExecute(*http, d); }, [] {});
}

std::string SessionReports::statusthreadExecute(HttpClient& http, const TextCodec& codec, const ReportData& data) {
    const HttpRequest request =
        backend_post_request(report_url(data.node, kStatuscheckFile), status_report_fields(data), kReportTimeoutMs);
    const HttpResponse r = http.send(request);
    if (!r.ok || r.status < 200 || r.status > 299) return {};
    return codec.to_utf8(r.body, content_type_charset(r.content_type));
}

void SessionReports::stopthreadExecute(HttpClient& http, const ReportData& data) {
    // The reply is not read; a failure is lost.
    http.send(backend_post_request(report_url(data.node, kStopcheckFile), stop_report_fields(data), kReportTimeoutMs));
}

}  // namespace qz
