#pragma once
// The journal of the client's changes to the computer's network settings.
//
// Before the client adds a host route, deletes a default route, replaces an
// adapter's "NameServer" value or writes a dial-up entry, it writes what it is
// about to do to a small file (replaced as a whole, flushed); a change whose
// record cannot be written is not made. When the change is undone the record
// goes. A run that ends without its exit sequence leaves the file behind, and
// the next start replays it backwards (repair_network) before the login
// window, so the computer's network is never left broken.
//
// The file lives where only administrators can write (the client runs
// elevated and replays it); even so, a record that names anything the client
// itself never changes is refused as damaged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/iphelper.hpp"

namespace qz {

class Files;
class Registry;
class RasDialer;

struct JournalRecord {
    // NameServerReplaced: the computer's own adapter; VpnNameServerReplaced:
    // the VPN adapter (its key may be gone with the tunnel: nothing to put
    // back then). Route6Deleted: an IPv6 route that would carry traffic
    // outside the tunnel (a default route, or a route through a router to
    // global addresses), withdrawn as it was (row6).
    // ProhibitIpSecChanged: RasMan's "ProhibitIpSec" before the client first
    // set it (had_value: it was a DWORD, old_value its decimal text; a value
    // of another type counts for nothing with the system and is recorded as
    // absent). Put back only by the uninstaller's repair.
    enum class Kind {
        RouteAdded,
        DefaultRouteDeleted,
        NameServerReplaced,
        RasEntry,
        Tunnel,
        VpnNameServerReplaced,
        Route6Deleted,
        ProhibitIpSecChanged,
    };
    Kind kind = Kind::RouteAdded;
    ForwardRow row;               // route kinds: the row as added or as it was before deletion
    std::string adapter;          // the NameServer kinds: the adapter's key name; RasEntry, Tunnel: the entry's name
    bool had_value = false;       //   whether "NameServer" existed before
    std::string old_value;        //   and its text
    ForwardRow6 row6{};           // Route6Deleted: the row as it was before deletion
    bool operator==(const JournalRecord&) const = default;
};

// Whether a record names only what the client itself changes: a host or
// route-set route that is not a default route, the default route, an IPv6
// route that carries traffic outside (carries_outside6), a
// "NameServer" value of one adapter key holding an address list, a dial-up
// entry name. Anything else is refused when the file is read.
bool plausible_record(const JournalRecord& record);

// Whether an IPv6 row would carry traffic to the world by its link: a default
// route (::/0), or a route through a router (a next hop that is not ::) to a
// prefix that holds global unicast addresses (2000::/3). On-link prefixes,
// link-local, unique-local and multicast routes are the local network's.
bool carries_outside6(const ForwardRow6& row);

class NetJournal {
public:
    NetJournal(Files& files, std::string path) : files_(files), path_(std::move(path)) {}

    // Loaded: every line was read; Damaged: some lines were torn, altered or
    // refused and are lost, the readable records are in pending().
    enum class LoadResult { None, Loaded, Damaged, Corrupt };
    // Reads the file left by an earlier run into pending().
    LoadResult load();
    // Moves an unreadable file out of the way (path + ".bad").
    void set_aside();

    // Appends records not already pending and writes the file before the
    // caller makes the change. False when the file could not be written.
    bool add(const std::vector<JournalRecord>& records);
    bool add(const JournalRecord& record) { return add(std::vector<JournalRecord>{record}); }
    // Drops the records the predicate selects (their change was undone or
    // never happened) and writes the file; no file once nothing is pending.
    void remove_if(const std::function<bool(const JournalRecord&)>& undone);
    const std::vector<JournalRecord>& pending() const { return pending_; }
    bool pending_for_adapter(std::string_view adapter, JournalRecord* out = nullptr) const;

    // The dialling subsystem's dial-up entries: recorded before the entry is
    // written (false: not recorded, so the entry must not be written), and
    // forgotten once the entry is deleted.
    bool record_ras_entry(std::string_view name);
    void forget_ras_entry(std::string_view name);
    // A tunnel that is up, by its entry's name: kept from the moment it is up
    // until it has been hung up (the entry itself is deleted long before).
    bool record_tunnel(std::string_view name);
    void forget_tunnels();
    const std::string& path() const { return path_; }

    // The file's text for a list of records, and back. Each line carries its
    // own check sum: a torn, altered or refused line costs only its record.
    // parse gives the readable records in out and true only when the whole
    // file was intact. Exposed for tests.
    static std::string serialise(const std::vector<JournalRecord>& records);
    static bool parse(std::string_view text, std::vector<JournalRecord>& out);

private:
    bool persist();
    Files& files_;
    std::string path_;
    std::vector<JournalRecord> pending_;
};

// The outcome of the start-up repair.
enum class RepairOutcome {
    Nothing,     // no journal: the last run ended normally
    Repaired,    // every recorded change was undone
    Incomplete,  // some step could not be undone: it stays recorded and is tried again at the next start
    Corrupt,     // some records could not be read (they are lost; the readable ones were undone)
};

// Replays the journal: first a tunnel or dial-up entry left behind is hung up
// (and the entry deleted), so that its routes go with it; then, backwards,
// record by record: host routes the client added are removed, each deleted
// default route (IPv4 and IPv6 alike) is put back through its own gateway and
// interface when the computer has no default route of that family of its own
// (one on a tunnel does not count) and the interface is still there (a route
// whose interface is gone is dropped), other withdrawn IPv6 routes come back
// while their interface is there,
// a replaced "NameServer" gets its recorded value back (the VPN adapter's
// only while its key is still there). Each step leaves the
// journal as soon as it is done, so an interrupted repair never repeats a
// step; a step that fails stays.
// ras may be null: recorded dial-up entries and tunnels then stay for a later
// start.
// What a replay puts back: a start's replay leaves the machine settings the
// client keeps for its whole install (RasMan's "ProhibitIpSec": mode two
// needs it, and putting it back at every start would restart the network
// services at the next dial); the uninstaller's puts back those too.
enum class RepairScope { Start, Uninstall };
RepairOutcome repair_network(NetJournal& journal, IpHelper& ip, Registry& registry, RasDialer* ras = nullptr,
                             RepairScope scope = RepairScope::Start);

// The RasMan parameters key and its value the L2TP preparation sets.
inline constexpr const char* kRasManParametersPath = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";
// Records "ProhibitIpSec" as it is now, before the client first changes it
// (once per install: a record already pending is kept). True when recorded,
// or nothing to record (already 1); false when the record could not be
// written, so the value must not be changed.
bool record_prohibit_ipsec(NetJournal& journal, Registry& registry);

// The computer's interfaces as they are now, to tell whether a withdrawn
// route can still come back: the adapters' and the addresses' interfaces,
// and every interface an IPv6 route names (each has its link-local route).
struct LiveInterfaces {
    bool known = false;                    // false: nothing could be read; no route counts as gone
    std::vector<std::uint32_t> indexes;
    std::vector<AddrRow> addresses;
    bool has(std::uint32_t if_index) const;
    // A deleted IPv4 default route belongs to a network the computer is no
    // longer on: its interface is gone, or none of that interface's subnets
    // holds its gateway any more (another network on the same adapter).
    bool left_behind(const ForwardRow& row) const;
    bool left_behind(const ForwardRow6& row) const { return known && !has(row.if_index); }
};
LiveInterfaces live_interfaces(IpHelper& ip);

// The interfaces of the computer's tunnels (PPP adapters): their routes go
// with the tunnel and are never withdrawn or counted as the computer's own.
std::vector<std::uint32_t> tunnel_interfaces(IpHelper& ip);

// Puts a VPN adapter's "NameServer" back as the record holds it; nothing to do
// when the adapter's key is gone. True when done.
bool undo_vpn_nameserver(IpHelper& ip, Registry& registry, const JournalRecord& record);

// The registry key of an adapter's TCP/IP settings under HKEY_LOCAL_MACHINE.
std::string tcpip_interface_key(std::string_view adapter_name);

}  // namespace qz
