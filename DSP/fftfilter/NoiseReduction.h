#pragma once
// The offline noise reduction on the program-wide spectral state: its settings
// (NoiseReductionState, NoiseReductionParams, one each), its working buffers, the noise
// profile of a noise sample (per-bin RMS magnitude through the filter bank's analysis window)
// and the per-frame reduction (spectral subtraction with island suppression, attack/release
// over time, smoothing over frequency and the mix with the unprocessed spectrum).
//
// The reduction itself keeps no state of its own: a NoiseReductionRule holds the profile and
// the time-smoothing state it works with, so the offline run and the real-time preview each
// have their own and never share one.
//
// thread: ui, except ReduceNoiseSpectrum, ReduceNoiseBlock and NoiseReductionRule::ShapeFrame
// (any; real-time safe: no allocation, no lock). Allocation failures answer 0 and change nothing.
#include <cstdint>

#include "DSP/fftfilter/SpectralFilterEngine.h"

// Every buffer holds N/2 + 1 values (N + 2 for spectra) up to the largest size the advanced
// settings offer.
constexpr int32_t kNrMaxFftSize = 32768;
constexpr int32_t kNrBufferFloats = kNrMaxFftSize + 2;
// Noise samples are measured over their first samples only.
constexpr int64_t kNrMaxNoiseSamples = 1000000;

struct NoiseReductionState {
    int16_t Presaudio = 3;
    int16_t Presnoise = 3;
    int32_t AnalysedFftSize = -100;
    int16_t AnalysedPrecision = -100;
    int16_t PrecisionSnapshot = -100;
    int16_t StrengthFine = 0;     // -20..20
    int16_t Strength = 4;         // 2, 4, 9
    int16_t Reanalyse = 1;
    int16_t Stren = 2;            // 1..3
    int16_t Res = 2;              // 1..3: 2048, 4096, 8192
    int32_t SelectedSample = 0;
    int32_t AnalysedSample = -1;
    float AbsorptionFactor = 4;
    // N/2 values used of each; null until AllocNoiseReductionBuffers.
    float* ProfileLeft = nullptr;
    float* ProfileRight = nullptr;
    float* ProfileMean = nullptr;
    // The noise-sample project the profiles were measured from (compared by address only).
    const void* AnalysedProject = nullptr;
};

struct NoiseReductionParams {
    int16_t Attack = 1;     // 0..100
    int16_t Release = 10;   // 0..100
    int16_t Smooth = 1;     // 0..20
    int16_t Mix = 40;       // 0..40 dB of reduction; 40 removes the unprocessed share
    int16_t AttackSnapshot = -100, ReleaseSnapshot = -100, SmoothSnapshot = -100, MixSnapshot = -110;
    int16_t IslandLevelBase = -65;
    int16_t Further[4] = {12, 40, 90, 0};
};

struct NoiseReductionBuffers {
    float* unprocessed = nullptr;
    float* scratch = nullptr;
    float* gain = nullptr;
    float* reduced = nullptr;
    float* smoothing[2] = {};
    int32_t ready = 0;
    int32_t resetRequest = 0;
};

NoiseReductionState& NrState();
NoiseReductionParams& NrParams();
NoiseReductionBuffers& NrBuffers();

// Allocates every buffer zero-filled; ready only when all exist. Clears the reset request.
int32_t AllocNoiseReductionBuffers();
// Frees them when ready and no reset request is pending.
void FreeNoiseReductionBuffers();

// The absorption factor from Strength and StrengthFine, and back (after a typed factor).
void ComputeAbsorptionFactor();
void AbsorptionFactorToFine();
float AbsorptionFactorOf(int32_t strength, int32_t fine);
int32_t AbsorptionFineOf(float factor, int32_t strength);

// Reanalyse = 0 when precision, FFT size and the selected sample are those of the last
// analysis; `strict` also compares the analysed precision (the range step's form).
void CheckNoiseProfileCurrent(int32_t fftSize, int32_t precision, bool strict);

// The profile's window length M and hop for a precision (unknown precisions read 3).
void NoiseProfileGeometry(int32_t n, int32_t precision, int32_t* length, int32_t* hop);
// The per-bin RMS magnitude of `length` noise samples (at the 16-bit scale, read through
// `read`) into profile (n/2 values): sqrt(3 S_k / H) over the frames that exhaust the input.
// The frames read the sample from its start; a sample longer than 1,000,000 samples is measured
// over that many. 1 done (also when the profile could not be measured: nothing written),
// 0 when the reader gave nothing.
int32_t AnalyseNoiseProfile(SpectralSampleReader read, void* context, int64_t length, int32_t n, int32_t precision,
                            float* profile);

// What one frame's reduction reads.
struct NrBlockSettings {
    float factor = 4;         // the absorption factor; the profile is scaled by its square root
    int32_t attack = 0, release = 0, smooth = 0, mix = 40;
    int32_t islandLevelBase = -65;
};
NrBlockSettings CurrentNrBlockSettings();

// Work arrays of one channel's reduction: n/2 + 1 floats each, unprocessed n + 2.
struct NrWork {
    float* unprocessed = nullptr;
    float* magnitude = nullptr;
    float* scratch = nullptr;
    float* gain = nullptr;
    float* reduced = nullptr;
};

// The reduction of one transformed frame (n + 2 floats, (re, im) of bins 0..n/2) in place;
// state holds the channel's time smoothing (n/2 values). A zero profile leaves every gain at 1.
void ReduceNoiseSpectrum(float* spectrum, int32_t n, const float* profile, float* state, const NrBlockSettings& s,
                         const NrWork& w);
// The same on a time-domain block of n values (n + 2 floats of room): forward transform,
// reduction, inverse transform.
void ReduceNoiseBlock(float* block, int32_t n, const float* profile, float* state, const NrBlockSettings& s,
                      const NrWork& w);

// The gain helpers of the reduction.
void SuppressGainIslands(const float* test, float* out, const float* reduced, int32_t n, float thresholdDb);
void SmoothGainsAttackRelease(float* gains, float* state, int32_t n, int32_t attack, int32_t release);
void SmoothGainsOverBins(const float* in, float* out, int32_t n, int32_t width);
// The island threshold L0 for an FFT size (sizes other than 2048, 4096, 8192 take the nearest).
float IslandThresholdDb(int32_t n, int32_t base, int32_t smooth);

// The frame rule over a filter bank: per channel a profile and a smoothing state of its own.
// Settings are read at every frame; the profiles are the caller's and must stay while it runs.
class NoiseReductionRule : public SpectralFrameRule {
public:
    NoiseReductionRule() = default;
    ~NoiseReductionRule() override;
    NoiseReductionRule(const NoiseReductionRule&) = delete;
    NoiseReductionRule& operator=(const NoiseReductionRule&) = delete;

    // thread: ui. Work arrays for FFT size n (allocates). 0 on failure.
    int32_t Prepare(int32_t n);
    // The time smoothing starts again at 0.
    void ResetSmoothing();
    void SetProfiles(const float* left, const float* right) { profile_[0] = left, profile_[1] = right; }
    void SetSettings(const NrBlockSettings& s) { settings_ = s; }
    // With `channel` >= 0 only that channel is reduced, the other passes unchanged (the test
    // switch of the preview).
    void SetOnlyChannel(int32_t channel) { only_ = channel; }
    // Passes every frame unchanged (a profile of another size).
    void SetBypass(bool on) { bypass_ = on; }
    void ShapeFrame(float* spectrum, int32_t n, int32_t channel, float position) override;

private:
    float* block_ = nullptr;
    int32_t n_ = 0;
    NrWork work_;
    float* state_[2] = {};
    const float* profile_[2] = {};
    NrBlockSettings settings_;
    int32_t only_ = -1;
    bool bypass_ = false;
};

// ---- presets ("Setup.nrd", section [Denoising]) ----

constexpr const char* kNoiseReductionPresetSection = "Denoising";
// The values of one file, as the real-time denoiser and the offline records each keep them.
struct NrdValues {
    int32_t Presaudio = 1, Presnoise = 1, Precision = 3, StrengthFine = 0, Strength = 4, Stren = 2, Res = 2;
    int32_t Attack = 1, Release = 10, Smooth = 1, Mix = 40, Histo = 1, Scalex = 1, Scaley = 2;
};
int32_t WriteNrdValues(const char* path, const NrdValues& v);
// Clamped as below; 0 for a file that does not exist (out unchanged).
int32_t ReadNrdValues(const char* path, NrdValues* out);
// The keys in their order (Presaudio .. Scaley) from the records. 1 written.
int32_t WriteNoiseReductionPreset(const char* path);
// The keys into the records, each clamped to its control, missing keys at their defaults; an
// overlap code no dialog offers reads 3, a "Mix" key sets the mix to 40; Resolution follows
// Res. 0 for a file that does not exist (nothing changes).
int32_t ReadNoiseReductionPreset(const char* path);

struct SpectralFilterSettings;

// ---- setup files (".eff" with the curve companion: the name followed by "x") ----

// The setup of the advanced settings: [Spektral-Filter] Spektr_Min, Spektr_Max ("%f") and
// [Spektral-Filter-Parameter] the settings as integers; the companion holds three curves of
// Resolution / 2 raw floats (Edit_Mode 2: the filter curves, 3: the result curves), written
// only while the curve arrays fit Resolution. 1 when the settings were written.
int32_t WriteNoiseSetupFile(const char* path, bool* curvesWritten = nullptr);
// The two sections alone, from the given settings and range (no companion).
int32_t WriteNoiseSetupSettings(const char* path, const SpectralFilterSettings& s, float spektrMin, float spektrMax);
// What a read found (kNoiseSetupRefused changed nothing).
enum : int32_t { kNoiseSetupRefused = 0, kNoiseSetupLoaded = 1, kNoiseSetupNoCurves = 2 };
// Reads a setup file into the spectral record: a Resolution that is no power of two in
// 256..32768 refuses it, every other value is clamped to its control and missing keys keep the
// current value; the curve arrays follow Resolution and take the companion's curves when it
// holds exactly three of that size (else they stay), the other curve of each set following by
// Edit_Mode. Missing file: refused.
int32_t ReadNoiseSetupFile(const char* path);
// The settings part alone (for checks and fuzzing); false for a refused Resolution.
bool ParseNoiseSetupSettings(const char* path, SpectralFilterSettings* s, float* spektrMin, float* spektrMax);
