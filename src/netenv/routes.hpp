#pragma once
// The main window's six route lists and the operations that fill them from the
// system tables, add their routes to the system routing table and delete them
// again; the local-network block and the node route over a run of the client.
//
// Every operation is quiet: a table that cannot be read, a text that is not a
// dotted IPv4 address or a refused route ends only that step.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/iphelper.hpp"

namespace qz {

struct App;
class NetJournal;

// One route as text; an entry whose destination is empty is free.
struct Tmyrouter {
    std::string destionation;
    std::string mask;
    std::string gateway;
};
using Tmyrouters = std::vector<Tmyrouter>;

inline constexpr std::size_t kRouteListSize = 20000;
// Interface index used when the gateway's interface is unknown.
inline constexpr std::uint32_t kUnknownInterface = 65540;
// Interface index used for route-set routes when no interface has the VPN
// client address.
inline constexpr std::uint32_t kNoVpnInterface = 65540000;
inline constexpr const char* kHostMask = "255.255.255.255";

// What an address the service names (the node's direct address, the dialled
// server's) may be used for as the destination of a host route through the
// computer's gateway:
//   Routable: a unicast address of somewhere else;
//   Loopback: 127.0.0.0/8, reached without any route (the block never takes
//             the loopback routes away): no route is made;
//   Refused:  0.0.0.0/8, broadcast, multicast, reserved (240.0.0.0/4),
//             link-local, an address of the computer, the network or
//             broadcast address of a subnet the computer is on, or not a
//             dotted IPv4 address at all; also anything when the computer's
//             addresses cannot be read. No route is made.
// A route to such an address would shadow (and, once deleted, take with it)
// a route of the computer's own.
enum class RouteTarget { Routable, Loopback, Refused };
RouteTarget classify_route_target(std::string_view address, const std::optional<std::vector<AddrRow>>& own);

class RouteManager {
public:
    // The journal may be null (no crash-safe record is kept then).
    RouteManager(App& app, IpHelper& ip, NetJournal* journal = nullptr);

    // Each list takes its kRouteListSize entries when first filled; until then
    // it is empty, which adds and deletes nothing, as a list of empty entries
    // does (the client's start does not allocate the six lists it may never use).
    Tmyrouters routerlist, routerlist2, routerlistdef, routerlistdef2, routerlistip, routerlistdns;
    std::string routergwdef;
    std::uint32_t ifindexdef = kUnknownInterface;

    // The VPN client address of the current connection (the RAS projection for
    // VpnConnHandle); unset or empty when it cannot be read.
    std::function<std::string()> vpn_client_address;
    // The route-set store: the values of the section named like the set, in
    // key order. This client ships no store: unset means every set is empty.
    std::function<std::vector<std::string>(std::string_view set)> route_set_values;

    // Fill operations.
    void fillrouterlist2(std::string_view unused = {});
    void fillrouterlistdef();
    void fillrouterlistdef2();
    void fillrouterlistip(std::string_view server_address);
    void fillrouterlistdns(std::string_view dns_servers);
    void loadrouteset(std::string_view set_name);
    // Add operations. True when every route of the list is in the table (an
    // empty list included); false when the table could not be read, a route
    // was refused, or its journal record could not be written (then nothing
    // was added).
    bool addrouterlist();
    bool addrouterlist2();
    bool addrouterlistdef2();
    bool addrouterlistip();
    bool addrouterlistdns();
    // Delete operations. A list of added routes deletes only the rows this
    // list added (destination, mask, next hop and interface as they were
    // added), never a route someone else made to the same destination;
    // delrouterlistdef deletes the default routes, each recorded first.
    // True unless the table could not be read, a deletion failed, or the
    // record of a default route could not be written (then nothing was
    // deleted).
    bool delrouterlist();
    bool delrouterlist2();
    bool delrouterlistdef();
    bool delrouterlistip();
    bool delrouterlistdns();

    // Called when a change was not made because its journal record could not
    // be written.
    std::function<void()> journal_failed;

    // Handler of the route type selector; the start sequence runs it once.
    void routetypeChange();
    // com_game: passes its text to loadrouteset when an item is selected.
    void com_gameClick();

    // --- the steps the calling subsystems run ---
    // Connect, before the dial: the node route, then the block switched on or
    // off as BlockLocalFlag says. The block adds the host routes of the DNS
    // servers first, then looks the server's name up (through those routes
    // when the default route is already gone), adds the server's host route
    // and deletes the default routes last; when one step fails it puts back
    // what it changed and leaves the default routes (and its flags) as they
    // were. server is the dialled server (name or address).
    // False: the server's address could not be found with the block on, or
    // it is no address a host route may go to (classify_route_target); the
    // attempt must end (nothing of this step is left in the table).
    bool connect_routes(std::string_view server);
    void connect_node_route();
    bool connect_block_on(std::string_view server);
    void connect_block_off();
    // Tunnel up: the route set of a route type other than item 0.
    void tunnel_up_routes();
    // Tunnel down (drop, failed dial, disconnect): the connection's routes go;
    // the block stays.
    void tunnel_down_routes();
    // Exit, in the order the exit sequence runs them; each only with its flag
    // set, and clears it.
    void exit_delrouterlist();
    void exit_delrouterlist2();
    void exit_delrouterlistip();
    void exit_delrouterlistdns();
    void restore_default_route();   // the block: the default routes come back

    // The default routes the block deleted, as they were (gateway, interface,
    // metric): each is put back through its own gateway and interface.
    const std::vector<ForwardRow>& deleted_default_routes() const { return deleted_defaults_; }

    // A default route that appeared on one of the computer's own interfaces
    // while it must not carry traffic (the block in force, a tunnel up):
    // recorded as it is (its own gateway, interface and metric; it replaces a
    // record of the same gateway and interface) and deleted. False when it
    // could not be recorded (then it is not deleted) or not deleted.
    bool withdraw_default_route(const ForwardRow& row);
    // Puts back what withdraw_default_route took away (with the block off,
    // when the tunnel goes down); no default route is made up when there is
    // none on record.
    void put_back_withdrawn_defaults();
    // The DNS servers' host routes go once the tunnel is up: the server's
    // name has been looked up, and DNS now goes through the tunnel. The next
    // connect with the block on adds them again.
    void drop_dns_routes();

private:
    struct Gateway {
        std::string text;
        std::uint32_t if_index = kUnknownInterface;
    };
    Gateway find_gateway();
    static void reset(Tmyrouters& list);
    enum class AddKind { RouteSet, Node, DefaultBack, Host };
    bool add_routes(const Tmyrouters& list, AddKind kind);
    bool delete_routes(const Tmyrouters& list, bool default_route);
    bool delete_own_routes(const Tmyrouters& list, const std::vector<ForwardRow>& table);
    // Puts back the deleted default routes; true when every one is back.
    // Those of a network the computer has left (their interface gone, their
    // gateway on none of its subnets) are dropped from the record first.
    bool put_back_default_routes();
    // Drops those records; true when any was dropped.
    bool drop_left_behind_defaults();
    std::string all_traffic_set() const;

    App& app_;
    IpHelper& ip_;
    NetJournal* journal_;
    std::vector<ForwardRow> deleted_defaults_;
    // The rows this run added and has not deleted yet, with the list that
    // added each: a list deletes only its own.
    std::vector<std::pair<const Tmyrouters*, ForwardRow>> added_;
};

}  // namespace qz
