// The real-time dynamics and distortion: the seven laws settled on a steady signal in both
// sample formats, the limiter's ceiling, the gate, one-channel processing, the activity tests,
// the distortion curve and lookup, and changes made during playback reaching the render whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/Dynamics.h"
#include "DSP/dynamics/DistortionTable.h"
#include "core/Memory.h"
#include "core/ObjectDspSettings.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/services/EngineService.h"
#include "engine/render/EffectMeterWindow.h"
#include "engine/devices/EngineState.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/VipMix.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

thread_local int64_t t_Allocations = 0;
thread_local bool t_Counting = false;
const bool g_Hooked = (kortest::SetAllocationHook([] {
                           if (t_Counting) ++t_Allocations;
                       }),
                       true);

class RtDynamics : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ResetPlaybackSettings();
        PlaybackRunning = 0;
        ThreadClipCounters() = MixClipCounters{};
        EffectMeterWindow().open = 0;
    }
    void TearDown() override {
        PlaybackRunning = 0;
        ResetPlaybackSettings();
    }
    static void UseFormat(bool sixteen) {
        if (sixteen) PlaySettings.Flags |= kFlagsSixteenBitEngine;
        else PlaySettings.Flags &= ~kFlagsSixteenBitEngine;
    }
};

DynamicsRecord Record(int32_t type, float thresholdDb, float ratio) {
    DynamicsRecord r;
    r.type = type;
    r.thresholdDb = thresholdDb;
    r.ratio = ratio;
    r.attackMs = 1.0f;
    r.releaseMs = 5.0f;
    return r;
}

// The gain of the law for a normalised level, from the table of laws, in double.
double Law(int32_t type, double thresholdDb, double ratio, double level) {
    const double t = std::pow(10.0, thresholdDb / 20.0);
    double r = 1, p = t, q = t;
    if (type == 1) r = ratio, q = t / ratio;
    if (type == 2) r = 1 / ratio, p = t / ratio;
    if (type == 4 || type == 6) p = q = 1;
    const double k = (type == 4 || type == 6) ? 0.0 : (1 - p) / (1.00001 - q);
    const double lift = type == 5 ? 1 / std::pow(10.0, (thresholdDb + 0.1) / 20.0) : 1.0;
    if (level <= q) return r * lift;
    if (type == 3 || type == 5) return q / level * lift;
    if (type == 7) return (q + (level - q) / ((1 - q) * ratio)) / level;
    return (k * level + 1 - k) / level;
}

TEST_F(RtDynamics, EveryLawSettlesOnASteadySignalInBothFormats) {
    struct Row {
        int32_t type;
        float thresholdDb, ratio;
        double level;
    } rows[] = {
        {1, -20, 4, 0.01},  {1, -20, 4, 0.05},   {1, -10, 1, 0.3},  {2, -20, 2, 0.05}, {2, -20, 2, 0.5},
        {3, -6, 1, 0.9},    {4, -6, 1, 0.5},     {5, -6, 1, 0.5},   {5, -6, 1, 0.9},   {6, -6, 3, 0.7},
        {7, -12, 4, 0.8},   {7, -12, 4, 0.1},
    };
    constexpr int32_t kFrames = 20000;
    for (const Row& row : rows)
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "type " << row.type << " level " << row.level
                                              << (sixteen ? " 16-bit" : " float"));
            UseFormat(sixteen);
            DynamicsRecord r = Record(row.type, row.thresholdDb, row.ratio);
            UpdateDynamicsCoefficients(&r);
            const double full = sixteen ? 32767.0 : 1.0;
            const double expected = row.level * Law(row.type, row.thresholdDb, row.ratio, row.level);
            double settled = 0;
            if (sixteen) {
                std::vector<int16_t> b(2 * kFrames);
                for (size_t i = 0; i < b.size(); ++i) b[i] = int16_t((i & 1 ? -1 : 1) * std::lround(row.level * full));
                RunDynamicsStereo16(&r, b.data(), kFrames);
                for (size_t i = b.size() - 200; i < b.size(); ++i) settled = std::fmax(settled, std::abs(b[i]) / full);
                EXPECT_NEAR(expected, settled, 2.0 / full + 0.002 * expected);
            } else {
                std::vector<float> b(2 * kFrames);
                for (size_t i = 0; i < b.size(); ++i) b[i] = float((i & 1 ? -1 : 1) * row.level);
                RunDynamicsStereoFloat(&r, b.data(), kFrames);
                for (size_t i = b.size() - 200; i < b.size(); ++i) settled = std::fmax(settled, double(std::fabs(b[i])));
                EXPECT_NEAR(expected, settled, 0.002 * expected);
            }
        }
}

TEST_F(RtDynamics, TheMaximizerLiftsAMinusSixDecibelPeakToMinusPointOne) {
    DynamicsRecord r = Record(5, -6.0f, 1.0f);
    UpdateDynamicsCoefficients(&r);
    std::vector<float> b(2 * 20000);
    const float peak = std::pow(10.0f, -0.3f);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (i & 1) ? -peak : peak;
    RunDynamicsStereoFloat(&r, b.data(), 20000);
    EXPECT_NEAR(-0.1, 20.0 * std::log10(std::fabs(b.back())), 0.01);
}

TEST_F(RtDynamics, TheLimiterNeverPassesItsCeiling) {
    for (bool sixteen : {true, false}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "float");
        UseFormat(sixteen);
        ThreadClipCounters() = MixClipCounters{};
        DynamicsRecord r;  // 50 ms attack: the first blocks reach the output unreduced
        r.type = 3;
        r.thresholdDb = -0.2f;
        UpdateDynamicsCoefficients(&r);
        constexpr int32_t kFrames = 8000;
        if (sixteen) {
            std::vector<int16_t> b(2 * kFrames);
            for (int32_t i = 0; i < 2 * kFrames; ++i) b[size_t(i)] = int16_t(32767 * std::sin(0.05 * (i / 2)));
            b[100] = -32768;
            RunDynamicsStereo16(&r, b.data(), kFrames);
            int32_t most = 0;
            for (int16_t v : b) most = std::max(most, std::abs(int32_t(v)));
            EXPECT_EQ(32021, most);  // trunc(0.9772 x 32767)
            EXPECT_GT(ThreadClipCounters().working, 0);
        } else {
            std::vector<float> b(2 * kFrames);
            for (int32_t i = 0; i < 2 * kFrames; ++i) b[size_t(i)] = float(std::sin(0.05 * (i / 2)));
            RunDynamicsStereoFloat(&r, b.data(), kFrames);
            float most = 0;
            for (float v : b) most = std::max(most, std::fabs(v));
            EXPECT_FLOAT_EQ(std::pow(10.0f, -0.01f), most);
        }
    }
}

TEST_F(RtDynamics, AQuietBlockUnderTheGateRampsTheGainToSilence) {
    // Blocks as long as the release: the gain reaches each target at a block's end.
    DynamicsRecord r = Record(1, -10.0f, 1.0f);
    r.gateDb = -40.0f;
    r.attackMs = 10.0f;
    r.releaseMs = 10.0f;
    UpdateDynamicsCoefficients(&r);
    ASSERT_EQ(882, r.blockLength);
    ResetDynamicsState(r);
    r.previousPeak = 0.001f;  // as loud before: the release applies
    std::vector<float> b(2 * 4000, 0.001f);  // -60 dB
    RunDynamicsStereoFloat(&r, b.data(), 4000);
    // The first block passes, then the gain falls linearly to 0 and stays there.
    EXPECT_FLOAT_EQ(0.001f, b[881]);
    EXPECT_NEAR(0.0005f, b[882 + 441], 0.000002f);
    for (size_t i = 882 + 882; i < b.size(); ++i) ASSERT_LT(std::fabs(b[i]), 1e-8f) << i;  // -100 dB below the input
}

TEST_F(RtDynamics, OneChannelLeavesTheOtherUntouchedOutputGainIncluded) {
    for (bool surround : {false, true}) {
        DynamicsRecord r = Record(1, -20.0f, 3.0f);
        r.outputGainDb = 6.0f;
        UpdateDynamicsCoefficients(&r);
        std::vector<float> b(2 * 3000);
        for (size_t i = 0; i < b.size(); ++i) b[i] = i % 2 ? 0.3f * float(i % 7) : 0.01f;  // left below the knee
        const std::vector<float> in = b;
        if (surround) RunDynamicsSurroundFloat(&r, b.data(), 3000);
        else RunDynamicsChannelFloat(&r, b.data(), 3000);
        for (size_t i = 1; i < b.size(); i += 2) ASSERT_EQ(in[i], b[i]);
        // The surround form has no output gain: low levels raised by the ratio only.
        EXPECT_NEAR(0.01f * 3.0f * (surround ? 1.0f : 130760.0f / 65535.0f), b[5998], 1e-5f);
    }
}

TEST_F(RtDynamics, ActivityFollowsTheSettingsAndTheMeterWindow) {
    struct Row {
        int32_t type;
        float thresholdDb, ratio, gateDb, outputGainDb;
        bool strict, active;
    } rows[] = {
        {1, -10, 1, -100, 0, true, false},  {1, -10, 1, -100, 0, false, false}, {1, -10, 2, -100, 0, true, true},
        {3, -3, 1, -100, 0, true, true},    {3, 0, 4, -100, 0, true, false},    {5, -6, 1, -100, 0, false, false},
        {1, -10, 1, -50, 0, false, true},   {1, -10, 1, -50, 0, true, false},   {1, -10, 1, -100, 1, false, true},
    };
    for (const Row& row : rows) {
        DynamicsRecord r = Record(row.type, row.thresholdDb, row.ratio);
        r.gateDb = row.gateDb;
        r.outputGainDb = row.outputGainDb;
        UpdateDynamicsCoefficients(&r);
        EXPECT_EQ(row.active, IsDynamicsActive(&r, row.strict)) << row.type << " " << row.thresholdDb;
    }
    {
        // While playing, settings reach the processors with their working values, at the stage.
        DynamicsRecord p = Record(1, -10, 1);
        UpdateDynamicsCoefficients(&p);
        PlaybackRunning = 1;
        p.ratio = 2.0f;
        UpdateDynamicsCoefficients(&p);
        EXPECT_FALSE(IsDynamicsActive(&p, false)) << "not taken yet";
        TakeDynamicsChanges(&p);
        EXPECT_TRUE(IsDynamicsActive(&p, false));
        EXPECT_FLOAT_EQ(p.workRatio, 2.0f);
        PlaybackRunning = 0;
    }
    DynamicsRecord r;
    r.meterFlags = 1;
    EXPECT_FALSE(IsDynamicsActive(&r, true));
    EffectMeterWindow().open = 1;
    EXPECT_TRUE(IsDynamicsActive(&r, true));
    EXPECT_FALSE(IsDistortionActive(&r));
    r.meterFlags = 2;
    EXPECT_TRUE(IsDistortionActive(&r));
    EffectMeterWindow().open = 0;
    EXPECT_FALSE(IsDistortionActive(&r));
    r.distortionOn = 10;
    UpdateDynamicsCoefficients(&r);
    EXPECT_TRUE(IsDistortionActive(&r));
    FreeDistortionTable(&r);
}

TEST_F(RtDynamics, TheDistortionCurve) {
    const int32_t before = MemTypeCounter(kDistortionMemType);
    int16_t* t = BuildDistortionTable(-100, -20, nullptr);
    ASSERT_NE(nullptr, t);
    for (int32_t i = 0; i < kDistortionEntries; i += 97) ASSERT_EQ(int32_t(int64_t(i) * i / 32768), t[i]) << i;
    // Saturation from -20 dB with a slope of 10^0.5 below the knee.
    EXPECT_EQ(t, BuildDistortionTable(50, -20, t));
    const double s = std::sqrt(10.0), h = 3276.8 / s;
    EXPECT_EQ(int32_t(1000 * s), t[1000]);
    EXPECT_EQ(32767, t[32767]);
    for (int32_t i = 1; i < kDistortionEntries; ++i) ASSERT_GE(t[i], t[i - 1]) << i;
    EXPECT_LE(std::abs(t[int32_t(h) + 1] - t[int32_t(h)]), 4);  // continuous at the knee
    EXPECT_EQ(nullptr, BuildDistortionTable(0, -20, t));
    EXPECT_EQ(before, MemTypeCounter(kDistortionMemType));
}

// A table made again for settings met before is copied from the one made then: whatever the
// order, it holds what the curve gives for its own two settings (the curve itself, called as
// the records called it before, is the reference), fresh, rebuilt in place or while playing.
TEST_F(RtDynamics, TablesMadeAgainHoldTheCurveOfTheirOwnSettings) {
    const int32_t before = MemTypeCounter(kDistortionMemType);
    // Repeats, one setting differing in the level alone, more settings than are kept, a table
    // rebuilt in place over another setting's entries, and a record that plays meanwhile.
    const struct { int32_t distortion, level; bool inPlace, playing; } rows[] = {
        {50, -20, false, false}, {50, -20, false, false}, {50, -6, true, false},  {50, -20, true, false},
        {-100, -20, false, false}, {-100, 0, true, false}, {100, -1, false, false}, {7, -30, false, false},
        {30, -12, true, false},  {50, -20, false, true},  {50, -6, false, false}, {-40, -20, true, true},
    };
    DynamicsRecord kept;
    for (const auto& row : rows) {
        DynamicsRecord fresh;
        DynamicsRecord& r = row.inPlace ? kept : fresh;
        if (row.inPlace && !r.distortionTable) {
            r.distortionOn = 1;
            UpdateDynamicsCoefficients(&r);
        }
        r.distortionOn = row.distortion;
        r.distortionAmount = row.level;
        PlaybackRunning = row.playing ? 1 : 0;
        int16_t* const old = r.distortionTable;
        UpdateDynamicsCoefficients(&r);
        PlaybackRunning = 0;
        const int16_t* made = row.playing ? r.pendingTable : r.distortionTable;
        ASSERT_NE(nullptr, made) << row.distortion << " " << row.level;
        if (row.inPlace && !row.playing) {
            EXPECT_EQ(old, made) << "rebuilt where it was";
        }
        int16_t* reference = BuildDistortionTable(row.distortion, row.level, nullptr);
        ASSERT_NE(nullptr, reference);
        EXPECT_EQ(0, std::memcmp(reference, made, kDistortionTableBytes)) << row.distortion << " " << row.level;
        FreeDistortionCurve(reference);
        if (&r == &fresh) FreeDistortionTable(&fresh);
    }
    FreeDistortionTable(&kept);
    EXPECT_EQ(before, MemTypeCounter(kDistortionMemType));
}

TEST_F(RtDynamics, TheLookupMirrorsNegativeValues) {
    DynamicsRecord r;
    r.distortionOn = -100;
    UpdateDynamicsCoefficients(&r);
    ASSERT_NE(nullptr, r.distortionTable);
    const int16_t* t = r.distortionTable;
    std::vector<int16_t> b = {1000, -1000, -32768, 32767, 20000, 7};
    RunDistortion16(&r, b.data(), 3, 2);
    EXPECT_EQ((std::vector<int16_t>{t[1000], int16_t(-t[1000]), int16_t(-t[32767]), t[32767], t[20000], t[7]}), b);
    b = {20000, 5, -20000, 6};
    RunDistortion16(&r, b.data(), 2, 1);  // one channel: every second sample
    EXPECT_EQ((std::vector<int16_t>{t[20000], 5, int16_t(-t[20000]), 6}), b);
    std::vector<float> f = {0.5f, -0.25f, 2.0f, -0.0f};
    RunDistortionFloat(&r, f.data(), 2, 2);
    EXPECT_FLOAT_EQ(t[16384] / 32767.0f, f[0]);  // round(0.5 x 32767)
    EXPECT_FLOAT_EQ(-t[8192] / 32767.0f, f[1]);
    EXPECT_FLOAT_EQ(t[32767] / 32767.0f, f[2]);
    FreeDistortionTable(&r);
    EXPECT_EQ(nullptr, r.distortionTable);
}

TEST_F(RtDynamics, ChangesDuringPlaybackReachTheRenderWhole) {
    const int32_t before = MemTypeCounter(kDistortionMemType);
    DynamicsRecord r = Record(1, -20.0f, 2.0f);
    r.distortionOn = 40;
    UpdateDynamicsCoefficients(&r);
    int16_t* first = r.distortionTable;
    ASSERT_NE(nullptr, first);
    const float threshold = r.threshold;

    PlaybackRunning = 1;
    r.thresholdDb = -6.0f;
    r.distortionAmount = -3;
    UpdateDynamicsCoefficients(&r);
    // Nothing the render reads changed under it.
    EXPECT_EQ(first, r.distortionTable);
    EXPECT_EQ(threshold, r.threshold);
    EXPECT_EQ(before + 2 * kDistortionTableBytes, MemTypeCounter(kDistortionMemType));  // the next one waits

    std::vector<float> b(2 * 256, 0.1f);
    t_Counting = true;
    RunDynamicsStereoFloat(&r, b.data(), 256);
    RunDistortionFloat(&r, b.data(), 256, 2);
    t_Counting = false;
    EXPECT_EQ(0, t_Allocations);
    EXPECT_FLOAT_EQ(std::pow(10.0f, -0.3f), r.threshold);
    EXPECT_NE(first, r.distortionTable);
    EXPECT_EQ(first, r.retiredTable);  // the main thread frees it at its next change

    UpdateDynamicsCoefficients(&r);
    EXPECT_EQ(nullptr, r.retiredTable);
    PlaybackRunning = 0;
    FreeDistortionTable(&r);
    EXPECT_EQ(before, MemTypeCounter(kDistortionMemType));
}

TEST_F(RtDynamics, CopiedObjectDynamicsOwnATableOfTheirOwn) {
    svc::engine::Patch().UpdateDynamicsCoefficients = [](DynamicsRecord* r) { UpdateDynamicsCoefficients(r); };
    const int32_t before = MemTypeCounter(kDistortionMemType);
    DynamicsRecord source = Record(1, -20.0f, 2.0f);
    source.distortionOn = 30;
    UpdateDynamicsCoefficients(&source);
    DynamicsRecord whole;
    std::memcpy(static_cast<void*>(&whole), &source, sizeof whole);  // as a record copy takes it
    DetachObjectDynamics(&whole);
    ASSERT_NE(nullptr, whole.distortionTable);
    EXPECT_NE(source.distortionTable, whole.distortionTable);
    EXPECT_EQ(0, std::memcmp(source.distortionTable, whole.distortionTable, kDistortionTableBytes));
    // A settings copy keeps the target's own table, rebuilt for the new settings.
    DynamicsRecord target = Record(2, -30.0f, 3.0f);
    target.distortionOn = -50;
    UpdateDynamicsCoefficients(&target);
    int16_t* own = target.distortionTable;
    CopyObjectDynamics(&target, &source);
    EXPECT_EQ(own, target.distortionTable);
    EXPECT_EQ(30, target.distortionOn);
    EXPECT_EQ(0, std::memcmp(source.distortionTable, target.distortionTable, kDistortionTableBytes));
    for (DynamicsRecord* r : {&source, &whole, &target}) FreeDistortionTable(r);
    EXPECT_EQ(before, MemTypeCounter(kDistortionMemType));
}

}  // namespace
