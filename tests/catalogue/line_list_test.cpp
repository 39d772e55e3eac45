/*
 * Tests the line list: the sort key and comparator behind the delay, name and online-rate columns,
 * the sort of the rows, the cell paint chosen by delay and focus, and the LineList handlers. Pure
 * functions are checked on plain LineListView values filled with row() and fill(). LineListTest
 * wires a LineList to a MainForm, the fake mapper and a simulated clipboard, and counts the
 * connect and single-test callbacks. The handlers tie the list to the form's selector, label and
 * search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "catalogue/line_list.hpp"
#include "fakes.hpp"
#include "platform/sim/sim_ui.hpp"

namespace qz {
namespace {

using test::FakeMapper;

// Only name, delay and online rate are set; other fields keep their defaults.
ps row(std::string name, std::string delay, std::string rate = "") {
    ps r;
    r.name = std::move(name);
    r.delay = std::move(delay);
    r.onlinerate = std::move(rate);
    return r;
}

// Only a whole decimal with an optional sign parses. Anything else, including a leading space, a
// unit suffix or a value too large for int, gets the same key 37000000, so all such rows tie and
// sort after measured delays.
TEST(DelaySortKey, DecimalTextsAndEverythingElse) {
    const struct {
        const char* text;
        int key;
    } cases[] = {
        {"0", 0},          {"90", 90},       {"+7", 7},           {"-3", -3},
        {"NA", 37000000},  {"", 37000000},   {"禁ping", 37000000}, {"Unknown", 37000000},
        {"超时", 37000000}, {"12ms", 37000000}, {" 5", 37000000},  {"99999999999", 37000000},
    };
    for (const auto& c : cases) EXPECT_EQ(delay_sort_key(c.text), c.key) << c.text;
}

// Comparison runs over UTF-16 code units, so "100%" sorts before "95%" because '1' < '9', and a
// prefix sorts before the longer text.
TEST(CompareUtf16, OrdinalByCodeUnits) {
    EXPECT_LT(compare_utf16("100%", "95%"), 0);
    EXPECT_GT(compare_utf16("b", "a"), 0);
    EXPECT_EQ(compare_utf16("香港", "香港"), 0);
    EXPECT_LT(compare_utf16("香", "香港"), 0);
    // A character outside the BMP is a surrogate pair (0xD83D...), which sorts
    // before U+FF01 although its code point is greater.
    EXPECT_LT(compare_utf16("\xF0\x9F\x98\x80", "\xEF\xBC\x81"), 0);
    // Code value order, not pronunciation: 上 (U+4E0A) before 北 (U+5317).
    EXPECT_LT(compare_utf16("上海", "北京"), 0);
}

// a and a2 are equal but distinct rows. On the sort column the comparator never returns 0, so the
// left argument wins a tie in either direction.
TEST(CompareNodes, RulesByColumnAndDirection) {
    LineListView list;
    const ps a = row("A", "90", "100%");
    const ps b = row("B", "NA", "95%");
    const ps a2 = row("A", "90", "100%");
    const struct {
        int sort_column;
        bool ascending;
        const ps* x;
        const ps* y;
        int column;
        int expected;
    } cases[] = {
        {1, true, &a, &b, 1, -1},    // 90 < NA(37000000)
        {1, true, &b, &a, 1, 1},
        {1, false, &a, &b, 1, 1},    // descending: measured after unmeasured
        {1, false, &b, &a, 1, -1},
        {1, true, &a, &a2, 1, -1},   // ties: never equal, the first is smaller ascending
        {1, false, &a, &a2, 1, 1},   // and greater descending
        {0, true, &a, &b, 0, -1},
        {0, false, &a, &b, 0, 1},
        {2, true, &a, &b, 2, -1},    // "100%" before "95%"
        {2, true, &b, &a, 2, 1},
        {1, true, &a, &b, 0, 0},     // not the sort column: the passed-in result
    };
    for (const auto& c : cases) {
        list.sort_column = c.sort_column;
        list.sort_ascending = c.ascending;
        EXPECT_EQ(vt1CompareNodes(list, *c.x, *c.y, c.column), c.expected)
            << c.x->name << " vs " << c.y->name << " col " << c.column << " asc " << c.ascending;
    }
    list.sort_column = 1;
    // The fourth argument is returned unchanged when the column is not the sort column; left out,
    // it is 0, as the last case shows.
    EXPECT_EQ(vt1CompareNodes(list, a, b, 2, 5), 5);
}

// Row names in the list's current order, for comparing against an expected order.
std::vector<std::string> names(const LineListView& list) {
    std::vector<std::string> out;
    for (const auto& r : list.rows) out.push_back(r->name);
    return out;
}

// Replaces all rows with fresh shared copies, so rows from an earlier fill are no longer listed.
void fill(LineListView& list, std::initializer_list<ps> rows) {
    list.rows.clear();
    for (const auto& r : rows) list.rows.push_back(std::make_shared<ps>(r));
}

// All three rows share the key of "NA", and the left row wins each tie, so the inserted order
// survives.
TEST(SortLineList, UnmeasuredRowsTieAndKeepTheirOrder) {
    LineListView list;
    fill(list, {row("c", "NA"), row("a", "NA"), row("b", "NA")});
    sort_line_list(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "a", "b"}));
}

// Ascending, the three measured rows lead in delay order; descending, they come last, reversed.
// The order among the failure texts is not checked.
TEST(SortLineList, FailuresAfterMeasuredAscendingAndBeforeDescending) {
    LineListView list;
    fill(list, {row("x", "禁ping"), row("slow", "301"), row("fast", "90"), row("na", "NA"), row("u", "Unknown"),
                row("mid", "250")});
    sort_line_list(list);
    const auto asc = names(list);
    EXPECT_EQ(std::vector<std::string>(asc.begin(), asc.begin() + 3),
              (std::vector<std::string>{"fast", "mid", "slow"}));
    list.sort_ascending = false;
    sort_line_list(list);
    const auto desc = names(list);
    EXPECT_EQ(std::vector<std::string>(desc.end() - 3, desc.end()), (std::vector<std::string>{"slow", "mid", "fast"}));
}

TEST(SortLineList, ByNameAndOnlineRateAsText) {
    LineListView list;
    fill(list, {row("b", "1", "95%"), row("a", "2", "100%"), row("c", "3", "9%")});
    list.sort_column = 2;
    sort_line_list(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "c", "b"}));   // "100%" < "9%" < "95%"
    // Name column, descending: reverse code-unit order.
    list.sort_column = 0;
    list.sort_ascending = false;
    sort_line_list(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(SortLineList, ManyTiedRowsStayWellDefined) {
    // Ties report "smaller" both ways round; the sort must still end and keep
    // every row exactly once.
    LineListView list;
    // Rows with i divisible by 3 get delay 5 and the rest get NA: 334 measured rows and 666 tied
    // ones.
    for (int i = 0; i < 1000; ++i) list.rows.push_back(std::make_shared<ps>(row(std::to_string(i), i % 3 ? "NA" : "5")));
    sort_line_list(list);
    ASSERT_EQ(list.rows.size(), 1000u);
    std::set<std::string> seen;
    for (const auto& r : list.rows) seen.insert(r->name);
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(list.rows.front()->delay, "5");
    EXPECT_EQ(list.rows.back()->delay, "NA");
}

// Same code-unit order as the CompareUtf16 case above, now applied through the sort.
TEST(SortLineList, TextsSortByUtf16CodeUnitsAlsoOutsideTheBmp) {
    LineListView list;
    list.sort_column = 0;
    fill(list, {row("\xEF\xBC\x81", "NA"), row("a", "NA"), row("\xF0\x9F\x98\x80", "NA"), row("香", "NA")});
    sort_line_list(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "香", "\xF0\x9F\x98\x80", "\xEF\xBC\x81"}));
}

// Ascending, a sort that takes the left row on ties is a stable sort by key.
TEST(SortLineList, AscendingEqualsAStableSortByKey) {
    // The fixed seed keeps the 2000 rows the same every run. k picks about one row in eight for a
    // non-BMP name suffix, one for "NA" and one for "禁ping".
    std::mt19937 rng(7);
    LineListView list;
    for (int i = 0; i < 2000; ++i) {
        const unsigned k = rng() % 8;
        list.rows.push_back(std::make_shared<ps>(row("线" + std::to_string(rng() % 50) + (k == 0 ? "\xF0\x9F\x98\x80" : ""),
                                                     k == 1 ? "NA" : k == 2 ? "禁ping" : std::to_string(rng() % 300),
                                                     std::to_string(rng() % 101) + "%")));
    }
    for (int column = 0; column < 3; ++column) {
        // A copy of the shared pointers, so == checks that the very same row objects end up in the
        // same order.
        auto expected = list.rows;
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            if (column == 1) return delay_sort_key(a->delay) < delay_sort_key(b->delay);
            return compare_utf16(vt1GetText(*a, column), vt1GetText(*b, column)) < 0;
        });
        list.sort_column = column;
        list.sort_ascending = true;
        // Each column is sorted starting from the previous column's result, the same order the
        // expected copy was taken from.
        sort_line_list(list);
        EXPECT_TRUE(list.rows == expected) << "column " << column;
    }
}

// Row "b" takes focus in the unfocused cases, so only row "a" is painted. Delays up to 200, 250
// and 300 pick three brushes, and anything higher picks a fourth. "NA" and negative delays leave
// the paint empty, while other non-numbers count as 0. Focus adds the focus font, and also the
// focus background where the paint was empty.
TEST(CellPainting, BackgroundByDelayAndFocusMarking) {
    FakeMapper mapper;
    const FailureTexts failures(&mapper);
    const struct {
        const char* delay;
        bool focused;
        CellPaint expected;
    } cases[] = {
        {"NA", false, {}},
        {"NA", true, {kFocusedRowBackground, true, kFocusedRowFont}},
        {"0", false, {kDelay200Background, false, {}}},
        {"90", false, {kDelay200Background, false, {}}},
        {"200", false, {kDelay200Background, false, {}}},
        {"201", false, {kDelay250Background, false, {}}},
        {"250", false, {kDelay250Background, false, {}}},
        {"251", false, {kDelay300Background, false, {}}},
        {"300", false, {kDelay300Background, false, {}}},
        {"301", false, {kDelaySlowBackground, false, {}}},
        {"90", true, {kDelay200Background, true, kFocusedRowFont}},
        {"禁ping", false, {kFailureBackground, false, {}}},
        {"禁ping", true, {kFailureBackground, true, kFocusedRowFont}},
        {"Unknown", false, {kFailureBackground, false, {}}},
        {"超时", false, {kFailureBackground, false, {}}},
        {"超時", false, {kFailureBackground, false, {}}},
        {"abc", false, {kDelay200Background, false, {}}},   // not an integer: counts as 0
        {"", false, {kDelay200Background, false, {}}},
        {"-5", false, {}},                                   // below 0: brush unchanged
        {"-5", true, {kFocusedRowBackground, true, kFocusedRowFont}},
    };
    for (const auto& c : cases) {
        LineListView list;
        fill(list, {row("a", c.delay), row("b", "NA")});
        if (c.focused) list.focused = list.rows[0];
        else list.focused = list.rows[1];
        EXPECT_EQ(vt1DrawText(list, *list.rows[0], failures), c.expected) << c.delay << " focused " << c.focused;
    }
}

class LineListTest : public ::testing::Test {
protected:
    // The three rows carry the same names as the selector's three items, and the selector starts
    // on the first one.
    LineListTest() : list(state, form, mapper, &clipboard) {
        list.ops.connect = [this] { ++connects; };
        list.ops.single_test = [this] { ++single_tests; };
        form.IPAddrTxt.items = {"香港1", "香港2", "美国1"};
        form.IPAddrTxt.index = 0;
        form.IPAddrTxt.text = "香港1";
        for (const char* n : {"香港1", "香港2", "美国1"}) list.add_row(row(n, "NA"));
    }
    ClientState state;
    MainForm form;
    FakeMapper mapper;
    SimClipboard clipboard;
    LineList list;
    int connects = 0;
    int single_tests = 0;
};

// The direction flips on every click, even on a new column. From column 1 ascending, clicking
// column 0 sorts descending.
TEST_F(LineListTest, HeaderClickFlipsDirectionEvenWhenTheColumnChanges) {
    ASSERT_EQ(form.vt1.sort_column, 1);
    ASSERT_TRUE(form.vt1.sort_ascending);
    list.vt1HeaderClick(0);
    EXPECT_EQ(form.vt1.sort_column, 0);
    EXPECT_FALSE(form.vt1.sort_ascending);
    EXPECT_EQ(names(form.vt1), (std::vector<std::string>{"香港2", "香港1", "美国1"}));   // 香 U+9999 > 美 U+7F8E
    list.vt1HeaderClick(0);
    EXPECT_TRUE(form.vt1.sort_ascending);
    EXPECT_EQ(names(form.vt1), (std::vector<std::string>{"美国1", "香港1", "香港2"}));
}

// A click selects the selector item whose text matches the focused row, index 2 here. The label
// prefix depends on the language: 0 and 1 share one text, 2 is English, and 3 is the mapped form.
TEST_F(LineListTest, ClickChoosesTheFocusedLineInEachLanguage) {
    const struct {
        int lang;
        const char* label;
    } cases[] = {{0, "当前节点：美国1"}, {1, "当前节点：美国1"}, {2, "Line:美国1"}, {3, "當前節點：美国1"}};
    for (const auto& c : cases) {
        state.LangCode = c.lang;
        form.linelabel.text.clear();
        list.focus(form.vt1.rows[2]);
        list.vt1Click();
        EXPECT_EQ(form.IPAddrTxt.index, 2);
        EXPECT_EQ(form.IPAddrTxt.text, "美国1");
        EXPECT_EQ(form.linelabel.text, c.label);
    }
}

// Double click only selects; Enter is the only key that connects.
TEST_F(LineListTest, DoubleClickOnlyChoosesAndEnterConnects) {
    list.focus(form.vt1.rows[1]);
    list.vt1DblClick();
    EXPECT_EQ(form.IPAddrTxt.text, "香港2");
    EXPECT_EQ(connects, 0);
    list.vt1KeyPress('a');
    EXPECT_EQ(connects, 0);
    list.vt1KeyPress('\r');
    EXPECT_EQ(connects, 1);
}

// A focused row missing from the selector's items sets index -1 and empty text, and the label
// keeps only its prefix.
TEST_F(LineListTest, ClickOnARowMissingFromTheSelectorLeavesNoSelection) {
    auto extra = list.add_row(row("日本1", "NA"));
    list.focus(extra);
    list.vt1Click();
    EXPECT_EQ(form.IPAddrTxt.index, -1);
    EXPECT_EQ(form.IPAddrTxt.text, "");
    EXPECT_EQ(form.linelabel.text, "当前节点：");
}

// With no focused row, the selector falls back to its first item and the label is left as it was.
TEST_F(LineListTest, ClickWithoutFocusSelectsTheFirstLineAndKeepsTheLabel) {
    form.IPAddrTxt.index = 2;
    form.IPAddrTxt.text = "美国1";
    form.linelabel.text = "old";
    list.vt1Click();
    EXPECT_EQ(form.IPAddrTxt.index, 0);
    EXPECT_EQ(form.IPAddrTxt.text, "香港1");
    EXPECT_EQ(form.linelabel.text, "old");
}

// A focused row with an empty name is ignored; the selector and label stay untouched.
TEST_F(LineListTest, ClickOnARowWithoutNameDoesNothing) {
    auto blank = list.add_row(row("", "NA"));
    form.IPAddrTxt.index = 1;
    form.IPAddrTxt.text = "香港2";
    list.focus(blank);
    list.vt1Click();
    EXPECT_EQ(form.IPAddrTxt.index, 1);
    EXPECT_EQ(form.linelabel.text, "");
}

// Copy (N19), connect (N18) and single test (N17) all act on the selector's current text.
TEST_F(LineListTest, MenuActsOnTheSelectorNotTheRowUnderTheMouse) {
    form.IPAddrTxt.index = 1;
    form.IPAddrTxt.text = "香港2";
    list.focus(form.vt1.rows[2]);   // the row under the mouse does not matter
    list.N19Click();
    EXPECT_EQ(clipboard.text, "香港2");
    list.N18Click();
    EXPECT_EQ(connects, 1);
    list.N17Click();
    EXPECT_EQ(single_tests, 1);
}

// Enter first rebuilds the area list with SearchAreaIndex copied from AreaTxt2's index (3), then
// refills the rows. The first row is then focused and selected (index 1 in the selector) without
// touching the label.
TEST_F(LineListTest, SearchRefillsThenFocusesTheFirstRow) {
    std::vector<std::string> calls;
    form.AreaTxt2.index = 3;
    list.ops.rebuildarealist = [&] {
        calls.push_back("rebuild:" + std::to_string(list.SearchAreaIndex));
    };
    list.ops.AreaTxt2Change2 = [&] {
        calls.push_back("refill");
        list.clear();
        list.add_row(row("香港2", "NA"));
    };
    form.linenametxt.text = "2";
    list.linenametxtKeyPress('\r');
    EXPECT_EQ(calls, (std::vector<std::string>{"rebuild:3", "refill"}));
    ASSERT_TRUE(form.vt1.focused);
    EXPECT_EQ(form.vt1.focused->name, "香港2");
    EXPECT_EQ(form.IPAddrTxt.text, "香港2");
    EXPECT_EQ(form.IPAddrTxt.index, 1);
    EXPECT_EQ(form.linelabel.text, "");
}

// When the refill leaves no rows, nothing gets focus, and the selector's text and items stay as
// they were.
TEST_F(LineListTest, SearchWithoutResultLeavesTheSelectorAlone) {
    list.ops.AreaTxt2Change2 = [&] { list.clear(); };
    form.IPAddrTxt.index = 2;
    form.IPAddrTxt.text = "美国1";
    list.linenamesearchClick();
    EXPECT_TRUE(form.vt1.rows.empty());
    EXPECT_FALSE(form.vt1.focused);
    EXPECT_EQ(form.IPAddrTxt.text, "美国1");
    EXPECT_EQ(form.IPAddrTxt.items.size(), 3u);
    list.linenametxtKeyPress('x');   // only Enter searches
}

// next_row returns null for the last row and for a row no longer listed; first_row is null on an
// empty list.
TEST_F(LineListTest, FirstAndNextFollowTheCurrentOrder) {
    auto a = form.vt1.rows[0], b = form.vt1.rows[1], c = form.vt1.rows[2];
    EXPECT_EQ(list.first_row(), a);
    EXPECT_EQ(list.next_row(a), b);
    EXPECT_EQ(list.next_row(c), nullptr);
    list.clear();
    EXPECT_EQ(list.next_row(a), nullptr);   // a row no longer listed
    EXPECT_EQ(list.first_row(), nullptr);
}

}  // namespace
}  // namespace qz
