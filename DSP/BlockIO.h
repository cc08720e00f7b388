#pragma once
// Block reading and writing of the block-oriented engines: a block of a project's channels
// (sample cursors) or of a real-time buffer into floats on the 16-bit scale and back, the
// real-time dynamics engines' input and output, and the recombination of the offline
// multiband engines' bands. Block buffers are interleaved stereo frames unless `mono` says
// otherwise; frames s .. N-1 of a request fill the buffer from its beginning.
//
// Every loop stops when ContinueProcessing turns 0; what it did not reach stays as it was
// (zeros where the buffer was cleared first). No error is reported: a missing sample, a
// cursor that cannot be made or a layout other than separate channels (1) or interleaved
// stereo (2) leaves the output cleared (reading) or the sample untouched (writing).
//
// thread: the sample-store paths run on the thread that owns the samples (they make cursors);
// the real-time paths (source or sink kind 1, the engine input and output) allocate nothing.
#include <cstdint>

struct CDSPAEngine;
struct SampleInfo;

// Source kind 1: frames s .. N-1 of rtBuffer (16-bit as they are, rtFloat: floats x 32768),
// always stereo. Otherwise from sampleA (interleaved stereo, or the left or only channel)
// and sampleB (the right channel of separate samples) starting at frame `position` (may be
// negative: silence first), readable up to frame `limit`; float samples x 32768 when
// scaleFloat is 1. Clears N frames of out first.
void ReadBlockToFloat(float* out, SampleInfo* sampleA, SampleInfo* sampleB, int64_t limit, const void* rtBuffer,
                      int32_t sourceKind, int32_t rtFloat, int32_t s, int32_t N, int64_t position, int32_t mono,
                      int32_t scaleFloat);

// Sink kind 1: frames s .. N-1 into rtBuffer, gain x value: 16-bit limited to +-32767 and
// truncated, or (rtFloat) floats x 2^-15. Otherwise into the samples at frame `position`:
// frames before writeStart are passed over (the cursors move past those above skipFloor),
// frames from writeStart up to `limit` are written with dither; see the definition for the
// divisor. A real-time buffer given with another sink kind gets 16-bit frames.
void WriteBlockFromFloat(const float* in, SampleInfo* sampleA, SampleInfo* sampleB, int64_t limit,
                         int64_t writeStart, void* rtBuffer, int32_t sinkKind, int32_t rtFloat, int32_t s, int32_t N,
                         int64_t position, int64_t skipFloor, int32_t mono, float gainDb, int32_t scaleFloat,
                         float divisor);

// The input of the bound advanced dynamics effect (CDSPAEngine::ReadOldDynamicsInput and
// ReadMultibandInput read the other two families).
void ReadDynamicsInput(CDSPAEngine& engine, float* buffer, int32_t n, int32_t width, int32_t first);
void ReadEnhancerInput(CDSPAEngine& engine, float* buffer, int32_t n, int32_t width, int32_t first);

// The offline multiband settings SumOrSoloBands reads.
struct OfflineMultibandSettings {
    int32_t listen = 0;         // 1: copy the listened band only
    int32_t crossoverMode = 0;  // 1 two bands, 2 three, 3 four
    int32_t band = 1;           // listened band 1..4, 4 the top band
};
void SumOrSoloBands(float* out, const float* band1, const float* band2, const float* band3, const float* band4,
                    int32_t s, int32_t N, int32_t mono, const OfflineMultibandSettings& settings);

// For each band k with an output buffer: the window of the two blocks (previous output, new
// input) advanced by its delay d[k] frames; carry[k] receives the new input shifted the same
// way (0 past its end). s and N are frames.
void AlignDelayedBlocks(int32_t s, int32_t N, float* const out[4], const float* const in[4], float* const carry[4],
                        const int32_t d[4], int32_t mono);
