// The change journal: a run abandoned without its exit sequence is repaired at
// the next start; torn or altered journals are set aside with one message.
#include "netenv_fixture.hpp"
#include "ports/ras.hpp"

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
        s.DnsChangedFlag = DnsChange::NotRead;
        s.LocalAdapterName.clear();
        s.LocalDnsServers.clear();
        s.LocalDnsKind = LocalDnsSource::None;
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
        n.w.state.BlockLocalFlag = block;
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
    w.state.BlockLocalFlag = true;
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
    w.state.BlockLocalFlag = true;
    connect();
    abandon_and_start_again();
    net->repair_at_start();
    EXPECT_EQ(table(), before);
}

// A journal as the earlier version wrote it (the same lines) still
// replays, and its host route goes as it was added: another route to the
// same host through the same gateway on another interface stays.
TEST_F(Journal, ReplayDeletesOnlyTheRecordedRow) {
    ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
    ip.add_route("198.51.100.10", "255.255.255.255", "192.168.1.1", 14, 7);
    ForwardRow added;
    added.dest = sim_ip("198.51.100.10");
    added.next_hop = sim_ip("192.168.1.1");
    added.mask = sim_ip("255.255.255.255");
    added.if_index = 12;
    added.type = 3;
    added.proto = 3;
    // each line with its FNV-1a check sum, as the earlier version wrote them
    auto line = [](const std::string& payload) {
        std::uint32_t h = 2166136261u;
        for (unsigned char c : payload) h = (h ^ c) * 16777619u;
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", h);
        return payload + " #" + sum + "\n";
    };
    const std::string text = line("qz-netenv-journal 1") +
                             line("R " + std::to_string(added.dest) + " 4294967295 0 " + std::to_string(added.next_hop) +
                                  " 12 3 3 0 0 25 -1 -1 -1 -1") +
                             line("end 1");
    added.metric = {25, -1, -1, -1, -1};
    ip.routes.push_back(added);
    w.files.files[net->journal.path()] = text;
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Repaired);
    ASSERT_EQ(ip.routes_to("198.51.100.10").size(), 1u);
    EXPECT_EQ(ip.routes_to("198.51.100.10")[0].if_index, 14u);
}

TEST_F(Journal, TornOrAlteredLinesCostOnlyTheirRecord) {
    std::vector<JournalRecord> records;
    ForwardRow row;
    row.dest = sim_ip("0.0.0.0");
    row.next_hop = sim_ip("192.168.1.1");
    row.if_index = 12;
    records.push_back({JournalRecord::Kind::DefaultRouteDeleted, row, {}, false, {}});
    records.push_back({JournalRecord::Kind::NameServerReplaced, {}, "{A B%#}", true, "1.1.1.1, 8.8.8.8"});
    records.push_back({JournalRecord::Kind::RasEntry, {}, "20240101120000", false, {}});
    const std::string text = NetJournal::serialise(records);
    std::vector<JournalRecord> back;
    ASSERT_TRUE(NetJournal::parse(text, back));
    EXPECT_EQ(back, records);

    // the line each byte belongs to: 0 header, 1..3 records, 4 end
    std::vector<int> line_of;
    int l = 0;
    for (char c : text) {
        line_of.push_back(l);
        if (c == '\n') ++l;
    }
    auto without = [&](int line) {
        std::vector<JournalRecord> out;
        for (int i = 0; i < int(records.size()); ++i)
            if (i + 1 != line) out.push_back(records[i]);
        return out;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string bad = text;
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_FALSE(NetJournal::parse(bad, back)) << i;
        if (bad[i] == '\n' || text[i] == '\n') continue;   // a line break altered joins or splits lines
        EXPECT_EQ(back, without(line_of[i])) << i;
    }
    // torn at any point: the whole lines before the tear are kept
    for (std::size_t len = 0; len < text.size(); ++len) {
        EXPECT_FALSE(NetJournal::parse(text.substr(0, len), back)) << len;
        std::size_t complete = 0;
        for (std::size_t i = 0; i < len; ++i)
            if (text[i] == '\n') ++complete;
        EXPECT_EQ(back.size(), std::min<std::size_t>(complete > 0 ? complete - 1 : 0, records.size())) << len;
    }
    // a whole record dropped disagrees with the count at the end
    std::string dropped = text;
    auto first_nl = dropped.find('\n');
    auto second_nl = dropped.find('\n', first_nl + 1);
    dropped.erase(first_nl + 1, second_nl - first_nl);
    EXPECT_FALSE(NetJournal::parse(dropped, back));
    EXPECT_EQ(back, without(1));
}

// A record that names anything the client itself never changes is refused,
// when read and when written.
TEST_F(Journal, RecordsOutsideWhatTheClientChangesAreRefused) {
    ForwardRow def;
    def.next_hop = sim_ip("192.168.1.1");
    ForwardRow host = def;
    host.dest = sim_ip("8.8.8.8");
    host.mask = sim_ip("255.255.255.255");
    auto row6 = [](const char* dest, int len, const char* hop) {
        ForwardRow6 r;
        r.dest = sim_ip6(dest);
        r.prefix_len = std::uint8_t(len);
        r.next_hop = sim_ip6(hop);
        r.if_index = 12;
        r.metric = 256;
        r.origin = kRouteOriginRouterAdvertisement;
        return r;
    };
    auto del6 = [](const ForwardRow6& r) { return JournalRecord{JournalRecord::Kind::Route6Deleted, {}, {}, false, {}, r}; };
    using K = JournalRecord::Kind;
    struct Case {
        const char* what;
        JournalRecord record;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"host route added", {K::RouteAdded, host, {}, false, {}}, true},
        {"default route as added", {K::RouteAdded, def, {}, false, {}}, false},
        {"default route deleted", {K::DefaultRouteDeleted, def, {}, false, {}}, true},
        {"host route as deleted default", {K::DefaultRouteDeleted, host, {}, false, {}}, false},
        {"nameserver", {K::NameServerReplaced, {}, "{LAN}", true, "192.168.1.1,8.8.8.8"}, true},
        {"ipv6 nameserver", {K::NameServerReplaced, {}, "{LAN}", true, "fe80::1 192.168.1.1"}, true},
        {"key outside the interfaces", {K::NameServerReplaced, {}, "..\\..\\Run", true, "1.1.1.1"}, false},
        {"empty adapter", {K::NameServerReplaced, {}, "", true, "1.1.1.1"}, false},
        {"value that is no address list", {K::NameServerReplaced, {}, "{LAN}", true, "cmd.exe /c x"}, false},
        {"VPN adapter's nameserver", {K::VpnNameServerReplaced, {}, "{VPN}", false, ""}, true},
        {"VPN key outside the interfaces", {K::VpnNameServerReplaced, {}, "..\\..\\Run", true, "1.1.1.1"}, false},
        {"VPN value that is no address list", {K::VpnNameServerReplaced, {}, "{VPN}", true, "cmd.exe /c x"}, false},
        {"dial-up entry", {K::RasEntry, {}, "20240101120000", false, {}}, true},
        {"entry name with a line break", {K::RasEntry, {}, "a\r\nb", false, {}}, false},
        {"empty entry name", {K::RasEntry, {}, "", false, {}}, false},
        {"IPv6 default route deleted", del6(row6("::", 0, "fe80::1")), true},
        {"IPv6 global prefix through a router", del6(row6("2001:db8:5::", 48, "fe80::1")), true},
        {"IPv6 on-link prefix", del6(row6("2001:db8:1::", 64, "::")), false},
        {"IPv6 link-local", del6(row6("fe80::", 64, "::")), false},
        {"IPv6 unique-local through a router", del6(row6("fd00::", 8, "fe80::1")), false},
        {"IPv6 prefix with bits past its length", del6(row6("2001:db8:5::1", 48, "fe80::1")), false},
        {"IPsec switch as it was", {K::ProhibitIpSecChanged, {}, {}, true, "0"}, true},
        {"IPsec switch that was absent", {K::ProhibitIpSecChanged, {}, {}, false, ""}, true},
        {"IPsec switch that is no number", {K::ProhibitIpSecChanged, {}, {}, true, "1;x"}, false},
        {"IPsec switch beyond a DWORD", {K::ProhibitIpSecChanged, {}, {}, true, "4294967296"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plausible_record(c.record), c.accepted);
        std::vector<JournalRecord> back;
        EXPECT_EQ(NetJournal::parse(NetJournal::serialise({c.record}), back), c.accepted);
        EXPECT_EQ(back.size(), c.accepted ? 1u : 0u);
        NetJournal j(w.files, "/j");
        EXPECT_EQ(j.add(c.record), c.accepted);
        EXPECT_EQ(j.pending().size(), c.accepted ? 1u : 0u);
    }
}

// One damaged line: the other records are still undone, and the user hears of it.
TEST_F(Journal, DamagedLineCostsOnlyItsRecordAtRepair) {
    manual_dns("192.168.1.1");
    auto before = table();
    start();
    w.state.BlockLocalFlag = true;
    w.state.SelectedDnsValue = "8.8.8.8";
    connect();
    abandon_and_start_again();
    std::string& text = w.files.files[net->journal.path()];
    // damage the "NameServer" record
    auto at = text.find("\nN ");
    ASSERT_NE(at, std::string::npos);
    text[at + 4] = 'X';
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Corrupt);
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(table(), before);                  // every route undone
    EXPECT_EQ(nameserver(), "8.8.8.8");          // the damaged record's change stays
    EXPECT_TRUE(w.files.exists(net->journal.path() + ".bad"));
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
}

// The laptop starts on another network: its own default route stays alone.
TEST_F(Journal, DefaultRouteIsRecreatedOnlyWhenThereIsNone) {
    for (bool other_network : {false, true}) {
        SCOPED_TRACE(other_network);
        NetWorld n;
        n.start();
        n.w.state.BlockLocalFlag = true;
        n.connect();
        n.ip.remove_interface(40);
        if (other_network) {
            n.ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
            n.ip.add_route("0.0.0.0", "0.0.0.0", "10.1.0.1", 14, 35);
        }
        n.net = std::make_unique<NetEnv>(n.w.app);
        EXPECT_EQ(n.net->repair_at_start(), RepairOutcome::Repaired);
        auto defaults = n.ip.routes_to("0.0.0.0");
        ASSERT_EQ(defaults.size(), 1u);
        EXPECT_EQ(ipv4_text(defaults[0].next_hop), other_network ? "10.1.0.1" : "192.168.1.1");
    }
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

// A step that cannot be undone stays recorded and is tried again at the next
// start; meanwhile the adapter's replaced servers are not taken for its own.
TEST_F(Journal, StepThatCannotBeUndoneStaysAndIsRetriedAtTheNextStart) {
    manual_dns("192.168.1.1");
    start();
    w.state.BlockLocalFlag = true;
    w.state.SelectedDnsValue = "8.8.8.8";
    connect();
    abandon_and_start_again();
    w.registry.set_read_only(Hive::LocalMachine, true);
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Incomplete);
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(ip.has_route("0.0.0.0", "0.0.0.0", "192.168.1.1"));   // the routes were still repaired
    ASSERT_EQ(net->journal.pending().size(), 2u);   // the two adapters' "NameServer"
    EXPECT_EQ(net->journal.pending()[0].kind, JournalRecord::Kind::NameServerReplaced);
    EXPECT_EQ(net->journal.pending()[1].kind, JournalRecord::Kind::VpnNameServerReplaced);

    // this run: the adapter's own servers are the recorded ones, not 8.8.8.8
    std::string servers;
    net->dns.getlocaldns(servers);
    EXPECT_EQ(w.state.LocalDnsServers, "192.168.1.1");
    EXPECT_EQ(w.state.LocalDnsKind, LocalDnsSource::NameServer);

    // next start, with the registry writable again
    abandon_and_start_again();
    w.registry.set_read_only(Hive::LocalMachine, false);
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Repaired);
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_EQ(nameserver(kVpnKey), "<none>");
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Nothing);
}

// No record, no change: with the file store refusing writes the default route
// is not deleted and "NameServer" not replaced; one message says so.
TEST_F(Journal, ChangeWhoseRecordCannotBeWrittenIsNotMade) {
    manual_dns("192.168.1.1");
    start();
    const auto before = table();
    w.state.BlockLocalFlag = true;
    w.state.SelectedDnsValue = "8.8.8.8";
    w.files.fail_writes = true;
    connect();
    EXPECT_EQ(table(), before);
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_FALSE(w.state.LocalBlockApplied);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Warning);
    // a second connection says nothing more; the exit sequence has nothing to undo
    tunnel_down();
    connect();
    exit_sequence();
    EXPECT_EQ(table(), before);
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
}

// The dialling subsystem's entries: recorded before they are written, gone
// when deleted; one left behind is hung up and deleted at the next start.
TEST_F(Journal, DialUpEntryLeftBehindIsHungUpAndDeleted) {
    struct FakeRas : RasDialer {
        std::vector<RasActiveConnection> active;
        std::vector<std::string> log;
        std::uint32_t delete_rc = 0;
        void set_notifier(Notifier) override {}
        std::uint32_t set_entry(std::string_view, const RasEntry&) override { return 0; }
        std::uint32_t set_credentials(std::string_view, const RasCredentials&) override { return 0; }
        std::uint32_t get_credentials(std::string_view, RasCredentials&) override { return 0; }
        std::uint32_t validate_entry_name(std::string_view) override { return 0; }
        std::uint32_t delete_entry(std::string_view name) override {
            log.push_back("delete " + std::string(name));
            return delete_rc;
        }
        std::uint32_t dial(std::string_view, const RasCredentials&, std::uint64_t&) override { return 0; }
        std::uint32_t status(std::uint64_t) override { return kRasNoConnection; }
        std::uint32_t hang_up(std::uint64_t h) override {
            log.push_back("hang up " + std::to_string(h));
            return 0;
        }
        std::vector<RasActiveConnection> active_connections() override { return active; }
        std::optional<std::string> client_address(std::uint64_t) override { return std::nullopt; }
        std::optional<RasStatistics> statistics(std::uint64_t) override { return std::nullopt; }
        std::string error_text(std::uint32_t) override { return {}; }
    } ras;

    // recorded, then forgotten when the entry is deleted as usual
    ASSERT_TRUE(net->journal.record_ras_entry("20240101120000"));
    ASSERT_TRUE(net->journal.record_ras_entry("20240101120101"));
    net->journal.forget_ras_entry("20240101120000");
    ASSERT_EQ(net->journal.pending().size(), 1u);
    // a record that cannot be written: the entry must not be written
    w.files.fail_writes = true;
    EXPECT_FALSE(net->journal.record_ras_entry("20240101120202"));
    w.files.fail_writes = false;

    struct Case {
        const char* what;
        std::uint32_t delete_rc;
        bool ras_port;
        RepairOutcome outcome;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"deleted", 0, true, RepairOutcome::Repaired, {"hang up 77", "delete 20240101120101"}},
        {"already gone", 623, true, RepairOutcome::Repaired, {"hang up 77", "delete 20240101120101"}},
        {"refused", 5, true, RepairOutcome::Incomplete, {"hang up 77", "delete 20240101120101"}},
        {"no RAS port", 0, false, RepairOutcome::Incomplete, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetWorld n;
        ASSERT_TRUE(n.net->journal.record_ras_entry("20240101120101"));
        n.net = std::make_unique<NetEnv>(n.w.app);
        ras.log.clear();
        ras.delete_rc = c.delete_rc;
        ras.active = {{55, "someone else's"}, {77, "20240101120101"}};
        n.w.ports.ras = c.ras_port ? &ras : nullptr;
        EXPECT_EQ(n.net->repair_at_start(), c.outcome);
        EXPECT_EQ(ras.log, c.log);
        EXPECT_EQ(n.net->journal.pending().size(), c.outcome == RepairOutcome::Repaired ? 0u : 1u);
    }
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// A RAS whose connections are tunnels on the simulated network: hanging one
// up takes its interface (and the routes on it) away.
struct TunnelRas : RasDialer {
    SimIpHelper* ip = nullptr;
    std::vector<RasActiveConnection> active;
    void set_notifier(Notifier) override {}
    std::uint32_t set_entry(std::string_view, const RasEntry&) override { return 0; }
    std::uint32_t set_credentials(std::string_view, const RasCredentials&) override { return 0; }
    std::uint32_t get_credentials(std::string_view, RasCredentials&) override { return 0; }
    std::uint32_t validate_entry_name(std::string_view) override { return 0; }
    std::uint32_t delete_entry(std::string_view) override { return 623; }
    std::uint32_t dial(std::string_view, const RasCredentials&, std::uint64_t&) override { return 0; }
    std::uint32_t status(std::uint64_t h) override {
        for (const auto& c : active)
            if (c.handle == h) return kRasConnected;
        return kRasNoConnection;
    }
    std::uint32_t hang_up(std::uint64_t h) override {
        ip->log.push_back("hang up " + std::to_string(h));
        ip->remove_interface(40);
        std::erase_if(active, [&](const RasActiveConnection& c) { return c.handle == h; });
        return 0;
    }
    std::vector<RasActiveConnection> active_connections() override { return active; }
    std::optional<std::string> client_address(std::uint64_t) override { return std::nullopt; }
    std::optional<RasStatistics> statistics(std::uint64_t) override { return std::nullopt; }
    std::string error_text(std::uint32_t) override { return {}; }
};

// A crash while connected, on a computer with two default routes: the tunnel
// outlives the process (as a RAS connection does), with its own default
// route. The repair hangs it up first, then puts both deleted default routes
// back through their own gateways: the table is the one at start. Without a
// way to hang up, the tunnel's default route is still not taken for the
// computer's own, and the tunnel stays recorded for the next start.
TEST(JournalCrash, TunnelLeftByACrashIsHungUpBeforeTheRoutesComeBack) {
    for (bool can_hang_up : {true, false}) {
        SCOPED_TRACE(can_hang_up);
        NetWorld n;
        n.ip.add_interface(14, "{WIFI}", "10.1.0.20", "255.255.0.0", "10.1.0.1", "Wi-Fi");
        n.ip.add_route("0.0.0.0", "0.0.0.0", "10.1.0.1", 14, 55);
        n.manual_dns("192.168.1.53");
        n.start();
        const auto before = n.table();
        n.w.state.BlockLocalFlag = true;
        ASSERT_TRUE(n.net->journal.record_ras_entry("1217101010"));
        ASSERT_TRUE(n.net->before_dial("198.51.100.10"));
        n.vpn_address = "10.0.0.5";
        n.ip.add_interface(40, "{VPN}", "10.0.0.5", "255.255.255.255", "0.0.0.0", "VPN");
        n.ip.interfaces.back().type = kAdapterTypePpp;
        n.ip.add_route("0.0.0.0", "0.0.0.0", "10.0.0.5", 40, 1, kRouteTypeDirect);
        n.net->tunnel_up("1217101010");
        n.net->journal.forget_ras_entry("1217101010");   // the entry goes once the tunnel is up

        // the process is killed; the next one starts
        n.net = std::make_unique<NetEnv>(n.w.app);
        TunnelRas ras;
        ras.ip = &n.ip;
        ras.active = {{55, "someone else's"}, {77, "1217101010"}};
        n.w.ports.ras = can_hang_up ? static_cast<RasDialer*>(&ras) : nullptr;
        n.ip.log.clear();
        const RepairOutcome outcome = n.net->repair_at_start();

        EXPECT_EQ(n.table(), before);
        if (can_hang_up) {
            EXPECT_EQ(outcome, RepairOutcome::Repaired);
            EXPECT_TRUE(std::none_of(n.ip.routes.begin(), n.ip.routes.end(),
                                     [](const ForwardRow& r) { return r.if_index == 40; }));
            ASSERT_FALSE(n.ip.log.empty());
            EXPECT_EQ(n.ip.log.front(), "hang up 77");
            EXPECT_TRUE(n.net->journal.pending().empty());
        } else {
            EXPECT_EQ(outcome, RepairOutcome::Incomplete);
            ASSERT_EQ(n.net->journal.pending().size(), 1u);
            EXPECT_EQ(n.net->journal.pending()[0].kind, JournalRecord::Kind::Tunnel);
        }
    }
}

// The tunnel's record lives from tunnel-up to the hang-up, and a disconnect
// leaves nothing for the repair.
TEST(JournalCrash, TunnelRecordIsKeptUntilTheTunnelIsDown) {
    NetWorld n;
    n.start();
    n.net->tunnel_up("1217101010");
    n.net->journal.forget_ras_entry("1217101010");
    ASSERT_EQ(n.net->journal.pending().size(), 1u);
    EXPECT_EQ(n.net->journal.pending()[0].kind, JournalRecord::Kind::Tunnel);
    std::vector<JournalRecord> read;
    EXPECT_TRUE(NetJournal::parse(NetJournal::serialise(n.net->journal.pending()), read));
    EXPECT_EQ(read, n.net->journal.pending());
    n.net->tunnel_down();
    EXPECT_TRUE(n.net->journal.pending().empty());
}

}  // namespace
}  // namespace qz::test
