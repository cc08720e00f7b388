#pragma once
// The pieces of a MIDI take that work on what an input recorded: how many entries one input
// holds, closing the notes still held when recording stopped, and a take file name that never
// replaces an earlier take. thread: ui.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/MidiInput.h"
#include "midikern/MidiKern.h"

struct ProjektInfo;
struct PlayListEntry;

namespace midictl {

// The entries of `port` over the list's blocks (0 for none).
int32_t CountInputEvents(const MidiRecordList* list, uint32_t port);
// The entries of `port` in recording order.
std::vector<MidiRecordEvent> InputEvents(const MidiRecordList* list, uint32_t port);

// Over the entries of `port`: a note-off without a note-on before it is removed, and every note
// still held gets a note-off (velocity 64) at `time`, one per note-on left open.
void CloseHangingRecordedNotes(std::vector<MidiRecordEvent>& events, uint32_t port, uint32_t time);

// name (a file name with its extension) made free in folder: kept when folder + name does not
// exist, else the first free "<base>1<ext>" .. "<base>998<ext>". 1 with a free name in `name`;
// 0 when every one exists (the name is left as it was, the take is not written).
int32_t MakeUniqueTakeName(const char* folder, char* name, size_t size);

// The entries as a take's events, in time order (an entry keeps its place among entries of the
// same time): ms = factor x entry time - offsetMs, entries before 0 left out; SysEx entries keep
// their key. Track number 0.
std::vector<MidiJobEvent> MakeTakeEvents(const std::vector<MidiRecordEvent>& entries, double factor, int32_t offsetMs);

// Recording of the tracks armed for MIDI (a MIDI track with its input).
struct MidiTakeKeys {
    const char* tk_Folder;  // the MIDI file folder, made when missing
    int32_t tk_OffsetMs;    // "MidiRecordOffset"
    double tk_Speed;        // the playback speed (1 normal)
    // A punch recording's [punch-in, punch-out) in VIP samples (-1: none): each take keeps the
    // whole recording up to its pass, its object plays the punch range from punch-in on.
    int32_t tk_PunchIn = -1, tk_PunchOut = -1;
    // The range playback loops over (VIP samples; end <= start: no loop).
    int32_t tk_LoopStart = 0, tk_LoopEnd = 0;
};
// Puts one take on a track at a position (what lies there made room for it); the object or null.
using PlaceMidiTake = PlayListEntry* (*)(ProjektInfo* vip, int32_t track, ProjektInfo* take, int32_t position,
                                         const char* name);

// Record start: every armed MIDI track's input opens for recording and its times count from now;
// the take goes to `position` (samples). 1 when any started, 0 when none is armed, -1 when an
// input could not open or start (those opened are closed again).
int32_t StartMidiRecordInputs(ProjektInfo* vip, int32_t position);
// Record stop: the inputs stop and close, what they recorded is kept for FinishMidiRecording.
// Nothing when no recording runs.
void StopMidiRecordInputs();
// With keep, every armed MIDI track that recorded something gets a take: a MIDI project named
// after the track (".MID", made unique in the folder, written there as a Standard MIDI File at
// the VIP's tempo), its notes still held closed at the stop, placed at the record start as
// "MidiTake<n>" (n 1..99, then 1 again). A recording that looped is cut at its loop wraps: the
// first part at the record start, each later pass at the loop start over the one before.
// In punch mode only a pass still inside the punch range at the stop makes takes here (the
// others were made at their punch-out). Without keep (or a null vip) what was recorded is
// dropped. The number of takes made in the whole recording.
int32_t FinishMidiRecording(ProjektInfo* vip, int32_t keep, const MidiTakeKeys& keys, PlaceMidiTake place);

// Punch states of a recording.
enum : int32_t { kMidiPunchWaiting = 1, kMidiPunchInside = 2, kMidiPunchDone = 4 };
// What a monitor step found.
enum : int32_t { kMidiStepInside = 1, kMidiStepPassEnded = 2, kMidiStepWaiting = 4 };
// The recording's step at the playback position (every frame tick while recording): a jump
// back is a loop wrap; in punch mode entering [punch-in, punch-out) starts a pass, and leaving
// it (at the punch-out, or by a wrap) makes that pass's takes at once. kMidiStep* bits.
int32_t StepMidiRecording(ProjektInfo* vip, int32_t position, const MidiTakeKeys& keys, PlaceMidiTake place);
// The running (or last) recording's punch state and its passes.
int32_t MidiPunchState();
int32_t MidiPunchPasses();
// Where the last recording's takes end on the VIP (the end of the last object placed), -1 none.
int32_t MidiRecordEnd();
// The input meters of the recording's armed MIDI tracks: peaks[d] the loudest note-on velocity
// of input d since the last call; each armed track on an input below count shows peak x 256 on
// both meters. Nothing while no recording runs, unless forced (vip then the project). Returns
// the tracks fed.
int32_t UpdateMidiInputMeters(const uint8_t* peaks, int32_t count, ProjektInfo* forced = nullptr);
// The take number the next take gets.
int32_t NextMidiTakeNumber();
void SetNextMidiTakeNumber(int32_t number);

}  // namespace midictl
