#pragma once
// Service: Analysis. Colour waveforms, the background overview thread and the analyzer windows.
// Provider: analysis
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
class ChunkWriter;

struct AnalysisService {
    // Colour waveforms are on. none: disabled, 0.
    int32_t (*IsColorWaveformEnabled)(ProjektInfo* pi) = nullptr;
    // Starts the colour waveform of a sample. none: nothing.
    void (*InitColorWaveform)(SampleInfo* si, int32_t word) = nullptr;
    // Colour waveform of a block of sample data. none: nothing.
    void (*ComputeColorWaveform)(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames) = nullptr;
    // One value into the colour waveform. none: nothing.
    void (*ColorWaveformAddSample)(SampleInfo* si, int32_t value) = nullptr;
    // Ends the colour waveform of a sample. none: nothing.
    void (*FinishColorWaveform)(SampleInfo* si) = nullptr;
    // Frees the colour waveform of a sample. none: nothing.
    void (*FreeColorWaveform)(SampleInfo* si) = nullptr;
    // Whether the track has its colour waveform data. none: has none, 0.
    int32_t (*HasColourWaveform)(SampleInfo* si) = nullptr;
    // Computes the colour waveforms of a project. none: nothing.
    void (*BuildColourWaveform)(ProjektInfo* pi) = nullptr;
    // "cson" chunks of the project's tracks. none: nothing written.
    void (*WriteColourWaveformChunks)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // Hands a track to the background overview thread. none: the track stays marked.
    void (*RequestTrackGraphicData)(SampleInfo* si) = nullptr;
    // The analyzer windows start anew. none: nothing.
    void (*ResetAnalyzerWindows)() = nullptr;
    // Recomputes the colour waveforms of the open projects that lack them, of all with force
    // (the block length changed). none: nothing.
    void (*RefreshAllColorWaveforms)(int32_t force) = nullptr;
};
KOR_SERVICE(AnalysisService, analysis)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::analysis {
int32_t IsColorWaveformEnabled(ProjektInfo* pi);
void InitColorWaveform(SampleInfo* si, int32_t word);
void ComputeColorWaveform(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames);
void ColorWaveformAddSample(SampleInfo* si, int32_t value);
void FinishColorWaveform(SampleInfo* si);
void FreeColorWaveform(SampleInfo* si);
int32_t HasColourWaveform(SampleInfo* si);
void BuildColourWaveform(ProjektInfo* pi);
void WriteColourWaveformChunks(ProjektInfo* pi, ChunkWriter* writer);
void RequestTrackGraphicData(SampleInfo* si);
void ResetAnalyzerWindows();
void RefreshAllColorWaveforms(int32_t force);
}  // namespace svc::analysis
