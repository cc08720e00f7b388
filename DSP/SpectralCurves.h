#pragma once
// Operations on half spectra and spectral gain curves shared by the FFT, noise-reduction,
// dehisser and multiband engines: gating of isolated weak peaks, smoothing across frequency
// (group means joined by straight lines) and over time (separate rise and fall rates), linear
// stretching, the spectral-subtraction stages that give a magnitude display or a meter
// reading, the copy of analysis curves into the display, and two display-update throttles.
// Curves are float arrays by FFT bin; spectra are in the real layout of FftBlocks.h.
//
// thread: any. The spectral stages use the caller's work area when one is given and then
// allocate nothing (real-time callers give one); without it they make it (memory type 26).
#include <cstdint>

struct CDSPAEngine;
struct EffectMeter;

// A bin's gain counts as off at 1e-5 or below and as on above 2e-5. An isolated pair or bin
// of weak level (below thresholdDb + 85 or + 90 dB) is set to 1e-5 in out.
void GateIsolatedPeaks(const float* gains, float* out, const float* levels, int32_t n, float thresholdDb);

// Group smoothing of curves of n/2 + 1 (Growing: n + 1) bins with group width b.
void SmoothCurveOverlapped(const float* in, float* out, int32_t n, int32_t b);
void SmoothCurveGroups(const float* in, float* out, int32_t n, int32_t b);
void SmoothCurveGrowing(const float* in, float* out, int32_t n, int32_t b);
// n/2 bins; state is kept by the caller between frames.
void SmoothCurveRiseFall(const float* in, float* out, float* state, int32_t n, float fallPercent, float risePercent);
// min(factor x length, length) values from out[start], read from in[start] on.
void StretchCurveLinear(int32_t start, int32_t length, const float* in, float* out, float factor);

// Work floats the spectral stages need for count bins.
constexpr int32_t SpectralMagnitudeWork(int32_t count) { return 12 * count + 6; }
constexpr int32_t SpectralMeterWork(int32_t count) { return 5 * count + 2; }

// count magnitudes of a 2 count-point spectrum after the subtraction (mode 1, power) or the
// profile division (mode 2), the scaled window round trip; never exactly 0. status: its flag
// word is cleared. 1 done, 0 not (bad count or no memory).
int32_t SpectralMagnitudeBlock(int32_t count, const float* spectrum, float* magnitudes, int32_t* status,
                               CDSPAEngine* engine, int32_t mode, const float* power, const float* profile, float a,
                               float b, float c, float* work = nullptr);
// Meter readings of a spectrum (stored into the meter as StoreMeterValue mode 0 does; the
// editor's timer draws them); *state starts the search and is reset to 0.
void MeterSubtractedPeak(EffectMeter* meter, const float* spectrum, int32_t count, float* state, const float* power,
                         float a, float b, float c, float* work = nullptr);
void MeterSpectrumPeak(EffectMeter* meter, const float* spectrum, int32_t count, float* state,
                       float* work = nullptr);

// The FftWork array that holds the spectrum display's curve.
constexpr int32_t kFftDisplayCurve = 0;
// len/2 values of analysis into the bridge's "Analysebuffer" and len/2 of curve into the
// display curve; nothing without that buffer. 1 copied, 0 not. The spectrum view redraws
// from them on its timer.
int32_t CopyAnalysisToDisplay(int32_t len, const float* curve, const float* analysis, int32_t* status,
                              CDSPAEngine* engine);

// Called once per processed block; the caller clears `armed` for each new block and reads
// `fired`.
struct DisplayThrottle {
    int32_t counter = 0;
    int32_t limit = 0;   // ThrottleCounter's limit
    int32_t length = 0;  // ThrottleByLoad's length
    int32_t fired = 0;
    int32_t armed = 0;
};
int32_t ThrottleCounter(DisplayThrottle& t);
// The interval follows the playback load in percent (the caller reads it).
int32_t ThrottleByLoad(DisplayThrottle& t, float scale, float playbackLoad);
