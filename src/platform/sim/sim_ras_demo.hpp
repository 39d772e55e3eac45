#pragma once
// How the demo flavour's simulated RAS answers the lines of the stand-in
// service's demo data (service/demo-data.ini; service/README.md lists them):
// most lines connect in about two seconds, one is refused with 691, one never
// finishes (the client abandons it after 14 s), one drops a minute after it
// came up, and one has traffic counters that wrap half a minute after connect.
#include <string>
#include <vector>

#include "platform/sim/sim_ras.hpp"

namespace qz {

struct DemoLineScript {
    std::string line;      // the line's name in the demo data
    std::string address;   // its plain server address (the entry's phone number)
    SimRasDialer::Script script;
};

// The scripted demo lines; every other address gets the dialer's default script.
std::vector<DemoLineScript> demo_line_scripts();

// Scripts the dialer for the demo: the lines above, and the default script
// (connected after 2 s) for every other address.
void script_demo_lines(SimRasDialer& ras);

}  // namespace qz
