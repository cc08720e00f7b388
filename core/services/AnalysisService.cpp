/*
 * Routes calls about waveform colours and the analyzers to the functions a provider has entered,
 * with a fixed fallback where an entry is null. Each wrapper loads its own entry into a local,
 * tests it and calls through that same local, so a provider may fill in just some of them.
 * Arguments are handed on unchecked, null included, and the wrappers keep no state of their own.
 */
#include "core/services/AnalysisService.h"

KOR_SERVICE_STORAGE(AnalysisService, analysis)

namespace svc::analysis {

int32_t IsColorWaveformEnabled(ProjektInfo* pi) {
    if (auto* f = Provider().IsColorWaveformEnabled) return f(pi);
    return 0;
}

void InitColorWaveform(SampleInfo* si, int32_t word) {
    if (auto* f = Provider().InitColorWaveform) f(si, word);
}

void ComputeColorWaveform(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames) {
    if (auto* f = Provider().ComputeColorWaveform) f(si, data, firstFrame, frames);
}

void ColorWaveformAddSample(SampleInfo* si, int32_t value) {
    if (auto* f = Provider().ColorWaveformAddSample) f(si, value);
}

void FinishColorWaveform(SampleInfo* si) {
    if (auto* f = Provider().FinishColorWaveform) f(si);
}

void FreeColorWaveform(SampleInfo* si) {
    if (auto* f = Provider().FreeColorWaveform) f(si);
}

int32_t HasColourWaveform(SampleInfo* si) {
    if (auto* f = Provider().HasColourWaveform) return f(si);
    return 0;
}

void BuildColourWaveform(ProjektInfo* pi) {
    if (auto* f = Provider().BuildColourWaveform) f(pi);
}

void WriteColourWaveformChunks(ProjektInfo* pi, ChunkWriter* writer) {
    if (auto* f = Provider().WriteColourWaveformChunks) f(pi, writer);
}

void RequestTrackGraphicData(SampleInfo* si) {
    if (auto* f = Provider().RequestTrackGraphicData) f(si);
}

void ResetAnalyzerWindows() {
    if (auto* f = Provider().ResetAnalyzerWindows) f();
}

void RefreshAllColorWaveforms(int32_t force) {
    if (auto* f = Provider().RefreshAllColorWaveforms) f(force);
}

void MarkAnalyzerBuffer(PlayUnit* unit, int32_t index) {
    if (auto* f = Provider().MarkAnalyzerBuffer) f(unit, index);
}
// Called on the audio thread, so nothing that allocates, locks or waits may be added around the
// call.
void FeedPlaybackAnalyzers(PlayUnit* unit, const void* data, int32_t frames, int32_t track, int64_t position) {
    if (auto* f = Provider().FeedPlaybackAnalyzers) f(unit, data, frames, track, position);
}

void FeedRecordAnalyzers(RecordUnit* unit, const void* data, int32_t bytes, int32_t track) {
    if (auto* f = Provider().FeedRecordAnalyzers) f(unit, data, bytes, track);
}

int32_t ReadColourWaveformChunk(ProjektInfo* pi, const void* data, int32_t size) {
    if (auto* f = Provider().ReadColourWaveformChunk) return f(pi, data, size);
    // Must stay 0: a 1 would claim the chunk as taken, and the caller would no longer keep it for
    // the next save.
    return 0;
}

void EnableRecordAnalyzer(int32_t on) {
    if (auto* f = Provider().EnableRecordAnalyzer) f(on);
}

int32_t GetAnalyzerSelectedTrack(int32_t kind, ProjektInfo* vip) {
    if (auto* f = Provider().GetAnalyzerSelectedTrack) return f(kind, vip);
    // -1 is the answer for no track; a 0 here would not say that nothing is selected.
    return -1;
}

int32_t CountAnalyzerWindows(int32_t kind, int32_t type) {
    if (auto* f = Provider().CountAnalyzerWindows) return f(kind, type);
    return 0;
}

void FeedAnalyzerLevels(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                        double energyRight, int32_t frames) {
    if (auto* f = Provider().FeedAnalyzerLevels) f(pi, code, peakLeft, peakRight, energyLeft, energyRight, frames);
}

int32_t AnyLevelWindowShowsRms() {
    if (auto* f = Provider().AnyLevelWindowShowsRms) return f();
    // 0 also spares the meter path its energy measurement, which is needed only while a window
    // shows RMS.
    return 0;
}

}  // namespace svc::analysis
