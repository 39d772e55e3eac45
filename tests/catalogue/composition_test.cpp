// The line list and the speed test wired into a whole simulated client.
#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"
#include "core/text.hpp"
#include "platform/sim/sim_icmp.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

// The view is built over a simulated world with ICMP routed to the fake, and the main window's
// connect is counted. Rows "b" (delay 50) and "a" (delay 5) are added in that order, and the
// selector lists both with "b" chosen.
class Composition : public ::testing::Test {
protected:
    Composition() {
        world.ports.icmp = &icmp;
        view = std::make_unique<LineCatalogueView>(world.app, main_window.ops);
        main_window.ops.connect = [this] { ++connects; };
        for (const char* n : {"b", "a"}) {
            ps r;
            r.name = n;
            r.delay = n[0] == 'a' ? "5" : "50";
            view->line_list.add_row(r);
        }
        world.main.IPAddrTxt.items = {"b", "a"};
        world.main.IPAddrTxt.index = 0;
        world.main.IPAddrTxt.text = "b";
        world.main.AreaTxt2.text = "香港";
    }
    test::SimWorld world;
    SimIcmp icmp;
    MainWindow main_window{world.app};
    std::unique_ptr<LineCatalogueView> view;
    int connects = 0;
};

// Enter and menu item N18 both reach the main window's connect; N19 copies the selector's current
// name.
TEST_F(Composition, EnterAndTheMenuConnectThroughTheMainWindow) {
    view->line_list.vt1KeyPress('\r');
    view->line_list.N18Click();
    EXPECT_EQ(connects, 2);
    view->line_list.N19Click();
    EXPECT_EQ(world.clipboard.text, "b");
}

TEST_F(Composition, MenuSingleTestEchoesTheDecodedAddress) {
    const std::string scrambled = encodeaddress(world.app.profile, "127.0.0.9");
    view->speed_test.ops.catalogue_value = [&](const std::string& area, const std::string& line)
        -> std::optional<std::string> {
        if (area == "香港" && line == "b") return scrambled + ",99%,1,a|b,";
        return std::nullopt;
    };
    icmp.answer("127.0.0.9", SimIcmp::reply(12));
    view->line_list.N17Click();
    ASSERT_EQ(icmp.targets().size(), 7u);
    EXPECT_EQ(icmp.targets()[0], "127.0.0.9");
    EXPECT_EQ(view->speed_form.ListBox1.items.front(), "b:  time=12 ms");
}

// Sorting by delay ascending while Timer1 runs for 2000 ms of simulated time puts "a" (5) before
// "b" (50), although "a" was added second.
TEST_F(Composition, SortTimerSortsTheList) {
    world.main.vt1.sort_column = 1;
    world.main.vt1.sort_ascending = true;
    world.timers.Timer1.enable();
    world.loop.run_for(2000);
    EXPECT_EQ(world.main.vt1.rows.front()->name, "a");
    world.timers.Timer1.disable();
}

}  // namespace
}  // namespace qz
