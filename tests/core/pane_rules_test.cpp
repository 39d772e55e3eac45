// What a web pane may do: the answers to the engine's URL actions and zone
// questions, the download-control flags, and where a navigation goes. The
// numbers are the system's (urlmon's URLACTION_*/URLPOLICY_*, DLCTL_*,
// URLZONE_*), written out here as the documentation gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/pane_rules.hpp"

namespace qz::pane {
namespace {

TEST(PaneRules, UrlActionsAreRefusedUnlessAPlainPageNeedsThemOrTheyTurnAProtectionOn) {
    struct Case {
        const char* what;
        std::uint32_t action;
        std::uint32_t policy;
        bool allowed;
    };
    const Case cases[] = {
        // ActiveX: neither downloaded nor run, nor scripted, nor trusted on its word.
        {"download signed ActiveX", 0x1001, 0x3, false},
        {"download unsigned ActiveX", 0x1004, 0x3, false},
        {"run ActiveX", 0x1200, 0x3, false},
        {"override object safety", 0x1201, 0x3, false},
        {"script the browser control", 0x1206, 0x3, false},
        {"scriptlets", 0x1209, 0x3, false},
        // Scripts are off.
        {"run scripts", 0x1400, 0x3, false},
        {"script safe ActiveX", 0x1405, 0x3, false},
        {"data across domains", 0x1406, 0x3, false},
        {"script paste", 0x1407, 0x3, false},
        {"XSS filter on", 0x1409, 0x0, true},
        // HTML.
        {"submit forms", 0x1601, 0x0, true},
        {"submit forms to", 0x1603, 0x0, true},
        {"font download", 0x1604, 0x3, false},
        {"Java applets", 0x1605, 0x3, false},
        {"user data persistence", 0x1606, 0x3, false},
        {"frames across domains", 0x1607, 0x3, false},
        {"meta refresh", 0x1608, 0x0, true},
        {"mixed content", 0x1609, 0x3, false},
        {"local file path on upload", 0x160A, 0x3, false},
        // The shell: no file operations, downloads, verbs or launches.
        {"install desktop items", 0x1800, 0x3, false},
        {"move or copy files", 0x1802, 0x3, false},
        {"file download", 0x1803, 0x3, false},
        {"shell verbs", 0x1804, 0x3, false},
        {"launch programs and files", 0x1806, 0x3, false},
        {"launch moderate risk", 0x1807, 0x3, false},
        {"launch low risk", 0x1808, 0x3, false},
        {"pop-up blocker on", 0x1809, 0x0, true},
        // Network: no logon credentials, no cleartext client authentication.
        {"logon credentials", 0x1A00, 0x30000, false},
        {"client authentication", 0x1A01, 0x30000, false},
        {"cookies", 0x1A02, 0x0, true},
        {"session cookies", 0x1A03, 0x0, true},
        {"client certificate prompt", 0x1A04, 0x3, false},
        {"third-party cookies", 0x1A05, 0x3, false},
        {"cookies enabled", 0x1A10, 0x0, true},
        // Java, channels, behaviours, features and the rest.
        {"Java permissions", 0x1C00, 0x0, false},
        {"adding channels", 0x1D00, 0x3, false},
        {"channel software", 0x1E05, 0x10000, false},
        {"binary behaviours", 0x2000, 0x3, false},
        {".NET user controls", 0x2005, 0x3, false},
        {"MIME sniffing", 0x2100, 0x3, false},
        {"zone elevation", 0x2101, 0x3, false},
        {"unrestricted windows", 0x2102, 0x3, false},
        {"automatic download prompts", 0x2200, 0x3, false},
        {"restricted protocols", 0x2300, 0x3, false},
        {"browser applications", 0x2400, 0x3, false},
        {"XPS documents", 0x2401, 0x3, false},
        {"protected mode on", 0x2500, 0x0, true},
        {"audio and video", 0x2701, 0x3, false},
        {"ActiveX filtering on", 0x2702, 0x0, true},
        {"legacy filters", 0x270B, 0x3, false},
        {"an action no table names", 0x7FFF, 0x3, false},
        {"below every action", 0x0, 0x3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UrlActionAnswer a = url_action(c.action);
        EXPECT_EQ(a.policy, c.policy);
        EXPECT_EQ(a.allowed, c.allowed);
    }
}

TEST(PaneRules, TheEngineRunsNoCodeOfThePagesAndShowsNoDialogs) {
    const std::uint32_t flags = download_control();
    EXPECT_EQ(flags & 0x10u, 0x10u) << "images load";
    for (std::uint32_t on : {0x80u /*no scripts*/, 0x100u /*no Java*/, 0x200u /*no ActiveX run*/,
                             0x400u /*no ActiveX download*/, 0x8000u /*no behaviours*/, 0x40000000u /*silent*/})
        EXPECT_EQ(flags & on, on) << std::hex << on;
    for (std::uint32_t off : {0x20u /*videos*/, 0x40u /*background sounds*/, 0x800u /*download only*/,
                              0x10000000u /*offline*/})
        EXPECT_EQ(flags & off, 0u) << std::hex << off;
}

TEST(PaneRules, OnlyWebAddressesAreInTheInternetZoneAndNothingIsCloser) {
    struct Case {
        const char* url;
        std::uint32_t zone;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8006/qzclient168/top.htm", 3},
        {"HTTPS://node.example/", 3},
        {"http://localhost/", 3},              // not the intranet
        {"file:///C:/Windows/win.ini", 4},     // never the local machine
        {"\\\\server\\share\\a.htm", 4},
        {"res://ieframe.dll/navcancl.htm", 4},
        {"about:blank", 4},
        {"javascript:alert(1)", 4},
        {"", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(zone_of(c.url), c.zone) << c.url;
}

TEST(PaneRules, OnlyPlainHttpAndHttpsAddressesCount) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8006/qzclient168/top.htm", true},
        {"HTTPS://example.test/a?b=c&d=e#f", true},
        {"http://", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"http://host/a b", false},
        {"http://host/\"onclick", false},
        {"http://host/<a>", false},
        {"http://host\\share", false},
        {"http://host/\r\n", false},
        {"http://host/\x7f", false},
        {" http://host/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_web_address(c.url), c.web) << c.url;
}

TEST(PaneRules, TheOriginIsSchemeHostAndPortWithTheSchemesOwnPort) {
    struct Case {
        const char* url;
        std::optional<Origin> origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8006/qzclient168/top.htm", Origin{"http", "127.0.0.1", 8006}},
        {"HTTP://Node.Example/", Origin{"http", "node.example", 80}},
        {"https://node.example?x#y", Origin{"https", "node.example", 443}},
        {"http://[::1]:8080/a", Origin{"http", "[::1]", 8080}},
        {"http://node.example:80/", Origin{"http", "node.example", 80}},
        {"http://node@evil.example/", std::nullopt},
        {"http://node.example:8006@evil.example/", std::nullopt},
        {"http://node.example:/", std::nullopt},
        {"http://node.example:65536/", std::nullopt},
        {"http://node.example:0/", std::nullopt},
        {"http://node.example:8o06/", std::nullopt},
        {"http://node_example/", std::nullopt},
        {"http://%6eode.example/", std::nullopt},
        {"http://:8006/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[]/", std::nullopt},
        {"http://[::1]x/", std::nullopt},
        {"ftp://node.example/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<Origin> o = origin_of(c.url);
        ASSERT_EQ(o.has_value(), c.origin.has_value());
        if (o) {
            EXPECT_EQ(*o, *c.origin) << o->scheme << " " << o->host << " " << o->port;
        }
    }
}

// The pane's own scheme, host and port load in place (the page and its
// frames alike); another web address goes to the desktop user's browser;
// anything else goes nowhere.
TEST(PaneRules, APaneLoadsInPlaceOnlyItsOwnSchemeHostAndPort) {
    const char* own = "http://127.0.0.1:8006/qzclient168/maintop.htm";
    struct Case {
        const char* target;
        Navigation where;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8006/qzclient168/maintop.htm", Navigation::InPlace},
        {"http://127.0.0.1:8006/qzclient168/ad.htm?x=1", Navigation::InPlace},
        {"HTTP://127.0.0.1:8006/other/", Navigation::InPlace},
        {"about:blank", Navigation::InPlace},
        {"ABOUT:BLANK", Navigation::InPlace},
        {"http://127.0.0.1:8005/qzclient168/maintop.htm", Navigation::Outside},   // another port
        {"https://127.0.0.1:8006/qzclient168/maintop.htm", Navigation::Outside},  // another scheme
        {"http://127.0.0.2:8006/", Navigation::Outside},                          // another host
        {"http://127.0.0.1/qzclient168/maintop.htm", Navigation::Outside},        // port 80
        {"http://127.0.0.1:8006@evil.example/", Navigation::Outside},             // a user part
        {"http://127.0.0.1:8006.evil.example/", Navigation::Outside},
        {"about:blank#x", Navigation::Refused},
        {"about:config", Navigation::Refused},
        {"file:///C:/Windows/System32/calc.exe", Navigation::Refused},
        {"javascript:alert(1)", Navigation::Refused},
        {"res://ieframe.dll/dnserror.htm", Navigation::Refused},
        {"mailto:a@b.example", Navigation::Refused},
        {"http://127.0.0.1:8006\\@evil.example/", Navigation::Refused},
        {"", Navigation::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(navigation(own, c.target), c.where) << c.target;

    // A pane with no usable address of its own loads nothing else in place.
    EXPECT_EQ(navigation("", "http://127.0.0.1:8006/"), Navigation::Outside);
    EXPECT_EQ(navigation("file:///C:/x.htm", "file:///C:/x.htm"), Navigation::Refused);
    EXPECT_EQ(navigation("http://a@127.0.0.1:8006/", "http://127.0.0.1:8006/"), Navigation::Outside);
}

TEST(PaneRules, NewWindowsAndDownloadsNeverOpenHere) {
    EXPECT_EQ(new_window("http://127.0.0.1:8006/qzclient168/maintop.htm"), Navigation::Outside);
    EXPECT_EQ(new_window("https://shop.example/"), Navigation::Outside);
    EXPECT_EQ(new_window("javascript:window.close()"), Navigation::Refused);
    EXPECT_EQ(new_window(""), Navigation::Refused);
    EXPECT_TRUE(cancels_file_download(false));
    EXPECT_FALSE(cancels_file_download(true));   // a page shown in place, its navigation already checked
}

}  // namespace
}  // namespace qz::pane
