// The change journal: a run abandoned without its exit sequence is repaired at
// the next start; torn or altered journals are set aside with one message.
#include "netenv_fixture.hpp"

namespace qz::test {
namespace {

class Journal : public ::testing::Test, public NetWorld {
protected:
    // The process ended without its exit sequence: the tunnel went with it,
    // the registry, the files and the routing table stay as they are.
    void abandon_and_start_again() {
        ip.remove_interface(40);
        net.reset();
        ClientState& s = w.state;
        s.VpnConnected = s.VpnRoutesApplied = s.NodeRouteApplied = s.LocalBlockApplied = s.ServerRouteApplied =
            s.DnsRoutesApplied = false;
        s.DnsChangedFlag.clear();
        s.LocalAdapterName.clear();
        s.LocalDnsServers.clear();
        s.LocalDnsKind.clear();
        net = std::make_unique<NetEnv>(w.app);
        net->set_vpn_client_address([this] { return vpn_address; });
    }
    std::string journal_text() { return w.files.files.count(net->journal.path()) ? w.files.files[net->journal.path()] : ""; }
};

TEST_F(Journal, AbandonedRunIsUndoneAtTheNextStart) {
    for (bool block : {true, false}) {
        SCOPED_TRACE(block);
        NetWorld n;
        n.manual_dns("192.168.1.1");
        auto table_before = n.table();
        n.start();
        n.w.state.BlockLocalFlag = block ? "2" : "1";
        n.w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
        n.connect();
        ASSERT_NE(n.table(), table_before);
        ASSERT_EQ(n.nameserver(), "8.8.8.8,8.8.4.4");
        ASSERT_TRUE(n.w.files.exists(n.net->journal.path()));

        // abandoned: no exit sequence
        n.ip.remove_interface(40);
        n.net = std::make_unique<NetEnv>(n.w.app);
        EXPECT_EQ(n.net->repair_at_start(), RepairOutcome::Repaired);
        EXPECT_EQ(n.table(), table_before);
        EXPECT_EQ(n.nameserver(), "192.168.1.1");
        EXPECT_TRUE(n.w.dialogs.boxes.empty());   // silent
        EXPECT_FALSE(n.w.files.exists(n.net->journal.path()));
        // nothing is done twice
        n.ip.log.clear();
        EXPECT_EQ(n.net->repair_at_start(), RepairOutcome::Nothing);
        EXPECT_TRUE(n.ip.log.empty());
    }
}

TEST_F(Journal, DhcpAdapterGetsItsEmptyValueBackAndAbsentValueIsRemoved) {
    dhcp_dns("192.168.1.1");
    start();
    w.state.SelectedDnsValue = "8.8.8.8";
    connect();
    abandon_and_start_again();
    net->repair_at_start();
    EXPECT_EQ(nameserver(), "");

    NetWorld n;   // no "NameServer" value at all before the run
    n.w.registry.write_string(Hive::LocalMachine, kLanKey, "DhcpNameServer", "192.168.1.1");
    n.start();
    n.w.state.SelectedDnsValue = "8.8.8.8";
    n.connect();
    n.ip.remove_interface(40);
    n.net = std::make_unique<NetEnv>(n.w.app);
    n.net->repair_at_start();
    EXPECT_EQ(n.nameserver(), "<none>");
}

TEST_F(Journal, StepsAlreadyUndoneAreNotRepeated) {
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = "2";
    connect();
    tunnel_down();   // server and DNS host routes removed, DNS back: those records are gone
    auto text = journal_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);   // header, node route, default route, end
    abandon_and_start_again();
    // someone put the default route back by hand meanwhile
    ip.add_route("0.0.0.0", "0.0.0.0", "192.168.1.1", 12, 25);
    ip.log.clear();
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Repaired);
    EXPECT_EQ(ip.routes_to("0.0.0.0").size(), 1u);
    ASSERT_EQ(ip.log.size(), 1u);   // only the node route's removal
    EXPECT_EQ(ip.log[0].rfind("delete 203.0.113.7/", 0), 0u) << ip.log[0];
}

TEST_F(Journal, RoutesTheSystemAlreadyHadAreNotRecorded) {
    // the DNS server's host route existed before the client came
    ip.add_route("192.168.1.1", "255.255.255.255", "192.168.1.1", 12, 25, kRouteTypeDirect);
    auto before = table();
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = "2";
    connect();
    abandon_and_start_again();
    net->repair_at_start();
    EXPECT_EQ(table(), before);
}

TEST_F(Journal, TornOrAlteredFilesAreRejected) {
    std::vector<JournalRecord> records;
    ForwardRow row;
    row.dest = sim_ip("0.0.0.0");
    row.next_hop = sim_ip("192.168.1.1");
    row.if_index = 12;
    records.push_back({JournalRecord::Kind::DefaultRouteDeleted, row, {}, false, {}});
    records.push_back({JournalRecord::Kind::NameServerReplaced, {}, "{A B%#}", true, "1.1.1.1, 8.8.8.8 中文"});
    const std::string text = NetJournal::serialise(records);
    std::vector<JournalRecord> back;
    ASSERT_TRUE(NetJournal::parse(text, back));
    EXPECT_EQ(back, records);

    for (std::size_t len = 0; len < text.size(); ++len)
        EXPECT_FALSE(NetJournal::parse(text.substr(0, len), back)) << len;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string bad = text;
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_FALSE(NetJournal::parse(bad, back)) << i;
    }
    // a whole record dropped still disagrees with the count at the end
    std::string dropped = text;
    auto first_nl = dropped.find('\n');
    auto second_nl = dropped.find('\n', first_nl + 1);
    dropped.erase(first_nl + 1, second_nl - first_nl);
    EXPECT_FALSE(NetJournal::parse(dropped, back));
}

TEST_F(Journal, CorruptJournalIsReportedOnceAndSetAside) {
    const std::string path = w.state.ProgramDir + kNetJournalFile;
    w.files.files[path] = "qz-netenv-journal 1 #0badf00d\nR 0 0 0";
    auto before = table();
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Corrupt);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Plain);
    EXPECT_FALSE(w.files.exists(path));
    EXPECT_TRUE(w.files.exists(path + ".bad"));
    EXPECT_EQ(table(), before);
    // the run goes on and keeps a fresh journal
    start();
    connect();
    EXPECT_TRUE(w.files.exists(path));
}

TEST_F(Journal, StepThatCannotBeUndoneGivesOneMessageAndIsNotRetried) {
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = "2";
    w.state.SelectedDnsValue = "8.8.8.8";
    connect();
    abandon_and_start_again();
    w.registry.set_read_only(Hive::LocalMachine, true);
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Incomplete);
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.1"));   // the routes were still repaired
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
}

}  // namespace
}  // namespace qz::test
