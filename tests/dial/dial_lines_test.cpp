// The pure pieces of a connect: delimited splitting, the pool of a group
// line, the pre-dial reply forms, the names of a dial and the traffic texts.
#include <gtest/gtest.h>

#include <map>

#include "backend/ini_document.hpp"
#include "core/profile.hpp"
#include "core/text.hpp"
#include "dial/dial_lines.hpp"

namespace qz {
namespace {

using Strings = std::vector<std::string>;

TEST(SplitDelimited, FollowsTheDelimitedTextRules) {
    struct Case {
        const char* text;
        char delimiter;
        Strings items;
    } cases[] = {
        {"A|B", '|', {"A", "B"}},
        {"", '|', {}},
        {"A", '|', {"A"}},
        {"A|", '|', {"A", ""}},            // a delimiter at the end adds an empty item
        {"|A", '|', {"", "A"}},
        {"A||B", '|', {"A", "", "B"}},
        {"A B|C", '|', {"A", "B", "C"}},   // white space ends an item too
        {"  A  |  B  ", '|', {"A", "B"}},
        {"\"A B\"|C", '|', {"A B", "C"}},  // quotes keep the blank and go
        {"\"say \"\"hi\"\"\"", '|', {"say \"hi\""}},
        {"上海|电信&联通", '&', {"上海|电信", "联通"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_delimited(c.text, c.delimiter), c.items) << c.text;
    // A NUL ends the text (found by the fuzzer: it used to split for ever).
    EXPECT_EQ(split_delimited(std::string_view("'\0\"\xf6", 4), '&'), (Strings{"'"}));
    EXPECT_EQ(split_delimited(std::string_view("A|\0B", 4), '|'), (Strings{"A", ""}));
}

struct GroupPool : ::testing::Test {
    const Profile& profile = build_profile();
    std::string line(const std::string& address, const std::string& marknum, const std::string& rule) {
        return encodeaddress(profile, address) + ",50%," + marknum + "," + rule + ",";
    }
    std::map<std::string, int> addresses(const std::vector<PoolEntry>& pool) {
        std::map<std::string, int> count;
        for (const auto& e : pool) ++count[e.address];
        return count;
    }
};

TEST_F(GroupPool, EachMatchingAlternativeAddsOneEntryAndGroupLinesAreSkipped) {
    IniDocument doc("[一区]\nAB=" + line("10.0.0.1", "1", "1|1") + "\nABC=" + line("10.0.0.2", "5", "2|1") +
                    "\nC=" + line("10.0.0.3", "8", "3|1") + "\nD=" + line("10.0.0.4", "1", "1|1") +
                    "\n组C=" + line("10.0.0.9", "1", "1|2") + "\nE=\n[二区]\nBA=" + line("10.0.0.5", "7", "4|1") +
                    "\n");
    const auto pool = group_pool(doc, "A|B&C", profile);
    // AB and BA match the first alternative; ABC both; C the second; the group
    // line 组C and the empty E never enter.
    EXPECT_EQ(addresses(pool), (std::map<std::string, int>{{"10.0.0.1", 1}, {"10.0.0.2", 2}, {"10.0.0.3", 1}, {"10.0.0.5", 1}}));
    // Catalogue order, each entry with the member's own scheme and rule.
    ASSERT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool[1], (PoolEntry{"10.0.0.2", "5", "2"}));
    EXPECT_EQ(pool[4], (PoolEntry{"10.0.0.5", "7", "4"}));
}

TEST_F(GroupPool, EmptyAlternativeMatchesEveryLineAndEmptyFragmentNone) {
    IniDocument doc("[区]\nA=" + line("10.0.0.1", "1", "1|1") + "\nB=" + line("10.0.0.2", "1", "1|1") + "\n");
    EXPECT_EQ(addresses(group_pool(doc, "A&", profile)), (std::map<std::string, int>{{"10.0.0.1", 2}, {"10.0.0.2", 1}}));
    EXPECT_TRUE(group_pool(doc, "A||B", profile).empty());
    EXPECT_TRUE(group_pool(doc, "Z", profile).empty());
    // Exact, case-sensitive.
    EXPECT_TRUE(group_pool(doc, "a", profile).empty());
}

TEST(PredialReply, TheThreeFormsAndTheFirstFormWithoutPassword) {
    const Profile& p = build_profile();
    const std::string user64 = base64encode(base64encode("qz1234"));
    const std::string pass = encodepassword(p, "s3cret");
    const std::string first(kIssuedPairSeparator), second(kIssuedUserSeparator);
    struct Case {
        std::string reply;
        std::string user, password;
        bool issued;
    } cases[] = {
        {std::string(kOwnCredentialsToken), "bob", "bobpw", false},
        {user64 + first + pass, "qz1234", "s3cret", true},
        {"x" + second + user64, "qz1234", "bobpw", false},
        // The first form with an empty second piece reads as the second form
        // (here without its separator: no user name).
        {user64 + first, "", "bobpw", false},
        // Extra characters around the own token are not the token.
        {std::string(kOwnCredentialsToken) + " ", "", "bobpw", false},
        {"error", "", "bobpw", false},
    };
    for (const auto& c : cases) {
        const auto got = read_predial_reply(c.reply, "bob", "bobpw", p);
        EXPECT_EQ(got.user, c.user) << c.reply;
        EXPECT_EQ(got.password, c.password) << c.reply;
        EXPECT_EQ(got.issued_password, c.issued) << c.reply;
    }
}

TEST(DialNames, EntryNameAndUniqueIdFormats) {
    struct Case {
        LocalTime t;
        const char* entry;
    } cases[] = {
        {{2026, 3, 7, 9, 5, 4, 7}, "030795407"},
        {{2026, 12, 16, 23, 59, 58, 123}, "1216235958123"},
        {{2026, 1, 2, 0, 0, 0, 40}, "010200040"},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        EXPECT_EQ(dial_entry_name(c.t), c.entry);
        const std::string id = session_unique_id(c.t, random);
        EXPECT_EQ(id.substr(0, id.size() - 8), std::to_string(c.t.year) + c.entry);
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    }
}

TEST(TrafficTexts, OnlineTimeKeepsTheDayPartOnlyAndKilobytesRound) {
    using std::chrono::milliseconds;
    EXPECT_EQ(online_time_text(milliseconds(0)), "00:00:00");
    EXPECT_EQ(online_time_text(milliseconds((3600 + 61) * 1000 + 999)), "01:01:01");
    EXPECT_EQ(online_time_text(milliseconds(25LL * 3600 * 1000)), "01:00:00");
    EXPECT_EQ(kilobytes_text(0), "0");
    EXPECT_EQ(kilobytes_text(499), "0");
    EXPECT_EQ(kilobytes_text(1501), "2");
    EXPECT_EQ(kilobytes_text(4294967295u), "4294967");
}

TEST(DecimalNumber, OnlyWholeDecimalIntegers) {
    EXPECT_EQ(decimal_number("2"), 2);
    EXPECT_EQ(decimal_number("-4"), -4);
    EXPECT_EQ(decimal_number("04"), 4);
    EXPECT_FALSE(decimal_number(""));
    EXPECT_FALSE(decimal_number("2a"));
    EXPECT_FALSE(decimal_number(" 2"));
    EXPECT_FALSE(decimal_number("-"));
}

}  // namespace
}  // namespace qz
