#pragma once
// The journal of the client's changes to the computer's network settings.
//
// Before the client adds a host route, deletes a default route or replaces an
// adapter's "NameServer" value, it writes what it is about to do to a small
// file (replaced as a whole, flushed); when the change is undone the record
// goes. A run that ends without its exit sequence leaves the file behind, and
// the next start replays it backwards (repair_network) before the login
// window, so the computer's network is never left broken.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/iphelper.hpp"

namespace qz {

class Files;
class Registry;

struct JournalRecord {
    enum class Kind { RouteAdded, DefaultRouteDeleted, NameServerReplaced };
    Kind kind = Kind::RouteAdded;
    ForwardRow row;               // route kinds: the row as added or as it was before deletion
    std::string adapter;          // NameServerReplaced: the adapter's key name
    bool had_value = false;       //   whether "NameServer" existed before
    std::string old_value;        //   and its text
    bool operator==(const JournalRecord&) const = default;
};

class NetJournal {
public:
    NetJournal(Files& files, std::string path) : files_(files), path_(std::move(path)) {}

    enum class LoadResult { None, Loaded, Corrupt };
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
    const std::string& path() const { return path_; }

    // The file's text for a list of records, and back (nothing when the text
    // is torn or altered). Exposed for tests.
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
    Incomplete,  // some step could not be undone (the journal is cleared anyway)
    Corrupt,     // the journal could not be read; it was set aside, nothing changed
};

// Replays the journal backwards: host routes the client added are removed, a
// deleted default route is put back through its recorded gateway, a replaced
// "NameServer" gets its recorded value back. Each step leaves the journal as
// soon as it is done, so an interrupted repair never repeats a step.
RepairOutcome repair_network(NetJournal& journal, IpHelper& ip, Registry& registry);

// The registry key of an adapter's TCP/IP settings under HKEY_LOCAL_MACHINE.
std::string tcpip_interface_key(std::string_view adapter_name);

}  // namespace qz
