#pragma once
// Service: Analysis. Colour waveforms, the background overview thread and the analyzer windows.
// Provider: analysis
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayUnit;
struct RecordUnit;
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
    // A buffer of the unit going to the device, filled from the project position `position`
    // (track -1: the unit's output) into the playback analyzers. thread: audio (allocates
    // nothing, waits on nothing). none: nothing.
    void (*FeedPlaybackAnalyzers)(PlayUnit* unit, const void* data, int32_t frames, int32_t track,
                                  int64_t position) = nullptr;
    // The unit refills the device buffer `index` of its ring (-2: a play is prepared, nothing
    // plays): the level windows learn which buffer the device plays and since when. thread:
    // audio (stores only). none: nothing.
    void (*MarkAnalyzerBuffer)(PlayUnit* unit, int32_t index) = nullptr;
    // A recorded buffer of the unit into the recording analyzers. thread: audio. none: nothing.
    void (*FeedRecordAnalyzers)(RecordUnit* unit, const void* data, int32_t bytes, int32_t track) = nullptr;
    // The recording analyzers' feed on (their rings and peaks cleared; the next unit that feeds
    // is the one followed) or off (a unit stopped). thread: ui. none: nothing.
    void (*EnableRecordAnalyzer)(int32_t on) = nullptr;
    // The track of the VIP the analyzers of a side watch (1 playback; its recording unit feeds
    // them the input), -1 when none. none: -1.
    int32_t (*GetAnalyzerSelectedTrack)(int32_t kind, ProjektInfo* vip) = nullptr;
    // One "cson" chunk's data read from a project file into the colours of the sample it names
    // (stale data frees them for a new computation); 1 when taken. none: 0, the chunk is kept
    // for the next save as it was.
    int32_t (*ReadColourWaveformChunk)(ProjektInfo* pi, const void* data, int32_t size) = nullptr;
    // Analyzer windows of a side (1 playback, 2 recording) and type (-1: every engine).
    // none: 0.
    int32_t (*CountAnalyzerWindows)(int32_t kind, int32_t type) = nullptr;
    // One meter record the follower hands over (code below 0: the output the analyzers
    // watch) into the playback level record; energies as the meter path scales them.
    // thread: ui. none: nothing.
    void (*FeedAnalyzerLevels)(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                               double energyRight, int32_t frames) = nullptr;
    // 1 while a level window shows RMS: the meter path measures energies then. thread: any
    // (an atomic read). none: 0.
    int32_t (*AnyLevelWindowShowsRms)() = nullptr;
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
void FeedPlaybackAnalyzers(PlayUnit* unit, const void* data, int32_t frames, int32_t track, int64_t position);
void MarkAnalyzerBuffer(PlayUnit* unit, int32_t index);
void FeedRecordAnalyzers(RecordUnit* unit, const void* data, int32_t bytes, int32_t track);
void EnableRecordAnalyzer(int32_t on);
int32_t GetAnalyzerSelectedTrack(int32_t kind, ProjektInfo* vip);
int32_t ReadColourWaveformChunk(ProjektInfo* pi, const void* data, int32_t size);
int32_t CountAnalyzerWindows(int32_t kind, int32_t type);
void FeedAnalyzerLevels(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                        double energyRight, int32_t frames);
int32_t AnyLevelWindowShowsRms();
}  // namespace svc::analysis
