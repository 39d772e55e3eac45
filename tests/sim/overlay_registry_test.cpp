/*
 * Checks that OverlayRegistry sends a key to the overlay store only when it lies at or under one
 * of its prefixes in the same hive, and sends every other key to the base store, while reads
 * through the wrapper find the value either way. The cases show that matching ignores case and a
 * leading backslash, needs whole path components (Tcpip6 is not under Tcpip), and never takes a
 * parent of the prefix or another hive.
 */
#include <gtest/gtest.h>

#include "platform/sim/overlay_registry.hpp"
#include "platform/sim/sim_registry.hpp"

namespace qz {
namespace {

TEST(OverlayRegistry, SendsOnlyKeysUnderItsPrefixesToTheOverlay) {
    SimRegistry base, overlay;
    OverlayRegistry reg(base, overlay, {{Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip"}});
    struct Case { Hive hive; const char* path; bool overlaid; } cases[] = {
        {Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip", true},
        {Hive::LocalMachine, "system\\currentcontrolset\\services\\tcpip\\Parameters\\Interfaces\\{LAN}", true},
        {Hive::LocalMachine, "\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", true},
        {Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip6", false},
        {Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services", false},
        {Hive::CurrentUser, "SYSTEM\\CurrentControlSet\\Services\\Tcpip", false},
        {Hive::LocalMachine, "SOFTWARE\\qzadslclient", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reg.overlaid(c.hive, c.path), c.overlaid);
        // Every case is written through the wrapper, then both backing stores are read directly to
        // see which one took the write.
        ASSERT_TRUE(reg.create_key(c.hive, c.path));
        ASSERT_TRUE(reg.write_string(c.hive, c.path, "v", "x"));
        EXPECT_EQ(overlay.read(c.hive, c.path, "v").has_value(), c.overlaid);
        EXPECT_EQ(base.read(c.hive, c.path, "v").has_value(), !c.overlaid);
        EXPECT_EQ(reg.read(c.hive, c.path, "v")->text, "x");
    }
}

}  // namespace
}  // namespace qz
