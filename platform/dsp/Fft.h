#pragma once
// Real FFTs, block FIR filters and vector square roots for the DSP engine.
// The transforms work in place on n + 2 floats: a forward transform of n real samples
// (n a power of two, 2 .. 2^25) leaves the n/2 + 1 complex bins as (re, im) pairs, bin 0
// first; the inverse takes that layout back to n samples, scaled by 1/n so that forward
// then inverse returns the input. The forward transform is not scaled.
#include <cstdint>

namespace plat::dsp {

constexpr int32_t kMinFftOrder = 1;
constexpr int32_t kMaxFftOrder = 25;

// thread: main, once at start-up before any other thread plans; later calls change nothing.
// measure = false plans by estimate only (quick to plan, slower to run: for tests).
void InitFft(bool measure = true);

// True for a power of two in 2 .. 2^25.
bool IsFftSize(int64_t n);

// Makes and keeps the plans of size n (both directions, for aligned and unaligned buffers).
// thread: any but an audio thread (planning allocates and measures). 0 for a size out of
// range or when the library cannot plan.
int32_t PrepareFft(int32_t n);
// Whether PrepareFft(n) has run: a transform of a prepared size allocates nothing.
bool HasFftPlan(int32_t n);

// In place over n + 2 floats. A size that is not prepared is planned first (which allocates:
// real-time callers prepare their sizes beforehand). A size out of range does nothing.
void RealFftForward(float* buffer, int32_t n);
// 1 done, 0 size out of range or no plan.
int32_t RealFftInverse(float* buffer, int32_t n);
// The same without the 1/n (a caller that scales the bins anyway folds it in there).
int32_t RealFftInverseUnscaled(float* buffer, int32_t n);

// Out of place (faster than in place): in (n floats, kept) into out (n + 2 floats); the inverse
// reads in (n + 2 floats, overwritten) into out (n floats), without the 1/n. Buffers from
// AllocFftBuffer take plans of their own, made by PrepareFftOutOfPlace (or at the first call,
// which allocates); others go through the in-place plans and a copy.
int32_t PrepareFftOutOfPlace(int32_t n);
void RealFftForwardTo(const float* in, float* out, int32_t n);
int32_t RealFftInverseUnscaledTo(float* in, float* out, int32_t n);

// The planner flags the plans of size n are made with (for comparisons with the library).
uint32_t FftPlannerFlags(int32_t n);

// Buffers with the alignment the fastest plans need; zero-filled. null on failure.
float* AllocFftBuffer(int64_t floats);
void FreeFftBuffer(float* buffer);

// A block FIR filter: taps shared by any number of channels, one delay state per channel
// carrying the filter's memory from block to block.
struct FirTaps {
    float* Reversed = nullptr;  // taps in reverse order, for a forward dot product
    int32_t Count = 0;
};
struct FirDelay {
    float* Line = nullptr;  // 2 * (Count - 1) floats: the last inputs, then a staging half
    int32_t Count = 0;      // tap count this state was made for
};
// thread: not audio (allocate). 0 on a bad count or no memory.
int32_t FirInitTaps(FirTaps& taps, const float* values, int32_t count);
// Replaces the tap values; the count must be the one the taps were made with.
int32_t FirSetTaps(FirTaps& taps, const float* values, int32_t count);
int32_t FirInitDelay(FirDelay& delay, int32_t count);
// Sets the delay line from values, the oldest first (null clears it).
void FirSetDelay(FirDelay& delay, const float* values);
void FirFreeTaps(FirTaps& taps);
void FirFreeDelay(FirDelay& delay);
// Filters count floats; input and output may be the same buffer. Allocates nothing.
void FirFilter(const FirTaps& taps, FirDelay& delay, const float* input, float* output, int32_t count);

// values[i] = sqrt(values[i]); negative values become 0.
void VectorSqrt(float* values, int32_t count);

}  // namespace plat::dsp
