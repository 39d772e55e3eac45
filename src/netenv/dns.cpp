#include "netenv/dns.hpp"

#include <algorithm>

#include "core/client_state.hpp"
#include "core/settings.hpp"
#include "netenv/journal.hpp"
#include "ports/iphelper.hpp"
#include "ports/registry.hpp"

namespace qz {

namespace {

std::string read_text(Registry& reg, const std::string& key, std::string_view name) {
    auto v = reg.read(Hive::LocalMachine, key, name);
    if (!v || v->type != RegType::String) return {};
    return v->text;
}

// Absent: empty text; another type than text: nothing.
std::optional<std::string> read_user_text(Registry& reg, std::string_view name) {
    auto v = reg.read(Hive::CurrentUser, kUserKey, name);
    if (!v) return std::string();
    if (v->type != RegType::String) return std::nullopt;
    return v->text;
}

}  // namespace

DnsChoice read_dns_choice(Registry& registry) {
    DnsChoice choice;
    choice.index = read_user_text(registry, "selectdnsindex");
    if (!choice.index) return choice;
    if (choice.index->empty() || *choice.index == "1")
        choice.value = std::string();
    else
        choice.value = read_user_text(registry, "selectdnsvalue");
    return choice;
}

std::optional<std::string> dns_server_list(std::string_view text) {
    std::string out;
    int count = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        std::string_view item = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        const auto a = parse_ipv4(item);
        // "this network", multicast, reserved and broadcast are no server
        if (!a || (*a >> 24) == 0 || (*a >> 24) >= 224 || ++count > 2) return std::nullopt;
        if (!out.empty()) out += ',';
        out += item;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

DnsManager::DnsManager(ClientState& state, Registry& registry, IpHelper& ip, NetJournal* journal)
    : state_(state), registry_(registry), ip_(ip), journal_(journal) {}

bool DnsManager::getlocaldns(std::string& servers) {
    gwipdef.clear();
    auto table = ip_.forward_table();
    if (table && !table->empty()) gwipdef = ipv4_text(table->front().next_hop);

    auto adapters = ip_.adapters();
    if (!adapters || gwipdef.empty()) {
        servers = state_.LocalDnsServers;
        return true;
    }
    const AdapterRow* found = nullptr;
    for (const auto& a : *adapters) {
        if (!a.gateways.empty() && ipv4_text(a.gateways.front()) == gwipdef) {
            found = &a;
            break;
        }
    }
    if (!found) {
        servers = state_.LocalDnsServers;
        return true;
    }
    state_.LocalAdapterName = found->name;
    const std::string key = tcpip_interface_key(found->name);
    // A replacement left by an earlier run that could not be undone is not
    // this adapter's own setting: the recorded value before it is.
    JournalRecord left;
    if (journal_ && journal_->pending_for_adapter(found->name, &left))
        state_.LocalDnsServers = left.old_value;
    else
        state_.LocalDnsServers = read_text(registry_, key, "NameServer");
    state_.LocalDnsKind = LocalDnsSource::NameServer;
    if (state_.LocalDnsServers.empty()) {
        state_.LocalDnsServers = read_text(registry_, key, "DhcpNameServer");
        state_.LocalDnsKind = LocalDnsSource::DhcpNameServer;
    }
    servers = state_.LocalDnsServers;
    return true;
}

void DnsManager::read_own_servers() {
    // While the adapter carries the client's servers (a show event during a
    // connection) they are not its own: reading them now would lose the ones
    // to put back.
    if (state_.DnsChangedFlag == DnsChange::Replaced) return;
    if (getlocaldns()) state_.DnsChangedFlag = DnsChange::Own;
}

void DnsManager::restore_own_servers() {
    if (state_.DnsChangedFlag != DnsChange::Replaced) return;
    setlocaldns(state_.LocalDnsKind == LocalDnsSource::NameServer ? std::string_view(state_.LocalDnsServers)
                                                                  : std::string_view(kDnsRestoreMarker));
}

bool DnsManager::writenameserver(std::string_view key_path, std::string_view value_name, std::string_view value) {
    if (!registry_.key_exists(Hive::LocalMachine, key_path) && !registry_.create_key(Hive::LocalMachine, key_path))
        return false;
    return registry_.write_string(Hive::LocalMachine, key_path, value_name, value);
}

bool DnsManager::write_local(std::string_view value) {
    const std::string& adapter = state_.LocalAdapterName;
    const std::string key = tcpip_interface_key(adapter);
    auto is_this = [&](const JournalRecord& r) {
        return r.kind == JournalRecord::Kind::NameServerReplaced && r.adapter == adapter;
    };
    if (journal_) {
        // The value found before the first replacement is what a repair puts
        // back; written down before the change.
        bool recorded = std::any_of(journal_->pending().begin(), journal_->pending().end(), is_this);
        if (!recorded) {
            auto old = registry_.read(Hive::LocalMachine, key, "NameServer");
            std::string old_text = old && old->type == RegType::String ? old->text : std::string();
            if ((old_text != value || !old) &&
                !journal_->add(JournalRecord{JournalRecord::Kind::NameServerReplaced, {}, adapter, bool(old), old_text})) {
                // not recorded: not changed
                if (journal_failed) journal_failed();
                return false;
            }
        }
    }
    bool ok = writenameserver(key, "NameServer", value);
    if (ok) ip_.dns_settings_changed(adapter);
    if (journal_ && ok) {
        // Back to the value found before: nothing left to repair.
        journal_->remove_if([&](const JournalRecord& r) { return is_this(r) && r.old_value == value; });
    }
    return ok;
}

void DnsManager::setlocaldns(std::string_view dnsipgroup) {
    if (dnsipgroup.empty()) return;
    if (!state_.LocalAdapterName.empty()) {
        const bool back = dnsipgroup == kDnsRestoreMarker;
        const std::string_view value = !back ? dnsipgroup
                                       : state_.LocalDnsKind == LocalDnsSource::NameServer
                                           ? std::string_view(state_.LocalDnsServers)
                                           : std::string_view();
        state_.connection_record.note(back ? StepKind::DnsRestored : StepKind::DnsSet, write_local(value), 0,
                                      state_.LocalAdapterName, value, {}, journal_ != nullptr);
    }
    state_.DnsChangedFlag = DnsChange::Replaced;
}

namespace {

// The adapter that carries exactly this address: 10.0.0.5 is not 10.0.0.50.
// An address that does not read, or 0.0.0.0 (what an adapter without an
// address lists), matches nothing.
const AdapterRow* adapter_with_address(const std::vector<AdapterRow>& adapters, std::string_view address) {
    auto wanted = parse_ipv4(address);
    if (!wanted || *wanted == 0) return nullptr;
    for (const auto& a : adapters)
        for (const auto& [addr, mask] : a.addresses)
            if (addr == *wanted) return &a;
    return nullptr;
}

bool is_vpn_change(const JournalRecord& r) { return r.kind == JournalRecord::Kind::VpnNameServerReplaced; }

}  // namespace

std::vector<JournalRecord> DnsManager::vpn_changes() const {
    if (!journal_) return vpn_changes_;
    std::vector<JournalRecord> out;
    for (const auto& r : journal_->pending())
        if (is_vpn_change(r)) out.push_back(r);
    return out;
}

void DnsManager::forget_vpn_change(const JournalRecord& change) {
    if (journal_) journal_->remove_if([&](const JournalRecord& r) { return r == change; });
    std::erase(vpn_changes_, change);
}

bool DnsManager::restore_vpn_dns() {
    bool all = true;
    for (const auto& change : vpn_changes()) {
        const bool undone = undo_vpn_nameserver(ip_, registry_, change);
        state_.connection_record.note(StepKind::DnsRestored, undone, 0, change.adapter, change.old_value);
        if (undone)
            forget_vpn_change(change);
        else
            all = false;   // stays recorded: the next restore or start tries again
    }
    return all;
}

void DnsManager::setvpndns(std::string_view dnsipgroup) {
    if (dnsipgroup.empty()) return;
    state_.DnsChangedFlag = DnsChange::Replaced;
    if (dnsipgroup == kDnsRestoreMarker) {
        restore_vpn_dns();
        return;
    }
    const std::string vpn = vpn_client_address ? vpn_client_address() : std::string();
    auto adapters = ip_.adapters();
    if (!adapters) return;
    const AdapterRow* found = adapter_with_address(*adapters, vpn);
    // The computer's own adapter is setlocaldns's, with its own record.
    if (!found || found->name == state_.LocalAdapterName) return;
    const std::string key = tcpip_interface_key(found->name);

    bool recorded = false;
    for (const auto& change : vpn_changes()) {
        if (change.adapter == found->name)
            recorded = true;   // the value before the first replacement is what goes back
        else if (undo_vpn_nameserver(ip_, registry_, change))
            forget_vpn_change(change);   // an adapter of an earlier tunnel: its value back first
    }
    if (!recorded) {
        auto old = registry_.read(Hive::LocalMachine, key, "NameServer");
        // A value the record could not put back (not text, or not an address
        // list) is not replaced.
        if (old && old->type != RegType::String) return;
        JournalRecord change{JournalRecord::Kind::VpnNameServerReplaced, {}, found->name, bool(old),
                             old ? old->text : std::string()};
        if (!plausible_record(change)) return;
        if (journal_ && !journal_->add(change)) {
            if (journal_failed) journal_failed();   // not recorded: not changed
            return;
        }
        if (!journal_) vpn_changes_.push_back(change);
        if (!writenameserver(key, "NameServer", dnsipgroup)) {
            forget_vpn_change(change);   // not replaced: nothing to put back
            return;
        }
    } else if (!writenameserver(key, "NameServer", dnsipgroup)) {
        return;
    }
    state_.connection_record.note(StepKind::DnsSet, true, 0, found->name, dnsipgroup, {}, journal_ != nullptr);
    ip_.dns_settings_changed(found->name);
}

void DnsManager::tunnel_up_dns() {
    if (state_.DnsChangedFlag != DnsChange::Own) return;
    if (state_.SelectedDnsValue.empty()) {
        if (!state_.LocalBlockApplied) return;
        const std::string servers = tunnel_only_servers();
        if (!servers.empty()) setlocaldns(servers);
        return;
    }
    // Checked again just before it is written: nothing but addresses reaches
    // the adapters, however the list got here.
    const auto servers = dns_server_list(state_.SelectedDnsValue);
    if (!servers) return;
    setlocaldns(*servers);
    setvpndns(*servers);
}

namespace {

std::vector<std::string> server_list(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : std::string(text) + ",") {
        if (c == ',' || c == ' ') {
            if (!cur.empty() && std::find(out.begin(), out.end(), cur) == out.end()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace

std::string DnsManager::tunnel_only_servers() {
    auto addrs = ip_.addr_table();
    auto adapters = ip_.adapters();
    if (!addrs || !adapters) return {};
    std::vector<std::uint32_t> tunnels;
    for (const auto& a : *adapters)
        if (a.type == kAdapterTypePpp) tunnels.push_back(a.index);
    auto on_local_link = [&](Ipv4 server) {
        for (const auto& a : *addrs) {
            if (a.addr == 0 || (a.addr >> 24) == 127 ||
                std::find(tunnels.begin(), tunnels.end(), a.if_index) != tunnels.end())
                continue;
            if ((server & a.mask) == (a.addr & a.mask)) return true;
        }
        return false;
    };
    std::vector<std::string> kept;
    bool local = false;
    for (const auto& s : server_list(state_.LocalDnsServers)) {
        auto a = parse_ipv4(s);
        if (!a) continue;
        if (on_local_link(*a))
            local = true;
        else
            kept.push_back(s);
    }
    if (!local) return {};   // every server is reached through the tunnel once its host route is gone
    // The tunnel adapter's own servers (what the line's server handed out) first.
    std::vector<std::string> out;
    const std::string vpn = vpn_client_address ? vpn_client_address() : std::string();
    if (const AdapterRow* tunnel = adapter_with_address(*adapters, vpn)) {
        const std::string key = tcpip_interface_key(tunnel->name);
        std::string listed = read_text(registry_, key, "NameServer");
        if (listed.empty()) listed = read_text(registry_, key, "DhcpNameServer");
        for (const auto& s : server_list(listed))
            if (auto a = parse_ipv4(s); a && !on_local_link(*a)) out.push_back(s);
    }
    for (const auto& s : kept)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    if (out.empty()) return "127.0.0.1";
    std::string joined;
    for (const auto& s : out) joined += (joined.empty() ? "" : ",") + s;
    return joined;
}

void DnsManager::restore_dns() {
    restore_vpn_dns();
    if (state_.DnsChangedFlag != DnsChange::Replaced) return;
    setlocaldns(kDnsRestoreMarker);
    state_.DnsChangedFlag = DnsChange::Own;
}

}  // namespace qz
