#pragma once
// The per-frame gain rules of the spectral filterbank: the dehisser, the compound of FFT
// filter and dehisser, the static FFT filter and its four morphing forms. Every rule works on
// one transformed frame of n real samples (n + 2 floats, (re, im) of bins 0..n/2); the
// filterbank transforms before and after, so a rule only changes bins.
//
// thread: any; no allocation (work arrays come from the caller, n/2 + 1 floats each).
#include <cstdint>

// The dehisser's settings (and the compound's, read through its own names).
struct DehissSettings {
    float strength = 0;     // 0..100
    float reductionDb = 0;  // the floor in dB
    int32_t bypass = 0;     // the dehisser's own bypass
    int32_t fftBypass = 1;  // the FFT filter's bypass
    int32_t removed = 0;    // 1: output only what the dehisser would take away
};

// Threshold c, minimum gain d and e = 1 - d of the dehisser.
struct DehissLaw {
    float c = 0, d = 1, e = 0;
};
DehissLaw DehissLawOf(float strength, float reductionDb);

// dehisser rule: with curveEditor 0 only the dehisser gain (bypass honoured); with 1 the
// filter curve and the gain combined by the two bypasses. curve: n/2 gains or null (1.0).
void DehissBins(float* frame, int32_t n, const DehissSettings& s, const float* curve, int32_t curveEditor,
                float* workA);
void CompoundBins(float* frame, int32_t n, const DehissSettings& s, const float* curve, float* workA);

// The curves of the FFT filter's rules; arrays of n/2 floats, the analyses floored at 1.0.
struct FilterCurves {
    int32_t editMode = 2;  // 2 filter curve, 3 spectral match; others apply nothing
    const float* curve = nullptr;
    const float* matchTarget = nullptr, *matchAnalysis = nullptr;
    const float* startCurve = nullptr, *endCurve = nullptr;
    const float* startTarget = nullptr, *startAnalysis = nullptr;
    const float* endTarget = nullptr, *endAnalysis = nullptr;
};
// The dynamic rules' morph: T frames from start to end; t the frame number (1 at the start).
struct Morph {
    float frames = 0;
    float frame = 1;
};

void FilterBinsStatic(float* frame, int32_t n, const FilterCurves& c);
// dynamicMode 1 crossfade, 2 crossfade toward the shifted end curve, 3 the start curve
// shifted toward the end curve's peak, 4 the polar form. T <= 0 holds the start curve.
void FilterBinsDynamic(float* frame, int32_t n, int32_t dynamicMode, const FilterCurves& c, const Morph& m,
                       float* workA, float* workB);
// The peak shift of modes 2 and 3: t (pS - pE) / T to the nearest integer.
int32_t MorphShift(int32_t peakStart, int32_t peakEnd, const Morph& m);
