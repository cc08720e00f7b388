// Block reading and writing against samples filled through cursors, the real-time buffers,
// the engine's output and the offline band recombination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/BlockIO.h"
#include "DSP/DspEngine.h"
#include "core/GlobalInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/VPointer.h"
#include "support/Services.h"

namespace {

// Moves blocks of interleaved floats in and out of samples, real-time buffers and the engine's
// output, and compares what arrives with values worked out by hand. Samples are filled and read
// back one value at a time through cursors, so the block functions are checked by a separate path.
// The fixture resets the services before each test and deletes the kept samples afterwards. The
// band tests need no sample: they work on plain vectors whose numbers tell which band and position
// a result came from.
constexpr uint32_t kRam = 1;

// A RAM sample whose value i is f(i) (native scale).
template <class F>
SampleInfo* MakeSample(int32_t bits, int32_t channels, int64_t frames, F f) {
    NewSampleParams p{};
    p.np_Format = kRam | (channels == 2 ? kSfStereo : kSfMono);
    p.np_Bits = bits;
    p.np_Length = frames;
    SampleInfo* si = CreateSample(nullptr, &p, nullptr, 1);
    if (!si) return nullptr;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
    // si_Size counts single values, not frames: 1000 stereo frames run i from 0 to 1999, with left
    // at even i and right at odd i.
    for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, f(i));
    FreeVPointer(vp, __FILE__, __LINE__);
    return si;
}

// Reads every value through a cursor in stored order and native scale, so a 16-bit 7 comes back as
// 7.0f and stereo frame k is at 2k and 2k + 1.
std::vector<float> Values(SampleInfo* si) {
    std::vector<float> v(size_t(si->si_Size));
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    for (float& x : v) x = ReadSampleFwd(vp);
    FreeVPointer(vp, __FILE__, __LINE__);
    return v;
}

struct BlockIO : ::testing::Test {
    void SetUp() override {
        kortest::ResetServices();
        // Global is made only while it is null, so a later test goes on with the one already
        // there.
        if (!Global) CreateGlobalInfo();
    }
    // Samples the fixture deletes in TearDown, which also runs when an ASSERT has left the test
    // body early.
    std::vector<SampleInfo*> made;
    SampleInfo* Keep(SampleInfo* si) {
        made.push_back(si);
        return si;
    }
    void TearDown() override {
        for (SampleInfo* si : made) DeleteSample(nullptr, si);
    }
};

TEST_F(BlockIO, ReadingFromTheSampleStore) {
    // Interleaved 16-bit: value i = i; separate float channels: left i/1000, right -i/1000.
    SampleInfo* st = Keep(MakeSample(16, 2, 1000, [](int64_t i) { return float(i); }));
    SampleInfo* l = Keep(MakeSample(32, 1, 1000, [](int64_t i) { return float(i) / 1000.0f; }));
    SampleInfo* r = Keep(MakeSample(32, 1, 1000, [](int64_t i) { return -float(i) / 1000.0f; }));
    ASSERT_TRUE(st && l && r);
    struct Case {
        const char* what;
        SampleInfo *a, *b;
        int64_t position, limit;
        int32_t s, n, mono, scaleFloat;
        // expected frame k (left, right); right unused in mono
        float (*left)(int64_t frame);
        float (*right)(int64_t frame);
    };
    // The source position belongs to out[0], whatever s is. In the third case s = 5 and n = 64 ask
    // for 59 frames starting at sample frame 10; the first 35 carry sound, because 10 + 5 + 35
    // reaches the limit of 50, and the rest must be zero. A negative position gives silence first:
    // from -100, sample frame 0 lands in output frame 100.
    const Case cases[] = {
        {"lead of silence", st, nullptr, -100, 1000, 0, 256, 0, 0,
         [](int64_t f) { return f < 100 ? 0.0f : float(2 * (f - 100)); },
         [](int64_t f) { return f < 100 ? 0.0f : float(2 * (f - 100) + 1); }},
        {"past the end", st, nullptr, 900, 1000, 0, 256, 0, 0,
         [](int64_t f) { return f < 100 ? float(2 * (900 + f)) : 0.0f; },
         [](int64_t f) { return f < 100 ? float(2 * (900 + f) + 1) : 0.0f; }},
        {"from s, limit short", st, nullptr, 10, 50, 5, 64, 0, 0,
         [](int64_t f) { return f < 35 ? float(2 * (10 + f)) : 0.0f; },
         [](int64_t f) { return f < 35 ? float(2 * (10 + f) + 1) : 0.0f; }},
        {"separate float, scaled", l, r, 3, 1000, 0, 8, 0, 1,
         [](int64_t f) { return float(3 + f) / 1000.0f * 32768.0f; },
         [](int64_t f) { return -float(3 + f) / 1000.0f * 32768.0f; }},
        {"separate float, unscaled mono", l, nullptr, 0, 1000, 0, 8, 1, 0,
         [](int64_t f) { return float(f) / 1000.0f; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The -5 filling shows up any value the read fails to write or clear.
        std::vector<float> out(size_t(2 * c.n), -5.0f);
        ReadBlockToFloat(out.data(), c.a, c.b, c.limit, nullptr, 0, 0, c.s, c.n, c.position, c.mono, c.scaleFloat);
        const int32_t ch = c.mono ? 1 : 2;
        for (int64_t f = 0; f < c.n - c.s; ++f) {
            ASSERT_FLOAT_EQ(out[size_t(ch * f)], c.left(f)) << f;
            if (!c.mono) {
                ASSERT_FLOAT_EQ(out[size_t(2 * f + 1)], c.right(f)) << f;
            }
        }
        // The s frames left at the end of the block must be cleared too. Only the case with s = 5
        // has them: values 118 to 127 of 128.
        for (size_t i = size_t(ch * (c.n - c.s)); i < size_t(ch * c.n); ++i) ASSERT_EQ(out[i], 0.0f);
    }
    // A stereo request on separate samples without the right one reads nothing.
    std::vector<float> out(16, -5.0f);
    ReadBlockToFloat(out.data(), l, nullptr, 1000, nullptr, 0, 0, 0, 8, 0, 0, 1);
    EXPECT_EQ(out, std::vector<float>(16, 0.0f));
}

TEST_F(BlockIO, WritingToTheSampleStore) {
    // A float project read and written back with scaleFloat 1 keeps its values.
    SampleInfo* f = Keep(MakeSample(32, 2, 300, [](int64_t i) { return std::sin(0.01f * float(i)); }));
    ASSERT_TRUE(f);
    const std::vector<float> before = Values(f);
    std::vector<float> block(600);
    ReadBlockToFloat(block.data(), f, nullptr, 300, nullptr, 0, 0, 0, 300, 0, 0, 1);
    // The comparison can be exact: reading multiplies by 32768 and writing divides by it again,
    // which changes only the exponent of a float, and 0 dB is a gain of 1.
    WriteBlockFromFloat(block.data(), f, nullptr, 300, 0, nullptr, 0, 0, 0, 300, 0, -1, 0, 0.0f, 1, 1.0f);
    EXPECT_EQ(Values(f), before);

    // 16-bit, -6.02 dB halves; frames before writeStart are passed over, past the limit untouched.
    SampleInfo* s = Keep(MakeSample(16, 2, 100, [](int64_t) { return 7.0f; }));
    ASSERT_TRUE(s);
    std::vector<float> in(200, 1000.0f);
    // Block frame 0 belongs to sample frame 10. Frames 10 to 19 lie before writeStart 20 and are
    // skipped, 20 to 59 are written, and the limit of 60 ends the writing although the block has
    // 100 frames.
    WriteBlockFromFloat(in.data(), s, nullptr, 60, 20, nullptr, 0, 0, 0, 100, 10, -1, 0, -6.0206f, 0, 1.0f);
    const std::vector<float> v = Values(s);
    for (int64_t frame = 0; frame < 100; ++frame) {
        const float want = frame >= 20 && frame < 60 ? 500.0f : 7.0f;
        // The tolerance of 1 allows for the conversion to whole numbers: the gain is not exactly a
        // half, so 1000 may end as 499 or 500.
        ASSERT_NEAR(v[size_t(2 * frame)], want, 1.0f) << frame;
        ASSERT_NEAR(v[size_t(2 * frame + 1)], want, 1.0f) << frame;
    }
    // Separate mono 8-bit: limited to its range.
    SampleInfo* b = Keep(MakeSample(8, 1, 10, [](int64_t) { return 0.0f; }));
    ASSERT_TRUE(b);
    const float loud[4] = {500.0f, -500.0f, 3.0f, -3.0f};
    WriteBlockFromFloat(loud, b, nullptr, 10, 0, nullptr, 0, 0, 0, 4, 0, -1, 1, 0.0f, 0, 1.0f);
    const std::vector<float> bv = Values(b);
    EXPECT_EQ(std::vector<float>(bv.begin(), bv.begin() + 4), (std::vector<float>{127, -128, 3, -3}));
}

TEST_F(BlockIO, RealTimeBuffersAndEngineOutput) {
    const int16_t shorts[8] = {1, -2, 3, -4, 5, -6, 7, -8};
    const float floats[8] = {0.5f, -0.25f, 1.0f, -1.0f, 0, 0, 0, 0};
    std::vector<float> out(8, -1.0f);
    // With a real-time buffer s offsets the source: reading starts at frame 1, the value 3, and
    // still fills out from index 0, giving 3 frames or 6 values.
    ReadBlockToFloat(out.data(), nullptr, nullptr, 0, shorts, 1, 0, 1, 4, 0, 0, 0);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{3, -4, 5, -6, 7, -8}));
    // Real-time floats are brought to the 16-bit range even with scaleFloat 0: 0.5 becomes 16384.
    ReadBlockToFloat(out.data(), nullptr, nullptr, 0, floats, 1, 1, 0, 2, 0, 0, 0);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{16384, -8192, 32768, -32768}));

    const float in[4] = {40000.0f, -40000.0f, 1000.9f, -1000.9f};
    int16_t rt[4] = {};
    WriteBlockFromFloat(in, nullptr, nullptr, 0, 0, rt, 1, 0, 0, 2, 0, 0, 0, 0.0f, 0, 1.0f);
    // The limit is the same both ways, so -40000 gives -32767 and not -32768. Fractions are cut
    // toward zero: -1000.9 becomes -1000.
    EXPECT_EQ(std::vector<int16_t>(rt, rt + 4), (std::vector<int16_t>{32767, -32767, 1000, -1000}));
    float rtf[4] = {};
    WriteBlockFromFloat(in, nullptr, nullptr, 0, 0, rtf, 1, 1, 0, 2, 0, 0, 0, -6.0206f, 0, 1.0f);
    // Halved and divided by 32768, 40000 arrives as about 0.61.
    EXPECT_NEAR(rtf[0], 20000.0f / 32768.0f, 1e-4);

    CDSPAEngine e(kDspKindDynamics);
    e.WriteEngineOutput(in, 2, 0);  // no output pointers: nothing
    int16_t s16[4] = {};
    e.ioBlock->shortOut = s16;
    e.WriteEngineOutput(in, 2, 0);
    EXPECT_EQ(std::vector<int16_t>(s16, s16 + 4), (std::vector<int16_t>{32767, -32767, 1000, -1000}));
    float f32[4] = {};
    e.ioBlock->floatOut = f32;
    // shortOut is still set here; the last argument of 1 is what brings the block to floatOut,
    // divided by 32768.
    e.WriteEngineOutput(in, 2, 1);
    EXPECT_FLOAT_EQ(f32[2], 1000.9f / 32768.0f);
}

TEST(BlockBands, SumOrSolo) {
    const int32_t n = 4;
    std::vector<float> b[4];
    // Each band holds its own power of two, so a sum names its bands: 7 can only be 1 + 2 + 4.
    for (int k = 0; k < 4; ++k) b[k].assign(2 * n, float(1 << k));  // 1, 2, 4, 8
    struct Case {
        int32_t listen, mode, band;
        float want;  // -1: nothing written
    };
    // Without listen, mode m sums the first m + 1 bands, for m up to 3. With listen, band 4 stands
    // for the highest band in use: mode 1 gives band two, mode 3 gives band four. The number that
    // the highest band would otherwise have writes nothing, as band 2 in mode 1 or band 3 in mode
    // 2.
    const Case cases[] = {{0, 1, 0, 3},  {0, 2, 0, 7},  {0, 3, 0, 15}, {0, 4, 0, -1}, {1, 1, 4, 2},
                          {1, 2, 4, 4},  {1, 3, 4, 8},  {1, 1, 1, 1},  {1, 1, 2, -1}, {1, 2, 2, 2},
                          {1, 2, 3, -1}, {1, 3, 3, 4}};
    for (const Case& c : cases) {
        std::vector<float> out(2 * n, -1.0f);
        SumOrSoloBands(out.data(), b[0].data(), b[1].data(), b[2].data(), b[3].data(), 1, n, 0,
                       OfflineMultibandSettings{c.listen, c.mode, c.band});
        EXPECT_EQ(out[0], -1.0f);  // before frame s
        EXPECT_EQ(out[2], c.want) << c.listen << " " << c.mode << " " << c.band;
        EXPECT_EQ(out[7], c.want);
    }
}

TEST(BlockBands, AlignDelayedBlocksAdvancesTheTwoBlockWindow) {
    for (int32_t mono : {0, 1}) {
        const int32_t n = 6, ch = mono ? 1 : 2, l = n * ch;
        const int32_t d[4] = {0, 1, 3, 2};
        std::vector<float> out[4], in[4], carry[4];
        float* o[4];
        const float* i4[4];
        float* c4[4];
        for (int k = 0; k < 4; ++k) {
            out[k].resize(size_t(l));
            in[k].resize(size_t(l));
            carry[k].assign(size_t(l), -1.0f);
            // The incoming block continues each band 50 higher, and bands are 100 apart. With at
            // most 12 values a block, no two ranges overlap.
            for (int32_t i = 0; i < l; ++i) out[k][size_t(i)] = float(100 * k + i), in[k][size_t(i)] = float(100 * k + 50 + i);
            o[k] = out[k].data(), i4[k] = in[k].data(), c4[k] = carry[k].data();
        }
        o[3] = nullptr;  // a band without output is left alone
        AlignDelayedBlocks(0, n, o, i4, c4, d, mono);
        for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; i < l; ++i) {
                // A delay counts pairs of floats, in mono as well. In stereo with d = 1, out[1]
                // becomes 102 to 111 followed by 150 and 151 from the new block, while its carry
                // starts at 152 and ends in two zeros. In mono d = 3 shifts all 6 values: out
                // takes the whole new block and the carry is all zero.
                const int32_t j = i + 2 * d[k];
                ASSERT_EQ(out[k][size_t(i)], j < l ? float(100 * k + j) : float(100 * k + 50 + j - l)) << k << " " << i;
                ASSERT_EQ(carry[k][size_t(i)], j < l ? float(100 * k + 50 + j) : 0.0f);
            }
        EXPECT_EQ(carry[3][0], -1.0f);
    }
}

}  // namespace
