/*
 * Finds clipped runs in interleaved audio, rebuilds them in place, and stores the settings for it.
 * DeclipBlock takes the channels one after another through DeclipChannel, which lists the runs and
 * hands each one that is short enough to Interpolate. That fits a linear predictor with
 * LevinsonDurbin and gets the lost samples from SolveBandedToeplitz; if either fails, the samples
 * stay as they were. The repair code works from the settings passed in, while the preset functions
 * work on the shared g_Declip.
 */
#include "DSP/restore/Declip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

DeclipSettings g_Declip;

// a[0] = 1 and a[1..p] of the prediction-error filter by Levinson-Durbin over the
// autocorrelation r[lag] (r[0] > 0). False when the model is not stable.
bool LevinsonDurbin(std::vector<double> r, int32_t p, std::vector<double>& a) {
    // Pure silence around the gap ends here, as err would be 0 and is divided by below.
    if (r[0] <= 0) return false;
    // A floor 60 dB down keeps the model of a few pure tones well posed.
    r[0] *= 1.0 + 1e-6;
    a.assign(size_t(p) + 1, 0.0);
    a[0] = 1;
    double err = r[0];
    std::vector<double> prev;
    for (int32_t i = 1; i <= p; ++i) {
        double acc = r[size_t(i)];
        for (int32_t j = 1; j < i; ++j) acc += a[size_t(j)] * r[size_t(i - j)];
        // With r = {1, 0.5} and p = 1, k is -0.5, a becomes {1, -0.5} and err 0.75, leaving the
        // tiny floor aside.
        const double k = -acc / err;
        if (std::fabs(k) >= 1) return false;
        // The update reads a from both ends, so it needs the values from before this step.
        prev = a;
        for (int32_t j = 1; j < i; ++j) a[size_t(j)] = prev[size_t(j)] + k * prev[size_t(i - j)];
        a[size_t(i)] = k;
        err *= 1 - k * k;
    }
    return true;
}

// Solves the banded symmetric positive system M y = b (M[i][i + d] = band[d], Toeplitz) by a
// banded Cholesky factorisation.
bool SolveBandedToeplitz(const std::vector<double>& band, std::vector<double>& b) {
    const int32_t n = int32_t(b.size());
    const int32_t p = int32_t(band.size()) - 1;
    // L stored by rows: L[i][j] for j in i-p..i at L[i * (p + 1) + (j - i + p)].
    std::vector<double> L(size_t(n) * size_t(p + 1), 0.0);
    // With p = 2, L[5][4] sits at 5 * 3 + 1 = 16, and the diagonal is the last entry of its row.
    auto at = [&](int32_t i, int32_t j) -> double& { return L[size_t(i) * size_t(p + 1) + size_t(j - i + p)]; };
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = std::max(0, i - p); j <= i; ++j) {
            double s = band[size_t(i - j)];
            for (int32_t k = std::max(0, i - p); k < j; ++k)
                if (k >= j - p) s -= at(i, k) * at(j, k);
            if (i == j) {
                if (s <= 0) return false;
                at(i, i) = std::sqrt(s);
            } else {
                at(i, j) = s / at(j, j);
            }
        }
    }
    // Forward substitution with L, then backward with its transpose, both in place in b.
    for (int32_t i = 0; i < n; ++i) {
        double s = b[size_t(i)];
        for (int32_t k = std::max(0, i - p); k < i; ++k) s -= at(i, k) * b[size_t(k)];
        b[size_t(i)] = s / at(i, i);
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        double s = b[size_t(i)];
        for (int32_t k = i + 1; k <= std::min(n - 1, i + p); ++k) s -= at(k, i) * b[size_t(k)];
        b[size_t(i)] = s / at(i, i);
    }
    return true;
}

// Rebuilds x[r0, r1) (one channel, stride `step`) from its neighbourhood.
bool Interpolate(float* x, int64_t frames, int32_t step, int64_t r0, int64_t r1) {
    const int32_t p = kDeclipOrder;
    const int64_t gap = r1 - r0;
    // Three gap lengths per side, held within 128..1024: a gap of 10 takes 128, 100 takes 300, 400
    // takes 1024.
    const int64_t side = std::clamp<int64_t>(3 * gap, 4 * p, 1024);
    const int64_t c0 = std::max<int64_t>(0, r0 - side), c1 = std::min<int64_t>(frames, r1 + side);
    if (r0 - c0 < p && c1 - r1 < p) return false;
    auto v = [&](int64_t i) { return double(x[i * step]); };
    // The model from the neighbourhood on both sides, joined, under a Hann window.
    std::vector<double> ctx;
    for (int64_t i = c0; i < r0; ++i) ctx.push_back(v(i));
    for (int64_t i = r1; i < c1; ++i) ctx.push_back(v(i));
    const size_t cn = ctx.size();
    if (cn < size_t(2 * p)) return false;
    for (size_t i = 0; i < cn; ++i) ctx[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(cn));
    std::vector<double> r(size_t(p) + 1, 0.0);
    for (int32_t lag = 0; lag <= p; ++lag)
        for (size_t i = size_t(lag); i < cn; ++i) r[size_t(lag)] += ctx[i] * ctx[i - size_t(lag)];
    std::vector<double> a;
    if (!LevinsonDurbin(r, p, a)) return false;
    // Rows t = r0 .. r1 - 1 + p of the prediction error e_t = sum_j a_j x_{t-j}, known parts.
    std::vector<double> b(size_t(gap), 0.0);
    // The last lost sample still enters the error p steps later, so a gap of samples 100..109
    // needs rows 100..141.
    for (int64_t t = r0; t < r1 + p; ++t) {
        double known = 0;
        for (int32_t j = 0; j <= p; ++j) {
            const int64_t i = t - j;
            if (i >= r0 && i < r1) continue;
            // Outside the channel counts as 0.
            if (i >= 0 && i < frames) known += a[size_t(j)] * v(i);
        }
        for (int32_t j = 0; j <= p; ++j) {
            const int64_t i = t - j;
            // Setting the derivative of the summed squared error to zero gives this right-hand
            // side: the known part of each row, weighted by the coefficients that meet the gap.
            if (i >= r0 && i < r1) b[size_t(i - r0)] -= a[size_t(j)] * known;
        }
    }
    // The matrix of the same equations is the autocorrelation of a: {1, -0.5} would give band
    // {1.25, -0.5}.
    std::vector<double> band(size_t(p) + 1, 0.0);
    for (int32_t d = 0; d <= p; ++d)
        for (int32_t j = 0; j + d <= p; ++j) band[size_t(d)] += a[size_t(j)] * a[size_t(j + d)];
    band[0] *= 1.0 + 1e-9;
    if (!SolveBandedToeplitz(band, b)) return false;
    for (int64_t i = r0; i < r1; ++i) x[i * step] = float(b[size_t(i - r0)]);
    return true;
}

}  // namespace

DeclipSettings& DeclipParams() { return g_Declip; }

DeclipResult DeclipChannel(float* x, int64_t frames, int32_t channels, int32_t channel, float fullScale,
                           const DeclipSettings& s) {
    DeclipResult result;
    if (!x || frames <= 0 || channels < 1 || channel < 0 || channel >= channels) return result;
    float* c = x + channel;
    // -0.1 dB at a fullScale of 32768 gives about 32393; a positive dB counts as 0.
    const double level = std::pow(10.0, double(std::min(s.dB, 0.0f)) / 20.0) * fullScale;
    const int32_t minRun = std::max(1, s.Samples);
    const int32_t widen = std::clamp(s.Smooth, 0, 18);
    // The runs first, found on the unrepaired samples.
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (int64_t i = 0; i < frames;) {
        if (std::fabs(double(c[i * channels])) < level) {
            ++i;
            continue;
        }
        int64_t j = i;
        const bool positive = c[i * channels] > 0;
        while (j < frames && std::fabs(double(c[j * channels])) >= level && (c[j * channels] > 0) == positive) ++j;
        // The length is tested before widening: with minRun 3 and widen 1, samples 100..102 pass
        // and become the range [99, 104).
        if (j - i >= minRun) runs.push_back({std::max<int64_t>(0, i - widen), std::min(frames, j + widen)});
        i = j;
    }
    // Runs go left to right, so a later gap sees earlier repairs in its context, while clipped
    // runs to its right are still raw.
    for (const auto& [r0, r1] : runs) {
        // The widened length counts here, so 2047 clipped samples widened by 1 on each side make
        // 2049 and are left.
        if (r1 - r0 > kDeclipMaxRun) {
            ++result.tooLong;
            continue;
        }
        if (Interpolate(c, frames, channels, r0, r1)) ++result.repaired;
    }
    return result;
}

float FullScaleGain(const float* x, int64_t count, float fullScale) {
    float peak = 0;
    for (int64_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    // Quiet blocks are raised as well: with fullScale 32768 a peak of 40000 gives about 0.819 and
    // one of 16384 about 2.
    return peak > 0 ? (fullScale - 1.0f) / peak : 1.0f;
}

DeclipResult DeclipBlock(float* x, int64_t frames, int32_t channels, float fullScale, const DeclipSettings& s) {
    DeclipResult result;
    if (!x || frames <= 0 || channels < 1) return result;
    for (int32_t c = 0; c < channels; ++c) {
        const DeclipResult r = DeclipChannel(x, frames, channels, c, fullScale, s);
        result.repaired += r.repaired;
        result.tooLong += r.tooLong;
    }
    if (s.Flags & 1) {
        const int64_t count = frames * channels;
        // One gain for all channels, taken after the last repair, keeps their balance.
        const float gain = FullScaleGain(x, count, fullScale);
        for (int64_t i = 0; i < count; ++i) x[i] *= gain;
    }
    return result;
}

void DeclipToWords(const DeclipSettings& s, uint32_t words[4]) {
    words[0] = uint32_t(s.Samples);
    std::memcpy(&words[1], &s.dB, 4);
    words[2] = uint32_t(s.Smooth);
    words[3] = uint32_t(s.Flags);
}

DeclipSettings DeclipFromWords(const uint32_t words[4]) {
    DeclipSettings s;
    float db = 0;
    std::memcpy(&db, &words[1], 4);
    s.Samples = std::clamp(int32_t(words[0]), 1, 30);
    // clamp would let a NaN through, hence the test first.
    s.dB = std::isfinite(db) ? std::clamp(db, -100.0f, 0.0f) : -0.1f;
    s.Smooth = std::clamp(int32_t(words[2]), 1, 10);
    s.Flags = int32_t(words[3] & 1);
    return s;
}

// ---- presets ----

namespace {

const char* const kDcl = kDeclipPresetSection;

void PutDclInt(const char* path, const char* key, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    plat::IniWriteString(path, kDcl, key, text);
}

}  // namespace

int32_t WriteDeclipPreset(const char* path) {
    if (!path || !*path) return 0;
    const DeclipSettings& s = DeclipParams();
    plat::IniHoldWrites(path, true);
    PutDclInt(path, "Samples", s.Samples);
    char db[64];
    std::snprintf(db, sizeof db, "%lf", double(s.dB));
    plat::IniWriteString(path, kDcl, "dB", db);
    PutDclInt(path, "Smooth", s.Smooth);
    PutDclInt(path, "Flags", s.Flags);
    return plat::IniHoldWrites(path, false) ? 1 : 0;
}

int32_t ReadDeclipPreset(const char* path) {
    if (!path || !*path || !plat::FileExists(path)) return 0;
    DeclipSettings& s = DeclipParams();
    s.Samples = std::clamp(plat::IniGetInt(path, kDcl, "Samples", 3), 1, 30);
    char text[101] = {};
    plat::IniGetString(path, kDcl, "dB", "-0.1", text, sizeof text);
    char* end = nullptr;
    const double db = std::strtod(text, &end);
    // Text that doesn't start with a number leaves end at text, and strtod also accepts inf and
    // nan; these cases fall back to -0.1.
    s.dB = end != text && std::isfinite(db) ? float(std::clamp(db, -100.0, 0.0)) : -0.1f;
    s.Smooth = std::clamp(plat::IniGetInt(path, kDcl, "Smooth", 1), 1, 10);
    s.Flags = plat::IniGetInt(path, kDcl, "Flags", 1) & 1;
    return 1;
}

float DeclipLevelOfHeight(int32_t top, int32_t bottom, float fullScale) {
    const double h = std::max(std::fabs(double(top)), std::fabs(double(bottom)));
    // A height of 0 has no logarithm and takes the lowest level. Otherwise 16384 of 32768 gives
    // about -6.02, and a height above fullScale gives a positive dB, which DeclipChannel caps at
    // 0.
    if (h <= 0 || fullScale <= 0) return -100.0f;
    return float(std::max(-100.0, 20.0 * std::log10(h / double(fullScale))));
}
