// The stand-in service over real loopback HTTP: every endpoint, the fault
// modes, the request log, persistence across a restart and bad input.
#include <gtest/gtest.h>

#include <regex>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include "core/profile.hpp"
#include "core/text.hpp"
#include "platform/posix/openssl_md5.hpp"
#include "service_process.hpp"
#include "wire.hpp"

namespace {

using namespace qzsvc_test;

// Tokens and separators as the service sends them. The status endpoint answers kOverLimit,
// kExpired or kUsedUp instead of "ok", depending on the account. kOwn is the entire pre-dial reply
// for a line that uses the account's own credentials. kSepIssued and kSepIssuedUser split pre-dial
// replies into exactly two pieces. The two separators differ only in their last character.
const std::string kOverLimit = "9c41e07a5b3f28d6e1a4c09b7f3e2a17";
const std::string kExpired = "9c41e07a5b3f28d6e1a4c09b7f3e2a15";
const std::string kUsedUp = "9c41e07a5b3f28d6e1a4c09b7f3e2a16";
const std::string kOwn = "b7e2d04k9a6ce31f57d8b0e4a2c9f61d";
const std::string kSepIssued = "5d93c7e0b2a64f18d0e7c3b95a2f6e49";
const std::string kSepIssuedUser = "5d93c7e0b2a64f18d0e7c3b95a2f6e48";

// Parses the demo profile once, in a function-local static, and shares it across every test. When
// parsing fails it falls back to a default-constructed Profile instead of stopping here.
const qz::Profile& profile() {
    static const qz::Profile p = [] {
        auto parsed = qz::parse_profile(slurp(QZ_SOURCE_DIR "/profile/demo.profile"));
        return parsed ? *parsed : qz::Profile{};
    }();
    return p;
}

std::string md5(std::string_view s) {
    // One hasher is built on first use and reused by every call in every test.
    static const qz::OpenSslMd5 m;
    return qz::md5hex(m, s).value();
}

// The digests as the client derives them from the trimmed name and password.
std::string viewstr(const std::string& user, const std::string& pass) {
    // Chains three MD5s over the name and password joined with no separator, so "ab"+"c" and
    // "a"+"bc" give the same digest. It then drops the first viewstr_drop hex characters, hashes
    // the rest again and keeps 8 characters. This is the viewstr query value the line-list
    // endpoint checks.
    return md5(md5(md5(user + pass)).substr(profile().viewstr_drop)).substr(0, 8);
}
std::string checkcode(const std::string& user, const std::string& pass) {
    // Hashes the name and the password separately, each with its own login salt, and joins them
    // with session_salt_a. The result mixes both credentials, so a code built for another password
    // is refused even with the right password in the form.
    std::string a = md5(md5(md5(user) + profile().login_user_salt) + md5(md5(pass) + profile().login_pass_salt) +
                        profile().session_salt_a);
    // The second digest is derived from the first; the final code hashes both around
    // checkcode_salt, so changing any salt changes the code.
    std::string b = md5(a + profile().session_salt_b);
    return md5(a + profile().checkcode_salt + b);
}

// Test literals are UTF-8 but the service speaks GBK. Expected replies are converted to GBK so
// bodies compare byte for byte. Replies are converted back to UTF-8 for prefix checks and readable
// failure messages.
std::string gbk(const std::string& utf8) { return qzsvc::from_utf8(utf8, "GBK"); }
std::string utf8(const std::string& gbk_bytes) { return qzsvc::to_utf8(gbk_bytes, "GBK"); }

// Builds a url-encoded body with fields in the order given. Only values are escaped, never keys.
// Letters, digits and "-_." pass through; every other byte becomes an uppercase %XX, so " demo "
// is sent as "%20demo%20", never with '+'.
std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += k + '=';
        // Reads bytes as unsigned char, so bytes above 0x7F reach isalnum as non-negative values
        // and print as two hex digits.
        for (unsigned char c : v) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                out += static_cast<char>(c);
            } else {
                // Four bytes hold '%', two hex digits and the terminator.
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
    }
    return out;
}

// The field names the account-check endpoints read.
std::string login_form(const std::string& user, const std::string& pass) {
    return form({{"UserID", user}, {"Upassword", pass}});
}

std::string predial_form(const std::string& server, const std::string& user, const std::string& pass,
                         const std::string& code) {
    // The server address picks the line; the check code must match the name and password sent with
    // it.
    return form({{"serverip", server}, {"username", user}, {"Upassword", pass}, {"checkcode", code}});
}

std::string status_form(const std::string& user, const std::string& uniqueid, long long onlinetime) {
    // Only the account, session id and online time vary. The addresses and byte counters are
    // fixed. StatusReportTokensFollowTheAccount passes 570 * 60000 to use up 570 minutes.
    return form({{"serverip", "127.0.1.1"}, {"userpeerip", "127.0.0.1"}, {"clientip", "10.8.0.7"},
                 {"uniqueid", uniqueid}, {"username", user}, {"xmitdata", "1024"}, {"recvdata", "4096"},
                 {"onlinetime", std::to_string(onlinetime)}});
}

std::string stop_form(const std::string& user, const std::string& uniqueid, long long onlinetime) {
    // Unlike the status report, it has no userpeerip, uses the loopback address as clientip and
    // sends larger counters.
    return form({{"serverip", "127.0.1.1"}, {"clientip", "127.0.0.1"}, {"uniqueid", uniqueid}, {"username", user},
                 {"xmitdata", "2048"}, {"recvdata", "8192"}, {"onlinetime", std::to_string(onlinetime)}});
}

// Keeps empty pieces, so n separators always give n + 1 pieces. For example "a||b" split on "|"
// gives {"a", "", "b"}, and an empty text gives {""}. Tests rely on this to count fields exactly.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto k = text.find(sep, start);
        out.push_back(text.substr(start, k == std::string::npos ? std::string::npos : k - start));
        // The last piece runs to the end of the text, including a trailing empty piece after a
        // final separator.
        if (k == std::string::npos) return out;
        // Skips the whole separator, which may be longer than one character, such as "\r\n".
        start = k + sep.size();
    }
}

// Each test gets a fresh temporary directory and its own service process, so registrations,
// charges and password changes never carry over into another test.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An assertion failing in SetUp skips the test body.
        ASSERT_FALSE(dir.path().empty());
        service = std::make_unique<ServiceProcess>(dir.path());
        ASSERT_TRUE(service->start()) << service->output();
    }
    // stop() returns the process's exit status, so anything but 0 fails the test that just ran.
    void TearDown() override {
        // A crash (or a sanitizer report) while serving shows up here.
        if (service && service->running()) {
            EXPECT_EQ(service->stop(), 0) << service->output();
        }
    }
    // Stops the process and checks for a clean exit, then starts a new one on the same directory.
    // The second process therefore loads exactly what the first one persisted there.
    void restart() {
        ASSERT_EQ(service->stop(), 0);
        service = std::make_unique<ServiceProcess>(dir.path());
        ASSERT_TRUE(service->start()) << service->output();
    }
    // Returns only the body. The default file is the variant without a language suffix, which
    // replies in simplified Chinese.
    std::string login(const std::string& user, const std::string& pass, const std::string& file = "usercheckqz168.php") {
        return service->api(file, login_form(user, pass)).body;
    }

    // Declared before service, so it is destroyed after it and the directory outlives the process
    // that uses it.
    TempDir dir;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ServiceTest, DiscoveryReplyHasFiveFieldsAndFollowsTheVersionOverride) {
    // The reply has '|'-separated fields: an address pair, a version-mode string, the discovery
    // address, a download link on the account service port, and a last field checked only for
    // being non-empty.
    auto r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    ASSERT_EQ(r.status, 200);
    auto f = split(r.body, "|");
    ASSERT_EQ(f.size(), 5u) << r.body;
    EXPECT_EQ(f[0], "127.0.0.1-127.0.0.1");
    EXPECT_EQ(f[1], "16.8-1-0-60000");
    EXPECT_EQ(f[2], "127.0.0.1:" + std::to_string(service->port("discovery")));
    EXPECT_EQ(f[3], "(http://127.0.0.1:" + std::to_string(service->port("account_service")) +
                        "/qzclient168/download.htm)");
    EXPECT_FALSE(f[4].empty());

    // The second node answers discovery too.
    EXPECT_EQ(service->get("/sysadmin/useradmin/netcheckqz168.php", "second_node").body, r.body);

    // The override rewrites only the second field; "reset" restores the default string.
    ASSERT_TRUE(service->control("version?latest=16.9&mode=3"));
    EXPECT_EQ(split(service->get("/sysadmin/useradmin/netcheckqz168.php").body, "|")[1], "16.9-3-0-60000");
    ASSERT_TRUE(service->control("reset"));
    EXPECT_EQ(split(service->get("/sysadmin/useradmin/netcheckqz168.php").body, "|")[1], "16.8-1-0-60000");
}

TEST_F(ServiceTest, RolesOnTheSamePortShareOneListener) {
    // Discovery and banner share a port, while the second node and the account service have ports
    // of their own.
    EXPECT_EQ(service->port("discovery"), service->port("banner"));
    EXPECT_NE(service->port("discovery"), service->port("second_node"));
    EXPECT_NE(service->port("discovery"), service->port("account_service"));
    EXPECT_EQ(service->get("/qzclient168/top.htm", "banner").status, 200);
    auto lines = service->log_lines();
    ASSERT_FALSE(lines.empty());
    // A listener serving several roles logs them joined with '+'. back() is the banner request
    // just made.
    EXPECT_NE(lines.back().find("\"node\":\"discovery+banner\""), std::string::npos) << lines.back();
}

TEST_F(ServiceTest, AccountCheckRepliesByAccountStateAndLanguage) {
    struct Case {
        std::string file, user, pass, reply_utf8;
    } cases[] = {
        {"usercheckqz168.php", "demo", "demo1234", "有效期至2099-12-31"},
        {"usercheckqz168_tw.php", "bob", "bobpass1", "有效期至2099-12-31 剩餘570分鐘"},
        {"usercheckqz168_en.php", "bob", "bobpass1", "Valid until 2099-12-31, 570 min left"},
        {"usercheckqz168.php", " demo ", " demo1234 ", "有效期至2099-12-31"},
        {"usercheckqz168.php", "demo", "wrong", "error"},
        {"usercheckqz168.php", "nobody", "demo1234", "error"},
        {"usercheckqz168.php", "Demo", "demo1234", "error"},
        {"usercheckqz168.php", "", "", "error"},
        {"usercheckqz168_en.php", "expired", "expired1", "expire"},
        {"usercheckqz168.php", "usedup", "usedup12", "useup"},
        {"usercheckqz168.php", "overlimit", "overlimit1", "有效期至2099-12-31"},
    };
    // Compares raw GBK bytes; the failure message shows the reply converted to UTF-8.
    for (const auto& c : cases) {
        auto r = service->api(c.file, login_form(c.user, c.pass));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, gbk(c.reply_utf8)) << c.file << " " << c.user << ": " << utf8(r.body);
    }
    // The content type must name GBK so clients decode the body correctly.
    EXPECT_NE(service->api("usercheckqz168.php", login_form("demo", "demo1234")).content_type.find("GBK"),
              std::string::npos);
    // Endpoints without language variants refuse a variant.
    EXPECT_EQ(service->api("ipcheckqz168_en.php", "").status, 404);
}

// One key=value line of the line list, tagged with the section it appeared under.
struct CatalogueEntry {
    std::string area, name, value;
};

// Splits on CRLF. A "[name]" line adds name to areas, and following key=value lines are tagged
// with the latest area. Lines before any header get an empty area. areas is an out-parameter
// because entries alone cannot show a section that has no lines.
std::vector<CatalogueEntry> parse_catalogue(const std::string& doc, std::vector<std::string>& areas) {
    std::vector<CatalogueEntry> out;
    for (auto line : split(doc, "\r\n")) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            // Drops the leading '[' and the last character, assumed to be ']'.
            areas.push_back(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        // A line without '=' yields npos. Because npos + 1 wraps to 0, both name and value become
        // the whole line.
        out.push_back({areas.empty() ? "" : areas.back(), line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}

TEST_F(ServiceTest, LineListIsAnIniDocumentWithScrambledAddresses) {
    // The double "&&" is part of the query form the client sends. The log check at the end
    // confirms it reaches the service unchanged.
    std::string query = "?viewstr=" + viewstr("demo", "demo1234") + "&&viewuser=demo";
    auto r = service->get("/sysadmin/useradmin/vpnlistqz168.php" + query);
    ASSERT_EQ(r.status, 200);
    std::vector<std::string> areas;
    auto entries = parse_catalogue(utf8(r.body), areas);
    ASSERT_GE(areas.size(), 5u);
    EXPECT_EQ(areas[0], "中转加速");
    EXPECT_GE(entries.size(), 12u);
    // An area without lines is listed too.
    bool empty_area = false;
    // Sets empty_area when at least one section has no entry tagged with it.
    for (const auto& a : areas) {
        bool any = false;
        for (const auto& e : entries) any = any || e.area == a;
        empty_area = empty_area || !any;
    }
    EXPECT_TRUE(empty_area);

    bool group = false;
    for (const auto& e : entries) {
        // Each value has five comma fields. Field 0 is a scrambled address, decoded with the
        // profile's rules. Field 3 always holds a '|'. A field 3 ending in "|2" marks a group
        // line, which must carry a non-empty field 4.
        auto fields = split(e.value, ",");
        ASSERT_EQ(fields.size(), 5u) << e.name << "=" << e.value;
        std::string address = qz::decodeaddress(profile(), fields[0]);
        // Every decoded address must point back at this machine, either a 127.x address or
        // "localhost", so clients only dial the test service.
        EXPECT_TRUE(address.rfind("127.", 0) == 0 || address == "localhost") << e.name << " -> " << address;
        EXPECT_NE(fields[3].find('|'), std::string::npos);
        if (fields[3].ends_with("|2")) {
            group = true;
            EXPECT_FALSE(fields[4].empty()) << e.name;
        }
    }
    EXPECT_TRUE(group);
    EXPECT_EQ(entries[0].name, "上海电信01");
    EXPECT_EQ(qz::decodeaddress(profile(), split(entries[0].value, ",")[0]), "127.0.1.1");

    // The reload endpoint serves the same document; the variants translate names.
    EXPECT_EQ(service->get("/sysadmin/useradmin/flushvpnlistqz168.php" + query).body, r.body);
    auto en = service->get("/sysadmin/useradmin/vpnlistqz168_en.php" + query);
    // rfind(prefix, 0) == 0 tests whether the body starts with prefix. Here the English variant
    // translates both the section and the line name.
    EXPECT_EQ(en.body.rfind("[Relay]\r\nShanghai Telecom 01=", 0), 0u) << en.body.substr(0, 60);
    auto tw = utf8(service->get("/sysadmin/useradmin/flushvpnlistqz168_tw.php" + query).body);
    EXPECT_EQ(tw.rfind("[中轉加速]\r\n上海電信01=", 0), 0u);

    // The query arrived with its two ampersands.
    auto log = service->log_lines();
    // log[0] is this test's first request, because the fresh service's log starts empty.
    EXPECT_NE(log[0].find("\"query\":\"viewstr=" + viewstr("demo", "demo1234") + "&&viewuser=demo\""),
              std::string::npos)
        << log[0];
}

TEST_F(ServiceTest, LineListRefusesAWrongDigest) {
    // Cases are a made-up digest, a digest for the wrong password, an unknown user, no query at
    // all, and a name with no digest.
    for (std::string q : std::vector<std::string>{"?viewstr=00000000&&viewuser=demo", "?viewstr=" + viewstr("demo", "wrong") + "&&viewuser=demo",
                          "?viewstr=" + viewstr("ghost", "x") + "&&viewuser=ghost", "", "?viewuser=demo"}) {
        auto r = service->get("/sysadmin/useradmin/vpnlistqz168.php" + q);
        EXPECT_EQ(r.status, 403) << q;
        // No '[' means not even a section header leaked into the refusal.
        EXPECT_EQ(r.body.find('['), std::string::npos);
    }
}

TEST_F(ServiceTest, PredialCheckAnswersInTheFormOfTheLine) {
    std::string code = checkcode("demo", "demo1234");
    // Issued user name and password.
    auto r = service->api("ipcheckqz168.php", predial_form("127.0.1.1", "demo", "demo1234", code)).body;
    // Exactly two pieces means the separator appears once. The user name is base64 encoded twice;
    // the password uses the profile's scrambling.
    auto parts = split(r, kSepIssued);
    ASSERT_EQ(parts.size(), 2u) << r;
    EXPECT_EQ(qz::base64decode(qz::base64decode(parts[0])), "sh01_demo");
    EXPECT_EQ(qz::decodepassword(profile(), parts[1]), "Sh01pass!");
    // A user template in the password is filled in too.
    r = service->api("ipcheckqz168.php", predial_form("127.0.1.6", "demo", "demo1234", code)).body;
    EXPECT_EQ(qz::decodepassword(profile(), split(r, kSepIssued).at(1)), "Hf01-demo");
    // Issued user name with the account's password.
    r = service->api("ipcheckqz168.php", predial_form("127.0.1.2", "demo", "demo1234", code)).body;
    // The two separators differ only in their last character. Checking that kSepIssued is absent
    // rules out a reply of the other form being split by mistake.
    EXPECT_EQ(r.find(kSepIssued), std::string::npos);
    parts = split(r, kSepIssuedUser);
    ASSERT_EQ(parts.size(), 2u) << r;
    // The issued user name sits in the second piece here, so the first piece must not be empty.
    EXPECT_FALSE(parts[0].empty());   // a leading empty piece would shift the user name
    EXPECT_EQ(qz::base64decode(qz::base64decode(parts[1])), "sh02_demo");
    // The account's own credentials.
    EXPECT_EQ(service->api("ipcheckqz168.php", predial_form("127.0.1.5", "demo", "demo1234", code)).body, kOwn);
    // Host-name address.
    r = service->api("ipcheckqz168.php", predial_form("localhost", "demo", "demo1234", code)).body;
    EXPECT_NE(r.find(kSepIssued), std::string::npos);

    struct Bad {
        std::string server, user, pass, code, reply;
    } bad[] = {
        {"127.0.1.1", "demo", "demo1234", checkcode("demo", "other"), "error"},
        {"127.0.1.1", "demo", "demo1234", "", "error"},
        {"127.0.1.1", "demo", "wrong", checkcode("demo", "wrong"), "error"},
        {"10.9.9.9", "demo", "demo1234", code, "error"},
        {"127.0.1.250", "demo", "demo1234", code, "error"},   // a group line is not dialled itself
        {"127.0.1.1", "expired", "expired1", checkcode("expired", "expired1"), "expire"},
        {"127.0.1.1", "usedup", "usedup12", checkcode("usedup", "usedup12"), "useup"},
    };
    for (const auto& b : bad)
        EXPECT_EQ(service->api("ipcheckqz168.php", predial_form(b.server, b.user, b.pass, b.code)).body, b.reply)
            << b.server << " " << b.user;
}

TEST_F(ServiceTest, StatusReportTokensFollowTheAccount) {
    // A known account in good standing gets "ok"; the other accounts get their state token; an
    // unknown name gets "error".
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("demo", "s-demo-1", 5000)).body, "ok");
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("overlimit", "s-ol-1", 5000)).body, kOverLimit);
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("expired", "s-ex-1", 5000)).body, kExpired);
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("usedup", "s-uu-1", 5000)).body, kUsedUp);
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("nobody", "s-x", 5000)).body, "error");
    // A stop report for demo's session is answered "ok".
    EXPECT_EQ(service->api("stopcheckqz168.php", stop_form("demo", "s-demo-1", 9000)).body, "ok");

    // bob may have one computer online: a second session is over the limit
    // until the first one stops.
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "s-bob-1", 1000)).body, "ok");
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "s-bob-2", 1000)).body, kOverLimit);
    EXPECT_EQ(service->api("stopcheckqz168.php", stop_form("bob", "s-bob-1", 2000)).body, "ok");
    EXPECT_EQ(service->api("stopcheckqz168.php", stop_form("bob", "s-bob-2", 2000)).body, "ok");
    // Both sessions have stopped, so a third id is the only one online.
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "s-bob-3", 1000)).body, "ok");
    // Reported online time uses up bob's 600 minutes (30 were used before).
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "s-bob-3", 570LL * 60000)).body, kUsedUp);
    // The used time also reaches the login check, which now says "useup".
    EXPECT_EQ(login("bob", "bobpass1"), "useup");
}

TEST_F(ServiceTest, StatusReplyOverrideAndResetOfSessions) {
    // Each token for every account, with characters around it, or for one
    // account only; the stop report is not touched.
    struct Case {
        // A control query, followed by what demo's and bob's status reports must then return.
        std::string control;
        std::string demo_reply, bob_reply;
    } cases[] = {
        {"status?reply=overlimit", kOverLimit, kOverLimit},
        {"status?reply=expired", kExpired, kExpired},
        {"status?reply=usedup", kUsedUp, kUsedUp},
        {"status?reply=expired&pad=%20x", " x" + std::string(kExpired) + " x", " x" + std::string(kExpired) + " x"},
        {"status?reply=usedup&user=bob", "ok", kUsedUp},
        {"status?reply=none", "ok", "ok"},
    };
    // Each round uses a new demo session id and stops it afterwards, so demo never has two
    // sessions open. bob reuses "o-bob" every round, so exactly one bob session stays open after
    // the loop.
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(service->control(c.control)) << c.control;
        ++n;
        EXPECT_EQ(service->api("statuscheckqz168.php", status_form("demo", "o-demo-" + std::to_string(n), 1000)).body,
                  c.demo_reply)
            << c.control;
        EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "o-bob", 1000)).body, c.bob_reply)
            << c.control;
        // The override never changes the stop reply.
        EXPECT_EQ(service->api("stopcheckqz168.php", stop_form("demo", "o-demo-" + std::to_string(n), 1000)).body, "ok");
    }
    // An unknown reply name is refused with 400 rather than accepted and ignored.
    EXPECT_EQ(service->get("/__control/status?reply=other").status, 400);

    // An unfinished session of bob's puts a second one over his limit until
    // a reset forgets it; the reset also clears the override.
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "r-bob-1", 1000)).body, kOverLimit);
    ASSERT_TRUE(service->control("status?reply=expired"));
    ASSERT_TRUE(service->control("reset"));
    // "ok" rather than kExpired shows the reset cleared the override too, not only the open
    // sessions.
    EXPECT_EQ(service->api("statuscheckqz168.php", status_form("bob", "r-bob-2", 1000)).body, "ok");
}

TEST_F(ServiceTest, RegistrationCreatesAnAccountThatSurvivesARestart) {
    auto reg = [&](const std::string& user, const std::string& p1, const std::string& p2, const std::string& qq) {
        // The user and password fields come first; the remaining machine-identity fields use fixed
        // values.
        return service
            ->api("user_self_new_saveqz168.php",
                  form({{"UserID", user}, {"Upassword", p1}, {"Upassword2", p2}, {"User_True", ""},
                        {"User_Mobile", ""}, {"Email_Address", ""}, {"User_QQ", qq}, {"User_Address", ""},
                        {"usersid", "S-1-5-21-1-2-3-1001"}, {"usermac", "00-11-22-33-44-55"},
                        {"userpcname", "DESKTOP1"}, {"userosname", "Windows 10 Pro (64)"}}))
            .body;
    };
    // "ok" creates the account. "2" means the name exists, whether just registered or seeded like
    // demo. "error" covers a name with an underscore, a short password, mismatched passwords and
    // an empty QQ field.
    EXPECT_EQ(reg("newbie1", "secret12", "secret12", "12345"), "ok");
    EXPECT_EQ(reg("newbie1", "secret12", "secret12", "12345"), "2");
    EXPECT_EQ(reg("demo", "secret12", "secret12", "12345"), "2");
    EXPECT_EQ(reg("new_bie", "secret12", "secret12", "12345"), "error");
    EXPECT_EQ(reg("newbie2", "short", "short", "12345"), "error");
    EXPECT_EQ(reg("newbie2", "secret12", "secret13", "12345"), "error");
    EXPECT_EQ(reg("newbie2", "secret12", "secret12", ""), "error");
    EXPECT_EQ(utf8(login("newbie1", "secret12")).rfind("有效期至", 0), 0u);

    ASSERT_TRUE(service->control("registration?open=0"));
    // With registration closed, a request that would otherwise succeed gets "1".
    EXPECT_EQ(reg("newbie3", "secret12", "secret12", "12345"), "1");

    restart();
    // The account registered before the restart was persisted and loaded again.
    EXPECT_EQ(utf8(login("newbie1", "secret12")).rfind("有效期至", 0), 0u);
    // The line list accepts the new account's digest.
    EXPECT_EQ(service->get("/sysadmin/useradmin/vpnlistqz168.php?viewstr=" + viewstr("newbie1", "secret12") +
                           "&&viewuser=newbie1")
                  .status,
              200);
}

TEST_F(ServiceTest, RechargeAddsTheCardOnceAndSurvivesARestart) {
    auto charge = [&](const std::string& user, const std::string& pass, const std::string& card,
                      const std::string& cardpass) {
        // Charges go to the account service node, not the discovery listener.
        return service
            ->api("reckon_new_saveqz168.php",
                  form({{"UserID", user}, {"Upassword", pass}, {"mycardid", card}, {"mycardpass", cardpass}}),
                  "account_service")
            .body;
    };
    // "1" means bad credentials, whether a wrong password or an unknown user. "2" means the card
    // is rejected: unknown id, wrong card password or already used. "3" means the card has
    // expired.
    EXPECT_EQ(charge("expired", "wrong", "100000000000000001", "qzcard000001"), "1");
    EXPECT_EQ(charge("ghost", "expired1", "100000000000000001", "qzcard000001"), "1");
    EXPECT_EQ(charge("expired", "expired1", "199999999999999999", "qzcard000001"), "2");
    EXPECT_EQ(charge("expired", "expired1", "100000000000000001", "qzcard000002"), "2");
    EXPECT_EQ(charge("expired", "expired1", "100000000000000004", "qzcard000004"), "2");   // already used
    EXPECT_EQ(charge("expired", "expired1", "100000000000000003", "qzcard000003"), "3");   // card expired
    // None of the failed charges changed the account's state.
    EXPECT_EQ(login("expired", "expired1"), "expire");
    EXPECT_EQ(charge("expired", "expired1", "100000000000000001", "qzcard000001"), "ok");
    // A card spent by one account is refused for every other account.
    EXPECT_EQ(charge("demo", "demo1234", "100000000000000001", "qzcard000001"), "2");     // spent now
    EXPECT_EQ(utf8(login("expired", "expired1")).rfind("有效期至", 0), 0u);
    // Minutes lift a used-up account.
    EXPECT_EQ(charge("usedup", "usedup12", "100000000000000005", "qzcard000005"), "ok");
    // The card's minutes lift the used-up account, giving exactly 120 minutes left.
    EXPECT_EQ(utf8(login("usedup", "usedup12")), "有效期至2099-12-31 剩余120分钟");

    restart();
    // Both the renewed validity and the spent card survive the restart.
    EXPECT_EQ(utf8(login("expired", "expired1")).rfind("有效期至", 0), 0u);
    EXPECT_EQ(charge("demo", "demo1234", "100000000000000001", "qzcard000001"), "2");
}

TEST_F(ServiceTest, PasswordChangeTakesEffectAndSurvivesARestart) {
    auto change = [&](const std::string& user, const std::string& old, const std::string& p1, const std::string& p2) {
        return service
            ->api("mypass_saveqz168.php",
                  form({{"UserID", user}, {"Upassword", old}, {"Upassword1", p1}, {"Upassword2", p2}}))
            .body;
    };
    // "1" means bad credentials; "error" means a new password that is too short or whose two
    // copies differ.
    EXPECT_EQ(change("demo", "wrong", "newpass1", "newpass1"), "1");
    EXPECT_EQ(change("ghost", "demo1234", "newpass1", "newpass1"), "1");
    EXPECT_EQ(change("demo", "demo1234", "new", "new"), "error");
    EXPECT_EQ(change("demo", "demo1234", "newpass1", "newpass2"), "error");
    EXPECT_EQ(change("demo", "demo1234", "newpass1", "newpass1"), "ok");
    EXPECT_EQ(login("demo", "demo1234"), "error");
    EXPECT_NE(login("demo", "newpass1"), "error");

    restart();
    EXPECT_EQ(login("demo", "demo1234"), "error");
    EXPECT_NE(login("demo", "newpass1"), "error");
    // The line-list digest and the pre-dial check code both follow the new password after the
    // restart.
    EXPECT_EQ(service->get("/sysadmin/useradmin/vpnlistqz168.php?viewstr=" + viewstr("demo", "newpass1") +
                           "&&viewuser=demo")
                  .status,
              200);
    EXPECT_EQ(service->api("ipcheckqz168.php",
                           predial_form("127.0.1.5", "demo", "newpass1", checkcode("demo", "newpass1")))
                  .body,
              kOwn);

    // A reset with data=1 seeds the database again.
    ASSERT_TRUE(service->control("reset?data=1"));
    EXPECT_NE(login("demo", "demo1234"), "error");
}

TEST_F(ServiceTest, FaultModesPerEndpoint) {
    // The normal discovery reply, captured before any fault, to compare against later modes.
    const std::string ok_body = service->get("/sysadmin/useradmin/netcheckqz168.php").body;
    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=500"));
    auto r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    EXPECT_EQ(r.status, 500);
    // Other endpoints are not affected.
    EXPECT_EQ(service->get("/qzclient168/news.htm").status, 200);

    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=empty"));
    r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");

    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=garbage"));
    r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.body.empty());
    EXPECT_NE(r.body, ok_body);

    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=close"));
    r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    // A status of 0 means the client received no HTTP reply at all.
    EXPECT_EQ(r.status, 0);   // no reply at all

    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=delay&ms=600"));
    // Delay mode still sends the normal body, but only after at least the requested 600 ms.
    auto t0 = std::chrono::steady_clock::now();
    r = service->get("/sysadmin/useradmin/netcheckqz168.php");
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.body, ok_body);
    EXPECT_GE(elapsed, std::chrono::milliseconds(600));

    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=none"));
    EXPECT_EQ(service->get("/sysadmin/useradmin/netcheckqz168.php").body, ok_body);

    // A language variant shares the fault of its endpoint; a bad mode is refused.
    ASSERT_TRUE(service->control("fault?path=/sysadmin/useradmin/usercheckqz168.php&mode=500"));
    EXPECT_EQ(service->api("usercheckqz168_en.php", login_form("demo", "demo1234")).status, 500);
    // An unknown mode makes the control call fail.
    EXPECT_FALSE(service->control("fault?path=usercheckqz168.php&mode=explode"));

    auto log = service->log_lines();
    std::string faults;
    // For each log line, appends each fault name it records. Expected: the five mode requests,
    // then the 500 on the English variant. The request made after mode=none records no fault.
    for (const auto& l : log)
        for (std::string m : {"500", "empty", "garbage", "close", "delay"})
            if (l.find("\"fault\":\"" + m + "\"") != std::string::npos) faults += m + " ";
    EXPECT_EQ(faults, "500 empty garbage close delay 500 ");
}

TEST_F(ServiceTest, FaultCanBeLimitedToOneNodeAndACount) {
    const int second = service->port("second_node");
    // port= limits the fault to the discovery listener, so the same request on the second node is
    // served normally.
    ASSERT_TRUE(service->control("fault?path=usercheckqz168.php&mode=500&port=" +
                                 std::to_string(service->port("discovery"))));
    EXPECT_EQ(service->api("usercheckqz168.php", login_form("demo", "demo1234")).status, 500);
    EXPECT_EQ(service->api("usercheckqz168.php", login_form("demo", "demo1234"), "second_node").status, 200);
    (void)second;

    // Reset clears the port-limited fault so it cannot affect the count check.
    ASSERT_TRUE(service->control("reset"));
    // path=* matches every endpoint, and count=2 covers the next two requests of any path. The
    // static page therefore uses up the second one, and the third request is normal again.
    ASSERT_TRUE(service->control("fault?path=*&mode=empty&count=2"));
    EXPECT_EQ(service->get("/sysadmin/useradmin/netcheckqz168.php").body, "");
    EXPECT_EQ(service->get("/qzclient168/top.htm").body, "");
    EXPECT_NE(service->get("/sysadmin/useradmin/netcheckqz168.php").body, "");
}

TEST_F(ServiceTest, BodyFaultAnswersTheChosenTextWithinItsFilters) {
    const std::string reg = "/sysadmin/useradmin/user_self_new_saveqz168.php";
    // The text is the whole body, line breaks and trailing blanks included.
    ASSERT_TRUE(service->control("fault?path=user_self_new_saveqz168.php&mode=body&text=ok%0D%0A"));
    auto r = service->post(reg, "UserID=x");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok\r\n");
    // Until cleared; other endpoints keep their own replies.
    EXPECT_EQ(service->post(reg, "UserID=y").body, "ok\r\n");
    // This endpoint keeps its own reply while the fault is set on registration.
    EXPECT_EQ(service->api("mypass_saveqz168.php", "UserID=nobody&Upassword=x").body, "1");
    // An empty text is an empty body; a Chinese text arrives in the service's charset.
    ASSERT_TRUE(service->control("fault?path=user_self_new_saveqz168.php&mode=body&text="));
    EXPECT_EQ(service->post(reg, "UserID=x").body, "");
    // The text arrives as UTF-8 percent escapes and is sent back converted to GBK.
    ASSERT_TRUE(service->control("fault?path=user_self_new_saveqz168.php&mode=body&text=%E5%A5%BD%20ok"));
    EXPECT_EQ(qzsvc::to_utf8(service->post(reg, "UserID=x").body, "GBK"), "好 ok");
    EXPECT_FALSE(service->control("fault?path=user_self_new_saveqz168.php&mode=body"));   // no text

    // count: only the next N requests; port: only on that listener.
    ASSERT_TRUE(service->control("reset"));
    // count=1 covers one request, after which the real reply "1" returns.
    ASSERT_TRUE(service->control("fault?path=mypass_saveqz168.php&mode=body&text=3&count=1"));
    EXPECT_EQ(service->api("mypass_saveqz168.php", "UserID=nobody&Upassword=x").body, "3");
    EXPECT_EQ(service->api("mypass_saveqz168.php", "UserID=nobody&Upassword=x").body, "1");
    ASSERT_TRUE(service->control("fault?path=*&mode=body&text=OK&port=" + std::to_string(service->port("account_service"))));
    EXPECT_EQ(service->api("reckon_new_saveqz168.php", "UserID=a", "account_service").body, "OK");
    // The same endpoint on another listener is not covered by the port filter.
    EXPECT_EQ(service->api("reckon_new_saveqz168.php", "UserID=a").body, "1");

    std::size_t logged = 0;
    for (const auto& l : service->log_lines())
        if (l.find("\"fault\":\"body\"") != std::string::npos) ++logged;
    // Six requests were answered by body faults: two with "ok\r\n", one empty, one Chinese, one
    // "3" and one "OK".
    EXPECT_EQ(logged, 6u);
}

TEST_F(ServiceTest, RequestLogKeepsFieldsInTheOrderSent) {
    // The fields are in an unusual order, and zz carries a percent-encoded UTF-8 character. These
    // show the log keeps the order sent and decodes values.
    service->api("reckon_new_saveqz168.php",
                 "mycardpass=qzcard000001&UserID=demo&mycardid=100000000000000001&Upassword=demo1234&zz=%E4%B8%AD",
                 "account_service");
    auto log = service->log_lines();
    // Exactly one line means neither startup nor anything else logged before this request.
    ASSERT_EQ(log.size(), 1u);
    const std::string& l = log[0];
    EXPECT_NE(l.find("\"method\":\"POST\""), std::string::npos);
    EXPECT_NE(l.find("\"path\":\"/sysadmin/useradmin/reckon_new_saveqz168.php\""), std::string::npos);
    EXPECT_NE(l.find("\"port\":" + std::to_string(service->port("account_service"))), std::string::npos);
    EXPECT_NE(l.find("\"node\":\"account_service\""), std::string::npos);
    EXPECT_NE(l.find("\"user_agent\":\"Mozilla/3.0 (compatible; Indy Library)\""), std::string::npos);
    EXPECT_NE(l.find("\"time\":\""), std::string::npos);
    // Secrets are logged as digests under the run's own key: neither in the
    // clear nor as their plain MD5, which a lookup table reverses.
    EXPECT_EQ(l.find("qzcard000001"), std::string::npos);
    EXPECT_EQ(l.find("demo1234"), std::string::npos);
    EXPECT_EQ(l.find(md5("qzcard000001")), std::string::npos);
    EXPECT_EQ(l.find(md5("demo1234")), std::string::npos);
    // The form is logged as an ordered array of pairs. Only the two password fields are replaced
    // by 32-hex-digit HMACs; the card id and user name stay readable.
    const std::regex shape("\"form\":\\[\\[\"mycardpass\",\"hmac:([0-9a-f]{32})\"\\],\\[\"UserID\",\"demo\"\\],"
                           "\\[\"mycardid\",\"100000000000000001\"\\],\\[\"Upassword\",\"hmac:([0-9a-f]{32})\"\\],"
                           "\\[\"zz\",\"中\"\\]\\]");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l, m, shape)) << l;
    // Different secrets must give different digests.
    EXPECT_NE(m[1].str(), m[2].str());
    // The match points into the first log's line: keep the digest before the log is read again.
    const std::string password_digest = m[2].str();
    // The same secret logs the same digest within a run.
    service->api("usercheckqz168.php", "UserID=demo&Upassword=demo1234");
    log = service->log_lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("[\"Upassword\",\"hmac:" + password_digest + "\"]"), std::string::npos) << log[1];
}

TEST_F(ServiceTest, FormValuesInGbkAreRead) {
    // A value that is not UTF-8 is taken as GBK.
    ASSERT_EQ(service->api("user_self_new_saveqz168.php",
                           "UserID=gbkuser&Upassword=secret12&Upassword2=secret12&User_True=" +
                               std::string("%D5%C5%C8%FD") + "&User_QQ=")
                  .body,
              "ok");
    // back() is the registration request, the last one logged.
    EXPECT_NE(service->log_lines().back().find("[\"User_True\",\"张三\"]"), std::string::npos)
        << service->log_lines().back();
}

TEST_F(ServiceTest, BadInputGetsAPlainErrorAndTheServiceLivesOn) {
    // Percent escapes that are not hex, or that are cut short, are refused with 400. This holds in
    // a form body or in a query.
    EXPECT_EQ(service->api("usercheckqz168.php", "UserID=%zz&Upassword=x").status, 400);
    EXPECT_EQ(service->api("usercheckqz168.php", "UserID=%4").status, 400);
    EXPECT_EQ(service->get("/sysadmin/useradmin/vpnlistqz168.php?viewstr=%%%&&viewuser=demo").status, 400);
    EXPECT_EQ(service->api("nosuchqz168.php", "a=b").status, 404);
    EXPECT_EQ(service->get("/").status, 404);
    // Path traversal, plain or percent-encoded, is treated as an unknown page.
    EXPECT_EQ(service->get("/qzclient168/../../etc/passwd").status, 404);
    EXPECT_EQ(service->get("/qzclient168/%2e%2e%2fCMakeLists.txt").status, 404);
    EXPECT_EQ(service->get("/qzclient168/nosuch.htm").status, 404);
    // A body made only of separators parses to no usable fields, so the account check simply
    // fails.
    EXPECT_EQ(service->api("usercheckqz168.php", "&&&===&").body, "error");
    // The length-taking constructor keeps the embedded NUL. A plain char-pointer string would stop
    // at it. The count of 24 also includes the literal's terminating NUL, so the password value is
    // a single NUL byte.
    EXPECT_EQ(service->api("usercheckqz168.php", std::string("UserID=de\0mo&Upassword=", 24)).body, "error");
    // A non-numeric online time does not break the status report.
    EXPECT_EQ(service->api("statuscheckqz168.php", "username=demo&uniqueid=u1&onlinetime=notanumber").body, "ok");
    // 2 << 20 is 2,097,152 bytes, which is refused as too large.
    EXPECT_EQ(service->api("usercheckqz168.php", std::string(2 << 20, 'a')).status, 413);

    // A request that is not HTTP at all.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(service->port("discovery")));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char junk[] = "\x16\x03\x01\x00\xff garbage\r\n\r\n";
    // sizeof junk - 1 leaves out the literal's terminating NUL.
    ASSERT_GT(::send(fd, junk, sizeof junk - 1, 0), 0);
    // A 3 second receive timeout keeps recv from blocking forever if the service holds the
    // connection open. Whatever comes back is ignored.
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[256];
    ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);

    // The service still answers after the junk connection.
    EXPECT_EQ(service->get("/sysadmin/useradmin/netcheckqz168.php").status, 200);
}

TEST_F(ServiceTest, StaticPagesAreServed) {
    for (const char* page : {"maintop.htm", "news.htm", "top.htm", "index.htm", "support.htm", "download.htm"}) {
        // Static pages are served by the account service node too, with an HTML content type.
        auto r = service->get(std::string("/qzclient168/") + page, "account_service");
        EXPECT_EQ(r.status, 200) << page;
        EXPECT_NE(r.body.find("<html"), std::string::npos) << page;
        EXPECT_NE(r.content_type.find("text/html"), std::string::npos);
    }
}

TEST_F(ServiceTest, StopsPromptlyOnSigtermEvenDuringADelay) {
    // A 60 second delay keeps the next request pending inside the service.
    ASSERT_TRUE(service->control("fault?path=netcheckqz168.php&mode=delay&ms=60000"));
    std::thread pending([&] { service->get("/sysadmin/useradmin/netcheckqz168.php"); });
    // Gives the request time to reach the service before the stop begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = std::chrono::steady_clock::now();
    // The process must exit cleanly within 5 seconds even with the delayed request still open.
    EXPECT_EQ(service->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Joined only after stop, since the pending request ends when the process goes away.
    pending.join();
    // The startup output announces the demo account's credentials.
    EXPECT_NE(service->output().find("demo account demo / demo1234"), std::string::npos);
}

TEST(ServiceOptions, RefusesBadArguments) {
    // No fixture: each process is given bad options and must refuse to start.
    TempDir dir;
    ServiceProcess bad_port(dir.path(), {"--port", "nowhere=1"});
    EXPECT_FALSE(bad_port.start());
    ServiceProcess bad_data(dir.path(), {"--data", (dir.path() / "missing.ini").string()});
    EXPECT_FALSE(bad_data.start());
    // The temporary stream is flushed and closed at the end of this statement, before the process
    // reads the file.
    std::ofstream(dir.path() / "broken.ini") << "[service]\ncharset = GBK\n[bogus thing]\n";
    ServiceProcess broken(dir.path(), {"--data", (dir.path() / "broken.ini").string()});
    EXPECT_FALSE(broken.start());
    EXPECT_NE(broken.output().find("unknown section kind"), std::string::npos);
}

TEST(ServiceWire, FieldsKeepOrderAndDecode) {
    // Empty pieces from "&&" are skipped and '+' becomes a space. A bare key gets an empty value.
    // Escapes decode bytes and accept lowercase hex.
    auto f = qzsvc::parse_fields("b=2&&a=1+2&c&d=%41%e4%b8%ad");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 4u);
    EXPECT_EQ((*f)[0], (std::pair<std::string, std::string>{"b", "2"}));
    EXPECT_EQ((*f)[1], (std::pair<std::string, std::string>{"a", "1 2"}));
    EXPECT_EQ((*f)[2], (std::pair<std::string, std::string>{"c", ""}));
    EXPECT_EQ((*f)[3], (std::pair<std::string, std::string>{"d", "A中"}));
    // An escape that is cut short, or that has a non-hex digit, fails the whole parse.
    EXPECT_FALSE(qzsvc::parse_fields("a=%"));
    EXPECT_FALSE(qzsvc::parse_fields("a=%g1"));
    EXPECT_EQ(qzsvc::json_string("a\"\\\n\x01\xff中"), "\"a\\\"\\\\\\n\\u0001\\u00ff中\"");
    // Traditional characters survive a round trip through GBK.
    EXPECT_EQ(qzsvc::to_utf8(qzsvc::from_utf8("上海電信", "GBK"), "GBK"), "上海電信");
}

}  // namespace
