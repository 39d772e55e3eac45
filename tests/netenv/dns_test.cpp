// DNS servers of the computer's adapter and of the VPN adapter, and the
// advanced settings window.
#include "netenv_fixture.hpp"

namespace qz::test {
namespace {

class Dns : public ::testing::Test, public NetWorld {
protected:
    void choose(const std::string& index, const std::string& manual = {}) {
        open([&](AdvancedSettingsWindow& win) {
            win.select(index);
            if (!manual.empty()) win.form.dnsiptxt.text = manual;
            win.sButton1Click();
        });
    }
    void open(const std::function<void(AdvancedSettingsWindow&)>& play) { open_advanced(w.app, net->dns, play); }
};

TEST_F(Dns, GetLocalDnsFindsTheGatewayAdapterAndItsKind) {
    manual_dns("192.168.1.1");
    start();
    EXPECT_EQ(net->dns.gwipdef, "192.168.1.1");
    EXPECT_EQ(w.state.LocalAdapterName, "{LAN}");
    EXPECT_EQ(w.state.LocalDnsServers, "192.168.1.1");
    EXPECT_EQ(w.state.LocalDnsKind, LocalDnsSource::NameServer);
    EXPECT_EQ(w.state.DnsChangedFlag, DnsChange::Own);

    NetWorld n;
    n.dhcp_dns("192.168.1.1 8.8.8.8");
    n.start();
    EXPECT_EQ(n.w.state.LocalDnsServers, "192.168.1.1 8.8.8.8");
    EXPECT_EQ(n.w.state.LocalDnsKind, LocalDnsSource::DhcpNameServer);
}

TEST_F(Dns, NoAdapterWithTheGatewayWritesNothing) {
    ip.interfaces[1].gateway = sim_ip("192.168.1.254");
    manual_dns("192.168.1.1");
    start();
    EXPECT_EQ(w.state.LocalAdapterName, "");
    w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
    auto writes = w.registry.write_count();
    net->dns.tunnel_up_dns();
    EXPECT_EQ(w.registry.write_count(), writes);
    EXPECT_EQ(w.state.DnsChangedFlag, DnsChange::Replaced);
}

TEST_F(Dns, ManualServersComeBackAfterDisconnectAndDhcpServersToo) {
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual);
        NetWorld n;
        manual ? n.manual_dns("192.168.1.1") : n.dhcp_dns("192.168.1.1");
        n.start();
        n.w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
        n.connect();
        EXPECT_EQ(n.nameserver(), "8.8.8.8,8.8.4.4");
        EXPECT_EQ(n.nameserver(kVpnKey), "8.8.8.8,8.8.4.4");
        EXPECT_EQ(n.w.state.DnsChangedFlag, DnsChange::Replaced);
        // each write is made effective at once
        EXPECT_EQ(std::count(n.ip.dns_notified.begin(), n.ip.dns_notified.end(), "{LAN}"), 1);
        EXPECT_EQ(std::count(n.ip.dns_notified.begin(), n.ip.dns_notified.end(), "{VPN}"), 1);
        n.tunnel_down();
        EXPECT_EQ(n.nameserver(), manual ? "192.168.1.1" : "");
        EXPECT_EQ(n.w.state.DnsChangedFlag, DnsChange::Own);
        EXPECT_EQ(n.nameserver(kVpnKey), "<none>");   // the VPN adapter as it was too
    }
}

// A show event during a connection: the adapter carries the client's servers,
// which are not its own; the ones to put back are kept.
TEST_F(Dns, AShowDuringAConnectionKeepsTheServersToPutBack) {
    manual_dns("192.168.1.1");
    start();
    w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
    connect();
    ASSERT_EQ(w.state.DnsChangedFlag, DnsChange::Replaced);
    net->dns.read_own_servers();   // the show sequence's step
    EXPECT_EQ(w.state.LocalDnsServers, "192.168.1.1");
    EXPECT_EQ(w.state.DnsChangedFlag, DnsChange::Replaced);
    tunnel_down();
    EXPECT_EQ(nameserver(), "192.168.1.1");
}

TEST_F(Dns, OptionOneWhileConnectedRestoresAtOnce) {
    manual_dns("192.168.1.1");
    start();
    w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
    connect();
    choose("1");
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_EQ(nameserver(kVpnKey), "8.8.8.8,8.8.4.4");
    EXPECT_EQ(w.state.SelectedDnsValue, "");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex")->text, "1");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsvalue")->text, "");
}

TEST_F(Dns, OptionsTwoToFiveStoreTheirLists) {
    const std::pair<const char*, const char*> cases[] = {{"2", "8.8.8.8,8.8.4.4"},
                                                          {"3", "223.5.5.5,223.6.6.6"},
                                                          {"4", "208.67.222.222,208.67.220.220"},
                                                          {"5", "114.114.114.119,114.114.115.119"}};
    for (auto [index, list] : cases) {
        choose(index);
        EXPECT_EQ(w.state.SelectedDnsValue, list);
        EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex")->text, index);
        EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsvalue")->text, list);
    }
}

TEST_F(Dns, OptionSixEmptyWarnsAndKeepsTheWindowOpen) {
    open([&](AdvancedSettingsWindow& win) {
        win.select("6");
        win.form.dnsiptxt.text.clear();
        win.sButton1Click();
        EXPECT_FALSE(win.form.closed);
    });
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "DNS IP不能为空");
    EXPECT_EQ(w.dialogs.boxes[0].kind, BoxKind::Warning);
    EXPECT_FALSE(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex"));
}

TEST_F(Dns, OptionSixFilledIsUsedAtTheNextConnectionAndReopensWithItsOwnText) {
    manual_dns("192.168.1.1");
    start();
    choose("6", "1.1.1.1");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex")->text, "6");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsvalue")->text, "1.1.1.1");
    connect();
    EXPECT_EQ(nameserver(), "1.1.1.1");

    open([&](AdvancedSettingsWindow& win) {
        EXPECT_EQ(win.selected_index(), "6");
        EXPECT_EQ(win.form.dnsiptxt.text, "202.96.128.86,202.96.134.33");
        win.sButton1Click();
    });
    EXPECT_EQ(w.state.SelectedDnsValue, "202.96.128.86,202.96.134.33");
}

// The DNS choice lives under the user's own key, which any program of the
// user can write; the servers it puts on both adapters (a machine-wide
// setting) are only ever a built-in pair or one or two plain addresses.
TEST_F(Dns, APlantedServerListNeverReachesTheAdapters) {
    const struct Case {
        const char* index;
        const char* planted;
        const char* lan;   // the adapter's "NameServer" while connected
        const char* vpn;
    } cases[] = {
        {"2", "6.6.6.6 not-an-address", "8.8.8.8,8.8.4.4", "8.8.8.8,8.8.4.4"},
        {"5", "6.6.6.6", "114.114.114.119,114.114.115.119", "114.114.114.119,114.114.115.119"},
        {"6", "6.6.6.6 not-an-address", "192.168.1.1", "<none>"},
        {"6", "1.1.1.1,2.2.2.2,3.3.3.3", "192.168.1.1", "<none>"},
        {"6", "224.0.0.1", "192.168.1.1", "<none>"},
        {"6", "0.0.0.0", "192.168.1.1", "<none>"},
        {"6", "1.1.1.1,", "192.168.1.1", "<none>"},
        {"6", "1.1.1.1;9.9.9.9", "192.168.1.1", "<none>"},
        {"9", "6.6.6.6 not-an-address", "192.168.1.1", "<none>"},
        {"6", "1.1.1.1, 9.9.9.9", "1.1.1.1,9.9.9.9", "1.1.1.1,9.9.9.9"},
        {"6", "1.1.1.1", "1.1.1.1", "1.1.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " " + c.planted);
        NetWorld n;
        n.manual_dns("192.168.1.1");
        n.w.registry.create_key(Hive::CurrentUser, kUserKey);
        n.w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", c.index);
        n.w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", c.planted);
        n.start();
        load_dns_choice(n.w.app);   // the show sequence's reading
        n.connect();
        EXPECT_EQ(n.nameserver(), c.lan);
        EXPECT_EQ(n.nameserver(kVpnKey), c.vpn);
        n.tunnel_down();
        EXPECT_EQ(n.nameserver(), "192.168.1.1");
        // the settings window reads the same choice the same way
        n.w.state.SelectedDnsValue.clear();
        load_advanced_settings(n.w.app, n.net->dns);
        n.connect();
        EXPECT_EQ(n.nameserver(), c.lan);
    }
}

// The list is checked again just before it is written: one that reached the
// client's state some other way is not written.
TEST_F(Dns, AListThatIsNoAddressesIsNotWritten) {
    manual_dns("192.168.1.1");
    start();
    w.state.SelectedDnsValue = "6.6.6.6 not-an-address";
    connect();
    EXPECT_EQ(nameserver(), "192.168.1.1");
    EXPECT_EQ(nameserver(kVpnKey), "<none>");
    for (const auto& r : net->journal.pending()) {
        EXPECT_NE(r.kind, JournalRecord::Kind::NameServerReplaced);
        EXPECT_NE(r.kind, JournalRecord::Kind::VpnNameServerReplaced);
    }
}

// Option 6 takes one or two addresses, separated by a comma; anything else
// warns and keeps the window open with nothing saved.
TEST_F(Dns, OptionSixTakesOneOrTwoAddresses) {
    for (const char* typed : {"1.1.1.1;2.2.2.2", "1.1.1.1,2.2.2.2,3.3.3.3", "dns.example", "255.255.255.255",
                              "1.1.1.1 2.2.2.2", ","}) {
        SCOPED_TRACE(typed);
        NetWorld n;
        open_advanced(n.w.app, n.net->dns, [&](AdvancedSettingsWindow& win) {
            win.select("6");
            win.form.dnsiptxt.text = typed;
            win.sButton1Click();
            EXPECT_FALSE(win.form.closed);
        });
        ASSERT_EQ(n.w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(n.w.dialogs.boxes[0].kind, BoxKind::Warning);
        EXPECT_FALSE(n.w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex"));
    }
    choose("6", " 1.1.1.1 , 8.8.8.8 ");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsvalue")->text, "1.1.1.1,8.8.8.8");
    EXPECT_EQ(w.state.SelectedDnsValue, "1.1.1.1,8.8.8.8");
}

// The VPN adapter is the one carrying exactly the tunnel's address; another
// card whose address merely contains it keeps its own servers.
TEST_F(Dns, VpnAdapterIsTheOneWithExactlyTheTunnelAddress) {
    const std::string other = tcpip_interface_key("{OTHER}");
    const struct Case {
        const char* name;
        const char* other_address;   // a card listed before the tunnel's adapter
        const char* reported;        // the VPN client address as the RAS projection gives it
        const char* want_vpn;
    } cases[] = {
        {"10.0.0.50 is not 10.0.0.5", "10.0.0.50", "10.0.0.5", "8.8.8.8"},
        {"110.0.0.5 is not 10.0.0.5", "110.0.0.5", "10.0.0.5", "8.8.8.8"},
        {"an unreadable address matches nothing", "10.0.0.50", "", "<none>"},
        {"a partial address matches nothing", "10.0.0.50", "10.0.0", "<none>"},
        {"0.0.0.0 is no address", "0.0.0.0", "0.0.0.0", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        n.ip.add_interface(30, "{OTHER}", c.other_address, "255.255.255.0");
        n.w.registry.create_key(Hive::LocalMachine, other);
        n.start();
        n.w.state.SelectedDnsValue = "8.8.8.8";
        n.ip.add_interface(40, "{VPN}", "10.0.0.5", "255.255.255.255", "0.0.0.0", "VPN");
        n.w.registry.create_key(Hive::LocalMachine, kVpnKey);
        n.vpn_address = c.reported;
        n.net->tunnel_up();
        EXPECT_EQ(n.nameserver(other), "<none>");
        EXPECT_EQ(n.nameserver(kVpnKey), c.want_vpn);
        EXPECT_EQ(n.w.state.DnsChangedFlag, DnsChange::Replaced);   // set whether or not an adapter was found
    }
}

// The VPN adapter's value is journalled before it is replaced and comes back
// on every way out: disconnect, exit, and a crash repaired at the next start.
TEST_F(Dns, VpnAdapterValueComesBackAtDisconnectExitAndRepair) {
    enum class Out { Disconnect, Exit, CrashAndRepair };
    const struct Case {
        const char* name;
        Out out;
        std::optional<std::string> before;   // the VPN adapter's "NameServer" before the run
    } cases[] = {
        {"disconnect, no value before", Out::Disconnect, std::nullopt},
        {"disconnect, a value before", Out::Disconnect, "10.8.0.1"},
        {"exit, no value before", Out::Exit, std::nullopt},
        {"exit, a value before", Out::Exit, "10.8.0.1"},
        {"crash and repair, no value before", Out::CrashAndRepair, std::nullopt},
        {"crash and repair, a value before", Out::CrashAndRepair, "10.8.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        n.w.registry.create_key(Hive::LocalMachine, kVpnKey);
        if (c.before) n.w.registry.write_string(Hive::LocalMachine, kVpnKey, "NameServer", *c.before);
        n.manual_dns("192.168.1.1");
        n.start();
        n.w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
        n.connect();
        ASSERT_EQ(n.nameserver(kVpnKey), "8.8.8.8,8.8.4.4");
        // the record on disk holds the value to put back
        std::vector<JournalRecord> on_disk;
        NetJournal::parse(n.w.files.files[n.net->journal.path()], on_disk);
        const JournalRecord want{JournalRecord::Kind::VpnNameServerReplaced, {}, "{VPN}", bool(c.before),
                                 c.before.value_or("")};
        EXPECT_NE(std::find(on_disk.begin(), on_disk.end(), want), on_disk.end());

        switch (c.out) {
        case Out::Disconnect: n.tunnel_down(); break;
        case Out::Exit:
            n.exit_sequence();
            EXPECT_TRUE(n.w.process.exited);
            break;
        case Out::CrashAndRepair:
            n.ip.remove_interface(40);   // the tunnel went with the process; its key stays
            n.net = std::make_unique<NetEnv>(n.w.app);
            EXPECT_EQ(n.net->repair_at_start(), RepairOutcome::Repaired);
            break;
        }
        EXPECT_EQ(n.nameserver(kVpnKey), c.before.value_or("<none>"));
        EXPECT_EQ(n.nameserver(), "192.168.1.1");
        for (const auto& r : n.net->journal.pending()) EXPECT_NE(r.adapter, "{VPN}");
    }
}

// No record, no change: the VPN adapter keeps its value when the journal
// cannot be written.
// With the block on and no DNS choice, a server on the computer's own link
// (which no host route can send into the tunnel) is replaced on the adapter
// while the tunnel is up, and comes back when it goes down or after a crash.
TEST_F(Dns, WithTheBlockOnAServerOnTheLocalLinkIsReplacedWhileTheTunnelIsUp) {
    struct Case {
        const char* name;
        bool block;
        const char* own;          // the adapter's own servers (by hand)
        const char* tunnel_dns;   // the tunnel adapter's servers; nullptr: none
        const char* while_up;     // the adapter's value while the tunnel is up
    };
    const Case cases[] = {
        {"router as server, tunnel with servers", true, "192.168.1.1", "10.8.0.1", "10.8.0.1"},
        {"router as server, tunnel without", true, "192.168.1.1", nullptr, "127.0.0.1"},
        {"one on the link, one outside", true, "192.168.1.1,8.8.8.8", nullptr, "8.8.8.8"},
        {"both outside: their host routes suffice", true, "8.8.8.8,8.8.4.4", "10.8.0.1", "8.8.8.8,8.8.4.4"},
        {"block off: left alone", false, "192.168.1.1", "10.8.0.1", "192.168.1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool crash : {false, true}) {
            SCOPED_TRACE(crash ? "crash" : "tunnel down");
            NetWorld n;
            n.manual_dns(c.own);
            if (c.tunnel_dns) {
                n.w.registry.create_key(Hive::LocalMachine, kVpnKey);
                n.w.registry.write_string(Hive::LocalMachine, kVpnKey, "NameServer", c.tunnel_dns);
            }
            n.start();
            n.w.state.BlockLocalFlag = c.block;
            n.connect();
            EXPECT_EQ(n.nameserver(), c.while_up);
            if (crash) {
                n.ip.remove_interface(40);
                n.net = std::make_unique<NetEnv>(n.w.app);
                n.net->repair_at_start();
            } else {
                n.tunnel_down();
            }
            EXPECT_EQ(n.nameserver(), c.own);
        }
    }
}

TEST_F(Dns, VpnAdapterIsNotChangedWithoutItsRecord) {
    w.registry.create_key(Hive::LocalMachine, kVpnKey);
    w.registry.write_string(Hive::LocalMachine, kVpnKey, "NameServer", "10.8.0.1");
    manual_dns("192.168.1.1");
    start();
    w.state.SelectedDnsValue = "8.8.8.8";
    w.files.fail_writes = true;
    connect();
    EXPECT_EQ(nameserver(kVpnKey), "10.8.0.1");
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);   // said once, for the local adapter and this one
    EXPECT_EQ(std::count(ip.dns_notified.begin(), ip.dns_notified.end(), "{VPN}"), 0);
}

// A tunnel adapter whose key went with it has nothing to put back: the repair
// completes and makes no key.
TEST_F(Dns, RepairOfAVpnAdapterWhoseKeyIsGoneCompletes) {
    const JournalRecord gone{JournalRecord::Kind::VpnNameServerReplaced, {}, "{GONE}", true, "10.8.0.1"};
    w.files.files[net->journal.path()] = NetJournal::serialise({gone});
    EXPECT_EQ(net->repair_at_start(), RepairOutcome::Repaired);
    EXPECT_FALSE(w.registry.key_exists(Hive::LocalMachine, tcpip_interface_key("{GONE}")));
    EXPECT_FALSE(w.files.exists(net->journal.path()));
}

TEST_F(Dns, TrayOptionGreyedWhileConnectedAndCancelSavesNothing) {
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "taskmincheck", 1);
    w.state.VpnConnected = true;
    open([&](AdvancedSettingsWindow& win) {
        EXPECT_TRUE(win.form.taskmincheck.checked);
        EXPECT_FALSE(win.form.taskmincheck.enabled);
        EXPECT_FALSE(win.form.sGroupBox4.enabled);
        win.select("2");
        win.sButton2Click();
    });
    EXPECT_TRUE(w.state.TrayAfterConnectFlag);
    EXPECT_FALSE(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex"));
    w.state.VpnConnected = false;
    open([&](AdvancedSettingsWindow& win) {
        EXPECT_TRUE(win.form.taskmincheck.enabled);
        win.form.taskmincheck.checked = false;
        win.sButton1Click();
    });
    EXPECT_FALSE(w.state.TrayAfterConnectFlag);
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "taskmincheck")->dword, 0u);
}

TEST_F(Dns, FormCreateReadsTheStoredChoice) {
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "3");
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", "223.5.5.5,223.6.6.6");
    load_advanced_settings(w.app, net->dns);
    EXPECT_EQ(w.state.SelectedDnsIndex, 3);
    EXPECT_EQ(w.state.SelectedDnsValue, "223.5.5.5,223.6.6.6");
    EXPECT_FALSE(w.state.TrayAfterConnectFlag);
    // an unknown index selects nothing and keeps the value
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "9");
    open([&](AdvancedSettingsWindow& win) { EXPECT_EQ(win.selected_index(), ""); });
    EXPECT_EQ(w.state.SelectedDnsValue, "223.5.5.5,223.6.6.6");
    // English captions when shown
    w.state.LangCode = 2;
    open([&](AdvancedSettingsWindow& win) { EXPECT_EQ(win.form.sButton1.text, "OK"); });
}

// The DNS choice as both the show sequence and the settings window read it.
TEST_F(Dns, ReadDnsChoiceReadsTheValueOnlyForAChosenListAndRefusesOtherTypes) {
    struct Stored {
        std::optional<std::string> text = std::nullopt;
        std::optional<std::uint32_t> dword = std::nullopt;
    };
    const struct Case {
        const char* name;
        Stored index, value;
        std::optional<std::string> want_index, want_value;
    } cases[] = {
        {"nothing stored", {}, {}, "", ""},
        {"option 1 ignores the value", {"1"}, {"8.8.8.8"}, "1", ""},
        {"empty index ignores the value", {""}, {"8.8.8.8"}, "", ""},
        {"a list option", {"3"}, {"223.5.5.5,223.6.6.6"}, "3", "223.5.5.5,223.6.6.6"},
        {"a list option without its value", {"6"}, {}, "6", ""},
        {"unknown text still reads the value", {"9"}, {"x"}, "9", "x"},
        {"an index of another type", {std::nullopt, 3u}, {"8.8.8.8"}, std::nullopt, std::nullopt},
        {"a value of another type", {"2"}, {std::nullopt, 7u}, "2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        auto& reg = n.w.registry;
        reg.create_key(Hive::CurrentUser, kUserKey);
        auto put = [&](const char* name, const Stored& v) {
            if (v.text) reg.write_string(Hive::CurrentUser, kUserKey, name, *v.text);
            if (v.dword) reg.write_dword(Hive::CurrentUser, kUserKey, name, *v.dword);
        };
        put("selectdnsindex", c.index);
        put("selectdnsvalue", c.value);
        const DnsChoice got = read_dns_choice(reg);
        EXPECT_EQ(got.index, c.want_index);
        EXPECT_EQ(got.value, c.want_value);
    }
}

// The show sequence's reading of the stored choice: the index text as the
// option it names; what cannot be read changes nothing.
TEST_F(Dns, TheShowSequenceReadsTheStoredIndexAsItsOption) {
    const struct Case {
        const char* name;
        std::optional<std::string> index;   // nothing: absent
        bool index_as_number;
        int want_index;
        const char* want_value;
    } cases[] = {
        {"option two", "2", false, 2, "8.8.8.8,8.8.4.4"},
        {"manual list", "6", false, 6, "8.8.8.8,8.8.4.4"},
        {"option one keeps the adapter's own", "1", false, 1, ""},
        {"nothing stored reads as option one", std::nullopt, false, 1, ""},
        {"a text that names no option still reads the list", "7", false, 0, "8.8.8.8,8.8.4.4"},
        {"a padded index names no option", " 2", false, 0, "8.8.8.8,8.8.4.4"},
        {"an index stored as a number changes nothing", "2", true, 5, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorld n;
        auto& reg = n.w.registry;
        reg.create_key(Hive::CurrentUser, kUserKey);
        if (c.index_as_number)
            reg.write_dword(Hive::CurrentUser, kUserKey, "selectdnsindex", 2);
        else if (c.index)
            reg.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", *c.index);
        reg.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", "8.8.8.8,8.8.4.4");
        n.w.state.SelectedDnsIndex = 5;
        n.w.state.SelectedDnsValue = "keep";
        load_dns_choice(n.w.app);
        EXPECT_EQ(n.w.state.SelectedDnsIndex, c.want_index);
        EXPECT_EQ(n.w.state.SelectedDnsValue, c.want_value);
    }
}

TEST_F(Dns, FormCreateTreatsAWrongTypedChoiceAsUnreadable) {
    w.state.SelectedDnsIndex = 2;
    w.state.SelectedDnsValue = "8.8.8.8,8.8.4.4";
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    // a number where the index text belongs: nothing is taken from it
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "selectdnsindex", 3);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", "223.5.5.5,223.6.6.6");
    open([&](AdvancedSettingsWindow& win) { EXPECT_EQ(win.selected_index(), ""); });
    EXPECT_EQ(w.state.SelectedDnsIndex, 2);
    EXPECT_EQ(w.state.SelectedDnsValue, "8.8.8.8,8.8.4.4");
    // a number where the manual list belongs: the option is taken, the list kept
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "6");
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "selectdnsvalue", 5);
    open([&](AdvancedSettingsWindow& win) { EXPECT_EQ(win.selected_index(), "6"); });
    EXPECT_EQ(w.state.SelectedDnsIndex, 6);
    EXPECT_EQ(w.state.SelectedDnsValue, "8.8.8.8,8.8.4.4");
}

// A stored index the window does not know selects no option; OK then keeps
// the adapter's own servers rather than saving the unusable choice again.
TEST_F(Dns, OkWithNoOptionSelectedSavesOptionOne) {
    manual_dns("192.168.1.1");
    start();
    w.registry.create_key(Hive::CurrentUser, kUserKey);
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", "9");
    w.registry.write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", "1.2.3.4");
    w.state.SelectedDnsValue = "1.2.3.4";
    connect();
    ASSERT_EQ(nameserver(), "1.2.3.4");
    open([&](AdvancedSettingsWindow& win) {
        ASSERT_EQ(win.selected_index(), "");
        win.sButton1Click();
        EXPECT_TRUE(win.form.closed);
    });
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsindex")->text, "1");
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "selectdnsvalue")->text, "");
    EXPECT_EQ(w.state.SelectedDnsIndex, 1);
    EXPECT_EQ(w.state.SelectedDnsValue, "");
    EXPECT_EQ(nameserver(), "192.168.1.1");   // put back at once, as for option 1
}

}  // namespace
}  // namespace qz::test
