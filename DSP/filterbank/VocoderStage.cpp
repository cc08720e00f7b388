/*
 * Turns one modulator frame into a gain per bin and multiplies the carrier's bins by it. The
 * envelope passes through env, with scratch as the target of each reshaping step before it is
 * copied back. VocoderMemory carries the time-smoothed envelope from frame to frame, so each
 * channel's frames must arrive in order.
 */
#include "DSP/filterbank/VocoderStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/SpectralCurves.h"

float VocoderTimeSmoothing(float smoothTime) {
    // The two pieces meet at 0.9 for 90; 100 gives 0.9 + 10/130 = 0.977, still below 1, so the
    // envelope keeps following its input.
    return smoothTime <= 90.0f ? smoothTime * 0.01f : 0.9f + (smoothTime - 90.0f) / 130.0f;
}

void VocodeBins(float* modulator, const float* carrier, int32_t n, const VocoderSettings& s, const float* curve,
                VocoderMemory& m, float* env, float* scratch) {
    if (!modulator || !carrier || !env || !scratch || !m.memory || !m.tilt || n < 16 || n > kVocoderMaxFft) return;
    const int32_t half = n / 2;
    for (int32_t k = 0; k < half; ++k)
        env[k] = 0.005f * std::sqrt(modulator[2 * k] * modulator[2 * k] + modulator[2 * k + 1] * modulator[2 * k + 1]);
    std::fill(env + half, env + n + 2, 0.0f);
    env[0] = env[1] = env[2] = 0.000001f;

    // A width of 75 gives 12.5, passed on as 12; 0 gives 50; widths from 98 up end at 1 and skip
    // the smoothing.
    float j = (100.0f - s.smoothingWidth) * 0.5f;
    if (j < 1.0f || j > 50.0f) j = 1.0f;
    if (j > 1.0f) {
        std::fill(scratch, scratch + n + 2, 0.0f);
        SmoothCurveGrowing(env, scratch, n, int32_t(j));
        std::memcpy(env, scratch, sizeof(float) * size_t(half));
    }
    const float formant = std::pow(2.0f, s.formant / 12.0f);
    if (formant != 1.0f) {
        std::fill(scratch, scratch + n + 2, 0.0f);
        StretchCurveLinear(0, n, env, scratch, formant);
        std::memcpy(env, scratch, sizeof(float) * size_t(half));
    }
    if (s.shiftFilter != 0.0f) {
        // A shift of 50 gives offset -25, so bin 100 takes the envelope of bin 75; sources outside
        // 1..half - 1 give 0.
        const int32_t offset = int32_t(-0.5f * s.shiftFilter);
        for (int32_t i = 0; i < half; ++i) {
            const int32_t from = i + offset;
            scratch[i] = from >= 1 && from <= half - 1 ? env[from] : 0.0f;
        }
        std::memcpy(env, scratch, sizeof(float) * size_t(half));
    }
    if (m.reset) {
        for (int32_t i = 0; i < half; ++i) {
            // Seeding the memory with this envelope makes the smoothing below return it unchanged
            // on the first frame.
            m.memory[i] = env[i];
            // Rises from 0 dB at bin 0 towards 55 dB at bin half, so it depends on n and must be
            // rebuilt when n changes.
            m.tilt[i] = float(std::pow(10.0, 0.05 * 55.0 * i / half));
        }
        m.reset = 0;
    }
    const float a = VocoderTimeSmoothing(s.smoothTime);
    for (int32_t i = 0; i < half; ++i) env[i] = m.memory[i] = a * m.memory[i] + (1.0f - a) * env[i];

    // The gate reads bins 20..199, envelope values only from n = 400 on.
    if (s.ampSmooth > 0.0f && n >= 400) {
        float level = 1.0f;
        for (int32_t i = 20; i < 200; ++i) level += env[i];
        level /= 90.0f;
        // At ampSmooth 100, g is 0.6 and knee 2.3305; both upper pieces give 2.3605 at level 0.6,
        // so the gain has no jump there.
        const float g = s.ampSmooth * 0.001f * 5.0f + 0.1f;
        const float knee = 4.0f * g - 0.0395f - 0.05f * g;
        const float y = level < 0.01f ? 0.05f * level : level < g ? 4.0f * level - 0.0395f : 0.05f * level + knee;
        const float scale = 2.0f * y / (knee + 0.05f);
        for (int32_t i = 0; i < half; ++i) env[i] *= scale;
    }
    for (int32_t i = 0; i < half; ++i) {
        // The cap of 3.5 applies before the filter curve, which can still raise the gain beyond
        // it.
        const float o = std::min(3.5f, m.tilt[i] * env[i]) * (curve ? curve[i] : 1.0f);
        modulator[2 * i] = carrier[2 * i] * o;
        modulator[2 * i + 1] = carrier[2 * i + 1] * o;
    }
}
