// Object values in their four spaces, the derived values, the lookups over tracks, and the
// limit/apply pairs of the object edits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "VipTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/services/EditService.h"
#include "core/services/ViewService.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "support/Services.h"

namespace {

// One bare track with objects; neighbours come from its list.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        track_ = std::make_unique<SampleInfo>();
        std::memset(static_cast<void*>(track_.get()), 0, sizeof(SampleInfo));
        // The lists are set up after the memset, which would otherwise wipe their links. Both
        // lists must be valid even when a test leaves them empty, because TearDown frees both.
        ListInit(&track_->si_PlayList, &track_->si_Objects);
        ListInit(&track_->si_MovedList, &track_->si_MovedObjects);
    }
    void TearDown() override {
        FreePlayList(&track_->si_PlayList, &track_->si_Objects);
        FreePlayList(&track_->si_MovedList, &track_->si_MovedObjects);
        // Loose objects hang on no list, so freeing the track's lists does not reach them. An
        // object must not sit in loose_ and on a track at once, or it would be freed twice.
        for (PlayListEntry* p : loose_) FreePlayListEntry(p);
    }
    // Puts the object on the fixture's own track, so the limit functions see the other objects
    // there as predecessor and successor. Use Loose where neighbours must have no influence.
    PlayListEntry* On(int32_t s, int32_t e, int32_t ss = 0) { return viptest::AddObject(track_.get(), s, e, ss); }
    // An object on no track.
    PlayListEntry* Loose(int32_t s, int32_t e, int32_t ss = 0) {
        PlayListEntry* p = CreatePlayListEntry("TEST", __LINE__);
        p->ple_StartZeit = s;
        p->ple_EndZeit = p->ple_AltEnd = e;
        p->ple_SourceStart = ss;
        // The source span is as long as the timeline span, which fits a stretch of 1. Loose(5000,
        // 9000, 1001) gives the source 1001..5001.
        p->ple_SourceEnd = ss + (e - s);
        // The value 3 covers both ends, so the source-sample bounds are derived from the source
        // positions before a test changes the stretch or the fades.
        ObjectChanged(p, 3, 0x20000);
        loose_.push_back(p);
        return p;
    }
    std::unique_ptr<SampleInfo> track_;
    std::vector<PlayListEntry*> loose_;
};

TEST_F(ObjectTest, ValuesInEverySpace) {
    // A null object gives -1, while an unknown selector or space on a real object gives 0, as the
    // last rows of the table show.
    EXPECT_EQ(-1, GetObjectValue(nullptr, kObjValStart, 0));
    PlayListEntry* o = Loose(5000, 9000, 1001);
    o->ple_Stretch = 2.0f;
    o->ple_FadeIn = 300;
    o->ple_FadeOut = 200;
    o->ple_Ratio1 = 0.5;
    o->ple_Ratio2 = 0.25;
    // The stored bounds are cleared so that the refresh has to derive them again with the stretch
    // of 2: 1001 becomes 2002 and 5001 becomes 10002. A stored bound that still matched its source
    // position would be kept as it is.
    o->ple_StretchStart = 0;
    o->ple_StretchEnd = 0;
    ObjectChanged(o, 3, 0x20000);
    // 0x30 refreshes both fade anchors from length and ratio. The fade-in anchor lies 300 * 0.5 =
    // 150 behind the source start, the fade-out anchor 200 * 0.25 = 50 before the source end.
    ObjectChanged(o, 0x30, 0x20000);
    EXPECT_EQ(1001 + 150, o->ple_Mark1);
    EXPECT_EQ(5001 - 50, o->ple_Mark2);

    struct Case { int32_t selector, space, expected; };
    // Timeline values add the object's start less its source start, so the fade-in anchor 1151
    // stands at 5150. Source samples are source positions times the stretch: the fade-in ends at
    // (1001 + 300) * 2 = 2602 and the fade-out starts at (5001 - 200) * 2 = 9602.
    const Case cases[] = {
        {kObjValStart, 0, 5000}, {kObjValStart, kObjPosProject, 5000}, {kObjValStart, kObjPosSource, 1001},
        {kObjValStart, kObjPosSourceSamples, 2002}, {kObjValEnd, kObjPosSource, 5001},
        {kObjValEnd, kObjPosSourceSamples, 10002}, {kObjValFadeIn, kObjPosSourceSamples, 600},
        {kObjValFadeIn, kObjPosSource, 300}, {kObjValFadeOut, kObjPosSourceSamplesLoop, 400},
        {kObjValFadeInAnchor, 0, 1151 + 5000 - 1001}, {kObjValFadeInAnchor, kObjPosSourceSamples, 2302},
        {kObjValFadeOutAnchor, kObjPosSource, 4951}, {kObjValFadeInEnd, 0, 5300},
        {kObjValFadeInEnd, kObjPosSourceSamples, 2602}, {kObjValFadeOutStart, kObjPosProject, 8800},
        {kObjValFadeOutStart, kObjPosSourceSamples, 10002 - 400},
        // Outside the tables.
        {0, 0, 0}, {3, 0, 0}, {256, kObjPosSource, 0}, {kObjValStart, 0x30000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selector " << c.selector << " space " << c.space);
        EXPECT_EQ(c.expected, GetObjectValue(o, c.selector, c.space));
    }
    // The loop end stands for the end only in the loop space of a looping object.
    o->ple_Flags |= kPleLoop;
    o->ple_LoopStart = 1100;
    o->ple_LoopEnd = 1500;
    // UpdateObjectStretch gives back the loop end in source samples, 1500 * 2 = 3000. It has to
    // run after the loop end is changed, before the loop space is read.
    EXPECT_EQ(3000, UpdateObjectStretch(o));
    EXPECT_EQ(3000, GetObjectValue(o, kObjValEnd, kObjPosSourceSamplesLoop));
    EXPECT_EQ(10002, GetObjectValue(o, kObjValEnd, kObjPosSourceSamples));
}

// With a stretch of 2, two source samples share one source position, so deriving the bound anew
// would turn an exact 1999 into 2000. The stored sample is therefore kept as long as it rounds to
// the current source start, and replaced by 1000 * 2 once it does not.
TEST_F(ObjectTest, SourceSampleBoundsSurviveWhileTheyMapBack) {
    PlayListEntry* o = Loose(0, 1000, 1000);
    o->ple_Stretch = 2.0f;
    o->ple_StretchStart = 1999;  // 999.5 + 0.5 maps back to 1000
    ObjectChanged(o, 1, 0x20000);
    EXPECT_EQ(1999, o->ple_StretchStart);
    o->ple_StretchStart = 1990;  // maps back to 995
    EXPECT_EQ(2000, ObjectChanged(o, 1, 0x20000));
    EXPECT_EQ(2000, o->ple_StretchStart);
    // Without the source-sample bit nothing moves; the split rule sets the alternative end.
    o->ple_StretchStart = 1990;
    ObjectChanged(o, 1, 0);
    EXPECT_EQ(1990, o->ple_StretchStart);
    o->ple_AltEnd = 700;
    ObjectChanged(o, 0x8002, 0x10000);
    EXPECT_EQ(1000, o->ple_AltEnd);
    EXPECT_EQ(0, ObjectChanged(nullptr, 3, 0x20000));
    // A stretch of 0 divides as 1.
    o->ple_Stretch = 0.0f;
    o->ple_StartZeit = 100;
    o->ple_StretchStart = 50;
    // The distance from the stored start sample is divided by the stretch and added to the
    // timeline start: 100 + (100 - 50) / 1 = 150. Without an object the position comes back
    // unchanged.
    EXPECT_EQ(150, ProjectPosFromSourceSample(o, 100));
    EXPECT_EQ(77, ProjectPosFromSourceSample(nullptr, 77));
}

TEST_F(ObjectTest, TrackLookupsAndSortedInsertion) {
    PlayListEntry* a = On(0, 1000);
    PlayListEntry* b = On(2000, 3000);
    PlayListEntry* c = On(2000, 2500);  // same start as b: after it
    PlayListEntry* first = On(-10, 5);
    EXPECT_EQ(4, track_->si_Objects);
    EXPECT_EQ(first, viptest::ObjectOf(track_.get(), 0));
    EXPECT_EQ(a, viptest::ObjectOf(track_.get(), 1));
    EXPECT_EQ(b, viptest::ObjectOf(track_.get(), 2));
    EXPECT_EQ(c, viptest::ObjectOf(track_.get(), 3));

    // Position 5 is the exclusive end of first, which covers -10..5, so the search goes on to a.
    // At 2000 both b and c match, and the one earlier in the list is returned.
    EXPECT_EQ(a, FindObjectAt(nullptr, track_.get(), 5));
    EXPECT_EQ(nullptr, FindObjectAt(nullptr, track_.get(), 1000));  // end is exclusive
    EXPECT_EQ(b, FindObjectAt(nullptr, track_.get(), 2000));
    b->ple_Flags |= kPleSelected;
    // The last argument filters by selection: 0 takes any object, 1 selected ones, 2 unselected
    // ones. With b selected, the search up to 1999 for a selected object finds nothing, because b
    // ends at 3000.
    EXPECT_EQ(a, FindObjectEndingBefore(track_.get(), 1999, 0));
    EXPECT_EQ(nullptr, FindObjectEndingBefore(track_.get(), 1999, 1));
    EXPECT_EQ(c, FindObjectEndingBefore(track_.get(), 3000, 2));
    // An end exactly at the given position counts, so b with its end at 3000 is found from 3000.
    EXPECT_EQ(b, FindObjectEndingBefore(track_.get(), 3000, 1));
    EXPECT_EQ(b, FindObjectStartingAfter(track_.get(), 1, 0));
    EXPECT_EQ(c, FindObjectStartingAfter(track_.get(), 1, 2));
    EXPECT_EQ(b, FindFirstSelectedInTrack(nullptr, track_.get()));
    c->ple_Flags |= kPleSelected;
    EXPECT_EQ(c, FindLastSelectedInTrack(nullptr, track_.get()));
    EXPECT_EQ(nullptr, FindFirstSelectedInTrack(nullptr, nullptr));
}

TEST_F(ObjectTest, LocksAndSelectionModifierFollowTheSettings) {
    viptest::Settings settings;
    PlayListEntry* o = Loose(0, 10);
    o->ple_Flags |= kPleLocked;
    // The object's own lock flag has no effect until the position lock is switched on in the
    // settings.
    EXPECT_EQ(0, IsObjectLocked(o));  // position lock off
    settings.Set("Factors/Flags", 0x8000);
    EXPECT_EQ(1, IsObjectLocked(o));
    // The counter is shared by the whole process and may have been raised before, so the check
    // compares the difference. The second call lets the locked object pass and must not count as a
    // refusal.
    const int32_t before = LockRefusalCount;
    EXPECT_EQ(1, RefuseLockedObject(o, 0));
    EXPECT_EQ(0, RefuseLockedObject(o, 1));
    EXPECT_EQ(before + 1, LockRefusalCount);
    EXPECT_EQ(1, IsSelectionModifier(kKeyControl));
    EXPECT_EQ(0, IsSelectionModifier(kKeyShift));
    // This setting hands the role over from Control to Shift; the two keys do not both count.
    settings.Set("Special/MouseModeOld", 1);
    EXPECT_EQ(1, IsSelectionModifier(kKeyShift));
    EXPECT_EQ(0, IsSelectionModifier(kKeyControl));
}

// Object queries over a real VIP: tracks, ranges, source display, crossfade marks.
class VipObjectTest : public ObjectTest {
protected:
    void SetUp() override {
        // The base setup comes first, because it prepares the process in which the projects are
        // then created.
        ObjectTest::SetUp();
        folder_ = kortest::MakeTempFolder("korvipobj");
        source_ = viptest::MakeProjekt(folder_, "src.RAP", kProjektWave, 1, 100000);
        vip_ = viptest::MakeProjekt(folder_, "v.VIP", kProjektVip, 3, 200000);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // projects without checking for null.
        ASSERT_NE(nullptr, source_);
        ASSERT_NE(nullptr, vip_);
    }
    void TearDown() override {
        // The fixture's own objects are freed while the projects still exist; the projects go
        // last.
        ObjectTest::TearDown();
        viptest::DeleteAllProjekts();
    }
    std::string folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

TEST_F(VipObjectTest, FindsObjectsAndTheirTracks) {
    SampleInfo* t1 = viptest::TrackOf(vip_, 1);
    SampleInfo* t2 = viptest::TrackOf(vip_, 2);
    PlayListEntry* a = viptest::AddObject(t1, 100, 200, 0, source_);
    PlayListEntry* b = viptest::AddObject(t2, 50, 80, 0, source_);
    PlayListEntry* c = viptest::AddObject(t2, 300, 400, 0, source_);
    int32_t index = -1;
    EXPECT_EQ(c, FindObjectTrack(vip_, c, &index));
    EXPECT_EQ(2, index);
    // loose_ is still empty here, so this creates an object that no track of the VIP holds, and
    // the search has to come back without a result.
    EXPECT_EQ(nullptr, FindObjectTrack(vip_, loose_.empty() ? Loose(0, 1) : loose_[0], &index));
    EXPECT_EQ(a, FindObjectAtTrack(vip_, 1, 150));
    EXPECT_EQ(nullptr, FindObjectAtTrack(vip_, 3, 150));  // beyond the track count
    b->ple_Flags |= kPleSelected;
    c->ple_Flags |= kPleSelected;
    EXPECT_EQ(b, FindFirstSelectedObject(vip_));
    EXPECT_EQ(c, FindLastSelectedObject(vip_));
    EXPECT_EQ(1, IsFirstTrackIndex(vip_, 0));
    EXPECT_EQ(0, IsFirstTrackIndex(vip_, 1));
    EXPECT_EQ(100000, GetObjectSourceLength(a));
    // The source length is given in the object's stretched positions, so a stretch of 2 halves
    // 100000 to 50000.
    a->ple_Stretch = 2.0f;
    EXPECT_EQ(50000, GetObjectSourceLength(a));

    vip_->pi_FullHeightRanges = 0;
    // The alternative end 180 differs from the end 200 to show which one is used: MarkObjectRange
    // stops at 180, SelectObjectInVip takes the full object up to 200. With full-height ranges
    // off, the top comes from the object.
    a->ple_AltEnd = 180;
    a->ple_Top = -5;
    a->ple_Bottom = 7;
    MarkObjectRange(vip_, a);
    EXPECT_EQ(100, vip_->pi_RangeInfo.ri_Left);
    EXPECT_EQ(180, vip_->pi_RangeInfo.ri_Right);
    EXPECT_EQ(-5, vip_->pi_RangeInfo.ri_Top);
    SelectObjectInVip(vip_, a);
    EXPECT_EQ(200, vip_->pi_RangeInfo.ri_Right);
    EXPECT_EQ(-1, vip_->pi_RangeInfo.ri_EndChannel);
}

TEST_F(VipObjectTest, ShowObjectSourceFoldsLoopsIntoTheLoop) {
    SampleInfo* t = viptest::TrackOf(vip_, 0);
    PlayListEntry* o = viptest::AddObject(t, 0, 1000, 150, source_);
    o->ple_Flags |= kPleLoop;
    o->ple_LoopStart = 100;
    o->ple_LoopEnd = 200;
    o->ple_SourceEnd = 100 + 3 * 100 + 40;  // three loops past the loop start
    ShowObjectSource(source_, o);
    // The source end 440 lies 340 behind the loop start. The remainder of 340 by the loop length
    // 100 is 40, so the end folds to 140. That is before the source start 150, and the range is
    // ordered as 140..150.
    EXPECT_EQ(140, source_->pi_RangeInfo.ri_Left);
    EXPECT_EQ(150, source_->pi_RangeInfo.ri_Right);
    EXPECT_EQ(source_, Global->sb_CurrentWave);
    // An empty loop region folds nothing.
    o->ple_LoopEnd = 100;
    // With an empty loop there is no length to divide by, so the end stays at 440. The stretch of
    // 2 turns 150..440 into the samples 300..880.
    o->ple_Stretch = 2.0f;
    ShowObjectSource(source_, o);
    EXPECT_EQ(300, source_->pi_RangeInfo.ri_Left);
    EXPECT_EQ(880, source_->pi_RangeInfo.ri_Right);
}

TEST_F(VipObjectTest, CrossfadeMarksAndMovedObjects) {
    SampleInfo* t = viptest::TrackOf(vip_, 0);
    PlayListEntry* e = viptest::AddObject(t, 0, 1000);
    PlayListEntry* l = viptest::AddObject(t, 800, 2000);
    l->ple_Flags |= kPleSelected;
    // The objects overlap from 800 to 1000, but without automatic crossfades the overlap alone
    // sets no mark on the later object.
    MarkCrossfadeOverlaps(vip_);
    EXPECT_EQ(0u, l->ple_Flags & kPleCrossfade);  // automatic crossfades off
    vip_->pi_AutoFades = 1;
    MarkCrossfadeOverlaps(vip_);
    EXPECT_NE(0u, l->ple_Flags & kPleCrossfade);

    // Static, so that a lambda without captures can count in it. It outlives the test, hence the
    // reset to 0 for repeated runs.
    static int calls;
    calls = 0;
    svc::edit::Patch().UpdateObjectCrossfade = [](ProjektInfo*, SampleInfo*, PlayListEntry*, PlayListEntry*) {
        ++calls;
    };
    ApplyAutoCrossfades(vip_, 0);
    EXPECT_EQ(0, calls);  // edit-state bits missing
    // The pair needs both bits, one on the later object and one on the earlier. It then gets one
    // crossfade update, not one for each object.
    l->ple_EditState |= kEsCutByCrossfade;
    e->ple_EditState |= kEsCutsCrossfade;
    ApplyAutoCrossfades(vip_, 0);
    EXPECT_EQ(1, calls);
    kortest::ResetServices();

    // The object is moved between the lists by hand, as a drag would leave it. It has to be
    // unlinked first because its node can be linked in one list at a time, and both calls keep
    // their list's count right.
    ListUnlink(AsNode(e), &t->si_Objects);
    ListPushBack(&t->si_MovedList, AsNode(e), &t->si_MovedObjects);
    ReinsertMovedObjects(vip_, 0);
    EXPECT_EQ(0, t->si_MovedObjects);
    // The object returns by its start time, so e at 0 stands before l at 800 and is not simply
    // appended.
    EXPECT_EQ(e, viptest::ObjectOf(t, 0));
    EXPECT_EQ(l, viptest::ObjectOf(t, 1));
    EXPECT_EQ(0, t->si_RedrawMark);
    ReinsertMovedObjects(vip_, 1);  // the dragged tracks (no drag layer: all) get both marks
    EXPECT_EQ(1, t->si_RedrawMark);
}

TEST_F(VipObjectTest, MarkedTracksAreRedrawnInThePanesShowingThem) {
    static std::vector<std::pair<SampleInfo*, int32_t>> drawn;
    drawn.clear();
    svc::view::Patch().DrawTrack = [](ProjektInfo*, SampleInfo* si, int32_t pane, int32_t) {
        drawn.emplace_back(si, pane);
    };
    viptest::AddObject(viptest::TrackOf(vip_, 2), 0, 10)->ple_Flags |= kPleSelected;
    vip_->pi_Displays = 2;
    vip_->pi_VisibleStartChannels[0] = 0;
    vip_->pi_VisibleEndChannels[0] = 1;  // pane 0 shows tracks 0 and 1, pane 1 track 2
    vip_->pi_VisibleStartChannels[1] = 2;
    vip_->pi_VisibleEndChannels[1] = 2;
    // The selected object marks track 2, and track 0 gets its mark by hand below. Track 1 is
    // visible in pane 0 too but has no mark, so it must be missing from the drawn pairs.
    MarkTracksWithSelection(vip_);
    viptest::TrackOf(vip_, 0)->si_RedrawMark = 3;
    DrawObjectMarks(vip_, 1);
    EXPECT_EQ((std::vector<std::pair<SampleInfo*, int32_t>>{{viptest::TrackOf(vip_, 0), 0}, {viptest::TrackOf(vip_, 2), 1}}),
              drawn);
    drawn.clear();
    // This draws tracks 1 and 2 by their index, once each; track 1 was left out of the drawing
    // before because it had no mark.
    RedrawTwoTracks(vip_, 1, 2);
    EXPECT_EQ(2u, drawn.size());
    ClearTrackMarks(vip_);
    drawn.clear();
    DrawObjectMarks(vip_, 1);
    EXPECT_TRUE(drawn.empty());
    kortest::ResetServices();
    SampleInfo* t = viptest::TrackOf(vip_, 0);
    // Both bits are cleared first, since a new track may already carry them. After the two calls
    // just one of them is set, so the second choice does not pile up on the first.
    t->si_Flags &= ~0x44000u;
    ShowTrackEnvelope(vip_, t, 1);
    ShowTrackEnvelope(vip_, t, 5);
    EXPECT_EQ(0x40000u, t->si_Flags & 0x44000u);
}

// --- edit operations ---

TEST_F(ObjectTest, MoveLimits) {
    struct Case { const char* what; int32_t start, delta, mode, expected; };
    const Case cases[] = {
        {"top of the timeline", kMaxObjectStart - 256, 512, 0, 256},
        {"start of the timeline", 100, -500, 0, -100},
        {"inside the neighbour's fade-in", 1500, -1400, 1, -1299},
        {"neighbours ignored", 1500, -1400, 0, -1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The track is emptied for each row, so that the objects of the row before do not act as
        // neighbours.
        FreePlayList(&track_->si_PlayList, &track_->si_Objects);
        PlayListEntry* p = On(0, 1000);
        p->ple_FadeIn = 200;
        PlayListEntry* o = On(c.start, c.start + 100);
        EXPECT_EQ(c.expected, LimitObjectMove(o, c.delta, c.mode));
    }
    // The object before the predecessor ends the move; a selected predecessor moves along.
    FreePlayList(&track_->si_PlayList, &track_->si_Objects);
    PlayListEntry* pp = On(0, 1200);
    PlayListEntry* p = On(1100, 3000);
    PlayListEntry* o = On(2500, 4000);
    // o overlaps p, so p does not stop it, but pp ends at 1200 and o may not start earlier. Of
    // -2400 only -1300 is left.
    EXPECT_EQ(1200 - 2500, LimitObjectMove(o, -2400, 1));
    p->ple_Flags |= kPleSelected;
    EXPECT_EQ(-2500, LimitObjectMove(o, -2500, 0));
    EXPECT_EQ(-2400, LimitObjectMove(o, -2400, 2));  // p moves and so pp is not asked either
    (void)pp;
    // The successor: the fade-in must end before it starts, unless it moves along (mode 2).
    PlayListEntry* n = On(5000, 6000);
    o->ple_FadeIn = 100;
    // With a fade-in of 100 the latest start is 4899, so that the fade ends at 4999, one before
    // the successor. From 2500 that is a delta of 2399.
    EXPECT_EQ(5000 - 100 - 2500 - 1, LimitObjectMove(o, 5000, 1));
    n->ple_Flags |= kPleSelected;
    EXPECT_EQ(5000, LimitObjectMove(o, 5000, 2));
    EXPECT_EQ(o, MoveObject(o, 10));
    EXPECT_EQ(2510, o->ple_StartZeit);
    EXPECT_EQ(4010, o->ple_EndZeit);
}

TEST_F(ObjectTest, TrimAndSlipLimits) {
    PlayListEntry* o = Loose(1000, 2000, 10);
    o->ple_FadeIn = 100;
    o->ple_FadeOut = 200;
    o->ple_HotSpot = 30;
    EXPECT_EQ(-10, LimitObjectTrimStart(o, -50, 0));   // source start
    // The length 1000 less the fades 100 and 200 leaves 700 to cut away.
    EXPECT_EQ(700, LimitObjectTrimStart(o, 900, 0));   // fades must fit
    TrimObjectStart(o, -15);                           // source start 10: moves by -10
    EXPECT_EQ(0, o->ple_SourceStart);
    EXPECT_EQ(990, o->ple_StartZeit);
    // The hot spot counts from the object's start. When the start moves back by 10 it grows from
    // 30 to 40 and so stays on the same audio.
    EXPECT_EQ(40, o->ple_HotSpot);
    TrimObjectStart(o, 50);
    EXPECT_EQ(0, o->ple_HotSpot);  // clamped at 0

    // Without a source project the source length is the source end: no growth at the end.
    EXPECT_EQ(0, LimitObjectTrimEnd(o, 500, 0));
    // After the trims the object runs from 1040 to 2000. Of these 960, the fades need 300, so the
    // end can move back by 660.
    EXPECT_EQ(-660, LimitObjectTrimEnd(o, -5000, 0));
    o->ple_Flags |= kPleLoop;
    // A looping object repeats its content, so the source end no longer limits its growth.
    EXPECT_EQ(500, LimitObjectTrimEnd(o, 500, 0));
    o->ple_EditState |= kEsFixedEnd;
    // A fixed end refuses both kinds of change, trimming the end and moving it through the
    // fade-out.
    EXPECT_EQ(0, LimitObjectTrimEnd(o, -100, 0));
    EXPECT_EQ(0, LimitObjectFadeOut(o, -100, 1, 0));

    // Stretching keeps the factor between 0.5 and 2: a span of 1000 allows 500..2000.
    PlayListEntry* s = Loose(0, 1000, 0);
    EXPECT_EQ(1000, LimitObjectTrimEnd(s, 5000, 1));
    EXPECT_EQ(-500, LimitObjectTrimEnd(s, -900, 1));
    EXPECT_EQ(300, LimitObjectTrimEnd(s, 300, 1));
    // The flag lifts the bounds of the factor, and the full 5000 passes.
    s->ple_Flags2 |= kPle2FreeValues;
    EXPECT_EQ(5000, LimitObjectTrimEnd(s, 5000, 1));

    // Slip: the content stays inside the source.
    PlayListEntry* c = Loose(0, 100, 50);
    c->ple_SourceEnd = 150;
    EXPECT_EQ(-50, LimitObjectSlip(c, -80));
    EXPECT_EQ(0, LimitObjectSlip(c, 10));  // no source project: its length is SE
    c->ple_HotSpot = 20;
    // The content moves back by 30 while the object stays in place, so the hot spot grows by 30 to
    // remain on its audio.
    SlipObjectContent(c, -30);
    EXPECT_EQ(20, c->ple_SourceStart);
    EXPECT_EQ(50, c->ple_HotSpot);
}

TEST_F(ObjectTest, TrimStartKeepsNeighbourRules) {
    PlayListEntry* p = On(0, 1000);
    p->ple_FadeIn = 300;
    PlayListEntry* o = On(800, 3000, 5000);
    PlayListEntry* n = On(2100, 4000);
    (void)n;
    // The start may go back to 301, one past the predecessor's fade-in. The source start of 5000
    // leaves enough material, so the neighbour is the limit here.
    EXPECT_EQ(301 - 800, LimitObjectTrimStart(o, -700, 1));
    o->ple_FadeIn = 50;
    // The trimmed object's fade-in has to end before the successor starts: 2100 - 50 - 1 = 2049 is
    // the latest start, a delta of 1249.
    EXPECT_EQ(2100 - 50 - 1 - 800, LimitObjectTrimStart(o, 1300, 1));
}

TEST_F(ObjectTest, FadeCalculations) {
    struct Case { const char* what; double ratio; int32_t fade, delta, sym, length, shift; };
    // The ratio is the part of the fade before its anchor. At 0.75 a fade of 400 splits into 300
    // and 100; the larger part grows by the delta 30, the smaller by 10, giving 440. A positive
    // shift moves the start outwards, so shrinking to zero gives -50: the start moves in to the
    // anchor at 5050.
    const Case cases[] = {
        {"ratio 0 never moves the start", 0.0, 100, 60, 0, 160, 0},
        {"ratio 1 moves it by the delta", 1.0, 100, 60, 0, 160, 60},
        {"ratio 0.75 grows both parts", 0.75, 400, 30, 0, 440, 30},
        {"ratio 0.25 grows the after part", 0.25, 400, 30, 0, 440, 10},
        {"symmetric keeps the ratio", 0.5, 100, 100, 1, 200, 50},
        {"symmetric to zero goes to the anchor", 0.5, 100, -100, 1, 0, 5000 - 5050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* o = Loose(10000, 20000, 5000);
        o->ple_Ratio1 = c.ratio;
        o->ple_FadeIn = c.fade;
        ObjectChanged(o, 0x10, 0x20000);
        // No row expects -99, so a shift that was not written would be noticed.
        int32_t shift = -99;
        EXPECT_EQ(c.length, CalcObjectFadeIn(o, c.delta, c.sym, &shift));
        EXPECT_EQ(c.shift, shift);
    }
    // The fade-out mirrors it: a positive delta shortens the fade.
    PlayListEntry* o = Loose(10000, 20000, 5000);
    o->ple_Ratio2 = 1.0;
    o->ple_FadeOut = 100;
    int32_t e = 0;
    // With ratio 1 the anchor is at the start of the fade-out, and the end moves in by 60. With
    // ratio 0 the anchor is the end itself, so the same delta shortens the fade without moving the
    // end.
    EXPECT_EQ(40, CalcObjectFadeOut(o, 60, 0, &e));
    EXPECT_EQ(-60, e);
    o->ple_Ratio2 = 0.0;
    EXPECT_EQ(40, CalcObjectFadeOut(o, 60, 0, &e));
    EXPECT_EQ(0, e);
}

TEST_F(ObjectTest, SetFadeKeepsTheAnchorInTheSource) {
    PlayListEntry* o = Loose(10000, 20000, 5000);
    o->ple_Ratio1 = 0.3;
    o->ple_FadeIn = 1000;
    ObjectChanged(o, 0x10, 0x20000);
    const int32_t anchor = o->ple_Mark1;
    const int32_t timelineAnchor = GetObjectValue(o, kObjValFadeInAnchor, 0);
    // The part before the anchor grows from 300 to about 400, so the source start moves back by
    // about 100. The timeline start must move along, or the anchor would slide on the timeline
    // although it stays put in the source.
    SetObjectFadeIn(o, 333, 1, 1);
    EXPECT_EQ(1333, o->ple_FadeIn);
    EXPECT_EQ(anchor, int32_t(o->ple_SourceStart + o->ple_FadeIn * o->ple_Ratio1));
    EXPECT_EQ(timelineAnchor, o->ple_Mark1 + o->ple_StartZeit - o->ple_SourceStart);

    o->ple_Ratio2 = 0.6;
    o->ple_FadeOut = 500;
    ObjectChanged(o, 0x20, 0x20000);
    const int32_t anchor2 = o->ple_Mark2;
    // A negative delta lengthens a fade-out, here from 500 to 750. The part behind the anchor
    // grows from 300 to 450, and the source end moves out by about 150 to hold the anchor.
    SetObjectFadeOut(o, -250, 1, 1);
    EXPECT_EQ(750, o->ple_FadeOut);
    EXPECT_EQ(anchor2, int32_t(o->ple_SourceEnd - o->ple_FadeOut * o->ple_Ratio2));
}

TEST_F(ObjectTest, FadeLimits) {
    // A symmetric request beyond 2^24 samples ends at 2^24.
    PlayListEntry* big = Loose(20000000, 60000000, 20000000);
    big->ple_Ratio1 = 0.5;
    // Half the fade lies before the anchor, and the source start of 20000000 and the length of
    // 40000000 leave room for it. Only the cap on the fade length can end this request.
    EXPECT_EQ(kMaxFadeLength, LimitObjectFadeIn(big, 30000000, 1, 0));
    struct Case { const char* what; double ratio; int32_t sym, delta, expected; };
    // Object 1000..2000 (source from 500), fade-out 100, successor at 1500.
    const Case cases[] = {
        {"the object's end", 0.0, 0, 5000, 900},
        {"ratio 0 shrinking below zero", 0.0, 0, -50, 0},
        {"the source start ends the before part", 1.0, 0, 800, 500},
        {"symmetric inside the object", 0.5, 1, 400, 400},
        {"symmetric at the source start", 0.5, 1, 2000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* o = Loose(1000, 2000, 500);
        o->ple_FadeOut = 100;
        o->ple_Ratio1 = c.ratio;
        EXPECT_EQ(c.expected, LimitObjectFadeIn(o, c.delta, c.sym, 0));
    }
    PlayListEntry* o = On(1000, 2000, 500);
    On(1500, 3000);
    EXPECT_EQ(500, LimitObjectFadeIn(o, 5000, 0, 2));  // the fade-in ends at the successor's start
    // Mode 0 ignores the successor. This object has no fade-out, so its full length of 1000 is
    // available.
    EXPECT_EQ(1000, LimitObjectFadeIn(o, 5000, 0, 0));

    // Fade-out: it starts after the fade-in and after the predecessor's end.
    PlayListEntry* f = Loose(1000, 2000, 500);
    f->ple_FadeIn = 300;
    f->ple_Ratio2 = 0.0;
    EXPECT_EQ(-700, LimitObjectFadeOut(f, -5000, 0, 0));
    EXPECT_EQ(0, LimitObjectFadeOut(f, 50, 0, 0));  // nothing to shorten
}

TEST_F(ObjectTest, AnchorMoves) {
    PlayListEntry* o = Loose(10000, 20000, 5000);
    o->ple_FadeIn = 1000;
    o->ple_Ratio1 = 0.25;
    ObjectChanged(o, 0x10, 0x20000);
    EXPECT_EQ(5250, o->ple_Mark1);
    EXPECT_EQ(0, LimitFadeInAnchor(o, 10, 0) - 10);
    // The anchor keeps its place and the start moves around it. It can go forward by the 250
    // before the anchor, which makes the ratio 0, or back by 750, which makes it 1.
    EXPECT_EQ(250, LimitFadeInAnchor(o, 900, 0));    // the anchor stays inside the fade
    EXPECT_EQ(-750, LimitFadeInAnchor(o, -900, 0));
    // The anchor stays on its audio: the ratio follows.
    MoveFadeInAnchor(o, 100, -1.0f);
    EXPECT_EQ(5100, o->ple_SourceStart);
    EXPECT_EQ(5250, o->ple_Mark1);
    EXPECT_DOUBLE_EQ(0.15, o->ple_Ratio1);
    // A hint that reproduces the anchor is kept exactly.
    MoveFadeInAnchor(o, 0, 0.1505f);
    EXPECT_EQ(double(0.1505f), o->ple_Ratio1);
    PlayListEntry* none = Loose(0, 100);
    // Without a fade there is no anchor to move around: the start stays and the ratio just takes
    // the hint.
    MoveFadeInAnchor(none, 10, 0.7f);
    EXPECT_EQ(0, none->ple_StartZeit);
    EXPECT_EQ(double(0.7f), none->ple_Ratio1);

    o->ple_FadeOut = 400;
    o->ple_Ratio2 = 0.5;
    ObjectChanged(o, 0x20, 0x20000);
    const int32_t b = o->ple_Mark2;
    o->ple_Flags |= kPleLoop;
    EXPECT_EQ(-200, LimitFadeOutAnchor(o, -1000));
    // The part behind the anchor shrinks from 200 to 100 of a fade of 400, so the ratio drops from
    // 0.5 to 0.25.
    MoveFadeOutAnchor(o, -100, -1.0f);
    EXPECT_EQ(b, o->ple_Mark2);
    EXPECT_DOUBLE_EQ(0.25, o->ple_Ratio2);
}

TEST_F(ObjectTest, StretchDragSharesOneRatio) {
    PlayListEntry* g = On(0, 1000, 100);
    PlayListEntry* other = On(2000, 2500, 300);
    BeginStretchDrag(nullptr, g);
    static uint32_t mode;
    mode = 0;
    svc::view::Patch().EffectiveMouseMode = [] { return mode; };
    UpdateStretchRatio(nullptr, g, 1000, 0);
    EXPECT_FLOAT_EQ(1.0f, StretchDrag.sd_Stretch1);  // not the stretch mode
    mode = kMouseModeStretch;
    UpdateStretchRatio(nullptr, g, 1000, 0);
    // The ratio is the old length over the new one, 1000 / (1000 + 1000) = 0.5. It is kept in the
    // shared drag state and not yet applied to an object.
    EXPECT_FLOAT_EQ(0.5f, StretchDrag.sd_Stretch1);
    UpdateStretchRatio(nullptr, g, 5, 0);  // within the tolerance of 1.0
    EXPECT_FLOAT_EQ(1.0f, StretchDrag.sd_Stretch1);
    UpdateStretchRatio(nullptr, g, 5, 1);  // Alt: no snap
    EXPECT_FLOAT_EQ(1000.0f / 1005.0f, StretchDrag.sd_Stretch1);

    // The ratio is set directly, as if another object had been dragged. TrimObjectEnd in stretch
    // mode takes it from the shared state, so its delta of 0 does not matter: the source samples
    // 300..800 divided by 0.5 become 600..1600, and the length grows from 500 to 1000.
    StretchDrag.sd_Stretch1 = 0.5f;
    const int32_t stretchStart = other->ple_StretchStart, stretchEnd = other->ple_StretchEnd;
    TrimObjectEnd(other, 0, 1);
    EXPECT_FLOAT_EQ(0.5f, other->ple_Stretch);
    EXPECT_EQ(stretchStart, other->ple_StretchStart);  // the same audio stays selected
    EXPECT_EQ(stretchEnd, other->ple_StretchEnd);
    EXPECT_EQ(600, other->ple_SourceStart);
    EXPECT_EQ(1600, other->ple_SourceEnd);
    EXPECT_EQ(3000, other->ple_EndZeit);
    EXPECT_FLOAT_EQ(0.5f, other->ple_Resampler.rs_Factor);
    kortest::ResetServices();
    // The drag state is global, so it is put back to its defaults for the tests that follow.
    StretchDrag = StretchDragState{};
}

} // namespace
