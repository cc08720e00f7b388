#pragma once
// The shared frequency-domain blocks of the DSP engine: real FFT wrappers, the overlap-add
// FFT filter of one or two channels, the block FIR filter, the non-uniformly partitioned
// convolution with the preparation of its impulse spectra, the latency the convolution
// reports, and two rate-halving operations. The blocks own no memory: the engine context
// owns every buffer (EngineBuffers.h makes them) and the callers decide block lengths.
//
// Spectra are in the real layout: an n-point transform (n a power of two, 2 .. 2^25) holds
// n/2 + 1 complex bins as (re, im) float pairs in n + 2 floats.
//
// thread: any; once prepared (sizes planned, buffers made) nothing here allocates except
// PrepareImpulseSpectrum, which runs while the engine starts. Long loops stop when
// ContinueProcessing turns 0; what they did not reach stays as it was.
#include <cstdint>

#include "DSP/DspEngine.h"
#include "platform/dsp/Fft.h"

struct ShelfBand;

// In place over n + 2 floats; a size that is not a power of two in range does nothing.
void RealFftForward(float* buffer, int32_t n);
void RealFftInverse(float* buffer, int32_t n);
// 1 done, 0 not done.
int32_t RealFftInverseStatus(float* buffer, int32_t n);

// Forward-transforms 2 count floats, multiplies bins 0..count by spectrum, transforms back.
void ConvolveSpectrumBlock(int32_t count, float* buffer, const float* spectrum);

// One channel (0 the even floats, 1 the odd floats) of an interleaved block of N frames
// through a 2N-point overlap-add filter; work holds 2N + 2 floats whose second half is 0.
void FftFilterChannel(int32_t n, float* block, const float* spectrum, float* overlap, float* work, int32_t channel,
                      int32_t spectrumMode);
// Filters an interleaved stereo block of N frames in place. Spectra and work hold 2N + 2
// floats, overlaps N + 2. tapCount is kept to 0 .. N + 1 (the longest filter an N-frame
// block convolves without wrapping round).
void FftFilterStereoBlock(int32_t init, int32_t tapsChanged, int32_t n, int32_t tapCount, const float* tapsA,
                          const float* tapsB, float* block, float* spectrumA, float* spectrumB, float* overlapA,
                          float* overlapB, float* work, int32_t spectrumMode, int32_t shared);

struct FirBlockArgs {
    int32_t frames = 0;
    const float* source = nullptr;
    float* destination = nullptr;
    float* scratch1 = nullptr;  // frames floats each; stereo only
    float* scratch2 = nullptr;
    const plat::dsp::FirTaps* taps = nullptr;  // shared by both channels
    plat::dsp::FirDelay* delay1 = nullptr;     // first (or only) channel
    plat::dsp::FirDelay* delay2 = nullptr;
    int32_t channelMode = 1;  // 1 mono, else interleaved stereo
    float gain = 1.0f;
};
// Mono: filtered, times gain. Stereo: each channel filtered, every float times gain squared.
void FirFilterBlock(FirBlockArgs args);

struct FftFilterArgs {
    int32_t init = 0, tapsChanged = 0, n = 0, tapCount = 0;
    const float* tapsA = nullptr;
    const float* tapsB = nullptr;
    float* block = nullptr;
    float *spectrumA = nullptr, *spectrumB = nullptr, *overlapA = nullptr, *overlapB = nullptr, *work = nullptr;
    int32_t spectrumMode = 0, shared = 0;
};
// mode 1 the FFT filter, 0 the FIR with its channel mode and gain 1; other modes nothing.
void FilterBlock(int32_t mode, const FftFilterArgs& fft, FirBlockArgs fir);

// Fills the partition tables: mode 0 uniform (every partition one small block), mode 1
// partitions growing 1, 1, 2, 4, ... up to large / small blocks. 1 done; 0 refused (sizes
// out of range, or more than kMaxPartitions entries needed), the tables cleared.
int32_t LayoutPartitions(int32_t mode, int32_t smallBlock, int32_t largeBlock, int32_t impulseLength,
                         ConvolutionState* state);
int32_t IsPartitionDue(int32_t phase, const int32_t* partSize, int32_t i);
// N samples of one channel (1 or 2) starting (depth + 1) N frames before the write position.
void ReadHistoryBlock(int32_t n, float* destination, int32_t channel, int32_t depth, const HistoryRing& ring);
// One channel's convolution for one block into its slot of the interleaved block output.
void ConvolvePartitions(int32_t n, const float* spectra, float* blockOut, float* spectrumWork, float* assembly,
                        float* ring, int32_t limit, int32_t blocksDone, const HistoryRing& history, int32_t channel,
                        ConvolutionState& state);
// The guard the engines call: 1 when the block was convolved; 0 when the state cannot run it
// (no layout, or buffers or plans too small for N): then nothing is written, the engine's
// reallocation is requested and posted, and the caller passes the block through.
int32_t ConvolveChannelBlock(CDSPAEngine& engine, int32_t n, int32_t channel);

struct ImpulseSpectrumArgs {
    int32_t index = 0;       // partition
    int32_t offset = 0;      // in small blocks
    const float* impulse = nullptr;
    float* spectra = nullptr;  // the channel's partition-spectrum array
    int32_t unit = 0;          // U: 2 N at the full rate
    int32_t samples = 0;       // S, at the full rate
    int32_t transform = 0;     // F, at the full rate
    int32_t divisor = 1;       // D
    float activityHigh = 100.0f, activityLow = 100.0f;
    float* curve = nullptr;
    int32_t startMode = 1;
    int32_t scaleMode = 1;
    float highDamp = 100.0f, lowDamp = 100.0f;
    const ConvolutionState* state = nullptr;
    ShelfBand* bandA = nullptr;
    ShelfBand* bandB = nullptr;
    int32_t form = 0;  // 1 shelving bands, 0 curve
};
// 1 stored, 0 not (bad sizes, no memory, or a scale mode other than 1).
int32_t PrepareImpulseSpectrum(const ImpulseSpectrumArgs& a);

int32_t ConvolutionLatency(int32_t extraDelay, int32_t rateDivisor, int32_t decimatorKind, int32_t layoutMode,
                           int32_t minBlock, int32_t block, int32_t impulseLength);

// Mode 0: every second frame of n interleaved stereo frames (n/2 frames), floats n .. 2n-1
// zeroed; mode 1: every second float (n values), the next n zeroed. destination null: in place.
void DecimateByTwo(float* buffer, float* destination, int32_t divisor, int32_t n, int32_t mode);
// In place, n output frames: frame 2k = 0, frame 2k + 1 = 2 x input frame k.
void ExpandByTwo(float* buffer, int32_t divisor, int32_t n);
