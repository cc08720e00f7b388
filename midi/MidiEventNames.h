#pragma once
// The MIDI editor's names of events: the 19 event kinds of the "Event" field and the event
// list, the controller names, the text of one event list row, and the quantise list rows.
// thread: any (no state).
#include <cstdint>
#include <functional>

#include "midikern/MidiKern.h"
#include "midi/MidiQuantize.h"

constexpr int32_t kMidiEventKinds = 19;
// "Note Off" … "SysReset"; kind k (1-based) is kMidiEventNames[k − 1].
extern const char* const kMidiEventNames[kMidiEventKinds];

// Kind of a status byte (1-19, 0 undefined, also for bytes below 0x80) and its channel text
// ("1"-"16" for channel messages, else "").
int32_t MidiStatusKind(uint8_t status);
const char* MidiStatusChannelText(uint8_t status);
// "7 -Main Vol", "AllNoteOff" …, by controller number 0-127 (null above).
const char* MidiControllerName(int32_t controller);

// One row of the event list: NUL-terminated texts in fixed fields (a longer text is cut).
struct MidiEventRow {
    char er_Time[16];
    int32_t er_Ticks;
    int32_t er_Length;
    char er_Type[24];
    char er_Channel[4];
    char er_Data1[16];
    char er_Data2[8];
    int32_t er_Event;  // buffer index
    int32_t er_Filtered;
};

// Time base of a row: ticks per quarter, beats per bar, and for projects not showing bars and
// beats the formatter of an absolute time in ms (null: bars and beats).
struct MidiRowTimeBase {
    int32_t rt_TicksPerQuarter = 384;
    int32_t rt_BeatsPerBar = 4;
    std::function<void(double ms, char* text, int32_t size)> rt_Format;
    double rt_TickMicros = 1.0;
};

// The row of an event at ticks (status, data bytes) with its partner's ticks (−1 none).
void FormatEventRow(MidiEventRow* row, int32_t ticks, uint8_t status, uint8_t data1, uint8_t data2,
                    int32_t partnerTicks, const MidiRowTimeBase& base);

// "Note On" with channel 3 → 0x93; "SysEx" → 0xF0; an unknown name → 0.
uint8_t EventNameToStatus(const char* name, uint8_t channel);
// Index of text among the event names; any other text (a controller name) gives "Ctrl Ch".
int32_t FindEventNameIndex(const char* text);

// Row of the quantise table for a divisor under a tuplet: that tuplet's row, else the plain
// one, else row 0.
int32_t QuantIndex(int32_t divisor, uint8_t tuplet);
