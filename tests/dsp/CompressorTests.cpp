// The compressor block engine: target gains per mode, the distortion table, the block process in
// its offline and preview forms (gate, restart, bypass, scales, refusal) and the table hand-over
// under a running reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/dynamics/Compressor.h"
#include "DSP/dynamics/DistortionTable.h"
#include "core/ProgramState.h"
#include "support/AllocationCount.h"

namespace {

thread_local bool t_Counting = false;
thread_local long long t_Allocations = 0;
void CountHere() {
    if (t_Counting) ++t_Allocations;
}
const bool g_Hooked = (kortest::SetAllocationHook(CountHere), true);

DynamicsParams Params(int mode, float threshold, float ratio) {
    DynamicsParams p;
    p.mode = int16_t(mode), p.threshold = threshold, p.ratio = ratio;
    p.attack = 1.0f, p.release = 1.0f;
    return p;
}

float Db(float db) { return std::pow(10.0f, db / 20.0f); }

TEST(Compressor, TargetGainPerMode) {
    struct Case {
        int mode;
        float threshold, ratio, v, expected;
        const char* what;
    };
    const float t6 = Db(-6), t20 = Db(-20), t12 = Db(-12);
    const Case cases[] = {
        {1, -6, 2, 0.1f, 2.0f, "maximizer: quiet material raised by the ratio"},
        {1, -6, 2, 1.0f, 1.0f, "maximizer: full scale stays full scale"},
        {7, -20, 2, 0.05f, 1.0f, "compressor: below the threshold unchanged"},
        {7, -20, 2, 0.5f, (t20 + (0.5f - t20) / ((1 - t20) * 2)) / 0.5f, "compressor: excess divided"},
        {7, 0, 2, 1.2f, (1.0f + 0.2f / 2.0f) / 1.2f, "compressor at 0 dB: the excess by the ratio alone"},
        {2, -10, 4, 0.1f, 0.25f, "expander: below the threshold 1/ratio"},
        {3, -6, 10, 1.0f, t6, "limiter: held at the threshold"},
        {3, 0, 10, 1.0f, Db(-1), "limiter at 0 dB limits at -1 dB"},
        {5, -12, 100, 1.0f, t12 / Db(-10), "limiter 100: the threshold lands at -2 dB"},
        {5, -12, 100, 0.1f, 1.0f / Db(-10), "limiter 100: quiet material raised the same way"},
        {4, 0, 1, 0.5f, 1.0f, "gate mode: no change above the gate"},
        {6, 0, 1, 0.5f, 1.0f, "distortion only: no change"},
    };
    for (const Case& c : cases) {
        const float g = CompressorTargetGain(MakeCompressorLaw(Params(c.mode, c.threshold, c.ratio)), c.v);
        EXPECT_TRUE(std::isfinite(g)) << c.what;
        EXPECT_NEAR(g, c.expected, 1e-4f * std::max(1.0f, c.expected)) << c.what;
    }
}

TEST(Compressor, DistortionTableAtMinus100IsTheSquareLawAndZeroRemovesIt) {
    int16_t* t = BuildDistortionTable(-100, -20, nullptr);
    ASSERT_NE(t, nullptr);
    for (int32_t i = 0; i < kDistortionEntries; ++i)
        ASSERT_EQ(t[i], int16_t(int64_t(i) * i / 32768)) << i;
    EXPECT_EQ(BuildDistortionTable(0, -20, t), nullptr);
}

// Every entry is written, whatever the memory held: a table made over another (or over
// garbage) is the one made over zeros, in both laws, the knee's own cases and at the ends.
TEST(Compressor, DistortionTablesFillEveryEntry) {
    std::vector<int16_t> zeros(static_cast<size_t>(kDistortionEntries)), garbage(zeros.size());
    for (const int32_t distortion : {-100, -37, -1, 1, 20, 50, 100, 3000})
        for (const int32_t level : {-100, -20, -1, 0, 6, 200}) {
            std::fill(zeros.begin(), zeros.end(), int16_t(0));
            std::fill(garbage.begin(), garbage.end(), int16_t(0x5A5A));
            ASSERT_EQ(BuildDistortionTable(distortion, level, zeros.data()), zeros.data());
            ASSERT_EQ(BuildDistortionTable(distortion, level, garbage.data()), garbage.data());
            ASSERT_EQ(zeros, garbage) << distortion << " " << level;
            int16_t* fresh = BuildDistortionTable(distortion, level, nullptr);
            ASSERT_NE(fresh, nullptr);
            EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), fresh)) << distortion << " " << level;
            FreeDistortionCurve(fresh);
        }
}

namespace {

// The table as first written, entry by entry through trunc and the clamps.
void FirstFormDistortionTable(int32_t distortion, int32_t levelDb, int16_t* table) {
    if (distortion > 0) {
        const double s = std::pow(10.0, distortion / 100.0);
        const double knee = 32768.0 * std::pow(10.0, levelDb / 20.0);
        const double w = distortion / 100.0;
        double h = knee / s;
        if (h > 32767.0 || h < 0.0) h = 23767.0;
        int32_t i = 0;
        for (; i < kDistortionEntries && double(i) < h; ++i) table[i] = int16_t(std::min(std::trunc(i * s), 32767.0));
        for (; i < kDistortionEntries; ++i) {
            const double v = knee + (i - h) * (1.0 - w) + w * 32700.0 * (std::sqrt((i - h) / (32768.0 - h) + 0.01) - 0.1);
            table[i] = int16_t(std::clamp(std::trunc(v), 0.0, 32767.0));
        }
    } else {
        const double w = -distortion / 100.0;
        for (int32_t i = 0; i < kDistortionEntries; ++i) {
            const double x = i / 32768.0;
            table[i] = int16_t(std::clamp(std::trunc(i * (1.0 - w) + w * 32768.0 * x * x), 0.0, 32767.0));
        }
    }
}

}  // namespace

// Every amount a preset can hold, at levels across their range and past both ends (knees
// beyond full scale, amounts that overflow the steep part): the table of the first form.
TEST(Compressor, DistortionTablesAreThoseOfTheFirstForm) {
    std::vector<int16_t> want(static_cast<size_t>(kDistortionEntries));
    int16_t* got = nullptr;
    for (int32_t distortion = -100; distortion <= 100; ++distortion)
        for (const int32_t level : {-100, -60, -20, -6, -1, 0}) {
            if (distortion == 0) continue;
            FirstFormDistortionTable(distortion, level, want.data());
            got = BuildDistortionTable(distortion, level, got);
            ASSERT_NE(got, nullptr);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << distortion << " " << level;
        }
    for (const int32_t distortion : {-3000, -101, 101, 250, 3000})
        for (const int32_t level : {-1000, -100, 6, 200}) {
            FirstFormDistortionTable(distortion, level, want.data());
            got = BuildDistortionTable(distortion, level, got);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << distortion << " " << level;
        }
    FreeDistortionCurve(got);
}

// A 16-bit mono run at 1000 Hz with blocks of 10 values (10 ms attack and release).
struct BlockRun {
    DynamicsParams p;
    std::vector<float> v;
    BlockRun(int mode, float level, int32_t n) : p(Params(mode, -20, 2)), v(size_t(n), level) {
        p.attack = p.release = 10.0f;
    }
    int32_t Offline(float k = 32767.0f) { return ProcessCompressorValues(p, v.data(), int32_t(v.size()), 1, 1000, k, nullptr, nullptr); }
};

TEST(Compressor, GateSilencesEveryModeButTheRestartScanIgnoresIt) {
    for (int mode : {1, 2, 3, 4, 5, 7}) {
        BlockRun r(mode, 100.0f, 40);  // about -50 dB, below a -40 dB gate
        r.p.gate = -40;
        r.p.restart = 1;
        ContinueProcessing = 1;
        ASSERT_EQ(r.Offline(), 1);
        EXPECT_GT(std::fabs(r.v[0]), 0.0f) << "mode " << mode << ": the first block starts at the scanned gain";
        EXPECT_EQ(r.p.restart, 0);
        EXPECT_NEAR(r.v[39], 0.0f, 1e-3f) << "mode " << mode << ": ramped to silence";
    }
}

TEST(Compressor, BypassPassesValuesYetTheGainRamps) {
    BlockRun r(7, 30000.0f, 40);
    r.p.bypass = 1;
    r.p.gain = 1.0f;
    std::vector<int16_t> out(40);
    CompressorLevels levels;
    ASSERT_EQ(ProcessCompressorValues(r.p, r.v.data(), 40, 1, 1000, 32767.0f, out.data(), &levels), 1);
    for (int16_t s : out) ASSERT_EQ(s, 30000);
    EXPECT_LT(r.p.gain, 1.0f) << "the gain still moves toward its target";
    EXPECT_EQ(levels.gainValid, 0) << "no value processed: no gain reading";
}

TEST(Compressor, FloatSourcesAreMeasuredAgainstOneAnd16BitAgainst32767) {
    // The same level in each scale: the same gain.
    BlockRun a(7, 0.5f, 30), b(7, 0.5f * 32767.0f, 30);
    a.p.restart = b.p.restart = 1;
    ContinueProcessing = 1;
    ASSERT_EQ(a.Offline(1.0f), 1);
    ASSERT_EQ(b.Offline(32767.0f), 1);
    EXPECT_NEAR(a.p.gain, b.p.gain, 1e-5f);
    EXPECT_LT(a.v[29], 0.5f) << "compressed";
    EXPECT_NEAR(a.v[29] * 32767.0f, b.v[29], 0.05f);
}

TEST(Compressor, ABlockShorterThanOneValueIsRefusedAndLeavesTheBufferAlone) {
    BlockRun r(7, 1000.0f, 10);
    r.p.attack = 0.1f;  // 0.1 values at 1000 Hz
    std::vector<int16_t> out(10, 123);
    EXPECT_EQ(ProcessCompressorValues(r.p, r.v.data(), 10, 1, 1000, 32767.0f, out.data(), nullptr), -1);
    for (int16_t s : out) EXPECT_EQ(s, 123);
}

// A table built while the reader may run comes in at the reader's next call; the one it replaced
// is freed only at the following rebuild; no call allocates.
TEST(Compressor, TableIsSwappedAtTheNextCallAndRetiredAfterIt) {
    BlockRun r(6, 16000.0f, 20);
    r.p.distortion = 50;
    RebuildCompressorTable(r.p, false);
    int16_t* first = r.p.distortionTable;
    ASSERT_NE(first, nullptr);
    r.p.distortion = -100;
    RebuildCompressorTable(r.p, true);
    EXPECT_EQ(r.p.distortionTable, first) << "never changed under the reader";
    std::vector<int16_t> out(20);
    t_Counting = true;
    ASSERT_EQ(ProcessCompressorValues(r.p, r.v.data(), 20, 1, 1000, 32767.0f, out.data(), nullptr), 1);
    t_Counting = false;
    EXPECT_EQ(t_Allocations, 0) << "the block process allocates nothing";
    EXPECT_NE(r.p.distortionTable, first);
    EXPECT_EQ(r.p.retiredTable, first);
    EXPECT_EQ(out[5], int16_t(16000LL * 16000 / 32768)) << "heard through the new table";
    RebuildCompressorTable(r.p, true);
    EXPECT_EQ(r.p.retiredTable, nullptr) << "freed once the reader passed a call";
    FreeCompressorTables(r.p);
}

}  // namespace

namespace {

// The offline block as the engine ran it value by value, the gain kept in the parameters, through
// the distortion table where there is one.
int32_t ValueByValueOffline(DynamicsParams& p, float* values, int32_t count, int32_t channels, int32_t rate, float k,
                            const int16_t* table = nullptr) {
    const int32_t e = std::max(1, channels);
    const float ta = float(e) * p.attack * float(rate) * 0.001f;
    const float tr = float(e) * p.release * float(rate) * 0.001f;
    const float shorter = std::min(ta, tr);
    if (!(shorter >= 1.0f) || !values || count < 0) return -1;
    const int32_t n = int32_t(std::min(shorter, 1e9f));
    const float go = std::pow(10.0f, p.outputGain / 20.0f);
    const CompressorLaw law = MakeCompressorLaw(p);
    const float gateLevel = std::pow(10.0f, float(p.gate) / 20.0f) * k;
    const bool gateOn = p.gate > -100;
    auto peakOf = [](const float* v, int32_t m) {
        float peak = 0.0f;
        for (int32_t i = 0; i < m; ++i) peak = std::max(peak, std::fabs(v[i]));
        return peak;
    };
    auto target = [&](float peak, bool withGate) {
        if (withGate && gateOn && peak < gateLevel) return 0.0f;
        return CompressorTargetGain(law, peak / k);
    };
    int32_t f = count, detect = 0, signal = 0, d = f;
    if (p.restart) {
        const float peak = peakOf(values, std::min(n, f));
        p.gain = target(peak, false);
        p.previousPeak = int32_t(peak);
        p.restart = 0;
        detect = std::min(n, f);
        d = f - n;
    }
    float ramp = 0.0f;
    while (f > 0) {
        if (d > 0) {
            const int32_t m = std::min(n, d);
            const float peak = peakOf(values + detect, m);
            detect += m;
            ramp = (target(peak, true) - p.gain) / (peak > float(p.previousPeak) ? ta : tr);
            p.previousPeak = int32_t(peak);
        }
        for (int32_t i = 0, m = std::min(n, f); i < m; ++i) {
            float y = values[signal + i] * p.gain;
            if (table) {
                y = std::clamp(y, -k, k);
                if (k == 1.0f) y *= 32767.0f;
                y = y >= 0.0f ? float(table[int32_t(y)]) : -float(table[int32_t(-y)]);
                if (k == 1.0f) y *= 1.0f / 32767.0f;
            }
            y *= go;
            p.gain += ramp;
            values[signal + i] = y;
        }
        signal += std::min(n, f);
        f -= n;
        d -= n;
    }
    return 1;
}

// A law of drawn mode, threshold, ratio, times, gate, output gain and restart.
template <class Next>
DynamicsParams RandomLaw(Next& next) {
    const int modes[] = {1, 2, 3, 4, 5, 7};
    DynamicsParams a = Params(modes[next(6)], -float(next(60)), 1.0f + float(next(190)) / 10.0f);
    a.attack = 0.1f + float(next(3000)) / 10.0f;
    a.release = 0.1f + float(next(3000)) / 10.0f;
    a.gate = int16_t(next(3) ? -100 : -int(next(100)));
    a.outputGain = float(int(next(41)) - 20) / 2.0f;
    a.restart = int16_t(next(2));
    return a;
}

}  // namespace

// Random laws, times, gates and signals, several blocks a run: every value, the gain carried
// and the peak kept are those of the value-by-value form, bit for bit. The last runs strew
// values a peak search can take wrongly (NaN, infinities, -0, ties) among the others.
TEST(Compressor, OfflineBlocksGiveTheValuesOfTheValueByValueForm) {
    const float specials[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 0.0f, 32767.0f, -32767.0f};
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int run = 0; run < 400; ++run) {
        DynamicsParams a = RandomLaw(next);
        DynamicsParams b = a;
        const int32_t channels = 1 + int32_t(next(2));
        const float k = next(2) ? 32767.0f : 1.0f;
        for (int block = 0; block < 4; ++block) {
            std::vector<float> v(size_t(next(3000)));
            for (float& x : v) x = (float(next(65536)) - 32768.0f) * (k == 1.0f ? 1.0f / 32768.0f : 1.0f) * float(next(4) + 1) / 4.0f;
            if (run >= 300 && !v.empty())
                for (int s = 0, n = 1 + int(next(6)); s < n; ++s) v[next(uint32_t(v.size()))] = specials[next(8)];
            std::vector<float> w = v;
            ASSERT_EQ(ProcessCompressorValues(a, v.data(), int32_t(v.size()), channels, 44100, k, nullptr, nullptr),
                      ValueByValueOffline(b, w.data(), int32_t(w.size()), channels, 44100, k));
            ASSERT_EQ(std::memcmp(v.data(), w.data(), v.size() * sizeof(float)), 0) << "run " << run << " block " << block;
            ASSERT_EQ(std::memcmp(&a.gain, &b.gain, sizeof a.gain), 0) << "run " << run;
            ASSERT_EQ(a.previousPeak, b.previousPeak);
        }
    }
}

// The same through distortion tables of both laws, values past full scale (clamped) and -0
// among them: every value, the gain carried and the peak kept as the value-by-value form's.
TEST(Compressor, OfflineBlocksThroughTheDistortionTableGiveTheValuesOfTheValueByValueForm) {
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int run = 0; run < 120; ++run) {
        DynamicsParams a = RandomLaw(next);
        a.distortion = int32_t(next(200)) - 100;
        if (a.distortion == 0) a.distortion = 100;
        a.distortionLevel = -int32_t(next(101));
        RebuildCompressorTable(a, false);
        ASSERT_NE(a.distortionTable, nullptr);
        DynamicsParams b = a;
        const int32_t channels = 1 + int32_t(next(2));
        const float k = next(2) ? 32767.0f : 1.0f;
        for (int block = 0; block < 3; ++block) {
            std::vector<float> v(size_t(next(3000)));
            for (float& x : v) {
                x = (float(next(65536)) - 32768.0f) * (k == 1.0f ? 1.0f / 32768.0f : 1.0f) * float(next(8) + 1) / 4.0f;
                if (next(50) == 0) x = -0.0f;
            }
            std::vector<float> w = v;
            ASSERT_EQ(ProcessCompressorValues(a, v.data(), int32_t(v.size()), channels, 44100, k, nullptr, nullptr),
                      ValueByValueOffline(b, w.data(), int32_t(w.size()), channels, 44100, k, a.distortionTable));
            ASSERT_EQ(std::memcmp(v.data(), w.data(), v.size() * sizeof(float)), 0) << "run " << run << " block " << block;
            ASSERT_EQ(std::memcmp(&a.gain, &b.gain, sizeof a.gain), 0) << "run " << run;
            ASSERT_EQ(a.previousPeak, b.previousPeak);
        }
        FreeCompressorTables(a);
    }
}
