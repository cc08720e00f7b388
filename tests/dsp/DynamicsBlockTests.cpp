// The look-ahead dynamics: the length rule, the delay line, the first block's pre-roll, the
// bypass as a pure delay, and the gain computer's look-ahead on a limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/DynamicsBlock.h"
#include "DSP/EffectMeters.h"
#include "dsp/DirectDsp.h"
#include "dsp/DynamicsRig.h"
#include "core/services/DspHostService.h"
#include "support/Services.h"

namespace {

struct DynamicsBlock : ::testing::Test {
    void SetUp() override { kortest::ResetServices(); }
};

DynamicsRecord Limiter(float thresholdDb, float attackMs, float releaseMs) {
    DynamicsRecord r;
    r.type = 3;
    r.thresholdDb = thresholdDb;
    r.attackMs = attackMs;
    r.releaseMs = releaseMs;
    return r;
}

TEST_F(DynamicsBlock, LookAheadLength) {
    struct Case {
        int32_t enabled;
        float attack, release;
        int32_t channels, prevLen, forceMax;
        int32_t length, max;
    } cases[] = {
        {1, 5, 100, 2, 1000, 0, 882, 882},     // 2 x 441
        {1, 5, 100, 2, -1, 0, 12000, 12000},
        {1, 10000, 10000, 2, 20000, 0, 12000, 12000},
        {1, 1, 1, 2, 12000, 0, 176, 176},
        {1, 1, 1, 2, 12000, 1, 176, 12000},    // the dialog is open
        {1, 5, 100, 2, 0, 0, 0, 0},
        {0, 5, 100, 2, 1000, 0, 0, 0},
        {0, 5, 100, 2, 1000, 1, 0, 12000},
    };
    for (const Case& c : cases) {
        int32_t length = -1, max = -1;
        LookAheadLength(c.enabled, c.attack, c.release, 44100, c.channels, c.prevLen, c.forceMax, &length, &max);
        EXPECT_EQ(length, c.length) << c.attack << " " << c.prevLen;
        EXPECT_EQ(max, c.max) << c.attack << " " << c.prevLen;
    }
}

TEST_F(DynamicsBlock, DelayLineWritesAndReadsAcrossItsEnd) {
    std::vector<float> ring(10, -1.0f);
    DelayLine line;
    line.start = ring.data();
    line.allocated = 10;
    const float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
    float got[6] = {};
    WriteDelayLine(3, a, 0, 1, 0, &line);
    ReadDelayLine(3, got, 1, 0, &line);
    EXPECT_EQ(std::vector<float>(got, got + 6), std::vector<float>(a, a + 6));
    WriteDelayLine(3, b, 0, 0, 0, &line);  // wraps
    ReadDelayLine(3, got, 0, 0, &line);
    EXPECT_EQ(std::vector<float>(got, got + 6), std::vector<float>(b, b + 6));
    EXPECT_EQ(line.read2, 6);  // the block's start, for the look-ahead
    EXPECT_EQ(line.counter, 6);
    EXPECT_EQ(line.counter2, 6);
    // Stored d frames behind the write position.
    WriteDelayLine(1, a, 2, 0, 1, &line);  // mono: one float, two behind write (2)
    EXPECT_EQ(ring[0], 1.0f);
}

TEST_F(DynamicsBlock, FirstBlockReadsTheLookAheadInChunks) {
    struct Case {
        int32_t block, lookAhead;
        std::vector<int32_t> chunks;
    } cases[] = {
        {512, 2000, {464, 512, 512, 512, 512}},
        {512, 300, {512, 300}},
        {512, 0, {512}},
        {100, 230, {30, 100, 100, 100}},  // 2.3 blocks: the short chunk first, one more at the end
    };
    for (const Case& c : cases) {
        const std::vector<float> signal(20000, 0.0f);
        dsptest::DynamicsRig rig(signal, c.lookAhead, c.block, Limiter(-20, 5, 50));
        std::vector<int32_t> reads;
        rig.input.reads = &reads;
        ASSERT_FALSE(rig.Run(2).empty());
        std::vector<int32_t> want = c.chunks;
        want.push_back(c.block);  // the second block reads one block
        EXPECT_EQ(reads, want) << c.block << " " << c.lookAhead;
    }
}

// The first block reads the look-ahead ahead of the block it puts out, so the output trails
// the input read by the look-ahead; bypassed, it is that input unchanged.
TEST_F(DynamicsBlock, BypassIsAPureDelayAndTheMetersStillMove) {
    const int32_t lookAhead = 700, block = 512;
    const std::vector<float> signal = dsptest::RandomSignal(2 * 6 * block, 11, 0.9f);
    dsptest::DynamicsRig rig(signal, lookAhead, block, Limiter(-30, 1, 10));
    rig.engine.bridge->SetOldDynamicsParam("bypass", 1.0f, false);
    rig.engine.controlWords[kCwOldDynamicsWindow] = 1;
    EffectMeter* meters = OldDynamicsMeters();
    for (int i = 0; i < 3; ++i) meters[i] = EffectMeter{};
    const std::vector<float> out = rig.Run(5, true);
    ASSERT_EQ(out.size(), size_t(2 * 5 * block));
    EXPECT_EQ(rig.input.pos, size_t(2 * (lookAhead + 5 * block)));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], signal[i]) << i;
    EXPECT_GT(meters[0].lastDb, -3.0f);
    EXPECT_GT(meters[2].lastDb, -3.0f);
    EXPECT_EQ(meters[1].lastDb, -100.0f);  // no gain computer ran
}

TEST_F(DynamicsBlock, TheLookAheadLimitsBeforeAPeakReachesTheOutput) {
    // Quiet, then a loud stretch 14 dB above a -20 dB limiter (attack 1 ms, release 50 ms).
    const int32_t block = 256, frames = 40 * block, onset = 5000;
    std::vector<float> signal(size_t(2 * frames), 0.01f);
    for (int32_t f = onset; f < frames; ++f) signal[size_t(2 * f)] = signal[size_t(2 * f + 1)] = (f % 2 ? 0.5f : -0.5f);
    int32_t lookAhead = 0;
    LookAheadLength(1, 1, 50, 44100, 2, 12000, 0, &lookAhead, nullptr);
    ASSERT_EQ(lookAhead, 176);
    for (int32_t disabled : {0, 1}) {
        SCOPED_TRACE(disabled);
        dsptest::DynamicsRig rig(signal, lookAhead, block, Limiter(-20, 1, 50));
        rig.engine.bridge->SetOldDynamicsParam("DisPrevFlag", float(disabled), false);
        rig.engine.controlWords[kCwOldDynamicsWindow] = 1;
        const std::vector<float> out = rig.Run(40);
        ASSERT_FALSE(out.empty());
        float loudest = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) loudest = std::fmax(loudest, std::fabs(out[i]));
        const size_t first = size_t(2 * onset);  // the first loud sample at the output
        EXPECT_EQ(out[first - 2 * lookAhead], 0.01f);  // quiet passes unchanged
        if (!disabled) {
            EXPECT_LT(out[first - 2], 0.01f * 0.9f);  // the gain falls before the peak arrives
            EXPECT_LT(loudest, 0.1f * 1.02f);  // the gain is down when the peak arrives
        } else {
            EXPECT_GT(std::fabs(out[first]), 0.45f);  // without look-ahead the onset passes
        }
        EXPECT_NEAR(std::fabs(out.back()), 0.1f, 0.002f);  // settled at the threshold
        EXPECT_NEAR(OldDynamicsMeters()[1].lastDb, -14.0f, 0.5f);  // the block's gain reduction
    }
}

TEST_F(DynamicsBlock, ABlockAfterAResetIsPrimedBeforeOutput) {
    // Loud from the start: the first output sample already carries the ramp of the first
    // look-ahead samples.
    const int32_t block = 512;
    const std::vector<float> signal(size_t(2 * 4 * block), 0.5f);
    dsptest::DynamicsRig rig(signal, 176, block, Limiter(-20, 1, 50));
    const std::vector<float> out = rig.Run(3);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out[0], 0.5f * 0.3f);
    EXPECT_NEAR(out.back(), 0.1f, 0.002f);
}

TEST_F(DynamicsBlock, ABlockWithoutRoomPassesAndIsCounted) {
    const std::vector<float> signal(4096, 0.25f);
    dsptest::DynamicsRig rig(signal, 100, 512, Limiter(-20, 1, 50));
    const int32_t floats = rig.engine.dynState->blocks[0].floats;
    EXPECT_EQ(rig.engine.ProcessOldDynamicsBlock(1, 1, floats), 0);  // twice the work buffer's frames
    EXPECT_EQ(rig.engine.passedThrough, 1);
    EXPECT_EQ(rig.engine.ProcessOldDynamicsBlock(2, 1, 512), 0);     // bad width
    EXPECT_EQ(rig.engine.ProcessOldDynamicsBlock(1, 1, 512), 1);
}

// The advanced dynamics' block runs its engine (a seam until the dynamics processors exist)
// over the delayed block with its settings block and the look-ahead argument, and stores its
// meters only while its editor is open.
TEST_F(DynamicsBlock, TheAdvancedBlockRunsItsEngineWithTheLookAheadArgument) {
    static int32_t s_LookAhead;
    static void* s_Settings;
    svc::dsphost::Patch().AdvancedDynamicsBlock = [](void* settings, float* block, int32_t n, int32_t, float,
                                                     int32_t, int32_t lookAhead, int32_t, DelayLine*, CDSPAEngine*) {
        s_LookAhead = lookAhead;
        s_Settings = settings;
        for (int32_t i = 0; i < 2 * n; ++i) block[i] *= 0.5f;
    };
    const int32_t block = 256;
    const std::vector<float> signal(size_t(2 * 8 * block), 0.5f);
    dsptest::DynamicsRig rig(signal, 100, block, Limiter(-20, 1, 50));
    CDSPAEngine& e = rig.engine;
    e.dynamicsEffect = &rig.fx;
    e.ioBlock->floatOut = rig.out.data();
    e.controlWords[kCwDynamicsWindow] = 1;
    e.dynamicsMeters[0] = e.dynamicsMeters[1] = EffectMeter{};
    ASSERT_EQ(e.ProcessDynamicsBlock(1, 1, block), 1);
    EXPECT_EQ(rig.out[0], 0.25f);
    EXPECT_EQ(s_LookAhead, 12000);  // "PrevLen"
    EXPECT_EQ(s_Settings, static_cast<void*>(e.advancedDynamics));
    EXPECT_EQ(e.dynamicsMeters[0].lastDb, -100.0f);  // the editor is not open
    e.controlWords[kCwDynamicsOpen] = 1;
    e.bridge->SetDynamicsParam("time_mode", 4.0f, false);  // no look-ahead from mode 4 on
    ASSERT_EQ(e.ProcessDynamicsBlock(1, 0, block), 1);
    EXPECT_EQ(s_LookAhead, 0);
    EXPECT_NEAR(e.dynamicsMeters[0].lastDb, 20.0f * std::log10(0.5f * 32768.0f / 32767.0f), 1e-3);
    EXPECT_NEAR(e.dynamicsMeters[1].lastDb, 20.0f * std::log10(0.25f * 32768.0f / 32767.0f), 1e-3);
}

}  // namespace
