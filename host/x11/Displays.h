#pragma once
// The monitors of the X screen (RandR), in global pixels of the root window.

#include <cstdint>
#include <string>
#include <vector>

namespace host::x11 {

struct Monitor {
    uint32_t id = 0;       // the RandR output of the monitor (its name atom when it has none)
    std::string name;      // the product name from the EDID; empty when there is none
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;  // the main monitor: RandR's primary output, else the first one
};

// The active monitors, the primary one first, then in RandR's order. Without RandR the whole root
// window is one monitor with id 1. Empty when there is no X server. Without `withNames` the EDIDs are
// not read (fewer round trips, for callers that only need the bounds).
std::vector<Monitor> ListMonitors(bool withNames = true);

// The id of the main (primary, else first) monitor; 0 when there is none.
uint32_t MainMonitorId();

// The monitor name of an EDID block (descriptor 0xFC); empty when there is none. Exposed for tests.
std::string MonitorNameFromEdid(const unsigned char* edid, size_t size);

}  // namespace host::x11
