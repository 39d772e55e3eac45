// The machine identity values of the registration: SID texts (small and large
// identifier authorities, buffer sizes, invalid SIDs), the token fallback,
// the MAC lookup over the routing and adapter tables, the system name.
#include <gtest/gtest.h>

#include <functional>

#include "account/machine_identity.hpp"
#include "platform/sim/sim_identity.hpp"
#include "platform/sim/sim_iphelper.hpp"
#include "platform/sim/sim_registry.hpp"

namespace qz {
namespace {

// Builds a SidParts from a six-byte identifier authority, the sub-authorities in order and a
// revision that defaults to 1, the only revision the tests below treat as valid.
SidParts sid(std::array<std::uint8_t, 6> authority, std::vector<std::uint32_t> subs, std::uint8_t revision = 1) {
    SidParts s;
    s.revision = revision;
    s.authority = authority;
    s.sub_authorities = std::move(subs);
    return s;
}

// Every case is formatted with kUserSidBufferBytes, which is large enough for all of them, so only
// ok and the text are checked. The cases show the authority rule: when its two top bytes are zero,
// the low four bytes print as one decimal number. Any other authority prints all six bytes as
// twelve upper-case hex digits after 0x.
TEST(SidToText, FormatsAuthoritiesAndSubAuthorities) {
    struct Case {
        const char* what;
        SidParts sid;
        const char* text;
    };
    const Case cases[] = {
        {"a domain user", sid({0, 0, 0, 0, 0, 5}, {21, 1004336348, 1177238915, 682003330, 1001}),
         "S-1-5-21-1004336348-1177238915-682003330-1001"},
        {"the null SID", sid({0, 0, 0, 0, 0, 0}, {0}), "S-1-0-0"},
        {"no sub-authority", sid({0, 0, 0, 0, 0, 1}, {}), "S-1-1"},
        {"largest sub-authority", sid({0, 0, 0, 0, 0, 5}, {4294967295u}), "S-1-5-4294967295"},
        {"low four bytes in decimal", sid({0, 0, 0x12, 0x34, 0x56, 0x78}, {7}), "S-1-305419896-7"},
        {"low four bytes all set", sid({0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {}), "S-1-4294967295"},
        {"a top byte set: six bytes in hex", sid({0, 1, 0, 0, 0, 5}, {32}), "S-1-0x000100000005-32"},
        {"first byte set, upper-case hex", sid({0xAB, 0xCD, 0xEF, 0x01, 0x0a, 0xff}, {1, 2}),
         "S-1-0xABCDEF010AFF-1-2"},
    };
    for (const Case& c : cases) {
        SidText t = sidtotext(c.sid, kUserSidBufferBytes);
        EXPECT_TRUE(t.ok) << c.what;
        EXPECT_EQ(t.text, c.text) << c.what;
    }
}

TEST(SidToText, RefusesInvalidSidsAndSmallBuffers) {
    // Revision other than 1, or more than 15 sub-authorities: invalid.
    EXPECT_EQ(sidtotext(sid({0, 0, 0, 0, 0, 5}, {21}, 2), 522).error, kErrorInvalidSid);
    // Sixteen sub-authorities are refused even with a 4096-byte buffer, so the count check does
    // not depend on the buffer size.
    EXPECT_EQ(sidtotext(sid({0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(16, 1)), 4096).error, kErrorInvalidSid);
    SidText fifteen = sidtotext(sid({0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(15, 1)), 522);
    EXPECT_TRUE(fifteen.ok);   // 56 + 24 * 15 = 416 bytes fit in the 522 of getusersid

    // 56 + 24 per sub-authority: five need 176 bytes.
    const SidParts five = sid({0, 0, 0, 0, 0, 5}, {21, 1, 2, 3, 1001});
    // One byte short fails. The error names the buffer problem, needed_bytes reports the full
    // requirement, and no partial text is returned.
    SidText small = sidtotext(five, 175);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, kErrorInsufficientBuffer);
    EXPECT_EQ(small.needed_bytes, 176u);
    EXPECT_TRUE(small.text.empty());
    EXPECT_TRUE(sidtotext(five, 176).ok);
    // With no sub-authorities the need is the base 56 alone, so a 55-byte buffer reports 56.
    EXPECT_EQ(sidtotext(sid({0, 0, 0, 0, 0, 1}, {}), 55).needed_bytes, 56u);
}

// In SimIdentity's default state there is no thread token, and the process token's user is the
// domain SID below. thread_user and process_user each pair an optional SID with an error code, and
// the code is 0 in every success case here.
TEST(GetUserSid, ThreadTokenThenProcessTokenOnlyWhenTheThreadHasNone) {
    SimIdentity id;
    // No thread token: the process token's user.
    EXPECT_EQ(getusersid(id), "S-1-5-21-1004336348-1177238915-682003330-1001");

    // A thread token of its own wins.
    id.thread_user = {sid({0, 0, 0, 0, 0, 5}, {18}), 0};
    EXPECT_EQ(getusersid(id), "S-1-5-18");

    // Any other failure of the thread token: empty, the process token unread.
    id.thread_user = {std::nullopt, 5};   // access denied
    // token_reads is reset so the count covers only this call. A single read shows the process
    // token was not tried after the thread token failed with an error other than kErrorNoToken.
    id.token_reads = 0;
    EXPECT_EQ(getusersid(id), "");
    EXPECT_EQ(id.token_reads, 1);

    // The process token cannot be read either: empty.
    id.thread_user = {std::nullopt, kErrorNoToken};
    id.process_user = {std::nullopt, 5};
    EXPECT_EQ(getusersid(id), "");
    // An invalid SID gives no text.
    id.process_user = {sid({0, 0, 0, 0, 0, 5}, {1}, 3), 0};
    EXPECT_EQ(getusersid(id), "");
}

// Each case starts from a fresh SimIpHelper. The expected results show that getmacaddress takes
// the first row of the routing table sorted by destination. It then finds the adapter whose
// gateway equals that row's next hop, or the adapter without a gateway when the next hop is
// 0.0.0.0. Its hardware bytes are formatted as upper-case hex pairs joined by dashes.
TEST(GetMacAddress, AdapterOfTheFirstRoutesGateway) {
    struct Case {
        const char* what;
        std::function<void(SimIpHelper&)> setup;
        const char* mac;
    };
    auto lan = [](SimIpHelper& ip) {
        ip.add_interface(11, "{WIFI}", "10.0.0.5", "255.255.255.0", "10.0.0.1");
        ip.interfaces.back().hardware = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        ip.add_interface(12, "{LAN}", "192.168.1.100", "255.255.255.0", "192.168.1.1");
        ip.interfaces.back().hardware = {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5};
    };
    const Case cases[] = {
        {"default route through the second adapter",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_route("192.168.1.0", "255.255.255.0", "192.168.1.100", 12);
             ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12);   // sorted first
             ip.add_route("10.0.0.0", "255.255.255.0", "10.0.0.5", 11);
         },
         "A0-B1-C2-D3-E4-F5"},
        {"no default route: the lowest destination's next hop, which no adapter has as gateway",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_route("192.168.1.0", "255.255.255.0", "192.168.1.100", 12);
             ip.add_route("10.0.0.0", "255.255.255.0", "10.0.0.5", 11);
         },
         ""},
        {"no default route: the lowest destination goes through a gateway an adapter has",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_route("172.16.0.0", "255.255.0.0", "10.0.0.1", 11);
             ip.add_route("192.168.1.0", "255.255.255.0", "192.168.1.100", 12);
         },
         "00-1A-2B-3C-4D-5E"},
        {"on-link first row: the adapter without a gateway",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_interface(20, "{VPN}", "172.20.0.2", "255.255.255.255", "0.0.0.0");
             ip.interfaces.back().hardware = {0, 0x53, 0x45, 0, 0, 0};
             ip.add_route("0.0.0.0", "0.0.0.0", "0.0.0.0", 20);
         },
         "00-53-45-00-00-00"},
        {"an adapter without a hardware address",
         [&](SimIpHelper& ip) {
             // No hardware bytes are set, so the address formats as six zero pairs rather than
             // giving an empty result.
             ip.add_interface(30, "{PPP}", "10.8.0.2", "255.255.255.255", "10.8.0.1");
             ip.add_route("0.0.0.0", "0.0.0.0", "10.8.0.1", 30);
         },
         "00-00-00-00-00-00"},
        {"the first matching adapter wins",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_interface(13, "{LAN2}", "192.168.1.101", "255.255.255.0", "192.168.1.1");
             ip.interfaces.back().hardware = {1, 2, 3, 4, 5, 6};
             ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 13);
         },
         "A0-B1-C2-D3-E4-F5"},
        {"empty routing table", [&](SimIpHelper& ip) { lan(ip); }, ""},
        {"routing table unreadable",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12);
             // The route would match an adapter, but an unreadable forward table still gives the
             // empty result; the same holds below for an unreadable adapter list.
             ip.fail_forward_table = true;
         },
         ""},
        {"adapter list unreadable",
         [&](SimIpHelper& ip) {
             lan(ip);
             ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12);
             ip.fail_adapters = true;
         },
         ""},
    };
    for (const Case& c : cases) {
        SimIpHelper ip;
        c.setup(ip);
        EXPECT_EQ(getmacaddress(ip), c.mac) << c.what;
    }
}

// getosname joins the ProductName string under the LocalMachine CurrentVersion key with " (64)" or
// " (32)", chosen by os64, which is true in a default SimIdentity. A missing key or value leaves
// only the leading blank and the bitness.
TEST(GetOsName, ProductNameAndBitness) {
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    SimIdentity id;
    SimRegistry reg;
    EXPECT_EQ(getosname(reg, id), " (64)");   // no product name: a blank and the bitness
    id.os64 = false;
    EXPECT_EQ(getosname(reg, id), " (32)");
    reg.create_key(Hive::LocalMachine, key);
    reg.write_string(Hive::LocalMachine, key, "ProductName", "Windows 7 Ultimate");
    EXPECT_EQ(getosname(reg, id), "Windows 7 Ultimate (32)");
    id.os64 = true;
    EXPECT_EQ(getosname(reg, id), "Windows 7 Ultimate (64)");
    reg.write_dword(Hive::LocalMachine, key, "ProductName", 7);   // a value of the wrong type is unreadable
    EXPECT_EQ(getosname(reg, id), " (64)");
    // getpcname returns the computer name that SimIdentity reports, "DEMO-PC" in its default
    // state.
    EXPECT_EQ(getpcname(id), "DEMO-PC");
}

}  // namespace
}  // namespace qz
