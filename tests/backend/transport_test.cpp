/*
 * Tests the backend transport against a recording fake HTTP client: URL building per endpoint and
 * language, form encoding, the POST with primary/backup fallback, the parsing of the
 * pipe-separated discovery reply, and the node discovery that fills ClientState from it.
 * PostFixture seeds two nodes and a RecordingHttp whose handler each test sets to decide every
 * reply. DiscoverFixture builds on it and routes requests to one of two canned replies by URL. The
 * fake records each request in order, so tests check both what was sent and how many attempts were
 * made.
 */
#include <gtest/gtest.h>

#include "backend/backend.hpp"
#include "core/client_state.hpp"
#include "core/profile.hpp"
#include "support/support.hpp"
#include "backend/fake_http.hpp"

namespace qz {
namespace {

using test::RecordingHttp;

// Only the user-check, VPN-list and flush-VPN-list files get a suffix: language 2 adds _en, 3 adds
// _tw, and 0 or 1 keep the plain name. Every other endpoint ignores the language, so ipcheck with
// language 2 stays ipcheckqz168.php.
TEST(BackendUrl, LanguageVariantsOnlyForTheThreeEndpoints) {
    struct Case {
        std::string_view file;
        int lang;
        const char* url;
    } cases[] = {
        {kUsercheckFile, 0, "http://n:1/sysadmin/useradmin/usercheckqz168.php"},
        {kUsercheckFile, 1, "http://n:1/sysadmin/useradmin/usercheckqz168.php"},
        {kUsercheckFile, 2, "http://n:1/sysadmin/useradmin/usercheckqz168_en.php"},
        {kUsercheckFile, 3, "http://n:1/sysadmin/useradmin/usercheckqz168_tw.php"},
        {kVpnlistFile, 2, "http://n:1/sysadmin/useradmin/vpnlistqz168_en.php"},
        {kFlushVpnlistFile, 3, "http://n:1/sysadmin/useradmin/flushvpnlistqz168_tw.php"},
        {kIpcheckFile, 2, "http://n:1/sysadmin/useradmin/ipcheckqz168.php"},
        {kNetcheckFile, 3, "http://n:1/sysadmin/useradmin/netcheckqz168.php"},
        {kPasswordFile, 2, "http://n:1/sysadmin/useradmin/mypass_saveqz168.php"},
    };
    for (const auto& c : cases) EXPECT_EQ(backendurl("n:1", c.file, c.lang), c.url) << c.file << " " << c.lang;
}

// Each field is split at its first "=" and both sides are percent-encoded from UTF-8, with a space
// becoming "+". The later "=", "&", "+" and "%" are escaped so they cannot read as separators, and
// each CJK character becomes three %XX bytes.
TEST(FormBody, FieldsInListOrderEncodedAsUtf8) {
    EXPECT_EQ(form_body({"UserID=张三", "Upassword=a b&c=d+e%"}),
              "UserID=%E5%BC%A0%E4%B8%89&Upassword=a+b%26c%3Dd%2Be%25");
    // Never re-sorted; a field text without "=" is sent as a bare name.
    EXPECT_EQ(form_body({"z=1", "a=2", "m"}), "z=1&a=2&m");
    // An empty value keeps its "=", and of "-._*~" only "~" is escaped.
    EXPECT_EQ(form_body({"k=", "x=-._*~"}), "k=&x=-._*%7E");
    EXPECT_EQ(form_body({}), "");
}

// Each test starts from a fresh ClientState with a distinct primary and backup node, so any
// promotion shows in the asserts.
struct PostFixture : ::testing::Test {
    ClientState state;
    RecordingHttp http;
    test::Utf8Codec codec;
    void SetUp() override {
        state.PrimaryNode = "10.0.0.1:80";
        state.BackupNode = "10.0.0.2:80";
    }
};

// Without fallback, one request goes to the primary node. The fields keep their given order (b
// before a), and the timeout argument becomes the read timeout.
TEST_F(PostFixture, SendsIndyDefaultsAndTheReadTimeout) {
    http.handler = [](const HttpRequest&) { return RecordingHttp::reply("ok"); };
    EXPECT_EQ(backendpost(state, http, codec, kIpcheckFile, {"b=2", "a=1"}, 4000, false), "ok");
    ASSERT_EQ(http.requests.size(), 1u);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "http://10.0.0.1:80/sysadmin/useradmin/ipcheckqz168.php");
    EXPECT_EQ(r.user_agent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.read_timeout_ms, 4000);
    EXPECT_EQ(r.body, "b=2&a=1");
    // Exactly these two headers in this order; any extra header fails the size check.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/x-www-form-urlencoded"}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Accept", "text/html, */*"}));
}

// Status 0 from the primary means no answer, so the same body is resent to the backup with the
// same timeout.
TEST_F(PostFixture, FallbackMovesPrimaryToBackupOnSuccess) {
    http.handler = [](const HttpRequest& r) {
        return r.url.find("10.0.0.1") != std::string::npos ? RecordingHttp::status(0) : RecordingHttp::reply("fine");
    };
    EXPECT_EQ(backendpost(state, http, codec, kUsercheckFile, {"UserID=u"}, 2000, true), "fine");
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, "http://10.0.0.2:80/sysadmin/useradmin/usercheckqz168.php");
    EXPECT_EQ(http.requests[1].body, http.requests[0].body);
    EXPECT_EQ(http.requests[1].read_timeout_ms, 2000);
    EXPECT_EQ(state.PrimaryNode, "10.0.0.2:80");
    EXPECT_EQ(state.BackupNode, "10.0.0.2:80");
}

// The post a worker runs writes no state: it says which node answered, and
// the window thread adopts it.
TEST_F(PostFixture, AWorkersPostNamesTheAnsweringNodeAndLeavesTheStateAlone) {
    http.handler = [](const HttpRequest& r) {
        return r.url.find("10.0.0.1") != std::string::npos ? RecordingHttp::status(0) : RecordingHttp::reply("fine");
    };
    // backend_post gets only this snapshot; state still names the old primary until
    // adopt_answering_node runs.
    const PostNodes nodes = post_nodes(state);
    PostReply reply = backend_post(http, codec, nodes, kUsercheckFile, {"UserID=u"}, 2000, true);
    EXPECT_EQ(reply.body, "fine");
    EXPECT_EQ(reply.answered_by, "10.0.0.2:80");
    EXPECT_TRUE(reply.by_backup);
    EXPECT_EQ(state.PrimaryNode, "10.0.0.1:80");
    adopt_answering_node(state, reply);
    EXPECT_EQ(state.PrimaryNode, "10.0.0.2:80");

    // The new primary now answers first time, so by_backup is false and adopting the reply changes
    // nothing.
    http.handler = [](const HttpRequest&) { return RecordingHttp::reply("ok"); };
    reply = backend_post(http, codec, post_nodes(state), kUsercheckFile, {}, 2000, true);
    EXPECT_EQ(reply.answered_by, "10.0.0.2:80");
    EXPECT_FALSE(reply.by_backup);
    adopt_answering_node(state, reply);
    EXPECT_EQ(state.PrimaryNode, "10.0.0.2:80");
}

// Status 500 counts as a failure just like no answer: the backup is tried and promoted.
TEST_F(PostFixture, AnErrorStatusAlsoFallsBack) {
    http.handler = [](const HttpRequest& r) {
        return r.url.find("10.0.0.1") != std::string::npos ? RecordingHttp::status(500) : RecordingHttp::reply("x");
    };
    EXPECT_EQ(backendpost(state, http, codec, kUsercheckFile, {}, 2000, true), "x");
    EXPECT_EQ(state.PrimaryNode, "10.0.0.2:80");
}

// No handler is set here. Both attempts are recorded, the result is empty, and neither node slot
// changes.
TEST_F(PostFixture, BothNodesDownReadsEmptyAndKeepsTheNodes) {
    EXPECT_EQ(backendpost(state, http, codec, kUsercheckFile, {"UserID=u"}, 2000, true), "");
    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(state.PrimaryNode, "10.0.0.1:80");
    EXPECT_EQ(state.BackupNode, "10.0.0.2:80");
}

TEST_F(PostFixture, NoFallbackMeansOneAttempt) {
    EXPECT_EQ(backendpost(state, http, codec, kStatuscheckFile, {}, 2000, false), "");
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(PostFixture, ReplyIsKeptWhole) {
    http.handler = [](const HttpRequest&) { return RecordingHttp::reply("error\r\n"); };
    EXPECT_EQ(backendpost(state, http, codec, kUsercheckFile, {}, 2000, true), "error\r\n");
}

// A label for failure messages, the raw reply, and the seven expected fields in the order used by
// DiscoveryReply.
struct DiscoveryCase {
    const char* what;
    const char* reply;
    DiscoveryReply expected;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FieldsByPosition) {
    const auto& c = GetParam();
    const auto d = parse_discovery(c.reply);
    EXPECT_EQ(d.PublicIp, c.expected.PublicIp) << c.what;
    EXPECT_EQ(d.DirectRouteIp, c.expected.DirectRouteIp) << c.what;
    EXPECT_EQ(d.LatestVersion, c.expected.LatestVersion) << c.what;
    EXPECT_EQ(d.UpdateMode, c.expected.UpdateMode) << c.what;
    EXPECT_EQ(d.StatusIntervalMs, c.expected.StatusIntervalMs) << c.what;
    EXPECT_EQ(d.node, c.expected.node) << c.what;
    EXPECT_EQ(d.DownloadUrl, c.expected.DownloadUrl) << c.what;
}

// The reply is split on "|" with empty fields dropped, so later fields slide left. The first field
// splits on "-" into the two addresses, and the second into version, mode, an unused part and
// interval. The fourth field is the download link, unwrapped from parentheses when it has them; a
// fifth field is ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, Discovery,
    ::testing::Values(
        DiscoveryCase{"well formed",
                      "1.2.3.4-5.6.7.8|16.8-1-x-218000|127.0.0.1:8006|(http://h/d.exe)|r",
                      {"1.2.3.4", "5.6.7.8", "16.8", "1", "218000", "127.0.0.1:8006", "http://h/d.exe"}},
        DiscoveryCase{"download without parentheses is taken whole",
                      "a-b|v-m-i-s|n|http://h/d.exe|",
                      {"a", "b", "v", "m", "s", "n", "http://h/d.exe"}},
        DiscoveryCase{"empty first field shifts the rest left",
                      "|16.8-1-x-9|n:1|(u)|r",
                      {"16.8", "1", "n:1", "", "", "(u)", "r"}},
        DiscoveryCase{"empty middle field shifts too",
                      "a-b||n:1|(u)|r",
                      {"a", "b", "n:1", "", "", "(u)", "r"}},
        DiscoveryCase{"missing fields come out empty", "a-b", {"a", "b", "", "", "", "", ""}},
        DiscoveryCase{"version block short", "a-b|16.9|n", {"a", "b", "16.9", "", "", "n", ""}}));

// An empty reply text stands for a node that does not answer (status 0). Any URL other than the
// first discovery address gets second_reply.
struct DiscoverFixture : PostFixture {
    const Profile& profile = build_profile();
    std::string first_reply, second_reply;
    void SetUp() override {
        PostFixture::SetUp();
        http.handler = [this](const HttpRequest& r) {
            const std::string& body = r.url == profile.first_discovery_url() ? first_reply : second_reply;
            return body.empty() ? RecordingHttp::status(0) : RecordingHttp::reply(body);
        };
    }
};

// Only the first address answers, with one GET. Its node becomes the primary, the profile's second
// node host becomes the backup, and mode "3" reads as Forced.
TEST_F(DiscoverFixture, FirstNodeAnswers) {
    first_reply = "9.9.9.9-8.8.8.8|16.9-3-x-60000|node.a:81|(http://dl/x)|";
    ASSERT_TRUE(discovernodes(state, profile, http, codec));
    EXPECT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].method, "GET");
    EXPECT_EQ(state.PrimaryNode, "node.a:81");
    EXPECT_EQ(state.BackupNode, profile.second_node_host);
    EXPECT_EQ(state.PublicIp, "9.9.9.9");
    EXPECT_EQ(state.DirectRouteIp, "8.8.8.8");
    EXPECT_EQ(state.LatestVersion, "16.9");
    EXPECT_EQ(state.UpdateMode, UpdateKind::Forced);
    EXPECT_EQ(state.StatusIntervalMs, 60000);
    EXPECT_EQ(state.DownloadUrl, "http://dl/x");
}

// The announced update mode and report interval become values when they are
// taken over: only "3" forces the download; an interval that is not a whole
// number of at least 30 s is none (the report timer keeps its own).
TEST_F(DiscoverFixture, TheModeAndTheIntervalAreTakenAsValues) {
    const struct Case {
        const char* version_block;
        UpdateKind mode;
        std::optional<int> interval;
    } cases[] = {
        {"16.9-3-x-1000", UpdateKind::Forced, std::nullopt},
        {"16.9-3-x-1", UpdateKind::Forced, std::nullopt},
        {"16.9-3-x-29999", UpdateKind::Forced, std::nullopt},
        {"16.9-3-x-30000", UpdateKind::Forced, 30000},
        {"16.9-1-x-218000", UpdateKind::Offered, 218000},
        {"16.9-3 -x- 60000", UpdateKind::Offered, 60000},
        {"16.9-03-x-abc", UpdateKind::Offered, std::nullopt},
        {"16.9-1-x-0", UpdateKind::Offered, std::nullopt},
        {"16.9-3-x-99999999999", UpdateKind::Forced, std::nullopt},
    };
    // Presetting Forced and 7 proves the fields are overwritten. "3 " with a space and "03" give
    // Offered, while " 60000" still parses. An interval of 99999999999, too large for int, gives
    // none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version_block);
        state.UpdateMode = UpdateKind::Forced;
        state.StatusIntervalMs = 7;
        first_reply = std::string("9.9.9.9-8.8.8.8|") + c.version_block + "|node.a:81|(http://dl/x)|";
        ASSERT_TRUE(discovernodes(state, profile, http, codec));
        EXPECT_EQ(state.UpdateMode, c.mode);
        EXPECT_EQ(state.StatusIntervalMs, c.interval);
    }
}

// A reply whose node is not a plain host or host:port (a scheme, a path, a
// user part, a space, a port out of range) counts as no reply: the next
// discovery address is asked, and when its reply fails too, discovery fails
// and nothing of either reply is taken.
TEST_F(DiscoverFixture, NodeThatIsNoPlainHostAndPortIsNoReply) {
    // Besides the kinds named above: an empty host or port, two ports, a bracketed host, a
    // backslash, "?" or "#", and a host starting with "." or "-".
    const char* forged[] = {"http://evil.example:80", "evil.example/x", "evil.example:80/x", "user@evil.example:80",
                            "evil.example :80", "evil.example:0", "evil.example:65536", "evil.example:8o",
                            "evil.example:", ":80", "evil.example:80:81", "[::1]:80", "evil.example\\x", "",
                            "evil.example?x=1", "evil.example#x", ".evil.example", "-evil"};
    for (const char* node : forged) {
        SCOPED_TRACE(node);
        const std::string reply = std::string("6.6.6.6-192.168.1.0|16.9-3-x-60000|") + node + "|(http://dl/x)|";
        // Each node text is tried with a good second reply, which must then be taken, and with
        // both replies bad, which must fail.
        for (bool second_too : {false, true}) {
            // State and the request log are reset each round, so the two-request count refers to
            // this round only.
            state = ClientState{};
            state.PrimaryNode = "10.0.0.1:80";
            http.requests.clear();
            first_reply = reply;
            second_reply = second_too ? reply : "1.1.1.1-2.2.2.2|16.8-1-x-60000|node.b:82|(u)|";
            if (second_too) {
                EXPECT_FALSE(discovernodes(state, profile, http, codec));
                EXPECT_EQ(state.PrimaryNode, "10.0.0.1:80");
                EXPECT_EQ(state.PublicIp, "");
                EXPECT_EQ(state.DirectRouteIp, "");
            } else {
                ASSERT_TRUE(discovernodes(state, profile, http, codec));
                EXPECT_EQ(state.PrimaryNode, profile.second_node_host);
                EXPECT_EQ(state.BackupNode, "node.b:82");
                EXPECT_EQ(state.PublicIp, "1.1.1.1");
            }
            EXPECT_EQ(http.requests.size(), 2u);
        }
    }
    // Counter-checks: names, dotted addresses, inner hyphens and ports 1 and 65535 pass
    // plain_node.
    for (const char* node : {"node.a:81", "127.0.0.1:8006", "node-a.example.com", "h:65535", "h:1"})
        EXPECT_TRUE(plain_node(node)) << node;
}

// What the service sends to be shown (the account text, the public address)
// is shown as one line of plain text of bounded length.
TEST(ServiceText, ShownAsPlainTextOfBoundedLength) {
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"有效期至2099-12-31", 100, "有效期至2099-12-31"},
        {"a\r\nb\tc\x01" "d\x7f", 100, "a  b c d "},
        {"abcdef", 3, "abc"},
        {"有效期至", 2, "有效"},
        {"x\xE2\x80\xAE" "y\xC2\x85" "z", 100, "x y z"},
        {"bad\xE6\x9C", 100, "bad??"},
        {std::string(5000, 'a'), 200, std::string(200, 'a')},
    };
    // Control characters and CR/LF become one space each, and a cut-off multibyte sequence becomes
    // one "?" per byte. The limit counts characters, not bytes: a limit of 2 keeps two CJK
    // characters.
    for (const auto& c : cases) EXPECT_EQ(shown_service_text(c.in, c.max), c.out) << c.in;
}

// The first address gets status 0, so the second is asked; its host becomes the primary and its
// announced node the backup.
TEST_F(DiscoverFixture, SecondNodeWhenTheFirstIsSilent) {
    second_reply = "1.1.1.1-2.2.2.2|16.8-1-x-5|node.b:82|(u)|";
    ASSERT_TRUE(discovernodes(state, profile, http, codec));
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, profile.second_discovery_url());
    EXPECT_EQ(state.PrimaryNode, profile.second_node_host);
    EXPECT_EQ(state.BackupNode, "node.b:82");
    EXPECT_EQ(state.PublicIp, "1.1.1.1");
}

// Neither reply is set, so discovery returns false and leaves the seeded primary and the empty
// public address.
TEST_F(DiscoverFixture, BothSilentFailsAndLeavesTheState) {
    EXPECT_FALSE(discovernodes(state, profile, http, codec));
    EXPECT_EQ(state.PrimaryNode, "10.0.0.1:80");
    EXPECT_EQ(state.PublicIp, "");
}

// Only an http or https address with a host passes, in either letter case. Local paths, file URLs,
// commands and a text with a quote and "&" are refused.
TEST(WebAddress, OnlyHttpAddressesGoToTheShell) {
    EXPECT_TRUE(is_web_address("http://127.0.0.1:8000/client.exe"));
    EXPECT_TRUE(is_web_address("HTTPS://host/x"));
    EXPECT_FALSE(is_web_address(""));
    EXPECT_FALSE(is_web_address("http://"));
    EXPECT_FALSE(is_web_address("C:\\Windows\\system32\\calc.exe"));
    EXPECT_FALSE(is_web_address("file:///C:/x.exe"));
    EXPECT_FALSE(is_web_address("cmd /c del x"));
    EXPECT_FALSE(is_web_address("http://h/\" & calc"));
}

}  // namespace
}  // namespace qz
