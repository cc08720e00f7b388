/*
 * Forwards MIDI device, file, sync, metronome and engine calls to the function pointers in
 * g_table. Each wrapper tests its own entry and passes the arguments on unchanged; an unset entry
 * gives a fixed fallback or no action. Most fallbacks are 0, but StartMidiEngine,
 * GetUsedMidiChannels and OpensMidiEditorOnDoubleClick answer non-zero, so a 0 can't be assumed to
 * mean that no provider is set. Nothing is remembered between calls.
 */
#include "controls/services/MidiUiService.h"

KOR_SERVICE_STORAGE(MidiUiService, midiui)

namespace svc::midiui {

// A count of 0 keeps a loop over the devices from asking for any name.
int32_t MidiInDevices() {
    if (g_table.MidiInDevices) return g_table.MidiInDevices();
    return 0;
}

int32_t MidiOutDevices() {
    if (g_table.MidiOutDevices) return g_table.MidiOutDevices();
    return 0;
}

const char*MidiOutDeviceName(int32_t index) {
    if (g_table.MidiOutDeviceName) return g_table.MidiOutDeviceName(index);
    // An empty literal, not null, so the caller can use it as a string untested; it must not be
    // freed.
    return "";
}

int32_t GetMidiOutFlags(int32_t index) {
    if (g_table.GetMidiOutFlags) return g_table.GetMidiOutFlags(index);
    return 0;
}

// Without a provider the flags are dropped, not kept: setting 5 for device 0 and then calling
// GetMidiOutFlags(0) gives 0.
void SetMidiOutFlags(int32_t index, int32_t flags) {
    if (g_table.SetMidiOutFlags) g_table.SetMidiOutFlags(index, flags);
}

int32_t InitTimerAndMidiTables() {
    if (g_table.InitTimerAndMidiTables) return g_table.InitTimerAndMidiTables();
    return 0;
}

int32_t StartMidiEngine() {
    if (g_table.StartMidiEngine) return g_table.StartMidiEngine();
    // 1 here, while InitTimerAndMidiTables falls back to 0; the two results must not be tested as
    // if they had the same default.
    return 1;
}

void StopMidiSyncOutput() {
    if (g_table.StopMidiSyncOutput) g_table.StopMidiSyncOutput();
}

int32_t ExportMidiCopy(ProjektInfo* pi, const char* path) {
    if (g_table.ExportMidiCopy) return g_table.ExportMidiCopy(pi, path);
    return 0;
}

int32_t ExportMidi(ProjektInfo* pi, const char* path) {
    if (g_table.ExportMidi) return g_table.ExportMidi(pi, path);
    return 0;
}

// The caller supplies the time; this and the other step calls read no clock themselves.
void StepMidiRecordDisplay(uint32_t now) {
    if (g_table.StepMidiRecordDisplay) g_table.StepMidiRecordDisplay(now);
}

void WatchTimeCodeChase(uint32_t now) {
    if (g_table.WatchTimeCodeChase) g_table.WatchTimeCodeChase(now);
}

void SendMtcFullFrameStep(uint32_t now) {
    if (g_table.SendMtcFullFrameStep) g_table.SendMtcFullFrameStep(now);
}

void NotifyPositionChange(ProjektInfo* pi, int32_t position) {
    if (g_table.NotifyPositionChange) g_table.NotifyPositionChange(pi, position);
}

int32_t SendMtcFullFrame(ProjektInfo* pi, int32_t position) {
    if (g_table.SendMtcFullFrame) return g_table.SendMtcFullFrame(pi, position);
    return 0;
}

const char*MidiInDeviceName(int32_t index) {
    if (g_table.MidiInDeviceName) return g_table.MidiInDeviceName(index);
    return "";
}

// The fallback 0 reads as not disabled, which does not mean that the output exists; MidiOutDevices
// gives the count.
int32_t IsMidiOutputDisabled(int32_t index) {
    if (g_table.IsMidiOutputDisabled) return g_table.IsMidiOutputDisabled(index);
    return 0;
}

int32_t MmcTransportActive() {
    if (g_table.MmcTransportActive) return g_table.MmcTransportActive();
    return 0;
}

int32_t ExternalTransportRunning() {
    if (g_table.ExternalTransportRunning) return g_table.ExternalTransportRunning();
    return 0;
}

void SendMmcPlay() {
    if (g_table.SendMmcPlay) g_table.SendMmcPlay();
}

void SendMmcStop() {
    if (g_table.SendMmcStop) g_table.SendMmcStop();
}

// The result can be null even when target is not, so test it before use; the fallback leaves
// target untouched.
ProjektInfo*ImportMidiFile(const char* path, ProjektInfo* target) {
    if (g_table.ImportMidiFile) return g_table.ImportMidiFile(path, target);
    return nullptr;
}

int32_t IsMidiEngineActive() {
    if (g_table.IsMidiEngineActive) return g_table.IsMidiEngineActive();
    return 0;
}

int32_t IsMidiEngine32Bit() {
    if (g_table.IsMidiEngine32Bit) return g_table.IsMidiEngine32Bit();
    return 0;
}

void DeactivateMidiEngine() {
    if (g_table.DeactivateMidiEngine) g_table.DeactivateMidiEngine();
}

void ResetMidiSynch() {
    if (g_table.ResetMidiSynch) g_table.ResetMidiSynch();
}

void OpenProjectMidiOutputs(ProjektInfo* pi) {
    if (g_table.OpenProjectMidiOutputs) g_table.OpenProjectMidiOutputs(pi);
}

void SetMetronomeFromProject(ProjektInfo* pi, int32_t position, int32_t offset) {
    if (g_table.SetMetronomeFromProject) g_table.SetMetronomeFromProject(pi, position, offset);
}

// stopEngine is only handed on; DeactivateMidiEngine is not called from here.
void StopMetronome(int32_t stopEngine) {
    if (g_table.StopMetronome) g_table.StopMetronome(stopEngine);
}

int32_t MidiPlaybackRunning() {
    if (g_table.MidiPlaybackRunning) return g_table.MidiPlaybackRunning();
    return 0;
}

uint16_t GetUsedMidiChannels(ProjektInfo* source, int32_t track) {
    if (g_table.GetUsedMidiChannels) return g_table.GetUsedMidiChannels(source, track);
    // All 16 bits set, as many as there are MIDI channels, so none reads as unused; 0 would read
    // as a track that uses no channel.
    return 0xFFFF;
}

int32_t MidiFileTrackCount(ProjektInfo* source) {
    if (g_table.MidiFileTrackCount) return g_table.MidiFileTrackCount(source);
    return 0;
}

void ExtractControllerCurves(ProjektInfo* pi, PlayListEntry* ple, int32_t options) {
    if (g_table.ExtractControllerCurves) g_table.ExtractControllerCurves(pi, ple, options);
}

void OpenMidiEditor(ProjektInfo* pi, PlayListEntry* ple, int32_t track) {
    if (g_table.OpenMidiEditor) g_table.OpenMidiEditor(pi, ple, track);
}

void StepControllerCurves(uint32_t now) {
    if (g_table.StepControllerCurves) g_table.StepControllerCurves(now);
}

int32_t OpensMidiEditorOnDoubleClick() {
    if (g_table.OpensMidiEditorOnDoubleClick) return g_table.OpensMidiEditorOnDoubleClick();
    // 1 keeps the double click assigned to the MIDI editor by default. OpenMidiEditor has its own
    // entry, so with that one unset too the double click opens nothing.
    return 1;
}

}  // namespace svc::midiui
