#pragma once
// Sample-rate conversion by an exact rational ratio on the grid of the least common multiple
// of the two rates: the input is (conceptually) upsampled by L, low-pass filtered by one
// windowed-sinc prototype and downsampled by M; only the taps that meet real input samples
// are computed. The prototype is a Kaiser-windowed sinc whose transition band ends at the
// lower rate's Nyquist frequency, so nothing above it folds back.
//
// The output lags the input by taps / 2 input frames (PolyphaseDelayFrames output frames);
// callers drop that many frames from the start. PolyphaseStream below does it for them.
//
// thread: any, one thread per state at a time. RunPolyphaseResampler is real-time safe (no
// allocation, no lock); Init and Free are not. Failures: Init gives 0 for rates it refuses
// (not positive, lcm beyond 32 bits, L or M beyond kPolyphaseMaxPhases, a prototype beyond
// kPolyphaseMaxCoefficients) before allocating anything, and 0 when memory could not be had
// (what was allocated stays for Free).
#include <cstdint>
#include <vector>

constexpr int32_t kPolyphaseMaxPhases = 1280;
constexpr int32_t kPolyphaseMaxCoefficients = 1280 * 1024;

struct PolyphaseResampler {
    int32_t pr_OutputRate;
    int32_t pr_InputRate;
    double pr_Ratio;  // output rate / input rate
    int32_t pr_L;     // lcm / input rate
    int32_t pr_M;     // lcm / output rate
    int32_t pr_FilterLength;           // L x taps per phase
    int32_t pr_AllocatedFilterLength;  // the length the filter buffer was allocated with
    int32_t pr_OutputCount;            // frames made by the last run
    int64_t pr_InputPhase;             // newest input frame on the lcm grid
    int64_t pr_OutputPhase;            // last output frame on the lcm grid
    int32_t pr_TapsPerPhase;           // 32, 64, 256 or 1024
    int32_t pr_FirstBlock;             // 1 after Init; the caller clears it once it dropped the delay
};

// The buffers of one state. The caller sets pb_BlockSize (input frames per run) before Init.
struct PolyphaseBuffers {
    int32_t pb_BlockSize;
    int32_t pb_OutputCapacity;  // output frames a run of pb_BlockSize frames may make
    float* pb_Filter;           // the designed prototype, pr_FilterLength values
    float* pb_Phases;           // per lcm offset k (0 .. 2L-1): the taps meeting the history, x L
    float* pb_Ring[2];          // history per channel, each sample held twice (2 x taps)
    int32_t pb_RingPos[2];
    float* pb_FloatIn;          // block size interleaved stereo frames (float set)
    float* pb_FloatOut;         // output capacity interleaved stereo frames (float set)
    int16_t* pb_In16;           // the same for the 16-bit set
    int16_t* pb_Out16;
    int32_t pb_PhaseCount;      // 2L: the offsets pb_Phases holds
    int32_t pb_SetBytes[4];     // allocation sizes of the block buffers (for release)
};

int64_t GreatestCommonDivisor64(int64_t a, int64_t b);
// a x b / gcd in 64 bits; 0 when it does not fit in 32 bits or an argument is not positive.
int32_t LeastCommonMultiple(int32_t a, int32_t b);
// Whether Init accepts the rate pair with these taps (see the failures above).
bool PolyphaseRatesSupported(int32_t inputRate, int32_t outputRate, int32_t taps);
// The pass band of the prototype as a share of the lower Nyquist frequency, by taps.
double PolyphasePassBand(int32_t taps);

// Kaiser-windowed sinc of n coefficients centred on n / 2, cut-off fc as a share of the lcm
// rate (its transition band ends at fc), summing to 0.9999.
void DesignResamplerFilter(float* filter, int32_t n, double cutoff, int32_t taps);

// The caller has set the input rate, output rate and taps in the state and the block size in
// the buffers. use16: the 16-bit block set instead of the float one. 1 on success.
int32_t InitPolyphaseResampler(PolyphaseResampler* state, PolyphaseBuffers* buffers, int32_t use16);
// frames input frames (mono, or interleaved stereo for any other channel count) from floatIn
// or, when it is null, in16; the output to floatOut and/or out16 (16-bit values saturate),
// at most outCapacity frames. Stops early when ContinueProcessing is cleared. The frames made
// (also in pr_OutputCount).
int32_t RunPolyphaseResampler(PolyphaseResampler* state, PolyphaseBuffers* buffers, int32_t frames,
                              const float* floatIn, const int16_t* in16, float* floatOut, int16_t* out16,
                              int32_t outCapacity, int32_t channels);
// Releases every buffer present; safe twice.
void FreePolyphaseResampler(PolyphaseResampler* state, PolyphaseBuffers* buffers);
// truncate(L / M x taps / 2): the output frames the filter delays the signal by.
int32_t PolyphaseDelayFrames(const PolyphaseResampler* state);
// Right after Init: moves the output phase (within one output frame) so that, once the
// returned number of frames is dropped, output frame q stands exactly at input position
// q / ratio; PolyphaseDelayFrames alone leaves up to one output frame of lag.
int32_t AlignPolyphaseResampler(PolyphaseResampler* state);

// A stream of float frames through one resampler with the delay dropped (also when the first
// blocks are shorter than it) and the tail flushed, so the output has the input's timing.
// thread: any, one at a time; Init allocates; Convert and Flush allocate nothing while the
// output vector has room for what they append.
class PolyphaseStream {
public:
    PolyphaseStream() = default;
    ~PolyphaseStream();
    PolyphaseStream(const PolyphaseStream&) = delete;
    PolyphaseStream& operator=(const PolyphaseStream&) = delete;
    // 1 on success, 0 refused or no memory.
    int32_t Init(int32_t inputRate, int32_t outputRate, int32_t taps, int32_t channels, int32_t blockSize = 4096);
    // Appends the frames made of count input frames to *out.
    bool Convert(const float* frames, int32_t count, std::vector<float>* out);
    // Silence through the filter, so the frames it still holds come out.
    bool Flush(int32_t inputFrames, std::vector<float>* out);
    const PolyphaseResampler& State() const { return state_; }

private:
    PolyphaseResampler state_{};
    PolyphaseBuffers buffers_{};
    int32_t channels_ = 2;
    int32_t toDrop_ = 0;
    bool ok_ = false;
};
