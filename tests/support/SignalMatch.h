#pragma once
// How closely a decoded file follows its source: the signal-to-error ratio of lossy codecs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kortest {

// The ratio in dB of `want` to the error of `got` (both interleaved with `channels`) over the
// middle three quarters, at the lag of `got` (0 .. maxLag frames) that fits a window there best.
inline double BestSnr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int32_t channels,
                      int32_t maxLag) {
    const int64_t frames = int64_t(want.size()) / channels;
    const int64_t from = frames / 8, to = frames * 7 / 8;
    auto error = [&](int32_t lag, int64_t a, int64_t b) {
        double err = 0;
        for (int64_t i = a * channels; i < b * channels; ++i) {
            const double d = double(want[size_t(i)]) - got[size_t(i + lag * channels)];
            err += d * d;
        }
        return err;
    };
    int32_t best = 0;
    double least = -1;
    for (int32_t lag = 0; lag <= maxLag && (to + lag) * channels <= int64_t(got.size()); ++lag) {
        const double e = error(lag, from, std::min(to, from + 1024));
        if (least < 0 || e < least) least = e, best = lag;
    }
    if (least < 0) return -100;
    double sig = 0;
    for (int64_t i = from * channels; i < to * channels; ++i) sig += double(want[size_t(i)]) * want[size_t(i)];
    return 10 * std::log10(sig / std::max(error(best, from, to), 1.0));
}

}  // namespace kortest
