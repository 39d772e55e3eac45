#pragma once
// A simulated dialer whose tunnel is a real TUN device, for tests on a real
// kernel routing table in a network namespace. A test facility: the product
// dials through rasapi32.
//
// A dial sends one UDP datagram "DIAL <entry>" to the entry's server (its
// name looked up through the resolver, as RAS looks a phone number up; port
// 1723) and waits at most 500 ms for "OK"; then it makes a TUN device
// "qztunN" in the network namespace of the calling thread: persistent (it
// outlives the process, as a RAS connection outlives its dialler), its alias
// the entry's name, up with the client address 10.8.0.2 (peer 10.8.0.1) and
// a default route on it with metric 1 (the remote network's default
// gateway). No answer: the dial fails with 800. Hang-up deletes the device;
// a device deleted under the dialer is a drop (status: 601).
//
// A reader thread takes the packets the system sends into the tunnel and
// counts them (the tunnel's traffic counters and the test's leak counts).
// Dials complete on the event loop's window thread (posted), or when the
// test says so (hold_dials).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/event_loop.hpp"
#include "ports/ras.hpp"

namespace qz {

class Resolver;

class TunRasDialer : public RasDialer {
public:
    explicit TunRasDialer(EventLoop& loop);
    ~TunRasDialer() override;
    TunRasDialer(const TunRasDialer&) = delete;
    TunRasDialer& operator=(const TunRasDialer&) = delete;

    void set_notifier(Notifier notifier) override { notifier_ = std::move(notifier); }
    std::uint32_t set_entry(std::string_view name, const RasEntry& entry) override;
    std::uint32_t set_credentials(std::string_view name, const RasCredentials& credentials) override;
    std::uint32_t get_credentials(std::string_view name, RasCredentials& out) override;
    std::uint32_t validate_entry_name(std::string_view name) override;
    std::uint32_t delete_entry(std::string_view name) override;
    std::uint32_t dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) override;
    std::uint32_t status(std::uint64_t handle) override;
    std::uint32_t hang_up(std::uint64_t handle) override;
    std::vector<RasActiveConnection> active_connections() override;
    std::optional<std::string> client_address(std::uint64_t handle) override;
    std::optional<RasStatistics> statistics(std::uint64_t handle) override;
    std::string error_text(std::uint32_t code) override;

    // Looks up a server given by name; unset: names do not resolve.
    Resolver* resolver = nullptr;
    // Dials wait for complete_dials() instead of completing at once.
    bool hold_dials = false;
    void complete_dials();
    // The tunnel goes away under the client (the server dropped it).
    void drop();
    // Packets the system sent into the tunnel, by destination: all IPv4, and
    // those to one /24 network (the test's "outside"); all IPv6; and DNS
    // queries (UDP to port 53) of either family.
    std::uint64_t tunnel_packets() const { return packets_.load(); }
    std::uint64_t tunnel_packets_to(std::uint32_t net24) const;
    std::uint64_t tunnel_packets6() const { return packets6_.load(); }
    std::uint64_t tunnel_dns_queries() const { return dns_.load(); }
    std::uint32_t outside_net24 = 0;   // e.g. 198.51.100.0 as a number
    std::vector<std::string> calls;

    static constexpr const char* kClientAddress = "10.8.0.2";
    static constexpr const char* kPeerAddress = "10.8.0.1";

private:
    struct Conn {
        std::string entry_name;
        std::string server;
        std::string device;          // empty until connected
        std::uint32_t error = 0;     // the dial's error code
        bool connected = false;
        int fd = -1;
    };
    void finish_dial(std::uint64_t handle);
    void start_reader(int fd);
    void stop_reader();
    bool device_exists(const std::string& device) const;
    void notify(std::uint64_t handle, std::uint32_t state);

    EventLoop& loop_;
    Notifier notifier_;
    std::map<std::string, RasEntry, std::less<>> entries_;
    std::map<std::string, RasCredentials, std::less<>> credentials_;
    std::map<std::uint64_t, Conn> conns_;
    std::vector<std::uint64_t> held_;
    std::uint64_t next_handle_ = 1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> packets_{0}, outside_packets_{0}, packets6_{0}, dns_{0};
    std::atomic<int> reader_fd_{-1};
};

}  // namespace qz
