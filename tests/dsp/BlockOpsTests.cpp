// Sample block operations of the multiband engines, against their rules written out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/BlockOps.h"
#include "core/ProgramState.h"

namespace {
// Runs the block operations on small vectors and compares them with results computed by hand:
// gain, delay, copying, band choice, subtraction and stereo width. Ramps give each value of a
// block its own number, so a wrong offset shows as a wrong value. Blocks are interleaved stereo
// unless a mono argument says otherwise, and lengths count frames. The delaying operations keep
// their past in a ring owned by the caller, which must be passed again with each following block.
std::vector<float> Ramp(int32_t n, float from = 1.0f) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = from + float(i);
    return v;
}
}  // namespace

TEST(BlockOps, GainInDb) {
    std::vector<float> b = {1, -2, 3, 4};
    BlockGainDb(2, b.data(), 20.0f);
    EXPECT_FLOAT_EQ(b[0], 10.0f);
    EXPECT_FLOAT_EQ(b[3], 40.0f);
    BlockGainDb(2, b.data(), -6.0206f);
    // The gains build on each other: -2 became -20 in the first call and is halved here.
    EXPECT_NEAR(b[1], -10.0f, 1e-3);
}

TEST(BlockOps, DelayLineAcrossBlocks) {
    struct Case {
        int32_t mono, d;
        float gain;
    };
    for (const Case c : {Case{1, 0, 1.0f}, Case{1, 10, 1.0f}, Case{0, 3, 0.5f}, Case{0, 0, 2.0f}}) {
        SCOPED_TRACE(c.d);
        const int32_t n = 16, ch = c.mono ? 1 : 2;
        // The ring holds one block and lives across all three calls. Its -1 values come out scaled
        // as well, so the gain acts on what leaves the line.
        std::vector<float> ring(size_t(n * ch), -1.0f);  // initial contents come out first
        std::vector<float> all;
        std::vector<float> input;
        for (int32_t blk = 0; blk < 3; ++blk) {
            std::vector<float> b = Ramp(n * ch, float(blk * 100));
            input.insert(input.end(), b.begin(), b.end());
            DelayLineBlock(0, n, b.data(), c.d, ring.data(), c.mono, c.gain);
            all.insert(all.end(), b.begin(), b.end());
        }
        const size_t delay = size_t(c.d * ch);
        for (size_t i = 0; i < all.size(); ++i) {
            // For 3 stereo frames at gain 0.5 the first 6 values are -0.5. The second block opens
            // at index 32 with input[26], so 26 becomes 13.
            const float want = i < delay ? -1.0f * c.gain : c.gain * input[i - delay];
            ASSERT_FLOAT_EQ(all[i], want) << i;
        }
    }
}

TEST(BlockOps, CopyAndBandSelection) {
    std::vector<float> src = Ramp(8), dst(8, 0.0f);
    // Here s only shortens the count: copying starts at float 0 of both blocks, which is why
    // dst[4] stays 0.
    CopyBlockWhileRunning(1, 3, src.data(), dst.data(), 0);  // 2 frames = 4 floats
    EXPECT_EQ(dst[3], 4.0f);
    EXPECT_EQ(dst[4], 0.0f);
    CopyBlockWhileRunning(0, 2, src.data(), dst.data() + 5, 1);
    EXPECT_EQ(dst[6], 2.0f);

    const std::vector<float> b1 = Ramp(8, 1), b2 = Ramp(8, 10), b3 = Ramp(8, 100);
    std::vector<float> out(8, -5.0f);
    SelectOrSumBands(out.data(), b1.data(), b2.data(), b3.data(), 1, 3, 0, 4, 1);
    EXPECT_EQ(out, std::vector<float>(8, -5.0f));  // band 4: nothing written
    SelectOrSumBands(out.data(), b1.data(), b2.data(), b3.data(), 1, 3, 1, 1, 0);
    EXPECT_EQ(out, std::vector<float>(8, -5.0f));  // mono: nothing
    // Unlike the copy, s offsets both source and target: frames 1 and 2 are floats 2 to 5, and
    // their neighbours keep -5.
    SelectOrSumBands(out.data(), b1.data(), b2.data(), b3.data(), 1, 3, 0, 2, 1);
    EXPECT_EQ(out[1], -5.0f);
    EXPECT_EQ(out[2], b2[2]);
    EXPECT_EQ(out[5], b2[5]);
    EXPECT_EQ(out[6], -5.0f);
    SelectOrSumBands(out.data(), b1.data(), b2.data(), b3.data(), 0, 4, 0, 0, 0);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], b1[i] + b2[i] + b3[i]);
}

TEST(BlockOps, SubtractDelayedGivesTheComplementaryBand) {
    // A zero subtrahend and gain 2: the delayed input times 4.
    const int32_t n = 8;
    std::vector<float> ring(size_t(2 * n), 0.0f), zero(size_t(2 * n), 0.0f), out(size_t(2 * n));
    std::vector<float> first = Ramp(2 * n), second = Ramp(2 * n, 50);
    SubtractDelayedBlock(0, n, first.data(), zero.data(), out.data(), 2, ring.data(), 0, 2.0f);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(out[size_t(i)], 0.0f);
    EXPECT_EQ(out[4], 4.0f * first[0]);
    SubtractDelayedBlock(0, n, second.data(), zero.data(), out.data(), 2, ring.data(), 0, 2.0f);
    // The delay of 2 frames is 4 floats, so the second block starts with the last four of the
    // first: first[12] is 13 and comes out as 52. This needs the same ring in both calls.
    EXPECT_EQ(out[0], 4.0f * first[12]);
    EXPECT_EQ(out[4], 4.0f * second[0]);
    // Low band subtracted, no delay: input - low.
    std::vector<float> mring(4), low = {1, 1, 1, 1}, in = {5, 6, 7, 8}, hi(4);
    SubtractDelayedBlock(0, 4, in.data(), low.data(), hi.data(), 0, mring.data(), 1, 1.0f);
    EXPECT_EQ(hi, (std::vector<float>{4, 5, 6, 7}));
}

TEST(BlockOps, StereoWidthAndBalance) {
    struct Case {
        float width, balance;
        int32_t mode, noComp;
        float l, r;
    };
    const float L = 3.0f, R = 1.0f;
    // Width and balance are percentages with 100 as neutral. With L = 3 and R = 1, width 0 gives 4
    // on both sides, or 2.667 after the compensation by 2/3 that noComp leaves out. Balance below
    // 100 lowers the left side, above 100 the right: 150 halves R to 0.5.
    const Case cases[] = {
        {100, 100, 0, 0, L, R},                                       // unchanged
        {100, 100, 1, 0, L, R},                                       // unchanged
        {0, 100, 0, 0, (L + R) * 2.0f / 3.0f, (L + R) * 2.0f / 3.0f}, // two equal channels
        {0, 100, 0, 1, L + R, L + R},
        {100, 50, 0, 0, L * 0.5f, R},                                 // left turned down
        {100, 150, 0, 0, L, R * 0.5f},
        {0, 100, 1, 0, (L + R) * (2.0f / 3.0f), (L + R) * (2.0f / 3.0f)},  // mid only
        {200, 100, 1, 1, L - R + (L + R) * 0.0f, -(L - R)},                 // side only at 200 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        float b[4] = {L, R, L, R};
        StereoWidthBlock(b, 2, c.width, c.balance, c.mode, c.noComp);
        // The second of two equal frames is checked, so the loop has to get past the first.
        EXPECT_NEAR(b[2], c.l, 1e-5);
        EXPECT_NEAR(b[3], c.r, 1e-5);
    }
    float b[2] = {L, R};
    // An unknown mode leaves the block alone; width 0 in mode 0 would have turned the 3 into
    // 2.667.
    StereoWidthBlock(b, 1, 0, 100, 7);
    EXPECT_EQ(b[0], L);
}

TEST(BlockOps, AClearedRunningFlagStopsTheLoops) {
    std::vector<float> b = {1, 2, 3, 4};
    // The loops stop before their first frame while this is 0. It is global, so it must be 1 again
    // before other tests in the same process run.
    ContinueProcessing = 0;
    BlockGainDb(2, b.data(), 20.0f);
    float w[2] = {3, 1};
    StereoWidthBlock(w, 1, 0, 100, 0);
    ContinueProcessing = 1;
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(w[0], 3.0f);
}
