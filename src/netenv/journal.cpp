/*
 * Keeps a file of network changes the client made, so that a later start can undo them after a
 * crash. Each change is a JournalRecord written as one line tagged with its kind and followed by a
 * checksum, between a header line and an "end N" line. parse reads back every good line even from
 * a damaged file, and load keeps what it could read. add writes the whole new list before a change
 * is made, and remove_if drops records once they are undone. repair_network loads the file, hangs
 * up dial-up entries and tunnels first, then undoes the other records from newest to oldest.
 */
#include "netenv/journal.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ports/ras.hpp"
#include "ports/registry.hpp"
#include "ports/system.hpp"

namespace qz {

namespace {

// parse expects this exact payload on the first line; a first line with the same prefix and
// another version is skipped, but the file no longer counts as intact.
constexpr std::string_view kHeader = "qz-netenv-journal 1";

// 32-bit FNV-1a over the payload bytes. line appends it to every line, and parse recomputes it, so
// a torn or altered line is found and dropped on its own.
std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Always eight lowercase hex digits, for example 255 gives "000000ff". parse relies on this fixed
// width: a valid line ends in " #" plus exactly 8 characters.
std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Text fields: "=" followed by the bytes, those that could break a line or a
// field written as %XX.
std::string encode(std::string_view s) {
    // The leading "=" keeps an empty text from becoming an empty field: encode("") is "=". Bytes
    // up to and including space, '%', '#' and DEL become %XX, so "a b" gives "=a%20b" and no field
    // holds a space or the " #" checksum mark.
    std::string out = "=";
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c == '#' || c == 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The inverse of encode. The text must start with "=", and each '%' needs two hex digits after it:
// "=%2" fails because i+2 reaches the end, while "=%41" gives "A".
bool decode(std::string_view s, std::string& out) {
    if (s.empty() || s[0] != '=') return false;
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        unsigned v = 0;
        auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 3) return false;
        out += char(v);
        i += 2;
    }
    return true;
}

// Splits on each single space and keeps empty pieces, so "a  b" gives "a", "", "b". An empty line
// still yields one empty field, which means f[0] always exists in parse.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= line.size()) {
        std::size_t sp = line.find(' ', pos);
        if (sp == std::string_view::npos) sp = line.size();
        out.push_back(line.substr(pos, sp - pos));
        pos = sp + 1;
    }
    return out;
}

// Succeeds only when the whole text is a number of type T. "", "12x" and values that overflow T
// all fail.
template <class T>
bool number(std::string_view s, T& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Nine scalar fields followed by each metric. parse_row reads five metrics, so a route line has 15
// fields including its tag.
std::string row_fields(const ForwardRow& r) {
    std::string out = std::to_string(r.dest) + " " + std::to_string(r.mask) + " " + std::to_string(r.policy) + " " +
                      std::to_string(r.next_hop) + " " + std::to_string(r.if_index) + " " + std::to_string(r.type) +
                      " " + std::to_string(r.proto) + " " + std::to_string(r.age) + " " +
                      std::to_string(r.next_hop_as);
    for (auto m : r.metric) out += " " + std::to_string(m);
    return out;
}

// f[0] is the kind tag, already checked by the caller; the count must be exact, so a line with
// extra or missing fields is refused.
bool parse_row(const std::vector<std::string_view>& f, ForwardRow& r) {
    if (f.size() != 15) return false;
    bool ok = number(f[1], r.dest) && number(f[2], r.mask) && number(f[3], r.policy) && number(f[4], r.next_hop) &&
              number(f[5], r.if_index) && number(f[6], r.type) && number(f[7], r.proto) && number(f[8], r.age) &&
              number(f[9], r.next_hop_as);
    for (int i = 0; ok && i < 5; ++i) ok = number(f[10 + i], r.metric[i]);
    return ok;
}

// Seven fields; with the "D6" tag, parse_row6 expects eight.
std::string row6_fields(const ForwardRow6& r) {
    return ipv6_text(r.dest) + " " + std::to_string(r.prefix_len) + " " + ipv6_text(r.next_hop) + " " +
           std::to_string(r.if_index) + " " + std::to_string(r.metric) + " " + std::to_string(r.proto) + " " +
           std::to_string(r.origin);
}

bool parse_row6(const std::vector<std::string_view>& f, ForwardRow6& r) {
    if (f.size() != 8) return false;
    auto dest = parse_ipv6(f[1]);
    auto hop = parse_ipv6(f[3]);
    unsigned len = 0;
    // The length is checked against 128 before it is narrowed to 8 bits, so 300 is refused rather
    // than wrapping to 44.
    if (!dest || !hop || !number(f[2], len) || len > 128) return false;
    r.dest = *dest;
    r.next_hop = *hop;
    r.prefix_len = std::uint8_t(len);
    return number(f[4], r.if_index) && number(f[5], r.metric) && number(f[6], r.proto) && number(f[7], r.origin);
}

// True when every bit after the first len bits is zero, counting from the most significant bit of
// byte 0. For example, 2001:db8::/32 with any bit set in byte 4 or later fails.
bool prefix_clean6(const Ipv6& a, unsigned len) {
    if (len > 128) return false;
    for (unsigned bit = len; bit < 128; ++bit)
        if (a[bit / 8] & (0x80 >> (bit % 8))) return false;
    return true;
}

// The payload, then " #", the checksum and a newline. Encoded text cannot contain '#', so the last
// " #" in a line is the mark.
std::string line(std::string_view payload) { return std::string(payload) + " #" + hex8(fnv1a(payload)) + "\n"; }

}  // namespace

// The per-adapter TCP/IP key under HKEY_LOCAL_MACHINE; the adapter name is appended as given,
// which is why plausible_record restricts it.
std::string tcpip_interface_key(std::string_view adapter_name) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + std::string(adapter_name);
}

// Writes the header, one tagged line per record in order, then "end" with the record count. parse
// compares that count with the record lines it saw, so a lost line anywhere shows.
std::string NetJournal::serialise(const std::vector<JournalRecord>& records) {
    std::string out = line(kHeader);
    for (const auto& r : records) {
        switch (r.kind) {
        case JournalRecord::Kind::RouteAdded: out += line("R " + row_fields(r.row)); break;
        case JournalRecord::Kind::DefaultRouteDeleted: out += line("D " + row_fields(r.row)); break;
        case JournalRecord::Kind::NameServerReplaced:
            out += line("N " + encode(r.adapter) + " " + (r.had_value ? "1" : "0") + " " + encode(r.old_value));
            break;
        case JournalRecord::Kind::RasEntry: out += line("E " + encode(r.adapter)); break;
        case JournalRecord::Kind::Tunnel: out += line("T " + encode(r.adapter)); break;
        case JournalRecord::Kind::VpnNameServerReplaced:
            out += line("V " + encode(r.adapter) + " " + (r.had_value ? "1" : "0") + " " + encode(r.old_value));
            break;
        case JournalRecord::Kind::Route6Deleted: out += line("D6 " + row6_fields(r.row6)); break;
        case JournalRecord::Kind::ProhibitIpSecChanged:
            out += line(std::string("P ") + (r.had_value ? "1" : "0") + " " + encode(r.old_value));
            break;
        }
    }
    out += line("end " + std::to_string(records.size()));
    return out;
}

// A default route is always kept, and an on-link route never is. Otherwise the prefix must overlap
// 2000::/3. Example: ::/1 gives 0>>7 == 0x20>>7, true, because it holds 2000::/3; 4000::/2 gives 1
// vs 0, false; for /3 and longer, the top three bits must be 001.
bool carries_outside6(const ForwardRow6& row) {
    if (row.prefix_len == 0) return true;
    if (row.next_hop == Ipv6{}) return false;   // on-link: the local network's
    // The prefix overlaps 2000::/3 (global unicast): it lies inside it, or
    // is wider than it and holds it.
    if (row.prefix_len < 3) return (row.dest[0] >> (8 - row.prefix_len)) == (0x20 >> (8 - row.prefix_len));
    return (row.dest[0] & 0xe0) == 0x20;
}

// Accepts only records that could be undone sensibly from the file. add, parse and setvpndns all
// refuse anything else.
bool plausible_record(const JournalRecord& r) {
    auto plain_name = [](std::string_view name, std::size_t max) {
        if (name.empty() || name.size() > max || name == "." || name == "..") return false;
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return false;
        return true;
    };
    switch (r.kind) {
    // An added route must not be a default route, so undoing it can never delete one; a deleted
    // default route needs a real gateway to be put back through.
    case JournalRecord::Kind::RouteAdded: return !(r.row.dest == 0 && r.row.mask == 0);
    case JournalRecord::Kind::DefaultRouteDeleted: return r.row.dest == 0 && r.row.mask == 0 && r.row.next_hop != 0;
    case JournalRecord::Kind::NameServerReplaced:
    case JournalRecord::Kind::VpnNameServerReplaced:
        // The adapter name becomes part of a registry path, so it must be short and must not be
        // "." or "..", a control character or a slash. The old value may only hold hex digits,
        // dots, colons, commas and spaces, up to 1024 characters.
        if (!plain_name(r.adapter, 255) || r.old_value.size() > 1024) return false;
        // "No value before" must come with an empty old value; undoing it deletes NameServer.
        if (!r.had_value && !r.old_value.empty()) return false;
        for (char c : r.old_value) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
                      c == ':' || c == ',' || c == ' ';
            if (!ok) return false;
        }
        return true;
    case JournalRecord::Kind::RasEntry:
    // These names are used only with the dialer, not in a registry path.
    case JournalRecord::Kind::Tunnel: return plain_name(r.adapter, 256);
    case JournalRecord::Kind::Route6Deleted:
        return prefix_clean6(r.row6.dest, r.row6.prefix_len) && carries_outside6(r.row6);
    // Not tied to an adapter; a recorded previous value must be a decimal 32-bit number, as
    // record_prohibit_ipsec writes it.
    case JournalRecord::Kind::ProhibitIpSecChanged: {
        if (!r.adapter.empty()) return false;
        if (!r.had_value) return r.old_value.empty();
        std::uint32_t v = 0;
        return number(r.old_value, v);
    }
    }
    // A kind outside the listed ones is refused.
    return false;
}

// out receives every line that passes its checksum, parses and is plausible, even when the result
// is false. The result is true only if the text ends in a newline, every line is good, the header
// matches, and an end line with the right count closes the file.
bool NetJournal::parse(std::string_view text, std::vector<JournalRecord>& out) {
    out.clear();
    // A file whose last byte is not a newline was cut off while being written.
    bool intact = !text.empty() && text.back() == '\n';
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) break;   // torn: the last line is incomplete and lost
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    bool ended = false;
    std::size_t records_seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        std::size_t mark = l.rfind(" #");
        // The mark must leave exactly 8 characters after " #", and those must equal the recomputed
        // checksum.
        if (mark == std::string_view::npos || l.size() - mark != 10 ||
            hex8(fnv1a(l.substr(0, mark))) != l.substr(mark + 2)) {
            intact = false;   // a damaged line costs only itself
            // A damaged line after the header is counted as a record line, so the count keeps the
            // place the end line expects.
            if (i > 0) ++records_seen;
            continue;
        }
        std::string_view payload = l.substr(0, mark);
        // Checksummed lines after the end line are ignored, not read as records.
        if (ended) {
            intact = false;   // nothing may follow the end line
            continue;
        }
        // If the first line is not a header at all, it falls through and is parsed as a record.
        if (i == 0) {
            if (payload != kHeader) intact = false;
            if (payload.rfind("qz-netenv-journal ", 0) == 0) continue;
        }
        auto f = fields(payload);
        // The end line needs exactly one number, equal to the record lines seen so far, damaged
        // ones included.
        if (f[0] == "end") {
            std::size_t count = 0;
            if (f.size() != 2 || !number(f[1], count) || count != records_seen) intact = false;
            ended = true;
            continue;
        }
        ++records_seen;
        JournalRecord r;
        bool ok = false;
        if (f[0] == "R" || f[0] == "D") {
            r.kind = f[0] == "R" ? JournalRecord::Kind::RouteAdded : JournalRecord::Kind::DefaultRouteDeleted;
            ok = parse_row(f, r.row);
        } else if (f[0] == "N" || f[0] == "V") {
            r.kind = f[0] == "N" ? JournalRecord::Kind::NameServerReplaced : JournalRecord::Kind::VpnNameServerReplaced;
            ok = f.size() == 4 && decode(f[1], r.adapter) && (f[2] == "0" || f[2] == "1") && decode(f[3], r.old_value);
            // had_value is set only when the whole line parsed.
            r.had_value = ok && f[2] == "1";
        } else if (f[0] == "D6") {
            r.kind = JournalRecord::Kind::Route6Deleted;
            ok = parse_row6(f, r.row6);
        } else if (f[0] == "E" || f[0] == "T") {
            r.kind = f[0] == "E" ? JournalRecord::Kind::RasEntry : JournalRecord::Kind::Tunnel;
            ok = f.size() == 2 && decode(f[1], r.adapter);
        } else if (f[0] == "P") {
            r.kind = JournalRecord::Kind::ProhibitIpSecChanged;
            ok = f.size() == 3 && (f[1] == "0" || f[1] == "1") && decode(f[2], r.old_value);
            r.had_value = ok && f[1] == "1";
        }
        // An unknown tag leaves ok false, so that line is dropped like a damaged one.
        if (ok && plausible_record(r))
            out.push_back(std::move(r));
        else
            intact = false;
    }
    return intact && ended;
}

// Returns None when there is no file and Corrupt when it cannot be read. Otherwise pending_ holds
// whatever parse could read, and an intact file is Loaded.
NetJournal::LoadResult NetJournal::load() {
    pending_.clear();
    if (!files_.exists(path_)) return LoadResult::None;
    auto text = files_.read(path_);
    std::vector<JournalRecord> records;
    if (!text) return LoadResult::Corrupt;
    bool intact = parse(*text, records);
    pending_ = std::move(records);
    if (intact) return LoadResult::Loaded;
    // What could be read is kept; the damaged file is kept beside it for a
    // look later, and the journal holds only the readable records from now on.
    files_.write_atomic(path_ + ".bad", *text);
    // Rewrites the journal from the readable records; with none, persist deletes the file.
    persist();
    return pending_.empty() ? LoadResult::Corrupt : LoadResult::Damaged;
}

// Copies the file to ".bad" if it can be read, then deletes the journal and forgets every pending
// record without undoing any.
void NetJournal::set_aside() {
    auto text = files_.read(path_);
    if (text) files_.write_atomic(path_ + ".bad", *text);
    files_.delete_file(path_);
    pending_.clear();
}

// With nothing pending, the file is removed, and success means it is really gone; otherwise the
// whole list is rewritten atomically.
bool NetJournal::persist() {
    if (pending_.empty()) {
        files_.delete_file(path_);
        return !files_.exists(path_);
    }
    return files_.write_atomic(path_, serialise(pending_));
}

// All or nothing: one implausible record refuses the whole batch before anything changes. Records
// already pending, or repeated in the batch, are skipped, and a batch that adds nothing returns
// true without writing.
bool NetJournal::add(const std::vector<JournalRecord>& records) {
    std::vector<JournalRecord> next = pending_;
    for (const auto& r : records) {
        if (!plausible_record(r)) return false;   // could not be undone from the file: not made
        if (std::find(next.begin(), next.end(), r) != next.end()) continue;
        next.push_back(r);
    }
    if (next.size() == pending_.size()) return true;
    std::swap(next, pending_);
    if (persist()) return true;
    // Not written: the change must not be made, and nothing of it is pending.
    std::swap(next, pending_);
    return false;
}

// Finds the first NameServerReplaced record for the adapter, which holds the value before the
// first replacement; out may be null when only the answer is wanted.
bool NetJournal::pending_for_adapter(std::string_view adapter, JournalRecord* out) const {
    for (const auto& r : pending_)
        if (r.kind == JournalRecord::Kind::NameServerReplaced && r.adapter == adapter) {
            if (out) *out = r;
            return true;
        }
    return false;
}

// The entry name is kept in the adapter field; repair_network hangs it up and deletes the entry.
bool NetJournal::record_ras_entry(std::string_view name) {
    return add(JournalRecord{JournalRecord::Kind::RasEntry, {}, std::string(name), false, {}});
}

void NetJournal::forget_ras_entry(std::string_view name) {
    remove_if([&](const JournalRecord& r) { return r.kind == JournalRecord::Kind::RasEntry && r.adapter == name; });
}

// Tunnel records are hung up but not deleted, since delete_entry is false for them.
bool NetJournal::record_tunnel(std::string_view name) {
    return add(JournalRecord{JournalRecord::Kind::Tunnel, {}, std::string(name), false, {}});
}

void NetJournal::forget_tunnels() {
    remove_if([](const JournalRecord& r) { return r.kind == JournalRecord::Kind::Tunnel; });
}

// Writes the file only when some record was removed; whether persist succeeded is not returned.
void NetJournal::remove_if(const std::function<bool(const JournalRecord&)>& undone) {
    auto end = std::remove_if(pending_.begin(), pending_.end(), undone);
    if (end == pending_.end()) return;
    pending_.erase(end, pending_.end());
    persist();
}

namespace {

// Deletes every row with the same destination, mask, gateway and interface. Not found counts as
// done, and an unreadable table is a failure, so the record stays.
bool undo_route_added(IpHelper& ip, const ForwardRow& added) {
    auto table = ip.forward_table();
    if (!table) return false;
    bool ok = true;
    for (const auto& row : *table) {
        // only the row as it was added: another route to the same place stays
        if (row.dest != added.dest || row.mask != added.mask || row.next_hop != added.next_hop ||
            row.if_index != added.if_index)
            continue;
        auto rc = ip.delete_route(row);
        if (rc != kRouteOk && rc != kRouteNotFound) ok = false;
    }
    return ok;
}

// Whether the computer has a default route of its own: one on a tunnel
// (a PPP adapter) belongs to the tunnel and goes with it.
bool has_own_default_route(const std::vector<std::uint32_t>& tunnels, const std::vector<ForwardRow>& table) {
    // A default route is dest 0 with mask 0; those on a PPP adapter's index do not count.
    for (const auto& row : table)
        if (row.dest == 0 && row.mask == 0 &&
            std::find(tunnels.begin(), tunnels.end(), row.if_index) == tunnels.end())
            return true;
    return false;
}

// The IPv6 form: any /0 route on an interface that is not a tunnel.
bool has_own_default_route6(const std::vector<std::uint32_t>& tunnels, const std::vector<ForwardRow6>& table) {
    for (const auto& row : table)
        if (row.prefix_len == 0 && std::find(tunnels.begin(), tunnels.end(), row.if_index) == tunnels.end())
            return true;
    return false;
}

// A route that already exists counts as put back.
bool undo_route6_deleted(IpHelper& ip, const ForwardRow6& deleted) {
    auto rc = ip.create_route6(deleted);
    return rc == kRouteOk || rc == kRouteAlreadyExists;
}

// A deleted default route is put back through its own gateway and
// interface, as it was.
bool undo_default_deleted(IpHelper& ip, const ForwardRow& deleted) {
    // The row is copied so the recorded one stays as it was; a type other than direct or indirect
    // becomes direct, and the protocol is set to network management, so the system takes the
    // route.
    ForwardRow row = deleted;
    if (row.type != kRouteTypeDirect && row.type != kRouteTypeIndirect) row.type = kRouteTypeDirect;
    row.proto = kRouteProtoNetMgmt;
    auto rc = ip.create_route(row);
    return rc == kRouteOk || rc == kRouteAlreadyExists;
}

// A dial-up entry or a tunnel left behind: its connection is hung up (and
// waited for, at most 3 s), the entry deleted.
constexpr std::uint32_t kRasEntryNotFound = 623;   // ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
// Without a dialer, nothing can be undone. Each active connection with the name is hung up and
// polled up to 60 times at 50 ms. A connection counts as gone when it is disconnected, has no
// connection, or reports a status between kRasNoConnection and kRasConnected.
bool undo_ras_entry(RasDialer* ras, const std::string& name, bool delete_entry) {
    if (!ras) return false;
    bool ok = true;
    for (const auto& c : ras->active_connections()) {
        if (c.entry_name != name) continue;
        ras->hang_up(c.handle);
        bool gone = false;
        for (int i = 0; i < 60 && !gone; ++i) {
            const auto st = ras->status(c.handle);
            gone = st == kRasDisconnected || st == kRasNoConnection || (st > kRasNoConnection && st < kRasConnected);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) ok = false;
    }
    if (!delete_entry) return ok;
    auto rc = ras->delete_entry(name);
    // An entry that no longer exists counts as deleted.
    return ok && (rc == 0 || rc == kRasEntryNotFound);
}

// Writes the old text back, or, when there was none, deletes the value; success also when the
// value is absent afterwards. The adapter is told of the change only on success.
bool undo_nameserver(IpHelper& ip, Registry& registry, const JournalRecord& r) {
    const std::string key = tcpip_interface_key(r.adapter);
    bool ok;
    if (r.had_value) {
        ok = registry.write_string(Hive::LocalMachine, key, "NameServer", r.old_value);
    } else {
        ok = registry.delete_value(Hive::LocalMachine, key, "NameServer") ||
             !registry.read(Hive::LocalMachine, key, "NameServer");
    }
    if (ok) ip.dns_settings_changed(r.adapter);
    return ok;
}

}  // namespace

// A linear search; the lists are as small as the number of interfaces.
bool LiveInterfaces::has(std::uint32_t if_index) const {
    return std::find(indexes.begin(), indexes.end(), if_index) != indexes.end();
}

bool LiveInterfaces::left_behind(const ForwardRow& row) const {
    if (!known) return false;
    if (!has(row.if_index)) return true;
    bool listed = false;
    for (const auto& a : addresses) {
        if (a.if_index != row.if_index || a.addr == 0) continue;
        listed = true;
        if ((a.addr & a.mask) == (row.next_hop & a.mask)) return false;
    }
    return listed;   // an interface without a listed address keeps its routes
}

// Gathers the indexes from adapters, the address table and the IPv6 routes, each once. The result
// is known only when the adapters or the address table could be read.
LiveInterfaces live_interfaces(IpHelper& ip) {
    LiveInterfaces live;
    auto add = [&](std::uint32_t i) {
        if (!live.has(i)) live.indexes.push_back(i);
    };
    if (auto adapters = ip.adapters()) {
        live.known = true;
        for (const auto& a : *adapters) add(a.index);
    }
    if (auto addrs = ip.addr_table()) {
        live.known = true;
        for (const auto& a : *addrs) add(a.if_index);
        live.addresses = std::move(*addrs);
    }
    if (auto table6 = ip.forward_table6())
        for (const auto& r : *table6) add(r.if_index);
    return live;
}

// Indexes of the PPP adapters; empty when the adapters cannot be read.
std::vector<std::uint32_t> tunnel_interfaces(IpHelper& ip) {
    std::vector<std::uint32_t> tunnels;
    if (auto adapters = ip.adapters())
        for (const auto& a : *adapters)
            if (a.type == kAdapterTypePpp) tunnels.push_back(a.index);
    return tunnels;
}

bool undo_vpn_nameserver(IpHelper& ip, Registry& registry, const JournalRecord& r) {
    // The tunnel's adapter may have taken its key with it: nothing to put back.
    if (!registry.key_exists(Hive::LocalMachine, tcpip_interface_key(r.adapter))) return true;
    return undo_nameserver(ip, registry, r);
}

// Keeps the earliest recorded value. A DWORD already 1 needs no record; any other state is
// recorded, and a value that is not a DWORD is recorded as absent.
bool record_prohibit_ipsec(NetJournal& journal, Registry& registry) {
    for (const auto& r : journal.pending())
        if (r.kind == JournalRecord::Kind::ProhibitIpSecChanged) return true;   // the value before the first change
    const auto now = registry.read(Hive::LocalMachine, kRasManParametersPath, "ProhibitIpSec");
    const bool dword = now && now->type == RegType::Dword;
    if (dword && now->dword == 1) return true;   // nothing will change
    return journal.add(JournalRecord{JournalRecord::Kind::ProhibitIpSecChanged, {}, {}, dword,
                                     dword ? std::to_string(now->dword) : std::string()});
}

namespace {

// The number always parses here, because plausible_record checked the record when it was added or
// read.
bool undo_prohibit_ipsec(Registry& registry, const JournalRecord& r) {
    if (!registry.key_exists(Hive::LocalMachine, kRasManParametersPath)) return true;   // nothing left to put back
    if (r.had_value) {
        std::uint32_t v = 0;
        number(r.old_value, v);
        return registry.write_dword(Hive::LocalMachine, kRasManParametersPath, "ProhibitIpSec", v);
    }
    return registry.delete_value(Hive::LocalMachine, kRasManParametersPath, "ProhibitIpSec") ||
           !registry.read(Hive::LocalMachine, kRasManParametersPath, "ProhibitIpSec");
}

}  // namespace

// Returns Nothing without a file and Corrupt when none of it could be read. A damaged file still
// has its readable records undone but is reported as Corrupt.
RepairOutcome repair_network(NetJournal& journal, IpHelper& ip, Registry& registry, RasDialer* ras,
                             RepairScope scope) {
    bool damaged = false;
    switch (journal.load()) {
    case NetJournal::LoadResult::None: return RepairOutcome::Nothing;
    case NetJournal::LoadResult::Corrupt: return RepairOutcome::Corrupt;
    case NetJournal::LoadResult::Damaged: damaged = true; break;
    case NetJournal::LoadResult::Loaded: break;
    }
    bool complete = true;
    // Removes the i-th pending record by position. Both loops run backwards, so removing record i
    // leaves the indexes still to visit unchanged.
    auto drop = [&](std::size_t i) {
        std::size_t seen = 0;
        journal.remove_if([&](const JournalRecord&) { return seen++ == i; });
    };
    // First the tunnels and dial-ups left behind: their hang-up takes their
    // own routes away, and what is left is the computer's own.
    for (std::size_t i = journal.pending().size(); i-- > 0;) {
        // Copied, because drop changes pending_ while r is still in use.
        const JournalRecord r = journal.pending()[i];
        if (r.kind != JournalRecord::Kind::RasEntry && r.kind != JournalRecord::Kind::Tunnel) continue;
        if (undo_ras_entry(ras, r.adapter, r.kind == JournalRecord::Kind::RasEntry))
            drop(i);
        else
            complete = false;
    }
    // Whether the deleted default routes are due is decided once, before any
    // comes back: a laptop started on another network keeps its own default
    // route and gets none through the old gateways; two deleted ones both
    // come back. Each family is decided on its own. A route whose interface
    // is gone (or, IPv4, whose gateway is on none of its interface's
    // subnets now) belongs to a network the computer has left: dropped.
    const auto tunnels = tunnel_interfaces(ip);
    const auto table = ip.forward_table();
    const auto table6 = ip.forward_table6();
    // unreadable: nothing is put back blindly; tried again next time
    const bool own_default = !table || has_own_default_route(tunnels, *table);
    const bool own_default6 = !table6 || has_own_default_route6(tunnels, *table6);
    const LiveInterfaces live = live_interfaces(ip);
    // Backwards: the newest change first. Each step leaves the journal once
    // done, so a repair interrupted half-way resumes after the last step; a
    // step that fails stays recorded for the next start.
    for (std::size_t i = journal.pending().size(); i-- > 0;) {
        const JournalRecord r = journal.pending()[i];
        bool ok = false;
        switch (r.kind) {
        case JournalRecord::Kind::RouteAdded: ok = undo_route_added(ip, r.row); break;
        case JournalRecord::Kind::DefaultRouteDeleted:
            // With an unreadable table, the record stays. Otherwise it is dropped without
            // re-adding when the computer has its own default route or the route was left behind;
            // only then is it created again.
            ok = table.has_value() && (own_default || live.left_behind(r.row) || undo_default_deleted(ip, r.row));
            break;
        case JournalRecord::Kind::Route6Deleted:
            // Only a /0 route is skipped because of an own IPv6 default; narrower deleted routes
            // are still put back.
            ok = table6.has_value() && ((r.row6.prefix_len == 0 && own_default6) || live.left_behind(r.row6) ||
                                        undo_route6_deleted(ip, r.row6));
            break;
        case JournalRecord::Kind::NameServerReplaced: ok = undo_nameserver(ip, registry, r); break;
        case JournalRecord::Kind::VpnNameServerReplaced: ok = undo_vpn_nameserver(ip, registry, r); break;
        case JournalRecord::Kind::RasEntry:
        case JournalRecord::Kind::Tunnel: continue;   // left for a later start: the hang-up failed
        case JournalRecord::Kind::ProhibitIpSecChanged:
            if (scope != RepairScope::Uninstall) continue;   // kept while the client is installed
            ok = undo_prohibit_ipsec(registry, r);
            break;
        }
        if (!ok) {
            complete = false;
            continue;
        }
        drop(i);
    }
    // Damage in the file outweighs a complete repair.
    if (damaged) return RepairOutcome::Corrupt;
    return complete ? RepairOutcome::Repaired : RepairOutcome::Incomplete;
}

}  // namespace qz
