#pragma once
// The interpolation kernel of sample-rate conversion: each input sample is stuffed with
// L − 1 zeros and low-passed (IIR oversampling by L = 3 or 20), and every output is read off
// the oversampled signal by five-point Lagrange interpolation from tables quantised to
// 1/4000 of an oversampled sample. The factor is input samples per output sample.
//
// Positions are kept as a base plus a count of outputs times the step; counts are 64-bit so
// streams of any length keep their place. Output k sits two oversampled samples behind its
// position (the Lagrange window's centre), plus the oversampling filter's delay.
//
// thread: any (one thread per record at a time). The Interpolate… calls are real-time safe;
// InitInterpolator allocates. Failures: InitInterpolator gives 0 and leaves an empty record,
// with which the kernels make nothing.
#include <cstdint>

#include "DSP/resample/LowpassCascade.h"

constexpr int32_t kLagrangePoints = 4000;
constexpr int32_t kMaxCarry = 10;

// W−2 … W+2 for t = k / 4000, built once per process on first use.
struct LagrangeTables {
    float lt_W[5][kLagrangePoints];
};
const LagrangeTables& BuildLagrangeTables();

struct OversampledInterpolator {
    int32_t oi_L;
    double oi_Factor;    // current factor; 0 = not yet set
    double oi_Step;      // L × factor, oversampled samples per output
    double oi_Base;      // position of output number oi_Count … see above
    int64_t oi_Count;    // outputs made since the base
    int64_t oi_Produced; // index of the last oversampled sample made, −1 at init
    float* oi_Buffer;    // L + 4: four history samples, then the L newest
    BiquadCascade oi_Filter;
    uint8_t oi_Pending;  // an output whose input ran out: finished first on the next call
    int64_t oi_PendingPos;
    int32_t oi_PendingIndex;
    double oi_GlideStep;  // step change per output while a factor change glides in
    double oi_GlideTarget;
    int32_t oi_Gliding;
    uint8_t oi_Carry;     // exact-count kernel: inputs left over from the last call
    int32_t oi_Carried;
    float oi_CarryData[kMaxCarry];
};

// (3, 4, 0): the two-section filter; (20, 8, 8): the eight-section one. 1, or 0 for another
// shape or without memory.
int32_t InitInterpolator(int32_t L, int32_t filterKind, int32_t filterVariant, OversampledInterpolator* interpolator);
void FreeInterpolator(OversampledInterpolator* interpolator);

// Outputs made (at most maxOut). Input that runs out in the middle of an output leaves it
// pending for the next call. A changed factor glides in over the rest of the call.
int32_t InterpolateMono(const float* in, int32_t inCount, float* out, int32_t maxOut, double factor,
                        OversampledInterpolator* interpolator);
// Both channels on the left interpolator's positions.
int32_t InterpolateStereo(const float* inLeft, const float* inRight, int32_t inCount, float* outLeft, float* outRight,
                          int32_t maxOut, double factor, OversampledInterpolator* left,
                          OversampledInterpolator* right);
// Exactly outCount outputs; input is taken from the carry first, then from the inputs (silence
// past inCount); the last ≤ 10 inputs not consumed are carried into the next call. A changed
// factor takes effect at once.
int32_t InterpolateStereoExact(const float* inLeft, const float* inRight, int32_t inCount, float* outLeft,
                               float* outRight, int32_t outCount, double factor, OversampledInterpolator* left,
                               OversampledInterpolator* right);
// floor(outCount × factor − carried + 2), at least 0: the inputs to supply for outCount outputs.
int32_t InputFramesForOutput(int32_t outCount, double factor, const OversampledInterpolator* left);
