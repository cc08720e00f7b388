#pragma once
// Service: MIDI. MIDI files, MIDI playback and recording, the metronome and the MIDI editor.
// Provider: MIDI layer
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
namespace plat {
struct MmioFile;
using MmioHandle = MmioFile*;
}

// A MIDI track's meter level: the loudest note-on velocity x 256 at a timeline position.
struct MidiMeterFeed {
    int32_t mf_Track;     // index in the VIP
    int32_t mf_Position;  // timeline frames
    int32_t mf_Level;
};

struct MidiService {
    // Writes the project as a Standard MIDI File to the open file. none: 0.
    int32_t (*ExportMidi)(ProjektInfo* pi, plat::MmioHandle file, const char* path) = nullptr;
    // MIDI import into the VIP or a new project; the project, with *failed (may be null) set when
    // the import failed and what it left is returned as it is. none: null, *failed set.
    ProjektInfo* (*ImportMidiFile)(ProjektInfo* target, const char* path, int32_t* failed) = nullptr;
    // The "Import MIDI File" choice for a MIDI project going into a VIP: -1 cancelled, 0 the
    // caller places one object, 1 the objects were placed (position, track -1: the cursor and
    // the edit track). none: 0.
    int32_t (*InsertMidiProjectIntoVip)(ProjektInfo* midi, ProjektInfo* vip, int32_t position, int32_t track,
                                        int32_t wholeRange) = nullptr;
    // A MIDI object's channels all changed while playback runs. none: nothing.
    void (*MarkMidiChannelsChanged)(PlayListEntry* ple) = nullptr;
    // The program's MIDI input device default. none: 0.
    int32_t (*DefaultMidiInput)() = nullptr;
    // The program's MIDI output device default. none: 0.
    int32_t (*DefaultMidiOutput)() = nullptr;
    // A play unit opens: the project's MIDI outputs opened, the time base reset (marksOnly: the
    // objects only marked). 0 when playback must not start, the user was told why. none: 1.
    int32_t (*PrepareMidiPlayback)(ProjektInfo* pi, int32_t marksOnly) = nullptr;
    // MIDI clock output starts. none: nothing.
    void (*StartMidiClockOutput)(ProjektInfo* pi, int32_t position) = nullptr;
    // MIDI clock output stops. none: nothing.
    void (*StopMidiClockOutput)(ProjektInfo* pi) = nullptr;
    // MIDI playback start position. none: nothing.
    void (*SetMidiStartPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // The track controllers reset. none: nothing.
    void (*ResetTrackControllers)(ProjektInfo* pi) = nullptr;
    // The MIDI timer. none: 1, the timer "starts".
    int32_t (*StartMidiTimer)(ProjektInfo* pi) = nullptr;
    // The project's MIDI playback stops. none: nothing.
    void (*StopMidiPlayback)(ProjektInfo* pi) = nullptr;
    // After each buffer of the VIP's playback, per stretch of the timeline it played: its MIDI
    // objects there go to the engine and the window moves on (thread: playback; no allocation,
    // lock or window call). -1 the first time in a playback the engine refused a job (the
    // caller has the overload box shown), else 0. Armed tracks are muted in the punch window
    // [punchIn, punchOut) of a running punch recording (punchIn -1: none). none: 0.
    int32_t (*ScheduleMidiBuffer)(ProjektInfo* pi, int32_t position, int32_t length, double speed, int32_t punchIn,
                                  int32_t punchOut) = nullptr;
    // Before the tracks of a span [position, position + frames): the MIDI objects of a track
    // that plays a VST instrument, each event handed to queue at its frame offset in the span
    // (notes sounding at an object's end or at a jump released there). thread: playback; no
    // allocation, lock or window call. none: nothing, the instrument hears no objects.
    void (*ScheduleInstrumentMidi)(SampleInfo* si, int32_t position, int32_t frames,
                                   void (*queue)(void* context, uint32_t message, int32_t offset), void* context) = nullptr;
    // An offline render of the VIP (a bounce, a mixdown) begins: its tracks' MIDI objects are
    // made ready for ScheduleInstrumentMidi, no port opened. none: nothing, the instruments hear
    // no objects there.
    void (*PrepareOfflineInstrumentMidi)(ProjektInfo* pi) = nullptr;
    // The offline render ended: what PrepareOfflineInstrumentMidi made is let go. none: nothing.
    void (*EndOfflineInstrumentMidi)(ProjektInfo* pi) = nullptr;
    // The note-on levels ScheduleMidiBuffer entered for the tracks' meters since the last call
    // (thread: playback; no allocation): up to max copied, the count returned, the list emptied.
    // none: 0.
    int32_t (*TakeMidiMeterFeeds)(MidiMeterFeed* out, int32_t max) = nullptr;
    // At the host's play start: restarts the project's MIDI playback when it is active; 0 stops it
    // with a status text. none: 1, nothing to restart.
    int32_t (*RestartProjectMidi)(ProjektInfo* pi) = nullptr;
    // Sets up and starts the metronome. none: nothing.
    void (*StartMetronome)(ProjektInfo* pi) = nullptr;
    // The MIDI tracks start. none: nothing.
    void (*StartMidiTracks)(ProjektInfo* pi) = nullptr;
    // MIDI recording stopped with playback. none: nothing.
    void (*StopMidiRecording)(ProjektInfo* pi) = nullptr;
    // Record start: the inputs of the tracks armed for MIDI record, the takes going to position.
    // 1 started, 0 nothing armed, -1 an input failed (the user was told). none: 0.
    int32_t (*StartMidiRecordInputs)(ProjektInfo* pi, int32_t position) = nullptr;
    // Record stop: those inputs stop, what they recorded is held for the takes. none: nothing.
    void (*StopMidiRecordInputs)(ProjektInfo* pi) = nullptr;
    // After the stop: with keep the armed MIDI tracks get their takes, else the recording is
    // dropped (pi null: the project went away). The number of takes. none: 0.
    int32_t (*FinishMidiRecording)(ProjektInfo* pi, int32_t keep) = nullptr;
    // Where the last recording's MIDI takes end on the VIP (samples), -1 none. none: -1.
    int32_t (*MidiRecordEnd)() = nullptr;
    // Follower: the MIDI recorder after a loop jump back. none: nothing.
    void (*StepMidiRecordDisplay)(int64_t now) = nullptr;
    // Follower: the metronome runs. none: 0.
    int32_t (*MetronomeRunning)() = nullptr;
    // Follower: the metronome restarted with a loop. none: nothing.
    void (*RestartMetronomeLoop)(ProjektInfo* pi, int32_t start, int32_t length) = nullptr;
    // Follower: the MIDI editor follows the play position. none: nothing.
    void (*SyncMidiEditor)(ProjektInfo* pi, int32_t position) = nullptr;
    // While a project is written: lift 1 takes the MIDI editor's temporary solo, filters and
    // range off it (what the file must not keep), 0 puts them back. none: nothing.
    void (*HoldMidiEditorPlayState)(ProjektInfo* pi, int32_t lift) = nullptr;
    // Every 16000 frames of the main unit's playback (thread: playback; no allocation, lock or
    // window call): the MIDI engine's clock follows the audio played, positionMs since the play
    // start, where the settings ask for it and MIDI plays. none: nothing.
    void (*SyncMidiToAudio)(int32_t positionMs) = nullptr;
};
KOR_SERVICE(MidiService, midi)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::midi {
int32_t ExportMidi(ProjektInfo* pi, plat::MmioHandle file, const char* path);
ProjektInfo* ImportMidiFile(ProjektInfo* target, const char* path, int32_t* failed);
int32_t InsertMidiProjectIntoVip(ProjektInfo* midi, ProjektInfo* vip, int32_t position, int32_t track, int32_t wholeRange);
void MarkMidiChannelsChanged(PlayListEntry* ple);
int32_t DefaultMidiInput();
int32_t DefaultMidiOutput();
int32_t PrepareMidiPlayback(ProjektInfo* pi, int32_t marksOnly);
void StartMidiClockOutput(ProjektInfo* pi, int32_t position);
void StopMidiClockOutput(ProjektInfo* pi);
void SetMidiStartPosition(ProjektInfo* pi, int32_t position);
void ResetTrackControllers(ProjektInfo* pi);
int32_t StartMidiTimer(ProjektInfo* pi);
void StopMidiPlayback(ProjektInfo* pi);
int32_t TakeMidiMeterFeeds(MidiMeterFeed* out, int32_t max);
void ScheduleInstrumentMidi(SampleInfo* si, int32_t position, int32_t frames,
                            void (*queue)(void* context, uint32_t message, int32_t offset), void* context);
void PrepareOfflineInstrumentMidi(ProjektInfo* pi);
void EndOfflineInstrumentMidi(ProjektInfo* pi);
int32_t ScheduleMidiBuffer(ProjektInfo* pi, int32_t position, int32_t length, double speed, int32_t punchIn,
                           int32_t punchOut);
int32_t RestartProjectMidi(ProjektInfo* pi);
void StartMetronome(ProjektInfo* pi);
void StartMidiTracks(ProjektInfo* pi);
void StopMidiRecording(ProjektInfo* pi);
int32_t StartMidiRecordInputs(ProjektInfo* pi, int32_t position);
void StopMidiRecordInputs(ProjektInfo* pi);
int32_t FinishMidiRecording(ProjektInfo* pi, int32_t keep);
int32_t MidiRecordEnd();
void StepMidiRecordDisplay(int64_t now);
int32_t MetronomeRunning();
void RestartMetronomeLoop(ProjektInfo* pi, int32_t start, int32_t length);
void SyncMidiEditor(ProjektInfo* pi, int32_t position);
void HoldMidiEditorPlayState(ProjektInfo* pi, int32_t lift);
void SyncMidiToAudio(int32_t positionMs);
}  // namespace svc::midi
