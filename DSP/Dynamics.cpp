/*
 * Turns settings given in dB, milliseconds and ratio into sample counts, thresholds and the
 * straight line of the gain curve, then evaluates that curve for one level. DynamicsStaticGain
 * mixes derived values such as knee and slope with the work copies, so both must come from the
 * same settings before it is asked.
 */
#include "DSP/Dynamics.h"

#include <cmath>

void UpdateDynamicsCoefficients(DynamicsRecord& r, int32_t rate, bool floatSamples, bool playing) {
    const float full = floatSamples ? 1.0f : 32767.0f;
    if (rate <= 0) rate = 44100;
    // The factor 2 counts both interleaved channels: 10 ms at 44100 Hz gives 882 samples.
    r.attackSamples = 2.0f * float(rate) * r.attackMs / 1000.0f;
    r.releaseSamples = 2.0f * float(rate) * r.releaseMs / 1000.0f;
    const float t = std::pow(10.0f, r.thresholdDb / 20.0f);
    r.threshold = t * full;
    r.gateThreshold = std::pow(10.0f, r.gateDb / 20.0f) * full;
    const float ratio = r.ratio != 0.0f ? r.ratio : 1.0f;
    switch (r.type) {
    case 1: r.lowGain = ratio, r.p = t, r.knee = t / ratio; break;
    case 2: r.lowGain = 1.0f / ratio, r.p = t / ratio, r.knee = t; break;
    case 4:
    case 6: r.lowGain = 1.0f, r.p = 1.0f, r.knee = 1.0f; break;
    default: r.lowGain = 1.0f, r.p = t, r.knee = t; break;  // 3, 5, 7
    }
    // The line runs from (knee, p) to (1, 1), and 1.00001 keeps the divisor above zero at knee 1.
    // Type 1 with t 0.1 and ratio 2 has knee 0.05 and slope about 0.947.
    r.slope = (r.type == 4 || r.type == 6) ? 0.0f : (1.0f - r.p) / (1.00001f - r.knee);
    r.offset = 1.0f - r.slope;
    r.maximizerGain = r.type == 5 ? 1.0f / std::pow(10.0f, (r.thresholdDb + 0.1f) / 20.0f) : 1.0f;
    const int32_t previousLength = r.blockLength;
    r.blockLength = int32_t(std::fmin(r.attackSamples, r.releaseSamples));
    TakeDynamicsSettings(r);
    if (!playing) {
        r.blockPeak = r.previousPeak = r.lookaheadMark = 0.0f;
        r.countdown = previousLength;
        r.gain = 1.0f;
        r.gainStep = 0.0f;
    }
}

void ResetDynamicsState(DynamicsRecord& r) {
    r.blockPeak = r.previousPeak = 0.0f;
    // The mark -1 makes ApplyLookAheadGain run its detector over the look-ahead before the first
    // output sample.
    r.lookaheadMark = -1.0f;
    r.countdown = r.blockLength;
    r.gain = 1.0f;
    r.gainStep = 0.0f;
}

void TakeDynamicsSettings(DynamicsRecord& r) {
    r.workType = r.type, r.workDistortionOn = r.distortionOn;
    r.workRatio = r.ratio, r.workGateDb = r.gateDb, r.workThresholdDb = r.thresholdDb;
    r.workOutputGainDb = r.outputGainDb;
}

float DynamicsStaticGain(const DynamicsRecord& r) {
    if (r.workGateDb > -100.0f && r.blockPeak < r.gateThreshold) return 0.0f;
    const float l = r.level, q = r.knee;
    const float m = r.workType == 5 ? r.maximizerGain : 1.0f;
    // Silence leaves here too, before the divisions by l.
    if (l <= q) return r.lowGain * m;
    switch (r.workType) {
    case 3:
    case 5: return q / l * m;
    case 7: {
        const float ratio = r.workRatio != 0.0f ? r.workRatio : 1.0f;
        if (q >= 1.0f) return q / l;
        return (q + (l - q) / ((1.0f - q) * ratio)) / l;
    }
    default: return (r.slope * l + r.offset) / l;
    }
}
