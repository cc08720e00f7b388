#pragma once
// Building blocks of sample-rate conversion: a cascade of identical second-order
// Butterworth low-pass sections that designs itself for the conversion factor (anti-alias
// before a rate goes down, anti-image after it goes up), and the fixed biquad cascades of
// the oversampling interpolator.
//
// thread: any (one thread per record at a time). Filtering is real-time safe; Init and the
// design allocate or compute coefficients and are not. Records are plain and owned by the
// caller; Free releases what Init took.
#include <cstdint>

// A cascade of second-order sections in direct form II transposed. Coefficients are single
// precision (b0, b1, b2, a0, a1, a2 per section); the running state is double so that the
// narrow, high-order oversampling filter keeps its noise floor.
struct BiquadCascade {
    int32_t bc_Sections;
    float* bc_Coeffs;   // bc_Sections × 6
    double* bc_State;   // bc_Sections × 2 per channel
    int32_t bc_Channels;
};

// 1, or 0 when memory could not be had (the cascade is then empty and passes nothing).
int32_t InitBiquadCascade(BiquadCascade* cascade, int32_t sections, int32_t channels);
void FreeBiquadCascade(BiquadCascade* cascade);
void ClearBiquadState(BiquadCascade* cascade);
// In place over count samples of one channel (its own state).
void RunBiquadCascade(BiquadCascade* cascade, float* samples, int32_t count, int32_t channel);

struct LowpassCascade {
    uint8_t lc_Adaptive;   // 1 after init: redesign when the factor moves
    float lc_Tolerance;    // relative change of the factor that triggers a redesign
    int32_t lc_Sections;   // 0 at init means 4
    float lc_Designed;     // 0: nothing designed yet
    uint8_t lc_Active;     // a real low-pass is designed (factor above 1)
    BiquadCascade lc_Filter;
};

// Sections and tolerance are taken from the record (0 sections means 4). 1, or 0 without memory.
int32_t InitLowpassCascade(LowpassCascade* cascade);
void FreeLowpassCascade(LowpassCascade* cascade);
// Factor ≤ 1: identity sections; above 1: a Butterworth pair at the output's Nyquist frequency
// (input Nyquist / factor) copied into every section. The state starts again from silence.
void DesignLowpassCascade(double factor, LowpassCascade* cascade);
// In place; redesigns when |(factor − designed)/(factor + designed)| exceeds the tolerance
// (always on the first call), filters only while active.
void FilterLowpassCascade(float* samples, int32_t count, double factor, LowpassCascade* cascade);

// The oversampling filters of the interpolator: L = 3 (two sections), L = 20 (eight).
// Null for any other L; *sections receives the section count.
const float* OversamplingFilter(int32_t L, int32_t* sections);
