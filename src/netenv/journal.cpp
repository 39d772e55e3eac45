#include "netenv/journal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "ports/registry.hpp"
#include "ports/system.hpp"

namespace qz {

namespace {

constexpr std::string_view kHeader = "qz-netenv-journal 1";

std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Text fields: "=" followed by the bytes, those that could break a line or a
// field written as %XX.
std::string encode(std::string_view s) {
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

template <class T>
bool number(std::string_view s, T& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string row_fields(const ForwardRow& r) {
    std::string out = std::to_string(r.dest) + " " + std::to_string(r.mask) + " " + std::to_string(r.policy) + " " +
                      std::to_string(r.next_hop) + " " + std::to_string(r.if_index) + " " + std::to_string(r.type) +
                      " " + std::to_string(r.proto) + " " + std::to_string(r.age) + " " +
                      std::to_string(r.next_hop_as);
    for (auto m : r.metric) out += " " + std::to_string(m);
    return out;
}

bool parse_row(const std::vector<std::string_view>& f, ForwardRow& r) {
    if (f.size() != 15) return false;
    bool ok = number(f[1], r.dest) && number(f[2], r.mask) && number(f[3], r.policy) && number(f[4], r.next_hop) &&
              number(f[5], r.if_index) && number(f[6], r.type) && number(f[7], r.proto) && number(f[8], r.age) &&
              number(f[9], r.next_hop_as);
    for (int i = 0; ok && i < 5; ++i) ok = number(f[10 + i], r.metric[i]);
    return ok;
}

std::string line(std::string_view payload) { return std::string(payload) + " #" + hex8(fnv1a(payload)) + "\n"; }

}  // namespace

std::string tcpip_interface_key(std::string_view adapter_name) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + std::string(adapter_name);
}

std::string NetJournal::serialise(const std::vector<JournalRecord>& records) {
    std::string out = line(kHeader);
    for (const auto& r : records) {
        switch (r.kind) {
        case JournalRecord::Kind::RouteAdded: out += line("R " + row_fields(r.row)); break;
        case JournalRecord::Kind::DefaultRouteDeleted: out += line("D " + row_fields(r.row)); break;
        case JournalRecord::Kind::NameServerReplaced:
            out += line("N " + encode(r.adapter) + " " + (r.had_value ? "1" : "0") + " " + encode(r.old_value));
            break;
        }
    }
    out += line("end " + std::to_string(records.size()));
    return out;
}

bool NetJournal::parse(std::string_view text, std::vector<JournalRecord>& out) {
    out.clear();
    if (text.empty() || text.back() != '\n') return false;   // torn: the last line is incomplete
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    bool ended = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        std::size_t mark = l.rfind(" #");
        if (mark == std::string_view::npos || l.size() - mark != 10) return false;
        std::string_view payload = l.substr(0, mark);
        if (hex8(fnv1a(payload)) != l.substr(mark + 2)) return false;
        if (ended) return false;   // nothing may follow the end line
        if (i == 0) {
            if (payload != kHeader) return false;
            continue;
        }
        auto f = fields(payload);
        if (f[0] == "end") {
            std::size_t count = 0;
            if (f.size() != 2 || !number(f[1], count) || count != out.size()) return false;
            ended = true;
        } else if (f[0] == "R" || f[0] == "D") {
            JournalRecord r;
            r.kind = f[0] == "R" ? JournalRecord::Kind::RouteAdded : JournalRecord::Kind::DefaultRouteDeleted;
            if (!parse_row(f, r.row)) return false;
            out.push_back(std::move(r));
        } else if (f[0] == "N") {
            JournalRecord r;
            r.kind = JournalRecord::Kind::NameServerReplaced;
            if (f.size() != 4 || !decode(f[1], r.adapter) || (f[2] != "0" && f[2] != "1") ||
                !decode(f[3], r.old_value))
                return false;
            r.had_value = f[2] == "1";
            out.push_back(std::move(r));
        } else {
            return false;
        }
    }
    return ended;
}

NetJournal::LoadResult NetJournal::load() {
    pending_.clear();
    if (!files_.exists(path_)) return LoadResult::None;
    auto text = files_.read(path_);
    std::vector<JournalRecord> records;
    if (!text || !parse(*text, records)) return LoadResult::Corrupt;
    pending_ = std::move(records);
    return LoadResult::Loaded;
}

void NetJournal::set_aside() {
    auto text = files_.read(path_);
    if (text) files_.write_atomic(path_ + ".bad", *text);
    files_.delete_file(path_);
    pending_.clear();
}

bool NetJournal::persist() {
    if (pending_.empty()) {
        files_.delete_file(path_);
        return !files_.exists(path_);
    }
    return files_.write_atomic(path_, serialise(pending_));
}

bool NetJournal::add(const std::vector<JournalRecord>& records) {
    bool changed = false;
    for (const auto& r : records) {
        if (std::find(pending_.begin(), pending_.end(), r) != pending_.end()) continue;
        pending_.push_back(r);
        changed = true;
    }
    return changed ? persist() : true;
}

void NetJournal::remove_if(const std::function<bool(const JournalRecord&)>& undone) {
    auto end = std::remove_if(pending_.begin(), pending_.end(), undone);
    if (end == pending_.end()) return;
    pending_.erase(end, pending_.end());
    persist();
}

namespace {

bool undo_route_added(IpHelper& ip, const ForwardRow& added) {
    auto table = ip.forward_table();
    if (!table) return false;
    bool ok = true;
    for (const auto& row : *table) {
        if (row.dest != added.dest || row.mask != added.mask || row.next_hop != added.next_hop) continue;
        auto rc = ip.delete_route(row);
        if (rc != kRouteOk && rc != kRouteNotFound) ok = false;
    }
    return ok;
}

bool undo_default_deleted(IpHelper& ip, const ForwardRow& deleted) {
    auto table = ip.forward_table();
    if (table) {
        for (const auto& row : *table)
            if (row.dest == deleted.dest && row.mask == deleted.mask && row.next_hop == deleted.next_hop) return true;
    }
    ForwardRow row = deleted;
    if (row.type != kRouteTypeDirect && row.type != kRouteTypeIndirect) row.type = kRouteTypeDirect;
    row.proto = kRouteProtoNetMgmt;
    auto rc = ip.create_route(row);
    return rc == kRouteOk || rc == kRouteAlreadyExists;
}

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

RepairOutcome repair_network(NetJournal& journal, IpHelper& ip, Registry& registry) {
    switch (journal.load()) {
    case NetJournal::LoadResult::None: return RepairOutcome::Nothing;
    case NetJournal::LoadResult::Corrupt: journal.set_aside(); return RepairOutcome::Corrupt;
    case NetJournal::LoadResult::Loaded: break;
    }
    bool complete = true;
    // Backwards: the newest change first. Each step leaves the journal once
    // tried, so a repair interrupted half-way resumes after the last step.
    while (!journal.pending().empty()) {
        const JournalRecord r = journal.pending().back();
        bool ok = false;
        switch (r.kind) {
        case JournalRecord::Kind::RouteAdded: ok = undo_route_added(ip, r.row); break;
        case JournalRecord::Kind::DefaultRouteDeleted: ok = undo_default_deleted(ip, r.row); break;
        case JournalRecord::Kind::NameServerReplaced: ok = undo_nameserver(ip, registry, r); break;
        }
        complete = complete && ok;
        std::size_t index = journal.pending().size() - 1;
        std::size_t seen = 0;
        journal.remove_if([&](const JournalRecord&) { return seen++ == index; });
    }
    return complete ? RepairOutcome::Repaired : RepairOutcome::Incomplete;
}

}  // namespace qz
