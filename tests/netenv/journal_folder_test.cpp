// The journal's folder: trusted only when this client made it or it is an
// administrators' folder no one else may write in. Whatever else stands in its
// place goes aside unread, and without a trusted folder nothing is changed.
#include "netenv_fixture.hpp"
#include "platform/sim/sim_journal_folder.hpp"

namespace qz::test {
namespace {

using Found = JournalFolder::Found;

class JournalFolderTest : public ::testing::Test, public NetWorld {
protected:
    void SetUp() override {
        manual_dns("192.168.1.1");
        w.ports.journal_folder = &folder;
        net = std::make_unique<NetEnv>(w.app);
        net->set_vpn_client_address([this] { return vpn_address; });
    }
    // A journal an ordinary user could write (its check sums are public): the
    // adapter's DNS server becomes theirs, the LAN's own route goes.
    static std::string planted_journal() {
        JournalRecord dns{JournalRecord::Kind::NameServerReplaced, {}, "{LAN}", true, "203.0.113.66"};
        JournalRecord route;
        route.kind = JournalRecord::Kind::RouteAdded;
        route.row.dest = *parse_ipv4("192.168.1.0");
        route.row.mask = *parse_ipv4("255.255.255.0");
        route.row.next_hop = *parse_ipv4("192.168.1.100");
        route.row.if_index = 12;
        return NetJournal::serialise({dns, route});
    }
    SimJournalFolder folder;
};

// What stands in the folder's place decides: only the client's own folder is
// replayed; anything else goes aside with its contents (never deleted) and a
// fresh folder takes the journal.
TEST_F(JournalFolderTest, OnlyTheClientsOwnFolderIsReplayed) {
    struct Case {
        Found found;
        bool replayed;
        bool moved;
    };
    const Case cases[] = {
        {Found::Missing, false, false},
        {Found::Trusted, true, false},
        {Found::Foreign, false, true},
        {Found::Link, false, true},
        {Found::Unreadable, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.found));
        NetWorld n;
        n.manual_dns("192.168.1.1");
        SimJournalFolder f;
        f.at_place = c.found;
        if (c.found != Found::Missing) f.folder.files[kNetJournalFile] = planted_journal();
        n.w.ports.journal_folder = &f;
        n.net = std::make_unique<NetEnv>(n.w.app);
        n.net->set_vpn_client_address([&n] { return n.vpn_address; });
        const auto table_before = n.table();

        const RepairOutcome outcome = n.net->repair_at_start();
        EXPECT_EQ(outcome, c.replayed ? RepairOutcome::Repaired : RepairOutcome::Nothing);
        EXPECT_EQ(n.nameserver(), c.replayed ? "203.0.113.66" : "192.168.1.1");
        EXPECT_EQ(n.table() != table_before, c.replayed);
        EXPECT_TRUE(n.w.dialogs.boxes.empty());
        ASSERT_EQ(f.aside.size(), c.moved ? 1u : 0u);
        if (c.moved) {
            EXPECT_EQ(f.aside[0].was, c.found);
            EXPECT_EQ(f.aside[0].files.at(kNetJournalFile), planted_journal());   // kept as it was
        }
        // The run keeps its own journal in the (fresh or trusted) folder.
        EXPECT_EQ(f.at_place, Found::Trusted);
        n.start();
        n.w.state.SelectedDnsValue = "8.8.8.8";
        n.connect();
        EXPECT_TRUE(f.folder.exists(kNetJournalFile));
        EXPECT_FALSE(n.w.files.exists(n.w.state.ProgramDir + kNetJournalFile));
    }
}

// No trusted folder can be had (the planted one cannot be renamed, or comes
// back at every attempt): one warning at start, and then no route or DNS
// change at all, and no second message when a change is refused.
TEST_F(JournalFolderTest, WithoutATrustedFolderNothingIsChangedAndTheUserIsToldOnce) {
    struct Case {
        const char* name;
        bool fail_move;
        int replanted;   // times something is back in the place before the fresh folder is made
    };
    const Case cases[] = {{"rename refused", true, 0}, {"comes back every time", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        n.manual_dns("192.168.1.1");
        SimJournalFolder f;
        f.at_place = Found::Foreign;
        f.folder.files[kNetJournalFile] = planted_journal();
        f.fail_move = c.fail_move;
        for (int i = 0; i < c.replanted; ++i) f.planted_before_create.push_back(Found::Foreign);
        n.w.ports.journal_folder = &f;
        n.net = std::make_unique<NetEnv>(n.w.app);
        n.net->set_vpn_client_address([&n] { return n.vpn_address; });
        const auto table_before = n.table();

        EXPECT_EQ(n.net->repair_at_start(), RepairOutcome::Incomplete);
        ASSERT_EQ(n.w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(n.w.dialogs.boxes[0].kind, BoxKind::Warning);
        EXPECT_NE(n.w.dialogs.boxes[0].text.find("不会连接"), std::string::npos) << n.w.dialogs.boxes[0].text;
        EXPECT_EQ(n.nameserver(), "192.168.1.1");

        n.start();
        n.w.state.BlockLocalFlag = true;
        n.w.state.SelectedDnsValue = "8.8.8.8";
        n.net->routes.routetypeChange();
        n.connect();
        EXPECT_EQ(n.table(), table_before);
        EXPECT_EQ(n.nameserver(), "192.168.1.1");
        EXPECT_FALSE(n.net->journal.record_ras_entry("20240101120000"));
        EXPECT_EQ(n.w.dialogs.boxes.size(), 1u);   // said once
        // nothing was written anywhere, the planted journal included
        EXPECT_TRUE(n.w.files.files.empty());
        if (c.fail_move) {
            EXPECT_EQ(f.folder.files.at(kNetJournalFile), planted_journal());
        }
    }
}

// A folder put in the place once, in the moment between the rename and the
// making of the fresh one, is renamed too; the fresh folder is then used and
// nothing is replayed.
TEST_F(JournalFolderTest, AFolderPlantedDuringTheSwapGoesAsideToo) {
    folder.at_place = Found::Foreign;
    folder.folder.files[kNetJournalFile] = planted_journal();
    folder.planted_before_create.push_back(Found::Link);
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
    ASSERT_EQ(folder.aside.size(), 2u);
    EXPECT_EQ(folder.aside[1].was, Found::Link);
    EXPECT_EQ(folder.at_place, Found::Trusted);
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

// The folder is checked once per run: the /repair start and the client's own
// start check it, a second call does not move the fresh folder again.
TEST_F(JournalFolderTest, CheckedOncePerRun) {
    folder.at_place = Found::Foreign;
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
    EXPECT_EQ(folder.opened.size(), 1u);   // the fresh folder is not looked at again
    EXPECT_EQ(folder.aside.size(), 1u);
}

}  // namespace
}  // namespace qz::test
