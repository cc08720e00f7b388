#pragma once
// The real-time convolution of the room simulation: a stereo impulse laid out in partitions
// (uniform, or growing from short first partitions), every partition spectrum prepared before
// the first block, then each block convolved at the full or at half the rate and mixed with
// the dry signal.
//
// The output is exactly Latency() frames behind the input, whatever the block sizes: the
// input is gathered into steps of one small partition; a step is convolved when it is whole.
// Latency() is 0 when the play block is a multiple of the step (each block then completes
// its own steps), else one step. Dry and wet paths are delayed alike; the listener position
// delays the wet path further.
//
// At half the rate a step is low-passed below a quarter of the rate (the half-band filter),
// every second frame convolved with the impulse filtered and decimated the same way (its
// filter centred, so the direct sound keeps its time), and the result put back between zeros
// and low-passed again. The two causal filters and the zeros' phase delay the wet signal by
// taps + 1 frames, which the latency adds to both paths.
//
// thread: Prepare and the destructor ui (they allocate and plan the transforms); Process
// audio, real-time safe (no allocation, no lock, no file). Failure: Prepare answers false and
// the convolver stays unusable; a caller then passes its input dry.
#include <cstdint>

#include "platform/dsp/Fft.h"


struct CDSPAEngine;
struct ConvolutionState;

struct RoomLayout {
    int32_t mode = 0;        // 0 uniform, 1 growing (low latency)
    int32_t smallBlock = 0;  // frames of the first partitions and of each step
    int32_t largeBlock = 0;  // frames of the longest partition
    int32_t divisor = 1;     // 2: the convolution runs at half the rate
    int32_t decimator = 1;   // half-rate filters: 2 gives 32 signal and 128 impulse taps, else 16 and 32
};
// Taps of the half-rate signal filters and of the impulse's filter.
int32_t RoomSignalTaps(const RoomLayout& layout);
int32_t RoomImpulseTaps(const RoomLayout& layout);
// What the half-rate path delays the wet signal by (0 at the full rate).
int32_t RoomHalfRateDelay(const RoomLayout& layout);

// The gains of one block as the effect's parameters give them (linear).
struct RoomMix {
    float wet = 1.0f, dry = 0.0f, out = 1.0f;
    int32_t positionDelay = 0;  // wet delay in frames, 0 .. kRoomMaxPositionDelay
};
constexpr int32_t kRoomMaxPositionDelay = 100 * 88;

// A filter over the wet signal before it is mixed (the room's output FFT filter): run filters
// frames interleaved stereo frames in place, its output `latency` frames behind its input (the
// dry path waits as long); reset takes it back to silence. audio, real-time safe.
struct RoomWetFilter {
    void (*run)(void* context, float* frames, int32_t count) = nullptr;
    void (*reset)(void* context) = nullptr;
    void* context = nullptr;
    int32_t latency = 0;
};

class RoomConvolver {
public:
    RoomConvolver();
    ~RoomConvolver();
    RoomConvolver(const RoomConvolver&) = delete;
    RoomConvolver& operator=(const RoomConvolver&) = delete;

    // Fills one channel's (1, 2) prepared partition spectra, floats of them, from a store;
    // false when it has none of that size.
    using SpectrumReader = bool (*)(void* context, int32_t channel, float* destination, int32_t floats);
    // impulse: two channels of frames each (the same pointer twice for a mono impulse). With a
    // reader the spectra are taken from it when it has both channels, else computed.
    bool Prepare(const RoomLayout& layout, const float* const impulse[2], int32_t frames, int32_t playBlock,
                 SpectrumReader reader = nullptr, void* context = nullptr, const RoomWetFilter& filter = {});
    // Whether the last Prepare took its spectra from the reader.
    bool SpectraRead() const { return m_Read; }
    // Back to silence: histories, rings, counters and the wet filter cleared; nothing allocated.
    void Reset();
    // In place over frames interleaved stereo frames.
    void Process(float* block, int32_t frames, const RoomMix& mix);
    // The wet filter's context, when the convolver moves to another owner.
    void RebindFilter(void* context) {
        if (m_Filter.run) m_Filter.context = context;
    }

    int32_t Latency() const { return m_Latency; }
    // The largest magnitude of the reverberated part of the last Process call's output (at
    // the wet and output levels, before the dry part is added).
    float WetPeak() const { return m_WetPeak; }
    int32_t Step() const { return m_Step; }
    const ConvolutionState* State() const;
    const float* Spectra(int32_t channel) const;
    int32_t SpectrumFloats() const;

private:
    void ConvolveStep();
    void Clear();
    bool PrepareHalfRate(const RoomLayout& layout);
    void FreeHalfRate();

    CDSPAEngine* m_Engine;  // kind 10: the partitioned convolution's layout and buffers
    int32_t m_Step = 0, m_Latency = 0, m_Fill = 0;
    float m_WetPeak = 0.0f;
    float* m_Dry = nullptr;  // stereo rings of m_RingFrames
    float* m_Wet = nullptr;
    int32_t m_RingFrames = 0;  // a power of two
    int64_t m_Frames = 0;      // input frames taken since the reset
    int32_t m_PositionDelay = 0;
    bool m_Ready = false;
    bool m_Read = false;
    // The half-rate path: the half-band taps, each channel's filter memory down and up, one
    // step of stereo frames to work in and the filters' two scratch channels.
    int32_t m_Divisor = 1, m_HalfDelay = 0;
    plat::dsp::FirTaps m_HalfTaps;
    plat::dsp::FirDelay m_Down[2], m_Up[2];
    float* m_HalfWork = nullptr;
    float* m_HalfScratch = nullptr;
    RoomWetFilter m_Filter;
    float* m_Chunk = nullptr;  // one step of the wet signal on its way through the filter
};

// The step and the latency the room's layout gives for a play block (as Prepare fixes them).
int32_t RoomStepFrames(const RoomLayout& layout);
int32_t RoomLatencyFrames(const RoomLayout& layout, int32_t playBlock);
