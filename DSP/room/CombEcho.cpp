/*
 * Runs one channel of 16-bit samples through parallel feedback combs or all-passes and writes
 * their average back in place. CombEchoDelays turns the settings into delays and gains,
 * CombEchoWork::Reserve sizes the delay lines from them, and ProcessCombEchoWith filters on those
 * lines. ProcessCombEcho does both steps with lines of its own. A work object must have been
 * reserved for delays at least as long as those of the run.
 */
#include "DSP/room/CombEcho.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// A delay of at least 1 keeps the division in the gains and the modulo on the slots defined.
CombEchoSettings Clamped(CombEchoSettings s) {
    s.delay = std::max(s.delay, 1);
    s.from = std::clamp(s.from, 0, kCombCount);
    s.to = std::clamp(s.to, 0, kCombCount);
    return s;
}

}  // namespace

void CombEchoDelays(const CombEchoSettings& in, int32_t delays[kCombCount], float gains[kCombCount]) {
    const CombEchoSettings s = Clamped(in);
    const double sign = s.feedback < 0 ? -1.0 : 1.0, f = std::fabs(double(s.feedback));
    for (int32_t m = 0; m < kCombCount; ++m) {
        // A delay of 185 gives 193 for m = 1 and 277 for m = 11; the delays never shrink with m,
        // so the last is the longest.
        delays[m] = m == 0 ? s.delay : int32_t((1.0 + m / 22.0) * s.delay);
        gains[m] = m == 0 ? s.feedback : float(sign * std::pow(f, double(delays[m]) / s.delay) + 0.024);
    }
}

bool CombEchoWork::Reserve(const CombEchoSettings& in) {
    const CombEchoSettings s = Clamped(in);
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(s, d, g);
    try {
        history.resize(size_t(d[kCombCount - 1]));
        for (int32_t k = 0; k < kCombCount; ++k) combs[k].resize(size_t(d[k]));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t ProcessCombEcho(const CombEchoSettings& s, int16_t* samples, int32_t count) {
    CombEchoWork work;
    if (!work.Reserve(s)) return -1;
    return ProcessCombEchoWith(s, work, samples, count);
}

int32_t ProcessCombEchoWith(const CombEchoSettings& in, CombEchoWork& work, int16_t* samples, int32_t count) {
    const CombEchoSettings s = Clamped(in);
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(s, d, g);
    const int32_t longest = d[kCombCount - 1];
    // count is the range's n plus the D[11] priming samples: n - 2 D[11] iterations.
    const int64_t iterations = int64_t(count) - 3 * int64_t(longest);
    // With a delay of 185 and 2000 samples there are 2000 - 831 = 1169 iterations; the first 277
    // only fill the history, which leaves 892 samples replaced.
    if (!samples || iterations <= longest) return 0;
    std::vector<float>& history = work.history;
    std::vector<float>* combs = work.combs;
    if (history.size() < size_t(longest)) return -1;
    std::fill(history.begin(), history.end(), 0.0f);
    for (int32_t k = 0; k < kCombCount; ++k) {
        if (combs[k].size() < size_t(d[k])) return -1;
        std::fill(combs[k].begin(), combs[k].end(), 0.0f);
    }
    const float scale = s.to > s.from ? 1.0f / float(s.to - s.from) : 0.0f;
    int32_t at = 0;                    // the history's slot
    int32_t pos[kCombCount] = {};      // each comb's slot
    int32_t replaced = 0;
    for (int64_t i = 0; i < iterations; ++i) {
        const float x = samples[i];
        if (i < longest) {
            history[size_t(at)] = x;
            at = (at + 1) % longest;
            continue;
        }
        // x[n - D[k]] and w_k[n - D[k]] before anything is stored.
        float taps[kCombCount];
        // The slot at holds the oldest sample, so a tap of the longest delay reads it just before
        // it is overwritten; 2 * longest keeps the index positive.
        for (int32_t k = 0; k < kCombCount; ++k) taps[k] = history[size_t((at - d[k] + 2 * longest) % longest)];
        history[size_t(at)] = x;
        at = (at + 1) % longest;
        float sum = 0.0f;
        for (int32_t k = 0; k < kCombCount; ++k) {
            const float c = combs[size_t(k)][size_t(pos[k])];
            float w = taps[k];
            if (k >= s.from && k < s.to && s.algorithm != 3) {
                w = taps[k] + g[k] * c;
                // The all-pass form works out to (z^-D - g) / (1 - g z^-D), which passes every
                // frequency at equal level.
                const float y = s.algorithm == 2 ? (1.0f - g[k] * g[k]) * w - g[k] * x : w;
                sum += scale * y;
            }
            combs[size_t(k)][size_t(pos[k])] = w;
            pos[k] = (pos[k] + 1) % d[k];
        }
        // The output lands where its input came from.
        samples[i] = int16_t(std::clamp(int32_t(sum), -32768, 32767));
        ++replaced;
    }
    return replaced;
}
