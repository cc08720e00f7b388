#pragma once
// The optical recorders of the machine, as the system's burning library lists them, with what
// each reports about itself and the disc it holds. No product logic.
// thread: ui. Scanning takes a moment (the library probes each device once).
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct CdRecorderFacts {
    std::string address;   // device file
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
    int32_t bufferBytes = 0;
    bool writesCdr = false, writesCdrw = false, simulates = false, discAtOnce = false;
    // The disc: present, blank or appendable, and free 2352-byte sectors.
    bool discPresent = false, discWritable = false, discAppendable = false;
    int64_t freeSectors = 0;
    int32_t writeSpeedKBs = 0;  // the top write speed in 1000 bytes per second, 0 unknown
};

// Every recorder found (none on a machine without one); false when the library cannot start.
bool ScanCdRecorders(std::vector<CdRecorderFacts>* out);

}  // namespace plat
