/*
 * Builds the scripts for the demo's server addresses and installs them on a dialer, resetting its
 * default script first so every unscripted address connects after the default two seconds.
 */
#include "platform/sim/sim_ras_demo.hpp"

namespace qz {

std::vector<DemoLineScript> demo_line_scripts() {
    SimRasDialer::Script wrapping;
    // Both counters start thirty seconds of traffic below 2^32, so they wrap about thirty seconds
    // after connect; received starts at 2^32 − 30 × 16384 = 4294475776.
    wrapping.received_start = 0x100000000ull - 30ull * wrapping.received_per_second;
    wrapping.sent_start = 0x100000000ull - 30ull * wrapping.sent_per_second;
    return {
        {"深圳联通01", "127.0.1.8", SimRasDialer::Script::failing(691)},
        {"天津电信01", "127.0.1.11", SimRasDialer::Script::hanging()},
        {"北京联通01", "127.0.1.10", SimRasDialer::Script::dropping(60000)},
        {"江苏联通01", "127.0.1.3", wrapping},
    };
}

void script_demo_lines(SimRasDialer& ras) {
    ras.default_script = SimRasDialer::Script{};
    for (const DemoLineScript& d : demo_line_scripts()) ras.script(d.address, d.script);
}

}  // namespace qz
