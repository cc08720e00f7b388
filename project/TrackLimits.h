#pragma once
// The program's limits on tracks and bus tracks; every path that adds tracks asks these, so
// the link ids of track pairs stay below the mixer's reserved range.
#include <cstdint>

// 1 when a virtual project may hold count tracks; else the message and 0.
int32_t CheckTrackCount(int32_t count);
// kind is the bus byte of the tracks counted (0x2 submix, 0x4 AUX), count the number after
// the change: 1 while it stays within the limit, else the message and 0. AUX is tested first.
int32_t CheckTrackLimit(int32_t count, int32_t kind);
