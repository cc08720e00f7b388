#pragma once
// What a Standard MIDI File holds at a glance, for the file information of the import dialog:
// its tracks, length, notes and first tempo. Every count and length read from the file is
// checked against the file; a damaged file is refused, never read past its end.
// thread: any; not real-time safe.
#include <cstddef>
#include <cstdint>

struct MidiFileSummary {
    int32_t ms_Format;   // 0, 1 or 2 from the header
    int32_t ms_Tracks;   // track chunks found
    int64_t ms_LengthMs;  // the last event's time
    int32_t ms_Notes;    // note-on events of non-zero velocity
    double ms_Tempo;     // BPM of the first tempo event; 120 without one
};

// 1 when the file is a Standard MIDI File that could be read.
int32_t ReadMidiFileSummary(const char* path, MidiFileSummary* summary);
// The same over a file's bytes.
int32_t ReadMidiSummaryFromBytes(const uint8_t* data, size_t size, MidiFileSummary* summary);
