// The keyboard nudges of selected objects: which object each command takes (left and right
// of a crossfade), the step widths, the locks, object mode 16, the 20 s merge of undo steps;
// and the placing commands (move to, arrange, copies in a row) with their undo steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "edit/ObjectDrag.h"
#include "edit/ObjectNudge.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"

namespace {

using viptest::ObjectOf;
using viptest::TrackOf;

// Clock of the nudge code in milliseconds. It stands outside the fixture because the hooks set in
// SetUp are lambdas without captures.
uint32_t g_now = 0;
int32_t g_records = -1;  // records the pool still gives; -1 all

// Answers message boxes at once, so a test cannot hang on a window, and keeps their texts for
// checking. A null text is stored as an empty one, since a std::string must not be built from
// null.
class SilentUser : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    std::vector<std::string> texts;
};

class ObjectNudgeTest : public ::testing::Test {
public:
    // The five values a nudge can change, compared as a whole so that a command touching a second
    // value by mistake is noticed. Public, because PrintTo below names the type from outside the
    // class.
    struct Shape {
        int32_t start, end, fadeIn, fadeOut, volume;
        bool operator==(const Shape&) const = default;
    };

protected:
    // Some tests call this again after deleting the projects to get a fresh start. It also clears
    // the settings, so a test that needs them has to set them anew afterwards.
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        viptest::Settings::Ints().clear();
        svc::settings::Patch().IniGetInt = viptest::Settings::GetInt;
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = viptest::MakeProjekt(folder_.path, "nudge.VIP", kProjektVip, 2, 44100 * 60);
        ASSERT_NE(nullptr, vip_);
        // With automatic crossfades off, the fade lengths expected below come from the commands
        // alone.
        vip_->pi_AutoFades = 0;
        // This global is changed by a test and not put back in TearDown, so it is set here.
        StepWidths.osw_Index = 0;
        g_now = 1000;
        g_records = -1;
        g_NudgeSeam.Now = [] { return g_now; };
        // Hands out records until g_records has counted down to 0 and then returns null, as an
        // exhausted pool would. The start value -1 is neither 0 nor positive, so it sets no limit.
        g_NudgeSeam.TakeRecord = [](const char* f, int32_t l) -> PlayListEntry* {
            if (g_records == 0) return nullptr;
            if (g_records > 0) --g_records;
            return CreatePlayListEntry(f, l);
        };
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    void TearDown() override {
        InstallUserServices(previous_);
        g_NudgeSeam = NudgeSeam{};
        // The lock test leaves oes_AltHeld at 1. Without this reset the locks would be ignored in
        // the tests that follow.
        ObjectEdit = ObjectEditState{kEditNone, 0, 0, 0, -1, -1, 0, nullptr, nullptr, 0, 0.0};
        viptest::DeleteAllProjekts();
        viptest::Settings::Ints().clear();
        kortest::ResetServices();
    }
    // Adds an entry under the section "Factors", the form in which the settings hook installed by
    // SetUp looks values up.
    static void Set(const char* key, int32_t value) {
        viptest::Settings::Ints().push_back({std::string("Factors/") + key, value});
    }
    // Objects are selected unless a test asks otherwise, since the nudges act on the selection.
    PlayListEntry* Add(int32_t track, int32_t start, int32_t end, bool selected = true, int32_t sourceStart = 0) {
        PlayListEntry* o = viptest::AddObject(TrackOf(vip_, track), start, end, sourceStart, source_);
        if (o && selected) o->ple_Flags |= kPleSelected;
        return o;
    }
    static Shape Of(const PlayListEntry* o) {
        return {o->ple_StartZeit, o->ple_EndZeit, o->ple_FadeIn, o->ple_FadeOut, o->ple_Volume};
    }
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    SilentUser user_;
    UserServices* previous_ = nullptr;
};

void PrintTo(const ObjectNudgeTest::Shape& s, std::ostream* os) {
    *os << "[" << s.start << ", " << s.end << ") in " << s.fadeIn << " out " << s.fadeOut << " vol " << s.volume;
}

// Two overlapping selected objects: A, the earlier, is "left", B "right". Every command of the
// table acts on the objects its row names, by step 1 (4410) or, for the second id, 8820.
TEST_F(ObjectNudgeTest, CommandTableActsOnTheLeftOrRightObjectOfACrossfade) {
    struct Case {
        uint32_t command;
        Shape a, b;
    };
    // The two overlap from 180000 to 200000. Fades of 10000 leave room to grow and to shrink by
    // one step of 4410.
    const Shape a0{100000, 200000, 10000, 10000, 65535}, b0{180000, 300000, 10000, 10000, 65535};
    // Moves change start and end together; 33393 moves just B's start and 33384 just A's end.
    // 33416 moves A's end and B's start by the same 4410, so the overlap stays 20000 long. The
    // volume rows multiply by about 1.0116 (65535 to 66295) or 1.122 (65535 to 73530), and 64783
    // is the small step downwards.
    const Case cases[] = {
        {33391, {104410, 204410, 10000, 10000, 65535}, b0},
        {33390, {95590, 195590, 10000, 10000, 65535}, b0},
        {33409, {108820, 208820, 10000, 10000, 65535}, b0},
        {33412, a0, {184410, 304410, 10000, 10000, 65535}},
        {33913, {104410, 204410, 10000, 10000, 65535}, {184410, 304410, 10000, 10000, 65535}},
        {33393, a0, {184410, 300000, 10000, 10000, 65535}},
        {33384, {100000, 195590, 10000, 10000, 65535}, b0},
        {33416, {100000, 204410, 10000, 10000, 65535}, {184410, 300000, 10000, 10000, 65535}},
        {33386, a0, {180000, 300000, 14410, 10000, 65535}},
        {33387, a0, {180000, 300000, 5590, 10000, 65535}},
        {33389, {100000, 200000, 10000, 5590, 65535}, b0},
        {33920, {100000, 200000, 10000, 10000, 66295}, {180000, 300000, 10000, 10000, 66295}},
        {33923, {100000, 200000, 10000, 10000, 73530}, {180000, 300000, 10000, 10000, 73530}},
        {33419, {100000, 200000, 10000, 10000, 66295}, b0},
        {33422, a0, {180000, 300000, 10000, 10000, 64783}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        viptest::DeleteAllProjekts();
        // Calling the fixture again gives each command new projects, so positions and undo count
        // do not add up over the table.
        SetUp();
        PlayListEntry* a = Add(0, a0.start, a0.end);
        PlayListEntry* b = Add(0, b0.start, b0.end);
        for (PlayListEntry* o : {a, b}) o->ple_FadeIn = o->ple_FadeOut = 10000;
        const int32_t undo = vip_->pi_UndoCount;
        NudgeObjects(vip_, c.command, 0);
        EXPECT_EQ(Of(a), c.a);
        EXPECT_EQ(Of(b), c.b);
        // One command makes one undo step, even where both objects change.
        EXPECT_EQ(vip_->pi_UndoCount, undo + 1);
    }
}

TEST_F(ObjectNudgeTest, ASingleObjectIsBothLeftAndRight) {
    // The first two commands are a left and a right one, and both move this object: 10000 + 2 *
    // 4410 = 18820.
    PlayListEntry* o = Add(0, 10000, 20000);
    EXPECT_EQ(NudgeObjects(vip_, 33391, 0), 4410);
    EXPECT_EQ(NudgeObjects(vip_, 33412, 0), 4410);
    EXPECT_EQ(o->ple_StartZeit, 18820);
    // The four moves that follow cancel out: 44100 + 8820 - 8820 - 44100. The start is therefore
    // 18820 again, which shows that the returned distances are the ones really moved.
    StepWidths.osw_Index = 3;
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 44100) << "the current index";
    EXPECT_EQ(NudgeObjects(vip_, 33917, 0), 8820) << "the second id is always width 1";
    EXPECT_EQ(NudgeObjects(vip_, 33912, 1), -8820);
    EXPECT_EQ(NudgeObjects(vip_, 33912, 0), -44100);
    EXPECT_EQ(o->ple_StartZeit, 18820);
    // The number at the end of the key is the step index, so this replaces the width of index 3
    // and leaves the 8820 of index 1 alone.
    Set("ssb_ObjectMoveTimeInSamples3", 1234);
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 1234) << "widths come from the settings";
    EXPECT_EQ(NudgeObjects(vip_, 33912, 0), -1234);
    EXPECT_EQ(NudgeObjects(vip_, 33912, 1), -8820);
    // After the -8820 before it the object starts at 10000, so just 10000 of the requested 20000
    // are left. The next call finds it at 0 and returns 0.
    EXPECT_EQ(NudgeObjects(vip_, 33912, 20000), -10000) << "any other step is the delta, limited at 0";
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(NudgeObjects(vip_, 33912, 0), 0);
}

// A locked object refuses moves only with "Disable Moving"; then the whole move is 0 and the
// refusal is counted. A locked track does the same. Fades of the locked object still change.
TEST_F(ObjectNudgeTest, LocksRefuseTheWholeMove) {
    PlayListEntry* free = Add(0, 10000, 20000);
    PlayListEntry* locked = Add(1, 30000, 40000);
    locked->ple_Flags |= kPleLocked;
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 4410) << "no lock definition";
    Set("Flags", int32_t(kLockPosition));
    const int32_t refusals = LockRefusalCount;
    const int32_t undo = vip_->pi_UndoCount;
    // One refusing object stops the move for the free one too, which keeps the distances within
    // the selection.
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 0);
    EXPECT_EQ(free->ple_StartZeit, 14410);
    EXPECT_EQ(locked->ple_StartZeit, 34410);
    EXPECT_GT(LockRefusalCount, refusals);
    EXPECT_EQ(vip_->pi_UndoCount, undo) << "nothing changed, nothing recorded";
    EXPECT_EQ(NudgeObjects(vip_, 33920, 0), 4410) << "volume is not refused by the move lock";
    EXPECT_EQ(locked->ple_Volume, 66295);

    // The object's own lock is taken off first, so that the next refusal can come from the track
    // alone.
    locked->ple_Flags &= ~uint32_t(kPleLocked);
    TrackOf(vip_, 1)->si_Flags |= kTrackLocked;
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 0) << "locked track";
    ObjectEdit.oes_AltHeld = 1;
    EXPECT_EQ(NudgeObjects(vip_, 33913, 0), 4410) << "Alt ignores the locks";
}

TEST_F(ObjectNudgeTest, ObjectModeSixteenKeepsAudioInTime) {
    Set("ObjectMode", kObjModeLockTime);
    PlayListEntry* o = Add(0, 10000, 50000, true, 5000);
    for (uint32_t command : {33913u, 33915u}) EXPECT_EQ(NudgeObjects(vip_, command, 0), 0) << command;
    EXPECT_EQ(o->ple_StartZeit, 10000);
    // Changes that leave the start against the source alone are still allowed: the fade-in grows
    // from 0 to 4410, the end moves from 50000 to 54410 and the volume rises, while the start
    // stays at 10000.
    EXPECT_EQ(NudgeObjects(vip_, 33386, 0), 4410);
    EXPECT_EQ(NudgeObjects(vip_, 33385, 0), 4410);
    EXPECT_EQ(NudgeObjects(vip_, 33920, 0), 4410);
    EXPECT_EQ(Of(o), (Shape{10000, 54410, 4410, 0, 66295}));
}

// The same command on the same first object within 20 s replaces the newest undo copy; later,
// another command or another object makes a new one.
TEST_F(ObjectNudgeTest, QuickRepeatsAreOneUndoStep) {
    PlayListEntry* a = Add(0, 10000, 20000);
    const int32_t undo = vip_->pi_UndoCount;
    NudgeObjects(vip_, 33920, 0);
    // One millisecond short of the 20 seconds, so the second nudge still joins the step of the
    // first.
    g_now += 19999;
    NudgeObjects(vip_, 33920, 0);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);
    g_now += 25000;
    NudgeObjects(vip_, 33920, 0);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 2);
    // The clock stands still from here on, so the new steps are due to the other command and then
    // to the other object, not to time.
    NudgeObjects(vip_, 33921, 0);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 3) << "another command";
    // Deselecting the old object makes the one on track 1 the first of the selection.
    a->ple_Flags &= ~uint32_t(kPleSelected);
    Add(1, 30000, 40000);
    NudgeObjects(vip_, 33921, 0);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 4) << "another object";
}

TEST_F(ObjectNudgeTest, MoveToAndArrangeRecordOneStepAndLeaveLockedObjects) {
    Set("Flags", int32_t(kLockPosition));
    PlayListEntry* a = Add(0, 10000, 20000);
    PlayListEntry* b = Add(0, 50000, 60000);
    PlayListEntry* c = Add(1, 70000, 90000);
    c->ple_Flags |= kPleLocked;
    int32_t undo = vip_->pi_UndoCount;
    // Both free objects get the same start 100000; their former distance of 40000 is not kept.
    EXPECT_EQ(MoveSelectedObjectsTo(vip_, 100000), 1);
    EXPECT_EQ(Of(a).start, 100000);
    EXPECT_EQ(Of(b).start, 100000);
    EXPECT_EQ(Of(c).start, 70000) << "locked against moving";
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);

    viptest::DeleteAllProjekts();
    SetUp();
    Set("Flags", int32_t(kLockPosition));
    PlayListEntry* first = Add(0, 0, 10000, false);
    PlayListEntry* second = Add(0, 50000, 60000);
    PlayListEntry* third = Add(0, 90000, 95000);
    PlayListEntry* kept = Add(1, 40000, 50000, false);
    PlayListEntry* fixed = Add(1, 80000, 85000);
    fixed->ple_Flags |= kPleLocked;
    undo = vip_->pi_UndoCount;
    // The gap of 1000 is counted from the end of the object before, selected or not: the first
    // ends at 10000, so the second goes to 11000 and ends at 21000, and the third goes to 22000.
    // On the other track the locked object stays at 80000 instead of closing up to 51000.
    EXPECT_EQ(ArrangeSelectedObjects(vip_, 1000), 1);
    EXPECT_EQ(first->ple_StartZeit, 0);
    EXPECT_EQ(second->ple_StartZeit, 11000);
    EXPECT_EQ(third->ple_StartZeit, 22000) << "after the moved one";
    EXPECT_EQ(kept->ple_StartZeit, 40000);
    EXPECT_EQ(fixed->ple_StartZeit, 80000);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);
    // A call that finds nothing to move returns 0 and adds no undo step.
    EXPECT_EQ(ArrangeSelectedObjects(vip_, 1000), 0) << "already arranged";
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);
}

TEST_F(ObjectNudgeTest, CopiesInARowShareANewGroupOrGoAgainWhenMemoryRunsOut) {
    PlayListEntry* a = Add(0, 0, 10000);
    PlayListEntry* b = Add(1, 5000, 12000);
    Add(1, 400000, 410000, false);
    const int32_t undo = vip_->pi_UndoCount;
    // Four copies at a distance of 20000 join the original on each track, and track 1 also holds
    // the unselected object at 400000, hence 5 and 6.
    ASSERT_EQ(DuplicateSelectedObjectsRepeated(vip_, 20000, 4, 1), 1);
    EXPECT_EQ(TrackOf(vip_, 0)->si_Objects, 5);
    EXPECT_EQ(TrackOf(vip_, 1)->si_Objects, 6);
    EXPECT_NE(a->ple_Group, 0);
    int32_t selected = 0;
    for (int32_t t = 0; t < 2; ++t)
        for (ListNode* n = ListFirst(&TrackOf(vip_, t)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (!(o->ple_Flags & kPleSelected)) continue;
            ++selected;
            EXPECT_EQ(o->ple_Group, a->ple_Group);
        }
    EXPECT_EQ(selected, 10);
    // Index 4 is the last copy of b, 5000 + 4 * 20000, sorted in before the object at 400000.
    EXPECT_EQ(ObjectOf(TrackOf(vip_, 1), 4)->ple_StartZeit, 85000);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);

    // Ten objects are selected by now, so three records run out long before four rounds of copies
    // are done. The command then has to take back what it made: object counts, group number and
    // undo count are as before.
    g_records = 3;
    user_.texts.clear();
    const uint16_t groupBefore = b->ple_Group;
    EXPECT_EQ(DuplicateSelectedObjectsRepeated(vip_, 20000, 4, 1), 0);
    EXPECT_EQ(TrackOf(vip_, 0)->si_Objects, 5) << "the copies made are removed again";
    EXPECT_EQ(TrackOf(vip_, 1)->si_Objects, 6);
    EXPECT_EQ(b->ple_Group, groupBefore);
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1);
    ASSERT_EQ(user_.texts.size(), 1u) << "the user is told";
}

}  // namespace

namespace {

// Everything from the position on moves with its end marks; markers follow on the first track
// only; the project grows to the furthest end.
TEST_F(ObjectNudgeTest, ShiftTrackObjectsAfterMovesObjectsMarkersAndLength) {
    PlayListEntry* before = Add(0, 1000, 5000, false);
    PlayListEntry* after = Add(0, 10000, 20000, false);
    PlayListEntry* other = Add(1, 10000, 20000, false);
    // A marker is kept as the same kind of record as an object, with its position in
    // ple_SourceStart. The push also raises the project's marker count.
    PlayListEntry* marker = CreatePlayListEntry("TEST", __LINE__);
    marker->ple_SourceStart = marker->ple_SourceEnd = 12000;
    ListPushBack(&vip_->pi_MarkerList, AsNode(marker), &vip_->pi_Markers);
    // Set to the old end of the last object, so that a length of 23000 or more can come from the
    // shift alone.
    vip_->pi_Length = 20000;
    EXPECT_EQ(ShiftTrackObjectsAfter(vip_, TrackOf(vip_, 0), 3000, 8000, 1), 1);
    EXPECT_EQ(before->ple_StartZeit, 1000);
    EXPECT_EQ(after->ple_StartZeit, 13000);
    EXPECT_EQ(after->ple_EndZeit, 23000);
    EXPECT_EQ(after->ple_AltEnd, 23000) << "the end mark moves along";
    EXPECT_EQ(other->ple_StartZeit, 10000) << "another track";
    EXPECT_EQ(marker->ple_SourceStart, 15000);
    EXPECT_GE(vip_->pi_Length, 23000);
    EXPECT_EQ(ShiftTrackObjectsAfter(vip_, TrackOf(vip_, 1), 3000, 30000, 1), 0) << "nothing behind";
    EXPECT_EQ(marker->ple_SourceStart, 15000) << "markers follow the first track only";
}

}  // namespace
