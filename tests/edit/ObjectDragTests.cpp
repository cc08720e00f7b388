// Which objects an object drag takes and how far: the linked object modes, moves into another
// virtual project with its group numbers, aligned fade edits, volume proportions, the lock
// refusals and the lengthening of the project after a move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "edit/ObjectDrag.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"

namespace {

using viptest::TrackOf;

// The tests run object drags on a virtual project with two tracks whose objects play a shared wave
// project, and check which objects follow, how far they go and which refuse. A drag reads the
// global ObjectEdit for its mode and grabbed object, and settings such as the object mode and the
// locks from a list that the tests fill. Within a drag the order matters: the starting state is
// recorded and the followers are marked before the edit is applied. The edit functions return the
// distance actually applied, so 0 stands for a refused move.
class ObjectDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        viptest::Settings::Ints().clear();
        svc::settings::Patch().IniGetInt = viptest::Settings::GetInt;
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = viptest::MakeProjekt(folder_.path, "drag.VIP", kProjektVip, 2, 44100 * 60);
        ASSERT_NE(nullptr, vip_);
        vip_->pi_AutoFades = 0;
        ObjectEdit = ObjectEditState{kEditNone, 0, 0, 0, -1, -1, 0, nullptr, nullptr, 0, 0.0};
    }
    void TearDown() override {
        // ObjectEdit is global and may still point to a grabbed object, so it is cleared before
        // the projects that own the objects are deleted.
        ObjectEdit = ObjectEditState{kEditNone, 0, 0, 0, -1, -1, 0, nullptr, nullptr, 0, 0.0};
        viptest::DeleteAllProjekts();
        viptest::Settings::Ints().clear();
        kortest::ResetServices();
    }
    // Appends without replacing an earlier entry of the same key. SetUp empties the list, and the
    // tests set a key once after that.
    static void Set(const char* key, int32_t value) { viptest::Settings::Ints().push_back({std::string("Factors/") + key, value}); }
    PlayListEntry* Add(ProjektInfo* pi, int32_t track, int32_t start, int32_t end) {
        return viptest::AddObject(TrackOf(pi, track), start, end, 0, source_);
    }
    // Returns the starts in list order, so the comparisons also check where a moved object was put
    // in the list.
    static std::vector<int32_t> Starts(ProjektInfo* pi, int32_t track) {
        std::vector<int32_t> v;
        for (ListNode* n = ListFirst(&TrackOf(pi, track)->si_PlayList); n; n = ListNext(n))
            v.push_back(FromNode<PlayListEntry>(n)->ple_StartZeit);
        return v;
    }
    // One move step of a mouse drag on the grabbed object.
    int32_t Move(PlayListEntry* grabbed, int32_t delta, int32_t offset = 0, ProjektInfo* to = nullptr) {
        grabbed->ple_Flags |= kPleSelected;
        ObjectEdit.oes_Mode = kEditMove;
        ObjectEdit.oes_Grabbed = grabbed;
        // The snapshot has to come before the edit, since it holds the values the drag starts
        // from. The marking of followers also comes before the move, which takes marked objects
        // along with the selected ones.
        SnapshotObjects(vip_);
        PrepareLinkedEdit(vip_, grabbed, 0);
        RecordDraggedTrackRange(vip_);
        // A copy, because the call moves the grabbed object itself and the reference must keep its
        // old position.
        const PlayListEntry ref = *grabbed;
        return MoveSelectedObjects(vip_, to ? to : vip_, delta, &offset, &ref);
    }
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

// The starts expected on both tracks after a move by 100.
struct LinkCase {
    const char* name;
    int32_t objectMode;
    std::vector<int32_t> track0, track1;
};

// Track 0: A (grabbed) 10000, B touching it at 18000, C after a gap at 50000; track 1: D
// before the edit point at 5000, E 15000 and F 40000 behind it.
TEST_F(ObjectDragTest, LinkedModesMoveWhatFollowsTheGrabbedStart) {
    // The edit point is A's start at 10000. B starts where A ends, so it belongs to the same
    // block, while the gap from 30000 to 50000 ends the block before C. LinkUntilSilence therefore
    // takes B but leaves C, and LinkAllTracks is the mode that reaches E and F on the other track;
    // D starts before the edit point and stays in all four.
    const LinkCase cases[] = {
        {"Normal", kObjModeNormal, {10100, 18000, 50000}, {5000, 15000, 40000}},
        {"LinkOneTrack", kObjModeLinkTrack, {10100, 18100, 50100}, {5000, 15000, 40000}},
        {"LinkAllTracks", kObjModeLinkAll, {10100, 18100, 50100}, {5000, 15100, 40100}},
        {"LinkUntilSilence", kObjModeLinkSilence, {10100, 18100, 50000}, {5000, 15000, 40000}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp overwrites source_ and vip_, so the old projects are deleted first. It also
        // empties the settings, which is why the object mode is set after it.
        viptest::DeleteAllProjekts();
        SetUp();
        Set("ObjectMode", c.objectMode);
        PlayListEntry* a = Add(vip_, 0, 10000, 18000);
        Add(vip_, 0, 18000, 30000);
        Add(vip_, 0, 50000, 60000);
        Add(vip_, 1, 5000, 8000);
        Add(vip_, 1, 15000, 25000);
        Add(vip_, 1, 40000, 45000);
        EXPECT_EQ(100, Move(a, 100));
        EXPECT_EQ(c.track0, Starts(vip_, 0));
        EXPECT_EQ(c.track1, Starts(vip_, 1));
        // Ends the linked edit that Move prepared while its project still exists; the next round
        // deletes it.
        EndLinkedEdit(vip_, nullptr, 0);
    }
}

TEST_F(ObjectDragTest, ALockedObjectStopsTheMarkingOnItsTrack) {
    Set("ObjectMode", kObjModeLinkAll);
    Set("Flags", int32_t(kLockPosition));
    // No object is grabbed in this test, so the edit point comes from the object carrying this
    // state bit.
    Add(vip_, 0, 10000, 18000)->ple_EditState |= kEsStartsAtEditPoint;
    PlayListEntry* locked = Add(vip_, 1, 15000, 25000);
    locked->ple_Flags |= kPleLocked;
    PlayListEntry* behind = Add(vip_, 1, 40000, 45000);
    PlayListEntry* other = Add(vip_, 0, 30000, 35000);
    // Bit 4 of the result reports that a locked object was met. The marking stops there for its
    // own track, so the object at 40000 stays unmarked, while track 0 is marked as usual.
    EXPECT_EQ(4, PrepareLinkedEdit(vip_, nullptr, 1) & 4);
    EXPECT_FALSE(behind->ple_Flags & kPleFollowsLinkedEdit);
    EXPECT_TRUE(other->ple_Flags & kPleFollowsLinkedEdit);
}

TEST_F(ObjectDragTest, LinkUntilSilenceLeavesPointsBehindTheBlock) {
    Set("ObjectMode", kObjModeLinkSilence);
    SampleInfo* t0 = TrackOf(vip_, 0);
    t0->si_Flags |= kTfVolumeEnvelope;
    PlayListEntry* a = Add(vip_, 0, 10000, 18000);
    Add(vip_, 0, 18000, 30000);
    Add(vip_, 0, 50000, 60000);
    AddEnvelopePoint(t0, 20000, 40000, 0, 0, 1);
    AddEnvelopePoint(t0, 55000, 20000, 0, 0, 1);
    a->ple_Flags |= kPleSelected;
    ObjectEdit.oes_Mode = kEditMove;
    // Marking alone already adds points to the curve, before anything moves. The block reaches
    // from 10000 to 30000, and its borders get two points one sample apart: the outer one stays
    // and the inner one travels, so the curve outside the block keeps its shape.
    PrepareLinkedEdit(vip_, a, 0);
    std::vector<std::pair<int32_t, bool>> marks;
    for (ListNode* n = ListFirst(&t0->si_RubberBands[0].rb_Points); n; n = ListNext(n)) {
        const RubberListEntry* p = FromNode<RubberListEntry>(n);
        marks.push_back({p->rle_Position, (p->rle_Flags & kRleFollowsLinkedEdit) != 0});
    }
    // The curve is pinned at the edit point and at the block end; the point inside the block
    // travels, the one behind the gap stays.
    EXPECT_EQ((std::vector<std::pair<int32_t, bool>>{
                  {10000, false}, {10001, true}, {20000, true}, {30000, true}, {30001, false}, {55000, false}}),
              marks);
}

TEST_F(ObjectDragTest, ObjectsEnteringAnotherVipTakeGroupsAboveItsHighest) {
    ProjektInfo* dst = viptest::MakeProjekt(folder_.path, "dst.VIP", kProjektVip, 2, 44100 * 60);
    Add(dst, 1, 0, 1000)->ple_Group = 5;
    PlayListEntry* a = Add(vip_, 0, 10000, 18000);
    PlayListEntry* b = Add(vip_, 1, 20000, 28000);
    a->ple_Group = 1;
    b->ple_Group = 2;
    // Move selects just the object it is given, so the second one has to be selected here to come
    // along.
    b->ple_Flags |= kPleSelected;
    EXPECT_EQ(500, Move(a, 500, 0, dst));
    EXPECT_EQ(0u, Starts(vip_, 0).size() + Starts(vip_, 1).size());
    EXPECT_EQ((std::vector<int32_t>{10500}), Starts(dst, 0));
    EXPECT_EQ((std::vector<int32_t>{0, 20500}), Starts(dst, 1));
    // The target's highest group, 5, is added to the incoming numbers: 1 becomes 6 and 2 becomes
    // 7. Groups that were different stay different and don't merge with those already there. The
    // entries themselves change projects, so the pointers a and b remain usable.
    EXPECT_EQ(6, a->ple_Group);
    EXPECT_EQ(7, b->ple_Group);
}

TEST_F(ObjectDragTest, StereoObjectsDoNotFitMonoTracks) {
    PlayListEntry* a = Add(vip_, 0, 0, 1000);
    // What counts is the format of the source track the object plays, not that of the track it
    // lies on. The last argument below shifts the target: 0 leads to mono track 0, 1 to stereo
    // track 1.
    a->ple_SI->si_Format |= kSfStereo;
    a->ple_Flags |= kPleSelected;
    TrackOf(vip_, 1)->si_Format |= kSfStereo;
    EXPECT_FALSE(StereoFitsTargetTracks(vip_, vip_, 0));
    EXPECT_TRUE(StereoFitsTargetTracks(vip_, vip_, 1));
}

TEST_F(ObjectDragTest, AFadeInDragTakesOnlyObjectsAlignedWithTheGrabbedOne) {
    PlayListEntry* a = Add(vip_, 0, 10000, 30000);
    PlayListEntry* b = Add(vip_, 1, 10000, 30000);
    PlayListEntry* c = Add(vip_, 1, 40000, 60000);
    for (PlayListEntry* o : {a, b, c}) o->ple_Flags |= kPleSelected, o->ple_FadeIn = 1000;
    PlayListEntry* unselected = Add(vip_, 0, 40000, 60000);
    unselected->ple_FadeIn = 1000;
    ObjectEdit.oes_Mode = kEditFadeIn;
    // The reference keeps the start that the others are compared with. Only b shares 10000, so it
    // gets 1000 + 2000 = 3000 like a, and c at 40000 keeps its fade although it is selected.
    const PlayListEntry ref = *a;
    EXPECT_EQ(2000, EditSelectedObjects(vip_, 2000, &ref));
    EXPECT_EQ(3000, a->ple_FadeIn);
    EXPECT_EQ(3000, b->ple_FadeIn);
    EXPECT_EQ(1000, c->ple_FadeIn) << "another start";
    EXPECT_EQ(1000, unselected->ple_FadeIn);
}

TEST_F(ObjectDragTest, AnEditedObjectOutsideTheDraggedTracksStaysInTheProject) {
    svc::view::Patch().GetDraggedTracks = GetDraggedTrackRange;
    PlayListEntry* a = Add(vip_, 0, 10000, 30000);
    PlayListEntry* b = Add(vip_, 1, 10000, 30000);
    a->ple_Flags |= kPleSelected;
    ObjectEdit.oes_Mode = kEditTrimEnd;
    RecordDraggedTrackRange(vip_);
    // The recorded range covers track 0 alone, so b is edited outside it. It must still be trimmed
    // from 30000 to 29000 and remain in its track's list, with nothing left counted as moved.
    b->ple_Flags |= kPleSelected;  // selected after the range was taken
    const PlayListEntry ref = *a;
    EXPECT_EQ(-1000, EditSelectedObjects(vip_, -1000, &ref));
    ASSERT_EQ(1, TrackOf(vip_, 1)->si_Objects);
    EXPECT_EQ(29000, b->ple_EndZeit);
    EXPECT_EQ(0, TrackOf(vip_, 1)->si_MovedObjects);
}

TEST_F(ObjectDragTest, VolumeDragsKeepTheProportionsOfTheSelection) {
    PlayListEntry* a = Add(vip_, 0, 0, 1000);
    PlayListEntry* b = Add(vip_, 1, 0, 1000);
    PlayListEntry* locked = Add(vip_, 1, 2000, 3000);
    a->ple_Volume = 40000, b->ple_Volume = 10000, locked->ple_Volume = 20000;
    for (PlayListEntry* o : {a, b, locked}) o->ple_Flags |= kPleSelected;
    locked->ple_Flags |= kPleLocked;
    Set("Flags", int32_t(kLockVolume));
    // Must run before the new volume is written: the drag compares 60000 with the recorded 40000
    // and applies the ratio 1.5 to the others, which takes b from 10000 to 15000.
    SnapshotObjects(vip_);
    ObjectEdit.oes_Mode = kEditVolume;
    ObjectEdit.oes_Grabbed = a;
    a->ple_Volume = 60000;
    LockRefusalCount = 0;
    // The distance is 0 because the grabbed object already carries the new volume. The locked
    // object would have reached 30000; it keeps 20000 and adds one refusal.
    EditSelectedObjects(vip_, 0, a);
    EXPECT_EQ(15000, b->ple_Volume);
    EXPECT_EQ(20000, locked->ple_Volume);
    EXPECT_EQ(1, LockRefusalCount);
}

TEST_F(ObjectDragTest, LocksRefuseMovesUnlessAltIsHeld) {
    Set("Flags", int32_t(kLockPosition));
    PlayListEntry* a = Add(vip_, 0, 10000, 20000);
    a->ple_Flags |= kPleLocked;
    // The counter is global and is set to zero before the refusal that is to be counted.
    LockRefusalCount = 0;
    EXPECT_EQ(0, Move(a, 100));
    EXPECT_EQ(10000, a->ple_StartZeit);
    EXPECT_EQ(1, LockRefusalCount);
    ObjectEdit.oes_AltHeld = 1;
    EXPECT_EQ(100, Move(a, 100));
    // Alt has to be released again, or it would also lift the track lock tested next.
    ObjectEdit.oes_AltHeld = 0;
    PlayListEntry* onLockedTrack = Add(vip_, 1, 10000, 20000);
    TrackOf(vip_, 1)->si_Flags |= kTrackLocked;
    // The first object is deselected so that its own lock can't cause the refusal. The second one
    // carries no lock flag, so the 0 comes from its track.
    a->ple_Flags &= ~kPleSelected;
    EXPECT_EQ(0, Move(onLockedTrack, 100));
}

TEST_F(ObjectDragTest, NudgeCodesPickTheObjectsBesideTheEditPoint) {
    // The entries live on the stack and belong to no list: the decision rests on their flags,
    // their edit state and the code.
    PlayListEntry left{}, right{}, follower{};
    left.ple_Flags = right.ple_Flags = kPleSelected;
    left.ple_EditState = kEsEndsAtEditPoint;
    right.ple_EditState = kEsStartsAtEditPoint;
    follower.ple_Flags = kPleFollowsLinkedEdit;
    struct Row { int32_t code; bool left, right, follower; };
    // left ends at the edit point and right starts there. Code 33390 takes left alone, 33411 takes
    // right and the followers, 40 takes left and the followers, and the unknown code 7 takes
    // nothing.
    const Row rows[] = {{0, true, true, true},      {33390, true, false, false}, {33411, false, true, true},
                        {40, true, false, true},    {33913, true, true, true},   {7, false, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(r.left, ObjectTakesMove(vip_, &left, nullptr, r.code));
        EXPECT_EQ(r.right, ObjectTakesMove(vip_, &right, nullptr, r.code));
        EXPECT_EQ(r.follower, ObjectTakesMove(vip_, &follower, nullptr, r.code));
    }
}

TEST_F(ObjectDragTest, AMovePastTheEndLengthensTheVipByAQuarter) {
    const int32_t length = vip_->pi_Length;
    Add(vip_, 0, 0, 1000);
    EXPECT_EQ(0, LengthenVipToObjects(vip_));
    EXPECT_EQ(length, vip_->pi_Length);
    Add(vip_, 1, 7000000, 8000000);
    EXPECT_EQ(1, LengthenVipToObjects(vip_));
    // The quarter is added to the last object's end, not to the old length: 8000000 + 2000000. The
    // first object ended inside the project, so the length was left alone.
    EXPECT_EQ(10000000, vip_->pi_Length);
}

}  // namespace
