// Range borders to zero crossings (the Part's cases and the stereo rule) and stored range
// lengths recalled at the range start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "edit/ZeroCrossing.h"

using namespace edittest;

namespace {

// Checks how range borders move to sign changes in sample data, and how stored range lengths are
// recalled at the current range start. The fixture builds small RAM projects from literal sample
// values, so each expected border can be counted by hand. Tests set the borders in pi_RangeInfo,
// call the edit function and read the same fields back. Projects made through Make stay in made_
// until TearDown deletes them, while the settings object and the folder still exist.
class ZeroCrossingTest : public ::testing::Test {
protected:
    void SetUp() override { settings_ = std::make_unique<wavtest::Settings>(); }
    void TearDown() override {
        for (ProjektInfo* pi : made_) DeleteProjekt(pi);
        settings_.reset();
    }
    // A RAM project whose first track holds `values` (interleaved for stereo).
    ProjektInfo* Make(int32_t channels, const std::vector<float>& values, int64_t frames = 0) {
        // Without an explicit length the frame count follows from the values: 8 interleaved values
        // on 2 channels give 4 frames. Callers that pass no values must give a length.
        if (!frames) frames = int64_t(values.size()) / channels;
        // The count of projects made so far keeps file names apart within one test: z0.WAV, then
        // z1.WAV.
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, ("z" + std::to_string(made_.size()) + ".WAV").c_str(), 16,
                                               channels, 1, frames, true);
        if (!pi) return nullptr;
        made_.push_back(pi);
        WriteValues(FirstTrack(pi), 0, values);
        return pi;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    std::vector<ProjektInfo*> made_;
};

TEST_F(ZeroCrossingTest, BordersMoveToTheSignChange) {
    // With left equal to right the range is a cursor, and both borders are expected to move
    // together. A backward search lands one frame after the opposite sign: in the fourth case the
    // last negative is frame 1, so the end goes from 5 to 2. In the swap case the start goes from
    // 0 to 5, past the end at 2, and the result is 2 to 5. In the stereo case the right channel
    // changes sign at frame 1 already, the left one at frame 2.
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<float> values;
        int32_t left, right, type;
        int32_t wantLeft, wantRight;
    } cases[] = {
        {"cursor forward to the first negative value", 1, {5, 3, -2, -1}, 0, 0, kZeroStartNext, 2, 2},
        {"zeros after a negative start do not end the search", 1, {-4, 0, 0, 6, 6}, 0, 4, kZeroStartNext, 3, 4},
        {"end forward", 1, {1, 1, -1, -1, 1}, 0, 1, kZeroEndNext, 0, 2},
        {"end backward lands after the last opposite frame", 1, {1, -1, 1, 1, 1, 1}, 0, 5, kZeroEndPrev, 0, 2},
        {"backward without a sign change lands on frame 2", 1, {1, 1, 1, 1, 1, 1}, 1, 5, kZeroStartPrev, 2, 5},
        {"forward without a sign change goes to the last frame", 1, {1, 2, 3, 4}, 1, 3, kZeroEndNext, 1, 3},
        {"a start moved past the end swaps the borders", 1, {1, 1, 1, 1, 1, -1}, 0, 2, kZeroStartNext, 2, 5},
        {"stereo: only the left channel counts", 2, {5, -9, 5, 9, -1, 9, -1, 9}, 0, 0, kZeroStartNext, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = Make(c.channels, c.values);
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = c.left;
        pi->pi_RangeInfo.ri_Right = c.right;
        RangeToZeroCrossing(pi, c.type, 1);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, c.wantLeft);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, c.wantRight);
    }
}

TEST_F(ZeroCrossingTest, AVirtualProjectLooksThroughTheObjectIntoItsSource) {
    ProjektInfo* source = Make(1, {5, 3, -2, -1, 4, 4, 4, 4, 4, 4});
    ProjektInfo* vip = Make(1, {}, 10000);
    ASSERT_TRUE(source && vip);
    PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
    // Project position 1000 plays source frame 0, so a border at 1000 + n looks at source frame n.
    // The first negative source value is frame 2, hence 1002 below.
    o->ple_StartZeit = 1000, o->ple_EndZeit = 1010;
    o->ple_SourceStart = 0, o->ple_SourceEnd = 10;
    o->ple_SI = FirstTrack(source);
    o->ple_Flags = kPleSelected;
    ListPushBack(&FirstTrack(vip)->si_PlayList, AsNode(o), &FirstTrack(vip)->si_Objects);
    vip->pi_Kind = kProjektVip;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 1000;
    EXPECT_EQ(FindObjectForZeroCrossing(vip, kZeroStartNext), o);
    RangeToZeroCrossing(vip, kZeroStartNext, 0);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 1002);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 1002);
    // No sign change before the source ends: its last frame. A border outside every object
    // finds no object.
    vip->pi_RangeInfo.ri_Left = 500, vip->pi_RangeInfo.ri_Right = 1004;
    RangeToZeroCrossing(vip, kZeroEndNext, 0);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 500);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 1009);
    // This type looks at the start border, still 500, although the end border lies inside the
    // object.
    EXPECT_EQ(FindObjectForZeroCrossing(vip, kZeroStartNext), nullptr);
    vip->pi_Kind = kProjektWave;
}

TEST_F(ZeroCrossingTest, SearchesAtTheSampleEdges) {
    ProjektInfo* pi = Make(1, {3, -3, 3});
    SampleInfo* si = FirstTrack(pi);
    // Position 3 is one past the last frame of the three.
    EXPECT_EQ(NextZeroCrossing(si, 3), 3) << "at the end: unchanged";
    // The searches themselves step one frame beyond the opposite value: the only negative is frame
    // 1, yet forward gives 2 and backward gives 0.
    EXPECT_EQ(NextZeroCrossing(si, 0), 2);
    EXPECT_EQ(PrevZeroCrossing(si, 0), -2) << "no frame before";
    EXPECT_EQ(PrevZeroCrossing(si, 3), 0);
    // A project of length 0 is left alone.
    pi->pi_Length = 0;
    // The samples still change sign right after frame 1, so a search that ran would move this
    // border.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 1;
    RangeToZeroCrossing(pi, kZeroStartNext, 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1);
}

TEST_F(ZeroCrossingTest, StoredRangeLengthsApplyAtTheRangeStart) {
    ProjektInfo* pi = Make(1, {}, 5600);
    ASSERT_NE(pi, nullptr);
    // A length of 1000 applied at 5000 would end at 6000, which is past the project's 5600 frames.
    NewRangeEntry(pi, RangeRequest{100, 1100, 77, -77, "F3", 1});
    PlayListEntry* kept = NewRangeEntry(pi, RangeRequest{10, 20, 55, -55, "F4", 1});
    kept->ple_Flags |= 0x40;
    pi->pi_RangeInfo.ri_Left = 5000;
    pi->pi_RangeInfo.ri_Right = 5001;
    pi->pi_FullHeightRanges = 0;
    // Cleared so that the check below proves the recall itself makes this project current.
    CurrentProjekt = nullptr;
    RecallRangeLength(pi, 3);
    EXPECT_EQ(CurrentProjekt, pi);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 5000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 5600) << "limited to the project length";
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, 77);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Bottom, -77);
    EXPECT_EQ(pi->pi_CurrentRange, nullptr);
    // Flag 0x40: only the value bounds change; with the full-range word, the track's.
    pi->pi_FullHeightRanges = 1;
    // The stored length of 10 would put the end at 5010, so an end still at 5600 shows it was not
    // applied. The stored bounds 55 and -55 give way to the track's own.
    RecallRangeLength(pi, 4);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 5000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 5600);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Top, FirstTrack(pi)->si_MaxValue);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Bottom, FirstTrack(pi)->si_MinValue);
    // No such range: nothing happens.
    RecallRangeLength(pi, 9);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 5600);
}

}  // namespace
