// The document's object, source, range, CD, render and window commands in the running program:
// colour swatches and their target, shifted duplicates, nudges through a stand-in of the object
// editor, the source range of destructive editing, Clear through a VIP view, the noise print's
// refusal, the single-channel switches, CD markers with their undo steps, the popup dispatcher,
// zoom set-ups and the float export read back by soxi. Later subsystems are stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "ProgramVipFixture.h"
#include "app/doc/DocFamilies.h"
#include "app/frame/FrameCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "cd/CdMarkers.h"
#include "controls/services/EditUiService.h"
#include "controls/services/PartnerService.h"
#include "controls/services/VideoUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "edit/ObjectCommands.h"
#include "edit/Peak.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "engine/mixdown/Freeze.h"
#include "engine/devices/EngineState.h"
#include "core/RecordParts.h"
#include "mixer/window/MixerSnapshots.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "project/WavTestEnv.h"
#include "core/FileNames.h"
#include "view/MarkedRange.h"
#include "view/OpenFiles.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

constexpr int32_t kRate = 44100;

using apptest::FindOpenProject;
using apptest::ObjectAt;
using apptest::UndoCopies;

int32_t ObjectCount(SampleInfo* si) {
    int32_t n = 0;
    for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o)) ++n;
    return n;
}

int32_t CountProjects() {
    int32_t n = 0;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* p = ListFirst(list); p; p = ListNext(p)) ++n;
    return n;
}

std::string NewestUndoName(ProjektInfo* pi) {
    ProjektInfo* copy = GetUndoCopy(pi, 0);
    const std::string name = copy ? copy->pi_UndoName : "";
    return name.substr(0, name.find('\t'));  // the time follows
}

std::string Out(const std::string& command) {
    std::string text;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        pclose(p);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class ProgramDocFamilyTest : public apptest::ProgramVipFixture {
protected:
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        SetNudgeHook(nullptr);
        CurrentPopupContext() = PopupContext{};
        ProgramVipFixture::TearDown();
    }
    void Quietly() {
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    void OpenVip(const std::string& tracks, int32_t frames = kRate * 4) {
        ProgramVipFixture::OpenVip(tracks, frames);
        if (HasFatalFailure()) return;
        Quietly();
    }
    // The program started quietly with a 20000-sample mono wave project opened from dir_.
    ProjektInfo* StartWithWave(const char* name) {
        const std::string wav = dir_ + name;
        apptest::WriteWav(wav, 20000, 100);
        UseVirtualDevice();
        Start();
        Quietly();
        ProjektInfo* wave = OpenFileByPath(wav.c_str(), 1, 1, nullptr, nullptr, 0);
        Pump();
        return wave;
    }
    void Range(ProjektInfo* pi, int32_t a, int32_t b, int32_t track = -1) {
        MarkedRange r = pi->pi_RangeInfo;
        r.ri_Left = a, r.ri_Right = b;
        r.ri_StartChannel = r.ri_EndChannel = track;
        ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    }
    void Select(std::initializer_list<PlayListEntry*> objects) {
        DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
        for (PlayListEntry* o : objects) SetObjectSelected(pi_, o, 1);
    }
    apptest::RecordingUser user_;
    UserServices* previous_ = nullptr;
};

// Each swatch sets its colour as the background; with the target switch on, only the foreground
// takes it. One "Object Color" undo step per choice.
TEST_F(ProgramDocFamilyTest, ColourSwatchesFollowTheTargetSwitch) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n1 1 40000 70000 0 30000\n");
    SampleInfo* lead = FirstTrack(pi_);
    PlayListEntry* a = ObjectAt(lead, 0);
    PlayListEntry* b = ObjectAt(lead, 1);
    Select({a});
    const uint32_t bBack = b->ple_BackColor, aWave = a->ple_WaveColor;
    struct Case {
        UINT id;
        uint32_t colour;
    };
    for (const Case& c : {Case{33110, 0x000000}, Case{33116, 0x0000FF}, Case{33119, 0xF0FBFF}, Case{33129, 0xFF00FF}}) {
        const int32_t copies = UndoCopies(pi_);
        Menu(c.id);
        EXPECT_EQ(a->ple_BackColor, c.colour) << c.id;
        EXPECT_EQ(a->ple_WaveColor, aWave) << c.id;
        EXPECT_EQ(b->ple_BackColor, bBack) << "not selected";
        EXPECT_EQ(UndoCopies(pi_), copies + 1);
        EXPECT_EQ(NewestUndoName(pi_), "Object Color");
    }
    EXPECT_FALSE(Update(33131).checked);
    Menu(33131);
    EXPECT_TRUE(Update(33131).checked);
    Menu(33126);  // 0xFF0000
    EXPECT_EQ(a->ple_WaveColor, 0xFF0000u);
    EXPECT_EQ(a->ple_BackColor, 0xFF00FFu) << "the background stays";
    Menu(33131);
    EXPECT_EQ(GetColourTarget(), 0);
}

// The copy lies one fifth of the longest selected object later, selected in place of its
// original; an object of length 4 is copied onto itself.
TEST_F(ProgramDocFamilyTest, DuplicateShiftsByAFifthOfTheLongestSelectedObject) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 1000 0 1000\nTrack 2 \"Bass\"\n1 2 5000 5004 0 4\n");
    SampleInfo* lead = FirstTrack(pi_);
    SampleInfo* bass = TrackAt(pi_, 1);
    struct Case {
        SampleInfo* track;
        int32_t start, end, shift;
    };
    for (const Case& c : {Case{lead, 0, 1000, 200}, Case{bass, 5000, 5004, 0}}) {
        Select({ObjectAt(c.track, 0)});
        const int32_t copies = UndoCopies(pi_);
        SendCommand(33132);
        ASSERT_EQ(ObjectCount(c.track), 2);
        PlayListEntry* original = ObjectAt(c.track, 0);
        PlayListEntry* copy = ObjectAt(c.track, 1);
        EXPECT_EQ(original->ple_StartZeit, c.start);
        EXPECT_EQ(copy->ple_StartZeit, c.start + c.shift);
        EXPECT_EQ(copy->ple_EndZeit, c.end + c.shift);
        EXPECT_FALSE(original->ple_Flags & kPleSelected);
        EXPECT_TRUE(copy->ple_Flags & kPleSelected);
        EXPECT_EQ(UndoCopies(pi_), copies + 1);
        EXPECT_EQ(NewestUndoName(pi_), "Duplicate objects");
    }
    DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
    int32_t copies = UndoCopies(pi_);
    EXPECT_EQ(DuplicateSelectedObjectsShifted(pi_), 0) << "nothing selected";
    EXPECT_EQ(UndoCopies(pi_), copies);

    // The pool fails at the second copy: the first copy goes again, the selection stays.
    Select({ObjectAt(lead, 0), ObjectAt(bass, 0)});
    static int taken = 0;
    taken = 0;
    g_DuplicateRecords.Take = [](const char* file, int32_t line) {
        return ++taken == 1 ? CreatePlayListEntry(file, line) : nullptr;
    };
    EXPECT_EQ(DuplicateSelectedObjectsShifted(pi_), 0);
    g_DuplicateRecords.Take = nullptr;
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(ObjectCount(lead), 2) << "as before";
    EXPECT_EQ(ObjectCount(bass), 2);
    EXPECT_TRUE(ObjectAt(lead, 0)->ple_Flags & kPleSelected);
    EXPECT_TRUE(ObjectAt(bass, 0)->ple_Flags & kPleSelected);
    EXPECT_EQ(UndoCopies(pi_), copies) << "no undo step";
}

// Nudges go to the object editor's operation with their base id and variant; the undo step is
// named by what changed, and a volume step records one even when nothing changed.
TEST_F(ProgramDocFamilyTest, NudgesRunTheObjectEditorsStepAndNameTheirUndoStep) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    Select({ObjectAt(FirstTrack(pi_), 0)});
    SetNudgeHook(nullptr);
    EXPECT_FALSE(Update(33390).enabled) << "without the nudge operation";
    static std::vector<std::pair<UINT, int32_t>> calls;
    static int32_t changes = 0;
    calls.clear();
    SetNudgeHook([](ProjektInfo*, UINT base, int32_t variant, int32_t) {
        calls.push_back({base, variant});
        return changes;
    });
    EXPECT_TRUE(Update(33390).enabled);
    struct Case {
        UINT id, base;
        int32_t variant, changed;
        const char* undo;
    };
    const Case cases[] = {
        {33390, 33390, 0, kNudgePosition, "Move Objects"},
        {33408, 33390, 1, kNudgePosition, "Move Objects"},
        {33392, 33392, 0, kNudgeStart, "Move Object Start"},
        {33403, 33385, 1, kNudgeEnd, "Move Object End"},
        {33386, 33386, 0, kNudgeStartOffset | kNudgeStart, "Change Object FadeIn"},
        {33389, 33389, 0, kNudgeEndOffset | kNudgeStartOffset, "Change Object FadeOut"},
        {33920, 33920, 0, 0, "Change Object Volume"},
    };
    for (const Case& c : cases) {
        calls.clear();
        changes = c.changed;
        const int32_t copies = UndoCopies(pi_);
        SendCommand(c.id);
        ASSERT_EQ(calls.size(), 1u) << c.id;
        EXPECT_EQ(calls[0], (std::pair<UINT, int32_t>{c.base, c.variant})) << c.id;
        EXPECT_EQ(UndoCopies(pi_), copies + 1) << c.id;
        EXPECT_EQ(NewestUndoName(pi_), c.undo) << c.id;
    }
    changes = 0;
    const int32_t copies = UndoCopies(pi_);
    SendCommand(33391);
    EXPECT_EQ(UndoCopies(pi_), copies) << "a move that changed nothing records nothing";
    pi_->pi_State |= 0x20000;
    EXPECT_FALSE(Update(33390).enabled) << "crossfade editor mode";
    pi_->pi_State &= ~0x20000u;
}

// The source range follows the VIP range through the object's offset and stretch, limited to
// the source; the object's own span becomes the newest entry of the source's range history.
TEST_F(ProgramDocFamilyTest, SourceRangeOfAnObjectAndDestructiveEditing) {
    OpenVip("Track 1 \"Lead\"\n1 1 20000 80000 10000 70000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    ProjektInfo* source = o->ple_PI;
    ASSERT_NE(source, nullptr);
    struct Case {
        float stretch;
        int32_t a, b, left, right;
    };
    const Case cases[] = {
        {1.0f, 30000, 40000, 20000, 30000},
        {2.0f, 30000, 40000, 40000, 60000},
        {1.0f, 5000, 9000, 0, 0},                          // before the source start: from 0
        {1.0f, 30000, 900000, 20000, kRate * 4},          // limited to the source length
    };
    const float stretch = o->ple_Stretch;
    for (const Case& c : cases) {
        o->ple_Stretch = c.stretch;
        SelectObjectSourceRange(source, c.a, c.b, o);
        EXPECT_EQ(source->pi_RangeInfo.ri_Left, c.left) << c.a << " x" << c.stretch;
        EXPECT_EQ(source->pi_RangeInfo.ri_Right, c.right) << c.b << " x" << c.stretch;
        EXPECT_EQ(source->pi_RangeInfo.ri_StartChannel, 0);
        EXPECT_EQ(source->pi_RangeInfo.ri_EndChannel, TrackCount(source) - 1);
        EXPECT_EQ(source->pi_RangeHistory[0].ri_Left, int32_t(10000 * c.stretch));
        EXPECT_EQ(source->pi_RangeHistory[0].ri_Right, int32_t(70000 * c.stretch));
    }
    o->ple_Stretch = stretch;

    // A loop past its end folds back into the loop for the history entry.
    o->ple_Flags |= kPleLoop;
    o->ple_LoopStart = 10000, o->ple_LoopEnd = 35000;
    SelectObjectSourceRange(source, 30000, 40000, o);
    EXPECT_EQ(source->pi_RangeHistory[0].ri_Left, 10000);
    EXPECT_EQ(source->pi_RangeHistory[0].ri_Right, 70000 - 2 * 25000) << "two whole loops back";
    o->ple_Flags &= ~uint32_t(kPleLoop);

    // The command: a range inside the object selects its source part in the source's window.
    Select({o});
    Range(pi_, 30000, 40000, 0);
    SendCommand(33366);
    EXPECT_NE(source->pi_Window, nullptr) << "the source opens in a window";
    EXPECT_EQ(source->pi_RangeInfo.ri_Left, 20000);
    EXPECT_EQ(source->pi_RangeInfo.ri_Right, 30000);
    // A range reaching past the object's end selects the object's whole source region.
    ActivateProjekt(pi_, 0);
    Pump();
    Range(pi_, 30000, 90000, 0);
    SendCommand(33366);
    EXPECT_EQ(source->pi_RangeInfo.ri_Left, 10000);
    EXPECT_EQ(source->pi_RangeInfo.ri_Right, 70000);
}

// "Get Noise Sample" needs the range inside the selected object: one sample more is refused
// with string 262 and nothing is made; inside, the noise print holds the source's part.
TEST_F(ProgramDocFamilyTest, NoiseSampleRefusesARangeOutsideTheObject) {
    OpenVip("Track 1 \"Lead\"\n1 1 20000 80000 10000 70000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    Select({o});
    Range(pi_, 20000, 80001, 0);
    const int32_t projects = CountProjects();
    EXPECT_TRUE(Update(33234).enabled);
    SendCommand(33234);
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_EQ(user_.texts[0], "The marked range is outside the selected object!");
    EXPECT_EQ(CountProjects(), projects);

    DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
    EXPECT_FALSE(Update(33234).enabled) << "a VIP needs a selected object";
    Select({o});
    Range(pi_, 30000, 31000, 0);
    ASSERT_TRUE(Update(33234).enabled);
    SendCommand(33234);
    EXPECT_EQ(user_.texts.size(), 1u);
    ProjektInfo* noise = nullptr;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n)->pi_SpecialKind == kSpecialNoiseSample) noise = FromNode<ProjektInfo>(n);
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->pi_Length, 1000);
    const std::vector<float> print = wavtest::TrackValues(FirstTrack(noise));
    const std::vector<float> song = wavtest::TrackValues(FirstTrack(o->ple_PI));
    ASSERT_GE(print.size(), 2u);
    EXPECT_EQ(print[0], song[2 * 20000]) << "from source position 20000";
    EXPECT_EQ(print[2], song[2 * 20001]);
}

// The left and right switches exclude each other and need a stereo source.
TEST_F(ProgramDocFamilyTest, SingleChannelSwitchesNeverBothOn) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    ProjektInfo* wave = ObjectAt(FirstTrack(pi_), 0)->ple_PI;
    ASSERT_TRUE(app_->ShowProjectWindow(wave));
    Pump();
    ASSERT_EQ(CurrentProjekt, wave);
    struct Step {
        UINT id;
        uint32_t flags;
    };
    for (const Step& s : {Step{33834, 0x800}, Step{33835, 0x1000}, Step{33834, 0x800}, Step{33834, 0}}) {
        SendCommand(s.id);
        EXPECT_EQ(wave->pi_Flags & 0x1800u, s.flags) << s.id;
        EXPECT_EQ(Update(33834).checked, (s.flags & 0x800) != 0);
        EXPECT_EQ(Update(33835).checked, (s.flags & 0x1000) != 0);
    }
    FirstTrack(wave)->si_Channels = 1;
    EXPECT_FALSE(Update(33834).enabled) << "mono";
    FirstTrack(wave)->si_Channels = 2;
}

// Each CD marker command sets its kind at the cursor with a "Create Marker" step; removing all
// records "Remove Marker"; "Remove Index" only for the chosen marker at the cursor.
TEST_F(ProgramDocFamilyTest, CdMarkersWithTheirUndoSteps) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 176400 0 176400\n");
    struct Case {
        UINT id;
        int32_t at;
        uint32_t flag;
    };
    for (const Case& c : {Case{33150, 44100 * 1, kMarkerCdTrack}, Case{33151, 44100 * 2, kMarkerCdSubIndex},
                          Case{33160, 44100 * 3, kMarkerCdPause}, Case{33875, 176400, kMarkerCdEnd}}) {
        Range(pi_, c.at, c.at);
        const int32_t copies = UndoCopies(pi_);
        Menu(c.id);
        bool found = false;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & c.flag) found = true;
        EXPECT_TRUE(found) << c.id;
        EXPECT_EQ(UndoCopies(pi_), copies + 1) << c.id;
        EXPECT_EQ(NewestUndoName(pi_), "Create Marker") << c.id;
    }
    // The locator's choice selects a marker; away from the cursor it cannot be removed.
    Range(pi_, 1000, 1000);
    EXPECT_FALSE(Update(33155).enabled);
    EXPECT_TRUE(Update(33157).enabled);
    const int32_t copies = UndoCopies(pi_);
    Menu(33157);
    EXPECT_EQ(CountCdMarkers(pi_, 0), 0);
    EXPECT_EQ(NewestUndoName(pi_), "Remove Marker");
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    EXPECT_FALSE(Update(33157).enabled);
}

}  // namespace

namespace {

// "Clear" on a wave file's VIP view zeroes the wave project's range through the view; the
// view's Undo brings the samples back.
TEST_F(ProgramDocFamilyTest, ClearOnAVipViewZeroesTheWaveProject) {
    svc::workspaces::Patch().IsVIPWorkspaceActive = [] { return 0; };
    const std::string wav = dir_ + "take.wav";
    apptest::WriteWav(wav, 20000, 100);
    UseVirtualDevice();
    Start({wav});
    Pump();
    ProjektInfo* view = nullptr;
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n)->pi_State & kPsVipView) view = FromNode<ProjektInfo>(n);
    ASSERT_NE(view, nullptr);
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    ASSERT_NE(wave, nullptr);
    const std::vector<float> before = wavtest::TrackValues(FirstTrack(wave));
    Range(view, 1000, 2000, 0);
    EXPECT_TRUE(Update(33296).enabled);
    SendCommand(33296);
    const std::vector<float> cleared = wavtest::TrackValues(FirstTrack(wave));
    ASSERT_EQ(cleared.size(), before.size());
    for (int i : {1000, 1550, 1999}) EXPECT_EQ(cleared[size_t(i)], 0.0f) << i;
    EXPECT_EQ(cleared[999], before[999]);
    EXPECT_EQ(cleared[2000], before[2000]);
    EXPECT_NE(before[1550], 0.0f);
    int32_t covered = 0;
    for (ListNode* n = ListFirst(&FirstTrack(view)->si_PlayList); n; n = ListNext(n))
        covered += FromNode<PlayListEntry>(n)->ple_EndZeit - FromNode<PlayListEntry>(n)->ple_StartZeit;
    EXPECT_EQ(covered, 20000) << "no gap in the view";
    SendCommand(32968);  // Undo
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), before);
}

// Item n of an undo-history popup on a wave project runs n + 1 undo steps.
TEST_F(ProgramDocFamilyTest, PopupDispatcherRunsNPlusOneUndoSteps) {
    ProjektInfo* wave = StartWithWave("take.wav");
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->pi_Kind, kProjektWave);
    std::vector<std::vector<float>> states = {wavtest::TrackValues(FirstTrack(wave))};
    for (int i = 0; i < 3; ++i) {
        Range(wave, 1000 * (i + 1), 1000 * (i + 1) + 500, 0);
        SendCommand(32870);  // Invert
        states.push_back(wavtest::TrackValues(FirstTrack(wave)));
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    CurrentPopupContext().kind = 1;
    CurrentPopupContext().project = wave;
    SendCommand(34601);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), states[1]) << "item 1: two steps back";
    CurrentPopupContext().kind = 2;
    SendCommand(34600);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), states[2]) << "redo item 0: one step";

    // Kind 0 indexes the position list only as far as it goes.
    CurrentPopupContext() = PopupContext{};
    CurrentPopupContext().kind = 0;
    CurrentPopupContext().positions = {100, 200};
    SendCommand(34601);
    EXPECT_EQ(wave->pi_RangeInfo.ri_Left, 200);
    CurrentPopupContext().kind = 0;
    CurrentPopupContext().positions = {100, 200};
    SendCommand(34600 + 450);
    EXPECT_EQ(wave->pi_RangeInfo.ri_Left, 200) << "beyond the list: nothing";
    EXPECT_TRUE(CurrentPopupContext().positions.empty()) << "the list is freed after a choice";
    EXPECT_EQ(CurrentPopupContext().kind, -1) << "the ids serve other menus again";
}

// Commands whose work lies with the video window and the cooperating program stand on their
// hooks: the video sizes are disabled until a video window answers, then checked by its size;
// the channel-layout commands refuse a project the cooperating program made.
TEST_F(ProgramDocFamilyTest, VideoSizesAndPartnerRefusalStandOnTheirHooks) {
    ProjektInfo* wave = StartWithWave("one.wav");
    ASSERT_NE(wave, nullptr);
    for (UINT id = 33897; id <= 33900; ++id) EXPECT_FALSE(Update(id).enabled) << id << " without a video window";
    static std::vector<std::pair<int32_t, int32_t>> asked;
    static int32_t size = 1;
    svc::videoui::Patch().SizeVideoWindow = [](int32_t factor, int32_t apply) -> int32_t {
        asked.push_back({factor, apply});
        if (apply) size = factor;
        return factor == size ? 1 : 0;
    };
    EXPECT_TRUE(Update(33898).enabled);
    EXPECT_TRUE(Update(33898).checked) << "half the frame size now";
    EXPECT_FALSE(Update(33900).checked);
    asked.clear();
    SendCommand(33900);
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}})) << "double";
    svc::videoui::Patch().SizeVideoWindow = nullptr;

    svc::partner::Patch().IsPartnerProject = [](ProjektInfo*) { return int32_t(1); };
    user_.texts.clear();
    ASSERT_TRUE(Update(32916).enabled);
    SendCommand(32916);  // 1 Mono -> LR Wave
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_NE(user_.texts[0].find("cooperating program"), std::string::npos) << user_.texts[0];
    EXPECT_EQ(wave->pi_Format & kSfStereo, 0u) << "refused";
    svc::partner::Patch().IsPartnerProject = nullptr;
}

// "Copy as..." makes the marked range a wave project of its own, in memory and in a window, named
// after the source and numbered when the name is taken; without a range it says so.
TEST_F(ProgramDocFamilyTest, CopyAsMakesTheRangeAProjectOfItsOwn) {
    ProjektInfo* wave = StartWithWave("take.wav");
    ASSERT_NE(wave, nullptr);
    const std::vector<float> all = wavtest::TrackValues(FirstTrack(wave));
    Range(wave, 1000, 3000, -1);
    const int32_t before = CountProjects();
    Menu(33077);
    ProjektInfo* copy = FindOpenProject("take Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CountProjects(), before + 1);
    EXPECT_EQ(copy->pi_Kind, kProjektWave);
    EXPECT_EQ(copy->pi_Format & 0xF, uint32_t(kSdkRam)) << "nothing written beside the user's file";
    EXPECT_NE(copy->pi_Window, nullptr);
    EXPECT_EQ(copy->pi_Length, 2000);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(copy)), std::vector<float>(all.begin() + 1000, all.begin() + 3000));

    Range(wave, 0, 500, -1);
    ASSERT_EQ(CopyRangeAsProject(wave), 1);
    ProjektInfo* second = FindOpenProject("take Copy 2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pi_Length, 500);

    Range(wave, 700, 700, -1);
    user_.texts.clear();
    const int32_t projects = CountProjects();
    EXPECT_EQ(CopyRangeAsProject(wave), 0);
    EXPECT_EQ(user_.texts, std::vector<std::string>{"No range marked!"});
    EXPECT_EQ(CountProjects(), projects);
}

// A stored zoom set-up holds at least 10 samples' worth of seconds; recalling it zooms there.
TEST_F(ProgramDocFamilyTest, ZoomSetupsStoreAtLeastTenSamples) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 176400 0 176400\n", kRate * 4);
    static int64_t asked = 0;
    svc::editui::Patch().AskTimeValue = [](ProjektInfo*, int64_t* value, int32_t, int64_t) {
        *value = asked;
        return int32_t(1);
    };
    struct Case {
        int64_t samples;
        float seconds;
    };
    for (const Case& c : {Case{3, 10.0f / kRate}, Case{10, 10.0f / kRate}, Case{88200, 2.0f}}) {
        asked = c.samples;
        RecallOrStoreZoomSetup(1, pi_, true);
        EXPECT_FLOAT_EQ(Settings.ZoomSetup2, c.seconds) << c.samples;
    }
    SendCommand(33652);  // without Shift: recall
    PaneView* pv = ActivePaneView(pi_);
    ASSERT_NE(pv, nullptr);
    EXPECT_NEAR(pv->pv_VisibleEnd - pv->pv_VisibleStart, 88200, 200);
}

// The float export of a VIP mixes it down into a temporary float project, writes 16-, 20- or
// 24-bit PCM of the mixdown's length, and leaves no temporary project or file behind.
TEST_F(ProgramDocFamilyTest, FloatExportOfAVipReadBySoxi) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    const int32_t projects = CountProjects();
    for (int bits : {16, 20, 24}) {
        const std::string out = dir_ + "export" + std::to_string(bits) + ".wav";
        ASSERT_EQ(ExportFloatToWav(pi_, bits, out.c_str()), 1) << bits;
        EXPECT_EQ(Out("soxi -b '" + out + "'"), std::to_string(bits));
        // 20-bit values sit in 3-byte containers; sox counts 2.5 bytes a value, so it reads
        // 6/5 of the frames. The header's block align and data size give the frames exactly.
        EXPECT_EQ(Out("soxi -s '" + out + "'"), std::to_string(bits == 20 ? 36000 : 30000)) << bits;
        const std::string image = apptest::ReadAll(out);
        ASSERT_GT(image.size(), 44u);
        uint16_t align = 0;
        uint32_t data = 0;
        std::memcpy(&align, image.data() + 32, 2);
        const size_t at = image.find("data");
        ASSERT_NE(at, std::string::npos);
        std::memcpy(&data, image.data() + at + 4, 4);
        EXPECT_EQ(align, bits == 16 ? 4 : 6) << bits;
        EXPECT_EQ(data / align, 30000u) << bits;
        EXPECT_EQ(Out("soxi -r '" + out + "'"), "44100");
        EXPECT_EQ(CountProjects(), projects) << "the temporary mixdown is gone";
    }
    EXPECT_TRUE(Update(33509).enabled);
    EXPECT_TRUE(Update(33511).enabled);
    const std::string mix = std::string(GetTempFilesDir()) + "~" + pi_->pi_Name + ".mix-" + std::to_string(getpid()) + ".wav";
    EXPECT_FALSE(plat::FileExists(mix.c_str())) << mix;
}

// The CD and Bouncing menus in the program: commands of later subsystems are disabled until
// their hooks exist; the others follow their rules.
TEST_F(ProgramDocFamilyTest, MenusOfLaterSubsystemsStayDisabledUntilHooked) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    EXPECT_TRUE(Update(33154).enabled) << "the TOC dialog is wired";
    EXPECT_TRUE(Update(33204).enabled) << "the TOC for printing is wired";
    for (UINT id : {1559u, 39751u, 33310u, 33144u, 33239u,
                    33240u, 33287u, 33293u, 33542u, 33906u, 33548u})
        EXPECT_FALSE(Update(id).enabled) << id;
    EXPECT_TRUE(Update(33172).enabled) << "a VIP with objects";
    EXPECT_TRUE(Update(33156).enabled);
    // "Make CD..." is wired; its menu item runs the hook the program installed.
    ASSERT_NE(FindCommandHook(33183), nullptr);
    const CommandHook wired = *FindCommandHook(33183);
    static int runs = 0;
    SetCommandHook(33183, CommandHook{[](UINT) { ++runs; }, nullptr});
    EXPECT_TRUE(Update(33183).enabled);
    Menu(33183);
    EXPECT_EQ(runs, 1);
    SetCommandHook(33183, wired);
    // The grab zone is a radio group.
    Menu(33348);
    EXPECT_TRUE(Update(33348).checked);
    EXPECT_FALSE(Update(33346).checked);
    Menu(33346);
    EXPECT_TRUE(Update(33346).checked);
}

}  // namespace

namespace {

// The memory commands act on the popup's kind and slot: state snapshots (19) and zoom
// snapshots (20) are stored, recalled and deleted; their option bits switch the live words.
TEST_F(ProgramDocFamilyTest, SnapshotMemoriesAndTheirOptionBits) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 176400 0 176400\n");
    ProjektViewRecord& r = pi_->pi_ViewRecord;
    CurrentPopupContext().kind = 20, CurrentPopupContext().slot = 2;
    EXPECT_TRUE(Update(39711).enabled);
    SendCommand(39711);
    EXPECT_TRUE(r.pvr_ZoomSlots[2].vss_Stored);
    EXPECT_FALSE(r.pvr_ZoomSlots[1].vss_Stored);
    SendCommand(39712);
    EXPECT_FALSE(r.pvr_ZoomSlots[2].vss_Stored) << "deleted";
    // Options: Mute/Solo only for state snapshots, the zoom bits for both.
    const uint32_t zoom = ViewSettings.vs_ZoomStatusStoreFlags, state = ViewSettings.vs_StatusStoreFlags;
    EXPECT_FALSE(Update(39733).enabled);
    SendCommand(39738);
    EXPECT_EQ(ViewSettings.vs_ZoomStatusStoreFlags, zoom ^ 0x1000u);
    CurrentPopupContext().kind = 19, CurrentPopupContext().slot = 0;
    EXPECT_TRUE(Update(39733).enabled);
    SendCommand(39733);
    EXPECT_EQ(ViewSettings.vs_StatusStoreFlags, state ^ 0x1u);
    EXPECT_EQ(Update(39733).checked, ((state ^ 0x1u) & 0x1u) != 0);
    SendCommand(39711);
    EXPECT_TRUE(r.pvr_StateSlots[0].vss_Stored);
    // The mixer's memories go to the mixer's snapshots.
    CurrentPopupContext().kind = 22, CurrentPopupContext().slot = 1;
    EXPECT_TRUE(Update(39711).enabled);
    static std::vector<std::vector<int32_t>> mixer;
    mixer.clear();
    SetMixerSnapshotHook([](ProjektInfo*, int32_t second, int32_t slot, int32_t mode) {
        mixer.push_back({second, slot, mode});
    });
    SendCommand(39711);
    SendCommand(39712);
    SetMixerSnapshotHook(mixer::MixerSnapshotCommand);
    EXPECT_EQ(mixer, (std::vector<std::vector<int32_t>>{{1, 1, 1}, {1, 1, -1}}));
    CurrentPopupContext().kind = 3;
    for (UINT id : {39710u, 39711u, 39712u, 39733u, 39738u}) EXPECT_FALSE(Update(id).enabled) << id;
    ViewSettings.vs_ZoomStatusStoreFlags = zoom, ViewSettings.vs_StatusStoreFlags = state;
}

// A locator choice makes its marker the selected one at the cursor; "Remove Index" then
// removes it, and stays disabled once the cursor moves away.
TEST_F(ProgramDocFamilyTest, LocatorChoiceAndRemoveIndex) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 441000 0 441000\n", kRate * 10);
    for (int32_t at : {0, 220500}) {  // track markers 4 s apart at least
        Range(pi_, at, at);
        SendCommand(33150);
    }
    ASSERT_EQ(CountCdMarkers(pi_, 1), 2);
    Range(pi_, 1000, 1000);
    EXPECT_FALSE(Update(33155).enabled);
    int32_t second = -1, i = 0;
    for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n), ++i)
        if (FromNode<PlayListEntry>(n)->ple_SourceStart == 220500) second = i;
    ASSERT_GE(second, 0);
    SendCommand(34300 + UINT(second));
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 220500);
    EXPECT_TRUE(Update(34300 + UINT(second)).checked);
    EXPECT_TRUE(Update(33155).enabled);
    Range(pi_, 220501, 220501);
    EXPECT_FALSE(Update(33155).enabled) << "not exactly at the cursor";
    Range(pi_, 220500, 220500);
    SendCommand(33155);
    EXPECT_EQ(CountCdMarkers(pi_, 1), 1);
}

// "Delete all Markers" asks first; its do-not-ask choice sets Flags3 bit 0x40, after which it
// asks no more.
TEST_F(ProgramDocFamilyTest, DeleteAllMarkersAsksUntilToldNotTo) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 176400 0 176400\n");
    struct Ticking : apptest::RecordingUser {
        int32_t TwoChoicesAsk(const char* text, int32_t, int32_t, uint32_t, bool* ticked) override {
            texts.emplace_back(text ? text : "");
            *ticked = true;
            return 1;
        }
    } user;
    InstallUserServices(&user);
    const int32_t flags3 = Settings.Flags3;
    Settings.Flags3 &= ~0x40;
    for (int round = 0; round < 2; ++round) {
        for (int32_t at : {1000, 2000}) NewCursorEntry(pi_, CursorRequest{at, "m", 1});
        const int32_t copies = UndoCopies(pi_);
        EXPECT_TRUE(Update(33585).enabled);
        SendCommand(33585);
        EXPECT_EQ(ListFirst(&pi_->pi_MarkerList), nullptr) << round;
        EXPECT_EQ(UndoCopies(pi_), copies + 1);
        EXPECT_EQ(NewestUndoName(pi_), "Remove Marker");
    }
    EXPECT_EQ(user.texts, std::vector<std::string>{"Would you delete all markers ?"}) << "asked once";
    EXPECT_TRUE(Settings.Flags3 & 0x40);
    EXPECT_FALSE(Update(33585).enabled) << "no markers";
    InstallUserServices(&user_);
    Settings.Flags3 = flags3;
}

// Play Once and Play Loop start from the view with their play modes; a second choice while
// playing stops.
TEST_F(ProgramDocFamilyTest, PlayCommandsStartFromTheViewAndStop) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 176400 0 176400\n");
    Range(pi_, 0, 0);
    SendCommand(102);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ProjectPlayMode(pi_) & 0xFF, kPlayRange);
    SendCommand(102);
    EXPECT_EQ(PlaybackRunning, 0) << "a second choice stops";
    SendCommand(32956);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ProjectPlayMode(pi_) & 0xFF, 0);
    SendCommand(32958);
    EXPECT_EQ(PlaybackRunning, 0);
}

// Bouncing in 16 bits asks for a virtual project; the sample-format items follow the width.
TEST_F(ProgramDocFamilyTest, BouncingRefusesAWaveProjectAndFormatsFollowTheWidth) {
    ProjektInfo* wave = StartWithWave("take.wav");
    ASSERT_NE(wave, nullptr);
    EXPECT_FALSE(Update(33172).enabled);
    EXPECT_TRUE(Update(33263).enabled) << "16-bit samples";
    EXPECT_FALSE(Update(33262).enabled);
    EXPECT_FALSE(Update(33509).enabled) << "no float samples";
    DocFamilyCommand(FindProjectDocument(wave), 33172, 0, nullptr);
    EXPECT_TRUE(user_.texts.empty()) << "disabled: nothing happens";
}

}  // namespace

namespace {

// The range over the selection, the move to the play cursor through the nudge operation (no
// step when the object is there already) and the deletion of the selection.
TEST_F(ProgramDocFamilyTest, RangeOverSelectionPlayCursorMoveAndDelete) {
    OpenVip("Track 1 \"Lead\"\n1 1 1000 30000 0 29000\nTrack 2 \"Bass\"\n1 2 5000 40000 0 35000\n"
            "Track 3 \"Keys\"\n1 3 0 1000 0 1000\n");
    PlayListEntry* lead = ObjectAt(FirstTrack(pi_), 0);
    PlayListEntry* bass = ObjectAt(TrackAt(pi_, 1), 0);
    EXPECT_FALSE(Update(33795).enabled);
    Select({lead, bass});
    SendCommand(33795);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 40000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_StartChannel, 0);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_EndChannel, 1);

    static std::vector<int32_t> steps;
    steps.clear();
    SetNudgeHook([](ProjektInfo*, UINT base, int32_t, int32_t step) {
        EXPECT_EQ(base, 33144u);
        steps.push_back(step);
        return int32_t(kNudgePosition);
    });
    Range(pi_, 1000, 1000);
    int32_t copies = UndoCopies(pi_);
    SendCommand(33687);
    EXPECT_TRUE(steps.empty()) << "already at the cursor";
    EXPECT_EQ(UndoCopies(pi_), copies);
    Range(pi_, 3000, 3000);
    SendCommand(33687);
    EXPECT_EQ(steps, std::vector<int32_t>{2000});
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    EXPECT_EQ(NewestUndoName(pi_), "Move Objects");

    copies = UndoCopies(pi_);
    SendCommand(33133);
    EXPECT_EQ(ObjectCount(FirstTrack(pi_)), 0);
    EXPECT_EQ(ObjectCount(TrackAt(pi_, 1)), 0);
    EXPECT_EQ(ObjectCount(TrackAt(pi_, 2)), 1) << "not selected";
    EXPECT_EQ(NewestUndoName(pi_), "Remove selected objects");
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
}

// The CD options switch their settings bits; the arrange mode its project bit; "Start Windows
// Explorer" hands the folder with its slash to the desktop's file manager.
TEST_F(ProgramDocFamilyTest, CdOptionsArrangeModeAndTheFolderHandOver) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    struct Case {
        UINT id;
        int32_t* word;
        uint32_t bit;
    };
    for (const Case& c : {Case{33637, &Settings.Flags2, 0x20000000u}, Case{33704, &Settings.Flags3, 0x1000u},
                          Case{33706, &Settings.Flags3, 0x4000u}}) {
        const uint32_t before = uint32_t(*c.word);
        Menu(c.id);
        EXPECT_EQ(uint32_t(*c.word), before ^ c.bit) << c.id;
        EXPECT_EQ(Update(c.id).checked, ((before ^ c.bit) & c.bit) != 0) << c.id;
        Menu(c.id);
        EXPECT_EQ(uint32_t(*c.word), before) << c.id;
    }
    Menu(33583);
    EXPECT_TRUE(pi_->pi_State & 0x8000);
    EXPECT_TRUE(Update(33583).checked);
    Menu(33583);
    EXPECT_FALSE(pi_->pi_State & 0x8000);

    static std::vector<std::string> opened;
    opened.clear();
    ui::test::InterceptOpenFolder([](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    std::snprintf(Settings.HDDirectory, sizeof Settings.HDDirectory, "%s", dir_.substr(0, dir_.size() - 1).c_str());
    Menu(33375);
    ui::test::InterceptOpenFolder(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dir_) << "with its trailing slash";
}

}  // namespace

namespace {

// Quick normalising brings a VIP's selected objects to the quick level through their volumes;
// on a wave project it runs quick mode and leaves the dialog's level alone.
TEST_F(ProgramDocFamilyTest, QuickNormalizeUsesTheQuickLevel) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    PlayListEntry* o = ObjectAt(FirstTrack(pi_), 0);
    Select({o});
    const float normal = Settings.NormFaktor, quick = Settings.NormFaktorHotKey;
    Settings.NormFaktor = 80.0f, Settings.NormFaktorHotKey = 50.0f;
    EXPECT_TRUE(Update(33266).enabled);
    SendCommand(33266);
    EXPECT_NEAR(SelectedObjectsPeak(pi_, 1, 0), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(Settings.NormFaktor, 80.0f);

    ProjektInfo* wave = o->ple_PI;
    ASSERT_TRUE(app_->ShowProjectWindow(wave));
    Pump();
    Range(wave, 0, wave->pi_Length, 0);
    SendCommand(33266);
    float peak = 0;
    for (float v : wavtest::TrackValues(FirstTrack(wave))) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak / 32767.0f, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(Settings.NormFaktor, 80.0f) << "the dialog's level stays";
    Settings.NormFaktor = normal, Settings.NormFaktorHotKey = quick;
}

}  // namespace

namespace {

// Glue and freeze from the Object menu. A freeze result is edited through "Edit Object Freeze"
// (its flag 0x400000 keeps "Edit Root VIP..." off); unfreeze gives the objects back.
TEST_F(ProgramDocFamilyTest, GlueFreezeAndTheRootVipThroughTheObjectMenu) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 20000 0 20000\n1 1 30000 50000 20000 40000\n");
    SampleInfo* lead = FirstTrack(pi_);
    Select({ObjectAt(lead, 0)});
    EXPECT_FALSE(Update(39752).enabled) << "glue needs two objects";
    EXPECT_FALSE(Update(39753).enabled);
    Select({ObjectAt(lead, 0), ObjectAt(lead, 1)});
    EXPECT_TRUE(Update(39752).enabled);
    Menu(39752);
    ASSERT_EQ(ObjectCount(lead), 1);
    EXPECT_EQ(ObjectAt(lead, 0)->ple_StartZeit, 0);
    EXPECT_EQ(ObjectAt(lead, 0)->ple_EndZeit, 50000);
    Select({ObjectAt(lead, 0)});
    EXPECT_TRUE(Update(39753).enabled);
    Menu(39753);
    ASSERT_EQ(ObjectCount(lead), 2) << "unglued";

    Select({ObjectAt(lead, 0)});
    EXPECT_TRUE(Update(39754).enabled);
    EXPECT_FALSE(Update(39751).enabled) << "no root yet";
    Menu(39754);
    PlayListEntry* frozen = ObjectAt(lead, 0);
    ASSERT_TRUE(frozen->ple_Flags & kObjObjectFreeze);
    Select({frozen});
    EXPECT_TRUE(Update(39753).enabled);
    EXPECT_TRUE(Update(39755).enabled);
    EXPECT_FALSE(Update(39751).enabled);
    const int32_t projects = CountProjects();
    Menu(39755);
    EXPECT_EQ(CountProjects(), projects + 1) << "the freeze project opened";
}

}  // namespace
