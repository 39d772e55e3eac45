#pragma once
// The DNS servers of the computer's own adapter and of the VPN adapter: found
// at start, replaced while a tunnel is up, put back when it goes down.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netenv/journal.hpp"

namespace qz {

class IpHelper;
class Registry;
struct ClientState;

inline constexpr const char* kDnsRestoreMarker = "aa";

// The DNS choice stored under the current user's key: "selectdnsindex" and,
// only when that index is neither empty nor "1", "selectdnsvalue". A value
// that is absent reads as empty text. A value stored with another type than
// text cannot be read: its field is left unset (for the index, the server
// list is then not read either). For an empty index or "1" the value is empty
// text without being read.
struct DnsChoice {
    std::optional<std::string> index;
    std::optional<std::string> value;
};
DnsChoice read_dns_choice(Registry& registry);

// A server list the client may write as an adapter's "NameServer": one or
// two unicast IPv4 addresses separated by "," (spaces around each allowed),
// as "a" or "a,b"; nothing for any other text. The list comes from the
// user's own key, which any program of the user can write, and becomes a
// machine-wide setting.
std::optional<std::string> dns_server_list(std::string_view text);

class DnsManager {
public:
    // The journal may be null (no crash-safe record is kept then).
    DnsManager(ClientState& state, Registry& registry, IpHelper& ip, NetJournal* journal = nullptr);

    // The default gateway as getlocaldns found it.
    std::string gwipdef;
    // The VPN client address of the current connection (the RAS projection for
    // VpnConnHandle); unset or empty when it cannot be read.
    std::function<std::string()> vpn_client_address;
    // Called when "NameServer" was not replaced because its journal record
    // could not be written.
    std::function<void()> journal_failed;

    // Finds the adapter carrying the default gateway and its DNS servers into
    // LocalAdapterName, LocalDnsServers and LocalDnsKind. Returns the servers
    // found in servers; true unless the step failed as a whole.
    bool getlocaldns(std::string& servers);
    bool getlocaldns() {
        std::string s;
        return getlocaldns(s);
    }
    // The show sequence's step: the adapter's own servers read with
    // getlocaldns, and then nothing to put back (DnsChangedFlag Own); skipped
    // while the adapter carries the client's servers.
    void read_own_servers();
    // Option 1 of the advanced settings chosen: with the client's servers in
    // place, the adapter's own go back now (its "NameServer" list when they
    // were set by hand, the restore marker when DHCP handed them out).
    void restore_own_servers();
    // A server list, or the restore marker "aa".
    void setlocaldns(std::string_view dnsipgroup);
    // The VPN adapter is the one whose address is exactly the VPN client
    // address. Its value before the change is journalled first (no record, no
    // change) and put back by restore_dns, by the exit sequence (which runs
    // restore_dns) and by the repair at the next start. "aa" puts it back now.
    void setvpndns(std::string_view dnsipgroup);
    // Opens or creates the key under HKEY_LOCAL_MACHINE and writes the value as
    // a string, also when empty.
    bool writenameserver(std::string_view key_path, std::string_view value_name, std::string_view value);

    // Tunnel up: the chosen servers on both adapters. Without a choice, with
    // the block in force: an own server on a local link (a subnet of one of
    // the computer's own addresses, which no host route can send into the
    // tunnel) is replaced on the computer's adapter, for the tunnel's
    // lifetime, by the tunnel adapter's servers and the own servers that are
    // not on a local link; with none of those, by the loopback address, so
    // that no query leaves by the computer's link and the system asks the
    // tunnel adapter's servers. Recorded and put back as a choice is.
    void tunnel_up_dns();
    // The replacement above, or empty when none is due.
    std::string tunnel_only_servers();
    // Tunnel down, disconnect and exit: the VPN adapter's value as it was
    // (whenever one was replaced), and the adapter's own servers back.
    void restore_dns();
    // Puts back the VPN adapter's value replaced by setvpndns; true when
    // nothing replaced is left.
    bool restore_vpn_dns();

private:
    bool write_local(std::string_view value);
    // The VPN adapter's replaced value: in the journal when there is one,
    // else kept here.
    std::vector<JournalRecord> vpn_changes() const;
    void forget_vpn_change(const JournalRecord& change);
    std::vector<JournalRecord> vpn_changes_;
    ClientState& state_;
    Registry& registry_;
    IpHelper& ip_;
    NetJournal* journal_;
};

}  // namespace qz
