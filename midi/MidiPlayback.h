#pragma once
// MIDI playback control: the engine's start with the program, the MIDI outputs a project needs
// opened before playback, the MIDI time base (project samples to engine milliseconds), the
// engine timer at the play start and the clean stop. Machines without MIDI ports play as if
// MIDI did not exist: nothing is switched off and nothing is reported.
// thread: ui.
#include <cstdint>

#include "core/services/MidiService.h"
#include "midi/Metronome.h"
#include "midikern/MidiKern.h"

struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;

namespace midictl {

// The settings of section "Special" and the window-side reports playback preparation uses.
struct MidiPlayKeys {
    int32_t pk_GlobalPlayDevice;  // -2: none
    int32_t pk_MidiDisable;
    int32_t pk_MetronomeOn;
    MetronomeKeys pk_Metronome;
    void (*pk_Status)(int32_t kind, const char* text);  // the status bar; may be null
};

// The time base the window scheduler reads.
struct MidiTimeBase {
    int64_t tb_WindowStart;    // samples
    int64_t tb_WindowStartMs;  // project time
    double tb_EngineMs;        // engine time at the window start
    int32_t tb_Active;         // MIDI playback active
    int32_t tb_TimerRunning;
    int32_t tb_ErrorState;     // 1 normal, 21 no device, 100 while a device error box shows
    int32_t tb_LastWindowEvents;  // events scheduled in the last object window
    int32_t tb_LastJob;           // the last job handle (or error)
};
const MidiTimeBase& TimeBase();

// Start-up: the port tables. 1.
int32_t InitTimerAndMidiTables();
// Start-up and the MIDI options: the engine, where the machine has MIDI outputs. 1 also
// without ports: there is nothing to switch off.
int32_t StartMidiEngine();

// Device flags kept per output (bit 0: switched off, never opened for playback).
int32_t GetMidiOutFlags(int32_t device);
void SetMidiOutFlags(int32_t device, int32_t flags);
int32_t IsMidiOutputDisabled(int32_t device);

// A play unit opens: 1 ready, 0 playback must not start (the user was told why).
int32_t PrepareMidiPlayback(ProjektInfo* pi, int32_t marksOnly, const MidiPlayKeys& keys);
// 1 when the output is open.
int32_t OpenMidiPlayDevice(ProjektInfo* pi, int32_t device, int32_t resetTimeBase, int32_t timeBaseOnly);
// Preload: the window starts at the play start.
void SetMidiPlayPosition(ProjektInfo* pi, int32_t samples);
// The play start: the engine timer when MIDI playback is active (a MIDI project's events
// queued first, from the window start); 1 also when there is nothing to play to.
int32_t StartProjectMidiTimer(ProjektInfo* pi);
// A MIDI project played from `start` (samples) on `device`: the controllers and programs set
// before the start go out first, then the events from the start, rebased to it. 0.
int32_t PlayMidiProject(ProjektInfo* pi, int32_t start, int32_t device);
// The first event at or after s seconds and ms milliseconds, -1 when none.
int32_t FindMidiEventAt(const MidiJobEvent* events, int32_t count, int32_t s, int32_t ms);
// After the fill of a buffer, for each stretch [position, position + length) of the VIP's
// timeline it played at `speed` (thread: playback; no allocation, lock or window call): the
// VIP's MIDI objects in that window go to their tracks' outputs, then the window moves on (the
// engine time by length / rate / |speed|). A position away from the window's is a jump: the
// window follows, the tracks are chased again and their notes released. -1 the first time in
// the playback a job was refused (the engine's pools were full; the job is dropped and
// scheduling goes on), else 0. With punchIn >= 0 a record-armed track is muted (its notes
// released at the window's start) for a window inside [punchIn, punchOut) or holding punchIn.
int32_t ScheduleMidiBuffer(ProjektInfo* vip, int32_t position, int32_t length, double speed, int32_t punchIn = -1,
                           int32_t punchOut = -1);
// Before the tracks of a span: the MIDI objects of a track playing a VST instrument, each event
// handed to queue at its frame offset in [position, position + frames) (thread: playback; no
// allocation, lock or window call). Walks the tracks the play unit's open built.
void ScheduleInstrumentMidi(SampleInfo* si, int32_t position, int32_t frames,
                            void (*queue)(void* context, uint32_t message, int32_t offset), void* context);
void AdvanceMidiPlayPosition(ProjektInfo* pi, int32_t frames, double speed);
// A track sounds as the audio mix hears it: with any track soloed only the soloed ones, else
// the unmuted ones (the render's mixer word); a silenced track's notes are let go and nothing of
// it plays until it sounds again.
bool MidiTrackSounds(const SampleInfo* si);
// The MIDI editor's hold on an object while it plays: a silenced object plays nothing (its
// track's notes let go), and the channels of `noteOffs` (source channels) are let go at the next
// window. thread: ui; read by the scheduler. Up to 64 objects at a time; false when full.
bool SetObjectEditorHold(PlayListEntry* o, bool silenced, uint16_t noteOffs);
void ClearObjectEditorHolds();
// The velocity meters: a track's loudest note-on since its last entry, entered at that note's
// position once 100 ms of engine time have passed since the track's last entry. thread:
// playback (the one that schedules); copies up to max and empties the list.
int32_t TakeMidiMeterFeeds(MidiMeterFeed* out, int32_t max);
// The engine's speed follows the audio position: the engine's answer (percent, -100 hard resync).
int32_t SyncMidiEngineToAudio(int32_t positionMs, uint32_t syncVelocity, int32_t* out);
// Stop: the metronome, hanging notes released, the jobs drained at the clock, the engine stopped,
// a VIP's tracks' programs and banks sent again. Always 1.
int32_t StopProjectMidiPlayback(ProjektInfo* pi);
// An offline render's instrument tracks: built without a port, let go after it.
void PrepareOfflineInstrumentMidi(ProjektInfo* pi);
void EndOfflineInstrumentMidi(ProjektInfo* pi);
int32_t MidiPlaybackRunning();
// Track routing may have changed (arming, track properties, the MIDI options): the outputs of
// the project's MIDI tracks are opened again, and every track armed for MIDI with an input and
// an output plays its input through to its output (its channel, transposition and input
// channels; tracks sharing an input and output share the thru), its program and banks sent
// when the route opens. A route that cannot open disarms its track. 0, or the number of tracks
// after a failure.
int32_t OpenProjectMidiOutputs(ProjektInfo* pi);
// The track's program and banks on its output channel (all 16 for none) through its route; -1
// without one.
int32_t SendTrackProgramChange(const SampleInfo* si);
// One controller message at once on an open output: a short message or a SysEx block of up to
// 32 bytes. 0, or -1 when it cannot go (bad arguments, closed device, full queue).
int32_t SendControllerMessage(int32_t device, const uint8_t* bytes, int32_t count);
// A track or project going away lets go of its routes (their inputs close with the last user).
void CloseTrackRoute(const SampleInfo* si);
void CloseAllTrackRoutes(ProjektInfo* pi);

}  // namespace midictl
