#pragma once
// Colour waveforms: one colour per block of a sample (ColourWaveformBlockMs, 50 ms at start),
// computed while the overview is built or samples are written, stored in the project file as
// one "cson" chunk per sample. The colour is our own signature of the block's audio: equal
// audio gives equal colours and similar audio near ones (the pattern search compares them).
//
// thread: the overview thread or the writing thread feeds one sample at a time; the store of
// all samples' colours is guarded by its own mutex (not an audio path).
#include <cstdint>
#include <functional>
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

// The colours of the blocks that hold audio, read from the sample's data when the stored ones
// are missing or short, whatever the draw modes (the pattern search needs them). whole: only
// the complete blocks (at least one when there is audio), as a pattern compares. Empty for a
// sample without data.
std::vector<uint32_t> BlockColours(SampleInfo* si, bool whole, int32_t* perBlock = nullptr);

// The block offsets i, 0 <= i <= ns - np, where the pattern's mean squared colour distance,
// the sum over j of dR^2 + dG^2 + dB^2 of p[j] and s[i + j] divided by np and truncated, is
// below threshold. Nothing for an empty or longer pattern. step (may be null) hears the
// offsets done every 64 and ends the search early when it answers false.
std::vector<int64_t> FindPattern(const uint32_t* p, size_t np, const uint32_t* s, size_t ns, int32_t threshold,
                                 const std::function<bool(int64_t)>& step = nullptr);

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
