/*
 * Drives sample cursors over short and multi-block samples, in RAM and on disk, and compares
 * values, positions, overrun counts and log texts with figures worked out beforehand. The walks
 * usually write known values through one cursor, free it and read back through another, so that
 * block changes and paging lie on the way. Some tests change process-wide state, such as the
 * dither table or the progress hooks, and put it back before they end. The replaced allocation
 * functions at the top count heap calls, and the last test takes differences of those counts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "SampleFixture.h"
#include "TestEnv.h"
#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/VPointer.h"
#include "support/Services.h"

// Heap calls: malloc of the code linked into this binary (the link wraps it, see
// CMakeLists.txt) and every operator new of the process (replaced here).
extern "C" void* __real_malloc(size_t size);
namespace {
// Neither counter is ever reset, so a user takes the value before and after a stretch of code and
// looks at the difference.
int64_t g_Mallocs = 0;
int64_t g_News = 0;
int64_t HeapCalls() { return g_Mallocs + g_News; }
}
// With the linker's wrap option a call to malloc in the linked objects lands here, and
// __real_malloc reaches the C library's own function.
extern "C" void* __wrap_malloc(size_t size) {
    ++g_Mallocs;
    return __real_malloc(size);
}
// Goes to __real_malloc and not to malloc, or one allocation would be counted in both counters. A
// size of 0 asks for 1 byte, because operator new must return a non-null pointer even then.
void* operator new(size_t size) {
    ++g_News;
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards without counting; the scalar form counts, so an array allocation adds one and not two.
void* operator new[](size_t size) { return operator new(size); }
// Returns null on failure where the form above throws, as callers of the nothrow form expect.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++g_News;
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The memory comes from malloc, so each form of delete, sized, array or nothrow, has to end in
// free. A form left to the library would pair its own release with a foreign allocation.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using kortest::BytesOfBits;

// One combination of value width, channel count and storage that the write and read test runs
// through.
struct Layout {
    int32_t bits;
    int32_t channels;
    bool file;
};

// Labels the failing combination in the test output: {8, 2, true} gives "8-stereo-file".
std::string Name(const Layout& l) {
    return std::to_string(l.bits) + (l.channels == 2 ? "-stereo" : "-mono") + (l.file ? "-file" : "-ram");
}

// Distinct, in range for every type (float values are small fractions).
float Value(int32_t bits, int64_t i) {
    // Runs from -127 to 127; i = 1 gives 37 - 127 = -90. As 37 and 255 share no factor, values
    // repeat only after 255 steps. A block of 65536 bytes is 257 * 255 + 1, so the same place in
    // the next block holds another value and a mixed-up block shows.
    if (bits == 8) return float(int32_t((i * 37) % 255) - 127);
    // Runs from -32767 to 32767 and repeats only after 65535 values, which is longer than the
    // 32768 values of a block.
    if (bits == 16) return float(int32_t((i * 7919) % 65535) - 32767);
    // Steps of 1/1024 from -500/1024 to 499/1024 are exact in a float, so the tests may compare
    // with != and need no tolerance.
    return float((i % 1000) - 500) / 1024.0f;
}

// The log is cleared before each test, so a text found by LogHas was written by the running test.
struct CursorTest : ::testing::Test {
    kortest::SampleFixture fx;
    void SetUp() override { kortest::ClearCrashLog(); }
    SampleInfo* Make(const Layout& l, int64_t values) {
        return l.file ? fx.MakeFileSample(l.bits, l.channels, values, 44) : fx.MakeRamSample(l.bits, l.channels, values);
    }
    // Reads the whole log anew on each call. Entries add up within a test, so each check needs a
    // text that no earlier step of that test has logged.
    bool LogHas(const char* text) { return kortest::ReadCrashLog().find(text) != std::string::npos; }
};

TEST_F(CursorTest, WritesAndReadsEveryTypeAcrossBlockEndsInRamAndOnDisk) {
    Global->sb_MaxPages = 2;  // file pages are written out and read back on the way
    for (const Layout& l : {Layout{8, 1, false}, Layout{8, 2, true}, Layout{16, 1, true}, Layout{16, 2, false},
                            Layout{32, 1, false}, Layout{32, 2, true}, Layout{8, 1, true}, Layout{32, 1, true}}) {
        SCOPED_TRACE(Name(l));
        // 65536 values for 8 bits, 32768 for 16 and 16384 for 32; a stereo sample counts both
        // channels.
        const int64_t perBlock = kBlockBytes / BytesOfBits(l.bits);
        // The extra 100 is even, so a stereo sample ends on a whole frame. For 16 bits this makes
        // 65636 values in three blocks.
        const int64_t values = 2 * perBlock + 2 * 50;  // a short last block
        SampleInfo* si = Make(l, values);
        VPointer* w = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
        ASSERT_NE(w, nullptr);
        for (int64_t i = 0; i < values; ++i) WriteSampleFwd(w, Value(l.bits, i));
        FreeVPointer(w, __FILE__, __LINE__);

        // Mismatches are counted, so a broken walk reports one number and not thousands of
        // failures. The count runs on through this layout, so once a check has failed the later
        // ones fail too.
        int64_t wrong = 0;
        VPointer* r = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        for (int64_t i = 0; i < values; ++i) wrong += ReadSampleFwd(r) != Value(l.bits, i);
        EXPECT_EQ(wrong, 0);
        // The forward walk left the cursor on the last value already; the explicit move makes the
        // backward walk's start independent of that.
        ASSERT_TRUE(MovePointer(r, uint32_t(values - 1)));
        for (int64_t i = values - 1; i >= 0; --i) wrong += ReadSampleBack(r) != Value(l.bits, i);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(r->vp_Overruns, 2);  // the steps past the last and before the first value
        FreeVPointer(r, __FILE__, __LINE__);

        // Runs give the values, place and overruns of value-by-value reads, past the end too.
        VPointer* one = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        VPointer* run = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        // The runs ask for 1008 + perBlock + values values in all. The last one starts inside the
        // sample and runs past its end, so the block change and the repeated end value both occur
        // within a single call.
        for (int64_t chunk : {int64_t(1), int64_t(7), int64_t(1000), perBlock, values}) {
            std::vector<float> got(size_t(chunk), -9.0f);
            ReadSamplesFwd(run, got.data(), int32_t(chunk));
            for (float v : got) wrong += v != ReadSampleFwd(one);
            EXPECT_EQ(run->vp_Block, one->vp_Block);
            EXPECT_EQ(run->vp_Pos, one->vp_Pos);
            EXPECT_EQ(run->vp_Overruns, one->vp_Overruns);
        }
        EXPECT_EQ(wrong, 0);
        // The first values - 1 reads step inside the sample. The remaining perBlock + 1009 each
        // try to step past the end, which is 33777 for 16 bits.
        EXPECT_EQ(run->vp_Overruns, perBlock + 1009) << "the read of the last value and each after it";
        FreeVPointer(one, __FILE__, __LINE__);
        FreeVPointer(run, __FILE__, __LINE__);

        // Backward writing over the block ends, read forward.
        VPointer* b = CreateSamplePointer(si, uint32_t(values - 1), kVpWrite, __FILE__, __LINE__, 0);
        // The values are shifted by three places against the first pass, so data left over from
        // that pass cannot satisfy the check.
        for (int64_t i = values - 1; i >= 0; --i) WriteSampleBack(b, Value(l.bits, i + 3));
        FreeVPointer(b, __FILE__, __LINE__);
        r = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        for (int64_t i = 0; i < values; ++i) wrong += ReadSampleFwd(r) != Value(l.bits, i + 3);
        EXPECT_EQ(wrong, 0);
        FreeVPointer(r, __FILE__, __LINE__);

        if (l.file) {
            // Changed pages may still be only in the cache; they have to be written out before the
            // file's bytes are compared.
            ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
            const auto data = fx.FileData(si);
            const int64_t i = perBlock + 1;  // a value in the second block
            float onDisk;
            if (l.bits == 8) {
                // 8-bit values are unsigned in the file and signed in memory: -90 is stored as
                // byte 38.
                onDisk = float(int32_t(data[size_t(i)]) - 128);
            } else if (l.bits == 16) {
                int16_t v;
                // Copied bytewise, because a byte vector gives no promise about the alignment or
                // type of a wider value inside it.
                std::memcpy(&v, &data[size_t(i * 2)], 2);
                onDisk = v;
            } else {
                std::memcpy(&onDisk, &data[size_t(i * 4)], 4);
            }
            EXPECT_EQ(onDisk, Value(l.bits, i + 3));
        }
        fx.FreeSample(si);
    }
}

// A position up to one beyond the size is accepted and pulled back to the last value; anything
// further is refused with null and a log entry.
TEST_F(CursorTest, CreationAtAndBeyondTheEnd) {
    SampleInfo* si = fx.MakeRamSample(16, 1, 1000);
    for (uint32_t pos : {1000u, 1001u}) {
        VPointer* vp = CreateShortPointer(si, pos, kVpRead, __FILE__, __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        // In a sample of 1000 values both 1000 and 1001 end on value 999, which is byte 1998 of
        // the page.
        EXPECT_EQ(vp->vp_Pos, vp->vp_PageStart + 999 * 2);
        FreeVPointer(vp, __FILE__, __LINE__);
    }
    EXPECT_EQ(CreateShortPointer(si, 1002, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("AdressError in CreateVPointer 1002"));
    // The log prints the position as a signed number, so the largest unsigned position appears as
    // -1.
    EXPECT_EQ(CreateShortPointer(si, 0xFFFFFFFFu, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("AdressError in CreateVPointer -1"));
    // An empty sample has no last value to fall back on, so even position 0 is refused.
    SampleInfo* empty = fx.MakeRamSample(16, 1, 0);
    EXPECT_EQ(CreateShortPointer(empty, 0, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("AdressError in CreateVPointer 0"));
    // Refused creations must not count as open cursors, and the two freed ones have been taken off
    // again.
    EXPECT_EQ(si->si_VPointers, 0);

    // The creators for one value type check the sample's width and refuse another one, while
    // CreateSamplePointer takes any of the three.
    EXPECT_EQ(CreateShortPointer(fx.MakeRamSample(8, 1, 10), 0, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("Cannot allocate ShortPointer for other sample"));
    EXPECT_EQ(CreateBytePointer(si, 0, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("Cannot allocate BytePointer for other sample"));
    EXPECT_EQ(CreateFloatPointer(si, 0, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_TRUE(LogHas("Cannot allocate FloatPointer for other sample"));
    EXPECT_EQ(CreateSamplePointer(nullptr, 0, kVpRead, __FILE__, __LINE__, 0), nullptr);
    EXPECT_EQ(FreeVPointer(nullptr, __FILE__, __LINE__), 0);
}

// The overrun count belongs to the cursor and survives MovePointer, so the expected numbers below
// build on each other from 1 to 8.
TEST_F(CursorTest, StepsPastEitherEndRepeatTheEndValueAndCountOverruns) {
    SampleInfo* si = fx.MakeFileSample(16, 1, kBlockBytes / 2 + 10, 0);
    VPointer* vp = CreateShortPointer(si, 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
    // The last value is 32777 % 1000 = 777 and the one before it 776, so an end value that repeats
    // can be told from its neighbour.
    for (int i = 0; i < kBlockBytes / 2 + 10; ++i) WriteSampleFwd(vp, float(i % 1000));
    EXPECT_EQ(vp->vp_Overruns, 1);  // the last write stepped past the end
    ASSERT_TRUE(MovePointer(vp, kBlockBytes / 2 + 8));
    EXPECT_EQ(ReadSampleFwd(vp), float((kBlockBytes / 2 + 8) % 1000));
    EXPECT_EQ(ReadSampleFwd(vp), float((kBlockBytes / 2 + 9) % 1000));
    EXPECT_EQ(vp->vp_Overruns, 2);
    for (int extra = 1; extra <= 3; ++extra) {
        EXPECT_EQ(ReadSampleFwd(vp), float((kBlockBytes / 2 + 9) % 1000));
        EXPECT_EQ(vp->vp_Overruns, 2 + extra);
    }
    ASSERT_TRUE(MovePointer(vp, 1));
    EXPECT_EQ(ReadSampleBack(vp), 1.0f);
    EXPECT_EQ(ReadSampleBack(vp), 0.0f);
    EXPECT_EQ(ReadSampleBack(vp), 0.0f);
    // Three extra forward reads brought the count to 5. Going back, the read of value 0 already
    // steps before the start and makes 6, and reading it once more makes 7.
    EXPECT_EQ(vp->vp_Overruns, 7);

    // SkipSamples over the block end and past the end of the sample.
    ASSERT_TRUE(MovePointer(vp, 5));
    SkipSamples(vp, kBlockBytes / 2);
    EXPECT_EQ(PeekSample(vp), float((kBlockBytes / 2 + 5) % 1000));
    // Zero and negative counts leave the cursor where it is; SkipSamples only goes forward.
    SkipSamples(vp, 0);
    SkipSamples(vp, -3);
    EXPECT_EQ(PeekSample(vp), float((kBlockBytes / 2 + 5) % 1000));
    SkipSamples(vp, 1000);
    EXPECT_EQ(PeekSample(vp), float((kBlockBytes / 2 + 9) % 1000));
    // A skip of 1000 that ends beyond the sample counts as one overrun, however many values it is
    // too long.
    EXPECT_EQ(vp->vp_Overruns, 8);

    // The position equal to the size and the one after it are refused on different grounds, as the
    // two log texts show. The cursor stays on its value after both.
    EXPECT_EQ(MovePointer(vp, kBlockBytes / 2 + 10), 0);
    EXPECT_TRUE(LogHas("No BlockEntry for adress in MovePointer"));
    EXPECT_EQ(MovePointer(vp, kBlockBytes / 2 + 11), 0);
    EXPECT_TRUE(LogHas("AdressError in MovePointer"));
    EXPECT_EQ(PeekSample(vp), float((kBlockBytes / 2 + 9) % 1000));
    FreeVPointer(vp, __FILE__, __LINE__);
}

TEST_F(CursorTest, ValuesAreClampedAndTruncatedPerType) {
    enum Op { Fwd, Fwd16, Back, Dither, BackDither, Poke };
    struct Case {
        int32_t bits;
        Op op;
        float in;
        float stored;    // PeekSample afterwards
        float stored16;  // PeekSample16 afterwards
    };
    // The 16-bit scale is 256 times the 8-bit one and 32768 times the float one. So 1000 written
    // with Fwd16 to 8 bits is 3.9, kept as 3 and read back as 3 * 256 = 768. Integers are cut
    // towards zero, and floats are not limited: 1.5 reads as 49152. The dither writes add no noise
    // to 8-bit and float samples.
    const Case cases[] = {
        {16, Fwd, 40000.0f, 32767, 32767},  {16, Fwd, -1.7f, -1, -1},          {16, Fwd, -40000.0f, -32768, -32768},
        {16, Back, 2.9f, 2, 2},             {16, Fwd16, -2.9f, -2, -2},         {8, Fwd16, 1000.0f, 3, 768},
        {8, Fwd16, -1000.0f, -3, -768},     {8, Fwd, -200.0f, -128, -32768},     {8, Poke, 300.0f, 127, 32512},
        {8, Dither, -2.7f, -2, -512},       {8, BackDither, 126.9f, 126, 32256}, {32, Fwd, 1.5f, 1.5f, 49152},
        {32, Fwd16, 16384.0f, 0.5f, 16384}, {32, Dither, -3.25f, -3.25f, -106496}, {32, Back, 0.1f, 0.1f, 0.1f * 32768},
    };
    // Indexed directly by the bit width, hence 33 entries for the widths 8, 16 and 32.
    SampleInfo* samples[33] = {};
    samples[8] = fx.MakeRamSample(8, 1, 100);
    samples[16] = fx.MakeRamSample(16, 1, 100);
    samples[32] = fx.MakeRamSample(32, 1, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, op " << c.op << ", " << c.in);
        VPointer* vp = CreateSamplePointer(samples[c.bits], 50, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
        switch (c.op) {
        case Fwd: WriteSampleFwd(vp, c.in); break;
        case Fwd16: WriteSampleFwd16(vp, c.in); break;
        case Back: WriteSampleBack(vp, c.in); break;
        case Dither: WriteSampleFwdDither(vp, c.in); break;
        case BackDither: WriteSampleBackDither(vp, c.in); break;
        case Poke: PokeSampleDither(vp, c.in); break;
        }
        // Forward writes have left the cursor on 51 and backward ones on 49, while a poke does not
        // step.
        MovePointer(vp, 50);
        EXPECT_EQ(PeekSample(vp), c.stored);
        EXPECT_EQ(PeekSample16(vp), c.stored16);
        EXPECT_EQ(ReadSampleFwd16(vp), c.stored16);
        FreeVPointer(vp, __FILE__, __LINE__);
    }
}

TEST_F(CursorTest, DitheredSixteenBitWritesRoundHalfToEvenAndAddTheTableFromTheCursorsStart) {
    // The noise table is shared by the whole process, so its contents are saved here and copied
    // back at the end. With zeros in it the rounding can be checked alone.
    std::vector<float> saved(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize);
    std::fill(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize, 0.0f);
    SampleInfo* si = fx.MakeFileSample(16, 1, 100, 0);
    VPointer* vp = CreateShortPointer(si, 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
    // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and values beyond 16 bits are
    // limited.
    const float in[] = {2.5f, 3.5f, -2.5f, -3.5f, 2.4f, 2.6f, 40000.0f, -40000.0f};
    const float out[] = {2, 4, -2, -4, 2, 3, 32767, -32768};
    for (float v : in) WriteSampleFwdDither(vp, v);
    ASSERT_TRUE(MovePointer(vp, 0));
    for (float v : out) EXPECT_EQ(ReadSampleFwd(vp), v);

    // Noise of 128 / 256 at the cursor's index for value 10 (the start is drawn per page).
    ASSERT_TRUE(MovePointer(vp, 10));
    // Taken after the move, since entering a page may draw a new start.
    const int32_t dither = vp->vp_Dither;
    DitherNoiseTable[dither + 10] = 128.0f;
    PokeSampleDither(vp, 3.0f);
    EXPECT_EQ(PeekSample(vp), 4.0f);  // 3.5 to even
    PokeSampleDither(vp, 2.0f);
    EXPECT_EQ(PeekSample(vp), 2.0f);  // 2.5 to even
    EXPECT_GE(dither, 0);
    EXPECT_LE(dither, 16384);
    FreeVPointer(vp, __FILE__, __LINE__);
    std::copy(saved.begin(), saved.end(), DitherNoiseTable);
}

TEST_F(CursorTest, OverviewFollowsEachBlockAWritingCursorLeaves) {
    // Mono 16-bit: two blocks of 32768 values and a short one of 100.
    const int64_t values = 2 * 32768 + 100;
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0);
    SampleInfo* sub = fx.AttachRamOverview(si);
    // One overview value covers 128 sample values: 65636 / 128 gives 512 whole runs, and the last
    // 100 values get none.
    ASSERT_EQ(sub->si_Size, 512);
    VPointer* vp = CreateShortPointer(si, 0, kVpWrite | kVpOverview, __FILE__, __LINE__, 0);
    for (int64_t i = 0; i < values; ++i) {
        float v = float(i / 128);            // run k peaks at k
        if (i == 5) v = -32768.0f;           // run 0: 32767
        if (i == 300) v = -1000.0f;          // run 2: 1000
        if (i >= 2 * 32768) v = 9999.0f;     // the short run must not land on value 511
        WriteSampleFwd(vp, v);
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    VPointer* o = CreateShortPointer(sub, 0, kVpRead, __FILE__, __LINE__, 0);
    EXPECT_EQ(ReadSampleFwd(o), 32767.0f);
    EXPECT_EQ(ReadSampleFwd(o), 1.0f);
    EXPECT_EQ(ReadSampleFwd(o), 1000.0f);
    int32_t wrong = 0;
    for (int32_t k = 3; k < 512; ++k) wrong += ReadSampleFwd(o) != float(k);
    EXPECT_EQ(wrong, 0);
    FreeVPointer(o, __FILE__, __LINE__);

    // A cursor without the overview flag leaves the overview alone.
    VPointer* plain = CreateShortPointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    // The last of these writes steps into the second block, so block 0 is really left, yet its
    // first overview value has to stay 32767.
    for (int i = 0; i < 32768; ++i) WriteSampleFwd(plain, 0.0f);
    FreeVPointer(plain, __FILE__, __LINE__);
    o = CreateShortPointer(sub, 0, kVpRead, __FILE__, __LINE__, 0);
    EXPECT_EQ(PeekSample(o), 32767.0f);
    FreeVPointer(o, __FILE__, __LINE__);
}

TEST_F(CursorTest, OverviewValuesOfBuffersPerType) {
    struct Case {
        int32_t bits;
        int32_t channels;
        std::vector<float> run;     // repeated to fill 256 values
        std::vector<float> expect;  // first overview values
    };
    // The 256 values make two overview values. For mono each covers 128 values in a row; for
    // stereo the first is the left peak and the second the right. Peaks are magnitudes, so -128
    // would be 128 and is limited to 127.
    const Case cases[] = {
        {8, 1, {-128, 5}, {127, 127}},
        {8, 2, {-128, 3}, {127, 3}},           // left only -128
        {16, 2, {-32768, -7}, {32767, 7}},
        {32, 1, {-2.5f, 0.5f}, {2.5f, 2.5f}},  // float peaks are not limited
        {32, 2, {0.25f, -0.75f}, {0.25f, 0.75f}},
        {16, 1, {5, -7}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
        SampleInfo* si = fx.MakeRamSample(c.bits, c.channels, 1024);
        SampleInfo* sub = fx.AttachRamOverview(si);
        std::vector<uint8_t> data(256 * size_t(si->si_SampleBytes));
        for (size_t i = 0; i < 256; ++i) {
            const float v = c.run[i % c.run.size()];
            // Signed in memory: the cast to int8_t comes first so that -128 becomes the bit
            // pattern 0x80.
            if (c.bits == 8) data[i] = uint8_t(int8_t(v));
            if (c.bits == 16) {
                const int16_t s = int16_t(v);
                std::memcpy(&data[i * 2], &s, 2);
            }
            if (c.bits == 32) std::memcpy(&data[i * 4], &v, 4);
        }
        // The buffer stands for values 256 to 511 of the sample, so its overview values begin at
        // 256 / 128 = 2, where the cursor below starts.
        BuildSubSampleForBuffer(si, 256, 256, data.data());
        VPointer* o = CreateSamplePointer(sub, 2, kVpRead, __FILE__, __LINE__, 0);
        for (float e : c.expect) EXPECT_EQ(ReadSampleFwd(o), e);
        FreeVPointer(o, __FILE__, __LINE__);
    }
    const int16_t low[] = {-32768, -32768};
    // The magnitude of -32768 does not fit into 16 signed bits, so the peak stops at 32767.
    EXPECT_EQ(PeakOf16BitBlock(low, 2), 32767);
    const int16_t mixed[] = {5, -7};
    EXPECT_EQ(PeakOf16BitBlock(mixed, 2), 7);
}

TEST_F(CursorTest, BlocksMarkedNotOnDiskArePagedInWithoutReading) {
    // Static, so that the observer below can reach it without a capture. It is set to 0 by hand
    // because a static keeps its value when the test runs again in one process.
    static int32_t reads;
    reads = 0;
    PageIoObserver = [](const PageEntry*, int32_t kind, int32_t) { reads += kind == 1; };
    std::vector<uint8_t> file(3 * kBlockBytes, 0x11);
    std::fill(file.begin() + kBlockBytes, file.end(), 0x22);
    SampleInfo* si = fx.MakeFileSample(16, 1, 3 * 32768, 0, &file);
    // Block 0 leaves its data in a page that becomes free again.
    FreeVPointer(CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0), __FILE__, __LINE__);
    ASSERT_EQ(FreeAllPagesForSI(si), 1);
    reads = 0;
    // Only whole blocks inside the range are marked.
    MarkBlocksNotOnDisk(si, 32768, 3 * 32768 - 1);
    // The range begins with block 1 and covers it whole, but ends one value short of block 2's
    // end, so block 2 stays unmarked along with block 0.
    EXPECT_EQ(fx.Block(si, 0)->be_Flags & kBeNotOnDisk, 0u);
    EXPECT_NE(fx.Block(si, 1)->be_Flags & kBeNotOnDisk, 0u);
    EXPECT_EQ(fx.Block(si, 2)->be_Flags & kBeNotOnDisk, 0u);
    VPointer* vp = CreateShortPointer(si, 32768, kVpRead, __FILE__, __LINE__, 0);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(PeekSample(vp), float(0x1111));  // the page keeps what it held
    FreeVPointer(vp, __FILE__, __LINE__);
    ASSERT_EQ(FreeAllPagesForSI(si), 1);

    // The range reaches only value 32768, the first of block 1, and that is enough to take the
    // mark off the block.
    MarkRangeOnDisk(si, 0, 32768);
    EXPECT_EQ(fx.Block(si, 1)->be_Flags & kBeNotOnDisk, 0u);
    vp = CreateShortPointer(si, 32768, kVpRead, __FILE__, __LINE__, 0);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(PeekSample(vp), float(0x2222));
    FreeVPointer(vp, __FILE__, __LINE__);
    // The observer is process-wide and would go on counting in later tests.
    PageIoObserver = nullptr;
}

TEST_F(CursorTest, WritingOneChannelKeepsTheOtherEqualToTheFile) {
    for (int32_t bits : {8, 16, 32}) {
        for (uint32_t keep : {uint32_t(kSsKeepRight), uint32_t(kSsKeepLeft)}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, keep " << keep);
            const int32_t bytes = BytesOfBits(bits);
            const int64_t values = 2 * (kBlockBytes / bytes);
            SampleInfo* si = fx.MakeFileSample(bits, 2, values, 44);
            VPointer* w = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
            for (int64_t i = 0; i < values; ++i) WriteSampleFwd(w, Value(bits, i));
            FreeVPointer(w, __FILE__, __LINE__);
            // The kept channel is compared with what the file holds, so the first pass has to be
            // on disk before the second one starts.
            ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);

            si->si_State |= keep;
            w = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
            for (int64_t i = 0; i < values; ++i) WriteSampleFwd(w, Value(bits, i + 1));
            FreeVPointer(w, __FILE__, __LINE__);
            si->si_State &= ~keep;

            // Left values have even indexes and right values odd ones.
            const int64_t kept = keep == kSsKeepRight ? 1 : 0;
            VPointer* r = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
            int64_t wrong = 0;
            // With the right channel kept, values 0 to 3 must be Value(1), Value(1), Value(3),
            // Value(3): the left ones are new, the right ones old.
            for (int64_t i = 0; i < values; ++i) wrong += ReadSampleFwd(r) != Value(bits, i % 2 == kept ? i : i + 1);
            EXPECT_EQ(wrong, 0);
            FreeVPointer(r, __FILE__, __LINE__);
            fx.FreeSample(si);
        }
    }
}

TEST_F(CursorTest, BlockChangesReportProgressAndRunTheEscapeCheckOnlyWhenCancellable) {
    static int32_t checks;
    checks = 0;
    ProgressCalls.CheckEscapeInCursor = [](VPointer*) { ++checks; };
    SampleInfo* si = fx.MakeRamSample(16, 1, 3 * 32768);
    ProgressRecord record{};
    record.pr_Active = 1;
    VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    vp->vp_Progress = &record;
    for (int i = 0; i < 32768; ++i) ReadSampleFwd(vp);
    // The last of the 32768 reads steps into the next block, and that block change reports the
    // position reached.
    EXPECT_EQ(record.pr_Current, 32768);
    EXPECT_EQ(checks, 0);
    CancelEnabled = 1;
    for (int i = 0; i < 32768; ++i) ReadSampleFwd(vp);
    EXPECT_EQ(record.pr_Current, 2 * 32768);
    EXPECT_EQ(checks, 1);
    // While playback runs the check is left out although CancelEnabled is still set, so the count
    // stays at 1 over this page change.
    PlaybackRunning = 1;
    ASSERT_TRUE(PrevPage(vp));
    EXPECT_EQ(checks, 1);
    PlaybackRunning = 0;
    CancelEnabled = 0;
    kortest::ResetServices();
    FreeVPointer(vp, __FILE__, __LINE__);
}

// Reading and writing value by value, page changes included, allocates nothing once the
// cache is full: not for RAM samples, file samples or cursors that keep the overview.
TEST_F(CursorTest, SteadyStateWalksAllocateNothing) {
    // Three pages against samples of eight blocks force pages to be replaced throughout a walk
    // over the file.
    Global->sb_MaxPages = 3;
    SampleInfo* file = fx.MakeFileSample(16, 2, 8 * 32768, 44);
    SampleInfo* ram = fx.MakeRamSample(16, 1, 8 * 32768);
    fx.AttachRamOverview(ram);
    std::vector<float> runs(5000);
    // Returns the heap calls made while the cursor moves. Creating and freeing the cursor lies
    // outside the counted stretch, because creation allocates.
    auto walk = [&](SampleInfo* si, uint32_t access) {
        VPointer* vp = CreateShortPointer(si, 0, access, __FILE__, __LINE__, 0);
        const int64_t before = HeapCalls();
        float sum = 0;
        for (int64_t i = 0; i < si->si_Size; ++i) {
            if (access & kVpWrite)
                WriteSampleFwd(vp, float(i & 0x3FFF));
            else
                sum += ReadSampleFwd(vp);
        }
        // The forward loop ended on the last value, so these steps bring the cursor back to the
        // start for the runs below.
        for (int64_t i = 0; i < si->si_Size; ++i) SkipSampleBack(vp);
        if (!(access & kVpWrite))
            for (int64_t i = 0; i < si->si_Size; i += int64_t(runs.size())) ReadSamplesFwd(vp, runs.data(), int32_t(runs.size()));
        const int64_t made = HeapCalls() - before;
        FreeVPointer(vp, __FILE__, __LINE__);
        // Uses the sum so that the reads have a visible result. Written values are masked to
        // 0..16383, so it cannot be negative.
        EXPECT_GE(sum, 0.0f);
        return made;
    };
    const int64_t counted = g_Mallocs;
    walk(file, kVpWrite);  // fills the cache
    ASSERT_GT(g_Mallocs, counted);  // the count works: the cursor and the pages were allocated
    const int64_t news = g_News;
    delete new std::string(100, 'x');
    ASSERT_GT(g_News, news) << "operator new is counted";
    // Counted: malloc calls of the program's own code (MyGlobalAlloc among them) and every
    // operator new, the platform's file handles included.
    EXPECT_EQ(walk(file, kVpRead), 0);
    // Replacing a changed page includes writing it out, and that must not allocate either.
    EXPECT_EQ(walk(file, kVpWrite), 0);
    EXPECT_EQ(walk(ram, kVpWrite | kVpOverview), 0);
    EXPECT_EQ(walk(ram, kVpRead), 0);
}

} // namespace
