// The advanced dynamics processor: its gain table, times and look-ahead, the fit of the classic
// types, the block against the formulas in double across the look-ahead ring's wrap, and the
// effect's presets, knobs and controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/dynamics/AdvancedDynamicsEffect.h"

namespace {

AdvancedDynamicsSettings Plain() {
    AdvancedDynamicsSettings s;
    s.center = -20, s.expan_thres = -40, s.ratio = 2, s.expan_ratio = 1, s.threshold = -100;
    s.limit_thres = 0, s.comp_gain = 0, s.soft = 1, s.comp_mode = 2, s.time_mode = 1;
    return s;
}

// Output level in dB of table entry i.
double OutDb(const AdvancedDynamicsSettings& s, int i) { return 20.0 * std::log10(double(s.gainTable[i])) - 0.4 * i; }

TEST(AdvancedDynamicsTable, GateCompressorCeilingAndKneeCases) {
    AdvancedDynamicsSettings s = Plain();
    BuildDynamicsGainTable(s);
    // Below the expander knee (index 100) unity; above the compressor knee (index 50) half slope.
    EXPECT_NEAR(OutDb(s, 150), -60.0, 1e-3);
    EXPECT_NEAR(OutDb(s, 50), -20.0, 1e-3);
    EXPECT_NEAR(OutDb(s, 0), -10.0, 1e-3) << "0 dB in, ratio 2 above -20 dB";
    for (int i = 0; i < 256; ++i) EXPECT_GT(s.gainTable[i], 0.0f) << "gate off at -100: " << i;

    s = Plain();
    s.threshold = -99;
    BuildDynamicsGainTable(s);
    for (int i = 247; i < 256; ++i) EXPECT_EQ(s.gainTable[i], 0.0f) << i;
    EXPECT_GT(s.gainTable[246], 0.0f);

    // The compressor knee at or above the ceiling: no compressor segment, the ceiling holds.
    s = Plain();
    s.center = -3, s.limit_thres = -6;
    BuildDynamicsGainTable(s);
    EXPECT_NEAR(OutDb(s, 25), -10.0, 1e-3) << "unity up to the ceiling";
    EXPECT_NEAR(OutDb(s, 0), -6.0, 1e-3) << "held at the ceiling";

    // Knees equal: only the make-up gain shapes it (here +6 dB up to the 0 dB ceiling).
    s = Plain();
    s.center = s.expan_thres = -30, s.comp_gain = 6;
    BuildDynamicsGainTable(s);
    EXPECT_NEAR(OutDb(s, 100), -34.0, 1e-3);
    EXPECT_NEAR(OutDb(s, 5), 0.0, 1e-3);
}

TEST(AdvancedDynamicsTimes, DecimationLimiterLookAheadAndClamps) {
    struct Step {
        float a, r;
        int32_t step;
    };
    for (const Step& c : {Step{1, 100, 1}, Step{100, 1.9f, 1}, Step{2, 2, 4}, Step{39, 100, 4}, Step{40, 40, 8}})
        EXPECT_EQ(DynamicsDecimationStep(c.a, c.r), c.step) << c.a << " " << c.r;
    struct La {
        int32_t comp, time, rate, l;
    };
    for (const La& c : {La{3, 1, 44100, 100}, La{3, 2, 48000, 100}, La{3, 1, 96000, 200}, La{2, 1, 44100, 0},
                        La{3, 3, 44100, 0}, La{3, 4, 96000, 0}})
        EXPECT_EQ(DynamicsLimiterLookAhead(c.comp, c.time, c.rate), c.l) << c.comp << " " << c.time << " " << c.rate;

    AdvancedDynamicsSettings s = Plain();
    s.ratio = 0, s.expan_ratio = 0, s.comp_gain = 40, s.limit_thres = -120;
    ClampDynamicsSettings(s);
    EXPECT_EQ(s.ratio, 0.1f);
    EXPECT_EQ(s.expan_ratio, 0.1f);
    EXPECT_EQ(s.comp_gain, 20.0f);
    EXPECT_EQ(s.limit_thres, -80.0f);
    SetupDynamicsTimes(s);
    for (float g : s.gainTable) EXPECT_TRUE(std::isfinite(g));
}

TEST(AdvancedDynamicsFit, LimiterTypesAreSetDirectlyAndCompressorsFitTheirTarget) {
    AdvancedDynamicsSettings s = Plain();
    s.typ = 3, s.center = -12, s.comp_mode = 1;
    SetupDynamicsTimes(s);
    EXPECT_EQ(s.comp_mode, 2);
    EXPECT_NEAR(s.limit_thres, -12.0f, 1e-4);
    EXPECT_EQ(s.center, 0.0f);
    EXPECT_EQ(s.ratio, 1.0f);
    EXPECT_NEAR(OutDb(s, 0), -12.0, 1e-3);

    s = Plain();
    s.typ = 5, s.center = -12, s.comp_mode = 1;
    SetupDynamicsTimes(s);
    EXPECT_EQ(s.limit_thres, 0.0f);
    EXPECT_NEAR(s.comp_gain, 12.0f, 1e-4);
    EXPECT_NEAR(OutDb(s, 30), 0.0, 1e-3) << "raised by 12 dB and held at full scale";

    // Type 4 changes no curve parameter.
    s = Plain();
    s.typ = 4, s.comp_mode = 1;
    SetupDynamicsTimes(s);
    EXPECT_EQ(s.center, -20.0f);
    EXPECT_EQ(s.ratio, 2.0f);

    // The compressor at -20 dB, ratio 4: the fitted table is close to the type's law, the gate
    // restored after the fit.
    s = Plain();
    s.typ = 7, s.center = -20, s.ratio = 4, s.threshold = -60, s.comp_mode = 1;
    SetupDynamicsTimes(s);
    EXPECT_EQ(s.threshold, -60.0f);
    const double k = 0.1;
    for (int i : {10, 25, 40, 60, 100}) {
        const double v = std::pow(10.0, -0.02 * i);
        const double want = v > k ? (k + (v - k) / ((1 - k) * 4)) : v;
        EXPECT_NEAR(OutDb(s, i), 20.0 * std::log10(want), 2.0) << i;
    }
}

// The Part's block in double: peak detector with decimated gain smoothing and the hard limiter
// over L values of delay; the detector d values further ahead.
std::vector<double> ReferenceBlocks(const AdvancedDynamicsSettings& s, const std::vector<float>& x, int L, int d,
                                    int n) {
    double env = 0, smooth = 1, last = 0, applied = 1, lg = 1, target = 1, peak = 0, hold = 0;
    int counter = 0;
    const double ceiling = std::pow(10.0, s.limit_thres / 20.0) * 32767.0;
    peak = ceiling;
    std::vector<double> delay;
    auto level = [&](double v, bool dec) {
        const double e = std::fabs(v) / 32767.0 - env;
        env += e * (e > 0 ? s.attackCoef : s.releaseCoef);
        if (dec && counter-- != 0) return;
        if (dec) counter = 2 * s.step;
        int i = env > 0 ? int(std::clamp(-50.0 * std::log10(env), 0.0, 255.0)) : 255;
        const double t = s.gainTable[i];
        const double c = t > last ? (dec ? s.stepAttackCoef : s.attackCoef) : (dec ? s.stepReleaseCoef : s.releaseCoef);
        last = t;
        smooth = (1 - c) * smooth + c * t;
        if (dec && smooth < 1e-20) smooth = 0;
        applied = smooth;
    };
    auto limPeak = [&](double y) {
        if (hold > L) hold = 0, target = 1, peak = ceiling;
        if (std::fabs(y) >= peak) hold = 0, peak = std::fabs(y), target = ceiling / std::fabs(y);
    };
    smooth = 1;
    for (int k = 0; k < L + d; ++k) {
        level(x[size_t(k)], false);
        if (k >= d) {
            const double y = smooth * x[size_t(k - d)];
            delay.push_back(y);
            limPeak(y);
        }
    }
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        level(x[size_t(i + L + d)], true);
        const double y = applied * x[size_t(i + L)];
        limPeak(y);
        const double diff = target - lg;
        lg += diff * (diff > 0 ? 0.1 * s.limiterRiseCoef : s.limiterFallCoef);
        delay.push_back(y);
        const double dv = delay[size_t(i)];
        out.push_back(std::clamp(lg * dv, -ceiling, ceiling));
        hold += 1;
    }
    return out;
}

TEST(AdvancedDynamicsBlock, PeakModeWithLimiterFollowsTheFormulasAcrossTheRingWrap) {
    AdvancedDynamicsSettings s = Plain();
    s.center = -20, s.ratio = 4, s.limit_thres = -6, s.comp_mode = 3, s.time_mode = 1;
    s.attack = 5, s.release = 50;
    SetupDynamicsTimes(s);
    // A tone burst with a loud spike: the detector, the decimation and the limiter all act.
    const int frames = 300, blocks = 7, look = 400;
    std::vector<float> x(size_t(2 * frames * blocks + 2 * look + 4096), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(20000.0 * std::sin(0.05 * double(i / 2)) * (i > 1500 && i < 1540 ? 1.6 : (i > 2500 ? 0.2 : 1.0)));
    DynamicsState d;
    PublishDynamicsSettings(d, s, true);
    // A ring smaller than the whole signal, so that the reads wrap.
    std::vector<float> ring(size_t(2 * frames + 2 * look + 64), 0.0f);
    DelayLine line;
    line.start = ring.data();
    line.allocated = int32_t(ring.size());
    line.delay = look;
    std::vector<float> got;
    for (int b = 0; b < blocks; ++b) {
        const int base = b * 2 * frames;
        line.read2 = base % line.allocated;
        for (int i = 0; i < 2 * frames + look; ++i) ring[size_t((base + i) % line.allocated)] = x[size_t(base + i)];
        std::vector<float> block(x.begin() + base, x.begin() + base + 2 * frames);
        ProcessDynamicsBlock(d, block.data(), frames, 12000, &line);
        got.insert(got.end(), block.begin(), block.end());
    }
    const int L = 100, dd = std::min(2 * s.holdLength, look - L);
    const std::vector<double> want = ReferenceBlocks(s, x, L, dd, int(got.size()));
    const float ceiling = 32767.0f * std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], want[i], 0.05 + 1e-4 * std::fabs(want[i])) << "value " << i;
        ASSERT_LE(std::fabs(got[i]), ceiling * 1.0001f) << "the hard limiter's ceiling at " << i;
    }
}

TEST(AdvancedDynamicsEffect, PresetsKnobsAndControllers) {
    CKorDynamics fx;
    EXPECT_STREQ(fx.GetName(), "Advanced Dynamics");
    EXPECT_EQ(fx.GetTypeId(), 237);
    ASSERT_EQ(fx.GetPresetCount(), 12);
    EXPECT_STREQ(fx.GetPresetName(0), "Default");
    EXPECT_STREQ(fx.GetPresetName(11), "Leveler_Strong_Noisy_Tracks");
    fx.ApplyPreset(9);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(0), -43.5f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(9), 9.0f);
    // Controller 1 at 120 of 0..240 puts the threshold knob mid-way of -60..0.
    const int32_t* list = fx.SetControllerValue(1, 120);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 21);
    EXPECT_EQ(list[1], -1);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(21), -30.0f);
    EXPECT_FLOAT_EQ(fx.GetControllerValue(1), 120.0f);
    EXPECT_EQ(fx.SetControllerValue(5, 3)[0], -1);
    // The gain knob's change is applied once.
    fx.SetParameterValue(6, 3, false, false);
    fx.SetParameterValue(11, 2, false, false);
    fx.SetParameterValue(23, 5, false, false);
    fx.Command(2, nullptr);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(11), 7.0f);
    fx.Command(2, nullptr);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(11), 7.0f);
    // Without look-ahead in time modes 4..6.
    fx.SetChannelsAndRate(2, 44100);
    fx.SetParameterValue(14, 5, false, false);
    EXPECT_EQ(fx.GetLatency(), 0);
    fx.SetParameterValue(14, 1, false, false);
    fx.SetParameterValue(4, 1, false, false);
    fx.SetParameterValue(5, 1, false, false);
    EXPECT_EQ(fx.GetLatency(), 88);
}


// The gain table and the fit as they were first written (every trial of the fit builds its
// whole table with its logarithms and powers): the reference the faster forms must match bit
// for bit.
namespace reference {

int32_t ClampIndex(double i) {
    if (!(i > 0.0)) return 0;  // NaN too
    return i >= 255.0 ? 255 : int32_t(i);
}
int32_t DbIndex(float db) { return ClampIndex(-2.5 * double(db)); }

struct IndexLevels {
    double level[kDynTableSize];
    IndexLevels() {
        for (int32_t i = 0; i < kDynTableSize; ++i) level[i] = std::pow(10.0, -0.02 * i);
    }
};
const IndexLevels kIndexLevels;

float SegmentGain(double g, int32_t s) {
    if (g < 0.0) g = 0.0;  // output at most 0 dB
    return float(std::pow(10.0, -0.02 * (g - s)));
}

struct RawGains {
    float t[kDynTableSize];
    double v[kDynTableSize];
    int32_t last = 0;  // smoothed up to here
};

void BuildRawGains(AdvancedDynamicsSettings& s, RawGains& raw) {
    float* t = raw.t;
    const float make = float(std::pow(10.0, s.comp_gain / 20.0));
    for (int32_t i = 0; i < kDynTableSize; ++i) t[i] = make;
    const double er = s.expan_ratio, r = s.ratio;
    if (s.center > s.expan_thres) {
        int32_t d = std::clamp(int32_t(-2.5 * s.expan_thres), 0, 255);
        const double b = d - d * er - 2.5 * s.comp_gain;
        int32_t e = s.center >= s.limit_thres ? 0 : int32_t(-2.5 * s.center);
        e = std::clamp(e, 0, 255);
        double g = e * er + b;
        for (int32_t i = d; i >= e; --i) t[i] = SegmentGain(g = i * er + b, i);
        const double b2 = g - e / r;
        for (int32_t i = e; i >= 0; --i) t[i] = SegmentGain(i / r + b2, i);
    } else if (s.expan_thres > s.center) {
        const int32_t d = std::clamp(int32_t(-2.5 * s.center), 0, 255);
        const double b = d - d / r - 2.5 * s.comp_gain;
        const int32_t e = std::clamp(int32_t(-2.5 * s.expan_thres), 0, 255);
        double g = e / r + b;
        for (int32_t i = d; i >= e; --i) t[i] = SegmentGain(g = i / r + b, i);
        const double b2 = g - e * er;
        for (int32_t i = e; i >= 0; --i) t[i] = SegmentGain(i * er + b2, i);
    }
    const double ceiling = std::pow(10.0, s.limit_thres / 20.0);
    for (int32_t i = 0; i < kDynTableSize; ++i) {
        const double in = kIndexLevels.level[i];
        if (t[i] * in > ceiling) t[i] = float(ceiling / in);
    }
    s.threshold = std::clamp(s.threshold, -100.0f, 0.0f);
    int32_t gate = kDynTableSize;
    if (s.threshold > -100.0f) {
        gate = std::clamp(int32_t(-2.5 * s.threshold), 0, 255);
        for (int32_t i = gate; i < kDynTableSize; ++i) t[i] = 0.0f;
    }
    for (int32_t i = 0; i < kDynTableSize; ++i) raw.v[i] = t[i] > 0.0f ? 20.0 * std::log10(double(t[i])) - 0.4 * i : -100.0;
    // The gated entries stay silent: smoothing reaches only the levels above the gate.
    raw.last = std::min(int32_t(-2.5 * s.threshold), gate - 1);
}

void SmoothGains(AdvancedDynamicsSettings& s, const RawGains& raw) {
    float* t = s.gainTable;
    std::memcpy(t, raw.t, sizeof raw.t);
    if (s.soft == 0.0f) s.soft = 1.0f;
    const double c = 1.0 / s.soft;
    double a[kDynTableSize];
    double acc = 0.0;
    for (int32_t i = kDynTableSize - 1; i >= 0; --i) {
        acc += (raw.v[i] - acc) * c;
        a[i] = acc;
    }
    double prev = a[0];
    for (int32_t i = 0; i <= raw.last && i < kDynTableSize; ++i) {
        const double acc2 = prev + (a[i] - prev) * c;
        t[i] = float(std::pow(10.0, (0.4 * i + acc2) / 20.0));
        prev = acc2;
    }
}

void BuildTable(AdvancedDynamicsSettings& s) {
    RawGains raw;
    BuildRawGains(s, raw);
    SmoothGains(s, raw);
}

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

// Model: unity below a, slope s1 from a to the trial knee x, s2 from x to 0 dB. The trial with
// the smallest error is kept.
void FitDynamicsCurve(AdvancedDynamicsSettings& s, const FitTarget& f, float a, int32_t kind) {
    float T[kDynTableSize];
    for (int32_t i = 0; i < kDynTableSize; ++i) T[i] = DynamicsTypeGain(f, float(kIndexLevels.level[i]));
    const float ya = LevelToDb(T[DbIndex(a)], a);
    const float y0 = LevelToDb(T[0], 0.0f);
    AdvancedDynamicsSettings best = s;
    double bestErr = -1.0;
    auto error = [&]() {
        BuildTable(s);
        double err = 0.0;
        for (int32_t i = 1; i < kDynTableSize; ++i) err += double(T[i] - s.gainTable[i]) * (T[i] - s.gainTable[i]);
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
    auto softError = [&]() {
        BuildTable(s);
        double err = 0.0;
        for (int32_t i = 1; i < kDynTableSize; ++i) err += double(T[i] - s.gainTable[i]) * (T[i] - s.gainTable[i]);
        if (std::isfinite(err) && (bestErr < 0.0 || err < bestErr)) bestErr = err, best = s;
        return err;
    };
    for (int32_t trial = 0; trial < 100; ++trial) {
        s.soft = float(std::max(y - 1.0, 0.5));
        const double err = softError();
        const bool improved = err < prevErr;
        if (improved) r += 0.5;
        dir = dir == improved;
        y *= dir ? 1.0 + 1.0 / r : 1.0 - 1.0 / r;
        y = std::clamp(y, 1.5, 21.0);
        prevErr = err;
    }
    s = best;
}

void SetupType(AdvancedDynamicsSettings& s) {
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
    default: return;  // 4, 6: no curve parameter changes
    }
    f.slope = (1.0f - f.kneeOut) / (1.00001f - f.kneeIn);
    f.offset = 1.0f - f.slope;
    const float held = s.threshold;
    switch (f.typ) {
    case 1:
        s.limit_thres = 0, s.soft = 1, s.comp_gain = s.center - 20.0f * std::log10(k / ratio);
        s.threshold = -100;
        FitDynamicsCurve(s, f, 20.0f * std::log10(k / ratio), 1);
        s.threshold = held;
        break;
    case 2:
        s.limit_thres = 0, s.soft = 1, s.comp_gain = 20.0f * std::log10(k / ratio) - s.center;
        FitDynamicsCurve(s, f, 20.0f * std::log10(k), 2);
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
        FitDynamicsCurve(s, f, s.center, 1);
        s.threshold = held;
        break;
    default: break;
    }
    ClampDynamicsSettings(s);
}

}  // namespace reference

uint32_t Draw(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
}
float Uniform(uint32_t& x, float lo, float hi) { return lo + (hi - lo) * float(Draw(x)) / float(1u << 24); }

// The table and every parameter the fit sets, compared as bits.
bool SameCurve(const AdvancedDynamicsSettings& a, const AdvancedDynamicsSettings& b) {
    const float fa[] = {a.center, a.expan_thres, a.ratio, a.expan_ratio, a.soft, a.comp_gain, a.limit_thres, a.threshold};
    const float fb[] = {b.center, b.expan_thres, b.ratio, b.expan_ratio, b.soft, b.comp_gain, b.limit_thres, b.threshold};
    return std::memcmp(a.gainTable, b.gainTable, sizeof a.gainTable) == 0 && std::memcmp(fa, fb, sizeof fa) == 0 &&
           a.comp_mode == b.comp_mode;
}

// The fit of s against the first form's: its type set up, then its table built.
bool FitsAsTheFirstForm(AdvancedDynamicsSettings s) {
    AdvancedDynamicsSettings want = s;
    reference::SetupType(want);
    want.comp_mode = 2;
    reference::BuildTable(want);
    SetupDynamicsTimes(s);
    return SameCurve(s, want);
}

// Settings over the whole ranges (knees either way round, ratios, make-up gain, ceiling, gate,
// hard and soft knees) and fits of types 1, 2 and 7: the tables and the fitted parameters are
// those of the first form, bit for bit.
TEST(AdvancedDynamicsTable, TablesAndFitsEqualTheFirstFormBitForBit) {
    uint32_t x = 7;
    int32_t hard = 0;
    for (int32_t n = 0; n < 4000; ++n) {
        AdvancedDynamicsSettings s = Plain();
        s.center = Uniform(x, -80, 0), s.expan_thres = Uniform(x, -100, 0);
        s.ratio = Uniform(x, 0.1f, 10), s.expan_ratio = Uniform(x, 0.1f, 10), s.comp_gain = Uniform(x, -20, 20);
        s.limit_thres = n % 3 ? 0.0f : Uniform(x, -80, 0);
        s.threshold = n % 4 ? -100.0f : Uniform(x, -100, 0);
        s.soft = n % 2 ? 1.0f : Uniform(x, 1, 20);
        if (n % 5 == 0) s.ratio = 10, s.expan_ratio = n % 10 ? 0.1f : 10.0f;
        hard += s.soft == 1.0f;
        AdvancedDynamicsSettings want = s;
        reference::BuildTable(want);
        BuildDynamicsGainTable(s);
        ASSERT_TRUE(SameCurve(s, want)) << "table " << n;
    }
    EXPECT_EQ(hard, 2000);
    for (int32_t n = 0; n < 120; ++n) {
        AdvancedDynamicsSettings s = Plain();
        const int32_t types[] = {1, 2, 7};
        s.typ = types[n % 3], s.comp_mode = 1;
        s.center = Uniform(x, -60, 0), s.ratio = Uniform(x, 0.1f, 10);
        s.threshold = n % 2 ? -100.0f : Uniform(x, -100, 0);
        ASSERT_TRUE(FitsAsTheFirstForm(s)) << "fit " << n << " of type " << s.typ;
    }
}

// Fits that start from any setting (the fit keeps what it came with on a trial it skips, and the
// ceiling caps the make-up gain of its tables), with knees and ratios at their ends: the
// fitted curve and table are the first form's, bit for bit.
TEST(AdvancedDynamicsFit, FitsFromAnySettingEqualTheFirstFormBitForBit) {
    uint32_t x = 23;
    for (int32_t n = 0; n < 240; ++n) {
        AdvancedDynamicsSettings s = Plain();
        const int32_t types[] = {1, 2, 7};
        s.typ = types[n % 3], s.comp_mode = 1;
        s.center = Uniform(x, -80, 0), s.expan_thres = Uniform(x, -100, 0);
        s.ratio = Uniform(x, 0.1f, 10), s.expan_ratio = Uniform(x, 0.1f, 10);
        s.comp_gain = Uniform(x, -20, 20), s.limit_thres = Uniform(x, -80, 0), s.soft = Uniform(x, 1, 20);
        s.threshold = n % 2 ? -100.0f : Uniform(x, -100, 0);
        switch (n % 8) {
        case 0: s.center = 0; break;
        case 1: s.center = -80, s.ratio = 10; break;
        case 2: s.ratio = 0.1f; break;
        case 3: s.threshold = std::nextafter(-100.0f, 0.0f); break;
        default: break;
        }
        ASSERT_TRUE(FitsAsTheFirstForm(s)) << "fit " << n << " of type " << s.typ;
    }
}

// A curve fitted again (its times changed in between, other curves fitted between, more of them
// than are remembered) and its neighbours, one value the fit reads changed: every outcome,
// whole, is the first form's.
TEST(AdvancedDynamicsFit, RepeatedAndNeighbouringFitsEqualTheFirstForm) {
    uint32_t x = 11;
    std::vector<AdvancedDynamicsSettings> curves;
    for (int32_t n = 0; n < 10; ++n) {
        AdvancedDynamicsSettings s = Plain();
        const int32_t types[] = {1, 2, 7};
        s.typ = types[n % 3];
        s.center = Uniform(x, -60, 0), s.ratio = Uniform(x, 0.1f, 10);
        s.threshold = n % 2 ? -100.0f : Uniform(x, -100, 0);
        curves.push_back(s);
        switch (n % 5) {
        case 0: s.center = std::nextafter(s.center, 0.0f); break;
        case 1: s.ratio += 0.5f; break;
        case 2: s.threshold = s.threshold > -100.0f ? -100.0f : -40.0f; break;
        case 3: s.typ = s.typ == 7 ? 1 : 7; break;
        default: s.expan_thres = -10, s.expan_ratio = 3; break;
        }
        curves.push_back(s);
    }
    for (int32_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < curves.size(); ++i) {
            for (size_t k : {i, i ^ 1, i}) {
                AdvancedDynamicsSettings s = curves[k];
                s.attack = Uniform(x, -10, 20000), s.release = Uniform(x, -10, 20000);
                s.time_mode = int32_t(Draw(x) % 8), s.comp_mode = int32_t(Draw(x) % 4);
                AdvancedDynamicsSettings want = s;
                reference::SetupType(want);
                SetupDynamicsType(s);
                ASSERT_EQ(std::memcmp(&s, &want, sizeof s), 0) << "curve " << k << " after " << i;
            }
        }
    }
}

// Fits of the values presets carry (knees at and near 0 dB, where a trial's segments are a few
// rows and many trials give the table of the one before; round ratios; gates of type 2), from
// whatever the other curve parameters held: every outcome, whole, is the first form's.
TEST(AdvancedDynamicsFit, FitsOfPresetValuesEqualTheFirstFormBitForBit) {
    const float centers[] = {0.0f, -0.01f, -0.5f, -2.0f, -6.0f, -20.0f, -45.5f, -60.0f};
    const float ratios[] = {1.0f, 2.0f, 3.0f, 0.1f, 10.0f, 1.5f};
    const int32_t types[] = {1, 2, 7};
    uint32_t x = 41;
    for (int32_t n = 0; n < 360; ++n) {
        AdvancedDynamicsSettings s = Plain();
        s.typ = types[n % 3], s.comp_mode = 1;
        s.center = n % 5 == 4 ? Uniform(x, -60, 0) : centers[(n / 3) % 8];
        s.ratio = n % 7 == 6 ? Uniform(x, 0.1f, 10) : ratios[(n / 24) % 6];
        s.threshold = n % 4 == 1 ? Uniform(x, -100, 0) : n % 4 == 3 ? -30.0f : -100.0f;
        s.expan_thres = Uniform(x, -100, 0), s.expan_ratio = Uniform(x, 0.1f, 10);
        s.comp_gain = Uniform(x, -20, 20), s.limit_thres = Uniform(x, -80, 0), s.soft = Uniform(x, 1, 20);
        AdvancedDynamicsSettings want = s;
        reference::SetupType(want);
        SetupDynamicsType(s);
        ASSERT_EQ(std::memcmp(&s, &want, sizeof s), 0) << "fit " << n << " of type " << s.typ << " from center " << want.center;
    }
}
}  // namespace

#include "support/AllocationCount.h"

namespace {

// The block allocates nothing: 1000 blocks with pushes between them, dots captured.
TEST(AdvancedDynamicsBlock, ThousandBlocksAllocateNothing) {
    AdvancedDynamicsSettings s = Plain();
    s.comp_mode = 3, s.limit_thres = -3;
    SetupDynamicsTimes(s);
    DynamicsState d;
    d.display = 1;
    PublishDynamicsSettings(d, s, true);
    std::vector<float> ring(8192, 0.0f), block(1024);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = float(30000.0 * std::sin(0.01 * double(i)));
    DelayLine line;
    line.start = ring.data(), line.allocated = int32_t(ring.size()), line.delay = 2000;
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int b = 0; b < 1000; ++b) {
        if (b % 100 == 50) PublishDynamicsSettings(d, s, false);
        line.read2 = (b * 1024) % line.allocated;
        std::copy(ring.begin(), ring.begin() + 1024, block.begin());
        ProcessDynamicsBlock(d, block.data(), 512, 12000, &line);
    }
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    EXPECT_EQ(d.dotCount.load(), 205) << "every fifth of 1024 values (step 1024 / 256 + 1)";
}

// Checked from outside: a tone at -10 dB under a gate at -6 dB leaves blocks that sox reads as
// silence, and the same tone under a hard limiter at -12 dB peaks at that ceiling.
TEST(AdvancedDynamicsBlock, SoxReadsGatedBlocksSilentAndTheLimiterBelowItsCeiling) {
    struct Case {
        const char* name;
        float gate, limit;
        double maxAmplitude, tolerance;
    } cases[] = {
        {"gated", -6.0f, 0.0f, 0.0, 0.0},
        {"limited", -100.0f, -12.0f, std::pow(10.0, -12.0 / 20.0), 0.01},
    };
    constexpr int32_t kFrames = 1024, kBlocks = 40;
    std::vector<float> tone(size_t(2 * kFrames * kBlocks));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(32767.0 * std::pow(10.0, -10.0 / 20.0) * std::sin(2 * M_PI * 1000.0 * double(i / 2) / 44100.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdvancedDynamicsSettings s = Plain();
        s.ratio = 1, s.threshold = c.gate, s.limit_thres = c.limit, s.comp_mode = 3, s.time_mode = 1;
        SetupDynamicsTimes(s);
        DynamicsState d;
        PublishDynamicsSettings(d, s, true);
        DelayLine line;
        line.start = tone.data(), line.allocated = int32_t(tone.size()), line.delay = 2 * 2000;
        std::vector<int16_t> out;
        std::vector<float> block(2 * kFrames);
        for (int32_t b = 0; b + 3 < kBlocks; ++b) {
            line.read2 = 2 * kFrames * b;
            std::copy(tone.begin() + 2 * kFrames * b, tone.begin() + 2 * kFrames * (b + 1), block.begin());
            ProcessDynamicsBlock(d, block.data(), kFrames, 12000, &line);
            if (b < 4) continue;  // settled
            for (float v : block) out.push_back(int16_t(std::lrint(std::clamp(v, -32768.0f, 32767.0f))));
        }
        const std::string raw = ::testing::TempDir() + "/advanced_" + c.name + ".raw";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 2));
        const std::string cmd = "sox -t raw -r 44100 -e signed -b 16 -c 2 '" + raw + "' -n stat 2>&1";
        std::string stat;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, f)) stat += buf;
            pclose(f);
        }
        const size_t at = stat.find("Maximum amplitude:");
        ASSERT_NE(at, std::string::npos) << stat;
        const double peak = std::stod(stat.substr(at + 18));
        if (c.tolerance == 0.0) EXPECT_EQ(peak, 0.0) << stat;
        else {
            EXPECT_LE(peak, c.maxAmplitude + 1.0 / 32768.0) << stat;
            EXPECT_NEAR(peak, c.maxAmplitude, c.tolerance) << stat;
        }
        std::remove(raw.c_str());
    }
}

}  // namespace
