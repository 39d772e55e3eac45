/*
 * Ties the demo dial scripts to the service's seed data and checks how each scripted line behaves
 * on a virtual clock. demo_addresses reads the seed file into a map from line name to address, and
 * the first test requires every scripted line to appear there with the same address. The other
 * tests dial an entry whose phone number is a line's address, advance the loop, and read the
 * status or counters at chosen times.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/text.hpp"
#include "platform/sim/sim_ras_demo.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

// "[line NAME]" sections of the stand-in service's seed data: name -> address.
std::map<std::string, std::string> demo_addresses() {
    // The file is found through QZ_SOURCE_DIR; if it cannot be opened, the map stays empty and the
    // size check in the test fails.
    std::ifstream in(QZ_SOURCE_DIR "/service/demo-data.ini");
    std::map<std::string, std::string> out;
    std::string line, current;
    while (std::getline(in, line)) {
        line = trim(line);
        // rfind at position 0 is a prefix test. For "[line A]" (size 8), substr(6, 1) keeps "A",
        // dropping "[line " and "]"; any other section header clears current so its keys are
        // skipped.
        if (line.rfind("[", 0) == 0) {
            current = line.rfind("[line ", 0) == 0 ? line.substr(6, line.size() - 7) : std::string();
        } else if (!current.empty() && line.rfind("address", 0) == 0) {
            // The value is what follows the first '=', trimmed; the last address line in a section
            // wins.
            out[current] = trim(line.substr(line.find('=') + 1));
        }
    }
    return out;
}

TEST(DemoRasLines, ScriptedLinesExistInTheDemoDataWithTheirAddresses) {
    const auto addresses = demo_addresses();
    // Keeps a missing or nearly empty file from letting the loop below pass with nothing checked.
    ASSERT_GE(addresses.size(), 10u);
    for (const auto& d : demo_line_scripts()) {
        ASSERT_TRUE(addresses.count(d.line)) << d.line;
        EXPECT_EQ(addresses.at(d.line), d.address) << d.line;
    }
}

TEST(DemoRasLines, EachScriptedLineBehavesAsTheDemoDescribes) {
    const struct {
        std::string address;
        std::uint32_t at_3s, at_20s, at_70s;
    } cases[] = {
        {"127.0.1.5", kRasConnected, kRasConnected, kRasConnected},                 // 南京移动01: the ordinary line
        {"127.0.1.8", kRasAuthenticate, kRasAuthenticate, kRasAuthenticate},       // refused (691 by the notifier)
        {"127.0.1.11", kRasAuthenticate, kRasAuthenticate, kRasAuthenticate},       // never finishes
        {"127.0.1.10", kRasConnected, kRasConnected, kRasNoConnection},             // drops after a minute
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        VirtualEventLoop loop;
        SimRasDialer ras(loop);
        script_demo_lines(ras);
        RasEntry e;
        e.phone_number = c.address;
        ASSERT_EQ(ras.set_entry("0101", e), 0u);
        std::uint64_t h = 0;
        ASSERT_EQ(ras.dial("0101", {"demo", "demo1234"}, h), 0u);
        // run_for advances from where the loop stands, so the three checks fall at 3 s, 20 s and
        // 70 s after the dial.
        loop.run_for(3000);
        EXPECT_EQ(ras.status(h), c.at_3s);
        loop.run_for(17000);
        EXPECT_EQ(ras.status(h), c.at_20s);
        loop.run_for(50000);
        EXPECT_EQ(ras.status(h), c.at_70s);
    }
}

TEST(DemoRasLines, CountersOfTheWrappingLineWrapHalfAMinuteAfterConnect) {
    VirtualEventLoop loop;
    SimRasDialer ras(loop);
    script_demo_lines(ras);
    RasEntry e;
    e.phone_number = "127.0.1.3";
    ASSERT_EQ(ras.set_entry("0101", e), 0u);
    std::uint64_t h = 0;
    ASSERT_EQ(ras.dial("0101", {"demo", "demo1234"}, h), 0u);
    // Connect comes 2 s after the dial, so this stops 29 s after connect and the next step stops
    // 31 s after it, either side of the wrap.
    loop.run_for(2000 + 29000);
    const auto before = ras.statistics(h);
    loop.run_for(2000);
    const auto after = ras.statistics(h);
    ASSERT_TRUE(before && after);
    // Just before the wrap the received count is near the 32-bit top; just after, it has restarted
    // low.
    EXPECT_GT(before->bytes_received, 0xF0000000u);
    EXPECT_LT(after->bytes_received, 0x10000000u);
}

}  // namespace
}  // namespace qz
