// Sample block copy, move and zero, and the project length.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "EditTestEnv.h"
#include "edit/ProjectLength.h"
#include "edit/SampleCopy.h"

using namespace edittest;

namespace {

// These tests run the sample block routines on small generated projects and compare whole tracks,
// read back as floats, with a result worked out in plain memory. Positions and counts are in
// single values, so a stereo frame counts as two. The fixture keeps the projects it made in made_
// and deletes them after each test, and it resets the edit flags on both sides because a stopped
// copy leaves ContinueProcessing at 0.
class SampleCopyTest : public ::testing::Test {
protected:
    void SetUp() override { projtest::SetUpProcess(); ResetEditFlags(); }
    void TearDown() override {
        for (ProjektInfo* pi : made_) DeleteProjekt(pi);
        ResetEditFlags();
    }
    ProjektInfo* Make(int32_t bits, int32_t channels, int32_t tracks, int64_t frames, bool ram) {
        // The number of projects made so far goes into the name, so projects of one test never
        // share a file.
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, ("p" + std::to_string(made_.size()) + ".WAV").c_str(),
                                               bits, channels, tracks, frames, ram);
        // A failed project is returned as null and not recorded, so TearDown only deletes real
        // ones.
        if (pi) {
            pi->pi_Flags |= kPfDeleteSampleFiles;
            made_.push_back(pi);
        }
        return pi;
    }
    Folder folder_;
    std::vector<ProjektInfo*> made_;
};

// Overlapping shifts inside one track in both directions, through RAM blocks and file pages,
// spans crossing many blocks and starting mid-block: the result equals a plain memmove.
TEST_F(SampleCopyTest, ShiftsInsideOneTrackMatchAPlainMove) {
    struct Case { bool ram; int64_t from, to, count; };
    const Case cases[] = {{true, 1000, 70001, 200000}, {false, 1000, 70001, 200000}, {false, 70001, 3, 200000},
                          {false, 0, 65536, 131072}, {true, 5, 0, 300000}, {false, 100, 101, 250000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ram ? "RAM " : "file ") << c.from << "->" << c.to);
        ProjektInfo* pi = Make(16, 1, 1, 400000, c.ram);
        ASSERT_NE(nullptr, pi);
        SampleInfo* si = Track(pi, 0);
        std::vector<float> model = TrackValues(si);
        std::copy_backward(model.begin() + c.from, model.begin() + c.from + c.count, model.begin() + c.to + c.count);
        if (c.to < c.from) std::copy(model.begin() + c.from, model.begin() + c.from + c.count, model.begin() + c.to);
        std::vector<float> expect = TrackValues(si);
        // The whole track is compared later, so values outside the target span must also have
        // stayed as they were.
        std::memmove(expect.data() + c.to, expect.data() + c.from, size_t(c.count) * sizeof(float));
        // The direction decides the call. Moving 1000 to 70001 puts the target over source values
        // from 70001 on, which a copy running from the front would overwrite before reading them;
        // a shift down does not have that problem.
        const int32_t ok = c.to > c.from ? MoveSampleData(si, si, c.from, c.to, c.count, 21303, 0)
                                         : CopySampleData(si, si, c.from, c.to, c.count, 21303, 0);
        EXPECT_EQ(1, ok);
        EXPECT_TRUE(TrackValues(si) == expect);
    }
}

// Between formats on the 16-bit scale, clipped at the target's end; the same format copies
// the values unchanged.
TEST_F(SampleCopyTest, CopiesConvertAndClipToTheTarget) {
    ProjektInfo* s16 = Make(16, 1, 1, 1000, true);
    ProjektInfo* f32 = Make(32, 1, 1, 600, true);
    ProjektInfo* t16 = Make(16, 1, 1, 1000, true);
    ASSERT_TRUE(s16 && f32 && t16);
    WriteValues(Track(s16, 0), 0, {1000, -32768, 32767});
    EXPECT_EQ(1, CopySampleData(Track(s16, 0), Track(f32, 0), 0, 0, 3, 0, 0));
    std::vector<float> f = TrackValues(Track(f32, 0));
    // A 16-bit track reads back as whole sample numbers, a 32-bit one with full scale at 1.0. So
    // 1000 becomes 1000/32768, and on the way back 0.5 becomes 16384.
    EXPECT_FLOAT_EQ(1000.0f / 32768.0f, f[0]);
    EXPECT_FLOAT_EQ(-1.0f, f[1]);
    WriteValues(Track(f32, 0), 0, {0.5f, -0.25f});
    EXPECT_EQ(1, CopySampleData(Track(f32, 0), Track(t16, 0), 0, 0, 2, 0, 0));
    std::vector<float> t = TrackValues(Track(t16, 0));
    EXPECT_EQ(16384.0f, t[0]);
    EXPECT_EQ(-8192.0f, t[1]);

    // 1000 values asked at 500 of a 600-value target: 100 written, nothing beyond.
    const std::vector<float> before = TrackValues(Track(s16, 0));
    // The target has 1000 values and the copy starts at 900, so only 100 fit. The call still
    // answers 1, and the track must not grow.
    EXPECT_EQ(1, CopySampleData(Track(s16, 0), Track(t16, 0), 0, 900, 1000, 0, 0));
    t = TrackValues(Track(t16, 0));
    ASSERT_EQ(1000u, t.size());
    EXPECT_TRUE(std::equal(t.begin() + 900, t.end(), before.begin()));
}

TEST_F(SampleCopyTest, ZeroingOneChannelOfAStereoTrackSparesTheOther) {
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ProjektInfo* pi = Make(16, 2, 1, 70000, false);
        ASSERT_NE(nullptr, pi);
        SampleInfo* si = Track(pi, 0);
        const std::vector<float> before = TrackValues(si);
        // The track holds 140000 interleaved values, and the span covers 10 to 139009.
        EXPECT_EQ(1, ZeroSamples(si, 10, 139000, 0, 1, mode));
        const std::vector<float> after = TrackValues(si);
        for (size_t i = 0; i < after.size(); ++i) {
            const bool inSpan = i >= 10 && i < 139010;
            // Mode 0 clears every value in the span, mode 1 the odd positions and mode 2 the even
            // ones. In mode 1, value 10 stays and value 11 becomes 0.
            const bool cleared = inSpan && (mode == 0 || (mode == 1 ? i % 2 == 1 : i % 2 == 0));
            if (after[i] != (cleared ? 0.0f : before[i])) {
                // One wrong value ends the comparison, as a fault would otherwise be reported many
                // thousand times.
                ADD_FAILURE() << "value " << i;
                break;
            }
        }
    }
}

// Escape in a polled copy: the flag stays 0, the copy answers 0, the part written stays.
TEST_F(SampleCopyTest, EscapeStopsAPolledCopy) {
    ProjektInfo* a = Make(16, 2, 1, 300000, false);
    ProjektInfo* b = Make(16, 2, 1, 300000, false);
    ASSERT_TRUE(a && b);
    // The target is cleared first so that copied values can be told from those never reached. This
    // happens before the Escape is set up, so the stop falls into the copy.
    ZeroSamples(Track(b, 0), 0, 600000, 0, 1, 0);
    EscapeAfter escape(3);
    EXPECT_EQ(0, CopySampleData(Track(a, 0), Track(b, 0), 0, 0, 600000, 176, 1));
    EXPECT_EQ(0, ContinueProcessing);
    const std::vector<float> src = TrackValues(Track(a, 0)), dst = TrackValues(Track(b, 0));
    // At least the first 32768 values must have arrived, but not all 600000.
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + 32768, dst.begin()));
    EXPECT_FALSE(std::equal(src.begin(), src.end(), dst.begin()));
}

TEST_F(SampleCopyTest, ProjectLengthLimitsAndKeepsTheViews) {
    ProjektInfo* pi = Make(16, 2, 2, 10000, true);
    ASSERT_NE(nullptr, pi);
    pi->pi_RangeInfo.ri_Left = 2000;
    pi->pi_RangeInfo.ri_Right = 9000;
    EXPECT_EQ(0, ResizeProject(pi, -5));
    EXPECT_EQ(10000, pi->pi_Length);
    EXPECT_EQ(1, ResizeProject(pi, 5000));
    EXPECT_EQ(5000, pi->pi_Length);
    // si_Size counts values: 5000 frames on two channels make 10000. The range end, 9000 before,
    // is pulled back to the new length.
    EXPECT_EQ(10000, Track(pi, 1)->si_Size);
    EXPECT_EQ(5000, pi->pi_RangeInfo.ri_Right);
    EXPECT_EQ(1, ResizeWaveAndZeroTail(pi, 8000));
    const std::vector<float> v = TrackValues(Track(pi, 0));
    // Growing from 5000 to 8000 frames adds the values from 10000 on, and these must be silent.
    EXPECT_TRUE(std::all_of(v.begin() + 10000, v.end(), [](float x) { return x == 0; }));

    ProjektInfo* vip = Make(16, 1, 1, 10, true);
    ASSERT_NE(nullptr, vip);
    // A small wave project is turned into a virtual one just to reach the limits for that kind.
    vip->pi_Kind = kProjektVip;
    vip->pi_Rate = 48000;
    SetProjectLength(vip, 1000, 0);
    // The length is raised to a minimum of 180 seconds: 48000 * 180 = 8640000. At the other end,
    // 0x80000000 no longer fits a signed 32-bit number and is held at 0x78000000.
    EXPECT_EQ(8640000, vip->pi_Length);
    SetProjectLength(vip, 0x80000000LL, 0);
    EXPECT_EQ(0x78000000, vip->pi_Length);
    // Kind and length go back to those of the 10-frame wave project before TearDown deletes it.
    vip->pi_Kind = kProjektWave;
    ResizeAllTracks(vip, 10);
    vip->pi_Length = 10;
}

} // namespace
