/*
 * Converts between an event's stored milliseconds and ticks and puts an event array in tick order.
 * Reading and sorting round through the same inline helper, so two events that read as the same
 * tick also tie in the sort. A tick length that is not above 0 falls back to 1000 µs, a speed to
 * 1.
 */
#include "midi/MidiEventTime.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "midi/MidiProject.h"

int32_t EventTicks(const MidiJobEvent& event, double tickMicros, double speed) {
    // Written as a negated test so that NaN takes the fallback too.
    if (!(tickMicros > 0.0)) tickMicros = 1000.0;
    if (!(speed > 0.0)) speed = 1.0;
    return EventTicksAt(MidiEventMs(event), tickMicros, speed);
}

double ExactTickScale(double tickMicros) {
    // For 250 µs the scale is 4 and 4 × 250 leaves no remainder. The fused multiply-add shows a
    // remainder that a rounded product could hide.
    const double scale = 1000.0 / tickMicros;
    // Exact when scale × tickMicros is 1000 without rounding.
    return std::isfinite(scale) && scale > 0.0 && std::fma(scale, tickMicros, -1000.0) == 0.0 ? scale : 0.0;
}

void SetEventTime(int64_t ticks, MidiJobEvent* event, double tickMicros, double speed) {
    if (!event) return;
    if (!(tickMicros > 0.0)) tickMicros = 1000.0;
    if (!(speed > 0.0)) speed = 1.0;
    // 3 ticks of 500 µs at speed 1 give 1.5, which is stored as 2 ms.
    const double exact = double(ticks) * tickMicros * speed * 0.001;
    int64_t ms;
    if (exact <= 0.0) ms = 0;
    else if (exact >= double(kMidiEditorMaxMs)) ms = kMidiEditorMaxMs;
    else ms = std::min<int64_t>(int64_t(exact + 0.5), kMidiEditorMaxMs);
    event->mje_Position.mep_High = uint16_t(ms / 1000);
    event->mje_Position.mep_Middle = 0;
    event->mje_Position.mep_Tick = uint16_t(ms % 1000);
}

void SortEventsByTime(MidiJobEvent* events, int32_t count, double tickMicros, int32_t* dirtyStart, double scale) {
    if (!events || count < 2) return;
    if (!(tickMicros > 0.0)) tickMicros = 1000.0, scale = 1.0;
    const auto ticksOf = [tickMicros, scale](const MidiJobEvent& e) {
        return EventTicksScaled(MidiEventMs(e), scale, tickMicros, 1.0);
    };
    // Most commits find the events in order: that is told before anything is allocated.
    int32_t inOrder = 1;
    for (int32_t last = ticksOf(events[0]); inOrder < count; ++inOrder) {
        const int32_t t = ticksOf(events[inOrder]);
        if (t < last) break;
        last = t;
    }
    if (inOrder == count) return;
    // By time and then position: the order of a stable sort by time, with no allocation once
    // the thread's tables have grown (a commit per edit sorts).
    thread_local std::vector<uint64_t> order;
    thread_local std::vector<MidiJobEvent> copy;
    order.resize(size_t(count));
    // The flipped sign bit makes signed ticks sort as unsigned: −1 becomes 0x7FFFFFFF, below 0 at
    // 0x80000000. The index in the low half settles ties.
    for (int32_t k = 0; k < count; ++k)
        order[size_t(k)] = uint64_t(uint32_t(ticksOf(events[k])) ^ 0x80000000u) << 32 | uint32_t(k);
    std::sort(order.begin(), order.end());
    const auto at = [](uint64_t o) { return int32_t(uint32_t(o)); };
    // Records already in place at the front are neither copied nor reported as changed.
    int32_t first = 0;
    while (first < count && at(order[size_t(first)]) == first) ++first;
    copy.assign(events + first, events + count);
    for (int32_t i = first; i < count; ++i) events[i] = copy[size_t(at(order[size_t(i)]) - first)];
    if (dirtyStart && first < *dirtyStart) *dirtyStart = first;
}
