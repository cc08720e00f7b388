#pragma once
// Filter design shared by the band filters, the multiband engines, the convolution and the
// effect dialogs: an equiripple low-pass by the Remez exchange, a windowed-sinc low-pass, a
// centred Hamming window, the shaping curves that colour a convolution impulse, five
// measures over sampled response curves, and the single-sample equalizer steps and the
// magnitude spectrum that the response measurement runs on.
//
// Frequencies of the Remez design and the windowed sinc are normalised to the sample rate
// (0.5 = half the rate); the shaping curves take Hz. A shaping curve is n + 1 floats, one
// gain per bin of an n-bin half spectrum.
//
// thread: any but audio for the designers (they allocate work arrays); the steps, the
// magnitude spectrum of a prepared size and the measures allocate nothing.
#include <cstdint>

// An equalizer band record (60 bytes); the response code writes b0, b1, b2, (not the
// fourth), a1, a2; the first-order shelves b0 = 1 and the all-pass coefficient in b1 and b2.
struct ShelfBand {
    float coeffs[15] = {};
};
static_assert(sizeof(ShelfBand) == 60);

// One band of an equalizer design request.
struct EqBandRequest {
    float gainDb = 0.0f;
    float frequency = 0.0f;
    float width = 0.0f;
    int32_t type = 0;
};

// States of the single-sample steps; first = 0 resets the state before the sample.
struct BiquadStepState {
    float w1 = 0.0f, w2 = 0.0f;
};
struct ShelfStepState {
    float x1 = 0.0f, y1 = 0.0f;
};
// Direct form II: w = x - a1 w1 - a2 w2, y = b0 w + b1 w1 + b2 w2.
float BiquadStep(BiquadStepState& s, int32_t first, float x, float b0, float b1, float b2, float a1, float a2);
// First-order shelves in all-pass form (coefficient c, h0 = V - 1) on x * inputGain.
float HighShelfStep(ShelfStepState& s, int32_t first, float x, float inputGain, float ignored, float c, float h0);
float LowShelfStep(ShelfStepState& s, int32_t first, float x, float inputGain, float ignored, float c, float h0);
// Forward real FFT of n floats in place (n + 2 floats), then |X[k]| / n of bins 0..n/2 in
// the first n/2 + 1 floats, the rest zeroed.
void RealFftMagnitude(float* buffer, int32_t n);

// Equiripple low-pass: bands {0, pass} and {stop, 0.5}, weights 2 and 1. Edges below 1e-7
// take 0.005 and 0.1; the tap count is kept to 2..500 (taps holds the kept count).
// Answers the number of taps designed, 0 when nothing was written.
int32_t DesignRemezLowpass(float* taps, int32_t tapCount, double passEdge, double stopEdge);
// kind 1 band-pass (even symmetry), 2 differentiator, other kinds Hilbert transformer.
// Answers 1 when taps were written.
int32_t RemezFir(float* taps, int32_t tapCount, int32_t bandCount, const double* bands, const double* desired,
                 const double* weights, int32_t kind);
// Taps sum to 0.9999.
void WindowedSincLowpass(float* taps, int32_t n, double cutoff);
void WindowedSincLowpassMid(float* taps, int32_t n, double edgeA, double edgeB);
// Writes 2n + 1 floats centre[-n .. n].
void MakeHammingWindow(float* centre, int32_t n);

void ShapeSpectrumCurve(float highPercent, float lowPercent, float* curve, int32_t transformLength, int32_t form,
                        float sampleRate, ShelfBand* highBand, ShelfBand* lowBand);
// kind 1 low-pass, 2 high-pass (second order), 3 high shelf, 4 low shelf (first order);
// combine 1 multiplies the curve by the measured magnitudes, 0 adds them. n must make 2n a
// power of two.
void FilterResponseCurve(float frequency, float gainDb, int32_t kind, float* curve, int32_t n, int32_t limit,
                         float sampleRate, int32_t combine, ShelfBand* band);

// Curve measures over n floats (results as floating-point indices).
double FindRiseToHalfPower(const float* values, int32_t n, float floor);
// values holds at least n + 2 floats.
double FindFallToHalfPower(const float* values, int32_t n, float floor);
double FindPeakRegionCentre(const float* values, int32_t n);
double FindCrossingCentre(const float* first, const float* second, int32_t n);
void FillEnvelopeExtremes(const float* values, float* out, int32_t n);
