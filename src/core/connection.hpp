#pragma once
// The connection's own values. The dialling subsystem owns and writes them
// (window thread); the session reports and other readers get a copy.
#include <chrono>
#include <cstdint>
#include <string>

namespace qz {

// What only the connection owns. Window thread; workers get a copy.
struct Connection {
    std::string DialServer;
    std::string DialEntryName;
    std::string SessionUniqueId;
    std::chrono::system_clock::time_point ConnectStartTime{};
    std::uint64_t VpnConnHandle = 0;
    bool StatusReportOff = true;
};

}  // namespace qz
