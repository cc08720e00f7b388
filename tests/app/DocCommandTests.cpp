// The document's checks, selection accessors and update rules on bare project records, as
// tables of project states; the undo, snap and time-unit commands through the document's route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/TestEnv.h"
#include "../view/ViewTestEnv.h"
#include "AppTestEnv.h"
#include "app/doc/DocCommands.h"
#include "app/frame/FrameCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/RecordUiService.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "engine/render/TrackRouting.h"
#include "core/ResourceStrings.h"
#include "view/HeaderLabels.h"
#include "midi/Smpte.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "project/SpecialProjects.h"

namespace {

using kortest::RecordingUser;
using viewtest::TestProject;

// Project state of one row of a rule table.
struct State {
    // Shown when a row fails. Several tests pick a row of kStates by its index, so the order of
    // the rows matters as well as their content.
    const char* name;
    int32_t kind;          // 1 wave, 2 VIP
    bool view;             // VIP view of a wave project
    int32_t selected;      // selected objects (VIP)
    bool range;            // a range with a selected track
    uint32_t state;        // pi_State bits: 0x10 read-only, 0x20 not destructive, 0x20000 crossfade editor
    uint32_t format;       // pi_Format: 0x2 the file is edited in place, 8 MIDI
    bool midiSource;       // the first selected object plays a MIDI project
};

// A project record in that state; objects of a VIP play `source`.
struct Fixture {
    // Both source projects are built for every state, even where no object plays them, so a test
    // can alter them after construction through the fixture's members.
    explicit Fixture(const State& s)
        : pi(s.kind, s.kind == kProjektVip ? 2 : 1, 44100), source(kProjektWave, 1, 44100),
          midi(kProjektWave, 1, 44100) {
        ProjektInfo* p = pi.pi;
        // The source is stereo by default, which the stereo checks need; tests of mono material
        // set the channel count to 1 themselves.
        source.Track(0)->si_Channels = 2;
        if (s.kind == kProjektWave) pi.Track(0)->si_Channels = 2;
        p->pi_State = s.state | (s.view ? uint32_t(kPsVipView) : 0u);
        // A format of 0 in the row stands for kSdkRam, so a row cannot ask for a format word of
        // zero.
        p->pi_Format = s.format ? s.format : kSdkRam;
        source.pi->pi_Format = kSdkRam;
        midi.pi->pi_Format = kSdkMidi;
        if (s.range) {
            p->pi_RangeInfo.ri_Left = 1000, p->pi_RangeInfo.ri_Right = 2000;
            // Start and end channel are both 0, so the range covers the first track alone.
            p->pi_RangeInfo.ri_StartChannel = p->pi_RangeInfo.ri_EndChannel = 0;
        }
        // Every track's object list is initialised before anything is pushed onto it; the inner
        // loop ends at the first index for which Track returns null.
        for (TestProject* t : {&pi, &source, &midi})
            for (int32_t i = 0; SampleInfo* si = t->Track(i); ++i) ListInit(&si->si_PlayList, &si->si_Objects);
        if (s.kind == kProjektVip) {
            for (int32_t i = 0; i < 3; ++i) {
                PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
                // Only object 0 can play the MIDI project, so a row with midiSource and one
                // selected object has a selection of MIDI alone.
                o->ple_PI = (i == 0 && s.midiSource) ? midi.pi : source.pi;
                // The objects run from 0 to 500, 1000 to 1600 and 2000 to 2700. Their lengths 500,
                // 600 and 700 all differ, so a test can tell from a length which object was found.
                o->ple_StartZeit = 1000 * i, o->ple_EndZeit = 1000 * i + 500 + 100 * i;
                // Selection goes by creation order: with 2 selected, objects 0 and 1 are marked
                // and object 2 is not.
                if (i < s.selected) o->ple_Flags |= kPleSelected;
                // Objects 0 and 2 land on track 0 and object 1 on track 1, so track order and
                // creation order differ once all are selected.
                ListPushBack(&pi.Track(i % 2)->si_PlayList, AsNode(o), &pi.Track(i % 2)->si_Objects);
                objects.push_back(o);
            }
        }
    }
    ~Fixture() {
        // The body runs before the members are destroyed, so the track lists still exist while the
        // objects are taken out of them. Each object is unlinked before it is freed, or its list
        // would keep a dead node.
        for (PlayListEntry* o : objects) {
            ListUnlink(AsNode(o), nullptr);  // the counts go with the records
            FreePlayListEntry(o);
        }
    }
    TestProject pi, source, midi;
    // Owned by the fixture and freed in its destructor; the index is the creation order that the
    // tests refer to. It stays empty for a wave project.
    std::vector<PlayListEntry*> objects;
};

class DocCommandTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Settings.Flags |= 0x80;
    }
    void TearDown() override { RecordingRunning = 0; }
};

// The tables of expected results in the next two tests match these rows by position, and other
// tests use fixed indexes, such as 7 for a VIP with two selected objects. A new row therefore goes
// at the end, with a result added to each table.
const State kStates[] = {
    {"wave", 1, false, 0, false, 0, 0, false},
    {"waveRange", 1, false, 0, true, 0, 0, false},
    {"waveReadOnly", 1, false, 0, true, 0x10, 0, false},
    {"waveNotDestructive", 1, false, 0, true, 0x20, 0, false},
    {"waveProtectedFile", 1, false, 0, true, 0x10, kSdkFile, false},
    {"waveMidi", 1, false, 0, true, 0, kSdkMidi, false},
    {"vip", 2, false, 0, false, 0, 0, false},
    {"vipSelected", 2, false, 2, false, 0, 0, false},
    {"vipRange", 2, false, 0, true, 0, 0, false},
    {"vipMidiSelected", 2, false, 1, true, 0, 0, true},
    {"vipView", 2, true, 1, true, 0, 0, false},
    {"vipCrossfadeEditor", 2, false, 1, true, 0x20000, 0, false},
};

TEST_F(DocCommandTest, UpdateRulesByProjectState) {
    // VIP, VIP-edit, VIP-selection, VIP-range, VIP-range-or-track, editable-wave,
    // editable-wave-or-view, not-view
    const char* expected[] = {
        "00000110",  // wave
        "00000110",  // waveRange
        "00000110",  // waveReadOnly: only a protected file is refused here
        "00000110",  // waveNotDestructive
        "00000000",  // waveProtectedFile
        "00000000",  // waveMidi
        "11001001",  // vip
        "11101001",  // vipSelected
        "11011001",  // vipRange
        "11111001",  // vipMidiSelected
        "10000010",  // vipView
        "11111001",  // vipCrossfadeEditor
    };
    // The order gives the columns of the expected strings. For "vip", 11001001 means that kVip,
    // kVipEdit, kVipRangeOrTrack and kNotView hold and the other four do not.
    const DocRule rules[] = {DocRule::kVip, DocRule::kVipEdit, DocRule::kVipSelection, DocRule::kVipRange,
                             DocRule::kVipRangeOrTrack, DocRule::kEditableWave, DocRule::kEditableWaveOrView,
                             DocRule::kNotView};
    for (size_t row = 0; row < std::size(kStates); ++row) {
        Fixture f(kStates[row]);
        std::string got;
        for (DocRule r : rules) {
            // A fresh record for each rule, so the enabled state compared below cannot come from
            // the rule before it.
            ui::CmdUI cmd;
            got += ApplyDocRule(f.pi.pi, r, &cmd) ? '1' : '0';
            EXPECT_EQ(cmd.enabled, got.back() == '1');
        }
        EXPECT_EQ(got, expected[row]) << kStates[row].name;
    }
    // Without a project the rule does not hold, and the call must not need one.
    EXPECT_FALSE(DocRuleHolds(nullptr, DocRule::kVip));
}

TEST_F(DocCommandTest, ChecksByProjectState) {
    // HasSelectionRange, CanCopyRange, CanCutRange, EnableForEffects, EnableForStereoSplit,
    // EnableForWaveWithLength (view accepted), IsMidiProjectOrSelection
    const char* expected[] = {
        "0001110",  // wave (stereo, no range)
        "1111110",  // waveRange
        "1101110",  // waveReadOnly: copied, not cut
        "1111110",  // waveNotDestructive
        "1100010",  // waveProtectedFile: no effects, no split
        "0000111",  // waveMidi
        "0000000",  // vip
        "0001100",  // vipSelected: two stereo sources
        "1110000",  // vipRange
        "0110001",  // vipMidiSelected: the selection counts as MIDI
        "1111110",  // vipView
        "1111100",  // vipCrossfadeEditor
    };
    // Selected objects: all, with a source, without MIDI sources.
    const int32_t counts[][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                 {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}};
    for (size_t row = 0; row < std::size(kStates); ++row) {
        Fixture f(kStates[row]);
        ProjektInfo* pi = f.pi.pi;
        // Each Enable check gets its own record, so one check's greying cannot hide that of
        // another.
        ui::CmdUI fx, split, length;
        std::string got;
        // A braced list is evaluated from left to right, so each check's result lands in the
        // column named above the table.
        for (bool b : {HasSelectionRange(pi), CanCopyRange(pi), CanCutRange(pi), EnableForEffects(pi, &fx),
                       EnableForStereoSplit(pi, &split), EnableForWaveWithLength(pi, &length, true),
                       IsMidiProjectOrSelection(pi)})
            got += b ? '1' : '0';
        EXPECT_EQ(got, expected[row]) << kStates[row].name;
        // Column 3 is EnableForEffects; the menu item must show the same answer as the return
        // value.
        EXPECT_EQ(fx.enabled, got[3] == '1') << kStates[row].name;
        EXPECT_EQ(CountSelectedObjects(pi, false, false), counts[row][0]) << kStates[row].name;
        EXPECT_EQ(CountSelectedObjects(pi, true, false), counts[row][1]) << kStates[row].name;
        EXPECT_EQ(CountSelectedObjects(pi, false, true), counts[row][2]) << kStates[row].name;
    }
    // While recording no effect and no split is offered.
    svc::recordui::Patch().GetRecordState = [] { return 1u; };
    // Row 1, the wave with a range, passed both checks in the loop above, so the refusals here can
    // come only from the record state.
    Fixture f(kStates[1]);
    // A null command record is allowed: the check then only answers.
    EXPECT_FALSE(EnableForEffects(f.pi.pi, nullptr));
    EXPECT_FALSE(EnableForStereoSplit(f.pi.pi, nullptr));
}

TEST_F(DocCommandTest, RefusalsSayWhy) {
    EnsureDocCommandStrings();
    struct Row {
        const char* name;
        // A copy of a kStates row; the row's own name here says what the case is about, which may
        // differ from the state's name.
        State state;
        bool acceptView;
        bool editable;         // RequireEditableWaveProject
        int32_t editableText;  // its message, 0 none
        bool destructive;      // CanEditDestructively (message, objects not checked)
        int32_t destructiveText;
    };
    const Row rows[] = {
        {"wave", kStates[1], false, true, 0, true, 0},
        {"readOnly", kStates[2], false, false, 21369, false, 21369},
        // 0x20 is read-only too, although it is not 0x10.
        {"notDestructive", kStates[3], false, false, 21369, false, 21369},
        {"midi", kStates[5], false, false, 19143, false, 19143},
        {"vip", kStates[7], false, false, 21254, true, 0},
        {"viewAccepted", kStates[10], true, true, 0, true, 0},
        {"viewRefused", kStates[10], false, false, 21254, true, 0},
        {"midiSelection", kStates[9], true, false, 19143, true, 0},
    };
    for (const Row& r : rows) {
        Fixture f(r.state);
        {
            // The inner block ends this recorder before the next one is made, so each message
            // count belongs to one call.
            RecordingUser user;
            EXPECT_EQ(RequireEditableWaveProject(f.pi.pi, r.acceptView), r.editable) << r.name;
            ASSERT_EQ(user.boxes.size(), r.editableText ? 1u : 0u) << r.name;
            if (r.editableText) {
                EXPECT_EQ(user.boxes[0].text, LoadResString(r.editableText, "?")) << r.name;
            }
        }
        RecordingUser user;
        EXPECT_EQ(CanEditDestructively(f.pi.pi, true, false), r.destructive) << r.name;
        ASSERT_EQ(user.boxes.size(), r.destructiveText ? 1u : 0u) << r.name;
        if (r.destructiveText) {
            EXPECT_EQ(user.boxes[0].text, LoadResString(r.destructiveText, "?")) << r.name;
        }
    }
    // A VIP whose selected object plays a protected file refuses with 605, and so does the
    // check of all its sources; with the objects-too flag a VIP is refused without a word.
    Fixture f(kStates[7]);
    // Objects 0 and 1 are selected and both play this project, so changing it after construction
    // is enough to turn the selection into one with a protected source.
    f.source.pi->pi_Format = kSdkFile;
    f.source.pi->pi_State = kPsReadOnlySources;
    RecordingUser user;
    EXPECT_FALSE(CanEditDestructively(f.pi.pi, true, false));
    EXPECT_FALSE(RequireNoReadOnlySources(f.pi.pi));
    EXPECT_FALSE(CanEditDestructively(f.pi.pi, true, true));
    // Three refusals but two boxes: the call with the objects-too flag adds none.
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[0].text, LoadResString(605, "?"));
}

TEST_F(DocCommandTest, SelectionAccessorsWalkTracksInOrder) {
    Fixture f(kStates[7]);  // objects 0 (track 0, selected), 1 (track 1, selected), 2 (track 0)
    ProjektInfo* pi = f.pi.pi;
    PlayListEntry* first = GetFirstSelectedObject(pi);
    // Object 0 is the earliest selected one on track 0, where the walk begins.
    EXPECT_EQ(first, f.objects[0]);
    EXPECT_EQ(GetNextSelectedObject(pi, first), f.objects[1]);  // over the track boundary
    EXPECT_EQ(GetNextSelectedObject(pi, f.objects[1]), nullptr);
    // Objects 0 and 1 are selected, with lengths 500 and 600. Object 2 is longer, but it is not
    // selected and does not count.
    EXPECT_EQ(GetLongestSelectedObjectLength(pi), 600);
    f.objects[2]->ple_Flags |= kPleSelected;
    // Track 0 is finished before track 1 is entered, so object 2 now comes between objects 0 and
    // 1, although it was created last and starts later than object 1.
    EXPECT_EQ(GetNextSelectedObject(pi, first), f.objects[2]);
    EXPECT_EQ(GetLongestSelectedObjectLength(pi), 700);
    // The current track's selected object comes first.
    ASSERT_EQ(OnSetCurrentTrackMessage(pi, 1), 1);
    // Starts as an impossible index, so the check for 1 below proves that the call filled it in.
    int32_t track = -1;
    // In the plain walk object 0 would be first; the object on the current track is preferred.
    EXPECT_EQ(FindObjectForSourceEdit(pi, &track), f.objects[1]);
    EXPECT_EQ(track, 1);
    // Message 1172: only a valid index other than the current track changes it.
    for (intptr_t bad : {intptr_t(1), intptr_t(-1), intptr_t(2)}) {
        // The index travels as an unsigned message parameter, so -1 arrives as a huge value. 2 is
        // the first index past the two tracks, and 1 is the track already current.
        OnSetCurrentTrackMessage(pi, uintptr_t(bad));
        EXPECT_EQ(GetCurrentTrack(pi), 1) << bad;
    }
    OnSetCurrentTrackMessage(pi, 0);
    EXPECT_EQ(GetCurrentTrack(pi), 0);

    Fixture wave(kStates[0]);
    EXPECT_EQ(GetFirstSelectedObject(wave.pi.pi), nullptr);
    wave.pi.pi->pi_ActiveDisplay = -1;
    // An active display of -1 counts as pane 0, so callers get a usable index.
    EXPECT_EQ(GetActivePane(wave.pi.pi), 0);
    EXPECT_EQ(GetFirstSelectedObject(nullptr), nullptr);
}

TEST_F(DocCommandTest, SingleChannelProcessingNeedsStereo) {
    // The view's answer follows the channels of the wave it plays and not its own track, so the
    // next step changes the source.
    Fixture view(kStates[10]);
    EXPECT_TRUE(CanProcessSingleChannel(view.pi.pi));
    view.source.Track(0)->si_Channels = 1;  // a view of a mono wave project
    EXPECT_FALSE(CanProcessSingleChannel(view.pi.pi));
    Fixture vip(kStates[6]);
    // This VIP has no selection at all and still passes.
    EXPECT_TRUE(CanProcessSingleChannel(vip.pi.pi));
    Fixture wave(kStates[0]);
    wave.pi.Track(0)->si_Channels = 1;
    EXPECT_FALSE(CanProcessSingleChannel(wave.pi.pi));
}

TEST_F(DocCommandTest, PlayFlagsMarkUnselectedOrAllButOne) {
    // Objects 0 and 1 are selected and object 2 is not. The three masks are, in order, the mark
    // for objects left out, the mark chosen by edit bit 0x1 and the mark chosen by edit bit 0x2.
    Fixture f(kStates[7]);
    ProjektInfo* pi = f.pi.pi;
    f.objects[0]->ple_EditState = 0x1;  // B goes here
    f.objects[2]->ple_EditState = 0x2 | 0x8000;  // C here; the old mark goes
    EXPECT_EQ(SetObjectPlayFlags(pi, 0x4000, 0x8000, 0x10000, nullptr), 1);
    // Selected, so no 0x4000; bit 0x1 brings 0x8000. The edit bits themselves are kept.
    EXPECT_EQ(f.objects[0]->ple_EditState, 0x1u | 0x8000);
    // 0x1C000 is 0x4000, 0x8000 and 0x10000 together, so this says that the object carries none of
    // the three marks.
    EXPECT_EQ(f.objects[1]->ple_EditState & 0x1C000u, 0u);
    // Not selected, so it gets 0x4000, and bit 0x2 adds 0x10000. The 0x8000 it started with is
    // gone, because old marks are cleared before new ones count.
    EXPECT_EQ(f.objects[2]->ple_EditState, 0x2u | 0x4000 | 0x10000);
    EXPECT_EQ(SetObjectPlayFlags(pi, 0x4000, 0x8000, 0x10000, nullptr), 0);  // nothing changed
    // With an object given, the selection no longer matters: all objects except that one get the
    // first mark, even the selected object 0. The zero for the second mask also takes away its
    // 0x8000.
    EXPECT_EQ(SetObjectPlayFlags(pi, 0x4000, 0, 0, f.objects[1]), 1);
    EXPECT_EQ(f.objects[1]->ple_EditState & 0x1C000u, 0u);
    EXPECT_EQ(f.objects[0]->ple_EditState, 0x1u | 0x4000);
    // Three zero masks only clear; the result is 1 because marks were there to remove.
    EXPECT_EQ(SetObjectPlayFlags(pi, 0, 0, 0, nullptr), 1);
    for (PlayListEntry* o : f.objects) EXPECT_EQ(o->ple_EditState & 0x1C000u, 0u);
}

// The document of a project record, to send commands through its route.
struct DocOf {
    // The record is borrowed. It must outlive this helper, and the destructor detaches it, so the
    // document is destroyed without a project that belongs to the test.
    explicit DocOf(ProjektInfo* pi) { doc.m_Projekt = pi; }
    ~DocOf() { doc.m_Projekt = nullptr; }
    // Asks the document for the state of a menu item. An id that nobody on the route takes fails
    // the test here, so the returned state was set by a handler.
    ui::CmdUI Update(UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        EXPECT_TRUE(doc.OnCmdMsg(id, ui::kCommandUpdate, &cmd)) << id;
        return cmd;
    }
    // Code 0 is the command itself rather than a state request; the result tells whether the route
    // took it.
    bool Run(UINT id) { return doc.OnCmdMsg(id, 0, nullptr); }
    CKor4Doc doc;
};

TEST_F(DocCommandTest, UndoAndRedoStates) {
    struct Row {
        const char* name;
        int32_t kind;
        // The same three columns serve both kinds: a wave row fills all of them, while a VIP row
        // leaves action at 0 because it is not written to the record.
        int32_t count, index, action;  // wave: entries, index, state; VIP: copies, index
        uint32_t state;
        bool vipUndoOn;
        bool undo, redo;
    };
    const Row rows[] = {
        {"waveNone", 1, 0, 0, 0, 0, true, false, false},
        {"waveOneEntryState1", 1, 1, 0, 1, 0, true, false, true},
        {"waveOneEntryState2", 1, 1, 0, 2, 0, true, true, false},
        {"waveMiddle", 1, 3, 1, 4, 0, true, true, true},
        {"vipNewest", 2, 3, 0, 0, 0, true, true, false},
        {"vipOldest", 2, 3, 2, 0, 0, true, false, true},
        {"vipCrossfadeEditor", 2, 3, 0, 0, 0x20000, true, false, false},
        {"vipUndoOff", 2, 3, 1, 0, 0, false, false, false},
    };
    for (const Row& r : rows) {
        // Written afresh for every row, so the "2" of the last row cannot leak into another. The
        // two values differ in the lowest bit alone, which is the one that turns the VIP undo on.
        plat::IniWriteString(ini_.c_str(), "Factors", "UndoFlags", r.vipUndoOn ? "3" : "2");
        TestProject p(r.kind, 1, 1000);
        if (r.kind == kProjektWave) {
            p.pi->pi_WaveUndoCount = r.count, p.pi->pi_WaveUndoIndex = r.index, p.pi->pi_WaveUndoAction = r.action;
        } else {
            // The index counts back from the newest copy. With 3 copies, index 0 can only be
            // undone, and index 2, the oldest, can only be redone.
            p.pi->pi_UndoCount = r.count, p.pi->pi_UndoIndex = r.index;
        }
        p.pi->pi_State = r.state;
        DocOf d(p.pi);
        EXPECT_EQ(d.Update(32968).enabled, r.undo) << r.name;
        EXPECT_EQ(d.Update(32969).enabled, r.redo) << r.name;
        // These two commands depend on the project kind alone: they stay enabled for a VIP even in
        // the crossfade editor and with its undo switched off.
        EXPECT_EQ(d.Update(33046).enabled, r.kind == kProjektVip) << r.name;
        EXPECT_EQ(d.Update(33383).enabled, r.kind == kProjektVip) << r.name;
    }
}

TEST_F(DocCommandTest, SnapAndGridSwitches) {
    TestProject p(kProjektVip, 1, 100000);
    p.pi->pi_Tempo = 120.0;
    DocOf d(p.pi);
    // A reference into the record, so every later check sees the values left by the latest
    // command.
    const ProjektSnap& snap = p.pi->pi_Snap;
    ASSERT_TRUE(d.Run(33980));  // "Grid / Bars": one beat
    // At 120 beats a minute a beat lasts half a second, which is 22050 samples at 44100 a second.
    EXPECT_EQ(snap.ps_GridSpacing, 22050.0);
    EXPECT_EQ(snap.ps_SnapMode, 3);
    EXPECT_TRUE(d.Update(33980).checked);
    EXPECT_TRUE(d.Update(33048).checked);
    EXPECT_TRUE(d.Update(32945).checked);
    EXPECT_FALSE(d.Update(32944).checked);

    p.pi->pi_RangeInfo.ri_Left = 1000, p.pi->pi_RangeInfo.ri_Right = 1500;
    ASSERT_TRUE(d.Run(33979));  // "Range"
    // The range from 1000 to 1500 is 500 long, and its length becomes the spacing. The origin is
    // the left edge modulo the spacing: 1000 is a whole multiple of 500, so it is 0.
    EXPECT_EQ(snap.ps_GridSpacing, 500.0);
    EXPECT_EQ(snap.ps_GridOrigin, 0);
    EXPECT_TRUE(d.Update(33979).checked);
    EXPECT_FALSE(d.Update(33980).checked);
    p.pi->pi_RangeInfo.ri_Left = 1200, p.pi->pi_RangeInfo.ri_Right = 1700;
    d.Run(33979);
    // 1200 modulo 500 leaves 200; the grid lines fall on 200, 700, 1200 and 1700, so both edges of
    // the range lie on them.
    EXPECT_EQ(snap.ps_GridOrigin, 200);

    // No range: said, the grid stays, the mode is set anyway.
    d.Run(33978);
    // Left equal to right is an empty range, which the command treats as none.
    p.pi->pi_RangeInfo.ri_Right = p.pi->pi_RangeInfo.ri_Left;
    {
        RecordingUser user;
        d.Run(33979);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].text, LoadResString(21266, "?"));
    }
    EXPECT_EQ(snap.ps_GridSpacing, 500.0);
    // The mode is now that of the range grid, 2, although the spacing is still the one from the
    // earlier range.
    EXPECT_EQ(snap.ps_SnapMode, 2);

    d.Run(33048);
    EXPECT_TRUE(d.Update(32944).checked);
    EXPECT_FALSE(d.Update(33047).checked);
    d.Run(33047);
    EXPECT_TRUE(d.Update(33047).checked);

    // Auto crossfade, fix vertically, the lasso.
    d.Run(33050);
    EXPECT_EQ(p.pi->pi_AutoFades, 1);
    EXPECT_TRUE(d.Update(33049).checked);
    EXPECT_FALSE(d.Update(33051).checked);
    d.Run(32881);
    EXPECT_TRUE(d.Update(32881).checked);
    EXPECT_TRUE(d.Update(33041).enabled);
    d.Run(33041);
    // The command only leaves a request in this global; while it is pending the menu item is
    // greyed, so it cannot be asked for twice.
    EXPECT_EQ(ObjectLassoRequested, 1);
    EXPECT_FALSE(d.Update(33041).enabled);
    // The request is global and would otherwise outlast this test.
    ObjectLassoRequested = 0;

    // Auto crossfade and the lasso are refused for a wave project.
    TestProject wave(kProjektWave, 1, 1000);
    DocOf w(wave.pi);
    EXPECT_FALSE(w.Update(33049).enabled);
    EXPECT_FALSE(w.Update(33041).enabled);
}

TEST_F(DocCommandTest, TimeCodeUnitsFollowTheSyncFrameRate) {
    struct Row {
        int32_t syncType, unit, frames;
    };
    // Sync types 0 and 9 have no unit of their own and fall back to unit 13 with 25 frames, the
    // same as type 4.
    const Row rows[] = {{2, 16, 30}, {3, 14, 30}, {4, 13, 25}, {5, 12, 24}, {6, 15, 30}, {0, 13, 25}, {9, 13, 25}};
    TestProject p(kProjektWave, 1, 1000);
    DocOf d(p.pi);
    // Both are globals shared with other tests; they are put back at the end.
    const int32_t savedType = Settings.SyncSMPTEType, savedRate = SmpteFrameRate;
    for (const Row& r : rows)
        for (UINT id : {32886u, 32887u, 32888u}) {  // all three SMPTE items follow the sync rate
            Settings.SyncSMPTEType = r.syncType;
            // Cleared before every command, so the expected rate cannot be left over from the
            // previous round.
            SmpteFrameRate = 0;
            d.Run(id);
            EXPECT_EQ(p.pi->pi_TimeUnit, r.unit) << r.syncType << " " << id;
            EXPECT_EQ(SmpteFrameRate, r.frames) << r.syncType << " " << id;
            // The three items stand for one unit chosen by the sync type, so all of them are
            // checked whichever one was run.
            for (UINT smpte : {32886u, 32887u, 32888u}) EXPECT_TRUE(d.Update(smpte).checked);
            EXPECT_FALSE(d.Update(32884).checked);
        }
    d.Run(33505);  // time code with milliseconds
    EXPECT_EQ(SmpteFrameRate, 1000);
    d.Run(32884);  // samples: the frame value stays
    EXPECT_EQ(p.pi->pi_TimeUnit, 1);
    EXPECT_EQ(SmpteFrameRate, 1000);
    // Each pair is a command id and the time unit that it must store.
    const std::pair<UINT, int32_t> units[] = {{32885, 2}, {32889, 6}, {33152, 7}, {33586, 10}, {33587, 11}, {33673, 17}};
    for (auto [id, unit] : units) {
        d.Run(id);
        EXPECT_EQ(p.pi->pi_TimeUnit, unit);
        EXPECT_TRUE(d.Update(id).checked);
    }
    Settings.SyncSMPTEType = savedType;
    SmpteFrameRate = savedRate;
}

TEST_F(DocCommandTest, VipUnitReachesOnlySourcesThatShowedItsUnit) {
    Fixture f(kStates[7]);
    ProjektInfo* vip = f.pi.pi;
    TestProject other(kProjektWave, 1, 1000);
    // Moves object 2 to a second wave, so the VIP now plays two projects that can react
    // differently to a change of unit.
    f.objects[2]->ple_PI = other.pi;
    vip->pi_TimeUnit = 2;
    f.source.pi->pi_TimeUnit = 2;   // showed the VIP's unit: follows
    other.pi->pi_TimeUnit = 6;      // showed another: stays
    // Both waves go onto the global project list for the duration of the test.
    for (ProjektInfo* w : {f.source.pi, other.pi}) ListPushBack(&Global->sb_ProjektList, AsNode(w), &Global->sb_Projekts);
    SetTimeFormat(vip, 1, 0);
    EXPECT_EQ(f.source.pi->pi_TimeUnit, 1);
    EXPECT_EQ(other.pi->pi_TimeUnit, 6);
    // The explicit sync asks no question about the earlier unit: the wave that kept 6 above now
    // follows as well.
    SyncTimeUnitToSources(vip);
    EXPECT_EQ(other.pi->pi_TimeUnit, 1);
    // Taken off the list before the records are destroyed, or the global list would point at dead
    // projects.
    for (ProjektInfo* w : {f.source.pi, other.pi}) ListUnlink(AsNode(w), &Global->sb_Projekts);
}

TEST_F(DocCommandTest, LengthsSnapOntoTheBeatSubdivision) {
    TestProject p(kProjektVip, 1, 1000);
    p.pi->pi_Tempo = 120.0, p.pi->pi_TimeSigNum = 4;
    // A beat at this tempo is 22050 samples and the grid a quarter of it, 5512.5. 5512 and 5513.4
    // are less than one sample away and move onto it, 5500 is 12.5 away and stays, and 11025 is
    // already two steps.
    const std::pair<double, double> cases[] = {{5512, 5512.5}, {5500, 5500}, {11025, 11025}, {5513.4, 5512.5}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(SnapLengthToBeatGrid(p.pi, nullptr, in), out) << in;
    PlayListEntry o{};
    o.ple_Tempo = 60.0f;  // its own tempo: a beat of 44100, grid 11025
    // 11024.5 is half a sample below one grid step at the object's tempo. At the project's tempo
    // the step would be 5512.5, so this line also relies on o being passed.
    EXPECT_DOUBLE_EQ(SnapLengthToBeatGrid(p.pi, &o, 11024.5), 11025.0);
    p.pi->pi_Tempo = 0;
    // A tempo of 0 gives no beat length, so the value comes back unchanged.
    EXPECT_DOUBLE_EQ(SnapLengthToBeatGrid(p.pi, nullptr, 5512), 5512.0);
    EXPECT_DOUBLE_EQ(SnapLengthToBeatGrid(nullptr, nullptr, 5512), 5512.0);  // no tempo without a project
}

TEST_F(DocCommandTest, RecordTimeCommandsAreGreyedAndSwallowedWhileRecording) {
    TestProject p(kProjektWave, 1, 1000);
    DocOf d(p.pi);
    EXPECT_TRUE(d.Update(32884).enabled);
    uint32_t state = 1;
    static uint32_t* g_state = nullptr;
    // The replacement function has no captures, so it reads the local state through this static
    // pointer; changing state below then changes the answer at once.
    g_state = &state;
    svc::recordui::Patch().GetRecordState = [] { return *g_state; };
    // 32934 is on the list and no handler of the document takes it: refused all the same.
    EXPECT_FALSE(d.Update(32934).enabled);
    // Run reports the command as taken, although no handler acts on it, so it is not passed on
    // while recording.
    EXPECT_TRUE(d.Run(32934));
    EXPECT_TRUE(d.Update(32884).enabled);  // not on the list
    state = 2;                             // record-ready only
    EXPECT_FALSE(RecordingNow());
    EXPECT_TRUE(IsRecordTimeCommand(57625));
    EXPECT_FALSE(IsRecordTimeCommand(57626));
    EXPECT_FALSE(IsRecordTimeCommand(57603));  // "Save Project"
}

TEST(CdLogTest, NestedOpensShareOneAppendedFile) {
    const std::string dir = apptest::MakeTempDir();
    CdLog log;
    log.m_Path = dir + "cd.log";
    // Existing content, so the checks below can show that opening appends and does not truncate.
    apptest::WriteAll(log.m_Path, "earlier session\r\n");
    ASSERT_EQ(log.Open("a.toc"), 1);
    ASSERT_EQ(log.Open("b.toc"), 1);
    // The second Open does not start a new file; it only raises the count of opens that have to be
    // closed.
    EXPECT_EQ(log.Nesting(), 2);
    log.Report(2, "write error");
    // Kind 7 writes nothing, unlike kind 2, whose text is set under an "ERROR:" line.
    log.Report(7, "ignored");
    // Undoes one of the two opens, so the log must still be open afterwards.
    EXPECT_EQ(log.Close(0), 1);
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(log.Close(0), 1);
    EXPECT_FALSE(log.IsOpen());
    // With nothing open, Close does nothing and answers 0.
    EXPECT_EQ(log.Close(0), 0);
    const std::string text = apptest::ReadAll(log.m_Path);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the old text still leads the file.
    EXPECT_EQ(text.rfind("earlier session\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("File a.toc:"), std::string::npos);
    EXPECT_NE(text.find("ERROR:\r\nwrite error\r\n"), std::string::npos);
    EXPECT_EQ(text.find("ignored"), std::string::npos);
    ASSERT_EQ(log.Open("c.toc"), 1);
    EXPECT_EQ(log.Close(1), 1);  // forced: closed at once
    EXPECT_FALSE(log.IsOpen());
    std::filesystem::remove_all(dir);
}

TEST(KeyClassesTest, EditKeysAreDigitsAndNumberSigns) {
    // The ends of the ranges 48 to 57 and 96 to 105 are tried here, and 47 and 106, just outside
    // them, are refused below. 58 follows the first range and is accepted too.
    for (UINT k : {48u, 57u, 96u, 105u, 43u, 44u, 45u, 46u, 58u, 107u, 109u, 187u, 189u}) EXPECT_TRUE(IsEditKey(k)) << k;
    for (UINT k : {47u, 65u, 106u, 188u, 190u}) EXPECT_FALSE(IsEditKey(k)) << k;
    EXPECT_TRUE(IsLetterKey('a'));
    EXPECT_TRUE(IsLetterKey('Z'));
    EXPECT_FALSE(IsLetterKey('0'));
}

}  // namespace

namespace {

TEST_F(DocCommandTest, MonitoringThroughThePunchNeedsAllFourConditions) {
    Fixture vip(kStates[6]), view(kStates[10]);
    // Static, so the two replacement functions can read them without captures; each row sets both
    // before it asks.
    static uint32_t record = 0, punch = 0;
    svc::recordui::Patch().GetRecordState = [] { return record; };
    svc::recordui::Patch().GetPunchState = [] { return punch; };
    const int32_t savedFlags = Settings.Flags;
    struct Row {
        bool punchIn;
        uint32_t record, punch;
        bool active;
    };
    // The last three rows each break one condition and keep the other two: the punch-in flag, the
    // record state, the punch state. The fourth condition, that the project is no view, is checked
    // in every row.
    const Row rows[] = {
        {true, 1, 0x4, true}, {true, 2, 0x2, true},  // recording or record-ready
        {false, 1, 0x4, false}, {true, 0, 0x4, false}, {true, 1, 0x1, false},
    };
    for (const Row& r : rows) {
        // Only bit 0x4 is changed, so the other settings keep the values they had before the test.
        Settings.Flags = r.punchIn ? (savedFlags | 0x4) : (savedFlags & ~0x4);
        record = r.record, punch = r.punch;
        EXPECT_EQ(IsVipMonitoringActive(vip.pi.pi), r.active) << r.record << " " << r.punch;
        EXPECT_FALSE(IsVipMonitoringActive(view.pi.pi)) << "never for a view";
    }
    Settings.Flags = savedFlags;
}

TEST_F(DocCommandTest, BusTracksAfterATrackAreCountedFromZero) {
    TestProject p(kProjektVip, 6, 1000);
    // Tracks 1, 3 and 4 of the six become buses; 0, 2 and 5 stay ordinary tracks.
    for (int32_t t : {1, 3, 4}) TrackBusFlags(p.Track(t)) |= kBusIsBus;
    // Each row is a track, a count and the expected bus. After track 0 come the buses 1, 3 and 4,
    // so count 1 gives 3. The starting track itself is left out: from bus 1, count 0 gives 3. Too
    // large or negative counts give -1.
    const int32_t cases[][3] = {{0, 0, 1}, {0, 1, 3}, {0, 2, 4}, {0, 3, -1}, {1, 0, 3}, {4, 0, -1}, {0, -1, -1}};
    for (auto& c : cases) EXPECT_EQ(FindBusTrackAfter(p.pi, c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST_F(DocCommandTest, CursorPositionInThePaneOfTheLocatorPopup) {
    TestProject p(kProjektWave, 1, 100000);
    // Starts with a real range, so the next checks show that setting the cursor collapses it: both
    // edges move to 70000.
    p.pi->pi_RangeInfo.ri_Left = 10, p.pi->pi_RangeInfo.ri_Right = 500;
    SetCursorPosition(p.pi, 70000, -1);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 70000);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 70000);
    // A reference to the pane's live state, read after the cursor was set; the position must have
    // been brought into its visible part.
    const PaneView& pv = p.Track(0)->si_Panes[0];
    pv.pv_VisibleStart <= 70000 && 70000 <= pv.pv_VisibleEnd ? SUCCEED() : ADD_FAILURE() << "the pane shows it";
    GotoPositionInActivePane(p.pi, 123);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 123);
    EXPECT_EQ(GetActivePane(p.pi), 0);
}

}  // namespace
