// Snapping to object edges, loop boundaries and markers (the loop snapping table), marker
// navigation, object ends and free tracks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/services/ViewService.h"
#include "edit/Navigation.h"

using namespace edittest;

namespace {

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        pi_ = wavtest::MakeProject(folder_.path, "nav.WAV", 16, 1, 3, 100000, true);
        ASSERT_NE(pi_, nullptr);
    }
    void TearDown() override {
        DeleteProjekt(pi_);
        settings_.reset();
    }
    PlayListEntry* Object(int32_t track, int32_t start, int32_t end, uint32_t flags = 0) {
        SampleInfo* si = TrackAt(pi_, track);
        PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_Flags = flags;
        ListPushBack(&si->si_PlayList, AsNode(o), &si->si_Objects);
        return o;
    }
    int32_t Snap(int32_t position, uint32_t exclude = 0, int32_t rangeMode = 0) {
        return FindNearestSnapOffset(pi_, nullptr, position, exclude, 0, rangeMode, position, nullptr);
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    ProjektInfo* pi_ = nullptr;
};

TEST_F(NavigationTest, LoopObjectsSnapToTheirLoopBoundaries) {
    // A loop object at 1000..5000 repeating source 0..400: boundaries at 1000, 1400, 1800, ...
    PlayListEntry* loop = Object(0, 1000, 5000, kPleLoop | kPleSelected);
    loop->ple_LoopStart = 0;
    loop->ple_LoopEnd = 400;
    struct Case {
        const char* name;
        int32_t position;
        uint32_t exclude;
        int32_t rangeMode;
        int32_t offset;
    } cases[] = {
        {"just before a boundary", 1390, 0, 0, 10},
        {"past the middle of a period goes forward", 1205, 0, 0, 195},
        {"before the middle goes back", 1190, 0, 0, -190},
        {"an excluded (moving) object still snaps to its loop", 1395, kPleSelected, 0, 5},
        {"near its end the object's end", 4990, 0, 0, 10},
        {"near 0 with nothing else near: the project start", 60, 0, 0, -60},
        {"far after the object: no loop boundary there", 9800, 0, 0, -4800},
        {"range mode: no loop boundaries", 1390, kPleSelected, 1, -1390},
    };
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Snap(c.position, c.exclude, c.rangeMode), c.offset);
    }
    // Mouse mode bit 0x2000 switches loop snapping off.
    svc::view::Patch().EffectiveMouseMode = [] { return uint32_t(0x2000); };
    EXPECT_EQ(Snap(1390, kPleSelected), -1390);
}

TEST_F(NavigationTest, MarkersSnapAndTheFirstOfEqualOnesWins) {
    NewCursorEntry(pi_, CursorRequest{50900, "a", 1});
    NewCursorEntry(pi_, CursorRequest{51100, "b", 1});
    PlayListEntry* hidden = NewCursorEntry(pi_, CursorRequest{51050, "c", 1});
    hidden->ple_Flags |= 0x400000;
    EXPECT_EQ(Snap(51000), -100);
    EXPECT_EQ(PreviousMarkerPosition(pi_, 51000), 50900);
    EXPECT_EQ(NextMarkerPosition(pi_, 51000), 51050);
    EXPECT_EQ(PreviousMarkerPosition(pi_, 50900), -1);
    EXPECT_EQ(NextMarkerPosition(pi_, 51100), -1);
}

TEST_F(NavigationTest, ObjectEndsAndFreeTracks) {
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), 0);
    EXPECT_EQ(GetFirstObjectStart(pi_), 100000);
    Object(0, 100, 900);
    Object(1, 50, 2000);
    Object(2, 300, 400);
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), 2000);
    TrackAt(pi_, 1)->si_Flags |= 0x1;  // muted
    EXPECT_EQ(GetLastObjectEnd(pi_, 0x10), 900);
    EXPECT_EQ(GetLastObjectEnd(pi_, 0x20), 900) << "the first track only";
    EXPECT_EQ(GetFirstObjectStart(pi_), 50);
    EXPECT_EQ(IsTrackFreeAt(pi_, 2, 400, 100), 1);
    EXPECT_EQ(IsTrackFreeAt(pi_, 7, 350, 10), 0) << "clamped to the last track";
    EXPECT_EQ(FindFreeTrack(pi_, 350, 360), 3) << "every track taken: a new one";
    EXPECT_EQ(FindFreeTrack(pi_, 950, 960), 0) << "the edit track is free";
}

TEST_F(NavigationTest, ObjectMarksAndTheNextObject) {
    PlayListEntry* a = Object(0, 1000, 3000);
    a->ple_SourceStart = 500;
    a->ple_Mark1 = 600;   // at 1100
    a->ple_Mark2 = 2500;  // at 3000
    a->ple_HotSpot = 50;  // at 1050
    PlayListEntry* b = Object(1, 4000, 6000);
    b->ple_Mark1 = 200;   // at 4200
    b->ple_Mark2 = 1000;  // at 5000
    EXPECT_EQ(NextObjectMarkOffset(pi_, 1000), 50) << "the hotspot";
    EXPECT_EQ(NextObjectMarkOffset(pi_, 3500), 700);
    EXPECT_EQ(NextObjectMarkOffset(pi_, 5000), 0);
    EXPECT_EQ(PreviousObjectMarkOffset(pi_, 4300), 100);
    EXPECT_EQ(PreviousObjectMarkOffset(pi_, 1000), 0);
    EXPECT_EQ(SelectNextObject(pi_, 1000), 4000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 4000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 6000);
    EXPECT_EQ(SelectNextObject(pi_, 4000), 4000) << "none after it";
}

}  // namespace
