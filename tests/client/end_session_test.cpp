// The end of the Windows session while a connection is up and a setting is
// invalid: the client logged in to the stand-in service, connected on the
// simulated dialer with the local-network block on, on the virtual clock.
// Nobody is asked anything; the routing table is as it was before the dial
// by the time the connection is hung up, and everything is back well within
// the few seconds Windows leaves an application at the end of a session.
#include "dial/dial_fixture.hpp"

#include "core/settings.hpp"

namespace qz::dial_test {
namespace {

class EndOfSession : public DialScenario {};

TEST_F(EndOfSession, ConnectedWithAnInvalidSettingPutsTheNetworkBackFirstAndAsksNothing) {
    start();
    const auto routes_before = routes();
    w.main.stoplocalcheck.checked = true;   // the local-network block
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    ASSERT_NE(routes(), routes_before);
    ASSERT_FALSE(ras.active_connections().empty());
    ASSERT_FALSE(client->net.journal.pending().empty());
    // The connect saved the settings as they were then (both features off).
    ASSERT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "redialcheck")->dword, 0u);

    // Then both automatic features are ticked, which the check refuses.
    w.main.aclcheck.checked = w.main.redialcheck.checked = true;
    const std::size_t boxes_before = w.dialogs.boxes.size();
    w.registry.delete_value(Hive::LocalMachine, kMachineKey, "IPCombobox2");

    // What the network looks like when the hang-up starts, and when.
    struct AtHangUp {
        bool seen = false;
        std::vector<RouteKey> routes;
        bool list_position_written = false;
        std::int64_t ms = 0;
    } at_hang_up;
    auto& ops = client->main_window.ops;
    ops.clearvpnentry = [&, hang_up = ops.clearvpnentry] {
        at_hang_up = {true, routes(), w.registry.read(Hive::LocalMachine, kMachineKey, "IPCombobox2").has_value(),
                      w.loop.elapsed_ms()};
        hang_up();
    };
    const std::int64_t start_ms = w.loop.elapsed_ms();

    client->main_window.end_session();

    const std::int64_t took_ms = w.loop.elapsed_ms() - start_ms;
    EXPECT_EQ(w.dialogs.boxes.size(), boxes_before) << "a message box at the end of the session";
    ASSERT_TRUE(at_hang_up.seen);
    EXPECT_EQ(at_hang_up.routes, routes_before) << "the routes and the block come back before the hang-up";
    EXPECT_FALSE(at_hang_up.list_position_written) << "the network comes back before anything is saved";
    EXPECT_TRUE(ras.active_connections().empty());
    EXPECT_TRUE(ras.entries().empty());
    EXPECT_EQ(routes(), routes_before);
    EXPECT_TRUE(client->net.journal.pending().empty());
    // The invalid settings are not saved: the registry keeps the last valid ones.
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "redialcheck")->dword, 0u);
    EXPECT_EQ(w.registry.read(Hive::CurrentUser, kUserKey, "aclcheck")->dword, 0u);
    EXPECT_TRUE(w.registry.read(Hive::LocalMachine, kMachineKey, "IPCombobox2").has_value());
    EXPECT_TRUE(w.process.exited);
    EXPECT_EQ(w.process.exit_code, 0);
    // On the virtual clock: nothing waited but the hang-up, and all of it in
    // well under the 5 s Windows allows.
    EXPECT_LE(took_ms, 3000) << "the end of the session took " << took_ms << " ms";
    std::printf("end of session: %lld ms on the virtual clock (hang-up started after %lld ms)\n",
                static_cast<long long>(took_ms), static_cast<long long>(at_hang_up.ms - start_ms));
}

}  // namespace
}  // namespace qz::dial_test
