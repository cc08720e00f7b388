#pragma once
// The SysEx value matcher of learned controls: one routine for the program's controller
// assignments and the control-surface panel library, kept in the shared MIDI layer so both
// match alike.
#include <cstdint>

#include "platform/midi/MidiPorts.h"

namespace midictl {

constexpr int32_t kSysExPatternBytes = 32;
constexpr uint32_t kPatternSplit = 1;  // the value is two nibbles in two adjacent bytes

struct SysExPattern {
    int32_t sp_Length;       // 1..32
    int32_t sp_ValueOffset;  // -1 until known
    uint32_t sp_Flags;
    uint8_t sp_Bytes[kSysExPatternBytes];
};

// thread: any; real-time safe. The value a received message carries for the pattern (0..255),
// or -1; a pattern whose offset is still unknown takes the one byte that differs as its offset.
KOR_MIDI_API int32_t MatchSysExPattern(const uint8_t* received, int32_t length, SysExPattern* pattern);

}  // namespace midictl
