#include "core/services/MidiService.h"

KOR_SERVICE_STORAGE(MidiService, midi)

namespace svc::midi {

int32_t ExportMidi(ProjektInfo* pi, plat::MmioHandle file, const char* path) {
    if (auto* f = Provider().ExportMidi) return f(pi, file, path);
    return 0;
}

ProjektInfo* ImportMidiFile(ProjektInfo* target, const char* path, int32_t* failed) {
    if (auto* f = Provider().ImportMidiFile) return f(target, path, failed);
    if (failed) *failed = 1;
    return nullptr;
}

int32_t InsertMidiProjectIntoVip(ProjektInfo* midi, ProjektInfo* vip, int32_t position, int32_t track, int32_t wholeRange) {
    if (auto* f = Provider().InsertMidiProjectIntoVip) return f(midi, vip, position, track, wholeRange);
    return 0;
}

void MarkMidiChannelsChanged(PlayListEntry* ple) {
    if (auto* f = Provider().MarkMidiChannelsChanged) f(ple);
}

int32_t DefaultMidiInput() {
    if (auto* f = Provider().DefaultMidiInput) return f();
    return 0;
}

int32_t DefaultMidiOutput() {
    if (auto* f = Provider().DefaultMidiOutput) return f();
    return 0;
}

int32_t PrepareMidiPlayback(ProjektInfo* pi, int32_t marksOnly) {
    if (auto* f = Provider().PrepareMidiPlayback) return f(pi, marksOnly);
    return 1;
}

void StartMidiClockOutput(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().StartMidiClockOutput) f(pi, position);
}

void StopMidiClockOutput(ProjektInfo* pi) {
    if (auto* f = Provider().StopMidiClockOutput) f(pi);
}

void SetMidiStartPosition(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().SetMidiStartPosition) f(pi, position);
}

void ResetTrackControllers(ProjektInfo* pi) {
    if (auto* f = Provider().ResetTrackControllers) f(pi);
}

int32_t StartMidiTimer(ProjektInfo* pi) {
    if (auto* f = Provider().StartMidiTimer) return f(pi);
    return 1;
}

void StopMidiPlayback(ProjektInfo* pi) {
    if (auto* f = Provider().StopMidiPlayback) f(pi);
}

int32_t ScheduleMidiBuffer(ProjektInfo* pi, int32_t position, int32_t length, double speed, int32_t punchIn,
                           int32_t punchOut) {
    if (auto* f = Provider().ScheduleMidiBuffer) return f(pi, position, length, speed, punchIn, punchOut);
    return 0;
}

void ScheduleInstrumentMidi(SampleInfo* si, int32_t position, int32_t frames,
                            void (*queue)(void* context, uint32_t message, int32_t offset), void* context) {
    if (auto* f = Provider().ScheduleInstrumentMidi) f(si, position, frames, queue, context);
}

void PrepareOfflineInstrumentMidi(ProjektInfo* pi) {
    if (auto* f = Provider().PrepareOfflineInstrumentMidi) f(pi);
}

void EndOfflineInstrumentMidi(ProjektInfo* pi) {
    if (auto* f = Provider().EndOfflineInstrumentMidi) f(pi);
}

int32_t TakeMidiMeterFeeds(MidiMeterFeed* out, int32_t max) {
    if (auto* f = Provider().TakeMidiMeterFeeds) return f(out, max);
    return 0;
}

int32_t RestartProjectMidi(ProjektInfo* pi) {
    if (auto* f = Provider().RestartProjectMidi) return f(pi);
    return 1;
}

void StartMetronome(ProjektInfo* pi) {
    if (auto* f = Provider().StartMetronome) f(pi);
}

void StartMidiTracks(ProjektInfo* pi) {
    if (auto* f = Provider().StartMidiTracks) f(pi);
}

void StopMidiRecording(ProjektInfo* pi) {
    if (auto* f = Provider().StopMidiRecording) f(pi);
}

int32_t StartMidiRecordInputs(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().StartMidiRecordInputs) return f(pi, position);
    return 0;
}

void StopMidiRecordInputs(ProjektInfo* pi) {
    if (auto* f = Provider().StopMidiRecordInputs) f(pi);
}

int32_t FinishMidiRecording(ProjektInfo* pi, int32_t keep) {
    if (auto* f = Provider().FinishMidiRecording) return f(pi, keep);
    return 0;
}

int32_t MidiRecordEnd() {
    if (auto* f = Provider().MidiRecordEnd) return f();
    return -1;
}

void StepMidiRecordDisplay(int64_t now) {
    if (auto* f = Provider().StepMidiRecordDisplay) f(now);
}

int32_t MetronomeRunning() {
    if (auto* f = Provider().MetronomeRunning) return f();
    return 0;
}

void RestartMetronomeLoop(ProjektInfo* pi, int32_t start, int32_t length) {
    if (auto* f = Provider().RestartMetronomeLoop) f(pi, start, length);
}

void SyncMidiEditor(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().SyncMidiEditor) f(pi, position);
}

void HoldMidiEditorPlayState(ProjektInfo* pi, int32_t lift) {
    if (auto* f = Provider().HoldMidiEditorPlayState) f(pi, lift);
}

void SyncMidiToAudio(int32_t positionMs) {
    if (auto* f = Provider().SyncMidiToAudio) f(positionMs);
}

}  // namespace svc::midi
