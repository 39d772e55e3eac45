// The catalogue controller on a catalogue given as text: selection rules,
// row records, the speed-test guard, the search refill.
#include <gtest/gtest.h>

#include "backend/ini_document.hpp"
#include "backend/line_catalogue.hpp"
#include "windows/main_window.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

// Holds a SimWorld, a controller bound to its app, and the three row callbacks the controller
// calls. clear_rows and add_row collect rows into rows, and search_area_index reports search_area,
// which is -1 until a test sets it.
struct CatalogueFixture : ::testing::Test {
    test::SimWorld w;
    LineCatalogueController c{w.app};
    std::vector<ps> rows;
    int search_area = -1;

    void SetUp() override {
        c.ops.clear_rows = [this] { rows.clear(); };
        c.ops.add_row = [this](ps r) { rows.push_back(std::move(r)); };
        c.ops.search_area_index = [this] { return search_area; };
    }
    // Catalogue values carry the address encoded for the app's profile, so tests build them with
    // encodeaddress, and line_record is expected to give back the plain IP.
    std::string addr(const char* ip) { return encodeaddress(w.app.profile, ip); }
    void load(const std::string& text) { w.state.LineCatalogue = std::make_shared<IniDocument>(text); }
    // The remembered area and line indices are strings under the machine key. A null leaves that
    // value unwritten, so whatever an earlier call wrote stays.
    void remember(const char* area, const char* line) {
        w.registry.create_key(Hive::LocalMachine, kMachineKey);
        if (area) w.registry.write_string(Hive::LocalMachine, kMachineKey, kAreaIndexValue, area);
        if (line) w.registry.write_string(Hive::LocalMachine, kMachineKey, kLineIndexValue, line);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    }
    // The three-area catalogue most cases use.
    void standard() {
        // Empty has no lines. HK has HK1, hk2 and HK3, where HK3 has no value and so gives no row.
        // JP has JP1, with mode key f, and JP2.
        load("[Empty]\n[HK]\nHK1=" + addr("10.0.0.1") + ",90%,1,1|1,\nhk2=" + addr("10.0.0.2") +
             ",80%,2,2|1,\nHK3=\n[JP]\nJP1=" + addr("10.0.1.1") + ",70%,3,3|2,f\nJP2=" + addr("10.0.1.2") +
             ",60%,3,3|1,\n");
    }
};

TEST_F(CatalogueFixture, RowRecordFromTheValue) {
    // The value fields come in order: encoded address, online rate, mark number, then
    // "status|mode", then the mode key. The delay starts as "NA", packet loss as empty and the
    // loss count as 0.
    const auto r = line_record(w.app.profile, "HK1", addr("10.0.0.1") + ",90%,7,2|1,电信");
    EXPECT_EQ(r.ip, "10.0.0.1");
    EXPECT_EQ(r.name, "HK1");
    EXPECT_EQ(r.onlinerate, "90%");
    EXPECT_EQ(r.marknum, "7");
    EXPECT_EQ(r.l2tpstatus, "2");
    EXPECT_EQ(r.mode, "1");
    EXPECT_EQ(r.modekey, "电信");
    EXPECT_EQ(r.delay, "NA");
    EXPECT_EQ(r.lostpacket, "");
    EXPECT_EQ(r.losttimes, 0);
    // Fewer fields leave the rest empty.
    const auto few = line_record(w.app.profile, "x", addr("10.0.0.1") + ",50%");
    EXPECT_EQ(few.onlinerate, "50%");
    EXPECT_EQ(few.marknum, "");
    EXPECT_EQ(few.l2tpstatus, "");
    EXPECT_EQ(few.modekey, "");
    // An empty protocol rule before "|" is skipped: the kind moves left.
    const auto shifted = line_record(w.app.profile, "x", addr("10.0.0.1") + ",1%,1,|2,");
    EXPECT_EQ(shifted.l2tpstatus, "2");
    EXPECT_EQ(shifted.mode, "");
}

TEST_F(CatalogueFixture, BuildWithNothingRememberedOpensTheFirstArea) {
    standard();
    // With no remembered indices, area 0 is selected in both selectors and zz_item and XZ_item
    // start at 0. The line selector stays empty until an area is clicked, and one sidebar item is
    // made per area.
    ASSERT_TRUE(c.buildarealist());
    EXPECT_EQ(w.main.AreaTxt2.items, (std::vector<std::string>{"Empty", "HK", "JP"}));
    EXPECT_EQ(w.main.AreaTxt.index, 0);
    EXPECT_EQ(w.main.AreaTxt2.index, 0);
    EXPECT_TRUE(w.main.IPAddrTxt.items.empty());
    EXPECT_EQ(c.zz_item, 0);
    EXPECT_EQ(c.XZ_item, 0);
    ASSERT_EQ(w.main.sb.items.size(), 3u);
    EXPECT_EQ(w.main.sb.items[2].title, "JP");
    // The first area is empty: its click clears the list and paints it green.
    w.main.IPAddrTxt.items = {"kept"};
    c.click_current_area();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(w.main.sb.items[0].colour, std::optional<Rgb>(kGreen));
    EXPECT_EQ(w.main.IPAddrTxt.items, (std::vector<std::string>{"kept"}));
}

TEST_F(CatalogueFixture, RememberedSelectionAndOutOfRangeValues) {
    standard();
    struct Case {
        const char* area;
        const char* line;
        int area_index;
        const char* line_text;
    } cases[] = {
        {"2", "1", 2, "JP2"},
        {"1", "2", 1, "HK3"},   // a line without a value can still be chosen
        {"-1", "-1", 0, ""},
        {"9", "0", 0, ""},      // an area the catalogue no longer has: the first
        {"2", "7", 2, "JP1"},   // a line the area no longer has: the first
    };
    // Each case rebuilds from the remembered strings. -1, or an area index past the end, falls
    // back to area 0, which is Empty, so the line text stays empty. A line index past the area's
    // end falls back to its first line.
    for (const auto& k : cases) {
        remember(k.area, k.line);
        ASSERT_TRUE(c.buildarealist()) << k.area;
        c.click_current_area();
        EXPECT_EQ(w.main.AreaTxt2.index, k.area_index) << k.area << "/" << k.line;
        EXPECT_EQ(w.main.IPAddrTxt.text, k.line_text) << k.area << "/" << k.line;
    }
}

TEST_F(CatalogueFixture, AStoredIndexThatIsNoNumberFallsBackToTheFirstArea) {
    load("[A]\na1=" + addr("1.1.1.1") + ",1,1,1|1,\n[B]\nb1=" + addr("2.2.2.2") + ",1,1,1|1,\n");
    // "x1" is not a number, so the area falls back to index 0; the line value is not written at
    // all.
    remember("x1", nullptr);
    MainWindow window(w.app);
    wire_line_catalogue(window.ops, c);
    // This case goes through the main window: wire_line_catalogue connects its ops to the
    // controller, and after showing, the loop runs for 1000 ms before the checks. By then area A's
    // single row and its line text are in place.
    window.FormShow();
    w.loop.run_for(1000);
    EXPECT_EQ(w.main.AreaTxt2.index, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(w.main.IPAddrTxt.text, "a1");
}

TEST_F(CatalogueFixture, DuplicateNamesCarryTheFirstValueAndEmptyValuesGiveNoRow) {
    load("[A]\nL=" + addr("1.1.1.1") + ",10%,1,1|1,\nl=" + addr("2.2.2.2") + ",20%,1,1|1,\nE=\nM=" +
         addr("3.3.3.3") + ",30%,1,1|1,\n");
    ASSERT_TRUE(c.buildarealist());
    c.AreaTxt2Change();
    ASSERT_EQ(names(), (std::vector<std::string>{"L", "l", "M"}));
    EXPECT_EQ(rows[1].ip, "1.1.1.1");
    EXPECT_EQ(rows[1].onlinerate, "10%");
    EXPECT_EQ(w.main.IPAddrTxt.items, (std::vector<std::string>{"L", "l", "E", "M"}));
}

TEST_F(CatalogueFixture, AreaClickRestoresTheRememberedLineOnlyInTheRememberedArea) {
    standard();
    remember("2", "1");
    ASSERT_TRUE(c.buildarealist());
    c.areaitemclick(1);
    EXPECT_EQ(w.main.IPAddrTxt.text, "HK1");
    // The clicked area's sidebar item becomes bold and has no colour set, while the other items
    // are not bold.
    EXPECT_TRUE(w.main.sb.items[1].bold);
    EXPECT_FALSE(w.main.sb.items[1].colour);
    EXPECT_FALSE(w.main.sb.items[2].bold);
    c.areaitemclick(2);
    EXPECT_EQ(w.main.IPAddrTxt.text, "JP2");
    EXPECT_EQ(names(), (std::vector<std::string>{"JP1", "JP2"}));
    EXPECT_EQ(rows[0].modekey, "f");
}

TEST_F(CatalogueFixture, SpeedTestRunningRefusesRefills) {
    standard();
    ASSERT_TRUE(c.buildarealist());
    c.areaitemclick(1);
    const auto before = names();
    // With SpeedTestRunning set, the area click and both refills are each refused with an
    // information box. That makes three boxes, and the rows and the area index stay as the area 1
    // click left them.
    w.state.SpeedTestRunning = true;
    c.areaitemclick(2);
    c.AreaTxt2Change();
    c.AreaTxt2Change2();
    EXPECT_EQ(names(), before);
    EXPECT_EQ(w.main.AreaTxt2.index, 1);
    ASSERT_EQ(w.dialogs.boxes.size(), 3u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "请先关闭测速");
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Information);
    // The refusal text follows LangCode at the time of the refusal: 2 gives the English text.
    w.state.LangCode = 2;
    c.AreaTxt2Change();
    EXPECT_EQ(w.dialogs.boxes.back().text, "please close bat speed");
}

TEST_F(CatalogueFixture, SearchIsACaseSensitiveSubstringTest) {
    standard();
    ASSERT_TRUE(c.buildarealist());
    c.areaitemclick(1);
    // search_area makes AreaTxt2Change2 refill from area 1 (HK), keeping only rows whose names
    // contain the search text with case kept. HK3 has no value, so it never gives a row, while the
    // line selector keeps all three HK names.
    search_area = 1;
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {"HK1", "hk2"}},
        {"HK", {"HK1"}},
        {"hk", {"hk2"}},
        {"2", {"hk2"}},
        {"zz", {}},
    };
    for (const auto& k : cases) {
        w.main.linenametxt.text = k.text;
        // rebuildarealist runs before each refill, yet the search text and the area index survive
        // it.
        c.rebuildarealist();
        c.AreaTxt2Change2();
        EXPECT_EQ(names(), k.rows) << k.text;
        EXPECT_EQ(w.main.IPAddrTxt.items.size(), 3u) << k.text;
        EXPECT_EQ(w.main.linenametxt.text, k.text);
        EXPECT_EQ(w.main.AreaTxt2.index, 1);
    }
    // A plain refill clears the search box.
    c.AreaTxt2Change();
    EXPECT_EQ(w.main.linenametxt.text, "");
}

TEST_F(CatalogueFixture, AreaTxtChangeRefillsTheLineSelector) {
    standard();
    ASSERT_TRUE(c.buildarealist());
    // With AreaTxt set to JP at index 2, AreaTxtChange fills the line selector with JP's lines and
    // selects the first.
    w.main.AreaTxt.index = 2;
    w.main.AreaTxt.text = "JP";
    c.AreaTxtChange();
    EXPECT_EQ(w.main.IPAddrTxt.items, (std::vector<std::string>{"JP1", "JP2"}));
    EXPECT_EQ(w.main.IPAddrTxt.text, "JP1");
}

TEST_F(CatalogueFixture, NoCatalogueBuildsEmptyLists) {
    // Without LineCatalogue the build still succeeds, leaving no areas, index -1 and no sidebar
    // items. The click and the refill that follow add no rows.
    ASSERT_TRUE(c.buildarealist());
    EXPECT_TRUE(w.main.AreaTxt2.items.empty());
    EXPECT_EQ(w.main.AreaTxt2.index, -1);
    EXPECT_TRUE(w.main.sb.items.empty());
    c.click_current_area();
    c.AreaTxt2Change();
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace qz
