#pragma once
// Controller learning and the SysEx value matcher of controller assignments: a controller is
// learned from five control changes of one controller on one channel in a row, a SysEx control
// from five messages that differ in one value byte (two adjacent bytes when the value is split
// into nibbles). The messages come from the thru side of the input's record lists, where an
// input opened for controller recording puts its control changes and short SysEx messages.
// thread: ui.
#include <cstdint>

#include "platform/midi/SysExPattern.h"

namespace midictl {

constexpr int32_t kLearnedSysEx = 0x10000;

// The input of the track opened and started for learning (controller recording); 0 when it
// cannot be (all record inputs closed again).
int32_t StartControllerLearn(int32_t inputDevice);
int32_t StopControllerLearn(int32_t inputDevice);
// The messages received since the last call: -1 while nothing is learned, else the control
// change (status | controller << 8) or kLearnedSysEx with the pattern copied out (when asked).
// split: SysEx values are taken as split into nibbles.
int32_t LearnController(SysExPattern* patternOut, bool split);

}  // namespace midictl
