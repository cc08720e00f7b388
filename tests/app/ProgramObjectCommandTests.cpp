// The Object menu of a virtual project window in the running program: splits at markers,
// the loop object and its refusals, grouping and locking through the menu bar, the update
// rules over project states and one undo step per command. Pictures are kept as artifacts.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "app/doc/DocObjectCommands.h"
#include "app/frame/FrameCommands.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "controls/services/EditUiService.h"
#include "controls/services/WorkspaceService.h"
#include "edit/VipViews.h"
#include "platform/audio/WaveDevice.h"
#include "edit/ObjectCommands.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectTool.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "support/TestPaths.h"

namespace {

constexpr int32_t kRate = 44100;
// A test passes the same id to Menu, which runs the command, and to Update, which reports whether
// it is enabled or checked, so both answers concern one command.
constexpr UINT kCmdGroup = 32812, kCmdUngroup = 32813, kCmdLock = 32815, kCmdUnlock = 32817,
               kCmdSplitAtMarkers = 33640, kCmdBuildLoop = 32994, kCmdSelectNext = 33954, kCmdCopyObjects = 32810,
               kCmdInsertObjects = 32814, kCmdObjectEditor = 32973, kCmdSplit = 32942, kCmdDeselect = 33926,
               kCmdHeal = 33941, kCmdNewObject = 32809, kCmdSetAudioMarker = 33705, kCmdDeleteVolumeHandle = 32993;

using apptest::Span;
using apptest::Spans;

using apptest::ObjectAt;
using apptest::UndoCopies;

// Base for the Object menu tests. OpenVip loads a project from a track text, the small helpers set
// range, selection and markers, and the tests then run commands and compare spans, flags and the
// count of undo copies. In the track text the last four numbers of an object line are its start
// and end in the project, then its start and end in the source.
class ProgramObjectCommandTest : public apptest::ProgramVipFixture {
protected:
    // previous_ is set only once OpenVip has got through, so null means there is nothing to put
    // back. The services are restored before the base class tears down, because user_ belongs to
    // this fixture and must not stay installed beyond it.
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        ProgramVipFixture::TearDown();
    }
    // A fatal assertion in the base OpenVip only leaves that function, so HasFatalFailure has to
    // be asked before going on. The recording user is installed after the project is open, so
    // messages from the opening do not go into its texts.
    void OpenVip(const std::string& tracks) {
        ProgramVipFixture::OpenVip(tracks);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    // Starts from a copy of the present range so that the fields not named here keep their values.
    // Equal a and b make a cursor position instead of a range, and track -1 leaves the channels as
    // they are.
    void Range(int32_t a, int32_t b, int32_t track = -1) {
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = a, r.ri_Right = b;
        if (track >= 0) r.ri_StartChannel = r.ri_EndChannel = track;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
    }
    // Clears the selection of the whole project first, on the other tracks too. To select objects
    // on two tracks, call this for one and add the others with SetObjectSelected; a second call
    // would drop the first selection.
    void Select(SampleInfo* si, std::initializer_list<int32_t> objects) {
        DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
        for (int32_t k : objects) SetObjectSelected(pi_, ObjectAt(si, k), 1);
    }
    // The extra flags are set on the finished entry, after NewCursorEntry has made it as an
    // ordinary marker. Gives null when no marker was made.
    PlayListEntry* Marker(int32_t at, const char* name, uint32_t flags = 0) {
        PlayListEntry* m = NewCursorEntry(pi_, CursorRequest{at, name, 1});
        if (m) m->ple_Flags |= flags;
        return m;
    }
    apptest::RecordingUser user_;
    UserServices* previous_ = nullptr;
};

// A marker splits each selected object it lies in, unless it lies within 10000 samples of an
// edge; hidden and CD markers split nothing; the right part takes the marker's name; one undo
// step for the command.
TEST_F(ProgramObjectCommandTest, SplitAtMarkersSparesTenThousandSamplesAtTheEdges) {
    // Both tracks hold an object of the same span, and every marker below lies inside both, so
    // only the selection can explain why one is split and the other is not.
    OpenVip("Track 1 \"Lead\"\n1 1 0 100000 0 100000\nTrack 2 \"Bass\"\n1 2 0 100000 0 100000\n");
    SampleInfo* lead = FirstTrack(pi_);
    SampleInfo* bass = TrackAt(pi_, 1);
    Marker(10000, "edge");        // exactly 10000 from the start: spared
    Marker(10001, "verse");       // splits
    // This marker and the next lie far more than 10000 samples from either edge, so only their
    // flags can keep them from splitting.
    Marker(50000, "hidden", 0x2000);
    Marker(60000, "cd", kMarkerCdTrack);
    Marker(95000, "tail");        // 5000 from the end: spared
    Select(lead, {0});
    // Counted after the markers are in, so the difference checked below belongs to the command
    // alone.
    const int32_t copies = UndoCopies(pi_);
    Menu(kCmdSplitAtMarkers);
    // Of five markers only 10001 splits: it is one sample beyond the spared 10000. The right part
    // then runs from 10001 to 100000 with no further cut.
    EXPECT_EQ(Spans(lead), (std::vector<Span>{{0, 10001}, {10001, 100000}}));
    EXPECT_STREQ(ObjectAt(lead, 1)->ple_Name, "verse");
    EXPECT_EQ(Spans(bass), (std::vector<Span>{{0, 100000}})) << "not selected";
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    Picture("objcmd_split_at_markers.png");

    // CD track markers only: the unnamed one names its part by its track number.
    Select(bass, {0});
    // The marker is changed in place: with its name emptied, the 3 in ple_Group is what the part's
    // name has to be made from.
    PlayListEntry* cd = FindMarkerAt(pi_, 60000);
    ASSERT_NE(cd, nullptr);
    cd->ple_Name[0] = 0;
    cd->ple_Group = 3;
    Menu(33755);
    // The markers at 10001 and 50000 lie in this object too but do not cut it, as this command
    // takes CD track markers only.
    EXPECT_EQ(Spans(bass), (std::vector<Span>{{0, 60000}, {60000, 100000}}));
    EXPECT_STREQ(ObjectAt(bass, 1)->ple_Name, "Track 3");
}

// The marked range must lie inside the selected object. A range from 10000 is refused because the
// object starts at 20000; 30000 to 40000 is taken; running the command again switches the loop
// off.
TEST_F(ProgramObjectCommandTest, BuildLoopRefusesARangeOutsideTheObjectAndTogglesItsLoop) {
    OpenVip("Track 1 \"Lead\"\n1 1 20000 80000 0 60000\n");
    SampleInfo* lead = FirstTrack(pi_);
    PlayListEntry* o = ObjectAt(lead, 0);
    Select(lead, {0});
    // A copy by value, so the entry's fields can be compared after the refused command.
    const PlayListEntry before = *o;
    const int32_t copies = UndoCopies(pi_);
    Range(10000, 30000, 0);  // starts before the object
    Menu(kCmdBuildLoop);
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "Marked range must be within the limits of selected object(s)! ");
    EXPECT_EQ(o->ple_Flags, before.ple_Flags);
    EXPECT_EQ(o->ple_LoopStart, before.ple_LoopStart);
    EXPECT_EQ(o->ple_LoopEnd, before.ple_LoopEnd);
    EXPECT_EQ(UndoCopies(pi_), copies) << "a refusal stores nothing";
    EXPECT_FALSE(Update(kCmdBuildLoop).checked);

    // Now inside the object's 20000 to 80000. The selection is still the one made at the start.
    Range(30000, 40000, 0);
    Menu(kCmdBuildLoop);
    // Still the one text from the refusal, so the accepted range brought no message.
    EXPECT_EQ(user_.texts.size(), 1u);
    EXPECT_TRUE(o->ple_Flags & kPleLoop);
    // The project position less the object start plus the source offset: 30000 - 20000 + 0 =
    // 10000, and likewise 40000 gives 20000.
    EXPECT_EQ(o->ple_LoopStart, 10000) << "source positions";
    EXPECT_EQ(o->ple_LoopEnd, 20000);
    EXPECT_TRUE(Update(kCmdBuildLoop).checked);
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    // The range is unchanged, so it is the loop already set that makes this run clear the flag.
    Menu(kCmdBuildLoop);
    EXPECT_FALSE(o->ple_Flags & kPleLoop);
    EXPECT_FALSE(Update(kCmdBuildLoop).checked);
}

// One selection over two tracks is carried through all four commands. The second object on the
// first track is never selected and shows that group and lock stay within the selection. Each
// ++copies demands exactly one more undo copy than the command before.
TEST_F(ProgramObjectCommandTest, GroupUngroupAndLockThroughTheMenuBarOneUndoStepEach) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\nTrack 2 \"Bass\"\n1 2 0 70000 0 70000\n");
    SampleInfo* lead = FirstTrack(pi_);
    SampleInfo* bass = TrackAt(pi_, 1);
    Select(lead, {0});
    SetObjectSelected(pi_, ObjectAt(bass, 0), 1);
    int32_t copies = UndoCopies(pi_);
    Menu(kCmdGroup);
    // The number itself is not fixed by the test: it must differ from 0, which stands for no
    // group, and be the same for both objects.
    const uint16_t group = ObjectAt(lead, 0)->ple_Group;
    EXPECT_NE(group, 0);
    EXPECT_EQ(ObjectAt(bass, 0)->ple_Group, group);
    EXPECT_EQ(ObjectAt(lead, 1)->ple_Group, 0);
    EXPECT_EQ(UndoCopies(pi_), ++copies);

    Menu(kCmdLock);
    EXPECT_TRUE(ObjectAt(lead, 0)->ple_Flags & kPleLocked);
    EXPECT_TRUE(ObjectAt(bass, 0)->ple_Flags & kPleLocked);
    EXPECT_FALSE(ObjectAt(lead, 1)->ple_Flags & kPleLocked);
    EXPECT_EQ(UndoCopies(pi_), ++copies);
    Menu(kCmdUnlock);
    EXPECT_FALSE(ObjectAt(lead, 0)->ple_Flags & kPleLocked);
    EXPECT_EQ(UndoCopies(pi_), ++copies);

    Menu(kCmdUngroup);
    EXPECT_EQ(ObjectAt(lead, 0)->ple_Group, 0);
    EXPECT_EQ(ObjectAt(bass, 0)->ple_Group, 0);
    EXPECT_EQ(UndoCopies(pi_), ++copies);
    Picture("objcmd_group_lock.png");
}

// With Shift held only the object last clicked leaves its group.
TEST_F(ProgramObjectCommandTest, ShiftUngroupTakesOnlyTheLastClickedObjectOutOfItsGroup) {
    // Both objects are selected and grouped first, so an ordinary ungroup would release both; only
    // Shift and the pressed object narrow it down to one.
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\nTrack 2 \"Bass\"\n1 2 0 70000 0 70000\n");
    PlayListEntry* lead = ObjectAt(FirstTrack(pi_), 0);
    PlayListEntry* bass = ObjectAt(TrackAt(pi_, 1), 0);
    Select(FirstTrack(pi_), {0});
    SetObjectSelected(pi_, bass, 1);
    Menu(kCmdGroup);
    ASSERT_NE(lead->ple_Group, 0);
    const uint16_t group = lead->ple_Group;
    const int32_t copies = UndoCopies(pi_);
    ObjectTool.ot_PressedObject = bass;  // the object tool's last press
    // Shift has to be down while the command runs and is released right after it, so that what
    // follows does not run with the key held.
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_SHIFT, true, MK_SHIFT));
    Menu(kCmdUngroup);
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_SHIFT, false, 0));
    EXPECT_EQ(bass->ple_Group, 0);
    // The object taken out also loses its selection.
    EXPECT_FALSE(bass->ple_Flags & kPleSelected);
    EXPECT_EQ(lead->ple_Group, group) << "the rest of the group stays";
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    // The object tool is global and outlives the project, so its pointer to an entry of this
    // project is cleared.
    ObjectTool.ot_PressedObject = nullptr;
}

// Next object on the current track: the first after the range end; none there changes nothing.
TEST_F(ProgramObjectCommandTest, SelectNextObjectOnTheCurrentTrack) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\nTrack 2 \"Empty\"\n");
    SampleInfo* lead = FirstTrack(pi_);
    // 35000 lies in the gap between the two objects, so the next one is that starting at 40000.
    Range(35000, 35000, 0);
    SetCurrentTrack(pi_, 0, -1, 1);
    Menu(kCmdSelectNext);
    EXPECT_FALSE(ObjectAt(lead, 0)->ple_Flags & kPleSelected);
    EXPECT_TRUE(ObjectAt(lead, 1)->ple_Flags & kPleSelected);

    // The second track is empty. The selection from the first step must survive, which shows that
    // the command does not deselect before it has found an object.
    SetCurrentTrack(pi_, 1, -1, 1);
    Menu(kCmdSelectNext);
    EXPECT_TRUE(ObjectAt(lead, 1)->ple_Flags & kPleSelected) << "a track without objects changes nothing";
}

// Copy Objects puts the selection into the virtual clip; Insert Objects brings it back at the
// cursor of the edit track.
TEST_F(ProgramObjectCommandTest, CopyAndInsertObjectsThroughTheClip) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\nTrack 2 \"Bass\"\n");
    SampleInfo* lead = FirstTrack(pi_);
    SampleInfo* bass = TrackAt(pi_, 1);
    // At this point the clip holds no objects and nothing is selected, so neither command has
    // anything to work on.
    EXPECT_FALSE(Update(kCmdInsertObjects).enabled || Update(kCmdCopyObjects).enabled);
    Select(lead, {1});
    Menu(kCmdCopyObjects);
    EXPECT_EQ(Spans(lead).size(), 2u) << "copy leaves the objects";
    ASSERT_TRUE(Update(kCmdInsertObjects).enabled);
    // The target is set both as range and as current track, so the two agree on where the insert
    // goes.
    Range(50000, 50000, 1);
    SetCurrentTrack(pi_, 1, -1, 1);
    const int32_t copies = UndoCopies(pi_);
    Menu(kCmdInsertObjects);
    // The copied object ran from 40000 to 70000. Its length of 30000 is kept and its old position
    // is not: 50000 + 30000 = 80000.
    EXPECT_EQ(Spans(bass), (std::vector<Span>{{50000, 80000}}));
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
}

// The object editor is a later subsystem's: through its hook; with nothing selected the object
// under the range start on the current track is chosen first.
TEST_F(ProgramObjectCommandTest, ObjectEditorRunsThroughItsHookOnTheObjectUnderTheCursor) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\n");
    // The program's own editor set aside: the command follows whatever hook there is.
    const CommandHook* program = FindCommandHook(kCmdObjectEditor);
    ASSERT_NE(program, nullptr) << "the program fills the hook";
    // Kept as a value rather than through the pointer, so the program's own hook can be put back
    // at the end whatever SetCommandHook does to the entry.
    const CommandHook kept = *program;
    SetCommandHook(kCmdObjectEditor, CommandHook{});
    EXPECT_FALSE(Update(kCmdObjectEditor).enabled) << "no hook";
    // Static so that the lambdas below can use them without a capture. Statics keep their values
    // between runs of the test, hence the reset on the next lines.
    static int runs;
    static bool open;
    runs = 0, open = false;
    // The first function runs the command, the second tells whether it is shown as checked. Each
    // run flips open, so the check mark must follow it.
    SetCommandHook(kCmdObjectEditor, CommandHook{[](UINT) { ++runs, open = !open; }, [](UINT) { return int32_t(open); }});
    DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
    // 45000 lies in the second object, 40000 to 70000, so that is the one the command has to
    // select before it calls the hook.
    Range(45000, 45000, 0);
    SetCurrentTrack(pi_, 0, -1, 1);
    ASSERT_TRUE(Update(kCmdObjectEditor).enabled);
    EXPECT_FALSE(Update(kCmdObjectEditor).checked);
    Menu(kCmdObjectEditor);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ObjectAt(FirstTrack(pi_), 1)->ple_Flags & kPleSelected);
    EXPECT_FALSE(ObjectAt(FirstTrack(pi_), 0)->ple_Flags & kPleSelected);
    EXPECT_TRUE(Update(kCmdObjectEditor).checked);
    Menu(kCmdObjectEditor);  // open: the hook closes it
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(Update(kCmdObjectEditor).checked);
    // The hooks do not belong to the fixture, so the program's own is put back here.
    SetCommandHook(kCmdObjectEditor, kept);
}

// New Object: the wave project in its own window becomes an object of the edit track at the
// range start, the whole wave when it has no range.
TEST_F(ProgramObjectCommandTest, NewObjectMakesTheEditSourceAnObjectAtTheRangeStart) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\nTrack 2 \"Empty\"\n");
    const std::string take = dir_ + "take.wav";
    apptest::WriteWav(take, 10000, 50);
    ProjektInfo* wave = OpenFileByPath(take.c_str(), 1, 1, nullptr, nullptr, 0);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->pi_Kind, kProjektWave);
    ASSERT_NE(wave->pi_Window, nullptr);
    // The edit source is set by hand here; the next test leaves that to the program. The wave's
    // range is made empty so that the whole wave is taken.
    Global->sb_CurrentWave = wave;
    wave->pi_RangeInfo.ri_Left = wave->pi_RangeInfo.ri_Right = 0;
    // Opening the wave gave it a window of its own, so the VIP is made the active project again
    // before its menu is asked.
    ActivateProjekt(pi_, 1);
    Pump();
    Range(20000, 20000, 1);
    SetCurrentTrack(pi_, 1, -1, 1);
    ASSERT_TRUE(Update(kCmdNewObject).enabled);
    const int32_t copies = UndoCopies(pi_);
    Menu(kCmdNewObject);
    SampleInfo* empty = TrackAt(pi_, 1);
    // The wave has 10000 samples and the cursor stands at 20000, so the object ends at 30000.
    EXPECT_EQ(Spans(empty), (std::vector<Span>{{20000, 30000}}));
    ASSERT_NE(ObjectAt(empty, 0), nullptr);
    // The object plays the opened wave project itself, not a copy of it.
    EXPECT_EQ(ObjectAt(empty, 0)->ple_PI, wave);
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
}

// A WAV opened before the VIP was made is the source of New Object once it had the focus.
TEST_F(ProgramObjectCommandTest, NewObjectTakesTheWavOpenedBeforeTheVip) {
    const std::string take = dir_ + "take.wav";
    apptest::WriteWav(take, 10000, 50);
    StartWith(take);
    if (HasFatalFailure()) return;
    // The fixture's pi_ is the wave at first. It is remembered here because pi_ is pointed at the
    // new VIP below, which the helpers then work on.
    ProjektInfo* wave = pi_;
    ASSERT_NE(wave->pi_Window, nullptr);
    static char name[kMaxPath] = "new.VIP", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    pi_ = apptest::NewRamVip(app_, name, folder, 2, kRate);
    ASSERT_NE(pi_, nullptr);
    Pump();
    // Nothing in this test sets the current wave, so the program must have noted the WAV as edit
    // source by itself.
    ASSERT_TRUE(Update(kCmdNewObject).enabled) << "the WAV is the edit source";
    Menu(kCmdNewObject);
    SampleInfo* first = TrackAt(pi_, 0);
    ASSERT_NE(ObjectAt(first, 0), nullptr);
    EXPECT_EQ(ObjectAt(first, 0)->ple_PI, wave);
    EXPECT_EQ(Spans(first), (std::vector<Span>{{0, 10000}}));
}

// The update rules of the Object menu by project state.
TEST_F(ProgramObjectCommandTest, UpdateRulesOverProjectStates) {
    // The two objects touch at 30000 and the second goes on in the source where the first stops,
    // so they look like one object split in two. The heal rows depend on this.
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 30000 60000 30000 60000\n");
    SampleInfo* lead = FirstTrack(pi_);
    enum Sel { kNone, kFirst, kSecond };
    struct Row {
        const char* what;
        Sel selection;
        bool range;
        uint32_t state;  // pi_State bits added
        UINT id;
        bool enabled;
    };
    // Each row is a state of its own and does not build on the one before. Rows come in pairs
    // where one condition decides: heal, for example, is enabled with the second object selected
    // and disabled with the first.
    const Row rows[] = {
        {"group needs a selection", kNone, false, 0, kCmdGroup, false},
        {"group with one", kFirst, false, 0, kCmdGroup, true},
        {"group on a view", kFirst, false, kPsVipView, kCmdGroup, false},
        {"deselect without selection", kNone, false, 0, kCmdDeselect, false},
        {"deselect with one", kFirst, false, 0, kCmdDeselect, true},
        {"split with a range", kNone, true, 0, kCmdSplit, true},
        {"split without range or selection", kNone, false, 0, kCmdSplit, false},
        {"split in the crossfade editor", kFirst, true, 0x20000, kCmdSplit, false},
        {"select next: VIP-edit", kNone, false, 0, kCmdSelectNext, true},
        {"select next on a view", kNone, false, kPsVipView, kCmdSelectNext, false},
        {"heal a split pair", kSecond, false, 0, kCmdHeal, true},
        {"heal: the later part must be selected", kFirst, false, 0, kCmdHeal, false},
        {"build loop: VIP-edit", kNone, false, 0, kCmdBuildLoop, true},
        {"insert objects without clip", kNone, false, 0, kCmdInsertObjects, false},
        {"object editor with a selection", kFirst, false, 0, kCmdObjectEditor, true},
        {"new object without edit source", kFirst, false, 0, kCmdNewObject, false},
        {"audio marker: no source marker target", kNone, false, kPsVipView, kCmdSetAudioMarker, false},
        {"delete volume handle on a VIP", kNone, false, 0, kCmdDeleteVolumeHandle, true},
        {"split at markers needs a selection", kNone, false, 0, kCmdSplitAtMarkers, false},
    };
    // Each row adds its bits to this saved state, so bits of one row do not reach the next.
    const uint32_t state = pi_->pi_State;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pi_->pi_State = state | row.state;
        DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
        // Sets the flag directly on the entry after clearing the whole selection; kSecond picks
        // index 1.
        if (row.selection != kNone) ObjectAt(lead, row.selection == kFirst ? 0 : 1)->ple_Flags |= kPleSelected;
        // The range is 1000 to 2000, or just the cursor at 1000. Both lie in the first object, so
        // commands that look under the cursor find one.
        pi_->pi_RangeInfo.ri_Left = 1000, pi_->pi_RangeInfo.ri_Right = row.range ? 2000 : 1000;
        pi_->pi_RangeInfo.ri_StartChannel = 0;
        EXPECT_EQ(Update(row.id).enabled, row.enabled);
    }
    // The project gets its own state back before the fixture closes it.
    pi_->pi_State = state;
}

// Audio markers land in the source project of the object under the cursor.
TEST_F(ProgramObjectCommandTest, AudioMarkerGoesIntoTheSourceOfTheObjectUnderTheCursor) {
    // The source offset of 5000 differs from the object start of 10000, so a mix-up of the two
    // would show in the marker positions.
    OpenVip("Track 1 \"Lead\"\n1 1 10000 40000 5000 35000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    ProjektInfo* source = o->ple_PI;
    ASSERT_NE(source, nullptr);
    Range(20000, 20000, 0);
    ASSERT_TRUE(Update(kCmdSetAudioMarker).enabled);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdSetAudioMarker, 0), 0);
    Pump();
    // 20000 - 10000 + 5000 = 15000. The marker is looked for in the source project, not in the
    // VIP.
    PlayListEntry* m = FindMarkerAt(source, 15000);
    ASSERT_NE(m, nullptr) << "position - object start + source offset";
    EXPECT_STREQ(m->ple_Name, "1");
    Range(30000, 30000, 0);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdSetAudioMarker, 0), 0);
    Pump();
    // By the same sum 30000 becomes 25000 in the source.
    ASSERT_NE(FindMarkerAt(source, 25000), nullptr);
    EXPECT_STREQ(FindMarkerAt(source, 25000)->ple_Name, "2") << "the next free number";

    // Split at those markers: the object's source marks A and B span them.
    o->ple_Mark1 = o->ple_SourceStart, o->ple_Mark2 = o->ple_SourceEnd;
    Select(FirstTrack(pi_), {0});
    // Called directly instead of through the menu. The source markers at 15000 and 25000 lie at
    // 20000 and 30000 in the project, so two splits leave three parts.
    EXPECT_EQ(SplitObjectsAtSourceMarkers(pi_), 2);
    EXPECT_EQ(Spans(FirstTrack(pi_)), (std::vector<Span>{{10000, 20000}, {20000, 30000}, {30000, 40000}}));
    EXPECT_STREQ(ObjectAt(FirstTrack(pi_), 2)->ple_Name, "2");
}

// A mono wave file shown through its view.
class ProgramViewObjectTest : public apptest::ProgramFixture {
protected:
    static constexpr int kFrames = 20000;
    // The workspace answer and the virtual device are set before Start, so the program opens the
    // file under these conditions. Afterwards the view project is looked up in the project list by
    // its state bit, and the wave project is reached through the view.
    void SetUp() override {
        ProgramFixture::SetUp();
        svc::workspaces::Patch().IsVIPWorkspaceActive = [] { return 0; };
        wav_ = dir_ + "take.wav";
        apptest::WriteWav(wav_, kFrames, 100);
        UseVirtualDevice();
        Start({wav_});
        // The messages posted during the start are handled before the list is searched for the
        // view.
        for (int i = 0; i < 8; ++i) ui::PumpPendingMessages();
        for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n)->pi_State & kPsVipView) view_ = FromNode<ProjektInfo>(n);
        ASSERT_NE(view_, nullptr);
        wave_ = GetWaveProjektOfVIP(view_);
        ASSERT_NE(wave_, nullptr);
    }
    // Takes out the test's answer to the time question, since the service table is not part of the
    // fixture and would keep it.
    void TearDown() override {
        svc::editui::Patch().AskTimeValue = nullptr;
        ProgramFixture::TearDown();
    }
    std::string wav_;
    ProjektInfo* view_ = nullptr;
    ProjektInfo* wave_ = nullptr;
};

// "Insert Silence" on a view puts a silent object in and moves the later objects and markers
// right; the wave file keeps its length until the view is saved. The source's markers come
// into the view at each object that plays them.
TEST_F(ProgramViewObjectTest, InsertSilenceShiftsObjectsAndMarkersAndSourceMarkersComeIn) {
    plat::WaveFormat format{};
    // A marker value: finding it unchanged after the call proves that the function writes only
    // some of the fields.
    format.wf_FormatTag = 77;
    ASSERT_EQ(GetWaveFormatOfVIP(view_, &format), 1);
    EXPECT_EQ(format.wf_Channels, 1);
    EXPECT_EQ(format.wf_SamplesPerSec, 44100u);
    EXPECT_EQ(format.wf_BitsPerSample, 16);
    EXPECT_EQ(format.wf_FormatTag, 77) << "the other fields stay";
    EXPECT_EQ(GetWaveFormatOfVIP(nullptr, &format), 0);

    ASSERT_NE(NewCursorEntry(view_, CursorRequest{15000, "late", 1}), nullptr);
    view_->pi_RangeInfo.ri_Left = view_->pi_RangeInfo.ri_Right = 10000;
    // Stands in for the time dialog: it answers 5000 samples and returns 1 as for OK, so the
    // command runs without waiting for a user.
    svc::editui::Patch().AskTimeValue = [](ProjektInfo*, int64_t* value, int32_t, int64_t) {
        *value = 5000;
        return int32_t(1);
    };
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32807));
    for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    SampleInfo* track = FirstTrack(view_);
    // The object of 20000 samples is cut at the cursor, 10000; the silence takes 10000 to 15000,
    // and the rest moves from 10000 to 15000 and ends at 25000.
    EXPECT_EQ(Spans(track), (std::vector<Span>{{0, 10000}, {10000, 15000}, {15000, 25000}}));
    PlayListEntry* silent = ObjectAt(track, 1);
    ASSERT_NE(silent->ple_PI, nullptr);
    EXPECT_NE(silent->ple_PI, wave_) << "the silence is a project of its own";
    EXPECT_EQ(ObjectAt(track, 2)->ple_PI, wave_);
    // The right part moved in the view, but it still plays the wave from 10000 on.
    EXPECT_EQ(ObjectAt(track, 2)->ple_SourceStart, 10000);
    EXPECT_EQ(view_->pi_Length, 25000);
    EXPECT_EQ(FindMarkerAt(view_, 15000), nullptr);
    // 15000 + 5000: the marker lay behind the insert position, so it moves by the length of the
    // silence.
    ASSERT_NE(FindMarkerAt(view_, 20000), nullptr) << "the marker moved with the objects";
    EXPECT_EQ(wave_->pi_Length, kFrames);

    // A source marker at 12000: only the object playing source 10000.. takes it.
    ASSERT_NE(NewCursorEntry(wave_, CursorRequest{12000, "cue", 1}), nullptr);
    CopySourceMarkersToVIP(wave_, view_, 11000, 13000);
    // The third object starts at 15000 in the view and at 10000 in the source, so the marker comes
    // in at 15000 + 12000 - 10000 = 17000. The first object plays only up to 10000 and does not
    // take it.
    PlayListEntry* cue = FindMarkerAt(view_, 17000);
    ASSERT_NE(cue, nullptr);
    EXPECT_STREQ(cue->ple_Name, "cue");
    EXPECT_EQ(FindMarkerAt(view_, 12000), nullptr);
    // The folder has to exist before the picture can be written into it.
    plat::CreateFolders(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + "objcmd_view_silence.png").c_str(),
                                   GetKorMainFrame()->Handle()));
}

}  // namespace
