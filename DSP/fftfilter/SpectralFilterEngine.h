#pragma once
// The spectral filter engine behind the FFT filter and analyser: the averaged magnitude
// spectrum of a range of one channel, and a weighted overlap-add (WOLA) filter bank whose
// frames a frame rule shapes (the FFT filter's curves, later the dehisser's and the noise
// reduction's own rules). Windows longer than the FFT size are folded into one N-point
// transform per frame; the chain's gain is measured once per start, so a rule that changes
// nothing passes the input through unchanged.
//
// Each filter bank is an object with buffers of its own: the dialogs' offline runs, their
// real-time preview and the real-time effects' filterbank (DSP/filterbank) never share one.
//
// thread: Start and the analysis: ui (they allocate and plan); Restart and Process: any,
// real-time safe (no allocation, no lock).
#include <cstdint>

struct GlobalSpectralState;

// The filter bank's shape for an FFT size and a precision (3 "Normal", 4 "High", 8 "Low",
// 10 "Test"; 2, 5 and 7 are understood too).
struct WolaGeometry {
    int32_t n = 0;            // FFT size
    int32_t length = 0;       // window length L
    int32_t half = 0;         // (L - 1) / 2, both windows
    int32_t hop = 0;          // new samples per frame, trunc((L + 1) / R)
    float overlap = 0;        // R
    int32_t extraFrames = 0;  // frames a preview call runs beyond its buffer's hops
};
// False for a precision outside the table (the caller keeps the geometry it had) or an FFT
// size that is no power of two in 256..131072.
bool WolaGeometryFor(int32_t n, int32_t precision, WolaGeometry* g);
// Frames over a range of `frames`: floor(frames R / L) - 1, the morph's length.
int32_t WolaFrameEstimate(const WolaGeometry& g, int64_t frames);
// The offline pre-roll before a range starting at `start`: all of it below 16 L, else 4 L.
int64_t WolaPreRoll(const WolaGeometry& g, int64_t start);

// Shapes the spectrum of one frame: n + 2 floats, (re, im) of bins 0..n/2. position is the
// morph position: 1 at the stream's start, one more for every frame.
class SpectralFrameRule {
public:
    virtual ~SpectralFrameRule() = default;
    virtual void ShapeFrame(float* spectrum, int32_t n, int32_t channel, float position) = 0;
    // Every channel's spectrum of one frame at once, for a rule that reads across channels
    // (the vocoder's carrier); by default each channel alone.
    virtual void ShapeFrames(float* const* spectra, int32_t channels, int32_t n, float position) {
        for (int32_t c = 0; c < channels; ++c) ShapeFrame(spectra[c], n, c, position);
    }
};

class WolaFilterBank {
public:
    WolaFilterBank() = default;
    ~WolaFilterBank();
    WolaFilterBank(const WolaFilterBank&) = delete;
    WolaFilterBank& operator=(const WolaFilterBank&) = delete;

    // Buffers for the geometry and 1 or 2 channels, the FFT planned, the gain measured and the
    // stream cleared. 0 when anything could not be made: the bank is then as it was.
    int32_t Start(const WolaGeometry& g, int32_t channels);
    // The stream starts again: rings cleared, morph position 1.
    void Restart();
    // `frames` interleaved frames in, as many out, Latency() frames later (the first ones
    // from before the stream's start are silence). out may be in.
    void Process(const float* in, float* out, int32_t frames, SpectralFrameRule& rule);
    int32_t Latency() const { return latency_; }
    bool Ready() const { return ring_ != nullptr; }
    int32_t Channels() const { return channels_; }
    const WolaGeometry& Geometry() const { return g_; }
    float Position() const { return position_; }

private:
    void Free();
    void Frame(SpectralFrameRule& rule);

    WolaGeometry g_{};
    int32_t channels_ = 0, latency_ = 0;
    int64_t mask_ = 0;        // ring capacity - 1 (a power of two)
    float* ring_ = nullptr;   // per channel: input ring, output ring; then frame buffer, windows, gain
    float* in_[2] = {};
    float* out_[2] = {};
    float* frame_[2] = {};        // one spectrum per channel, aligned for the transforms
    float* time_ = nullptr;       // the frame in time, folded and unfolded
    float* analysis_ = nullptr;   // centre of 2 half + 1 values
    float* synthesis_ = nullptr;
    float* gain_ = nullptr;       // hop values: 1 / (n x the chain's gain) per phase
    int64_t floats_ = 0;
    int64_t fed_ = 0;             // input samples per channel so far
    int64_t nextCentre_ = 0;
    float position_ = 1;
};

// The frame rule of the FFT filter: the curves of the three sets as gains per bin, with
// the dynamic filter's morph from set 2 to set 3 over `frames` frames.
struct FftFilterCurves {
    int32_t n = 0;              // FFT size the gains are for (n/2 values each)
    int32_t editMode = 2;       // 2 filter curves, 3 drawn target spectra, others no gain
    int32_t mode = 1;           // 1 static, 2 and 3 dynamic
    int32_t morphMode = 1;      // 1 direct, 2 circle/direct, 3 circle, 4 static peaks
    int32_t frames = 0;         // the morph's length; 0 or less holds set 2
    int32_t peak2 = 0, peak3 = 0;
    float* gain[3] = {};        // owned, n/2 floats each
};
// thread: ui. Gains made for the record's size (0 when they could not be made).
int32_t MakeFftFilterCurves(FftFilterCurves& c, int32_t n);
void FreeFftFilterCurves(FftFilterCurves& c);
// thread: ui. The record's curves into c (whose size must be the record's Resolution).
void TakeFftFilterCurves(FftFilterCurves& c, const GlobalSpectralState& g, int32_t frames);

class FftFilterRule : public SpectralFrameRule {
public:
    explicit FftFilterRule(const FftFilterCurves* c) : c_(c) {}
    void Set(const FftFilterCurves* c) { c_ = c; }
    void ShapeFrame(float* spectrum, int32_t n, int32_t channel, float position) override;

private:
    const FftFilterCurves* c_;
};

// ---- analysis ----

// Reads up to `count` samples of the analysed channel from frame position `at` (at the 16-bit
// scale); answers how many it read (fewer at the end of the source, the rest stays 0).
using SpectralSampleReader = int32_t (*)(void* context, int64_t at, float* out, int32_t count);

// The magnitude spectrum of [start, start + length) into the spectrum of the record's current
// set, by Analyse_Precision and Analyse_Accuracy: frames of N averaged, floored at 1.0, scaled
// by 100/N (not while BothChannelsPass: the second pass of "Both" adds and divides); LevelMin
// and LevelMax follow. checkLength shorter than 3/4 N at N >= 2048 (precisions 0 and 1) shows
// the length message once while WarnOnce is 1 and analyses nothing. 1 done (also when the
// length check stopped it), 0 when its buffers could not be made.
int32_t AnalyseSpectrum(GlobalSpectralState& g, SpectralSampleReader read, void* context, int64_t start, int64_t length,
                        int64_t checkLength, int32_t pass, int32_t passes);

// The average magnitude spectrum of a noise print (the real-time denoiser's "Analysebuffer"):
// blocks of N (resolution 0; N/2 for 1, N/8 for 2), Hann-tapered with `taper`, |X| of bins
// 0 .. N/2 - 1 added into out, floored at 1.0, then (unless `firstOfTwo`) divided by the blocks
// (twice the blocks after a second channel's pass) and scaled by 100 / N. A short last block is
// filled by repeating what was read. Blocks read at most up to `available`. out is cleared first
// unless `secondOfTwo`. A cancelled pass divides by the blocks it did. 1 done, 0 when the frame
// could not be made or N is no FFT size.
struct NoisePrintPass {
    int32_t n = 2048;
    int32_t resolution = 0;
    bool taper = false;
    bool firstOfTwo = false, secondOfTwo = false;
};
int32_t AnalyseNoisePrintSpectrum(const NoisePrintPass& p, SpectralSampleReader read, void* context, int64_t start,
                                  int64_t length, int64_t available, float* out);
// The display range after a noise print's analysis, over bins 5 .. N/2 - 1: the top rises to the
// largest bin (from 0 in the Filter slot, else from the current top), the bottom falls to the
// smallest (from the new top in the Filter slot, else from the current bottom).
void NoisePrintSpectrumRange(const float* bins, int32_t n, int32_t mode, float* spektrMin, float* spektrMax);
