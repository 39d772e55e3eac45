// Which handler each event of the main window runs is decided by the client's
// command table: every control, menu and tray item of the window tables is
// either bound or declared without an action, every timer has its owner, and
// the commands reach the operations the subsystems fill in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "support/support.hpp"
#include "ui/win32/control_ids.hpp"

namespace qz {
namespace {

#define QZ_NAME(name, value) #name,
const char* const kMainControls[] = {QZ_MAIN_CONTROL_IDS(QZ_NAME)};
const char* const kMainMenus[] = {QZ_MAIN_MENU_IDS(QZ_NAME)};
#undef QZ_NAME


struct Commands : ::testing::Test {
    test::SimWorld w;
    Client client{w.app};
    const CommandTable& table = client.commands.named;
};

TEST_F(Commands, EveryNameOfTheWindowTablesResolves) {
    std::vector<std::string> unresolved;
    for (const char* name : kMainControls)
        if (!table.resolves(name)) unresolved.push_back(name);
    for (const char* name : kMainMenus)
        if (!table.resolves(name)) unresolved.push_back(name);
    for (std::string_view name : kMainWindowEvents)
        if (!table.bound(name)) unresolved.push_back(std::string(name));
    EXPECT_EQ(unresolved, std::vector<std::string>{});
    // A name of no table is not silently accepted.
    EXPECT_FALSE(table.resolves("btn_nothing"));
    EXPECT_FALSE(client.commands.named.run("btn_nothing"));
    EXPECT_TRUE(client.commands.area_item_click);
}

// The other way round: every name the table binds or declares inert is a
// control, a menu item or an event of the window (a misspelt name would
// never run).
TEST_F(Commands, EveryNameOfTheTableIsAControlMenuItemOrEvent) {
    std::set<std::string> known;
    for (const char* name : kMainControls) {
        known.insert(name);
        for (std::string_view suffix : kControlEventSuffixes) known.insert(std::string(name) + std::string(suffix));
    }
    for (const char* name : kMainMenus) known.insert(name);
    for (std::string_view name : kWindowEvents) known.insert(std::string(name));
    for (std::string_view name : kMainWindowEvents) known.insert(std::string(name));
    std::vector<std::string> names = table.names();
    for (const std::string& name : table.inert_names()) names.push_back(name);
    std::vector<std::string> stray;
    for (const std::string& name : names)
        if (!known.contains(name)) stray.push_back(name);
    EXPECT_EQ(stray, std::vector<std::string>{});
    EXPECT_TRUE(table.bound(kCloseEvent));
    EXPECT_FALSE(table.bound(kEscapeEvent)) << "Escape does nothing in the main window";
}

TEST_F(Commands, ClickableControlsHaveHandlers) {
    for (const char* name : {"btn_conn", "btn_disconn", "rb_pptp", "rb_lp2p", "cesu", "btn_speed", "linenamesearch"})
        EXPECT_TRUE(table.bound(name)) << name;
    for (const char* name : {"statuslabel", "aclcheck", "vt1", "N10", "H1"}) EXPECT_FALSE(table.bound(name)) << name;
}

TEST_F(Commands, EveryTimerHasItsOwner) {
    for (const char* name : {"mainshow", "Timer1", "dialupstatus", "dialupcheck", "Timer2", "rast12",
                             "autodialstatus", "statuscheck", "statuscheck1", "statuscheck2", "vercheck",
                             "autochangeline", "onechangetime"}) {
        Timer* t = w.timers.find(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(w.timers.owned(*t)) << name;
    }
}

// The connection's commands go to the operations the dialling subsystem
// fills; the line change's to its own.
TEST_F(Commands, ConnectionAndLineChangeCommandsReachTheirOperations) {
    std::vector<std::string> calls;
    auto& ops = client.main_window.ops;
    ops.connect = [&] { calls.push_back("connect"); };
    ops.disconnect = [&] { calls.push_back("disconnect"); };
    ops.connect2 = [&] { calls.push_back("connect2"); };
    ops.rb_pptp = [&] { calls.push_back("rb_pptp"); };
    ops.rb_lp2p = [&] { calls.push_back("rb_lp2p"); };
    ops.one_change_line = [&] { calls.push_back("one_change_line"); };
    ops.hotkey = nullptr;   // without its own handler the hot key clicks the one-click command
    const struct {
        const char* name;
        const char* call;
    } cases[] = {
        {"btn_conn", "connect"},   {"N5", "connect"},         {"FormKeyPress", "connect"},
        {"btn_disconn", "disconnect"}, {"N6", "disconnect"},  {"btn_conn2", "connect2"},
        {"rb_pptp", "rb_pptp"},    {"rb_lp2p", "rb_lp2p"},    {"onechangeline", "one_change_line"},
        {"HotKeyDown", "one_change_line"},
    };
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_TRUE(client.commands.named.run(c.name)) << c.name;
        EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.name;
    }
    // With its own handler the hot key no longer goes through the one-click
    // command.
    ops.hotkey = [&] { calls.push_back("hotkey"); };
    calls.clear();
    client.commands.named.run("HotKeyDown");
    EXPECT_EQ(calls, std::vector<std::string>{"hotkey"});
    // Enter in the list and its menu's connect item go the same way.
    calls.clear();
    client.lines.line_list.vt1KeyPress('\r');
    client.lines.line_list.N18Click();
    EXPECT_EQ(calls, (std::vector<std::string>{"connect", "connect"}));
}

TEST_F(Commands, MenuCommandsOpenTheirWindows) {
    client.commands.named.run("N1");
    client.commands.named.run("N8");
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_EQ(w.dialogs.boxes[0].caption, "关于");
}

TEST(CommandTableRules, ANameIsBoundOnce) {
    CommandTable t;
    int first = 0, second = 0;
    EXPECT_TRUE(t.bind("btn_conn", [&] { ++first; }));
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(t.bind("btn_conn", [&] { ++second; })), "bound twice");
    t.run("btn_conn");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    t.inert("sLabel1");
    EXPECT_TRUE(t.resolves("sLabel1"));
    EXPECT_FALSE(t.bound("sLabel1"));
    EXPECT_TRUE(t.run("sLabel1"));
}

}  // namespace
}  // namespace qz
