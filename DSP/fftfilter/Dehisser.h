#pragma once
// The dehisser on the program-wide spectral state: its settings (DehisserState, one), the gain
// it gives each bin of a frame (a spectral subtraction with a floor: bins not clearly above
// the threshold the absorption sets are pulled down towards the floor the reduction sets), the
// display curves of its graph, the output level of the master section's filter curve, the
// built-in LFE curve, and its ".deh" presets.
//
// The dehisser keeps its frame size N and overlap code itself: the spectral record
// (DSP/fftfilter/SpectralState.h) takes them only while its dialog analyses, so the FFT filter
// and the noise reduction find their own values again.
//
// thread: ui, except DehissSpectrum, ApplyDehisserToFrame and DehisserRule::ShapeFrame (any;
// real-time safe: no allocation, no lock).
#include <cstdint>

#include "DSP/fftfilter/SpectralFilterEngine.h"

constexpr int32_t kDehissCurveBins = 1024;
// Display curves hold N/2 values up to the largest size a preset may name.
constexpr int32_t kDehissMaxFftSize = 32768;
constexpr int32_t kDehissDisplayFloats = kDehissMaxFftSize / 2;

struct DehisserState {
    int32_t MasterMode = 0;        // 1: the master section's dehisser and filter curve
    int32_t FftSize = 2048;        // the dialog's Resolution: 1024, 2048 or 4096
    int32_t Overlap = 8;           // the overlap code of the filter bank
    int32_t DisplayFftSize = 2048;
    float Absorption = 10;         // 0..100
    float Reduction = 15;          // dB, 0..30
    float OutputLevel = 0;         // dB of the filter curve, -40..+20
    float LastAppliedGain = 1;     // the gain the curve already holds; 0 reads 1
    int16_t BypassDehiss = 0, BypassFilter = 0, Inverse = 0, Smooth = 0;
    int32_t Range = 0;             // 1 Full, 2 Bass, 3 Without Bass; 0 until chosen
    int32_t VisibleSet = 3;        // the graph's curves: 1, 2 or 3
    int16_t Drawmode = 1, FreqAxis = 1, LevelAxis = 2;  // the graph's, lent to the record while open
    float LevelFloor = 0;
    int32_t FirstOpening = 1;
    float FilterCurve[kDehissCurveBins] = {};
    float Remaining[kDehissDisplayFloats] = {};
    float ThresholdLine[kDehissDisplayFloats] = {};
};
DehisserState& DehissState();

// What one frame's gain reads. curve: the master section's 1024 gains (null: none).
struct DehissFrameParams {
    float absorption = 10, reduction = 15;
    int32_t masterMode = 0, bypassDehiss = 0, bypassFilter = 0, inverse = 0;
    const float* curve = nullptr;
};
DehissFrameParams CurrentDehissParams();

// The threshold c = 0.7 (10^(A/50) - 1) and the floor d = 10^(-R/20).
float DehissThreshold(float absorption);
float DehissFloor(float reduction);
// The bin of the 1024-value curve that bin j of an n-point frame reads.
int32_t DehissCurveIndex(int32_t j, int32_t n);

// The gains on one transformed frame (n + 2 floats, (re, im) of bins 0..n/2) in place; bin
// n/2 is never touched. scratch: n/2 floats.
void DehissSpectrum(float* spectrum, int32_t n, const DehissFrameParams& p, float* scratch);
// The same on a frame of n time samples: forward transform, gains, inverse transform. scratch:
// n + 2 floats (from plat::dsp::AllocFftBuffer for the fast plans). Without params, the record's.
void ApplyDehisserToFrame(float* frame, int32_t n, float* scratch, const DehissFrameParams& p);
void ApplyDehisserToFrame(float* frame, int32_t n, float* scratch);

// The remaining spectrum and threshold line of the graph from the measured spectrum (the
// spectral record's first set) for DisplayFftSize.
void UpdateDehisserDisplayCurves();
// The output level into the filter curve: clamped to -40..+20 dB, the gain 10^(L/20), the
// curve divided by the gain it held and multiplied by the new one.
float DehissOutputGain(float levelDb);
void ApplyFilterCurveGain();
// The built-in starting curve of the 5.1 LFE channel: 1024 gains.
void SetDefaultLfeFilterCurve(float* destination);

// The frame rule over a filter bank; parameters are set between blocks by the caller.
class DehisserRule : public SpectralFrameRule {
public:
    DehisserRule() = default;
    ~DehisserRule() override;
    DehisserRule(const DehisserRule&) = delete;
    DehisserRule& operator=(const DehisserRule&) = delete;
    // thread: ui. Scratch for FFT size n (allocates). 0 on failure.
    int32_t Prepare(int32_t n);
    void SetParams(const DehissFrameParams& p) { params_ = p; }
    // With `channel` >= 0 only that channel is dehissed, the other passes unchanged.
    void SetOnlyChannel(int32_t channel) { only_ = channel; }
    void ShapeFrame(float* spectrum, int32_t n, int32_t channel, float position) override;

private:
    float* scratch_ = nullptr;
    int32_t n_ = 0;
    int32_t only_ = -1;
    DehissFrameParams params_;
};

// ---- presets (".deh", section [Dehisser]) ----

constexpr const char* kDehisserPresetSection = "Dehisser";
// The offline keys in their order. 1 written.
int32_t WriteDehisserPreset(const char* path);
// The keys into the records; a Resolution that is no power of two in 256..32768 refuses the
// file (nothing changes), other values are clamped to their controls, an unknown
// Filter_Precision reads 3. masterMode forces 2048. 1 read.
int32_t ReadDehisserPreset(const char* path, int32_t masterMode);
