#pragma once
// The vocoder's frame rule: the modulator's spectral envelope, smoothed across frequency,
// formant- and frequency-shifted, smoothed in time, gated by level and tilted, imposed on the
// carrier's spectrum times the filter curve. Both frames are transformed (n + 2 floats).
//
// thread: any; no allocation.
#include <cstdint>

struct VocoderSettings {
    float smoothTime = 10;       // "SmoothTime" 0..100
    float ampSmooth = 0;         // "AmpSmooth": the level gate, off at 0 or below
    float smoothingWidth = 75;   // "GlaettungFilter" 0..100
    float formant = 0;           // "Formant", semitones
    float shiftFilter = 0;       // "ShiftFilter", bins x 2
};

// The envelope memory of one channel and the shared tilt; reset 1 rebuilds both from the
// next frame's envelope.
struct VocoderMemory {
    float* memory = nullptr;  // n/2
    float* tilt = nullptr;    // n/2
    int32_t reset = 1;
};

constexpr int32_t kVocoderMaxFft = 2048;

// The result replaces modulator. env and scratch: n + 2 floats of work. curve: n/2 gains or
// null. Frames above kVocoderMaxFft pass unchanged.
void VocodeBins(float* modulator, const float* carrier, int32_t n, const VocoderSettings& s, const float* curve,
                VocoderMemory& m, float* env, float* scratch);
// The time smoothing factor m of "SmoothTime".
float VocoderTimeSmoothing(float smoothTime);
