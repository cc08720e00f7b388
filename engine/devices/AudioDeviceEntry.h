#pragma once
// One output or record device number: its place in the device list, the user's alias and the
// multichannel grouping of the device layer. The play side and the record side keep one table
// each (multimedia and low-latency tables apart).
#include <cstdint>

// ade_GroupFlags
enum : int32_t {
    kAdeGroupBase = 0x1,    // a real device that has extra pair entries
    kAdeGroupExtra = 0x2,   // an extra pair entry
    kAdeGroupOpen = 0x4,    // takes part in an open multichannel group
};

struct AudioDeviceEntry {
    int32_t ade_Flags;        // 0x1 hidden
    int32_t ade_Position;     // 1-based place in the list; <= 0 last
    char ade_Alias[128];
    int32_t ade_GroupFlags;
    int32_t ade_PairCount;    // extra entries of the group (1..3)
    int32_t ade_Link;         // base: first extra entry; extra: its base
};

constexpr int32_t kAudioDeviceEntries = 64;
