// The text holder, its registry variant and the page fetch.
#include "core/strings.hpp"

#include <gtest/gtest.h>


#include "platform/sim/sim_registry.hpp"
#include "ports/http.hpp"
#include "ports/system.hpp"
#include "ports/text.hpp"

namespace qz {
namespace {

constexpr std::string_view kKey = "Software\\qzadslclient";

class Strings4Test : public ::testing::Test {
protected:
    SimRegistry reg;
    strings4 holder{reg};
};

TEST_F(Strings4Test, OpenKeyDropsOneLeadingBackslashAndCreates) {
    EXPECT_FALSE(holder.openkey("\\Software\\qzadslclient", false));  // missing, not created
    EXPECT_FALSE(holder.keyopen());
    EXPECT_TRUE(holder.openkey("\\Software\\qzadslclient", true));
    EXPECT_TRUE(reg.key_exists(Hive::CurrentUser, kKey));
    EXPECT_TRUE(holder.openkey("Software\\qzadslclient", false));
}

TEST_F(Strings4Test, FailedOpenClosesThePreviousKey) {
    ASSERT_TRUE(holder.openkey(kKey, true));
    holder.selectvalue("savelang");
    ASSERT_TRUE(holder.writestring("1"));
    reg.set_read_only(Hive::CurrentUser, true);
    EXPECT_FALSE(holder.openkey("Software\\other", true));
    EXPECT_FALSE(holder.readstring(false).has_value());
    EXPECT_FALSE(holder.writestring("2"));
}

TEST_F(Strings4Test, RootSelectsTheHive) {
    holder.setroot(Hive::LocalMachine);
    ASSERT_TRUE(holder.openkey("SOFTWARE\\qzadslclient", true));
    holder.selectvalue("area");
    ASSERT_TRUE(holder.writestring("East"));
    EXPECT_TRUE(reg.read(Hive::LocalMachine, "SOFTWARE\\qzadslclient", "area").has_value());
    EXPECT_FALSE(reg.key_exists(Hive::CurrentUser, "SOFTWARE\\qzadslclient"));
}

TEST_F(Strings4Test, AbsentValuesReadAsDefaults) {
    ASSERT_TRUE(holder.openkey(kKey, true));
    holder.selectvalue("nothing");
    EXPECT_EQ(holder.readstring(false), std::optional<std::string>(""));
    EXPECT_EQ(holder.readbool(), std::optional<bool>(false));
    EXPECT_EQ(holder.readinteger(), std::optional<std::int32_t>(0));
    EXPECT_FALSE(holder.valueexists("nothing"));
}

TEST_F(Strings4Test, WrittenValuesReadBack) {
    ASSERT_TRUE(holder.openkey(kKey, true));
    holder.selectvalue("savepassword");
    ASSERT_TRUE(holder.writebool(true));
    EXPECT_EQ(reg.read(Hive::CurrentUser, kKey, "savepassword")->dword, 1u);
    EXPECT_EQ(holder.readbool(), std::optional<bool>(true));
    EXPECT_EQ(holder.readinteger(), std::optional<std::int32_t>(1));
    ASSERT_TRUE(holder.writebool(false));
    EXPECT_EQ(holder.readbool(), std::optional<bool>(false));
    ASSERT_TRUE(holder.writeinteger(7));
    EXPECT_EQ(holder.readbool(), std::optional<bool>(true));  // non-zero is true

    holder.selectvalue("username");
    ASSERT_TRUE(holder.writestring(" 用户 "));
    EXPECT_TRUE(holder.valueexists("username"));
    EXPECT_EQ(holder.readstring(false), std::optional<std::string>(" 用户 "));
    EXPECT_EQ(holder.gettext(), "");
    EXPECT_EQ(holder.readstring(true), std::optional<std::string>(" 用户 "));
    EXPECT_EQ(holder.gettext(), " 用户 ");
}

TEST_F(Strings4Test, WrongTypeMakesTheReadFail) {
    ASSERT_TRUE(holder.openkey(kKey, true));
    holder.selectvalue("savelang");
    ASSERT_TRUE(holder.writebool(true));
    EXPECT_FALSE(holder.readstring(true).has_value());
    holder.selectvalue("savepassword");
    ASSERT_TRUE(holder.writestring("1"));
    EXPECT_FALSE(holder.readbool().has_value());
    EXPECT_FALSE(holder.readinteger().has_value());
    reg.write_other(Hive::CurrentUser, kKey, "blob");
    holder.selectvalue("blob");
    EXPECT_FALSE(holder.readstring(false).has_value());
    EXPECT_FALSE(holder.readinteger().has_value());
}

TEST_F(Strings4Test, NothingWorksBeforeAKeyIsOpen) {
    holder.selectvalue("x");
    EXPECT_FALSE(holder.readstring(false).has_value());
    EXPECT_FALSE(holder.readbool().has_value());
    EXPECT_FALSE(holder.writestring("v"));
    EXPECT_FALSE(holder.writebool(true));
    EXPECT_FALSE(holder.valueexists("x"));
}

// ---------------------------------------------------------------- strings

TEST(StringsHolder, HoldsSplitsAndReplaces) {
    strings s("a|b||c");
    EXPECT_EQ(s.gettext(), "a|b||c");
    EXPECT_EQ(s.split5("|")[2], "c");
    EXPECT_EQ(s.split10("|")[3], "");
    EXPECT_EQ(s.replaceall("|", "-", false), "a-b--c");
    EXPECT_EQ(s.gettext(), "a|b||c");
    EXPECT_EQ(s.replaceall("|", "-", true), "a-b--c");
    EXPECT_EQ(s.gettext(), "a-b--c");
    s.settext("");
    EXPECT_EQ(s.split5("|")[0], "");
    EXPECT_EQ(strings(42).gettext(), "42");
    EXPECT_EQ(strings(-7).gettext(), "-7");
}

// ---------------------------------------------------------------- httpget

class ScriptedHttp : public HttpClient {
public:
    HttpResponse reply;
    std::vector<HttpRequest> requests;
    HttpResponse send(const HttpRequest& request) override {
        requests.push_back(request);
        return reply;
    }
};

// Records the charset it was asked for; "decodes" by tagging the text.
class TaggingCodec : public TextCodec {
public:
    mutable std::string last_charset;
    std::string to_utf8(std::string_view bytes, std::string_view charset) const override {
        last_charset = std::string(charset);
        return "[" + std::string(charset) + "]" + std::string(bytes);
    }
};

TEST(HttpGet, SendsAFreshGetWithTheClientSettings) {
    ScriptedHttp http;
    TaggingCodec codec;
    http.reply = HttpResponse{true, 200, "body", "text/html"};
    EXPECT_EQ(httpget(http, codec, "http://127.0.0.1:8006/p?a=1&&b=2"), "[]body");
    ASSERT_EQ(http.requests.size(), 1u);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "http://127.0.0.1:8006/p?a=1&&b=2");
    EXPECT_EQ(r.user_agent, "iisuser_class");
    EXPECT_EQ(r.read_timeout_ms, 30000);
    EXPECT_GT(r.connect_timeout_ms, 0);
    EXPECT_TRUE(r.follow_redirects);
    EXPECT_TRUE(r.body.empty());
}

TEST(HttpGet, ReplyCharsetTakesPrecedence) {
    ScriptedHttp http;
    TaggingCodec codec;
    http.reply = HttpResponse{true, 200, "x", "text/plain; charset=UTF-8"};
    EXPECT_EQ(httpget(http, codec, "http://127.0.0.1/"), "[UTF-8]x");
}

TEST(HttpGet, FailuresGiveEmptyText) {
    ScriptedHttp http;
    TaggingCodec codec;
    for (const HttpResponse& reply : {HttpResponse{false, 0, "", ""}, HttpResponse{false, 404, "not found", "text/html"},
                                      HttpResponse{false, 500, "oops", ""}}) {
        http.reply = reply;
        EXPECT_EQ(httpget(http, codec, "http://127.0.0.1/"), "") << reply.status;
    }
}

TEST(HttpGet, HolderStoresOnlyWhenAsked) {
    ScriptedHttp http;
    TaggingCodec codec;
    http.reply = HttpResponse{true, 200, "page", "text/html; charset=gbk"};
    strings s("old");
    EXPECT_EQ(s.httpget(http, codec, "http://127.0.0.1/", false), "[gbk]page");
    EXPECT_EQ(s.gettext(), "old");
    EXPECT_EQ(s.httpget(http, codec, "http://127.0.0.1/", true), "[gbk]page");
    EXPECT_EQ(s.gettext(), "[gbk]page");
    http.reply = HttpResponse{};
    EXPECT_EQ(s.httpget(http, codec, "http://127.0.0.1/", true), "");
    EXPECT_EQ(s.gettext(), "");
}

// ---------------------------------------------------------------- resolvehostip

class TableResolver : public Resolver {
public:
    std::optional<std::string> resolve_ipv4(std::string_view host) override {
        if (host == "node.test") return "10.1.2.3";
        return std::nullopt;
    }
};

TEST(ResolveHostIp, SetsTheTextOnlyOnSuccess) {
    TableResolver resolver;
    std::string ip = "unchanged";
    EXPECT_FALSE(resolvehostip(resolver, "missing.test", ip));
    EXPECT_EQ(ip, "unchanged");
    EXPECT_TRUE(resolvehostip(resolver, "node.test", ip));
    EXPECT_EQ(ip, "10.1.2.3");
}

}  // namespace
}  // namespace qz
