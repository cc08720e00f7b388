// Object operations of virtual projects: split outcomes, clipped and shifted copies, the
// numbered object operations with their group numbers, and crossfade presets at edit points.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/CrossfadePreset.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UndoCopies.h"
#include "core/services/RecordingService.h"
#include "core/services/WindowsService.h"
#include "core/services/SettingsService.h"
#include "edit/CrossfadePresets.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectOps.h"
#include "edit/VipEdit.h"
#include "project/SpecialProjects.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"

namespace {

using viptest::ObjectOf;
using viptest::TrackOf;

// Settings of the tests, keyed "section/key". Being static they outlive a test, which is why SetUp
// and TearDown clear them.
std::map<std::string, int32_t>& Ints() {
    static std::map<std::string, int32_t> m;
    return m;
}
// Stands in for the settings file. A key that no test has set gives the caller's own default, so
// the code under test runs with its normal settings.
int32_t GetInt(const char* section, const char* key, int32_t def) {
    auto it = Ints().find(std::string(section) + "/" + key);
    return it == Ints().end() ? def : it->second;
}

// Preset 0 of the tests: 10 ms each way, factors 0.
int32_t TenMs(int32_t index, CrossfadePreset* p) {
    *p = CrossfadePreset{};
    // The hook fills in a preset for whatever index it is asked for; other indexes get 20 ms, so a
    // mixed-up index shows in the fade lengths.
    p->cp_FadeInMs = p->cp_FadeOutMs = index == 0 ? 10 : 20;
    // Different signs for the two shapes, so that a swap of fade-in and fade-out would be noticed.
    p->cp_FadeInShape = 7;
    p->cp_FadeOutShape = -7;
    p->cp_Flags = 1;
    return 1;
}

class ObjectOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        Ints().clear();
        svc::settings::Patch().IniGetInt = GetInt;
        svc::settings::Patch().GetCrossfadePreset = TenMs;
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = viptest::MakeProjekt(folder_.path, "ops.VIP", kProjektVip, 3, 44100 * 60);
        ASSERT_NE(nullptr, source_);
        ASSERT_NE(nullptr, vip_);
        // Automatic crossfades start switched off, so splits leave plain edges. Tests about
        // crossfades turn them on themselves.
        vip_->pi_AutoFades = 0;
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        Ints().clear();
        kortest::ResetServices();
    }
    SampleInfo* T(int32_t n) { return TrackOf(vip_, n); }
    PlayListEntry* Add(int32_t track, int32_t start, int32_t end, int32_t sourceStart = 0) {
        return viptest::AddObject(T(track), start, end, sourceStart, source_);
    }
    // Returns its argument, so that an object can be added, selected and stored in one expression.
    static PlayListEntry* Select(PlayListEntry* o) {
        o->ple_Flags |= kPleSelected;
        return o;
    }
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

// ---- split ---------------------------------------------------------------------------------------

TEST_F(ObjectOpsTest, SplitOutcomes) {
    // What SplitObject reports through its result: a new object for the right part, null if just
    // the left part remains, or the object itself if its front was cut off instead.
    enum Outcome { kRight, kLeftOnly, kTrimmed };
    struct Case {
        const char* what;
        int32_t position, flags;
        bool withPrev, withNext;
        Outcome outcome;
    };
    // The object lies at [1000, 5000) with source start 300, a predecessor at [0, 1200)
    // (overlap: the object's alternative fade-in is 200) and a successor from 4000.
    const Case cases[] = {
        {"inside, alone", 3000, 0, false, false, kRight},
        {"beyond the alternative end", 5001, 0, false, false, kLeftOnly},
        {"at the next object's start", 4000, 0, false, true, kLeftOnly},
        {"truncate only", 3000, kSplitTruncate, false, false, kLeftOnly},
        {"never split", 3000, kSplitNever, false, false, kTrimmed},
        {"in the opening overlap", 1100, 0, true, false, kTrimmed},
        {"after the opening overlap", 1300, 0, true, false, kRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Projects are built anew for each case, because a split leaves the track changed.
        viptest::DeleteAllProjekts();
        SetUp();
        if (c.withPrev) Add(0, 0, 1200);
        PlayListEntry* o = Add(0, 1000, 5000, 300);
        // The opening overlap reaches from 1000 to 1200. That is why a split at 1100 trims the
        // object, while one at 1300 makes two parts.
        o->ple_AltFadeIn = 200;
        // Selected beforehand, so that the check for a cleared flag on the left part means
        // something.
        o->ple_Flags |= kPleSelected;
        if (c.withNext) Add(0, 4000, 6000);
        const int32_t before = T(0)->si_Objects;
        PlayListEntry* r = SplitObject(vip_, T(0), o, c.position, 0, c.flags);
        switch (c.outcome) {
            case kRight:
                ASSERT_NE(nullptr, r);
                EXPECT_NE(o, r);
                EXPECT_EQ(before + 1, T(0)->si_Objects);
                EXPECT_EQ(c.position, o->ple_EndZeit);
                // Source positions move along with the cut: at 3000 the left part ends at 300 +
                // 3000 - 1000 = 2300 in the source, and the right part starts there, so no sample
                // is lost or played twice.
                EXPECT_EQ(300 + c.position - 1000, o->ple_SourceEnd);
                EXPECT_EQ(c.position, o->ple_AltEnd) << "the left part's end reaches its alternative end";
                EXPECT_EQ(0u, o->ple_Flags & (uint32_t(kPleSelected) | kPleNewCopy));
                EXPECT_EQ(c.position, r->ple_StartZeit);
                EXPECT_EQ(5000, r->ple_EndZeit);
                EXPECT_EQ(300 + c.position - 1000, r->ple_SourceStart);
                EXPECT_EQ(0, r->ple_FadeIn);
                EXPECT_NE(0u, r->ple_Flags & kPleNewCopy);
                EXPECT_NE(o->ple_Id, r->ple_Id);
                // The left part ends before the cut position and the right one starts on it, so a
                // search at the cut has to find the right part.
                EXPECT_EQ(r, FindObjectAt(vip_, T(0), c.position)) << "inserted in order";
                break;
            case kLeftOnly:
                EXPECT_EQ(nullptr, r);
                EXPECT_EQ(before, T(0)->si_Objects);
                // The end is set to the position even when it lies behind the object: in the case
                // with 5001 the object grows by one sample.
                EXPECT_EQ(c.position, o->ple_EndZeit);
                break;
            case kTrimmed:
                EXPECT_EQ(o, r);
                EXPECT_EQ(before, T(0)->si_Objects);
                // No second object is made. The start moves to the position and the source start
                // with it, for the split at 1100 from 300 to 400.
                EXPECT_EQ(c.position, o->ple_StartZeit);
                EXPECT_EQ(5000, o->ple_EndZeit);
                EXPECT_EQ(300 + c.position - 1000, o->ple_SourceStart);
                EXPECT_EQ(0, o->ple_FadeIn);
                EXPECT_NE(0u, o->ple_Flags & kPleNewCopy);
                break;
        }
    }
}

TEST_F(ObjectOpsTest, SplitKeepsTheFadeInAnchorOfTheLeftPart) {
    // Fade-in 800 with factor 0.5: mark A sits 400 into the source from its start 500.
    PlayListEntry* o = Add(0, 0, 1000, 500);
    o->ple_FadeIn = 800;
    o->ple_Ratio1 = 0.5;
    // The mark is derived from the fade fields and has to be brought up to date after they are set
    // by hand: 500 + 800 * 0.5 = 900.
    ObjectChanged(o, 0x30, 0x20000);
    ASSERT_EQ(900, o->ple_Mark1);
    // Hotspots count from the object's start, so 300 means source position 800. After the split
    // the start has moved by 200 and the value becomes 100, which is still 700 + 100 = 800.
    o->ple_HotSpot = 300;
    ASSERT_NE(nullptr, SplitObject(vip_, T(0), o, 600, 0, 0));
    // h = 1100 in the source; the fade-in becomes (1100 - 900) / 0.5 = 400 and starts at 700.
    EXPECT_EQ(400, o->ple_FadeIn);
    EXPECT_EQ(700, o->ple_SourceStart);
    EXPECT_EQ(200, o->ple_StartZeit);
    EXPECT_EQ(600, o->ple_EndZeit);
    EXPECT_EQ(100, o->ple_HotSpot) << "the hotspot stays on its sample";
}

TEST_F(ObjectOpsTest, SplitMovesTheCurrentTakeAndDeleteFreesIt) {
    PlayListEntry* o = Add(0, 0, 10000);
    o->ple_TakeFlags = kTakeCurrent;
    PlayListEntry* r = SplitObject(vip_, T(0), o, 4000, 0, 0);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0u, o->ple_TakeFlags & kTakeCurrent);
    EXPECT_EQ(kTakeCurrent, r->ple_TakeFlags & kTakeCurrent);
    // Static, because a lambda without captures cannot reach a local variable. It is set again on
    // the next line, since the initializer runs just once even if the test is repeated in one
    // process.
    static bool released = false;
    released = false;
    // Notes whether the take was still marked as current at the moment of the call. Deleting must
    // therefore release it before the flag is cleared.
    svc::recording::Patch().ReleaseTake = [](PlayListEntry* p) { released = (p->ple_TakeFlags & kTakeCurrent) != 0; };
    // Read after the split, when both parts use the source channel, so that deleting the right
    // part must take away exactly one use.
    const int32_t users = TrackOf(source_, 0)->si_Users;
    DeleteObject(vip_, T(0), r);
    EXPECT_TRUE(released) << "the record slot gives the take up";
    EXPECT_EQ(users - 1, TrackOf(source_, 0)->si_Users) << "the source channel lost one use";
    EXPECT_EQ(1, T(0)->si_Objects);
}

TEST_F(ObjectOpsTest, SplitAtACutGivesTheCrossfadeOfPresetZero) {
    vip_->pi_AutoFades = 1;
    // The source start of 5000 leaves audio in front of the right part, which it needs to begin
    // 220 samples before the cut.
    PlayListEntry* o = Add(0, 0, 100000, 5000);
    PlayListEntry* r = SplitObject(vip_, T(0), o, 50000, 1, 0);
    ASSERT_NE(nullptr, r);
    // 10 ms at 44100 Hz: 441 frames, centred on the cut.
    EXPECT_EQ(50000 + 220, o->ple_EndZeit);
    EXPECT_EQ(441, o->ple_FadeOut);
    EXPECT_EQ(-7, o->ple_FadeOutShape);
    EXPECT_EQ(50000 - 220, r->ple_StartZeit);
    EXPECT_EQ(441, r->ple_FadeIn);
    EXPECT_EQ(7, r->ple_FadeInShape);
    EXPECT_NE(0u, r->ple_Flags & kPleCrossfadeFlag);
    EXPECT_NE(0u, r->ple_Flags & kPleFadeInByCrossfade);
    EXPECT_EQ(o->ple_EndZeit, o->ple_AltEnd);

    // Plain fades at the cut: shapes 0 and no crossfade flag.
    PlayListEntry* r2 = SplitObject(vip_, T(0), r, 80000, 1, kSplitPlainFades);
    ASSERT_NE(nullptr, r2);
    EXPECT_EQ(0, r->ple_FadeOutShape);
    EXPECT_EQ(0, r2->ple_FadeInShape);
    EXPECT_EQ(0u, r2->ple_Flags & kPleCrossfadeFlag);
}

// ---- copies --------------------------------------------------------------------------------------

TEST_F(ObjectOpsTest, ClippedCopies) {
    struct Case {
        const char* what;
        int32_t start, end, fadeIn, fadeOut;
        uint32_t flags;
        int32_t wantStart, wantEnd, wantSourceStart, wantFadeIn, wantFadeOut;
    };
    // The range is [1000, 3000); sources start at 100.
    const Case cases[] = {
        {"inside", 1500, 2500, 100, 100, 0, 500, 1500, 100, 100, 100},
        {"starting before, cut fades zeroed", 500, 2000, 300, 100, kCopyZeroCutFades, 0, 1000, 600, 0, 100},
        {"starting before, fades kept", 500, 2000, 300, 100, 0, 0, 1000, 600, 300, 100},
        {"ending after, cut fades zeroed", 2000, 4000, 100, 300, kCopyZeroCutFades, 1000, 2000, 100, 100, 0},
        {"over the whole range, fades limited", 0, 5000, 1500, 1500, 0, 0, 2000, 1100, 1500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* o = Add(0, c.start, c.end, 100);
        o->ple_FadeIn = c.fadeIn, o->ple_FadeOut = c.fadeOut;
        // Positions in the copy count from the start of the range. An object from 500 to 2000
        // loses its first 500 samples, so the copy lies at [0, 1000) and its source start goes
        // from 100 to 600. Where both fades no longer fit, the fade-in goes first: of 2000 samples
        // it keeps 1500 and leaves 500 for the fade-out.
        PlayListEntry* copy = CopyObjectClipped(vip_, T(0), T(1), o, nullptr, 1000, 3000, c.flags);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(c.wantStart, copy->ple_StartZeit);
        EXPECT_EQ(c.wantEnd, copy->ple_EndZeit);
        EXPECT_EQ(c.wantSourceStart, copy->ple_SourceStart);
        EXPECT_EQ(c.wantSourceStart + (c.wantEnd - c.wantStart), copy->ple_SourceEnd);
        EXPECT_EQ(c.wantFadeIn, copy->ple_FadeIn);
        EXPECT_EQ(c.wantFadeOut, copy->ple_FadeOut);
        EXPECT_EQ(c.start, o->ple_StartZeit) << "the source object stays";
        // Both objects go, so that the next case finds the two tracks empty.
        DeleteObject(vip_, T(1), copy);
        DeleteObject(vip_, T(0), o);
    }
}

TEST_F(ObjectOpsTest, ShiftedCopiesScaleTimeAndStretch) {
    struct Case {
        const char* what;
        double scale;
        float stretch;
        bool rateChange;
        int32_t wantStart;
        float wantStretch;
        int32_t wantLength;  // its 4000 source samples at the copy's speed
    };
    // The object lies at [10000, 14000); copies from base 2000 to offset 500.
    const Case cases[] = {
        {"plain shift", 1.0, 1.0f, false, 8500, 1.0f, 4000},
        {"scale 4 clamps to 2", 4.0, 1.0f, false, 2500, 2.0f, 2000},
        {"scale 4 in rate-change mode keeps 1", 4.0, 1.0f, true, 2500, 1.0f, 4000},
        {"scale 0.25 clamps to 0.5", 0.25, 1.0f, false, 32500, 0.5f, 8000},
        {"scale 1.5 of 1.2 is taken", 1.5, 1.2f, false, 5833, 1.8f, 2222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* o = Add(0, 10000, 14000);
        o->ple_Stretch = c.stretch;
        if (c.rateChange) o->ple_Flags2 |= kPle2RateChange;
        // The start is 500 + (10000 - 2000) / scale, so scale 4 gives 2500 and scale 0.25 gives
        // 32500. The speed is the object's own times the scale, held within 0.5 to 2, and the
        // length is 4000 divided by it: 1.2 * 1.5 = 1.8 gives 2222. The limit applies to the speed
        // alone, not to the start.
        PlayListEntry* copy = CopyObjectShifted(vip_, T(0), T(1), o, nullptr, 500, 2000, c.scale);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(c.wantStart, copy->ple_StartZeit);
        EXPECT_EQ(c.wantStart + c.wantLength, copy->ple_EndZeit);
        EXPECT_FLOAT_EQ(c.wantStretch, copy->ple_Stretch);
        DeleteObject(vip_, T(1), copy);
        DeleteObject(vip_, T(0), o);
    }
}

TEST_F(ObjectOpsTest, RangeAndTrackCopiesKeepOrder) {
    Add(0, 0, 1000);
    Add(0, 2000, 3000);
    Add(0, 5000, 6000);
    // The first and last object cross the borders and are clipped: [0, 1000) becomes [0, 500) and
    // [5000, 6000) becomes [4500, 5000). The middle one keeps its length and just moves by 500.
    ASSERT_EQ(1, CopyObjectsInRange(vip_, T(0), T(1), 500, 5500, 0x4));
    ASSERT_EQ(3, T(1)->si_Objects);
    EXPECT_EQ(0, ObjectOf(T(1), 0)->ple_StartZeit);
    EXPECT_EQ(500, ObjectOf(T(1), 0)->ple_EndZeit);
    EXPECT_EQ(1500, ObjectOf(T(1), 1)->ple_StartZeit);
    EXPECT_EQ(4500, ObjectOf(T(1), 2)->ple_StartZeit);
    EXPECT_EQ(5000, ObjectOf(T(1), 2)->ple_EndZeit);

    ASSERT_EQ(1, CopyTrackObjectsShifted(vip_, T(1), T(2), 10000));
    ASSERT_EQ(3, T(2)->si_Objects);
    EXPECT_EQ(10000, ObjectOf(T(2), 0)->ple_StartZeit);
    EXPECT_EQ(14500, ObjectOf(T(2), 2)->ple_StartZeit);

    // Shifted into the same track: objects from 1000 on, copied behind 20000, named and
    // selected; the copies are not copied again.
    ASSERT_EQ(1, CopyObjectsShifted(vip_, T(0), T(0), 1000, 20000, 20000, 1, "copy", 1.0, 0));
    ASSERT_EQ(5, T(0)->si_Objects);
    // Counted from the start position 1000: the object at 2000 goes to 20000 + 2000 - 1000. The
    // object at 0 lies before it and is left out, hence two copies and not three.
    EXPECT_EQ(21000, ObjectOf(T(0), 3)->ple_StartZeit);
    EXPECT_EQ(24000, ObjectOf(T(0), 4)->ple_StartZeit);
    EXPECT_STREQ("copy", ObjectOf(T(0), 4)->ple_Name);
    EXPECT_NE(0u, ObjectOf(T(0), 4)->ple_Flags & kPleSelected);
}

TEST_F(ObjectOpsTest, DuplicateMovesTheExtraCurvesToTheCopy) {
    PlayListEntry* o = Select(Add(0, 0, 1000));
    o->ple_Flags |= kPleLocked;
    o->ple_Group = 5;
    // The pointer is kept to show that the duplicate gets this very block and not a second one.
    // The original has to give it up, or two objects would own the same curves.
    ObjectCurve* extra = GetExtraCurveLists(GetObjectExtension(o));
    ASSERT_NE(nullptr, extra);
    ASSERT_EQ(1, DuplicateObject(vip_, T(0), o));
    PlayListEntry* copy = ObjectOf(T(0), 1);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, o->ple_Extension->oe_ExtraCurves);
    ASSERT_NE(nullptr, copy->ple_Extension);
    EXPECT_EQ(extra, copy->ple_Extension->oe_ExtraCurves);
    EXPECT_EQ(0u, o->ple_Flags & kPleSelected);
    EXPECT_NE(0u, copy->ple_Flags & kPleSelected);
    // The duplicate takes over the selection but not the lock, so it can be moved right away.
    EXPECT_EQ(0u, copy->ple_Flags & kPleLocked);
    EXPECT_NE(0u, copy->ple_Flags & kPleNewCopy);
    EXPECT_EQ(5, copy->ple_Group);

    // Until this call the copy still carries the group number 5 of its source. The new-copy flag
    // tells which objects need a new number, and it is cleared once they have one.
    RenumberNewGroups(vip_);
    EXPECT_NE(5, copy->ple_Group) << "copies never join their source's group";
    EXPECT_NE(0, copy->ple_Group);
    EXPECT_EQ(0u, copy->ple_Flags & kPleNewCopy);
}

TEST_F(ObjectOpsTest, DeleteAndShiftInRange) {
    Add(0, 0, 1000);
    Add(0, 2000, 3000);
    Add(0, 4000, 5000);
    // The rest of the second object, [2500, 3000), moves to [500, 1000), and the object at 4000
    // goes to 2000.
    DeleteObjectsInRange(vip_, T(0), 500, 2500, 1, 0x1);
    // Split at both borders, [500, 2500) removed and the rest moved left by 2000.
    ASSERT_EQ(3, T(0)->si_Objects);
    EXPECT_EQ(500, ObjectOf(T(0), 0)->ple_EndZeit);
    EXPECT_EQ(500, ObjectOf(T(0), 1)->ple_StartZeit);
    EXPECT_EQ(1000, ObjectOf(T(0), 1)->ple_EndZeit);
    EXPECT_EQ(2000, ObjectOf(T(0), 2)->ple_StartZeit);
}

TEST_F(ObjectOpsTest, MarkingOneGroupMemberMarksTheGroupOnAllTracks) {
    PlayListEntry* a = Add(0, 5000, 6000);
    PlayListEntry* b = Add(1, 1000, 2000);
    PlayListEntry* c = Add(2, 100, 200);
    PlayListEntry* free = Add(2, 300, 400);
    a->ple_Group = b->ple_Group = c->ple_Group = 9;
    // This call marks and moves nothing, as c's later start of 100 + 1000 shows. The members b and
    // c start before 4000, so they can have got their mark through the group alone.
    ShiftObjectsFrom(vip_, T(0), 4000, 4000, 0x2);
    EXPECT_NE(0u, a->ple_Flags & kPleMoveMark);
    EXPECT_NE(0u, b->ple_Flags & kPleMoveMark);
    EXPECT_NE(0u, c->ple_Flags & kPleMoveMark);
    // Op 26 marks what follows a marked object on its track.
    EXPECT_NE(0u, free->ple_Flags & kPleMoveMark);
    ShiftObjectsFrom(vip_, T(2), 0, 1000, 0x4);
    EXPECT_EQ(1100, c->ple_StartZeit);
}

// ---- object commands -----------------------------------------------------------------------------

TEST_F(ObjectOpsTest, LockedObjectsSurviveDeleteWithTheSetting) {
    for (int32_t spare : {0, 1}) {
        SCOPED_TRACE(spare);
        // The two values differ in the bit 0x20, which spares locked objects from the delete.
        Ints()["Factors/Flags4"] = spare ? 0x40020 : 0x40000;
        PlayListEntry* locked = Select(Add(0, 0, 1000));
        Select(Add(0, 2000, 3000));
        Add(0, 4000, 5000);
        LockSelectedObjects(vip_);
        // Both lock flags are set by hand after the command, so the first object is surely locked
        // and the second surely not.
        locked->ple_Flags |= kPleLocked;
        ObjectOf(T(0), 1)->ple_Flags &= ~uint32_t(kPleLocked);
        const int32_t undo = vip_->pi_UndoCount;
        ObjectOpInRange(vip_, kOpDeleteSelected);
        // The unselected third object stays in both runs; the locked one is added to it when the
        // setting spares it.
        EXPECT_EQ(spare ? 2 : 1, T(0)->si_Objects);
        EXPECT_EQ(undo + 1, vip_->pi_UndoCount);
        while (ListNode* n = ListFirst(&T(0)->si_PlayList)) DeleteObject(vip_, T(0), FromNode<PlayListEntry>(n));
    }
}

TEST_F(ObjectOpsTest, SplittingTwoGroupMembersGivesTheRightPartsOneNewGroup) {
    PlayListEntry* a = Select(Add(0, 0, 10000));
    PlayListEntry* b = Select(Add(1, 1000, 9000));
    a->ple_Group = b->ple_Group = 3;
    // Equal borders make the range a cursor, so each object is cut once.
    vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 5000;
    EXPECT_EQ(1, SplitObjectsAtRange(vip_, 5000, 5000, 1, 0));
    ASSERT_EQ(2, T(0)->si_Objects);
    ASSERT_EQ(2, T(1)->si_Objects);
    PlayListEntry* ra = ObjectOf(T(0), 1);
    PlayListEntry* rb = ObjectOf(T(1), 1);
    EXPECT_EQ(3, a->ple_Group);
    EXPECT_EQ(3, b->ple_Group);
    // The right parts stay together as a group of their own. Had they kept number 3, the two
    // halves of each object would still be tied to each other.
    EXPECT_EQ(ra->ple_Group, rb->ple_Group);
    EXPECT_NE(3, ra->ple_Group);
    EXPECT_NE(0, ra->ple_Group);
    EXPECT_EQ(0u, ra->ple_Flags & kPleNewCopy);
    // The last argument comes back unchanged when there is nothing to do, so 7 shows that the
    // project was not touched.
    EXPECT_EQ(7, SplitObjectsAtRange(source_, 1, 2, 0, 7)) << "a wave project: nothing";
}

TEST_F(ObjectOpsTest, HealMergesAgreeingNeighbours) {
    // One selected object per track: it heals into its unselected predecessor.
    PlayListEntry* p = Add(0, 0, 1000, 0);
    Select(Add(0, 1000, 2500, 1000));
    PlayListEntry* q = Add(1, 0, 1000, 0);
    Select(Add(1, 1000, 2000, 1500));  // the source offsets disagree
    // With 1 the call answers whether something could be healed. On track 0 the source goes on at
    // 1000 where the predecessor stops; on track 1 it jumps from 1000 to 1500, so that pair has to
    // stay.
    EXPECT_EQ(1, HealObjects(vip_, 1));
    EXPECT_EQ(2, T(0)->si_Objects) << "the query changes nothing";
    const int32_t undo = vip_->pi_UndoCount;
    EXPECT_EQ(1, HealObjects(vip_, 0));
    EXPECT_EQ(1, T(0)->si_Objects);
    EXPECT_EQ(2500, p->ple_EndZeit);
    EXPECT_EQ(2500, p->ple_SourceEnd);
    // The predecessor survives and takes over the selection of the object merged into it, so the
    // user's selection does not vanish.
    EXPECT_NE(0u, p->ple_Flags & kPleSelected);
    EXPECT_EQ(2, T(1)->si_Objects);
    EXPECT_EQ(1000, q->ple_EndZeit);
    EXPECT_EQ(undo + 1, vip_->pi_UndoCount);
    // Nothing left to heal: no change and no undo step.
    EXPECT_EQ(0, HealObjects(vip_, 0));
    EXPECT_EQ(undo + 1, vip_->pi_UndoCount);
}

TEST_F(ObjectOpsTest, MuteHotspotTrimAndSelection) {
    PlayListEntry* a = Select(Add(0, 1000, 5000, 200));
    PlayListEntry* b = Select(Add(1, 1000, 2000));
    a->ple_Flags |= kPleMuted;
    // The argument 2 asks for the state and changes nothing: 2 stands for a mixed selection, as
    // here, and 1 is the answer after the call with 1 has muted both.
    EXPECT_EQ(2, MuteSelectedObjects(vip_, 2));
    ToggleMuteSelectedObjects(vip_);
    EXPECT_EQ(0u, a->ple_Flags & kPleMuted) << "some muted: all are unmuted";
    EXPECT_EQ(0, MuteSelectedObjects(vip_, 1));
    EXPECT_EQ(1, MuteSelectedObjects(vip_, 2));

    vip_->pi_RangeInfo.ri_Left = 1500, vip_->pi_RangeInfo.ri_Right = 1800;
    SetObjectHotspots(vip_);
    EXPECT_EQ(0, a->ple_HotSpot) << "a range is no cursor";
    vip_->pi_RangeInfo.ri_Right = 1500;
    SetObjectHotspots(vip_);
    // Stored relative to the object: cursor 1500 minus start 1000.
    EXPECT_EQ(500, a->ple_HotSpot);

    vip_->pi_RangeInfo.ri_Left = 1500, vip_->pi_RangeInfo.ri_Right = 4000;
    TrimObjectsToRange(vip_);
    // Cutting 500 off the front moves the source start from 200 to 700, and 2500 samples remain up
    // to 3200. The hotspot lay on the new start, so it becomes 0. Object b ends at 2000, before
    // the range does.
    EXPECT_EQ(1500, a->ple_StartZeit);
    EXPECT_EQ(4000, a->ple_EndZeit);
    EXPECT_EQ(700, a->ple_SourceStart);
    EXPECT_EQ(3200, a->ple_SourceEnd);
    EXPECT_EQ(0, a->ple_HotSpot);
    EXPECT_EQ(1000, b->ple_StartZeit) << "not covering the range: unchanged";
    EXPECT_EQ(2000, b->ple_EndZeit);

    // A range selects on its tracks only, a cursor on all.
    vip_->pi_RangeInfo.ri_Left = 1200, vip_->pi_RangeInfo.ri_Right = 1300;
    vip_->pi_RangeInfo.ri_StartChannel = 1, vip_->pi_RangeInfo.ri_EndChannel = 1;
    SelectObjectsInRange(vip_, 0);
    EXPECT_EQ(0u, a->ple_Flags & kPleSelected);
    EXPECT_NE(0u, b->ple_Flags & kPleSelected);
    // The track borders still name track 1 alone. That a on track 0 is selected as well shows that
    // a cursor disregards them.
    vip_->pi_RangeInfo.ri_Right = 1600;
    vip_->pi_RangeInfo.ri_Left = 1600;
    SelectObjectsInRange(vip_, 0);
    EXPECT_NE(0u, a->ple_Flags & kPleSelected);
    EXPECT_NE(0u, b->ple_Flags & kPleSelected);
}

TEST_F(ObjectOpsTest, GroupNumbersOverTheOpenProjects) {
    ProjektInfo* other = viptest::MakeProjekt(folder_.path, "other.VIP", kProjektVip, 1, 44100);
    ASSERT_NE(nullptr, other);
    PlayListEntry* x = viptest::AddObject(TrackOf(other, 0), 0, 100);
    x->ple_Group = 1;
    // The second group field counts as used too. With 1 and 2 taken in the other project, the
    // first free number is 3.
    x->ple_Group2 = 2;
    PlayListEntry* a = Select(Add(0, 0, 100));
    PlayListEntry* b = Select(Add(1, 0, 100));
    EXPECT_EQ(3, GetFreeGroupNumber());
    GroupSelectedObjects(vip_);
    EXPECT_EQ(3, a->ple_Group);
    EXPECT_EQ(3, b->ple_Group);
    EXPECT_EQ(3, MaxGroupNumber(vip_));
    EXPECT_EQ(1, IsGroupUsedElsewhere(vip_, 1));
    EXPECT_EQ(0, IsGroupUsedElsewhere(vip_, 3));

    // In the other project 2 stands in the second field alone, and the clash must still be found.
    // The new number is 4, because b already holds 3.
    a->ple_Group = 2;  // as if pasted from the other project
    RenumberGroupsUsedElsewhere(vip_);
    EXPECT_EQ(4, a->ple_Group);
    EXPECT_EQ(3, b->ple_Group);

    UngroupObjects(vip_);
    EXPECT_EQ(0, b->ple_Group) << "the saved number (none) comes back";
    EXPECT_EQ(0u, b->ple_Flags & kPleSelected);
}

// ---- crossfade presets ---------------------------------------------------------------------------

TEST_F(ObjectOpsTest, CrossfadePresetsAtEditPoints) {
    struct Case {
        const char* what;
        bool autoFades;
        int32_t leftStart, leftEnd, rightStart, rightEnd, rightSource;
        int32_t wantFadeIn, wantStartShift, wantFadeOut;
    };
    // The last two cases limit the shift to the left. Source start 100 allows 100 samples, so the
    // fade-in is 200. With the left object starting at 9950 the right one may go back 49, to 9951,
    // and stays behind it; its fade-in is then 99.
    const Case cases[] = {
        // A 10 ms preset at 44100 Hz: 441 frames, the right start 220 earlier.
        {"plain pair", true, 0, 10000, 10000, 20000, 5000, 441, 220, 441},
        {"automatic crossfades off", false, 0, 10000, 10000, 20000, 5000, 0, 0, 0},
        {"source start 100 limits the fade-in to 200", true, 0, 10000, 10000, 20000, 100, 200, 100, 441},
        {"right only 50 after the left start", true, 9950, 10000, 10000, 20000, 5000, 99, 49, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vip_->pi_AutoFades = c.autoFades ? 1 : 0;
        PlayListEntry* l = Add(2, c.leftStart, c.leftEnd, 1000);
        PlayListEntry* r = Add(2, c.rightStart, c.rightEnd, c.rightSource);
        ApplyAutoCrossfadeAt(vip_, T(2), 10000, 0);
        EXPECT_EQ(c.wantFadeIn, r->ple_FadeIn);
        EXPECT_EQ(c.rightStart - c.wantStartShift, r->ple_StartZeit);
        // Start and source start move back by the same amount, so the audio of the right object
        // stays in its place.
        EXPECT_EQ(c.rightSource - c.wantStartShift, r->ple_SourceStart);
        EXPECT_EQ(c.wantFadeOut, l->ple_FadeOut);
        DeleteObject(vip_, T(2), l);
        DeleteObject(vip_, T(2), r);
    }
}

TEST_F(ObjectOpsTest, LoopObjectsFadeOutPastTheirSource) {
    vip_->pi_AutoFades = 1;
    // Using the full source length leaves nothing to play behind the object's end. A crossfade
    // would need 220 more samples, which just the looped object can supply by starting over.
    const int32_t end = source_->pi_Length;
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        // The object plays its source to the end.
        PlayListEntry* o = Add(0, 0, end, 0);
        if (loop) o->ple_Flags |= kPleLoop;
        SetFadeOutForCrossfade(vip_, o, 441, 0);
        EXPECT_EQ(loop ? 441 : 0, o->ple_FadeOut);
        EXPECT_EQ(loop ? end + 220 : end, o->ple_EndZeit);
        DeleteObject(vip_, T(0), o);
    }
    PlayListEntry* o = Add(0, 0, 1000, 500);
    // The preset hook would fill in a preset for index 3 as well, so the refusal comes from the
    // call itself.
    SetFadeInForCrossfade(vip_, o, 441, 3);
    EXPECT_EQ(0, o->ple_FadeIn) << "no preset 3";
    SetFadeInForCrossfade(vip_, o, 441, -1);
    EXPECT_EQ(441, o->ple_FadeIn);
    EXPECT_EQ(0, o->ple_FadeInShape) << "preset -1 is preset 0 plain";
    EXPECT_EQ(0u, o->ple_Flags & kPleCrossfadeFlag);
}

} // namespace

// ---- the Edit commands on a virtual project ------------------------------------------------------

namespace {

// Position and source start of an object, enough to tell both where it lies and which part of the
// audio it plays.
struct Span {
    int32_t start, end, source;
    bool operator==(const Span&) const = default;
};
// Lists the objects in track order, so that comparing two results also compares number and order.
std::vector<Span> Spans(SampleInfo* si) {
    std::vector<Span> v;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        v.push_back({o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
    }
    return v;
}

class VipEditTest : public ObjectOpsTest {
protected:
    void SetUp() override {
        // Comes first, since it makes vip_ and the tracks that the lines below fill.
        ObjectOpsTest::SetUp();
        // Creates the project directly, so that the clip can be made without opening a window.
        svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
        vip_->pi_Length = 44100 * 240;  // above a VIP's minimum of three minutes
        Add(0, 0, 10000, 0);
        Add(0, 20000, 30000, 5000);
        Add(1, 5000, 25000, 100);
        // Made after the three objects are in place, so that the first undo has a state holding
        // them to go back to.
        CreateUndoProjekt(vip_, 562, 0, 0);  // the state as loaded
        vip_->pi_RangeInfo.ri_StartChannel = 0, vip_->pi_RangeInfo.ri_EndChannel = 1;
    }
    // Sets the time borders and leaves the tracks from SetUp, 0 to 1, as they are. Equal values
    // make a cursor.
    void Mark(int32_t a, int32_t b) { vip_->pi_RangeInfo.ri_Left = a, vip_->pi_RangeInfo.ri_Right = b; }
};

TEST_F(VipEditTest, CutPasteDeleteAndUndo) {
    // Taken before the cut, as the undo below has to bring back exactly these lists and this
    // length.
    const std::vector<Span> t0 = Spans(T(0)), t1 = Spans(T(1));
    const int32_t length = vip_->pi_Length;
    Mark(8000, 22000);
    ASSERT_EQ(1, VipCutToClip(vip_, 15));
    // Split at both borders, the inside went to the clip, the rest closed up by 14000.
    EXPECT_EQ((std::vector<Span>{{0, 8000, 0}, {8000, 16000, 7000}}), Spans(T(0)));
    EXPECT_EQ((std::vector<Span>{{5000, 8000, 100}, {8000, 11000, 17100}}), Spans(T(1)));
    EXPECT_EQ(length - 14000, vip_->pi_Length);
    EXPECT_EQ(8000, vip_->pi_RangeInfo.ri_Left);
    EXPECT_EQ(8000, vip_->pi_RangeInfo.ri_Right);
    ProjektInfo* clip = GetClipProject(2);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(14000, clip->pi_Length) << "the clip is as long as the range";
    // Clip positions count from the cut's left border: the object at 20000 lies at 12000 in the
    // clip. The empty stretch between the two parts is kept, so a paste can restore the spacing.
    EXPECT_EQ((std::vector<Span>{{0, 2000, 8000}, {12000, 14000, 5000}}), Spans(TrackOf(clip, 0)));
    EXPECT_EQ((std::vector<Span>{{0, 14000, 3100}}), Spans(TrackOf(clip, 1)));

    UndoProjekt(vip_, 0);
    EXPECT_EQ(t0, Spans(T(0)));
    EXPECT_EQ(t1, Spans(T(1)));
    EXPECT_EQ(length, vip_->pi_Length);
    // The redo has to give the state after the cut again, because the paste below starts from it.
    RedoProjekt(vip_);
    EXPECT_EQ((std::vector<Span>{{0, 8000, 0}, {8000, 16000, 7000}}), Spans(T(0)));

    // Paste the clip back where it came from: the objects are where they were, in parts.
    Mark(8000, 8000);
    ASSERT_EQ(1, VipPasteClip(vip_, 1, 1, 1));
    EXPECT_EQ((std::vector<Span>{{0, 8000, 0}, {8000, 10000, 8000}, {20000, 22000, 5000}, {22000, 30000, 7000}}),
              Spans(T(0)));
    EXPECT_EQ((std::vector<Span>{{5000, 8000, 100}, {8000, 22000, 3100}, {22000, 25000, 17100}}), Spans(T(1)));
    // The range now covers what was pasted: 8000 plus the clip length of 14000.
    EXPECT_EQ(22000, vip_->pi_RangeInfo.ri_Right);
    EXPECT_EQ(length, vip_->pi_Length);

    // Both border cases occur here: two objects on track 0 end up inside the range and vanish, and
    // what starts at 20000 moves left by 10000.
    Mark(0, 10000);
    ASSERT_EQ(1, VipDeleteRange(vip_, 3));
    EXPECT_EQ((std::vector<Span>{{10000, 12000, 5000}, {12000, 20000, 7000}}), Spans(T(0)));
    UndoProjekt(vip_, 0);
    EXPECT_EQ(4u, Spans(T(0)).size()) << "the delete undone";

    // Equal borders leave no range, so delete and copy both return 0.
    Mark(5, 5);
    EXPECT_EQ(0, VipDeleteRange(vip_, 3)) << "a cursor deletes nothing";
    EXPECT_EQ(0, VipCopyToClip(vip_));
}

TEST_F(VipEditTest, CopyLeavesTheProjectAndPastesTwice) {
    const std::vector<Span> t0 = Spans(T(0));
    // The second object on track 0 starts at 20000, outside the range, so the clip holds one
    // object per track.
    Mark(0, 10000);
    ASSERT_EQ(1, VipCopyToClip(vip_));
    EXPECT_EQ(t0, Spans(T(0)));
    Mark(40000, 40000);
    // Two pastes follow each other at the distance of the clip length, 10000, not of the object
    // lengths. On track 1 the clip begins with 5000 empty samples, so its objects land on 45000
    // and 55000.
    ASSERT_EQ(1, VipPasteClip(vip_, 2, 0, 1));
    EXPECT_EQ((std::vector<Span>{{0, 10000, 0}, {20000, 30000, 5000}, {40000, 50000, 0}, {50000, 60000, 0}}),
              Spans(T(0)));
    // Track 1's object [5000, 25000) was copied clipped to [5000, 10000).
    EXPECT_EQ((std::vector<Span>{{5000, 25000, 100}, {45000, 50000, 100}, {55000, 60000, 100}}), Spans(T(1)));
    EXPECT_EQ(60000, vip_->pi_RangeInfo.ri_Right);
}

}  // namespace
