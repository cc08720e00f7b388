/*
 * Checks block copy and zeroing, CPU identification and a pair of chained equalizer filters
 * against independent answers: memmove, memset, raw signature bits and a plain scalar filter. The
 * memory tests built on WideModes run twice, with the global CpuFeatures flag switched between
 * runs. The equalizer tests that use Reference copy the filters first, run the kernel on one set
 * and Reference on the other, then compare the results. CPU flags, the SSE control register and
 * the rounding mode outlive a test, so a test that changes one puts it back.
 */
#include "core/FastMem.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// Besides empty and tiny blocks, the list brackets 16, 32, 4096 and 262144 with one size below and
// one above, so an off-by-one at such a boundary shows up.
const size_t kSizes[] = {0,  1,    3,    4,    15,     16,     17,     31,     32,
                         33, 4095, 4096, 4097, 262143, 262144, 262145, 300000, 1 << 20};
// Offsets run from 0 to 17 inclusive, which covers each alignment modulo 16 and then passes the
// boundary by two bytes.
constexpr size_t kMaxOffset = 17;

// Gives the same bytes for the same seed on each run, so a failure can be reproduced. The top byte
// of x is used because the low bits of a generator modulo 2^32 repeat after short cycles, which
// could hide a copy from a wrong offset.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Runs a test body with the wide paths on and then off, restoring the flag.
class WideModes : public ::testing::TestWithParam<bool> {
protected:
    // The true case takes cf_SimdPresent rather than a fixed 1, so the flag is not raised where
    // the feature is not reported.
    void SetUp() override {
        saved_ = CpuFeatures.cf_SimdInUse;
        CpuFeatures.cf_SimdInUse = GetParam() ? CpuFeatures.cf_SimdPresent : 0;
    }
    // The flag is global and gtest calls TearDown even after a failed ASSERT, so later tests such
    // as the WidePathsOn check do not inherit the setting.
    void TearDown() override { CpuFeatures.cf_SimdInUse = saved_; }
    uint8_t saved_ = 0;
};

TEST_P(WideModes, CopyBetweenSeparateBlocksMatchesMemmove) {
    // The furthest byte compared is at 17 + 2^20 + 32, which this capacity covers for source and
    // destination alike.
    const size_t cap = (1 << 20) + 2 * kMaxOffset + 64;
    const std::vector<uint8_t> src = Pattern(cap, 1);
    const std::vector<uint8_t> fresh = Pattern(cap, 2);
    std::vector<uint8_t> dst = fresh, ref = fresh;
    for (size_t n : kSizes)
        for (size_t so = 0; so <= kMaxOffset; ++so)
            for (size_t dof = 0; dof <= kMaxOffset; ++dof) {
                // The comparison starts at the beginning of the buffer, so the dof bytes in front
                // of the block are guarded as well as the 32 behind it.
                const size_t span = dof + n + 32; // with guard bytes after the block
                FastMemCopy(dst.data() + dof, src.data() + so, n);
                std::memmove(ref.data() + dof, src.data() + so, n);
                ASSERT_EQ(0, std::memcmp(dst.data(), ref.data(), span))
                    << "bytes " << n << " source offset " << so << " destination offset " << dof;
                // Both buffers go back to the fresh pattern, otherwise bytes left by an earlier
                // case could pass for a correct copy. Restoring just the compared span keeps the
                // small sizes cheap across their 324 offset pairs.
                std::memcpy(dst.data(), fresh.data(), span);
                std::memcpy(ref.data(), fresh.data(), span);
            }
}

TEST_P(WideModes, OverlappingCopyMatchesMemmoveBothDirections) {
    const size_t distances[] = {1,  2,  3,    4,    5,      15,     16,     17,    31,
                                32, 33, 4095, 4096, 100000, 262143, 262144, 262151};
    const size_t bases[] = {0, 1, 5, 16};
    // One pattern, each case starting at its own place in it (made once: per case it would
    // be most of the test's time, far too much under the address sanitizer).
    const std::vector<uint8_t> pattern = Pattern(16 + 262151 + (1 << 20) + 32 + 251, 7);
    for (size_t n : kSizes)
        for (size_t d : distances)
            for (size_t base : bases)
                for (bool up : {true, false}) {
                    const size_t cap = base + d + n + 32;
                    // The start varies between 0 and 250, and the pattern is 251 bytes longer than
                    // the largest cap, so the range stays inside it.
                    const auto from = pattern.begin() + std::ptrdiff_t((n + d) % 251);
                    std::vector<uint8_t> buf(from, from + std::ptrdiff_t(cap));
                    std::vector<uint8_t> ref = buf;
                    // Going up, the destination lies d bytes above the source. With n = 4 and d =
                    // 1, a plain forward byte loop would overwrite byte 1 before reading it and
                    // smear byte 0 over the whole block. Going down, a backward loop has the same
                    // trouble. When d >= n the blocks do not overlap.
                    const size_t so = up ? base : base + d;
                    const size_t dof = up ? base + d : base;
                    FastMemCopy(buf.data() + dof, buf.data() + so, n);
                    std::memmove(ref.data() + dof, ref.data() + so, n);
                    ASSERT_EQ(0, std::memcmp(buf.data(), ref.data(), cap))
                        << "bytes " << n << " distance " << d << " base " << base << (up ? " up" : " down");
                }
}

TEST_P(WideModes, ZeroMatchesMemset) {
    const size_t cap = (1 << 20) + kMaxOffset + 64;
    const std::vector<uint8_t> fresh = Pattern(cap, 3);
    std::vector<uint8_t> buf = fresh, ref = fresh;
    for (size_t n : kSizes)
        for (size_t off = 0; off <= kMaxOffset; ++off) {
            // As in the copy test, the span takes in the bytes before the block and 32 after it,
            // so zeroing too much on either side is caught.
            const size_t span = off + n + 32;
            FastMemZero(buf.data() + off, n);
            std::memset(ref.data() + off, 0, n);
            ASSERT_EQ(0, std::memcmp(buf.data(), ref.data(), span)) << "bytes " << n << " offset " << off;
            // Without the refill the next offset would find most of its block already zero, and a
            // store that was skipped would go unnoticed.
            std::memcpy(buf.data(), fresh.data(), span);
            std::memcpy(ref.data(), fresh.data(), span);
        }
}

// A write through null would kill the process: run it in a child and ask how it ended, on
// the wide stores' size and the words' size in both modes.
TEST_P(WideModes, ZeroOfNullDestinationDoesNothing) {
    // The threadsafe style starts the test binary again for the child instead of continuing from a
    // bare fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FastMemZero(nullptr, 300000);
            FastMemZero(nullptr, 16);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(FastMem, WideModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wide" : "Words"; });

TEST(FastMem, ThousandBytesShiftedUpByOne) {
    // Neighbouring bytes differ by 7 modulo 256, so a forward copy that smears one byte upwards
    // cannot match by chance.
    std::vector<uint8_t> buf(1001);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> before = buf;
    FastMemCopy(buf.data() + 1, buf.data(), 1000);
    EXPECT_EQ(before[0], buf[0]);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(before[i], buf[i + 1]) << i;
}

// A zero count must come before any use of the pointers: null is accepted with it, and valid but
// unaligned pointers leave both buffers as they were.
TEST(FastMem, ZeroBytesChangesNothing) {
    std::vector<uint8_t> a = Pattern(64, 4), b = Pattern(64, 5);
    const std::vector<uint8_t> a0 = a, b0 = b;
    FastMemCopy(b.data() + 3, a.data() + 1, 0);
    FastMemZero(b.data() + 3, 0);
    FastMemCopy(nullptr, nullptr, 0);
    FastMemZero(nullptr, 0);
    EXPECT_EQ(a0, a);
    EXPECT_EQ(b0, b);
}


// Among the listed families, the simd argument changes the name just for family 6. Families 5 and
// 15 are tried with both values and keep theirs.
TEST(CpuInfo, NamesOfFamilies) {
    struct Case {
        int32_t family, simd;
        const char* name;
    } cases[] = {{3, 0, "x386"},       {4, 0, "x486"},       {5, 0, "Pentium"},
                 {5, 1, "Pentium"},    {6, 0, "Pentium II"}, {6, 1, "Pentium III"},
                 {15, 0, "Pentium 4"}, {15, 1, "Pentium 4"}, {0, 0, ""},
                 {7, 1, ""},           {14, 1, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, CpuNameForFamily(c.family, c.simd)) << c.family << "/" << c.simd;
}

// The null call has to return without writing. The struct is then filled with 0x5A so that a field
// GetCpuInfo leaves unset shows up as garbage rather than as a plausible zero.
TEST(CpuInfo, FieldsFollowSignatureAndFeatures) {
    GetCpuInfo(nullptr);
    CpuInfo info;
    std::memset(&info, 0x5A, sizeof info);
    GetCpuInfo(&info);
    const auto sig = static_cast<uint32_t>(info.ci_Signature);
    const auto feat = static_cast<uint32_t>(info.ci_Features);
    // The fields are the plain four-bit groups of the signature. For 0x000906EA, stepping is 10,
    // model is 14 and family is 6; the extended model and family bits above them are not added in.
    EXPECT_EQ(static_cast<int32_t>(sig & 0xF), info.ci_Stepping);
    EXPECT_EQ(static_cast<int32_t>((sig >> 4) & 0xF), info.ci_Model);
    EXPECT_EQ(static_cast<int32_t>((feat >> 23) & 1), info.ci_MMX);
    EXPECT_EQ(static_cast<int32_t>((feat >> 25) & 1), info.ci_SIMD);
    EXPECT_EQ(0, info.ci_VendorEnd);
    EXPECT_EQ('\0', info.ci_Name[15]);
    EXPECT_STREQ(CpuNameForFamily(info.ci_Family, info.ci_SIMD), info.ci_Name);
    // The global CpuFeatures and the filled struct must agree, since the wide paths are chosen
    // from the global one.
    EXPECT_EQ(info.ci_MMX, CpuFeatures.cf_MmxPresent);
    EXPECT_EQ(info.ci_SIMD, CpuFeatures.cf_SimdPresent);
#if defined(__x86_64__)
    EXPECT_EQ(static_cast<int32_t>((sig >> 8) & 0xF), info.ci_Family);
    EXPECT_EQ(1, info.ci_SIMD);
    EXPECT_EQ(12u, std::strlen(info.ci_Vendor));
    EXPECT_EQ(1, CpuFeatures.cf_SseRuns);
    EXPECT_TRUE(WidePathsOn());
#else
    // On other platforms the family is fixed at 4, so the name follows from it and the wide paths
    // stay off.
    EXPECT_EQ(4, info.ci_Family);
    EXPECT_STREQ("x486", info.ci_Name);
    EXPECT_FALSE(WidePathsOn());
#endif
}

#if defined(__x86_64__)
TEST(CpuInfo, SseControlLoadedOnlyUnderWideCondition) {
    const unsigned saved = _mm_getcsr();
    const uint8_t inUse = CpuFeatures.cf_SimdInUse;
    // Starting from a known register value makes the untouched case checkable: with the flag at 0,
    // SetSseControl must leave exactly this value.
    _mm_setcsr(0x1F80);
    CpuFeatures.cf_SimdInUse = 0;
    SetSseControl();
    EXPECT_EQ(0x1F80u, _mm_getcsr());
    CpuFeatures.cf_SimdInUse = 1;
    SetSseControl();
    // Compared with 0x1F80 this adds bit 15 of the control register, flush-to-zero. That is why
    // the old value is restored below: later float code on this thread would otherwise lose
    // denormal results.
    EXPECT_EQ(0x9F80u, _mm_getcsr() & ~0x3Fu); // status flags may be raised meanwhile
    CpuFeatures.cf_SimdInUse = inUse;
    _mm_setcsr(saved);
}
#endif

// ---- equalizer pair kernels ----

EqBandFilter MakeFilter(float gain, float a, float b, float sum, float diff, float state) {
    EqBandFilter f{};
    f.eq_InGain = gain;
    // The unused field and the tag get non-zero values, so a kernel that overwrites either fails
    // the whole-struct comparison in ExpectSameFilter.
    f.eq_Unused1 = 123.5f;
    f.eq_A = a;
    f.eq_B = b;
    f.eq_SumWeight = sum;
    f.eq_DiffWeight = diff;
    // The delayed values become state times 1, -2, 3, -4 and so on up to -8. For a non-zero state
    // all eight differ, which exposes swapped channels or swapped history slots.
    float* s[] = {&f.eq_XL1, &f.eq_XL2, &f.eq_XR1, &f.eq_XR2, &f.eq_YL1, &f.eq_YL2, &f.eq_YR1, &f.eq_YR2};
    for (int i = 0; i < 8; ++i)
        *s[i] = state * static_cast<float>(i + 1) * (i % 2 ? -1.0f : 1.0f);
    f.eq_Tag = 0x4551;
    return f;
}

float Flushed(float v) {
    return std::fabs(v) < std::ldexp(1.0f, -47) ? 0.0f : v;
}

// The plain form: the whole block through one filter, channel by channel.
template <typename Limit>
void RunFilter(EqBandFilter& f, std::vector<float>& l, std::vector<float>& r, Limit limit) {
    for (auto [v, x1, x2, y1, y2] : {std::tuple{&l, &f.eq_XL1, &f.eq_XL2, &f.eq_YL1, &f.eq_YL2},
                                     std::tuple{&r, &f.eq_XR1, &f.eq_XR2, &f.eq_YR1, &f.eq_YR2}}) {
        // Flushing happens once per call, before the first sample, and not inside the loop. Values
        // that become tiny during a block stay until the next call.
        for (float* p : {x1, x2, y1, y2})
            *p = Flushed(*p);
        for (float& s : *v) {
            const float x = f.eq_InGain * s;
            // A second-order all-pass: the coefficients of x, x1, x2 are those of y2, y1 and y in
            // mirrored order. The terms must stay in this order, because the float tests compare
            // bits and another order would round differently.
            const float y = f.eq_A * x + f.eq_B * *x1 + *x2 - f.eq_B * *y1 - f.eq_A * *y2;
            *x2 = *x1;
            *x1 = x;
            *y2 = *y1;
            *y1 = y;
            // Just the output sample is limited. The histories above keep the unlimited x and y,
            // so limiting one sample does not distort the filter's memory.
            s = limit(f.eq_SumWeight * (x + y) + f.eq_DiffWeight * (x - y));
        }
    }
}

template <typename Sample, typename Limit, typename Store>
void Reference(EqBandFilter& f1, EqBandFilter& f2, std::vector<Sample>& block, int frames, int stride,
               Limit limit, Store store) {
    std::vector<float> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
        // Slots past the second in a frame are neither read nor written, so with stride 4 the two
        // slots between frames must survive the kernel too.
        l[i] = static_cast<float>(block[i * stride]);
        r[i] = static_cast<float>(block[i * stride + 1]);
    }
    RunFilter(f1, l, r, limit);
    RunFilter(f2, l, r, limit);
    for (int i = 0; i < frames; ++i) {
        block[i * stride] = store(l[i]);
        block[i * stride + 1] = store(r[i]);
    }
}

// Compares bytes, not float values, so coefficients, tag and delayed values must all be identical,
// and +0.0 does not equal -0.0.
void ExpectSameFilter(const EqBandFilter& want, const EqBandFilter& got) {
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want));
}

struct EqCase {
    int frames, stride;
};
const EqCase kEqCases[] = {{1, 2}, {2, 2}, {3, 2}, {3, 4}, {257, 2}, {257, 4}};

TEST(EqPair, FloatEqualsFirstFilterThenSecond) {
    for (const EqCase& c : kEqCases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, stride " << c.stride);
        EqBandFilter f1 = MakeFilter(1.25f, 0.31f, -0.47f, 0.6f, 0.45f, 0.03f);
        EqBandFilter f2 = MakeFilter(0.8f, -0.22f, 0.35f, 0.7f, -0.25f, -0.02f);
        // The copies are taken before the kernel runs, because both the kernel and Reference
        // advance the state they are given.
        EqBandFilter r1 = f1, r2 = f2;
        std::vector<float> block(static_cast<size_t>(c.frames * c.stride));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.9f;
        std::vector<float> ref = block;
        EqPairFloat(&f1, &f2, block.data(), c.frames, 2, c.stride);
        Reference(
            r1, r2, ref, c.frames, c.stride, [](float v) { return v; }, [](float v) { return v; });
        // Same operations in the same order per lane: the same bits, slots between frames kept.
        EXPECT_EQ(0, std::memcmp(ref.data(), block.data(), block.size() * sizeof(float)));
        ExpectSameFilter(r1, f1);
        ExpectSameFilter(r2, f2);
    }
}

TEST(EqPair, SecondBlockContinuesTheFilters) {
    EqBandFilter f1 = MakeFilter(1.1f, 0.2f, -0.6f, 0.5f, 0.5f, 0.0f);
    EqBandFilter f2 = MakeFilter(0.9f, -0.4f, 0.1f, 0.8f, 0.1f, 0.0f);
    EqBandFilter r1 = f1, r2 = f2;
    std::vector<float> whole(2 * 40);
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = std::cos(static_cast<float>(i) * 0.21f);
    std::vector<float> split = whole;
    Reference(
        r1, r2, whole, 40, 2, [](float v) { return v; }, [](float v) { return v; });
    // Frames 0 to 16 go first, then 23 more from value 34 = 17 * 2. The kernel flushes on entry to
    // both calls but the reference flushes once, so the delayed values at the seam must be too
    // large to be flushed.
    EqPairFloat(&f1, &f2, split.data(), 17, 2, 2);
    EqPairFloat(&f1, &f2, split.data() + 34, 23, 2, 2);
    EXPECT_EQ(0, std::memcmp(whole.data(), split.data(), whole.size() * sizeof(float)));
}

TEST(EqPair, TinyDelayedValuesAreFlushedOnEntry) {
    // Zero input, so the outputs are made of the delayed values alone.
    // 1e-15 .. 7e-15 lie below 2^-47 (about 7.1e-15), 8e-15 above it; 1e-13 .. 8e-13 are kept.
    EqBandFilter f1 = MakeFilter(1.0f, 0.5f, 0.3f, 1.0f, 0.5f, 1e-15f);
    EqBandFilter f2 = MakeFilter(1.0f, 0.5f, 0.3f, 1.0f, 0.5f, 1e-13f);
    EqBandFilter r1 = f1, r2 = f2;
    std::vector<float> block(2 * 4, 0.0f), ref = block;
    EqPairFloat(&f1, &f2, block.data(), 4, 2, 2);
    Reference(
        r1, r2, ref, 4, 2, [](float v) { return v; }, [](float v) { return v; });
    EXPECT_EQ(0, std::memcmp(ref.data(), block.data(), block.size() * sizeof(float)));
    // Shows that the second filter's values were not flushed. Its first left y is (0.3 - 2 - 1.5 +
    // 3) * 1e-13 = -2e-14, and weights 1 and 0.5 turn that into about -1e-14.
    EXPECT_NE(0.0f, block[0]);
    ExpectSameFilter(r1, f1);
    ExpectSameFilter(r2, f2);
}

TEST(EqPair, OtherChannelCountsOrNoFramesLeaveEverythingAlone) {
    struct Case {
        int frames, channels;
    } cases[] = {{8, 1}, {8, 3}, {8, 0}, {0, 2}, {-1, 2}};
    for (const Case& c : cases) {
        // The state of 1e-16 is small enough to be flushed, so even a kernel that flushes before
        // testing its arguments would be caught.
        EqBandFilter f1 = MakeFilter(1.0f, 0.3f, 0.2f, 0.5f, 0.5f, 1e-16f);
        EqBandFilter f2 = f1;
        const EqBandFilter k1 = f1, k2 = f2;
        std::vector<float> block(16, 0.5f);
        std::vector<int16_t> block16(16, 1000);
        EqPairFloat(&f1, &f2, block.data(), c.frames, c.channels, 2);
        EqPair16(&f1, &f2, block16.data(), c.frames, c.channels, 2);
        EXPECT_EQ(std::vector<float>(16, 0.5f), block);
        EXPECT_EQ(std::vector<int16_t>(16, 1000), block16);
        ExpectSameFilter(k1, f1);
        ExpectSameFilter(k2, f2);
    }
}

float Limit16(float v) {
    return v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
}
// lrintf follows the current rounding mode, so Reference has to run while that is still
// round-to-nearest. Limit16 comes first and keeps the value inside the int16_t range.
int16_t Round16(float v) {
    return static_cast<int16_t>(std::lrintf(v));
}

TEST(EqPair, Int16EqualsReferenceAndKeepsRoundingMode) {
    for (const EqCase& c : kEqCases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, stride " << c.stride);
        EqBandFilter f1 = MakeFilter(1.7f, 0.31f, -0.47f, 0.6f, 0.45f, 300.0f);
        EqBandFilter f2 = MakeFilter(1.3f, -0.22f, 0.35f, 0.7f, -0.25f, -200.0f);
        EqBandFilter r1 = f1, r2 = f2;
        std::vector<int16_t> block(static_cast<size_t>(c.frames * c.stride));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>(std::lrint(std::sin(static_cast<double>(i) * 0.37) * 30000.0));
        std::vector<int16_t> ref = block;
        Reference(r1, r2, ref, c.frames, c.stride, Limit16, Round16);
        // The caller's mode is deliberately different: the kernel must still round to nearest, as
        // the reference did, and hand back FE_UPWARD. The mode is read before it is reset, and
        // reset before the assertions.
        std::fesetround(FE_UPWARD);
        EqPair16(&f1, &f2, block.data(), c.frames, 2, c.stride);
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(FE_UPWARD, mode);
        EXPECT_EQ(ref, block);
        ExpectSameFilter(r1, f1);
        ExpectSameFilter(r2, f2);
    }
}

TEST(EqPair, Int16OverdriveLimitsInsteadOfWrapping) {
    // a = b = 0 with equal weights passes gain x input through each filter.
    EqBandFilter f1 = MakeFilter(4.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f);
    EqBandFilter f2 = MakeFilter(1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f);
    // The inputs sit on both sides of the limit: -8191 * 4 = -32764 still fits, while 8192 * 4 =
    // 32768 is one too many and becomes 32767.
    const int16_t in[] = {20000, -20000, 9000, -9000, 30000, 12, -30000, -8191, 100, 8192};
    std::vector<int16_t> block(in, in + 10);
    EqPair16(&f1, &f2, block.data(), 5, 2, 2);
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, 32767, -32768, 32767, 48, -32768, -32764, 400, 32767}),
              block);

    // The value handed from the first filter to the second is limited too.
    EqBandFilter g1 = MakeFilter(4.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f);
    EqBandFilter g2 = MakeFilter(0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f);
    std::vector<int16_t> half = {20000, -20000, 20000, -20000, 20000, -20000};
    EqPair16(&g1, &g2, half.data(), 3, 2, 2);
    // 20000 * 4 is held at 32767, and half of that, 16383.5, rounds to the even 16384. Without the
    // limit in between, 80000 * 0.5 would come out as 32767.
    EXPECT_EQ((std::vector<int16_t>{16384, -16384, 16384, -16384, 16384, -16384}), half);
}

} // namespace
