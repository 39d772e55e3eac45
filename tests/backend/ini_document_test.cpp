/*
 * Checks how IniDocument turns catalogue text into ordered sections and entries, and how its
 * lookups match names. Parse cases flatten each document with dump and compare the result line by
 * line, so order, duplicates and empty names are all visible. Lookup cases check case-insensitive
 * first-match reads, fallbacks, and how positions past the end behave.
 */
#include "backend/ini_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qz {
namespace {

// The whole document as "section: name=value; name=value" lines, for compact
// expectations.
std::vector<std::string> dump(const IniDocument& d) {
    std::vector<std::string> out;
    // Walking by index uses only the positional accessors, so the dump shows duplicates, empty
    // names and empty sections exactly as stored; an empty document gives no lines.
    for (std::size_t s = 0; s < d.section_count(); ++s) {
        std::string line = std::string(d.section_name(s)) + ":";
        for (std::size_t e = 0; e < d.entry_count(s); ++e)
            line += " " + std::string(d.entry_name(s, e)) + "=" + std::string(d.entry_value(s, e)) + ";";
        out.push_back(line);
    }
    return out;
}

struct ParseCase {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
};

class IniParse : public ::testing::TestWithParam<ParseCase> {};

// Each case is parsed from its text alone, and what labels a failing case.
TEST_P(IniParse, ReadsLikeTheCatalogue) {
    EXPECT_EQ(dump(IniDocument(GetParam().text)), GetParam().expected) << GetParam().what;
}

// Among the rules: only a ';' at the start of a line begins a comment, and an unclosed '[' line is
// an entry of the current section. A name that cannot be shown as it is drops only its own entry,
// and parsing goes on; for a section name, all of that section's lines are dropped with it.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniParse,
    ::testing::Values(
        ParseCase{"empty text", "", {}},
        ParseCase{"order of sections and entries kept",
                  "[中转加速]\nB=2\nA=1\n[Alpha]\nz=9\n",
                  {"中转加速: B=2; A=1;", "Alpha: z=9;"}},
        ParseCase{"lines trimmed, names and values trimmed",
                  "  [ Area One ]  \n\t line 1 \t=  v1 , x \t\n",
                  {"Area One: line 1=v1 , x;"}},
        ParseCase{"split at the first =", "[a]\nk=v=w==\n", {"a: k=v=w==;"}},
        ParseCase{"comments and empty lines skipped", "[a]\n;k=v\n   ; also\n\n   \nk2=v2\n", {"a: k2=v2;"}},
        ParseCase{"a ; inside a value is part of it", "[a]\nk=v;w\n", {"a: k=v;w;"}},
        ParseCase{"lines before the first section dropped", "k=v\nnoise\n[a]\nk=1\n", {"a: k=1;"}},
        ParseCase{"line without = is a name without value", "[a]\njust a name\n", {"a: just a name=;"}},
        ParseCase{"empty name or value", "[a]\n=v\nk=\n", {"a: =v; k=;"}},
        ParseCase{"CRLF and CR line ends", "[a]\r\nk=v\r\n[b]\rx=y\r", {"a: k=v;", "b: x=y;"}},
        ParseCase{"no line end at the end", "[a]\nk=v", {"a: k=v;"}},
        ParseCase{"empty section kept", "[empty]\n[full]\nk=v\n", {"empty:", "full: k=v;"}},
        ParseCase{"section appearing twice kept twice", "[a]\nk=1\n[A]\nk=2\n", {"a: k=1;", "A: k=2;"}},
        ParseCase{"an unclosed bracket is an entry", "[a]\n[b\n", {"a: [b=;"}},
        ParseCase{"[] is a section with no name", "[]\nk=v\n", {": k=v;"}},
        ParseCase{"byte-order mark before the first line", "\xEF\xBB\xBF[a]\nk=v\n", {"a: k=v;"}},
        ParseCase{"duplicate entries both kept in order", "[a]\nk=1\nK=2\n", {"a: k=1; K=2;"}},
        // Names are shown to the user and name the dial-up entry: one that
        // could not be shown as it is goes.
        ParseCase{"a line name of 64 characters kept, of 65 left out",
                  "[a]\n" + std::string(64, 'n') + "=1\n" + std::string(65, 'm') + "=2\nok=3\n",
                  {"a: " + std::string(64, 'n') + "=1; ok=3;"}},
        ParseCase{"a line name with a control character or a direction override left out",
                  "[a]\nx\x01y=1\nx\xE2\x80\xAEy=2\nx\xC2\x85y=3\n深圳联通01=4\n",
                  {"a: 深圳联通01=4;"}},
        ParseCase{"a line name of broken UTF-8 left out", "[a]\nx\xFFy=1\nz=2\n", {"a: z=2;"}},
        ParseCase{"an area with a name that cannot be shown goes with its lines",
                  "[x\x7Fy]\nk=1\n[" + std::string(65, 'a') + "]\nk=2\n[b]\nk=3\n",
                  {"b: k=3;"}}));

TEST(IniLookup, FindsTheFirstMatchWithoutRegardToCase) {
    // There are two sections differing only in case, and the first holds two entries differing
    // only in case. read returns the first match of each, so the value 3 in the second section is
    // never reached by name.
    IniDocument d("[Area]\nLine=1\nline=2\n[AREA]\nLine=3\n[b]\nx=\n");
    EXPECT_EQ(d.read("area", "LINE"), "1");
    EXPECT_EQ(d.read("AREA", "line"), "1");   // the first section of that name
    // A present but empty value wins over the fallback; the fallback applies only when the name is
    // absent.
    EXPECT_EQ(d.read("b", "x", "fallback"), "");   // present but empty
    EXPECT_EQ(d.read("b", "y", "fallback"), "fallback");
    EXPECT_EQ(d.read("nope", "x", "fb"), "fb");
    EXPECT_EQ(d.entry_names("aReA"), (std::vector<std::string>{"Line", "line"}));
    EXPECT_TRUE(d.entry_names("missing").empty());
    // find_section matches without regard to case too: "B" finds "b" at index 2.
    EXPECT_EQ(d.find_section("B"), std::optional<std::size_t>(2));
    EXPECT_EQ(d.section_names(), (std::vector<std::string>{"Area", "AREA", "b"}));
}

TEST(IniLookup, CaseFoldingTouchesOnlyAsciiLetters) {
    // same_name folds only ASCII letters, so Chinese names must match byte for byte. '[' and '{'
    // differ by the same 0x20 as the two cases of a letter, yet they stay different.
    EXPECT_TRUE(IniDocument::same_name("Hong Kong 01", "hONG kONG 01"));
    EXPECT_FALSE(IniDocument::same_name("香港01", "香港02"));
    EXPECT_FALSE(IniDocument::same_name("a[", "A{"));   // '[' and '{' are not letters
    // Names of different lengths never match, even with a shared prefix.
    EXPECT_FALSE(IniDocument::same_name("ab", "abc"));
}

// Positions past the last section or entry give a count of 0 and empty names and values instead of
// failing.
TEST(IniLookup, OutOfRangePositionsReadEmpty) {
    IniDocument d("[a]\nk=v\n");
    EXPECT_EQ(d.entry_count(5), 0u);
    EXPECT_EQ(d.entry_name(0, 3), "");
    EXPECT_EQ(d.entry_value(7, 0), "");
    EXPECT_EQ(d.section_name(9), "");
}

}  // namespace
}  // namespace qz
