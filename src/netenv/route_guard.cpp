#include "netenv/route_guard.hpp"

#include <algorithm>

#include "core/app.hpp"
#include "netenv/journal.hpp"
#include "netenv/routes.hpp"

namespace qz {

namespace {

bool same_way4(const ForwardRow& a, const ForwardRow& b) {
    return a.dest == b.dest && a.mask == b.mask && a.next_hop == b.next_hop && a.if_index == b.if_index;
}

bool same_way6(const ForwardRow6& a, const ForwardRow6& b) {
    return a.dest == b.dest && a.prefix_len == b.prefix_len && a.next_hop == b.next_hop && a.if_index == b.if_index;
}

bool is_default4(const ForwardRow& row) { return row.dest == 0 && row.mask == 0; }

bool on(const std::vector<std::uint32_t>& interfaces, std::uint32_t if_index) {
    return std::find(interfaces.begin(), interfaces.end(), if_index) != interfaces.end();
}

}  // namespace

RouteGuard::RouteGuard(App& app, IpHelper& ip, RouteManager& routes, NetJournal* journal)
    : app_(app), ip_(ip), routes_(routes), journal_(journal) {}

RouteGuard::~RouteGuard() {
    *self_ = nullptr;
    unwatch();
}

bool RouteGuard::active() const { return app_.state.LocalBlockApplied || tunnel_up_; }

void RouteGuard::tunnel(bool up) {
    if (up && !tunnel_up_) {
        kept4_.clear();
        // With the block in force the computer has no default route of its
        // own left; with it off, the ones in place now stay under the
        // tunnel's.
        if (!app_.state.LocalBlockApplied)
            if (auto table = ip_.forward_table()) {
                const auto tunnels = tunnel_interfaces(ip_);
                for (const auto& row : *table)
                    if (is_default4(row) && !on(tunnels, row.if_index)) kept4_.push_back(row);
            }
    }
    tunnel_up_ = up;
    if (!up) kept4_.clear();
    sync();
}

void RouteGuard::sync() {
    if (active()) {
        withdraw();
        watch();
    } else {
        unwatch();
        put_back();
    }
}

void RouteGuard::stand_down() {
    tunnel_up_ = false;
    kept4_.clear();
    unwatch();
    put_back();
}

void RouteGuard::check() {
    if (active()) withdraw();
}

void RouteGuard::withdraw() {
    const auto tunnels = tunnel_interfaces(ip_);
    if (auto table = ip_.forward_table()) {
        for (const auto& row : *table) {
            if (!is_default4(row) || on(tunnels, row.if_index)) continue;
            // With the block off, the defaults the tunnel found stay, as
            // they were: one whose metric changed (a renewal that could set it
            // above the tunnel's) is a route that appeared.
            if (!app_.state.LocalBlockApplied && std::any_of(kept4_.begin(), kept4_.end(), [&](const ForwardRow& k) {
                    return same_way4(k, row) && k.metric[0] == row.metric[0];
                }))
                continue;
            routes_.withdraw_default_route(row);
        }
    }
    if (auto table6 = ip_.forward_table6())
        for (const auto& row : *table6)
            if (!on(tunnels, row.if_index) && carries_outside6(row)) withdraw6(row);
}

void RouteGuard::withdraw6(const ForwardRow6& row) {
    const JournalRecord record{JournalRecord::Kind::Route6Deleted, {}, {}, false, {}, row};
    const bool recorded_before =
        journal_ && std::find(journal_->pending().begin(), journal_->pending().end(), record) != journal_->pending().end();
    if (journal_ && !journal_->add(record)) {
        if (journal_failed) journal_failed();   // not recorded: not withdrawn
        return;
    }
    const auto rc = ip_.delete_route6(row);
    if (rc != kRouteOk) {
        // Not deleted: nothing to put back.
        if (journal_ && !recorded_before) journal_->remove_if([&](const JournalRecord& r) { return r == record; });
        return;
    }
    // The newest row of a prefix, router and interface is the one that comes back.
    auto older = [&](const ForwardRow6& w) { return same_way6(w, row) && !(w == row); };
    std::erase_if(withdrawn6_, older);
    if (journal_)
        journal_->remove_if(
            [&](const JournalRecord& r) { return r.kind == JournalRecord::Kind::Route6Deleted && older(r.row6); });
    if (std::find(withdrawn6_.begin(), withdrawn6_.end(), row) == withdrawn6_.end()) withdrawn6_.push_back(row);
}

void RouteGuard::put_back() {
    // IPv4: with the block in force its own put-back brings them (exit,
    // connect with the block off); with it off, the ones that appeared while
    // the tunnel was up come back here.
    if (!app_.state.LocalBlockApplied) routes_.put_back_withdrawn_defaults();
    if (withdrawn6_.empty()) return;
    const LiveInterfaces live = live_interfaces(ip_);
    std::vector<ForwardRow6> done;
    for (const auto& row : withdrawn6_) {
        bool ok = live.left_behind(row);   // its interface is gone: dropped, not re-added
        if (!ok) {
            const auto rc = ip_.create_route6(row);
            ok = rc == kRouteOk || rc == kRouteAlreadyExists;
        }
        if (ok) done.push_back(row);   // else it stays recorded: the next put-back or the repair tries again
    }
    auto is_done = [&](const ForwardRow6& row) { return std::find(done.begin(), done.end(), row) != done.end(); };
    std::erase_if(withdrawn6_, is_done);
    if (journal_)
        journal_->remove_if(
            [&](const JournalRecord& r) { return r.kind == JournalRecord::Kind::Route6Deleted && is_done(r.row6); });
}

void RouteGuard::watch() {
    if (watching()) return;
    EventLoop* loop = app_.ports.loop;
    if (!loop) return;
    std::weak_ptr<RouteGuard*> self = self_;
    auto queued = queued_;
    Poster poster = loop->poster();
    watch_ = ip_.watch_routes([self, queued, poster] {
        // Any thread: changes that come together are looked at once, on the
        // window thread.
        if (queued->exchange(true)) return;
        poster.post([self, queued] {
            queued->store(false);
            if (auto guard = self.lock(); guard && *guard) (*guard)->check();
        });
    });
    if (watch_) return;
    // No notification from this system: a look every second.
    polling_ = true;
    poll();
}

void RouteGuard::poll() {
    std::weak_ptr<RouteGuard*> self = self_;
    poll_ = app_.ports.loop->after(kRouteCheckMs, [self] {
        auto guard = self.lock();
        if (!guard || !*guard || !(*guard)->polling_) return;
        (*guard)->check();
        (*guard)->poll();
    });
}

void RouteGuard::unwatch() {
    watch_.reset();
    polling_ = false;
    poll_.cancel();
    queued_->store(false);
}

}  // namespace qz
