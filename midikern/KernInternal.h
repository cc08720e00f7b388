#pragma once
// What the library's own parts share and nothing outside sees.
#include <cstdint>

namespace midikern {
// One short message to an open device, stamped for its port. thread: any; no lock, no allocation.
bool SendShortAt(int32_t device, uint32_t message, uint64_t stampNs);
}  // namespace midikern
