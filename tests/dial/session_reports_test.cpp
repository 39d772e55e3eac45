// Session reports of a connection, against the stand-in service: when they
// are sent, what they carry, what a reply token does, and which connections
// are never reported.
#include "backend/session_reports.hpp"
#include "dial/dial_fixture.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;

class ReportScenario : public DialScenario {
protected:
    // Connects a line whose pre-dial check issues user and password, and
    // runs until the tunnel is up. Returns the virtual time it came up.
    std::int64_t connect_reported(const std::string& area = "中转加速", const std::string& line = "上海电信01") {
        connect(area, line);
        for (int i = 0; i < 100 && !w.state.VpnConnected; ++i) w.loop.run_for(100);
        EXPECT_TRUE(w.state.VpnConnected) << w.main.statuslabel.text << " " << last_box();
        return w.loop.elapsed_ms();
    }
    void run_to(std::int64_t t) { w.loop.run_for(t - w.loop.elapsed_ms()); }
    std::string field_list(const std::vector<std::pair<std::string, std::string>>& fields) const {
        std::string out = "\"form\":[";
        for (std::size_t i = 0; i < fields.size(); ++i)
            out += (i ? "," : "") + std::string("[\"") + fields[i].first + "\",\"" + fields[i].second + "\"]";
        return out + "]";
    }
    std::string online_ms() const {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  w.loop.now() - client->dial.connection().ConnectStartTime)
                                  .count());
    }
};

TEST_F(ReportScenario, ReportsAt4And20SecondsThenEveryIntervalWithTheirFieldsInOrder) {
    start();
    ASSERT_EQ(w.state.StatusIntervalMs, 60000);
    const std::int64_t up = connect_reported();
    const Connection c = client->dial.connection();
    ASSERT_FALSE(c.StatusReportOff);
    const struct {
        std::int64_t at;
        std::size_t reports;
    } timeline[] = {
        {4999, 0}, {5000, 1},      // started at 4 s, sent after the worker's 1-s wait
        {20999, 1}, {21000, 2},    // the second one at 20 s
        {60999, 2}, {61000, 3},    // then every StatusIntervalMs from the tunnel's coming up
        {120999, 3}, {121000, 4},
    };
    for (const auto& step : timeline) {
        run_to(up + step.at);
        ASSERT_EQ(logged("statuscheckqz168.php").size(), step.reports) << "at " << step.at << " ms";
        if (step.at != 5000) continue;
        // The first report's fields, in order, as the service received them.
        const auto stats = ras.statistics(c.VpnConnHandle);
        ASSERT_TRUE(stats);
        const std::string expected = field_list({
            {"serverip", "127.0.1.1"},
            {"userpeerip", w.state.PublicIp},
            {"clientip", *ras.client_address(c.VpnConnHandle)},
            {"uniqueid", c.SessionUniqueId},
            {"username", "demo"},
            {"xmitdata", std::to_string(stats->bytes_sent)},
            {"recvdata", std::to_string(stats->bytes_received)},
            {"onlinetime", online_ms()},   // from the dial's start, not the tunnel's
        });
        const std::string report = logged("statuscheckqz168.php").front();
        EXPECT_NE(report.find(expected), std::string::npos) << report << "\n" << expected;
        EXPECT_NE(w.state.PublicIp, "");
        EXPECT_NE(w.state.PublicIp, *ras.client_address(c.VpnConnHandle));
        EXPECT_GT(std::stoll(online_ms()), 5000);
    }
    EXPECT_TRUE(w.state.VpnConnected) << "an ordinary reply lets the session go on";
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

// A discovery reply announcing a report interval of a second (forged, or a
// slip of the service's): it is no interval, and the periodic report keeps its
// own 218 s; the reports at 4 s and 20 s stay.
TEST_F(ReportScenario, AnIntervalBelowThirtySecondsKeepsTheTimersOwn) {
    ASSERT_TRUE(control("version?interval=1000"));
    start();
    EXPECT_EQ(w.state.StatusIntervalMs, std::nullopt);
    const std::int64_t up = connect_reported();
    run_to(up + 217999);
    EXPECT_EQ(logged("statuscheckqz168.php").size(), 2u);
    run_to(up + 219000);
    EXPECT_EQ(logged("statuscheckqz168.php").size(), 3u);
}

TEST_F(ReportScenario, EachTokenEndsTheSessionWithItsMessageInEachLanguage) {
    const std::string over_zh = "您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开";
    struct Case {
        const char* reply;
        int lang;
        std::string label, message;
    } cases[] = {
        {"overlimit", 1, "已经断开", over_zh},
        {"overlimit", 2, "Disconnected",
         "Your account has been beyond the online computer connection number, please check the previous connection is "
         "disconnected"},
        {"overlimit", 3, w.textmap.to_traditional("已经断开"), w.textmap.to_traditional(over_zh)},
        {"expired", 1, "已经断开", "您的帐户已经已过期，请充值后再试"},
        {"expired", 2, "Disconnected", "This account has expired, please recharge in time to use"},
        {"expired", 3, w.textmap.to_traditional("已经断开"), w.textmap.to_traditional("您的帐户已过期，请充值后再试")},
        {"usedup", 1, "已经断开", "您的帐户使用时间已用过，请充值后再试"},
        {"usedup", 2, "Disconnected", "This account use time have used, please recharge in time to use"},
        {"usedup", 3, w.textmap.to_traditional("已经断开"), w.textmap.to_traditional("您的帐户使用时间已用完，请充值后再试")},
    };
    // The Traditional texts are made from their own Simplified sources.
    ASSERT_NE(cases[5].message, w.textmap.to_traditional(cases[3].message));
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " lang " + std::to_string(c.lang));
        ASSERT_TRUE(service_->control(std::string("status?reply=") + c.reply));
        w.state.LangCode = c.lang;
        const std::size_t boxes = w.dialogs.boxes.size();
        const std::size_t stops = logged("stopcheckqz168.php").size();
        const std::int64_t up = connect_reported();
        run_to(up + 5000);
        EXPECT_FALSE(w.state.VpnConnected);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(ras.active_connections().empty());
        EXPECT_FALSE(w.timers.statuscheck.enabled());
        EXPECT_EQ(w.main.statuslabel.text, c.label);
        ASSERT_EQ(w.dialogs.boxes.size(), boxes + 1);
        EXPECT_EQ(w.dialogs.boxes.back().text, c.message);
        EXPECT_EQ(w.dialogs.boxes.back().kind, BoxKind::Plain);
        // The session ended through the ordinary disconnect: its stop report.
        EXPECT_EQ(logged("stopcheckqz168.php").size(), stops + 1);
        run_to(up + 30000);   // the second timer finds no connection
    }
}

TEST_F(ReportScenario, ATokenWithCharactersAroundItIsNoToken) {
    start();
    for (const char* pad : {"%20", "x", "%0D%0A"}) {
        SCOPED_TRACE(pad);
        ASSERT_TRUE(service_->control(std::string("status?reply=overlimit&pad=") + pad));
        const std::size_t before = logged("statuscheckqz168.php").size();
        const std::int64_t up = connect_reported();
        run_to(up + 21000);
        EXPECT_EQ(logged("statuscheckqz168.php").size(), before + 2);
        EXPECT_TRUE(w.state.VpnConnected);
        EXPECT_TRUE(w.dialogs.boxes.empty());
        client->dial.btn_disconnClick();
    }
    EXPECT_EQ(report_token(std::string(kReportTokenExpired) + " "), ReportToken::None);
    EXPECT_EQ(report_token(""), ReportToken::None);
}

TEST_F(ReportScenario, DisconnectWithin4SecondsSendsTheStopReportAndNoStatusReport) {
    start();
    const std::int64_t up = connect_reported();
    run_to(up + 2000);
    const Connection c = client->dial.connection();
    const auto stats = ras.statistics(c.VpnConnHandle);
    ASSERT_TRUE(stats);
    const std::string online = online_ms();
    client->dial.btn_disconnClick();
    EXPECT_TRUE(ras.active_connections().empty());
    w.loop.run_pending();
    const auto stops = logged("stopcheckqz168.php");
    ASSERT_EQ(stops.size(), 1u);
    // Taken before the hang-up; "clientip" is the computer's public address.
    EXPECT_NE(stops[0].find(field_list({
                  {"serverip", "127.0.1.1"},
                  {"clientip", w.state.PublicIp},
                  {"uniqueid", c.SessionUniqueId},
                  {"username", "demo"},
                  {"xmitdata", std::to_string(stats->bytes_sent)},
                  {"recvdata", std::to_string(stats->bytes_received)},
                  {"onlinetime", online},
              })),
              std::string::npos)
        << stops[0];
    run_to(up + 30000);
    EXPECT_TRUE(logged("statuscheckqz168.php").empty()) << "the reports started afterwards find no connection";
}

TEST_F(ReportScenario, ConnectionsWithTheAccountsOwnPasswordAreNeverReported) {
    start();
    // Own password (marknum 1), the issued-user form and the own-credentials
    // token: nothing while connected, nothing at the disconnect.
    for (auto [area, line] : {std::pair{"中转加速", "江苏联通01"}, {"中转加速", "上海电信02"}, {"华东地区", "南京移动01"}}) {
        SCOPED_TRACE(line);
        const std::int64_t up = connect_reported(area, line);
        EXPECT_TRUE(client->dial.connection().StatusReportOff);
        run_to(up + 70000);
        client->dial.btn_disconnClick();
        w.loop.run_pending();
    }
    // A reported connection ended at 2 s, then one with the own password:
    // the first two timers of the first one still tick and send nothing.
    const std::int64_t up = connect_reported();
    run_to(up + 2000);
    client->dial.btn_disconnClick();
    connect_reported("中转加速", "江苏联通01");
    run_to(up + 30000);
    EXPECT_TRUE(logged("statuscheckqz168.php").empty());
    EXPECT_EQ(logged("stopcheckqz168.php").size(), 1u) << "only the reported connection's stop report";
}

TEST_F(ReportScenario, AStatusReportStartedWhileOneIsUnderWayIsDropped) {
    start();
    const std::int64_t up = connect_reported();
    w.loop.hold_workers(true);
    run_to(up + 5000);
    EXPECT_TRUE(client->reports.status_busy());
    run_to(up + 21000);   // the 20-s tick comes while the first report's worker is still running
    EXPECT_TRUE(logged("statuscheckqz168.php").empty());
    w.loop.hold_workers(false);
    w.loop.run_pending();
    EXPECT_EQ(logged("statuscheckqz168.php").size(), 1u);
    EXPECT_FALSE(client->reports.status_busy());
    run_to(up + 61000);
    EXPECT_EQ(logged("statuscheckqz168.php").size(), 2u) << "the next tick starts one again";
}

}  // namespace
}  // namespace qz
