#pragma once
// The MIDI editor's view of a stored event: its time in ticks, and keeping an event array in
// time order. A stored event (MidiJobEvent, 16 bytes) holds whole seconds, 0, milliseconds and
// the flag word in its position, status/data 1/data 2/0 in its message and the note's pair
// number in its last word. Ticks last `tickMicros` microseconds at normal speed.
// thread: ui.
#include <climits>
#include <cstdint>

#include "midikern/MidiKern.h"

// Largest stored time: 65,535 s and 999 ms.
constexpr int64_t kMidiEditorMaxMs = 65535LL * 1000 + 999;

// round(ms × 1000 ÷ tickMicros ÷ speed), held to the int range.
int32_t EventTicks(const MidiJobEvent& event, double tickMicros, double speed);
// 1000 ÷ tickMicros where that quotient is exact (a tick of a millisecond, or that times a power
// of two), else 0.
double ExactTickScale(double tickMicros);
// EventTicksAt for a stored time (0 to 65,535,999 ms, whose ms × 1000 is exact), with a scale from
// ExactTickScale(tickMicros): ms × scale is then ms × 1000 ÷ tickMicros as rounded there, and a
// multiply does for the division.
inline int32_t EventTicksScaled(int64_t ms, double scale, double tickMicros, double speed) {
    // The sum in a statement of its own: a fused multiply-add would round once where the
    // division's rounding came first.
    const double exact = scale > 0.0 ? double(ms) * scale : double(ms) * 1000.0 / tickMicros;
    const double ticks = exact / speed + 0.5;
    if (ticks >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(ticks);
}
// EventTicks for a tickMicros and speed already known to be above 0 (every event of a load or
// sort shares them: they are checked once).
inline int32_t EventTicksAt(int64_t ms, double tickMicros, double speed) {
    return EventTicksScaled(ms, 0.0, tickMicros, speed);
}
// Writes round(ticks × tickMicros × speed ÷ 1000) milliseconds, clamped to 0..kMidiEditorMaxMs;
// the flag word and the message stay.
void SetEventTime(int64_t ticks, MidiJobEvent* event, double tickMicros, double speed);
// Stable sort by EventTicks(…, 1.0). *dirtyStart (may be null) is lowered to the first position
// whose record changed, so every position from it to the end may differ afterwards. `scale` is
// ExactTickScale(tickMicros) if known.
void SortEventsByTime(MidiJobEvent* events, int32_t count, double tickMicros, int32_t* dirtyStart, double scale = 0.0);
inline bool IsChannelMessage(uint32_t message) { return (message & 0xFF) < 0xF0; }
