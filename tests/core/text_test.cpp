// Text, digest and decoding routines.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/profile.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

// ---------------------------------------------------------------- splitting

struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    std::array<std::string, 5> expected;
};

class Split5 : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split5, FollowsTheSplittingRule) {
    const auto& c = GetParam();
    EXPECT_EQ(split5(c.text, c.delimiter), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split5,
    ::testing::Values(
        SplitCase{"five_fields", "a|b|c|d|e", "|", {"a", "b", "c", "d", "e"}},
        SplitCase{"six_fields_drop_the_sixth", "a|b|c|d|e|f", "|", {"a", "b", "c", "d", "e"}},
        SplitCase{"empty_text", "", "|", {"", "", "", "", ""}},
        SplitCase{"no_delimiter_whole_text", "abc def", "|", {"abc def", "", "", "", ""}},
        SplitCase{"leading_delimiter_skipped", "|a|b", "|", {"a", "b", "", "", ""}},
        SplitCase{"empty_middle_field_skipped", "a||b", "|", {"a", "b", "", "", ""}},
        SplitCase{"trailing_delimiter_gives_empty_last", "a|b|", "|", {"a", "b", "", "", ""}},
        SplitCase{"only_delimiters", "|||", "|", {"", "", "", "", ""}},
        SplitCase{"open_parenthesis_first", "(http://h/x.exe)", "(", {"http://h/x.exe)", "", "", "", ""}},
        SplitCase{"close_parenthesis_last", "http://h/x.exe)", ")", {"http://h/x.exe", "", "", "", ""}},
        SplitCase{"multi_character_delimiter", "a<>b<><>c", "<>", {"a", "b", "c", "", ""}},
        SplitCase{"overlapping_delimiter", "aaa", "aa", {"a", "", "", "", ""}},
        SplitCase{"utf8_delimiter", "甲，乙，丙", "，", {"甲", "乙", "丙", "", ""}},
        SplitCase{"empty_delimiter_whole_text", "a|b", "", {"a|b", "", "", "", ""}},
        SplitCase{"case_sensitive", "aXbxc", "x", {"aXb", "c", "", "", ""}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Split, DiscoveryReplyComesApartByPosition) {
    const auto f = split5("203.0.113.9-198.51.100.7|16.8-1-x-60000|127.0.0.1:8006|(http://127.0.0.1:8000/up.exe)|r", "|");
    EXPECT_EQ(f[0], "203.0.113.9-198.51.100.7");
    EXPECT_EQ(f[1], "16.8-1-x-60000");
    EXPECT_EQ(f[2], "127.0.0.1:8006");
    EXPECT_EQ(split5(split5(f[3], "(")[0], ")")[0], "http://127.0.0.1:8000/up.exe");
    EXPECT_EQ(f[4], "r");
    // A field without parentheses comes back whole.
    EXPECT_EQ(split5(split5("http://h/u.exe", "(")[0], ")")[0], "http://h/u.exe");
}

TEST(Split, Split10KeepsTenAndAgreesWithThePieceList) {
    const std::string text = "1,2,,3,4,5,6,7,8,9,10,11,12";
    const auto ten = split10(text, ",");
    const std::array<std::string, 10> expected{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    EXPECT_EQ(ten, expected);
    const auto pieces = split_pieces(text, ",");
    ASSERT_EQ(pieces.size(), 12u);
    EXPECT_EQ(pieces.back(), "12");
    EXPECT_EQ(split_pieces("a|", "|"), (std::vector<std::string>{"a", ""}));
}

// ---------------------------------------------------------------- small edits

TEST(Edits, ReplaceAll) {
    EXPECT_EQ(replaceall("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(replaceall("aaaa", "aa", "a"), "aa");          // no rescanning of the replacement
    EXPECT_EQ(replaceall("abc", "", "x"), "abc");
    EXPECT_EQ(replaceall("Abc abc", "abc", "x"), "Abc x");   // case-sensitive
    EXPECT_EQ(replaceall("a", "a", "aa"), "aa");
    EXPECT_EQ(replaceall("节点一节点", "节点", "N"), "N一N");
}

TEST(Edits, StripSpacesRemovesOnlyU0020) {
    EXPECT_EQ(stripspaces("  1.2.3.4   255.0.0.0 "), "1.2.3.4255.0.0.0");
    EXPECT_EQ(stripspaces("a\tb\r\nc\xE3\x80\x80"), "a\tb\r\nc\xE3\x80\x80");  // tab, CR LF, ideographic space kept
    EXPECT_EQ(stripspaces(""), "");
}

TEST(Edits, TrimRemovesControlsAndSpacesAtBothEnds) {
    EXPECT_EQ(trim(" \t user \r\n"), "user");
    EXPECT_EQ(trim("a b"), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("\xE3\x80\x80x"), "\xE3\x80\x80x");  // U+3000 is above U+0020
}

TEST(Utf16, LengthCountsCodeUnits) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("简体中文"), 4u);
    EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80"), 3u);          // U+1F600 takes two units
    EXPECT_EQ(utf16_length("\xFF\xC3"), 2u);                   // broken bytes count one each
    EXPECT_EQ(utf16_length("\xED\xA0\x80"), 3u);               // an encoded surrogate is not a character
    EXPECT_EQ(utf16_length("\xC0\xAF"), 2u);                   // overlong form
}

TEST(ContentType, CharsetIsFound) {
    EXPECT_EQ(content_type_charset("text/html; charset=gbk"), "gbk");
    EXPECT_EQ(content_type_charset("text/html;Charset=\"UTF-8\""), "UTF-8");
    EXPECT_EQ(content_type_charset("text/plain; format=flowed; charset = big5 ; x=y"), "big5");
    EXPECT_EQ(content_type_charset("text/html"), "");
    EXPECT_EQ(content_type_charset(""), "");
    EXPECT_EQ(content_type_charset("text/html; mycharset=x"), "");
}

// ---------------------------------------------------------------- digest

TEST(Md5Hex, KnownVectorsInLowercase) {
    test::PlainMd5 md5;
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},  // of the UTF-8 bytes
    };
    for (const auto& [text, hex] : cases) EXPECT_EQ(md5hex(md5, text), hex) << text;
}

// ---------------------------------------------------------------- base64

TEST(Base64Decode, FinalGroups) {
    const std::pair<std::string, std::string> cases[] = {
        {"QUJD", "ABC"},            // whole groups: three per group
        {"QUJDREVG", "ABCDEF"},
        {"QUI=", "AB"},             // one "=": final group of three gives two
        {"QQ==", "A"},              // "==": final group of two gives one
        {"QUI", "AB"},              // unpadded final groups
        {"QQ", "A"},
        {"Q", ""},                  // a lone character carries no whole byte
        {"QUJDR", "ABC"},
        {"", ""},
        {"=", ""},
        {"/w==", "\xFF"},
        {"AAA=", std::string("\0\0", 2)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64decode(in), out) << in;
}

TEST(Base64Decode, OutsideTheAlphabetCountsAsA) {
    EXPECT_EQ(base64decode("Q*=="), base64decode("QA=="));
    EXPECT_EQ(base64decode("Q\xE4=="), base64decode("QA=="));
    // Only two trailing "=" are dropped; a third decodes like "A".
    EXPECT_EQ(base64decode("QQ==="), base64decode("QQA"));
    EXPECT_EQ(base64decode("===="), base64decode("AA"));
}

TEST(Base64, EncodeIsTheInverseForEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const std::string bytes = all.substr(0, n);
        EXPECT_EQ(base64decode(base64encode(bytes)), bytes) << n;
    }
    EXPECT_EQ(base64encode("A"), "QQ==");
    EXPECT_EQ(base64encode("AB"), "QUI=");
    EXPECT_EQ(base64encode("ABC"), "QUJD");
    // Decoding again works because every decoded byte is one character.
    EXPECT_EQ(base64decode(base64decode(base64encode(base64encode(all)))), all);
}

// ---------------------------------------------------------------- scrambled formats

Profile demo_profile() {
    std::ifstream in(std::string(QZ_SOURCE_DIR) + "/profile/demo.profile");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto p = parse_profile(ss.str(), &error);
    EXPECT_TRUE(p.has_value()) << error;
    return p.value_or(Profile{});
}

TEST(Scrambled, DemoProfileKnownValues) {
    // Values scrambled by an independent implementation of the service's format.
    const Profile p = demo_profile();
    EXPECT_EQ(decodeaddress(p, "UMGTTBQwMVVRWFZNYWtVOQ=="), "10.8.0.1");
    EXPECT_EQ(encodeaddress(p, "10.8.0.1"), "UMGTTBQwMVVRWFZNYWtVOQ==");
    const std::string password = "Y0dGWGJGZHNjRmRWYWtKVFZrVlpNVmRXY0VsWGJYQnBWbXRWTlE9PQ==";
    EXPECT_EQ(decodepassword(p, password), "Pa55word");
    EXPECT_EQ(encodepassword(p, "Pa55word", "ZZZZZ"), password);
}

TEST(Scrambled, DemoProfileRoundTrips) {
    const Profile p = demo_profile();
    for (const std::string plain : {"", "a", "1.2.3.4", "127.0.0.1", "vpn-node-17.example.test", "密码Pass!", "x:y@z"}) {
        EXPECT_EQ(decodeaddress(p, encodeaddress(p, plain)), plain) << plain;
        EXPECT_EQ(decodepassword(p, encodepassword(p, plain)), plain) << plain;
    }
}

TEST(Scrambled, DiscardedPrefixDoesNotMatter) {
    const Profile p = demo_profile();
    const std::string a = encodepassword(p, "secret", "AAAAA");
    const std::string b = encodepassword(p, "secret", "\x01\x02");
    EXPECT_NE(a, b);
    EXPECT_EQ(decodepassword(p, a), "secret");
    EXPECT_EQ(decodepassword(p, b), "secret");
}

TEST(Scrambled, RoundTripsForOtherConstantsAndShortTexts) {
    // Widths wider than the text exercise the short-segment swap.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 300; ++trial) {
        Profile p;
        const int rounds = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < rounds; ++i) p.address_round_widths.push_back(1 + static_cast<int>(rng() % 9));
        for (int i = 0; i < rounds; ++i) p.password_round_widths.push_back(1 + static_cast<int>(rng() % 9));
        p.password_base64_passes = static_cast<int>(rng() % 4);
        p.password_prefix_round = static_cast<int>(rng() % rounds);
        p.password_prefix_length = static_cast<int>(rng() % 12);
        std::string plain;
        const int length = static_cast<int>(rng() % 12);
        for (int i = 0; i < length; ++i) plain.push_back(static_cast<char>(rng() % 256));
        ASSERT_EQ(decodeaddress(p, encodeaddress(p, plain)), plain) << trial;
        ASSERT_EQ(decodepassword(p, encodepassword(p, plain, "filler")), plain) << trial;
    }
}

TEST(Scrambled, MalformedInputGivesTextNotACrash) {
    const Profile p = demo_profile();
    for (const std::string junk : {"", "=", "==", "a", "!!!!!!!!", "\xFF\xFE", "====================="}) {
        (void)decodeaddress(p, junk);
        (void)decodepassword(p, junk);
    }
    SUCCEED();
}

// ---------------------------------------------------------------- profile

TEST(ProfileParser, DemoProfileIsComplete) {
    const Profile p = demo_profile();
    EXPECT_EQ(p.address_round_widths, (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(p.password_round_widths, (std::vector<int>{2, 3, 2}));
    EXPECT_EQ(p.password_base64_passes, 2);
    EXPECT_EQ(p.password_prefix_round, 1);
    EXPECT_EQ(p.password_prefix_length, 5);
    EXPECT_EQ(p.first_discovery_url(), "http://127.0.0.1:8006/sysadmin/useradmin/netcheckqz168.php");
}

TEST(ProfileParser, ErrorsNameTheProblem) {
    std::ifstream in(std::string(QZ_SOURCE_DIR) + "/profile/demo.profile");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string good = ss.str();
    struct Case {
        std::string text;
        std::string error_part;
    };
    // The demo profile has 33 lines: a line added after a blank one is line 35.
    const Case cases[] = {
        {good + "\nno_such_key = 1\n", "line 35: unknown key no_such_key"},
        {good + "\nviewstr_drop = 7\n", "line 35: duplicate key viewstr_drop (first set on line 19)"},
        {replaceall(good, "viewstr_drop          = 7", "viewstr_drop = seven"), "line 19: viewstr_drop is not a number"},
        {replaceall(good, "viewstr_drop          = 7", "viewstr_drop = -1"), "line 19: viewstr_drop is not a number"},
        {replaceall(good, "= 3,2,4", "= 3,,2"), "address_round_widths is not a list"},
        {replaceall(good, "= 3,2,4", "= 3,0"), "address_round_widths is not a list"},
        {replaceall(good, "= 3,2,4", "= 3,2,"), "address_round_widths is not a list"},
        {replaceall(good, "= qzus", "= qzu"), "line 17: login_user_salt is not 4 lowercase letters"},
        {replaceall(good, "= sessqza", "= sessQza"), "session_salt_a is not 7 lowercase letters"},
        {replaceall(good, "= 168", "= 16a"), "checkcode_salt is not 3 decimal digits"},
        {replaceall(good, "127.0.0.1:8006\nsecond", "127.0.0.1\nsecond"), "line 7: discovery_host is not host:port"},
        {replaceall(good, "127.0.0.1:8005", "127.0.0.1:0"), "second_node_host is not host:port"},
        {replaceall(good, "http://127.0.0.1:8000/qzclient168/index.htm", "127.0.0.1/index.htm"),
         "website_url is not an http:// or https:// address"},
        {good + "\njust some words\n", "line 35: no '='"},
        {replaceall(good, "checkcode_salt", "#checkcode_salt"), "missing key checkcode_salt"},
        {replaceall(good, "password_prefix_round  = 1", "password_prefix_round  = 3"),
         "line 32: password_prefix_round is past the last round"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_profile(c.text, &error).has_value()) << c.error_part;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qz
