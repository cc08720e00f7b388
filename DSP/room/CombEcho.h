#pragma once
// The comb-delay test echo ("DSP 7"): twelve parallel feedback combs (or all-passes) whose
// delays spread over 1.5 times a base delay, the combs first..end-1 summed at 1 / (end - first).
// Of n samples from `start`, the D[11] before the start prime the combs and the first
// n - 3 D[11] are replaced; the rest keeps its samples.
//
// thread: any; allocates its lines on the calling thread.
#include <cstdint>
#include <vector>

struct CombEchoSettings {
    int32_t delay = 185;       // D0, at least 1
    float feedback = 0.9595f;  // f
    int32_t algorithm = 1;     // 1 comb, 2 all-pass, 3 silent
    int32_t from = 0, to = 12;  // combs used, within 0..12
};

constexpr int32_t kCombCount = 12;
// D[m] = trunc((1 + m / 22) D0), g[0] = f, g[m] = sign(f) |f|^(D[m] / D0) + 0.024.
void CombEchoDelays(const CombEchoSettings& s, int32_t delays[kCombCount], float gains[kCombCount]);

// The echo over samples[0 .. count) of one channel (16-bit values), in place: samples[0] is
// D[11] before the range, count = D[11] + n. Sums saturate to 16 bits. The samples replaced
// (n - 3 D[11] from the range's start), -1 without memory, 0 when the range is too short.
int32_t ProcessCombEcho(const CombEchoSettings& s, int16_t* samples, int32_t count);

// The lines of one run made beforehand, so that a run on them allocates nothing (the preview
// runs on the playback thread). Reserve: false without memory.
struct CombEchoWork {
    std::vector<float> history;
    std::vector<float> combs[kCombCount];
    bool Reserve(const CombEchoSettings& s);
};
// ProcessCombEcho on reserved lines (cleared first); -1 when they are too short for s.
int32_t ProcessCombEchoWith(const CombEchoSettings& s, CombEchoWork& work, int16_t* samples, int32_t count);
