// Float-to-integer conversion in the three dither treatments, the noise-shaping objects,
// and the integer conversions, downmixes and reversals of source data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/ProgramState.h"
#include "engine/devices/SampleConvert.h"

namespace {

// Runs fixed inputs through the float-to-integer converters, the noise-shaping objects and the
// integer source conversions, and compares the results with exact integers, golden hashes or
// statistical bounds. The dither treatment is the global DitherMode; a scope object sets it for a
// block and puts the old value back when the block ends. The table modes also read the global
// DitherNoiseTable, so a test that converts with table noise fills that table itself first.
// Objects of CPOWrDither carry their own generator and filter state, which makes their output
// depend on the constructor argument and on earlier calls.
struct ModeScope {
    // A default member initialiser runs before the constructor body, so this reads the mode in
    // force before the body overwrites it. Moving the assignment into an initialiser ahead of this
    // member would lose the old value.
    int32_t saved = DitherMode;
    explicit ModeScope(int32_t mode) { DitherMode = mode; }
    ~ModeScope() { DitherMode = saved; }
};

// Puts the three little-endian bytes into the top 24 bits and shifts back down by 8, so the sign
// bit of the 24-bit value spreads into the upper byte: FF FF FF becomes 0xFFFFFF00, then -1.
int32_t Read24(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8; }

// The 8-bit result is unsigned with silence at 128, while the other three widths are signed around
// 0.
struct Outputs { int32_t pcm8, pcm16, pcm24, pcm32; };

// Converts a single sample and passes no dither object, so under a shaped mode the converters have
// no object to run and the table tests can use this helper for such a mode too.
Outputs ConvertAll(float x) {
    uint8_t b8;
    int16_t b16;
    uint8_t b24[3];
    int32_t b32;
    ConvertFloatToPcm8(&x, &b8, 1);
    ConvertFloatToPcm16(&x, &b16, 1);
    ConvertFloatToPcm24(&x, b24, 1);
    ConvertFloatToPcm32(&x, &b32, 1);
    return {b8, b16, Read24(b24), b32};
}

TEST(Convert, PlainConversionOfEveryTargetFormat) {
    ModeScope mode(kDitherNone);
    const float l8 = 1.0f / 128, l16 = 1.0f / 32768, l24 = 1.0f / 8388608;
    struct Case { float x; int32_t pcm8, pcm16, pcm24, pcm32; };
    // 0.99999f is stored as 1 - 168/2^24, which gives 8388608 - 84 = 8388524 at 24 bits and 2^31 -
    // 168 * 128 = 2147462144 at 32 bits. At 16 bits the same value is 32767.67, which would round
    // to 32768 and is limited to 32767. Inputs beyond -1 to 1 give the same results as the limits
    // themselves.
    const Case cases[] = {
        {0.0f, 128, 0, 0, 0},
        {1.0f, 255, 32767, 8388607, 2147483646},
        {-1.0f, 0, -32768, -8388608, INT32_MIN},
        {0.99999f, 255, 32767, 8388524, 2147462144},
        {2.0f, 255, 32767, 8388607, 2147483646},
        {-3.0f, 0, -32768, -8388608, INT32_MIN},
    };
    for (const Case& c : cases) {
        const Outputs o = ConvertAll(c.x);
        EXPECT_EQ(o.pcm8, c.pcm8) << c.x;
        EXPECT_EQ(o.pcm16, c.pcm16) << c.x;
        EXPECT_EQ(o.pcm24, c.pcm24) << c.x;
        EXPECT_EQ(o.pcm32, c.pcm32) << c.x;
    }
    // Half a step goes to the even neighbour, in every width.
    struct Tie { float half, oneAndHalf, twoAndHalf; int32_t (*pick)(const Outputs&); int32_t base; };
    // The steps are powers of two, so the ties are exact in float. At 8 bits 0.5 and -0.5 steps
    // are 128.5 and 127.5, both nearest the even 128, while 1.5 and 2.5 steps are 129.5 and 130.5
    // and both give 130. Rounding half away from zero would fail here.
    const Tie ties[] = {
        {0.5f * l8, 1.5f * l8, 2.5f * l8, [](const Outputs& o) { return o.pcm8; }, 128},
        {0.5f * l16, 1.5f * l16, 2.5f * l16, [](const Outputs& o) { return o.pcm16; }, 0},
        {0.5f * l24, 1.5f * l24, 2.5f * l24, [](const Outputs& o) { return o.pcm24; }, 0},
    };
    for (const Tie& t : ties) {
        EXPECT_EQ(t.pick(ConvertAll(t.half)), t.base);
        EXPECT_EQ(t.pick(ConvertAll(-t.half)), t.base);
        EXPECT_EQ(t.pick(ConvertAll(t.oneAndHalf)), t.base + 2);
        EXPECT_EQ(t.pick(ConvertAll(t.twoAndHalf)), t.base + 2);
    }
    // 31 significant bits: the 32-bit result is always even.
    std::vector<float> ramp(4001);
    // The factor runs from -2000 to 2000, so the ramp spans about -1.46 to 1.46 and takes in the
    // clipped ends as well; both 32-bit limits, 2147483646 and INT32_MIN, are even too.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int(i) - 2000) * 0.000731f;
    std::vector<int32_t> out(ramp.size());
    ConvertFloatToPcm32(ramp.data(), out.data(), int32_t(ramp.size()));
    for (int32_t v : out) ASSERT_EQ(v & 1, 0);
}

TEST(Convert, TableDitherAddsTheTableValueAtEachFormatsScale) {
    // A constant table makes the result independent of the random window.
    std::vector<float> saved(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize);
    struct Case { float table; float x; int32_t pcm8, pcm16, pcm24, pcm32; };
    const float l16 = 1.0f / 32768;
    // In the fifth row the input is one 16-bit step: with half a step of noise 16 bits sees 1.5
    // and gives 2, 24 bits sees 256.5 and gives 256. A 32-bit result counts in steps of 2, so
    // 32768.5 such steps round to 32768 and are stored as 65536. The fourth row is just past the
    // 8-bit tie, 128.5 plus a little, and so gives 129.
    const Case cases[] = {
        // 256 table units are one 16-bit step (in 8-bit output too), one 24/32-bit step.
        {128.0f, 0.0f, 128, 0, 0, 0},               // +0.5 step of 16/24/32 bits: ties to even
        {255.0f, 0.0f, 128, 1, 1, 2},
        {32768.0f, 0.0f, 128, 128, 128, 256},       // +0.5 of an 8-bit step: tie to even
        {32769.0f, 0.0f, 129, 128, 128, 256},
        {128.0f, l16, 128, 2, 256, 65536},          // 1.5 steps at 16 bits, 256.5 at 24: even
        {-255.0f, 0.0f, 128, -1, -1, -2},
    };
    for (int32_t mode : {kDitherRectangular, kDitherTriangular, kDitherShaped2}) {  // 5: no objects given
        ModeScope scope(mode);
        for (const Case& c : cases) {
            std::fill(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize, c.table);
            const Outputs o = ConvertAll(c.x);
            EXPECT_EQ(o.pcm8, c.pcm8) << mode << " " << c.table;
            EXPECT_EQ(o.pcm16, c.pcm16) << mode << " " << c.table;
            EXPECT_EQ(o.pcm24, c.pcm24) << mode << " " << c.table;
            EXPECT_EQ(o.pcm32, c.pcm32) << mode << " " << c.table;
        }
    }
    // The checks in the loops are EXPECTs, so a wrong value does not leave the test early and the
    // global table is put back for whatever runs next.
    std::copy(saved.begin(), saved.end(), DitherNoiseTable);
}

TEST(Convert, TableDitherOverLongBlocksStaysInsideTheTable) {
    // Blocks beyond one chunk of 40000 draw a new window per chunk; the index never leaves the
    // table (AddressSanitizer watches the global), and the noise averages out.
    ModeScope scope(kDitherTriangular);
    SeedEngineRandom(7);
    FillDitherNoiseTable(kDitherTriangular, 0.5);
    // Two full chunks of 40000 and a last one of 20001, an odd count, so both the change of window
    // and a tail that does not fill a vector are covered.
    const int32_t n = 100001;
    std::vector<float> src(n, 0.25f);
    std::vector<int16_t> o16(n);
    std::vector<uint8_t> o24(size_t(n) * 3), o8(n);
    std::vector<int32_t> o32(n);
    // Repeating draws fresh random windows, which gives a bad start position more chances to show.
    // The outputs are overwritten in each round, so the statistics below look at the last 16-bit
    // result; the other widths run for their table accesses.
    for (int round = 0; round < 20; ++round) {
        ConvertFloatToPcm16(src.data(), o16.data(), n);
        ConvertFloatToPcm24(src.data(), o24.data(), n);
        ConvertFloatToPcm8(src.data(), o8.data(), n);
        ConvertFloatToPcm32(src.data(), o32.data(), n);
    }
    // 0.25 is 8192 at 16 bits. With a depth of 0.5 the noise peaks near 128 * 1.41 = 181 table
    // units, about 0.71 of a step, so rounding moves a sample by one step at most and the bound of
    // 2 leaves room. The mean shows that the noise adds no offset.
    double sum = 0;
    for (int16_t v : o16) {
        ASSERT_GE(v, 8192 - 2);
        ASSERT_LE(v, 8192 + 2);
        sum += v;
    }
    EXPECT_NEAR(sum / n, 8192.0, 0.05);
}

TEST(Convert, NoiseTableFollowsModeAndDepth) {
    SeedEngineRandom(99);
    struct Case { int32_t mode; double bits; };
    for (const Case c : {Case{1, 0.5}, Case{2, 0.5}, Case{3, 0.5}, Case{3, 4.0}, Case{6, 0.0}}) {
        FillDitherNoiseTable(c.mode, c.bits);
        double sum = 0, peak = 0;
        for (float v : DitherNoiseTable) {
            sum += v;
            peak = std::max(peak, double(std::fabs(v)));
        }
        // The peak doubles with each further bit: 0.0 bits gives 128 table units, 0.5 gives 181
        // and 4.0 gives 2048. The lower bound of 0.9 below catches a table that is filled with too
        // little noise, which the upper bound alone would accept.
        const double limit = 128.0 * std::pow(2.0, c.bits);
        EXPECT_NEAR(sum / kDitherNoiseTableSize, 0.0, 1e-3 * limit) << c.mode;
        if (c.mode == 1) {
            EXPECT_EQ(peak, 0.0);
        } else {
            EXPECT_LE(peak, limit * 1.01) << c.mode;
            EXPECT_GT(peak, limit * 0.9) << c.mode;
        }
    }
}

TEST(Convert, DitherSetupChecksInOrderAndLoadsTheRatesSet) {
    struct Case { int32_t bits, type, rate, result; };
    // The first failing check decides the code: {7, 9, 1000} is wrong in bits, type and rate and
    // still returns 1, and {16, 7, 1000} returns 2 rather than 3. The accepted edges are tried
    // next to refused ones, such as 44000 against 43999 and 98000 against 98001.
    const Case cases[] = {
        {7, 1, 44100, 1}, {25, 1, 44100, 1}, {7, 9, 1000, 1},  // bits first
        {16, 7, 44100, 2}, {16, 0, 44100, 2}, {16, 7, 1000, 2},
        {16, 2, 32000, 3}, {16, 2, 98001, 3}, {16, 2, 43999, 3},
        {8, 1, 44000, 0}, {24, 6, 98000, 0},
    };
    for (const Case& c : cases) {
        CPOWrDither d(5);
        EXPECT_EQ(d.Setup(c.bits, c.type, c.rate), c.result) << c.bits << " " << c.type << " " << c.rate;
        if (c.result != 0) {
            EXPECT_EQ(d.bits, 0);
            EXPECT_EQ(d.type, 1);
            EXPECT_EQ(d.mask, -1);
            EXPECT_EQ(d.coefficients[0], 0);
        }
    }
    // The two rates lie on either side of the switch between coefficient sets, 59999 taking the
    // fourth-order set and 60000 the second-order one. Coefficients are fixed-point with 2^28 - 1
    // standing for 1.0, truncated toward zero, so the expected values are built with the same
    // double product.
    CPOWrDither lo(1), hi(1);
    ASSERT_EQ(lo.Setup(16, 2, 59999), 0);
    ASSERT_EQ(hi.Setup(16, 2, 60000), 0);
    EXPECT_EQ(lo.order, 4);
    EXPECT_EQ(lo.coefficients[0], int32_t(1.45 * 268435455.0));
    EXPECT_EQ(lo.coefficients[4], int32_t(0.06 * 268435455.0));
    EXPECT_EQ(hi.order, 2);
    EXPECT_EQ(hi.coefficients[1], int32_t(-1.597 * 268435455.0));
    EXPECT_EQ(hi.coefficients[3], 0);
    // For 16 bits the shift is 32 - 16 = 16, half a step is 1 << 15 and the mask keeps the upper
    // 16 bits of a 32-bit value.
    EXPECT_EQ(lo.mask, int32_t(0xFFFF0000u));
    EXPECT_EQ(lo.half, 1 << 15);
    EXPECT_EQ(lo.shift, 16);
    CPOWrDither t1(1);
    ASSERT_EQ(t1.Setup(16, 1, 44100), 0);
    // Type 1 uses twice the scale of type 2, 2^29 - 1 for 1.0, so a coefficient copied between the
    // sets without rescaling would be off by a factor of two.
    EXPECT_EQ(t1.coefficients[0], int32_t(1.564645 * 536870911.0));
}

// FNV-1a over the output bytes.
uint64_t Hash(const void* data, size_t bytes) {
    // The golden hashes hold for this start value and multiplier alone; changing either means new
    // hashes for unchanged output. Samples are hashed as they lie in memory, so the 16-bit hash
    // also assumes little-endian storage.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    return h;
}

std::vector<float> TestSignal(int32_t n) {
    std::vector<float> s(n);
    // The amplitudes add up to 0.8, which keeps the signal clear of clipping. At i = 0 it is 0.2 *
    // sin(1) = 0.1683, or 5514.66 at 16 bits, which is why the golden streams start with 5514 or
    // 5515.
    for (int32_t i = 0; i < n; ++i) s[i] = float(0.6 * std::sin(i * 0.031) + 0.2 * std::sin(i * 0.77 + 1.0));
    return s;
}

TEST(Convert, NoiseShapingGoldenOutput) {
    // Seeded objects must give these exact streams; a change to the noise generator, the
    // filters or the rounding shows here.
    struct Golden { int32_t type, rate; int16_t first[6]; uint64_t hash16, hash24; };
    // Type 3 appears at two rates because the rate picks the coefficient set, and the streams part
    // from the fourth sample on.
    const Golden golden[] = {
        {1, 44100, {5514, 7034, 4926, 729, -2857, -3454}, 0x64a65cef578e216full, 0x64131ed00bf9fa06ull},
        {2, 44100, {5515, 7032, 4929, 726, -2854, -3456}, 0xde8dd7e640278a39ull, 0x4914f24a81ee08b1ull},
        {3, 44100, {5515, 7032, 4930, 723, -2849, -3462}, 0x8839a20b4f4134dcull, 0xa95ce5ec695139eull},
        {3, 96000, {5515, 7032, 4930, 724, -2852, -3458}, 0x290e3072c96398acull, 0x93bce5414d49eff0ull},
    };
    const std::vector<float> src = TestSignal(4096);
    ModeScope scope(kDitherShaped1);
    for (const Golden& g : golden) {
        CPOWrDither d(12345);
        ASSERT_EQ(d.Setup(16, g.type, g.rate), 0);
        d.Reset();
        std::vector<int16_t> o16(src.size());
        d.Process16(src.data(), o16.data(), int32_t(src.size()), 1);
        CPOWrDither d24(12345);
        ASSERT_EQ(d24.Setup(24, g.type, g.rate), 0);
        std::vector<uint8_t> o24(src.size() * 3);
        d24.Process24(src.data(), o24.data(), int32_t(src.size()), 1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(o16[i], g.first[i]) << g.type << " " << i;
        EXPECT_EQ(Hash(o16.data(), o16.size() * 2), g.hash16) << g.type;
        EXPECT_EQ(Hash(o24.data(), o24.size()), g.hash24) << g.type;
    }
}

TEST(Convert, NoiseShapingStaysCloseAndMovesNoiseUp) {
    // Types 2 and 3 push the requantisation noise toward high frequencies: the error
    // smoothed over 8 samples holds far less energy than triangular dither's white error.
    const int32_t n = 1 << 15;
    const std::vector<float> src = TestSignal(n);
    // Returns the share of the error energy that survives an average over 8 neighbouring samples.
    // For a white error the average has an eighth of the energy, 0.125, hence the floor of 0.08
    // for plain dither; noise pushed to high frequencies largely cancels in the average.
    auto lowBandShare = [&](const std::vector<int16_t>& out) {
        std::vector<double> e(n);
        for (int32_t i = 0; i < n; ++i) e[i] = out[i] - double(src[i]) * 32768.0;
        double total = 0, low = 0;
        for (int32_t i = 8; i < n; ++i) {
            double avg = 0;
            for (int k = 0; k < 8; ++k) avg += e[i - k];
            avg /= 8;
            total += e[i] * e[i];
            low += avg * avg;
        }
        return low / total;
    };
    std::vector<int16_t> flat(n);
    {
        ModeScope scope(kDitherTriangular);
        SeedEngineRandom(3);
        FillDitherNoiseTable(kDitherTriangular, 0.5);
        ConvertFloatToPcm16(src.data(), flat.data(), n);
    }
    const double flatShare = lowBandShare(flat);
    EXPECT_GT(flatShare, 0.08);
    // Opened after the block above has ended, so the triangular scope has already put the first
    // mode back and this one saves the right value.
    ModeScope scope(kDitherShaped1);
    for (int32_t type : {2, 3}) {
        CPOWrDither d(77);
        ASSERT_EQ(d.Setup(16, type, 44100), 0);
        std::vector<int16_t> out(n);
        ConvertFloatToPcm16(src.data(), out.data(), n, &d);
        // Shaping lowers the low band at the price of more error in total, so single samples may
        // stray further than with table noise; the bound still catches a filter that runs away.
        for (int32_t i = 0; i < n; ++i) ASSERT_LE(std::fabs(out[i] - src[i] * 32768.0), 40.0) << type << " " << i;
        EXPECT_LT(lowBandShare(out), flatShare / 4) << type;
    }
}

TEST(Convert, DitherObjectsResetAndStereoAndUntouchedTypes) {
    ModeScope scope(kDitherShaped2);
    const std::vector<float> src = TestSignal(2048);
    CPOWrDither d(42);
    ASSERT_EQ(d.Setup(16, 2, 48000), 0);
    std::vector<int16_t> a(2048), b(2048);
    ConvertFloatToPcm16(src.data(), a.data(), 2048, &d);
    // The object keeps generator and filter state between calls. Without the reset the second run
    // would carry on from the end of the first and give another stream, so equality shows that the
    // state is back where a fresh object starts.
    d.Reset();
    ConvertFloatToPcm16(src.data(), b.data(), 2048, &d);
    EXPECT_EQ(a, b);
    // Stereo: each object runs over every second sample, as if its channel were alone.
    CPOWrDither l(1), r(2);
    ASSERT_EQ(l.Setup(16, 3, 44100), 0);
    ASSERT_EQ(r.Setup(16, 3, 44100), 0);
    std::vector<int16_t> st(2048), ml(1024), mr(1024);
    // The count is in samples, not frames: 2048 samples are 1024 for each object. The reference
    // objects below take the same constructor arguments, 1 and 2, so that their noise matches
    // channel by channel.
    ConvertFloatToPcm16(src.data(), st.data(), 2048, &l, &r);
    std::vector<float> left(1024), right(1024);
    for (int i = 0; i < 1024; ++i) left[i] = src[2 * i], right[i] = src[2 * i + 1];
    CPOWrDither l2(1), r2(2);
    ASSERT_EQ(l2.Setup(16, 3, 44100), 0);
    ASSERT_EQ(r2.Setup(16, 3, 44100), 0);
    l2.Process16(left.data(), ml.data(), 1024, 1);
    r2.Process16(right.data(), mr.data(), 1024, 1);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(st[2 * i], ml[i]);
        ASSERT_EQ(st[2 * i + 1], mr[i]);
    }
    // Types 4 to 6 have no coefficients and write nothing.
    for (int32_t type : {4, 5, 6}) {
        CPOWrDither x(9);
        ASSERT_EQ(x.Setup(16, type, 44100), 0);
        std::vector<int16_t> out(64, 1234);
        x.Process16(src.data(), out.data(), 64, 1);
        EXPECT_EQ(out, std::vector<int16_t>(64, 1234));
    }
}

TEST(Convert, IntegerConversionsAndDownmixes) {
    // 8 to 16 bits expands in place.
    uint8_t raw[8] = {0, 1, 127, 128, 129, 255, 200, 64};
    std::vector<int16_t> buf(8);
    std::memcpy(buf.data(), raw, 8);
    // Source and destination start at the same address and the result is twice as wide, so samples
    // must be read before they are overwritten, for instance from the end backward. With the last
    // argument 0 the bytes are unsigned: 200 becomes (200 - 128) * 256 = 18432.
    Convert8To16(buf.data(), buf.data(), 8, 0);
    EXPECT_EQ(buf, (std::vector<int16_t>{-32768, -32512, -256, 0, 256, 32512, 18432, -16384}));
    std::memcpy(buf.data(), raw, 8);
    // With the last argument 1 the same bytes count as signed: 200 is -56 and gives -56 * 256 =
    // -14336.
    Convert8To16(buf.data(), buf.data(), 8, 1);
    EXPECT_EQ(buf, (std::vector<int16_t>{0, 256, 32512, -32768, -32512, -256, -14336, 16384}));

    std::vector<float> f(4);
    int16_t s4[4] = {-32768, 0, 16384, 32767};
    std::memcpy(f.data(), s4, sizeof s4);
    ConvertPcm16ToFloat(reinterpret_cast<int16_t*>(f.data()), f.data(), 4);
    EXPECT_EQ(f, (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
    // Separate buffers and in place, with a count no vector width divides.
    {
        constexpr int32_t kCount = 37;
        std::vector<int16_t> in(kCount);
        // The values run from -32768 to 36 * 1771 - 32768 = 30988, inside the 16-bit range, so the
        // cast changes nothing.
        for (int32_t i = 0; i < kCount; ++i) in[size_t(i)] = int16_t(i * 1771 - 32768);
        std::vector<float> apart(kCount + 1, 9.0f), inPlace(kCount);
        std::memcpy(inPlace.data(), in.data(), sizeof(int16_t) * kCount);
        ConvertPcm16ToFloat(in.data(), apart.data(), kCount);
        ConvertPcm16ToFloat(reinterpret_cast<int16_t*>(inPlace.data()), inPlace.data(), kCount);
        for (int32_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(float(in[size_t(i)]) / 32768.0f, apart[size_t(i)]) << i;
            EXPECT_EQ(apart[size_t(i)], inPlace[size_t(i)]) << i;
        }
        // The one element past the count keeps its marker, which shows that the tail is not
        // written as a full vector.
        EXPECT_EQ(9.0f, apart[kCount]);
    }

    uint8_t p24[12];
    Convert16To24(s4, p24, 4);
    EXPECT_EQ(Read24(p24), -32768 * 256);
    EXPECT_EQ(Read24(p24 + 9), 32767 * 256);
    EXPECT_EQ(p24[6], 0);
    int32_t w32[4];
    Convert16To32(s4, w32, 4);
    EXPECT_EQ(w32[0], INT32_MIN);
    EXPECT_EQ(w32[3], 32767 * 65536);
    uint8_t u8[4];
    // The low byte is dropped, not rounded: 32767 / 256 + 128 is 255.996 and gives 255, so no
    // limit check is needed at the top.
    Convert16ToU8(s4, u8, 4);
    EXPECT_EQ(std::vector<uint8_t>(u8, u8 + 4), (std::vector<uint8_t>{0, 128, 192, 255}));

    const int16_t st[6] = {100, 300, -10, 20, 7, 8};
    struct Case { int32_t mode; std::vector<int16_t> out; };
    // Modes 1 and 2 pick the left or right channel, 3 writes the mean once and 4 writes it to both
    // channels. The mean of 7 and 8 is cut to 7. Modes 1 to 3 fill half of the buffer, which is
    // why the comparison covers the length of the expected output and ignores the rest.
    const Case cases[] = {
        {1, {100, -10, 7}}, {2, {300, 20, 8}}, {3, {200, 5, 7}}, {4, {200, 200, 5, 5, 7, 7}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> io(st, st + 6);
        DownmixStereo16(io.data(), io.data(), 3, c.mode);
        EXPECT_EQ(std::vector<int16_t>(io.begin(), io.begin() + c.out.size()), c.out) << c.mode;
    }
    std::vector<float> fs = {0.5f, 0.25f, -1.0f, 1.0f};
    DownmixStereoFloat(fs.data(), fs.data(), 2, 4);
    EXPECT_EQ(fs, (std::vector<float>{0.375f, 0.375f, 0.0f, 0.0f}));

    // Source data into the mix formats.
    const float fl[3] = {0.5f, -0.25f, 1.0f};
    int16_t mix16[3];
    // The second argument tells the source apart, 4 for float and 1 for signed bytes, and the last
    // one picks 16-bit or float output. Full scale 1.0 would be 32768 and is limited to 32767,
    // whereas the byte -128 maps exactly to -1.0.
    ConvertSourceToMix(fl, 4, mix16, 3, 2, 1);
    EXPECT_EQ(std::vector<int16_t>(mix16, mix16 + 3), (std::vector<int16_t>{16384, -8192, 32767}));
    const int8_t s8[2] = {-128, 64};
    float mixf[2];
    ConvertSourceToMix(s8, 1, mixf, 2, 2, 0);
    EXPECT_EQ(mixf[0], -1.0f);
    EXPECT_EQ(mixf[1], 0.5f);
}

TEST(Convert, ReversalOfEveryDeviceFormat) {
    struct Case { int32_t format, channels, frameBytes; };
    const Case cases[] = {{0, 1, 2}, {0, 2, 4}, {4, 1, 3}, {4, 2, 6}, {5, 1, 4}, {5, 2, 8}, {16, 2, 8}};
    for (const Case& c : cases) {
        // No frames, a single one, an even count and an odd count whose middle frame stays in
        // place.
        for (int32_t frames : {0, 1, 2, 7}) {
            std::vector<uint8_t> data(size_t(frames) * c.frameBytes);
            // At most 56 bytes are filled and 7 is odd, so the pattern has no repeated byte and a
            // swap of channels or of bytes within a sample cannot go unnoticed.
            for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
            std::vector<uint8_t> expect(data.size());
            for (int32_t f = 0; f < frames; ++f)
                std::memcpy(&expect[size_t(f) * c.frameBytes], &data[size_t(frames - 1 - f) * c.frameBytes], c.frameBytes);
            ReverseDeviceFrames(data.data(), frames, c.format, c.channels);
            EXPECT_EQ(data, expect) << c.format << "/" << c.channels << " " << frames;
        }
    }
}

} // namespace
