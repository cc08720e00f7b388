#pragma once
// Service: MIDI UI. Calls from the windows into the MIDI engine: its devices, its start and stop,
// time code and MIDI files.
// Provider: MIDI engine
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;

struct MidiUiService {
    // The number of MIDI input devices. none: 0.
    int32_t (*MidiInDevices)() = nullptr;
    // The number of MIDI output devices. none: 0.
    int32_t (*MidiOutDevices)() = nullptr;
    // The name of MIDI output device index. none: "".
    const char*(*MidiOutDeviceName)(int32_t index) = nullptr;
    // The flags of MIDI output device index. none: 0.
    int32_t (*GetMidiOutFlags)(int32_t index) = nullptr;
    // Sets the flags of MIDI output device index. none: nothing.
    void (*SetMidiOutFlags)(int32_t index, int32_t flags) = nullptr;
    // Start-up: the multimedia timer and the MIDI device tables (a failure does not stop start-up).
    // none: 0.
    int32_t (*InitTimerAndMidiTables)() = nullptr;
    // Start-up: the MIDI engine; 0 switches MIDI off. A machine without MIDI ports has nothing to
    // switch off: 1. none: 1, nothing is switched off.
    int32_t (*StartMidiEngine)() = nullptr;
    // Shutdown: the MIDI sync output. none: nothing.
    void (*StopMidiSyncOutput)() = nullptr;
    // Exports a MIDI project as a Standard MIDI File; 0 on failure. none: 0.
    int32_t (*ExportMidi)(ProjektInfo* pi, const char* path) = nullptr;
    // "Export MIDI file...": a copy written under path; the project keeps its name. 0 on
    // failure (said). none: 0.
    int32_t (*ExportMidiCopy)(ProjektInfo* pi, const char* path) = nullptr;
    // Housekeeping tick: the MIDI record display. none: nothing.
    void (*StepMidiRecordDisplay)(uint32_t now) = nullptr;
    // Housekeeping tick: watches the time-code chase. none: nothing.
    void (*WatchTimeCodeChase)(uint32_t now) = nullptr;
    // Housekeeping tick: the time-code full frame. none: nothing.
    void (*SendMtcFullFrameStep)(uint32_t now) = nullptr;
    // The new position to the synchronisation outputs. none: nothing.
    void (*NotifyPositionChange)(ProjektInfo* pi, int32_t position) = nullptr;
    // A time-code full frame for a position. none: 0.
    int32_t (*SendMtcFullFrame)(ProjektInfo* pi, int32_t position) = nullptr;
    // The name of MIDI input device index. none: "".
    const char*(*MidiInDeviceName)(int32_t index) = nullptr;
    // MIDI output device index is disabled. none: 0.
    int32_t (*IsMidiOutputDisabled)(int32_t index) = nullptr;
    // MMC transport control is active. none: 0.
    int32_t (*MmcTransportActive)() = nullptr;
    // The external transport runs. none: 0.
    int32_t (*ExternalTransportRunning)() = nullptr;
    // The MMC play command. none: nothing.
    void (*SendMmcPlay)() = nullptr;
    // The MMC stop command. none: nothing.
    void (*SendMmcStop)() = nullptr;
    // Imports a MIDI file (into target when given); the project read.
    // none: null, nothing opened.
    ProjektInfo*(*ImportMidiFile)(const char* path, ProjektInfo* target) = nullptr;
    // The MIDI engine library is active. none: 0.
    int32_t (*IsMidiEngineActive)() = nullptr;
    // The active MIDI engine is the 32-bit one. none: 0.
    int32_t (*IsMidiEngine32Bit)() = nullptr;
    // Switches the MIDI engine library off. none: nothing.
    void (*DeactivateMidiEngine)() = nullptr;
    // Resets the engine's audio/MIDI synchronisation. none: nothing.
    void (*ResetMidiSynch)() = nullptr;
    // Opens the MIDI outputs of the project's MIDI tracks again. none: nothing.
    void (*OpenProjectMidiOutputs)(ProjektInfo* pi) = nullptr;
    // Hands the metronome settings with the project's tempo and position (-1: its current one) to
    // the engine. none: nothing.
    void (*SetMetronomeFromProject)(ProjektInfo* pi, int32_t position, int32_t offset) = nullptr;
    // Stops a running metronome, the MIDI engine too when asked. none: nothing.
    void (*StopMetronome)(int32_t stopEngine) = nullptr;
    // MIDI playback runs. none: 0.
    int32_t (*MidiPlaybackRunning)() = nullptr;
    // The channels (bit n for channel n+1) the events of one MIDI track (-1 all) of a MIDI source
    // project use. none: 0xFFFF, every channel.
    uint16_t (*GetUsedMidiChannels)(ProjektInfo* source, int32_t track) = nullptr;
    // The number of MIDI tracks of a MIDI source project's file. none: 0, not known.
    int32_t (*MidiFileTrackCount)(ProjektInfo* source) = nullptr;
    // Makes controller envelopes of a MIDI object from its MIDI file and sets its option "mute
    // controllers". none: nothing.
    void (*ExtractControllerCurves)(ProjektInfo* pi, PlayListEntry* ple, int32_t options) = nullptr;
    // Opens the MIDI editor on a MIDI object of a track. none: nothing.
    void (*OpenMidiEditor)(ProjektInfo* pi, PlayListEntry* ple, int32_t track) = nullptr;
    // Housekeeping tick: while a VIP plays, received controllers into its curves and the
    // curves out to the tracks' outputs. none: nothing.
    void (*StepControllerCurves)(uint32_t now) = nullptr;
    // A double click on a MIDI object opens the MIDI editor (else the object editor). none: 1.
    int32_t (*OpensMidiEditorOnDoubleClick)() = nullptr;
};
KOR_SERVICE(MidiUiService, midiui)

namespace svc::midiui {
int32_t MidiInDevices();
int32_t MidiOutDevices();
const char*MidiOutDeviceName(int32_t index);
int32_t GetMidiOutFlags(int32_t index);
void SetMidiOutFlags(int32_t index, int32_t flags);
int32_t InitTimerAndMidiTables();
int32_t StartMidiEngine();
void StopMidiSyncOutput();
int32_t ExportMidi(ProjektInfo* pi, const char* path);
int32_t ExportMidiCopy(ProjektInfo* pi, const char* path);
void StepMidiRecordDisplay(uint32_t now);
void WatchTimeCodeChase(uint32_t now);
void SendMtcFullFrameStep(uint32_t now);
void NotifyPositionChange(ProjektInfo* pi, int32_t position);
int32_t SendMtcFullFrame(ProjektInfo* pi, int32_t position);
const char*MidiInDeviceName(int32_t index);
int32_t IsMidiOutputDisabled(int32_t index);
int32_t MmcTransportActive();
int32_t ExternalTransportRunning();
void SendMmcPlay();
void SendMmcStop();
ProjektInfo*ImportMidiFile(const char* path, ProjektInfo* target);
int32_t IsMidiEngineActive();
int32_t IsMidiEngine32Bit();
void DeactivateMidiEngine();
void ResetMidiSynch();
void OpenProjectMidiOutputs(ProjektInfo* pi);
void SetMetronomeFromProject(ProjektInfo* pi, int32_t position, int32_t offset);
void StopMetronome(int32_t stopEngine);
int32_t MidiPlaybackRunning();
uint16_t GetUsedMidiChannels(ProjektInfo* source, int32_t track);
int32_t MidiFileTrackCount(ProjektInfo* source);
void ExtractControllerCurves(ProjektInfo* pi, PlayListEntry* ple, int32_t options);
void OpenMidiEditor(ProjektInfo* pi, PlayListEntry* ple, int32_t track);
void StepControllerCurves(uint32_t now);
int32_t OpensMidiEditorOnDoubleClick();
}  // namespace svc::midiui
