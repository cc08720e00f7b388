#pragma once
// Colour waveforms: one colour per block of a sample (ColourWaveformBlockMs, 50 ms at start),
// computed while the overview is built or samples are written, stored in the project file as
// one "cson" chunk per sample. The colour is our own signature of the block's audio: equal
// audio gives equal colours and similar audio near ones (the pattern search compares them).
//
// thread: the overview thread or the writing thread feeds one sample at a time; the store of
// all samples' colours is guarded by its own mutex (not an audio path).
#include <cstdint>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct AnalysisService;
class ChunkWriter;

namespace colourwave {

// The running signature of one block (values on the 16-bit scale; a stereo frame is the sum
// of its channels).
struct BlockSignature {
    double sumSquares = 0, sumAbs = 0, sumSteps = 0;
    int32_t count = 0, last = 0;
    void Add(int32_t value);
    // 0x00BBGGRR: loudness is brightness, the share of fast steps the hue (low red, high blue).
    uint32_t Colour() const;
};

// Samples per block at a rate: rate x block ms / 1000.
int32_t SamplesPerBlock(int32_t rate);

void Init(SampleInfo* si);
void AddSample(SampleInfo* si, int32_t value);
void Compute(SampleInfo* si, const void* data, int64_t firstFrame, int64_t frames);
void Finish(SampleInfo* si);
void Free(SampleInfo* si);
// The colours (empty when none); samples per block in *perBlock.
std::vector<uint32_t> Colours(SampleInfo* si, int32_t* perBlock = nullptr);
bool Has(SampleInfo* si);
// The colour at a sample position: the block's, blended into the next over its last two thirds.
bool ColourAt(SampleInfo* si, int64_t position, uint32_t* colour);

// One chunk per sample with colours.
void WriteChunks(ProjektInfo* pi, ChunkWriter* writer);
// One chunk's data (index, block ms, count, colours): stale or mismatching data is ignored
// and frees the sample's colours so that they are computed again. 1 when taken.
int32_t ReadChunk(ProjektInfo* pi, const void* data, int32_t size);

// The open wave projects whose tracks lack colours, or all with force (the block length
// changed), computed anew.
void RefreshAll(int32_t force);

// thread: ui, at wiring. The colour entries of svc::analysis.
void Fill(AnalysisService& service);

}  // namespace colourwave
