#pragma once
// The line record: one per row of the line list `vt1`. The catalogue fills it
// when the row is added; the batch speed test writes `delay` and `losttimes`
// (on the window thread only). The list owns its records through shared
// pointers, so a speed-test task that still refers to a row after the list was
// refilled holds a live record rather than a freed one.
#include <string>

namespace qz {

struct ps {
    std::string ip;           // the line's server address, decoded
    std::string name;         // the line's display name (entry name)
    std::string delay;        // "NA", a decimal delay in ms, or a failure text
    std::string lostpacket;
    std::string sendtimes;
    int losttimes = 0;        // failed echoes since the row was created
    std::string onlinerate;   // the catalogue's display text
    std::string l2tpstatus;   // protocol rule
    std::string marknum;      // credential scheme number
    std::string mode;         // line kind
    std::string modekey;      // member filter of a group line
};

// What every row's delay shows before its first measurement.
inline constexpr const char* kDelayNotMeasured = "NA";

}  // namespace qz
