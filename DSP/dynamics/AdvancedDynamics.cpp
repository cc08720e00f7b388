#include "DSP/dynamics/AdvancedDynamics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/ParamBridge.h"
#include "core/Locks.h"
#include "core/services/DspHostService.h"

static_assert(sizeof(DynamicsState) <= size_t(kAdvancedDynamicsBytes), "the state fits the engine's block");

namespace {

constexpr float kScale = 32767.0f;

// The block's peak in dB of full scale (-100 for silence).
float PeakDb(const float* block, int32_t n) {
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(block[i]));
    return peak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(peak / kScale)) : -100.0f;
}

int32_t ClampIndex(double i) {
    if (!(i > 0.0)) return 0;  // NaN too
    return i >= 255.0 ? 255 : int32_t(i);
}
// The level index of a linear level (full scale 1).
int32_t LevelIndex(float level) {
    if (!(level > 0.0f)) return 255;
    return ClampIndex(-50.0 * std::log10(double(level)));
}
int32_t DbIndex(float db) { return ClampIndex(-2.5 * double(db)); }

// The linear input level of each table index (0.4 dB steps), built once: every gain table and
// curve fit (two hundred tables a fit) read them.
struct IndexLevels {
    double level[kDynTableSize];
    IndexLevels() {
        for (int32_t i = 0; i < kDynTableSize; ++i) level[i] = std::pow(10.0, -0.02 * i);
    }
};
const IndexLevels kIndexLevels;

// t[i] = float(std::pow(10.0, z[i])) for i < n, as bits; a fit takes some fifty thousand. Each
// 2^(z*log2(10)) comes from a series within 1e-12 of 10^z, as the power is; where everything
// within 1e-11 of it rounds to one float, that float is the power's. Only the others, about one
// in four thousand, take the power. No branch in the first loop: it runs two at a time.
void Pow10AsFloats(const double* z, float* t, int32_t n) {
    float upper[kDynTableSize];
    bool doubt = false;
    for (int32_t i = 0; i < n; ++i) {
        const double x = std::min(std::max(z[i], -30.0), 30.0) * 3.3219280948873623;
        const double shifted = x + 0x1.8p52;  // x to the nearest integer k, in the low bits
        // e^u for |u| <= 0.35 as (e^(u/4))^4, the series to (u/4)^7.
        const double u = (x - (shifted - 0x1.8p52)) * (0.69314718055994531 * 0.25);
        double p = 1.0 / 5040.0;
        p = p * u + 1.0 / 720.0;
        p = p * u + 1.0 / 120.0;
        p = p * u + 1.0 / 24.0;
        p = p * u + 1.0 / 6.0;
        p = p * u + 0.5;
        p = p * u + 1.0;
        p = p * u + 1.0;
        p *= p;
        p *= p;
        uint64_t bits;
        std::memcpy(&bits, &shifted, sizeof bits);
        bits = (bits + 1023) << 52;  // 2^k
        double scale;
        std::memcpy(&scale, &bits, sizeof scale);
        const double a = p * scale;
        t[i] = float(a * (1.0 - 1e-11));
        upper[i] = float(a * (1.0 + 1e-11));
        // Near a float's ends, or NaN: the power too.
        doubt |= (t[i] != upper[i]) | !(std::fabs(z[i]) < 30.0);
    }
    if (!doubt) return;
    for (int32_t i = 0; i < n; ++i)
        if (t[i] != upper[i] || !(std::fabs(z[i]) < 30.0)) t[i] = float(std::pow(10.0, z[i]));
}

// The exponent of a segment's gain. Output at most 0 dB: a g below 0 becomes +0 (a NaN stays),
// chosen by a mask rather than a branch, which the fuzz builds would count at every entry.
double SegmentLevel(double g, int32_t s) {
    uint64_t bits;
    std::memcpy(&bits, &g, sizeof bits);
    bits &= 0 - uint64_t(!(g < 0.0));
    std::memcpy(&g, &bits, sizeof g);
    return -0.02 * (g - s);
}

// v where it is at most ceiling, else capped, by a mask for the same reason.
float CappedGain(float v, double level, double ceiling, float capped) {
    const uint32_t over = 0 - uint32_t(v * level > ceiling);
    uint32_t a, b;
    std::memcpy(&a, &v, sizeof a);
    std::memcpy(&b, &capped, sizeof b);
    a = (b & over) | (a & ~over);
    std::memcpy(&v, &a, sizeof v);
    return v;
}

}  // namespace

int32_t DynamicsDecimationStep(float attackMs, float releaseMs) {
    if (attackMs < 2.0f || releaseMs < 2.0f) return 1;
    return attackMs >= 40.0f && releaseMs >= 40.0f ? 8 : 4;
}

int32_t DynamicsLimiterLookAhead(int32_t compMode, int32_t timeMode, int32_t rate) {
    if (compMode != 3 || timeMode == 3 || timeMode >= 4) return 0;
    return rate > 48000 ? 200 : 100;
}

float DynamicsCurveOutput(const float* table, float x) {
    const float g = table[DbIndex(x)];
    return g > 0.0f ? x + 20.0f * std::log10(g) : -100.0f;
}

float LevelToDb(float x, float offset) {
    if (!(x > 0.0f)) return FLT_MIN;
    return 20.0f * std::log10(x) + offset;
}

void ClampDynamicsSettings(AdvancedDynamicsSettings& s) {
    auto fix = [](float& v, float lo, float hi, float otherwise) {
        if (!std::isfinite(v)) v = otherwise;
        v = std::clamp(v, lo, hi);
    };
    // A ratio of 0 from a file would give infinite gains.
    fix(s.ratio, 0.1f, 10.0f, 1.0f);
    fix(s.expan_ratio, 0.1f, 10.0f, 1.0f);
    fix(s.comp_gain, -20.0f, 20.0f, 0.0f);
    fix(s.limit_thres, -80.0f, 0.0f, 0.0f);
    fix(s.center, -80.0f, 0.0f, -20.0f);
    fix(s.expan_thres, -100.0f, 0.0f, -40.0f);
    fix(s.threshold, -100.0f, 0.0f, -100.0f);
    fix(s.attack, 0.1f, 10000.0f, 20.0f);
    fix(s.release, 0.1f, 10000.0f, 50.0f);
    fix(s.soft, 1.0f, 20.0f, 1.0f);
    s.typ = std::clamp(s.typ, 1, 7);
    s.comp_mode = std::clamp(s.comp_mode, 1, 3);
    s.time_mode = std::clamp(s.time_mode, 1, 6);
    if (s.rate <= 0) s.rate = 44100;
}

namespace {

// The table before its soft knee, with the levels the knee smooths: the curve fit tries a
// hundred knees on one such table.
struct RawGains {
    float t[kDynTableSize];
    double v[kDynTableSize];
    int32_t last = 0;  // smoothed up to here
};

// The table's two powers that no curve trial changes: its make-up gain and its ceiling. A fit
// of a hundred slope trials takes them once.
struct TableLevels {
    float make;
    double ceiling;
    float capped[kDynTableSize];  // the gain that meets the ceiling at each index
};
void LevelsOf(const AdvancedDynamicsSettings& s, TableLevels& levels) {
    levels.make = float(std::pow(10.0, s.comp_gain / 20.0));
    levels.ceiling = std::pow(10.0, s.limit_thres / 20.0);
    for (int32_t i = 0; i < kDynTableSize; ++i) levels.capped[i] = float(levels.ceiling / kIndexLevels.level[i]);
}

// The exponents of the two segments' gains, from 0 dB down to the lower knee; the count of rows
// they reach (0 when the knees meet).
int32_t SegmentExponents(const AdvancedDynamicsSettings& s, double* z) {
    const double er = s.expan_ratio, r = s.ratio;
    if (s.center > s.expan_thres) {
        int32_t d = std::clamp(int32_t(-2.5 * s.expan_thres), 0, 255);
        const double b = d - d * er - 2.5 * s.comp_gain;
        int32_t e = s.center >= s.limit_thres ? 0 : int32_t(-2.5 * s.center);
        e = std::clamp(e, 0, 255);
        double g = e * er + b;
        for (int32_t i = d; i >= e; --i) z[i] = SegmentLevel(g = i * er + b, i);
        const double b2 = g - e / r;
        for (int32_t i = e; i >= 0; --i) z[i] = SegmentLevel(i / r + b2, i);
        return d + 1;
    }
    if (s.expan_thres > s.center) {
        const int32_t d = std::clamp(int32_t(-2.5 * s.center), 0, 255);
        const double b = d - d / r - 2.5 * s.comp_gain;
        const int32_t e = std::clamp(int32_t(-2.5 * s.expan_thres), 0, 255);
        double g = e / r + b;
        for (int32_t i = d; i >= e; --i) z[i] = SegmentLevel(g = i / r + b, i);
        const double b2 = g - e * er;
        for (int32_t i = e; i >= 0; --i) z[i] = SegmentLevel(i * er + b2, i);
        return d + 1;
    }
    return 0;
}

void BuildRawGains(AdvancedDynamicsSettings& s, RawGains& raw, const TableLevels& levels) {
    float* t = raw.t;
    const float make = levels.make;
    for (int32_t i = 0; i < kDynTableSize; ++i) t[i] = make;
    double z[kDynTableSize];
    const int32_t count = SegmentExponents(s, z);
    Pow10AsFloats(z, t, count);
    const double ceiling = levels.ceiling;
    for (int32_t i = 0; i < kDynTableSize; ++i) t[i] = CappedGain(t[i], kIndexLevels.level[i], ceiling, levels.capped[i]);
    s.threshold = std::clamp(s.threshold, -100.0f, 0.0f);
    int32_t gate = kDynTableSize;
    if (s.threshold > -100.0f) {
        gate = std::clamp(int32_t(-2.5 * s.threshold), 0, 255);
        for (int32_t i = gate; i < kDynTableSize; ++i) t[i] = 0.0f;
    }
    // The gated entries stay silent: smoothing reaches only the levels above the gate.
    raw.last = std::min(int32_t(-2.5 * s.threshold), gate - 1);
}

// The levels the knee smooths.
void FillRawLevels(RawGains& raw) {
    const float* t = raw.t;
    for (int32_t i = 0; i < kDynTableSize; ++i) raw.v[i] = t[i] > 0.0f ? 20.0 * std::log10(double(t[i])) - 0.4 * i : -100.0;
}

// Whether a knee of 1 leaves the table as it is. Smoothing with a factor of 1 takes each level
// back from its own dB value, within a few units of 1e-13 of it, and a gain within that of a
// float rounds to that float again; only a silent entry would become a gain. So the curve
// fit's hundred slope trials need neither the logarithms nor the powers.
bool HardKneeKeepsTable(const AdvancedDynamicsSettings& s, const RawGains& raw) {
    if (s.soft != 1.0f) return false;
    // No early exit: the whole row is one pass of compares, four at a time.
    bool keeps = true;
    for (int32_t i = 0; i <= raw.last && i < kDynTableSize; ++i) keeps &= (raw.t[i] > 0.0f) & (raw.t[i] <= FLT_MAX);
    return keeps;
}

// The exponents of the knee's gains for three knees at once, each as SmoothGains takes them:
// each level waits on the one before, so three knees take the time of one. The count of
// exponents (the levels smoothed) is returned.
int32_t KneeLevels(const RawGains& raw, const float (&soft)[3], double (&z)[3][kDynTableSize]) {
    const double c[3] = {1.0 / soft[0], 1.0 / soft[1], 1.0 / soft[2]};
    double a[3][kDynTableSize];
    double acc[3] = {0.0, 0.0, 0.0};
    for (int32_t i = kDynTableSize - 1; i >= 0; --i) {
        for (int32_t k = 0; k < 3; ++k) {
            acc[k] += (raw.v[i] - acc[k]) * c[k];
            a[k][i] = acc[k];
        }
    }
    double prev[3] = {a[0][0], a[1][0], a[2][0]};
    const int32_t n = std::clamp(raw.last + 1, 0, kDynTableSize);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < 3; ++k) {
            prev[k] += (a[k][i] - prev[k]) * c[k];
            z[k][i] = prev[k];
        }
    }
    // The divisions wait on no level before: apart from the chain above they go two at a time.
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < n; ++i) z[k][i] = (0.4 * i + z[k][i]) / 20.0;
    return n;
}

void SmoothGains(AdvancedDynamicsSettings& s, const RawGains& raw) {
    if (s.soft == 0.0f) s.soft = 1.0f;
    double z[3][kDynTableSize];
    const int32_t n = KneeLevels(raw, {s.soft, s.soft, s.soft}, z);
    std::memcpy(s.gainTable, raw.t, sizeof raw.t);
    Pow10AsFloats(z[0], s.gainTable, n);
}

}  // namespace

namespace {

void BuildGainTable(AdvancedDynamicsSettings& s, const TableLevels& levels) {
    RawGains raw;
    BuildRawGains(s, raw, levels);
    if (s.soft == 0.0f) s.soft = 1.0f;
    if (HardKneeKeepsTable(s, raw)) {
        std::memcpy(s.gainTable, raw.t, sizeof raw.t);
        return;
    }
    FillRawLevels(raw);
    SmoothGains(s, raw);
}

}  // namespace

void BuildDynamicsGainTable(AdvancedDynamicsSettings& s) {
    TableLevels levels;
    LevelsOf(s, levels);
    BuildGainTable(s, levels);
}

void SetupDynamicsTimes(AdvancedDynamicsSettings& s) {
    const double rate = s.rate > 0 ? s.rate : 44100;
    if (s.time_mode == 3 || s.time_mode == 6) {
        s.attackCoef = float(rate * s.attack * 2.0 / 1000.0);
        s.releaseCoef = float(rate * s.release * 2.0 / 1000.0);
        s.holdLength = std::max(1, int32_t(std::min(s.attackCoef, s.releaseCoef)));
    } else {
        const double h = 4.4 / rate;
        // Coefficients above 1 would overshoot; times of 0 would divide by 0.
        auto coef = [h](double ms) { return float(std::min(1.0, h / std::log(1.0 + std::max(ms, 0.001) / 1000.0))); };
        s.attackCoef = coef(s.attack);
        s.releaseCoef = coef(s.release);
        s.limiterFallCoef = float(std::min(1.0, 8820.0 / rate));
        s.limiterRiseCoef = float(0.1 * (s.release > 1.0f ? s.releaseCoef : coef(1.0)));
        s.holdLength = int32_t(std::min(rate * s.attack / 1000.0, rate * s.release / 1000.0));
        s.step = DynamicsDecimationStep(s.attack, s.release);
        s.stepAttackCoef = std::min(1.0f, float(s.step) * s.attackCoef);
        s.stepReleaseCoef = std::min(1.0f, float(s.step) * s.releaseCoef);
    }
    s.kneeLevel = float(std::pow(10.0, s.center / 20.0) * kScale);
    if (s.comp_mode == 1) {
        SetupDynamicsType(s);
        s.comp_mode = 2;
    }
    BuildDynamicsGainTable(s);
}

// ---- the fit ----

namespace {

struct FitTarget {
    float gateLevel = 0, belowGain = 1, kneeOut = 1, kneeIn = 1, slope = 0, offset = 1, type5Factor = 1;
    float threshold = -100, ratio = 1;
    int32_t typ = 4;
};

float DynamicsTypeGain(const FitTarget& f, float v) {
    if (f.threshold > -100.0f && v < f.gateLevel) return 0.0f;
    float g;
    if (v > f.kneeIn) {
        if (f.typ == 3 || f.typ == 5) g = f.kneeIn / v;
        else if (f.typ == 7) g = (f.kneeIn + (v - f.kneeIn) / ((1.0f - f.kneeIn) * f.ratio)) / v;
        else g = (f.slope * v + f.offset) / v;
    } else {
        g = f.belowGain;
    }
    return f.typ == 5 ? g * f.type5Factor : g;
}

// A table's distance from the target, summed in row order (the order fixes its bits).
double TableError(const float* T, const float* table) {
    double err = 0.0;
    for (int32_t i = 1; i < kDynTableSize; ++i) err += double(T[i] - table[i]) * (T[i] - table[i]);
    return err;
}

// The slope search's tables. A trial moves the knees and ratios only, so every row past its
// segments is the make-up gain, capped and gated, the same in every trial: those rows are made
// once a fit, and a trial computes its own rows and puts back those the trial before computed.
// Most trials' segments are short (knees near 0 dB), and many give the table of the trial
// before, whose error is then known.
struct SlopeTables {
    float base[kDynTableSize];
    bool keepsFrom[kDynTableSize + 1];  // base rows from here to last keep a hard knee's table
    float threshold;
    int32_t gate, last;
    int32_t computed = kDynTableSize - 1;  // s.gainTable is base past this row
    bool fresh = false;                    // s.gainTable is the last trial's table
};

// What BuildRawGains gives the rows no segment reaches.
void PrepareSlopeTables(const AdvancedDynamicsSettings& s, const TableLevels& levels, SlopeTables& p) {
    for (int32_t i = 0; i < kDynTableSize; ++i)
        p.base[i] = CappedGain(levels.make, kIndexLevels.level[i], levels.ceiling, levels.capped[i]);
    p.threshold = std::clamp(s.threshold, -100.0f, 0.0f);
    p.gate = kDynTableSize;
    if (p.threshold > -100.0f) {
        p.gate = std::clamp(int32_t(-2.5 * p.threshold), 0, 255);
        for (int32_t i = p.gate; i < kDynTableSize; ++i) p.base[i] = 0.0f;
    }
    p.last = std::min(int32_t(-2.5 * p.threshold), p.gate - 1);
    bool keeps = true;
    for (int32_t i = kDynTableSize; i >= 0; --i) {
        if (i <= p.last && i < kDynTableSize) keeps = keeps && p.base[i] > 0.0f && p.base[i] <= FLT_MAX;
        p.keepsFrom[i] = keeps;
    }
}

// BuildGainTable(s, levels) for a trial of the slope search, from the rows the trial computes
// and the prepared ones; true when the table is the last trial's, bit for bit.
bool SlopeTrialTable(AdvancedDynamicsSettings& s, const TableLevels& levels, SlopeTables& p) {
    double z[kDynTableSize];
    const int32_t count = SegmentExponents(s, z);  // the rows the segments reach
    float row[kDynTableSize];
    Pow10AsFloats(z, row, count);
    for (int32_t i = 0; i < count; ++i) row[i] = CappedGain(row[i], kIndexLevels.level[i], levels.ceiling, levels.capped[i]);
    for (int32_t i = p.gate; i < count; ++i) row[i] = 0.0f;
    s.threshold = p.threshold;
    if (s.soft == 0.0f) s.soft = 1.0f;
    bool keeps = s.soft == 1.0f && p.keepsFrom[count];
    for (int32_t i = 0; i < count && i <= p.last; ++i) keeps &= (row[i] > 0.0f) & (row[i] <= FLT_MAX);
    if (!keeps) {
        // The knee smooths the whole table: built as a table of its own.
        BuildGainTable(s, levels);
        p.computed = kDynTableSize - 1, p.fresh = false;
        return false;
    }
    const int32_t put = std::max(p.computed + 1 - count, 0);  // rows the trial before computed, now base
    const bool same = p.fresh && std::memcmp(s.gainTable, row, sizeof(float) * size_t(count)) == 0 &&
                      std::memcmp(s.gainTable + count, p.base + count, sizeof(float) * size_t(put)) == 0;
    std::memcpy(s.gainTable, row, sizeof(float) * size_t(count));
    std::memcpy(s.gainTable + count, p.base + count, sizeof(float) * size_t(put));
    p.computed = count - 1, p.fresh = true;
    return same;
}

// Model: unity below a, slope s1 from a to the trial knee x, s2 from x to 0 dB. The trial with
// the smallest error is kept; false when no trial was (s is then as it came).
bool FitDynamicsCurve(AdvancedDynamicsSettings& s, const FitTarget& f, float a, int32_t kind) {
    float T[kDynTableSize];
    for (int32_t i = 0; i < kDynTableSize; ++i) T[i] = DynamicsTypeGain(f, float(kIndexLevels.level[i]));
    const float ya = LevelToDb(T[DbIndex(a)], a);
    const float y0 = LevelToDb(T[0], 0.0f);
    AdvancedDynamicsSettings best = s;
    double bestErr = -1.0;
    // The trials change the curve only: the make-up gain and the ceiling stay.
    TableLevels fixed;
    LevelsOf(s, fixed);
    SlopeTables slopes;
    PrepareSlopeTables(s, fixed, slopes);
    double lastErr = 0.0;  // of the table s holds, when slopes.fresh
    auto error = [&]() {
        const bool same = SlopeTrialTable(s, fixed, slopes);
        const double err = same ? lastErr : TableError(T, s.gainTable);
        lastErr = err;
        if (std::isfinite(err) && (bestErr < 0.0 || err < bestErr)) bestErr = err, best = s;
        return err;
    };
    double x = a / 2.0, r = 2.0, prevErr = 1.0;
    bool dir = true;
    for (int32_t trial = 0; trial < 100; ++trial) {
        const float yx = LevelToDb(T[DbIndex(float(x))], float(x));
        const double dx = x - a;
        // A knee on top of a (or at 0 dB) has no slope: that trial is skipped.
        if (std::fabs(dx) > 1e-6 && std::fabs(x) > 1e-6) {
            const double s1 = (yx - ya) / dx, s2 = (yx - y0) / x;
            if (kind == 1) {
                s.center = a, s.expan_thres = float(x);
                s.ratio = float(s1 != 0.0 ? 1.0 / s1 : 10.0), s.expan_ratio = float(s2);
            } else {
                s.expan_thres = a, s.center = float(x);
                s.expan_ratio = float(s1), s.ratio = float(s2 != 0.0 ? 1.0 / s2 : 10.0);
            }
            s.ratio = std::clamp(std::isfinite(s.ratio) ? s.ratio : 1.0f, 0.1f, 10.0f);
            s.expan_ratio = std::clamp(std::isfinite(s.expan_ratio) ? s.expan_ratio : 1.0f, 0.1f, 10.0f);
        }
        const double err = error();
        const bool improved = err < prevErr;
        if (improved) r += 1.0;
        dir = dir == improved;
        x *= dir ? 1.0 + 1.0 / r : 1.0 - 1.0 / r;
        x = std::clamp(x, -102.0, -0.01);
        prevErr = err;
    }
    s = best;
    r = 2.0;
    double y = 5.0;
    // Only the knee changes from here: the table under it is built once.
    RawGains raw;
    BuildRawGains(s, raw, fixed);
    FillRawLevels(raw);
    // Each trial's knee is one of two that the trial before can lead to: those two are smoothed
    // with it, and every other trial finds its levels made.
    const auto step = [](double& y, double& r, bool& dir, bool improved) {
        if (improved) r += 0.5;
        dir = dir == improved;
        y *= dir ? 1.0 + 1.0 / r : 1.0 - 1.0 / r;
        y = std::clamp(y, 1.5, 21.0);
    };
    const auto kneeOf = [](double y) { return float(std::max(y - 1.0, 0.5)); };
    double z[3][kDynTableSize];
    float knees[3] = {};
    int32_t levels = 0, made = -1;  // z[made] holds this trial's knee
    for (int32_t trial = 0; trial < 100; ++trial) {
        s.soft = kneeOf(y);
        if (made < 0 || knees[made] != s.soft) {
            double y1 = y, r1 = r, y2 = y, r2 = r;
            bool dir1 = dir, dir2 = dir;
            step(y1, r1, dir1, true);
            step(y2, r2, dir2, false);
            knees[0] = s.soft, knees[1] = kneeOf(y1), knees[2] = kneeOf(y2);
            levels = KneeLevels(raw, knees, z);
            made = 0;
        }
        std::memcpy(s.gainTable, raw.t, sizeof raw.t);
        Pow10AsFloats(z[made], s.gainTable, levels);
        const double err = TableError(T, s.gainTable);
        if (std::isfinite(err) && (bestErr < 0.0 || err < bestErr)) bestErr = err, best = s;
        const bool improved = err < prevErr;
        step(y, r, dir, improved);
        prevErr = err;
        made = made == 0 ? (improved ? 1 : 2) : -1;
    }
    s = best;
    return bestErr >= 0.0;
}

// The curve parameters a fit reads and writes, as bits.
struct FitCurve {
    float v[8];
    int32_t typ;
    explicit FitCurve(const AdvancedDynamicsSettings& s)
        : v{s.center, s.expan_thres, s.ratio, s.expan_ratio, s.threshold, s.limit_thres, s.comp_gain, s.soft}, typ(s.typ) {}
    bool operator==(const FitCurve& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// The last fits: the simple knobs fit again whenever one of them moves, the gain knob leaving
// the curve as it was, and a type or preset taken again fits a curve seen before. An outcome
// is the same bits as the fit's.
struct FitMemo {
    struct Entry {
        FitCurve in{AdvancedDynamicsSettings{}}, out{AdvancedDynamicsSettings{}};
        float gainTable[kDynTableSize];
        bool used = false;
    };
    std::mutex lock;
    Entry entries[8];
    int32_t next = 0;

    bool Take(const FitCurve& in, AdvancedDynamicsSettings& s) {
        std::lock_guard<std::mutex> hold(lock);
        for (const Entry& e : entries) {
            if (!e.used || !(e.in == in)) continue;
            s.center = e.out.v[0], s.expan_thres = e.out.v[1], s.ratio = e.out.v[2], s.expan_ratio = e.out.v[3];
            s.threshold = e.out.v[4], s.limit_thres = e.out.v[5], s.comp_gain = e.out.v[6], s.soft = e.out.v[7];
            s.typ = e.out.typ;
            std::memcpy(s.gainTable, e.gainTable, sizeof s.gainTable);
            return true;
        }
        return false;
    }
    void Put(const FitCurve& in, const AdvancedDynamicsSettings& s) {
        std::lock_guard<std::mutex> hold(lock);
        Entry& e = entries[next];
        next = (next + 1) % 8;
        e.in = in, e.out = FitCurve(s), e.used = true;
        std::memcpy(e.gainTable, s.gainTable, sizeof e.gainTable);
    }
};
FitMemo fitMemo;

// The fit of the types searched (1, 2, 7); false when it kept no trial.
bool FitDynamicsType(AdvancedDynamicsSettings& s) {
    // Full scale 1 in both engine formats: the table's scale.
    const float k = float(std::pow(10.0, s.center / 20.0));
    FitTarget f;
    f.typ = std::clamp(s.typ, 1, 7);
    f.threshold = s.threshold;
    f.ratio = std::max(s.ratio, 0.1f);
    if (f.typ != 4 && f.typ != 6) f.gateLevel = float(std::pow(10.0, s.threshold / 20.0));
    const float ratio = f.ratio;
    switch (f.typ) {
    case 1: f.belowGain = ratio, f.kneeOut = k, f.kneeIn = k / ratio; break;
    case 2: f.belowGain = 1.0f / ratio, f.kneeOut = k / ratio, f.kneeIn = k; break;
    case 3:
    case 5:
    case 7: f.belowGain = 1, f.kneeOut = k, f.kneeIn = k; break;
    default: return false;  // 4, 6: no curve parameter changes
    }
    f.slope = (1.0f - f.kneeOut) / (1.00001f - f.kneeIn);
    f.offset = 1.0f - f.slope;
    const float held = s.threshold;
    bool kept = false;
    switch (f.typ) {
    case 1:
        s.limit_thres = 0, s.soft = 1, s.comp_gain = s.center - 20.0f * std::log10(k / ratio);
        s.threshold = -100;
        kept = FitDynamicsCurve(s, f, 20.0f * std::log10(k / ratio), 1);
        s.threshold = held;
        break;
    case 2:
        s.limit_thres = 0, s.soft = 1, s.comp_gain = 20.0f * std::log10(k / ratio) - s.center;
        kept = FitDynamicsCurve(s, f, 20.0f * std::log10(k), 2);
        break;
    case 3:
        s.ratio = 1, s.expan_ratio = 1, s.soft = 1, s.center = 0, s.expan_thres = 0, s.comp_gain = 0;
        s.limit_thres = 20.0f * std::log10(k);
        break;
    case 5:
        s.ratio = 1, s.expan_ratio = 1, s.soft = 1, s.center = 0, s.expan_thres = 0, s.limit_thres = 0;
        s.comp_gain = -20.0f * std::log10(k);
        break;
    case 7:
        s.limit_thres = 0, s.soft = 1, s.comp_gain = 0;
        s.threshold = -100;
        kept = FitDynamicsCurve(s, f, s.center, 1);
        s.threshold = held;
        break;
    default: break;
    }
    ClampDynamicsSettings(s);
    return kept;
}

}  // namespace

void SetupDynamicsType(AdvancedDynamicsSettings& s) {
    const FitCurve in(s);
    const int32_t typ = std::clamp(s.typ, 1, 7);
    const bool searched = typ == 1 || typ == 2 || typ == 7;
    if (searched && fitMemo.Take(in, s)) {
        ClampDynamicsSettings(s);  // the fields outside the curve, as the fit leaves them
        return;
    }
    if (FitDynamicsType(s) && searched) fitMemo.Put(in, s);
}

// ---- the block ----

void InitDynamicsState(AdvancedDynamicsRun& r, const AdvancedDynamicsSettings& s) {
    r = AdvancedDynamicsRun{};
    r.envelope = r.limiterGainOut = r.windowPeak = r.lastWindowPeak = r.smoothGain = r.lastTableGain = 0;
    r.rampSlope = 0;
    r.rampGain = r.limiterGain = r.limiterTarget = 1.0f;
    r.holdCounter = s.holdLength;
    r.freshMark = -1.0f;
    r.limiterPeak = float(std::pow(10.0, s.limit_thres / 20.0) * kScale);
    r.delayCursor = 0;
}

void PublishDynamicsSettings(DynamicsState& d, const AdvancedDynamicsSettings& s, bool reset) {
    std::memcpy(d.displayTable, s.gainTable, sizeof d.displayTable);
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    d.pending = s;
    const int32_t was = __atomic_load_n(&d.pendingFlag, __ATOMIC_ACQUIRE);
    __atomic_store_n(&d.pendingFlag, reset || was == 2 ? 2 : 1, __ATOMIC_RELEASE);
}

void TakeDynamicsPush(DynamicsState& d) {
    const int32_t flag = __atomic_exchange_n(&d.pendingFlag, 0, __ATOMIC_ACQ_REL);
    if (!flag) return;
    d.settings = d.pending;
    if (flag == 2 || !d.valid) InitDynamicsState(d.run, d.settings);
    d.valid = 1;
}

float AverageDynamicsGain(const float* in, const float* out, int32_t n) {
    double sum = 0.0;
    for (int32_t j = 0; j < n && j < kDynDots; ++j) {
        const float a = std::fabs(in[j]), b = std::fabs(out[j]);
        if (a > 0.0f && b > 0.0f) sum += 20.0 * std::log10(double(b) / double(a));
    }
    return float(sum / kDynDots);
}

bool ReadDynamicsDots(const DynamicsState& d, float* in, float* out, int32_t* n) {
    const uint32_t before = d.dotSequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    const int32_t count = std::clamp(d.dotCount.load(std::memory_order_relaxed), 0, kDynDots);
    for (int32_t j = 0; j < count; ++j) {
        in[j] = d.dotInput[j].load(std::memory_order_relaxed);
        out[j] = d.dotOutput[j].load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (d.dotSequence.load(std::memory_order_relaxed) != before) return false;
    *n = count;
    return true;
}

namespace {

struct Ring {
    const float* start = nullptr;
    int32_t size = 0, base = 0;
    float operator[](int64_t i) const {
        int64_t k = (base + i) % size;
        return start[k < 0 ? k + size : k];
    }
};

inline void DetectorGain(const AdvancedDynamicsSettings& s, AdvancedDynamicsRun& r, float x, bool decimate) {
    float level;
    if (s.time_mode == 2 || s.time_mode == 5) {
        const float v = x / kScale;
        r.envelope += (v * v - r.envelope) * s.attackCoef;
        level = std::sqrt(std::max(r.envelope, 0.0f));
    } else {
        const float v = std::fabs(x) / kScale - r.envelope;
        r.envelope += v * (v > 0.0f ? s.attackCoef : s.releaseCoef);
        level = r.envelope;
    }
    if (decimate && r.stepCounter-- != 0) return;
    if (decimate) r.stepCounter = 2 * s.step;
    const float t = s.gainTable[LevelIndex(level)];
    const float up = decimate ? s.stepAttackCoef : s.attackCoef, down = decimate ? s.stepReleaseCoef : s.releaseCoef;
    const float c = t > r.lastTableGain ? up : down;
    r.lastTableGain = t;
    r.smoothGain = (1.0f - c) * r.smoothGain + c * t;
    if (decimate && r.smoothGain < 1e-20f) r.smoothGain = 0.0f;
    r.appliedGain = r.smoothGain;
}

inline void WindowStep(const AdvancedDynamicsSettings& s, AdvancedDynamicsRun& r, float x) {
    r.windowPeak = std::max(r.windowPeak, std::fabs(x));
    if (--r.holdCounter > 0) return;
    r.holdCounter = std::max(1, s.holdLength);
    float slope = (s.gainTable[LevelIndex(r.lastWindowPeak / kScale)] - r.rampGain) / std::max(s.releaseCoef, 1.0f);
    if (r.windowPeak > r.lastWindowPeak)
        slope = (s.gainTable[LevelIndex(r.windowPeak / kScale)] - r.rampGain) / std::max(s.attackCoef, 1.0f);
    if (!(std::fabs(slope) >= 1e-30f)) slope = 0.0f;
    r.rampSlope = slope;
    r.freshMark = r.lastWindowPeak;
    r.lastWindowPeak = r.windowPeak;
    r.windowPeak = 0.0f;
}

// The peak part of the limiter on y.
inline void LimiterPeak(AdvancedDynamicsRun& r, float y, float ceiling, int32_t L) {
    if (r.limiterHold > float(L)) {
        r.limiterHold = 0, r.limiterTarget = 1.0f, r.limiterPeak = ceiling, r.limiting = 0;
    }
    if (std::fabs(y) >= r.limiterPeak) {
        r.limiterHold = 0, r.limiterPeak = std::fabs(y), r.limiterTarget = ceiling / std::fabs(y), r.limiting = 1;
    }
}

}  // namespace

void ProcessDynamicsBlock(DynamicsState& d, float* block, int32_t frames, int32_t lookAheadLimit, DelayLine* line) {
    TakeDynamicsPush(d);
    if (!d.valid || !block || frames <= 0) return;
    const AdvancedDynamicsSettings& s = d.settings;
    AdvancedDynamicsRun r = d.run;
    const int32_t n = 2 * frames;
    const float ceiling = float(std::pow(10.0, s.limit_thres / 20.0)) * kScale;
    const bool capture = d.display.load(std::memory_order_relaxed) != 0 && n > 255;
    const int32_t dotStep = n / kDynDots + 1;
    float dotIn[kDynDots];
    int32_t dots = 0;
    if (capture) {
        for (; dots < kDynDots && dots * dotStep < n; ++dots) dotIn[dots] = block[dots * dotStep] / kScale;
        d.inDb.store(PeakDb(block, n), std::memory_order_relaxed);
    }

    // The block's values and those ahead of it in the line; without a line, the block alone.
    Ring in;
    int32_t available = 0;
    if (line && line->start && line->allocated > n) {
        in.start = line->start, in.size = line->allocated, in.base = ((line->read2 % in.size) + in.size) % in.size;
        available = std::clamp(line->delay, 0, line->allocated - n);
    } else {
        in.start = block, in.size = n, in.base = 0;
    }
    int32_t L = DynamicsLimiterLookAhead(s.comp_mode, s.time_mode, s.rate);
    int32_t dd = 2 * s.holdLength;
    if (s.time_mode >= 4) {
        L = dd = 0;
    } else {
        const int32_t v = std::min(available, std::max(lookAheadLimit, 0));
        if (L + dd > v) {
            dd = v - L;
            if (dd < 0) dd = 0, L = std::min(L, v);
        }
    }
    L = std::clamp(L, 0, kDynLimiterMax);
    if (r.envelope < 1e-30f) r.envelope = 0.0f;
    if (r.limiterGainOut < 1e-30f) r.limiterGainOut = 0.0f;
    const bool fast = s.time_mode == 3 || s.time_mode == 6;
    const bool limiter = s.comp_mode == 3 && !fast;
    const int32_t ring = L + 1;
    r.delayCursor = std::clamp(r.delayCursor, 0, ring - 1);

    if (r.freshMark == -1.0f) {
        r.freshMark = 0.0f;
        r.smoothGain = 1.0f;
        r.delayCursor = 0;
        for (int32_t k = 0; k < L + dd; ++k) {
            if (fast) {
                WindowStep(s, r, in[k]);
                r.rampGain += r.rampSlope;
                continue;
            }
            DetectorGain(s, r, in[k], false);
            if (k >= dd) {
                const float y = r.smoothGain * in[k - dd];
                r.delay[r.delayCursor] = y;
                r.delayCursor = (r.delayCursor + 1) % ring;
                if (limiter) {
                    LimiterPeak(r, y, ceiling, L);
                    r.limiterGainOut = r.limiterTarget - r.limiterGain;
                }
            }
        }
    }

    const float rise = (s.time_mode == 2 || s.time_mode == 5) ? s.limiterRiseCoef : 0.1f * s.limiterRiseCoef;
    for (int32_t i = 0; i < n; ++i) {
        if (fast) {
            WindowStep(s, r, in[i + dd]);
            block[i] *= r.rampGain;
            r.rampGain += r.rampSlope;
            continue;
        }
        DetectorGain(s, r, in[i + L + dd], true);
        if (!limiter) {
            block[i] *= r.appliedGain;
            continue;
        }
        const float y = r.appliedGain * in[i + L];
        LimiterPeak(r, y, ceiling, L);
        const float diff = r.limiterTarget - r.limiterGain;
        r.limiterGain += diff * (diff > 0.0f ? rise : s.limiterFallCoef);
        r.limiterGainOut = r.limiterGain;
        r.delay[r.delayCursor] = y;
        const float delayed = r.delay[(r.delayCursor + 1) % ring];
        r.delayCursor = (r.delayCursor + 1) % ring;
        block[i] = std::clamp(r.limiterGain * delayed, -ceiling, ceiling);
        r.limiterHold += 1.0f;
    }
    d.run = r;
    if (capture) {
        float dotOut[kDynDots];
        for (int32_t j = 0; j < dots; ++j) dotOut[j] = block[j * dotStep] / kScale;
        const uint32_t seq = d.dotSequence.load(std::memory_order_relaxed);
        d.dotSequence.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (int32_t j = 0; j < dots; ++j) {
            d.dotInput[j].store(dotIn[j], std::memory_order_relaxed);
            d.dotOutput[j].store(dotOut[j], std::memory_order_relaxed);
        }
        d.dotCount.store(dots, std::memory_order_relaxed);
        d.dotSequence.store(seq + 2, std::memory_order_release);
        d.meterResult.store(AverageDynamicsGain(dotIn, dotOut, dots), std::memory_order_relaxed);
        d.outDb.store(PeakDb(block, n), std::memory_order_relaxed);
    } else {
        d.meterResult.store(0.0f, std::memory_order_relaxed);
    }
}

// ---- the engine ----

DynamicsState* DynamicsStateOf(CDSPAEngine& e) {
    return e.advancedDynamics ? reinterpret_cast<DynamicsState*>(e.advancedDynamics) : nullptr;
}

int32_t PushDynamicsParams(CDSPAEngine& e, bool reset) {
    DynamicsState* d = DynamicsStateOf(e);
    CAudioEffect* fx = e.dynamicsEffect;
    if (!d || !fx || !e.bridge) return 0;
    const CDSPAParamBridge& b = *e.bridge;
    AdvancedDynamicsSettings s;
    s.center = b.GetDynamicsParam("center");
    s.ratio = b.GetDynamicsParam("ratio");
    s.attack = b.GetDynamicsParam("attack");
    s.release = b.GetDynamicsParam("release");
    s.threshold = b.GetDynamicsParam("threshold");
    s.typ = int32_t(b.GetDynamicsParam("typ"));
    s.soft = b.GetDynamicsParam("soft");
    s.comp_mode = int32_t(b.GetDynamicsParam("comp_mode"));
    s.limit_thres = b.GetDynamicsParam("limit_thres");
    s.comp_gain = b.GetDynamicsParam("comp_gain");
    s.expan_thres = b.GetDynamicsParam("expan_thres");
    s.expan_ratio = b.GetDynamicsParam("expan_ratio");
    s.time_mode = int32_t(b.GetDynamicsParam("time_mode"));
    int32_t rate = 0;
    fx->GetFormat(1, &rate);
    s.rate = rate > 0 ? rate : 44100;
    ClampDynamicsSettings(s);
    SetupDynamicsTimes(s);
    b.SetDynamicsParam("center", s.center, false);
    b.SetDynamicsParam("ratio", s.ratio, false);
    b.SetDynamicsParam("attack", s.attack, false);
    b.SetDynamicsParam("release", s.release, false);
    b.SetDynamicsParam("threshold", s.threshold, false);
    b.SetDynamicsParam("typ", float(s.typ), false);
    b.SetDynamicsParam("soft", s.soft, false);
    b.SetDynamicsParam("comp_mode", float(s.comp_mode), false);
    b.SetDynamicsParam("limit_thres", s.limit_thres, false);
    b.SetDynamicsParam("comp_gain", s.comp_gain, false);
    b.SetDynamicsParam("expan_thres", s.expan_thres, false);
    b.SetDynamicsParam("expan_ratio", s.expan_ratio, false);
    b.SetDynamicsParam("time_mode", float(s.time_mode), false);
    PublishDynamicsSettings(*d, s, reset);
    return 1;
}

namespace {
void (*g_NextLoad)(CDSPAEngine*, int32_t) = nullptr;
void (*g_NextBlock)(void*, float*, int32_t, int32_t, float, int32_t, int32_t, int32_t, DelayLine*,
                    CDSPAEngine*) = nullptr;
}  // namespace

void FillAdvancedDynamicsHostEntries(DspHostService& host) {
    g_NextLoad = host.LoadEngineParams;
    host.LoadEngineParams = [](CDSPAEngine* e, int32_t family) {
        if (family != kParamsDynamics) {
            if (g_NextLoad) g_NextLoad(e, family);
            return;
        }
        if (e) PushDynamicsParams(*e, true);
    };
    g_NextBlock = host.AdvancedDynamicsBlock;
    host.AdvancedDynamicsBlock = [](void* settings, float* block, int32_t n, int32_t channels, float gain,
                                    int32_t width, int32_t lookAhead, int32_t flag, DelayLine* line,
                                    CDSPAEngine* engine) {
        if (!settings || !engine || settings != engine->advancedDynamics) {
            if (g_NextBlock) g_NextBlock(settings, block, n, channels, gain, width, lookAhead, flag, line, engine);
            return;
        }
        ProcessDynamicsBlock(*static_cast<DynamicsState*>(settings), block, n, lookAhead, line);
    };
}
