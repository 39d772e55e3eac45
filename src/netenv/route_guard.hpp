#pragma once
// Keeps the computer's own links from carrying traffic to the world while
// they must not: while the local-network block is in force and while a
// tunnel is up.
//
// Then every IPv6 route that would carry traffic outside by one of the
// computer's own interfaces (a default route, a route through a router to
// global addresses) is withdrawn, and so is every IPv4 default route that
// appears on one of them (DHCP, a cable, another Wi-Fi): the block has
// already deleted the ones it found, and a tunnel that came up with the block
// off leaves the ones it found to its own default route, which is set above
// them. Each is recorded before it goes, as it is (its own gateway, interface
// and metric), so what comes back at the end is the route of the network the
// computer is on then; one whose interface is gone is dropped, not re-added.
// Routes on a tunnel (a PPP adapter) are the tunnel's and are never touched.
//
// The routing table is watched through IpHelper::watch_routes: a change seen
// on any thread is handed to the window thread through the event loop, and
// changes that come together are looked at once. Where the system cannot
// notify, the table is looked at every second instead.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/iphelper.hpp"

namespace qz {

struct App;
class NetJournal;
class RouteManager;

// Where no notification is available, the table is looked at this often.
inline constexpr int kRouteCheckMs = 1000;

class RouteGuard {
public:
    // The journal may be null (no crash-safe record is kept then).
    RouteGuard(App& app, IpHelper& ip, RouteManager& routes, NetJournal* journal);
    ~RouteGuard();
    RouteGuard(const RouteGuard&) = delete;
    RouteGuard& operator=(const RouteGuard&) = delete;

    // The tunnel came up or went down. Up: the IPv4 default routes of the
    // computer's own interfaces in place now stay (the tunnel's default route
    // is set above them) unless the block already took them.
    void tunnel(bool up);
    // Brings the tables in line with where the client stands: while the
    // block is in force (LocalBlockApplied) or a tunnel is up, withdraws and
    // watches; otherwise puts back what it withdrew and stops watching. The
    // callers run it after each change of the block or the tunnel.
    void sync();
    // The exit: everything withdrawn comes back, whatever the tunnel, and
    // nothing is watched any more.
    void stand_down();
    // One look at the tables (what a notification leads to).
    void check();

    bool active() const;
    bool watching() const { return watch_ != nullptr || polling_; }
    // The IPv6 routes withdrawn, as they were.
    const std::vector<ForwardRow6>& withdrawn6() const { return withdrawn6_; }

    // Called when a route was not withdrawn because its record could not be
    // written.
    std::function<void()> journal_failed;

private:
    void withdraw();
    void withdraw6(const ForwardRow6& row);
    void put_back();
    void watch();
    void unwatch();
    void poll();

    App& app_;
    IpHelper& ip_;
    RouteManager& routes_;
    NetJournal* journal_;
    bool tunnel_up_ = false;
    // The IPv4 default routes found on the computer's own interfaces when the
    // tunnel came up with the block off.
    std::vector<ForwardRow> kept4_;
    std::vector<ForwardRow6> withdrawn6_;
    std::unique_ptr<RouteWatch> watch_;
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    bool polling_ = false;
    OneShot poll_;
    // Work posted to the window thread looks here first: the guard may be gone.
    std::shared_ptr<RouteGuard*> self_ = std::make_shared<RouteGuard*>(this);
};

}  // namespace qz
