#pragma once
// The dynamics record: one compressor, expander, limiter, gate or maximizer with its
// working values and running state, and the static gain law. The playback's dynamics and
// the dynamics effects share it.
#include <cstdint>

struct DynamicsRecord {
    float attackMs = 50.0f;
    float releaseMs = 150.0f;
    float thresholdDb = -10.0f;
    float ratio = 1.0f;
    float gateDb = -100.0f;  // -100 or less: no gate
    int32_t distortionOn = 0;
    int32_t distortionAmount = -20;
    int32_t type = 1;  // law 1..7
    // Working values.
    float attackSamples = 0, releaseSamples = 0;  // interleaved samples
    float threshold = 0, gateThreshold = 0;       // on the full scale
    float lowGain = 1, p = 1, knee = 1, slope = 0, offset = 1;
    // State.
    float blockPeak = 0, previousPeak = 0;
    float lookaheadMark = -1.0f;  // -1 until primed since the last reset; then the older peak
    float level = 0;              // normalised level fed to the law
    float maximizerGain = 1;
    float gain = 1, gainStep = 0;
    int32_t blockLength = 0;  // min(attackSamples, releaseSamples)
    int32_t countdown = 0;
    int16_t* distortionTable = nullptr;  // built by the distortion curve's owner
    float outputGainDb = 0;
    uint32_t meterFlags = 0;
};

// Recomputes the working values for the rate and the sample format (full scale 1.0 for
// float, 32767 for 16-bit); while playback is not running it also resets the state. The
// distortion table is left to its builder.
void UpdateDynamicsCoefficients(DynamicsRecord& r, int32_t rate, bool floatSamples, bool playing);
void ResetDynamicsState(DynamicsRecord& r);
// The gain for r.level (0 when the gate is on and blockPeak lies below it).
float DynamicsStaticGain(const DynamicsRecord& r);
