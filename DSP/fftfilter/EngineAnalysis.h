#pragma once
// The analysis side of an engine context's FFT filter: the average magnitude spectrum of a
// range into the target of the filter mode (the FFT filter's "analyse_temp" for the static
// filter, the dynamic filter's start and end analyses), the curve reset from an analysis, the
// display resampling between FFT sizes and the folded noise print of the filterbank modes.
// Spectra are floats per bin on the 16-bit scale, divided by N and times 100, never below 1.
//
// thread: ui (they allocate and plan); the DSP lock is taken only where a playing filter
// reads what they write.
#include <cstdint>

#include "DSP/fftfilter/SpectralFilterEngine.h"

struct CDSPAEngine;

// FftWork arrays of the static match target and the dynamic filter's analyses, curves and
// targets (N/2 + 1 floats each, made on demand).
constexpr int32_t kFwMatchTarget = 9, kFwDynStartAnalysis = 10, kFwDynStartCurve = 11, kFwDynStartTarget = 12,
                  kFwDynEndAnalysis = 13, kFwDynEndCurve = 14, kFwDynEndTarget = 15;

// The static analysis and the filter curve: the bound filter's curves 13 and 10 (the engine's
// own without one).
constexpr int32_t kFwStaticAnalysis = 100, kFwFilterCurve = 101;

// The array of `which` (kFw*) of at least `floats`; made on demand for the FftWork arrays.
// Null when there is none.
float* EngineFftArray(CDSPAEngine& e, int32_t which, int32_t floats);
// The analysis target of the setup's filter mode (1 static, 2 dynamic start, 3 dynamic end).
float* AnalysisTargetOf(CDSPAEngine& e, int32_t filterMode);

// `length` samples of one channel from `start` (read reads within totalLength) added into the
// filter mode's target by the setup's resolution and taper, floored at 1.0; unless
// fftWork.accumulate (the first of two channel passes) averaged over the blocks (both passes'
// blocks after a second pass of channel mode 3, `channels` 2), scaled by 100/N and the spectrum
// range ("SpektrMin", "SpektrMax") updated. The target is cleared first unless this is the
// second of two passes. A cancelled pass averages over the blocks it did. 1 done, 0 when the
// target, the frame or the reading failed.
int32_t AnalyseSpectrum(CDSPAEngine& e, SpectralSampleReader read, void* context, int64_t start, int64_t length,
                        int64_t totalLength, int32_t progressA, int32_t channels);

// frame: n + 2 floats, transformed in place; out[k] = re^2 + im^2 for k = 0..n/2.
void PowerSpectrum(float* frame, int32_t n, float* out);

// The RMS power spectrum of a noise sample of `length` samples (length2: the second length
// argument of the long window modes) through the folded window of denoiseSetup's window mode
// into out (N/2 floats, added; then the root of the frames' mean x 3). denoiseWork.frames
// holds the frame count. 0 for a window mode outside the table (2, 3, 4, 7, 8, 10), a size that
// is no FFT size, or a failed read.
int32_t AnalyseNoisePrintFolded(CDSPAEngine& e, SpectralSampleReader read, void* context, int64_t length,
                                int64_t length2, float* out);

// Two spectra of FFT size fftWork.workSize mapped onto fftSetup's size: bins repeated going up,
// averaged going down; the same size changes nothing.
void ResampleDisplaySpectrum(CDSPAEngine& e, const float* spectrumA, const float* spectrumB, float* outB,
                             float* outA);

// The analysis becomes the target and the curve flat (1.0) for the active filter mode, over
// the first curveSize / 2 bins.
void ResetCurveFromAnalysis(CDSPAEngine& e, int32_t curveSize);
