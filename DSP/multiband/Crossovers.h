#pragma once
// The crossover filters of the band-splitting effects: edges and lengths from the quality
// and the crossover frequencies (Bellanger's estimate), the linear-phase low-passes and
// their complementary high-passes, and the filter set an engine splits its blocks with.
//
// A filter set is made whole off the audio thread and replaces the engine's set as one
// pointer (core/RtRetire.h); the audio thread only clears the filters' memory of the set it
// has. Normalised frequencies are Hz / rate (0.5 half the rate).
#include <cstdint>


struct CDSPAEngine;

constexpr int32_t kMultibandTapBufferFloats = 1024;
constexpr int32_t kEnhancerTapBufferFloats = 500;

// One crossover's design inputs.
struct CrossoverEdge {
    double pass = 0.0;
    double stop = 0.0;
    int32_t taps = 0;
};

// Quality outside 1..4 acts as 1. Frequencies in Hz; mode 1 two bands, 2 three, 3 four
// (the multiband ordering and defaults apply). Fills count edges (3 multiband, 2 enhancer).
void MultibandCrossoverEdges(int32_t quality, const float freq[3], int32_t mode, int32_t rate, CrossoverEdge out[3]);
// The older multiband engine's: its own order rule (layout 1 two bands .. 3 four, 4 one),
// frequencies of 0 or less at 200, 2500, 10000 Hz, lengths odd within 999, 301, 151.
void OldMultibandCrossoverEdges(int32_t quality, const int32_t freq[3], int32_t layout, int32_t rate,
                                CrossoverEdge out[3]);
void EnhancerCrossoverEdges(int32_t quality, float freq1, float freq2, int32_t rate, CrossoverEdge out[2]);
// The Bellanger length for one pass and stop edge, odd, within lo..hi.
int32_t CrossoverTapCount(int32_t quality, double pass, double stop, int32_t lo, int32_t hi);

// A small integer delay of interleaved stereo frames (d frames, any block length).
struct StereoDelay {
    float* ring = nullptr;
    int32_t frames = 0;
    int32_t at = 0;
};

// The split of one engine: up to three low-passes with their stereo memory, the delays that
// form the high-passes, and the work blocks of one chunk.
struct CrossoverSet {
    int32_t rate = 0;
    int32_t mode = 0;  // band layout 1..4
    int32_t quality = 0;
    float freq[3] = {};
    int32_t remezFirst = 0;
    int32_t longRemez = 0;  // equiripple above 500 taps too (the older multiband engine's)
    int32_t filterCount = 0;
    int32_t taps[3] = {};
    float lowpass[3][kMultibandTapBufferFloats] = {};
    // Per filter and channel: the last taps - 1 inputs, then room for a chunk.
    float* history[3][2] = {};
    StereoDelay highDelay[3];  // delays the remainder by the low-pass's group delay
    int32_t chunkFrames = 0;
    float* scratch[2] = {};  // one channel of a chunk each
    // The enhancer's: its band split on, the low band's alignment with the others, the
    // delays that bring each path to the latency, and chunk blocks (input, three bands, sum).
    int32_t enhancer = 0;
    int32_t twoChannel = 0;
    StereoDelay align;
    StereoDelay tail[2];  // one-band path, three-band path
    float* work[5] = {};
};

constexpr int32_t kCrossoverChunk = 2048;

// thread: not audio. The set for the engine's multiband effect at the rate, or null (no
// memory, no effect). Writes the designed low-passes into the effect's "kof" buffers and
// the lengths into "filterordnung1..3".
CrossoverSet* MakeMultibandCrossovers(CDSPAEngine& e, int32_t rate);
void FreeCrossoverSet(CrossoverSet* set);
// thread: not audio. Low-pass k of the set designed for the edge (the Remez exchange when
// asked and it succeeds, else the windowed sinc), with its memory and high-pass delay.
bool DesignCrossoverFilter(CrossoverSet& s, int32_t k, const CrossoverEdge& edge, bool remez);
bool MakeChunkScratch(CrossoverSet& s);
// A delay ring of d frames for the set (null ring for 0); false without memory.
bool MakeStereoDelay(StereoDelay& d, int32_t frames);
void ClearStereoDelay(StereoDelay& d);
// thread: audio, real-time safe. n frames through the delay (in may be out).
void RunStereoDelay(StereoDelay& d, const float* in, float* out, int32_t n);
// thread: not audio. The new set replaces the engine's (the old one retired).
void SwapInCrossoverSet(CDSPAEngine& e, CrossoverSet* made);
// Whether the set was made from the engine's current settings at the rate.
bool CrossoverSetCurrent(const CrossoverSet* set, CDSPAEngine& e, int32_t rate);
// thread: not audio. A stale or missing set made anew and swapped in (the old one retired);
// the new set starts from silence. 1 when the engine has a set.
int32_t UpdateMultibandCrossovers(CDSPAEngine& e, int32_t rate);
// thread: audio (the set's user). The filters' memory of the set cleared.
void ResetCrossoverMemory(CrossoverSet& s);
// thread: audio, real-time safe. The split of n stereo frames (n <= kCrossoverChunk) into
// the bands of the set's layout; bands[k] null where the layout has none. Each band leaves
// delayed by its path's group delay (delays[k] frames).
void SplitBands(CrossoverSet& s, const float* in, int32_t n, float* const bands[4]);
void BandPathDelays(const CrossoverSet& s, int32_t delays[4]);
// The engine's set for this buffer (latched).
CrossoverSet* CurrentCrossovers(CDSPAEngine& e);
void ReleaseEngineCrossovers(CDSPAEngine& e);
