#pragma once
// A MIDI project's data (a wave project of data kind 8 whose content is one time-ordered array
// of MIDI events with the SysEx blocks they name) and the Standard MIDI File import and export
// that fill and write it.
//
// Event as stored: position high = whole seconds from the file start, middle = 0, tick =
// milliseconds (0..999, truncated), reserved = the source track (0-based from the first imported
// track; a format-1 file's first track is numbered after the others, so stored track filters
// keep their meaning); message = status, data 1, data 2, data 3 from the low byte up. Status 0
// is a tempo change (microseconds per quarter, big-endian in data 1..3); status 0xF0/0xF7 names
// a SysEx block by the key in data 1..3 (low byte first); status 0xFF marks a removed event.
// The reserved word keeps the event's tick in the file, which the export reuses while the event
// still falls on that tick's millisecond.
// thread: ui. Not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "midikern/MidiKern.h"

struct ProjektInfo;

constexpr int32_t kMidiEventMemType = 17;
// The record's limit: seconds beyond it are cut at import.
constexpr int64_t kMidiMaxSeconds = 65535;

struct MidiProjectData {
    MidiJobEvent* mpd_Events;  // memory type 17
    int32_t mpd_EventBytes;
    SysXList mpd_SysXList;
    int32_t mpd_SysXCount;
    int32_t mpd_FileTracks;    // tracks in the file (at most 128)
    int32_t mpd_Notes;
    int32_t mpd_TracksUsed;    // the number of the last track that holds events, + 1
    double mpd_Bpm;
    int32_t mpd_Division;      // the file's ticks per quarter
};

// The project's MIDI data, made empty on first use; null for a null project or no memory.
MidiProjectData* ProjectMidiData(ProjektInfo* pi);
// The project's MIDI data, or null when it has none.
const MidiProjectData* FindProjectMidiData(const ProjektInfo* pi);
// Frees the project's MIDI data (at the end of its life); nothing without.
void FreeProjectMidiData(ProjektInfo* pi);
// The data's events and their count.
inline int32_t MidiEventCount(const MidiProjectData* d) { return d ? d->mpd_EventBytes / 16 : 0; }
// Frees the event array and the SysEx list, leaving an empty record.
void ClearMidiData(MidiProjectData* d);

struct MidiFileInfo {
    int32_t mfi_LengthMs;
    int32_t mfi_Notes;
    int32_t mfi_Tracks;
    double mfi_Bpm;
};

// What a reading found beside its result.
struct MidiImportReport {
    int32_t mir_Cut;       // events past the record's limit were left out
    int64_t mir_LastMs;    // the last event kept
};

// Tempo map: 120 BPM at tick 0 until the first tempo event, a segment per tempo event.
struct MidiTempoSegment {
    int64_t ts_Tick;
    double ts_SecondsPerTick;
    double ts_Start;  // seconds
};
struct MidiTempoMap {
    std::vector<MidiTempoSegment> tm_Segments;  // never empty
    double tm_FirstBpm = 120.0;                 // the first tempo event's, 120 without one
    // Seconds of a tick; ticks come in time order, so the segments are walked forward.
    double Seconds(int64_t tick);
    size_t tm_At = 0;
};

// Reads a Standard MIDI File into the data (refilled). 1, 0 when it is no MIDI file that can be
// read or memory ran out (the data is then empty).
int32_t ReadMidiFileBytes(const uint8_t* bytes, size_t size, MidiProjectData* d, MidiImportReport* report);
int32_t ReadMidiFile(const char* path, MidiProjectData* d, MidiImportReport* report);
// The file's play length, notes, tracks and initial BPM. 1, 0 when it cannot be read.
int32_t GetMidiFileInfo(const char* path, MidiFileInfo* info);
// OR of 1 << channel over the note-on and controller events of one source track (-1 all).
void GetMidiChannelBits(const MidiJobEvent* events, int32_t count, int32_t track, uint16_t* bits);

// Writes the data as a format-0 file: tempo (0 counts 120) and the sequencer-specific text
// "Koravant" at tick 0, then every event in array order. Milliseconds become ticks through the
// tempo events written, so readers time each event at its stored milliseconds: an event keeps
// its file tick while that still falls on its millisecond, and one in time order never lands
// before the one before. An event earlier than the one before whose tick falls below it is left
// out with a line in the error log. A SysEx block that is missing writes nothing and keeps its
// delta. division 0 counts 384. 1, 0 when nothing could be made.
int32_t WriteMidiFileBytes(const MidiProjectData* d, double bpm, int32_t division, std::string* bytes);

// A MIDI project's position of an event in milliseconds.
inline int64_t MidiEventMs(const MidiJobEvent& e) {
    return int64_t(e.mje_Position.mep_High) * 1000 + e.mje_Position.mep_Tick;
}
