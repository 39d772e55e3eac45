/*
 * Tests the simulated remote-access dialer on a virtual clock. A dial returns its handle at once,
 * and the scripted timeline then reports states through the notifier as the loop is advanced,
 * while status, tunnel address, statistics and the active list follow that timeline. Scripts set
 * per server address change the timeline (failing, hanging, dropping, counter starts and rates),
 * and the fail_ fields inject error codes into phonebook and dial calls. Entry name rules, what
 * the dial record holds and the error texts are checked too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"
#include "platform/sim/sim_ras.hpp"
#include "platform/sim/sim_ui.hpp"
#include "platform/sim/virtual_event_loop.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

// One notifier report: virtual time in ms, the dial handle, and a state or error code.
struct Event {
    std::int64_t at;
    std::uint64_t handle;
    std::uint32_t value;
    bool operator==(const Event&) const = default;
};

// A dialer on a virtual clock with one entry "0101" per server address and a
// notifier that records what it reports, with the virtual time.
struct RasFixture : ::testing::Test {
    // The loop is declared before the dialer, which is built on it.
    VirtualEventLoop loop;
    SimRasDialer ras{loop};
    std::vector<Event> events;

    RasFixture() {
        // Records each report with the loop's elapsed time, so tests can check when it came.
        ras.set_notifier([this](std::uint64_t h, std::uint32_t v) { events.push_back({loop.elapsed_ms(), h, v}); });
    }
    // Uses EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function; stores the
    // entry and credentials, dials, and returns the nonzero handle.
    std::uint64_t dial_to(const std::string& server, std::string name = "0101") {
        RasEntry e;
        e.phone_number = server;
        EXPECT_EQ(ras.set_entry(name, e), 0u);
        EXPECT_EQ(ras.set_credentials(name, {"demo", "pw"}), 0u);
        std::uint64_t h = 0;
        EXPECT_EQ(ras.dial(name, {"demo", "pw"}, h), 0u);
        EXPECT_NE(h, 0u);
        return h;
    }
    std::vector<std::uint32_t> values() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : events) out.push_back(e.value);
        return out;
    }
};

TEST_F(RasFixture, DefaultScriptConnectsAfterTwoSecondsWithProgressOnTheWindowThread) {
    const std::uint64_t h = dial_to("127.0.1.5");
    EXPECT_TRUE(events.empty());   // nothing is reported inside the dial call
    // Just before 2000 ms the dial stands at authenticated: there is no tunnel address yet, but
    // statistics already answer, all zero.
    loop.run_for(1999);
    EXPECT_EQ(ras.status(h), kRasAuthenticated);
    EXPECT_EQ(ras.client_address(h), std::nullopt);
    EXPECT_EQ(ras.statistics(h), std::optional<RasStatistics>(RasStatistics{}));
    loop.run_for(1);
    // The default script's timeline in virtual ms; a step is reported once the clock reaches its
    // time exactly.
    EXPECT_EQ(events, (std::vector<Event>{{0, h, kRasOpenPort},
                                          {200, h, kRasConnectDevice},
                                          {600, h, kRasDeviceConnected},
                                          {1000, h, kRasAuthenticate},
                                          {1800, h, kRasAuthenticated},
                                          {2000, h, kRasConnected}}));
    EXPECT_EQ(ras.status(h), kRasConnected);
    EXPECT_EQ(ras.client_address(h), std::optional<std::string>("10.8.0.2"));
    ASSERT_EQ(ras.active_connections().size(), 1u);
    EXPECT_EQ(ras.active_connections()[0].handle, h);
    EXPECT_EQ(ras.active_connections()[0].entry_name, "0101");
    // Counters grow with the time since connect (default 2048 / 16384 bytes per second).
    loop.run_for(10000);
    const auto stats = ras.statistics(h);
    ASSERT_TRUE(stats);
    // After 10 s connected: 10 × 2048 = 20480 bytes sent and 10 × 16384 = 163840 received.
    EXPECT_EQ(stats->bytes_sent, 20480u);
    EXPECT_EQ(stats->bytes_received, 163840u);
    // The tunnel stays up without its phonebook entry.
    EXPECT_EQ(ras.delete_entry("0101"), 0u);
    loop.run_for(60000);
    EXPECT_EQ(ras.status(h), kRasConnected);
    // A second dial gets another handle and the next tunnel address.
    const std::uint64_t h2 = dial_to("127.0.1.6", "0102");
    loop.run_for(2000);
    EXPECT_NE(h2, h);
    EXPECT_EQ(ras.client_address(h2), std::optional<std::string>("10.8.0.3"));
}

// The error comes with the notifier's event; the status query answers the
// state the dial failed in (the error kept apart), until the hang-up.
TEST_F(RasFixture, ScriptedFailuresReportTheirCodeAndKeepTheirStateUntilHangUp) {
    for (std::uint32_t code : {691u, 619u, 650u, 800u}) {
        SCOPED_TRACE(code);
        events.clear();
        // failing(code, 3000) reports the code 3000 ms after the dial, while the status sits at
        // authenticate.
        ras.script("10.0.0." + std::to_string(code % 256), SimRasDialer::Script::failing(code, 3000));
        const std::uint64_t h = dial_to("10.0.0." + std::to_string(code % 256), "e" + std::to_string(code));
        loop.run_for(2999);
        EXPECT_EQ(ras.status(h), kRasAuthenticate);
        loop.run_for(1);
        // elapsed_ms keeps running across all iterations, so the event is compared with the
        // current time rather than with 3000.
        EXPECT_EQ(events.back(), (Event{loop.elapsed_ms(), h, code}));
        EXPECT_EQ(ras.status(h), kRasAuthenticate);
        EXPECT_EQ(ras.client_address(h), std::nullopt);
        // After the failure the handle has no address or statistics and is not active, though its
        // status stays put for 30 s and more.
        EXPECT_EQ(ras.statistics(h), std::nullopt);
        EXPECT_TRUE(ras.active_connections().empty());
        loop.run_for(30000);
        EXPECT_EQ(ras.status(h), kRasAuthenticate);
        // Only the hang-up moves it to no connection.
        EXPECT_EQ(ras.hang_up(h), 0u);
        EXPECT_EQ(ras.status(h), kRasNoConnection);
        const auto seen = values();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), kRasConnected), 0);
    }
}

TEST_F(RasFixture, NeverFinishingDialStaysInAuthenticationUntilHungUp) {
    // hanging() stops at authenticate and reports nothing more.
    ras.script("127.0.1.11", SimRasDialer::Script::hanging());
    const std::uint64_t h = dial_to("127.0.1.11");
    loop.run_for(14000);
    EXPECT_EQ(ras.status(h), kRasAuthenticate);
    EXPECT_EQ(values().back(), kRasAuthenticate);
    // A hanging dial still counts as an active connection.
    ASSERT_EQ(ras.active_connections().size(), 1u);
    EXPECT_EQ(ras.hang_up(h), 0u);
    EXPECT_EQ(ras.status(h), kRasNoConnection);
    EXPECT_TRUE(ras.active_connections().empty());
    const std::size_t seen = events.size();
    // Nothing fires after the hang-up, even a minute later.
    loop.run_for(60000);
    EXPECT_EQ(events.size(), seen);
}

TEST_F(RasFixture, DropEndsTheConnectionAfterItsTime) {
    // dropping(60000) ends the link 60 s after connect, which comes at 2 s: still up at 61999 ms,
    // gone at 62000.
    ras.script("127.0.1.10", SimRasDialer::Script::dropping(60000));
    const std::uint64_t h = dial_to("127.0.1.10");
    loop.run_for(2000 + 59999);
    EXPECT_EQ(ras.status(h), kRasConnected);
    loop.run_for(1);
    EXPECT_EQ(ras.status(h), kRasNoConnection);
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_EQ(ras.client_address(h), std::nullopt);
    EXPECT_EQ(ras.statistics(h), std::nullopt);
    EXPECT_EQ(values().back(), kRasConnected);   // a drop is not reported by the dial notifier
    EXPECT_EQ(ras.hang_up(h), 0u);                // the handle is still released by a hang-up
    // Only the first hang-up releases the handle; a second one gets 6.
    EXPECT_EQ(ras.hang_up(h), 6u);
}

TEST_F(RasFixture, HangUpDuringTheDialCancelsWhatWasToCome) {
    const std::uint64_t h = dial_to("127.0.1.5");
    // By 1000 ms four steps have fired, up to authenticate; hanging up then cancels the steps due
    // at 1800 and 2000 ms.
    loop.run_for(1000);
    const std::size_t seen = events.size();
    EXPECT_EQ(ras.hang_up(h), 0u);
    EXPECT_EQ(ras.status(h), kRasNoConnection);
    loop.run_for(10000);
    EXPECT_EQ(events.size(), seen);
    EXPECT_EQ(ras.status(h), kRasNoConnection);
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_EQ(ras.hang_up(h), 6u);
    // Unknown handles, including 0, answer no connection rather than an error.
    EXPECT_EQ(ras.status(0), kRasNoConnection);
    EXPECT_EQ(ras.status(0xdead), kRasNoConnection);
}

TEST_F(RasFixture, HangUpFromTheNotifierIsSafe) {
    ras.set_notifier([this](std::uint64_t h, std::uint32_t v) {
        events.push_back({loop.elapsed_ms(), h, v});
        // The hang-up runs inside the dialer's own report at 600 ms; the steps from 1000 ms on
        // must not follow.
        if (v == kRasDeviceConnected) ras.hang_up(h);
    });
    const std::uint64_t h = dial_to("127.0.1.5");
    loop.run_for(5000);
    EXPECT_EQ(values(), (std::vector<std::uint32_t>{kRasOpenPort, kRasConnectDevice, kRasDeviceConnected}));
    EXPECT_EQ(ras.status(h), kRasNoConnection);
}

TEST_F(RasFixture, CountersWrapAtThirtyTwoBits) {
    SimRasDialer::Script wrap;
    wrap.sent_per_second = 1000;
    wrap.received_per_second = 500;
    // Sent starts 999 below 2^32 − 1; after 2 s at 1000/s it reaches 2^32 + 1000, shown as 1000.
    // Received starts at 2^32 − 1 and after 2 s at 500/s reaches 2^32 + 999, shown as 999.
    wrap.sent_start = 0xFFFFFFFFull - 999;
    wrap.received_start = 0xFFFFFFFFull;
    ras.script("127.0.1.3", wrap);
    const std::uint64_t h = dial_to("127.0.1.3");
    // Counting starts at connect, so at 2000 ms the counters still show their starts.
    loop.run_for(2000);
    ASSERT_TRUE(ras.statistics(h));
    EXPECT_EQ(ras.statistics(h)->bytes_sent, 0xFFFFFFFFu - 999);
    loop.run_for(2000);
    EXPECT_EQ(ras.statistics(h)->bytes_sent, 1000u);
    EXPECT_EQ(ras.statistics(h)->bytes_received, 999u);
}

TEST_F(RasFixture, EntryNamesAreCheckedAsWindowsDoes) {
    // An existing entry name is needed for the duplicate case.
    ASSERT_EQ(ras.set_entry("0101123", RasEntry{}), 0u);
    const struct {
        std::string name;
        std::uint32_t expected;
    } cases[] = {
        {"0101123", 183},  {"", 123},      {"01011234", 0},    {"连接 1", 0},      {"a/b", 123},   {"a\\b", 123},
        {"a:b", 123},      {"a*b", 123},   {"a?b", 123},       {"a\"b", 123},      {"a<b", 123},   {"a>b", 123},
        {"a|b", 123},      {".hidden", 123}, {"tab\tname", 123}, {std::string(256, 'x'), 0},
        {std::string(257, 'x'), 123},
    };
    for (const auto& c : cases) EXPECT_EQ(ras.validate_entry_name(c.name), c.expected) << c.name;
    // set_entry checks names the same way and stores nothing on refusal.
    EXPECT_EQ(ras.set_entry("a/b", RasEntry{}), 123u);
    EXPECT_EQ(ras.entries(), (std::vector<std::string>{"0101123"}));
}

TEST_F(RasFixture, PhonebookHoldsWhatWasWrittenAndFailsOnRequest) {
    RasEntry e;
    e.device_name = "WAN 微型端口 (L2TP)";
    e.vpn_strategy = kVpnStrategyL2tpOnly;
    e.phone_number = "127.0.1.4";
    ASSERT_EQ(ras.set_entry("0101", e), 0u);
    ASSERT_NE(ras.entry("0101"), nullptr);
    // The stored entry compares equal to what was written.
    EXPECT_EQ(*ras.entry("0101"), e);
    RasCredentials out;
    // Stale values show that the call overwrites its output.
    out = {"stale", "stale"};
    EXPECT_EQ(ras.get_credentials("0101", out), 0u);   // none stored yet: empty ones
    EXPECT_EQ(out, RasCredentials{});
    EXPECT_EQ(ras.set_credentials("0101", {"radiusyun05\\bob", "bobpass1"}), 0u);
    EXPECT_EQ(ras.get_credentials("0101", out), 0u);
    EXPECT_EQ(out, (RasCredentials{"radiusyun05\\bob", "bobpass1"}));
    EXPECT_EQ(ras.credentials("0101"), std::optional<RasCredentials>(out));
    // Unknown entries give 623 for credentials and for dialing, and a refused dial leaves the
    // handle at 0.
    EXPECT_EQ(ras.set_credentials("nope", out), 623u);
    std::uint64_t h = 0;
    EXPECT_EQ(ras.dial("nope", out, h), 623u);
    EXPECT_EQ(h, 0u);

    // Each fail_ field makes its call return that code, and the failed calls change nothing: no
    // entry, the old credentials, the caller's output untouched, no handle and no recorded dial.
    ras.fail_set_entry = 621;
    ras.fail_set_credentials = 635;
    ras.fail_get_credentials = 5;
    ras.fail_dial = 633;
    EXPECT_EQ(ras.set_entry("0102", e), 621u);
    EXPECT_EQ(ras.entry("0102"), nullptr);
    EXPECT_EQ(ras.set_credentials("0101", {"x", "y"}), 635u);
    EXPECT_EQ(ras.credentials("0101"), std::optional<RasCredentials>(out));
    RasCredentials untouched{"keep", "keep"};
    EXPECT_EQ(ras.get_credentials("0101", untouched), 5u);
    EXPECT_EQ(untouched, (RasCredentials{"keep", "keep"}));
    EXPECT_EQ(ras.dial("0101", out, h), 633u);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(ras.dials.empty());

    // With fail_delete set, the first delete fails with 621 and keeps the entry; the next
    // succeeds, and deleting again gives 623, which the call log records.
    ras.fail_delete = 1;
    EXPECT_EQ(ras.delete_entry("0101"), 621u);
    EXPECT_NE(ras.entry("0101"), nullptr);
    EXPECT_EQ(ras.delete_entry("0101"), 0u);
    EXPECT_EQ(ras.entry("0101"), nullptr);
    EXPECT_EQ(ras.delete_entry("0101"), 623u);
    EXPECT_EQ(ras.calls.back(), "delete 0101 -> 623");
}

// The record names the dial and the user; of the password there is nothing,
// not even a digest (an unsalted MD5 of a password gives the password back to
// anyone with a table of digests).
TEST_F(RasFixture, DialRecordHoldsNothingOfThePassword) {
    test::PlainMd5 md5;
    SimFiles files;
    // The record goes to a simulated file; each dial appends one CRLF-ended line.
    ras.set_dial_record(SimRasDialer::file_record(files, "C:\\qz\\qzadsl-demo-dials.log"));
    RasEntry e;
    e.device_name = "WAN Miniport (PPTP)";
    e.phone_number = "127.0.1.5";
    e.options = kRasOptionsEnhanced;
    e.encryption_type = kEncryptionRequireMax;
    ASSERT_EQ(ras.set_entry("0101", e), 0u);
    std::uint64_t h = 0;
    ASSERT_EQ(ras.dial("0101", {"demo", "s3cret-pw"}, h), 0u);
    ASSERT_EQ(ras.dial("0101", {"demo", "other"}, h), 0u);
    const std::string log = files.files["C:\\qz\\qzadsl-demo-dials.log"];
    const std::size_t first_end = log.find("\r\n");
    ASSERT_NE(first_end, std::string::npos);
    const std::string first = log.substr(0, first_end);
    // Everything after the first tab is fixed text built from the entry and the user name.
    EXPECT_EQ(first.substr(first.find('\t')),
              "\tentry=0101\tserver=127.0.1.5\tdevice=vpn:WAN Miniport (PPTP)\tstrategy=2"
              "\toptions=0x21301618\tencryption=2\tuser=demo")
        << first;
    // Before the tab is a 19-character stamp with '-' at index 4, checked only by its shape since
    // it changes between runs.
    EXPECT_EQ(first[4], '-');
    EXPECT_EQ(first[19], '\t');
    // The second dial, made with another password, writes the same fields.
    EXPECT_EQ(log.substr(first_end + 2).substr(log.substr(first_end + 2).find('\t')),
              "\tentry=0101\tserver=127.0.1.5\tdevice=vpn:WAN Miniport (PPTP)\tstrategy=2"
              "\toptions=0x21301618\tencryption=2\tuser=demo\r\n");
    for (const char* password : {"s3cret-pw", "other"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(log.find(password), std::string::npos);
        // Neither the password nor its MD5 hex digest may appear anywhere in the log.
        EXPECT_EQ(log.find(md5hex(md5, password).value()), std::string::npos);
    }
    EXPECT_EQ(log.find("password"), std::string::npos);
}

TEST_F(RasFixture, ErrorTextsNameCommonCodes) {
    EXPECT_NE(ras.error_text(691).find("password"), std::string::npos);
    EXPECT_NE(ras.error_text(800).find("VPN"), std::string::npos);
    // Codes without their own text get this general form with the number.
    EXPECT_EQ(ras.error_text(987), "Remote access error 987.");
    for (std::uint32_t code : {619u, 629u, 650u, 678u, 720u}) EXPECT_NE(ras.error_text(code), ras.error_text(987));
}

}  // namespace
}  // namespace qz
