// The header controls, layout drags and view snapshots of a virtual project laid out in its
// window in the running program: presses at the pixel positions of the placed controls,
// checked on the track flags, the mixer blocks the mix reads, the undo list and pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/DialogsUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/WaveDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipTrackMix.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/ProjectFile.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/OpenFiles.h"
#include "view/TrackHeader.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"
#include "view/ViewSnapshots.h"
#include "view/VipSkin.h"
#include "view/ZoomScroll.h"
#include "support/TestPaths.h"

namespace {

// Creates the artifacts folder on every call, so a picture can be written whichever test runs
// first or alone.
std::string Artifact(const char* name) {
    plat::CreateFolders(kortest::ArtifactsDir());
    return std::string(kortest::ArtifactsDir()) + "/" + name;
}

// Walks the program's project list and returns the first project whose pi_SpecialKind is 0 and
// whose name matches exactly, case included. So callers must ask for "heads.VIP", not "heads.vip".
// A null Global or no match gives nullptr.
ProjektInfo* OpenProject(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// The track numbers in the text start at 1, but the names start at T0, so a name equals the
// zero-based index that TrackAt takes. The first two tracks carry one entry line each, the other
// four none.
const char* kSixTracks =
    "Track 1 \"T0\"\n1 1 0 40000 0 40000\nTrack 2 \"T1\"\n1 1 0 40000 0 40000\nTrack 3 \"T2\"\n"
    "Track 4 \"T3\"\nTrack 5 \"T4\"\nTrack 6 \"T5\"\n";

// Each test writes an EDL, starts the program on it through StartVip and then presses controls at
// positions read from the laid-out view. A control has a usable rectangle only once the view is
// laid out, so a test that resizes the window or writes track values directly calls Layout before
// it reads positions again.
class ProgramHeaderTest : public apptest::ProgramFixture {
protected:
    // The recording flag, the running drag and the ViewSettings are globals outside the project,
    // so values changed by one test would reach the next. GoogleTest calls TearDown even when an
    // ASSERT has left the test body early, so the reset does not depend on the test reaching its
    // end.
    void TearDown() override {
        RecordingRunning = 0;
        EndTrackDrag();
        ViewSettings.vs_VerticalViewSplit = 50;
        ViewSettings.vs_StatusStoreFlags = 0xF000;
        ViewSettings.vs_ZoomStatusStoreFlags = 0x1000;
        apptest::ProgramFixture::TearDown();
    }
    // Several passes, so that messages posted while others are being handled get their turn too.
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // Builds an EDL whose source table names one generated wave file, starts the program on it and
    // lays the window out. The EDL is opened as a project named with ".VIP", so "heads" is written
    // as heads.edl and looked up as "heads.VIP". The result is nullptr when no such project is
    // open, so tests must check it before use.
    ProjektInfo* StartVip(const char* name = "heads", const char* tracks = kSixTracks) {
        const std::string wav = dir_ + "song.wav";
        if (!plat::FileExists(wav.c_str())) apptest::WriteStereoWav(wav, 44100 * 4);
        apptest::WriteAll(dir_ + name + ".edl", std::string("Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                                            "Source Table Entries:\n\"") + wav + "\"\n" + tracks);
        // The virtual device is selected before Start, so the program already comes up with it.
        UseVirtualDevice();
        Start({dir_ + name + ".edl"});
        Pump();
        ProjektInfo* vip = OpenProject((std::string(name) + ".VIP").c_str());
        if (vip) Layout(vip);
        return vip;
    }
    // Gives nullptr when the project has no document or its active view is of another class.
    // Layout accepts that, while Png needs an existing view.
    static CKor4View* ViewOf(ProjektInfo* vip) {
        CKor4Doc* doc = FindProjectDocument(vip);
        return doc ? dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()) : nullptr;
    }
    static void Layout(ProjektInfo* vip) {
        if (CKor4View* v = ViewOf(vip)) v->LayoutProjectView();
        Pump();
    }
    // Hands out a reference into the track's control block, not a copy, so the state and rectangle
    // are those at the moment of reading. The track must exist and have its controls.
    static HeaderElement& C(ProjektInfo* vip, int32_t track, int32_t control) {
        return TrackControlsOf(TrackAt(vip, track))->tc_Controls[control];
    }
    // Integer halving: X 10 with width 5 gives 12. A control without size yields its own corner,
    // which is why Press checks the height first.
    static POINT Centre(const HeaderElement& he) { return POINT{he.he_X + he.he_Width / 2, he.he_Y + he.he_Height / 2}; }
    // A left press on a control as the mouse editing hands it over.
    static int32_t Press(ProjektInfo* vip, const HeaderElement& he, uint32_t keys = 0) {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the click is still sent.
        EXPECT_GT(he.he_Height, 0) << "the control is placed";
        const POINT p = Centre(he);
        return ClickHeaderControls(vip, p.x, p.y, keys);
    }
    static uint32_t F(ProjektInfo* vip, int32_t track) { return TrackAt(vip, track)->si_Flags; }
    // Copies the names into strings, so the track order can be compared as a whole after a move.
    static std::vector<std::string> Names(ProjektInfo* vip) {
        std::vector<std::string> names;
        for (int32_t t = 0; t < TrackCount(vip); ++t) names.emplace_back(TrackAt(vip, t)->si_Name);
        return names;
    }
    // Invalidates the whole view and pumps, so the repaint is done before the window is captured.
    // Only the writing is checked here; the picture itself is for viewing.
    static void Png(ProjektInfo* vip, const char* name) {
        ui::InvalidateRect(ViewOf(vip)->Handle(), nullptr, true);
        Pump();
        EXPECT_TRUE(ui::WriteWindowPng(Artifact(name).c_str(), ViewOf(vip)->Handle()));
    }
};

TEST_F(ProgramHeaderTest, RecordButtonsDisarmTracksOnTheSameInputAndShiftArmsAll) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    // Tracks 0 and 1 record from device 0 in stereo; the others each from a device of their own.
    for (int32_t t = 0; t < 6; ++t) {
        // Tracks 2 to 5 get devices 1 to 4, so tracks 0 and 1 are the one pair that competes for
        // an input.
        TrackAt(vip, t)->si_TrackSettings[kTsRecordDeviceSlot] = t < 2 ? 0 : t - 1;
        TrackAt(vip, t)->si_TrackSettings[kTsRecordChannels] = kChStereo;
    }
    const int32_t undo = vip->pi_UndoCount;
    EXPECT_EQ(1, Press(vip, C(vip, 0, kTcRecord)));
    EXPECT_TRUE(F(vip, 0) & kTrkArmed);
    EXPECT_TRUE(C(vip, 0, kTcRecord).he_State & kHeOn);
    EXPECT_EQ(1, Press(vip, C(vip, 1, kTcRecord)));
    EXPECT_TRUE(F(vip, 1) & kTrkArmed);
    EXPECT_FALSE(F(vip, 0) & kTrkArmed) << "the same input: the first track is disarmed";
    EXPECT_FALSE(C(vip, 0, kTcRecord).he_State & kHeOn);
    EXPECT_EQ(undo + 2, vip->pi_UndoCount) << "each press one \"Button/Fader\" step";
    EXPECT_EQ(0, SetTrackRecordArm(vip, 2, 0)) << "disarming an unarmed track does nothing";
    EXPECT_FALSE(F(vip, 2) & kTrkArmed);

    // Shift on track 2: the others are armed from the last to the first (track 0 takes device 0
    // from track 1), then track 2 itself.
    EXPECT_EQ(1, Press(vip, C(vip, 2, kTcRecord), MK_SHIFT));
    // The order of arming decides between tracks 0 and 1: track 1 is armed first and loses device
    // 0 when track 0 follows. Arming from the first to the last would leave track 1 armed instead.
    for (auto [track, armed] : {std::pair{0, true}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}})
        EXPECT_EQ(armed, (F(vip, track) & kTrkArmed) != 0) << "track " << track;
    Png(vip, "header_record_arming.png");

    // While recording runs the buttons change nothing.
    RecordingRunning = 1;
    // The press still counts as taken and returns 1, though nothing changes. Track 3 is armed and
    // track 1 is not, so both directions are covered: a working toggle would clear the one, a
    // working call would set the other.
    EXPECT_EQ(1, Press(vip, C(vip, 3, kTcRecord)));
    EXPECT_TRUE(F(vip, 3) & kTrkArmed);
    EXPECT_EQ(0, SetTrackRecordArm(vip, 1, 1));
    EXPECT_FALSE(F(vip, 1) & kTrkArmed);
}

// The monitoring button switches the forced monitoring of a track only where the low-latency
// driver has a monitor matrix; with the wave devices a press clears it.
TEST_F(ProgramHeaderTest, MonitoringButtonTogglesOnlyUnderTheLowLatencyDriver) {
    // Tall rows: the skin shows the button from 64 pixels on.
    ProjektInfo* vip = StartVip("monitor", "Track 1 \"T0\"\n1 1 0 40000 0 40000\nTrack 2 \"T1\"\n");
    ASSERT_NE(vip, nullptr);
    ASSERT_GT(C(vip, 0, kTcMonitoring).he_Height, 0) << "row height " << TrackAt(vip, 0)->si_Panes[0].pv_Height;
    // The whole word is kept and written back at the end. Between the two there are only non-fatal
    // checks, so the restoring line is reached even when one of them fails.
    const uint32_t flags4 = IoSettings.Flags4;
    IoSettings.Flags4 |= kFlags4AsioMode;
    EXPECT_EQ(1, Press(vip, C(vip, 0, kTcMonitoring)));
    EXPECT_TRUE(F(vip, 0) & 0x800) << "on under the driver";
    EXPECT_EQ(1, Press(vip, C(vip, 0, kTcMonitoring)));
    EXPECT_FALSE(F(vip, 0) & 0x800) << "and off again";
    // Switched on once more, so the press under the wave devices has something to clear. Starting
    // from off, the last check would pass even if the press did nothing.
    EXPECT_EQ(1, Press(vip, C(vip, 0, kTcMonitoring)));
    IoSettings.Flags4 = flags4 & ~uint32_t(kFlags4AsioMode);
    EXPECT_EQ(1, Press(vip, C(vip, 0, kTcMonitoring)));
    EXPECT_FALSE(F(vip, 0) & 0x800) << "the wave devices have nothing to switch";
    IoSettings.Flags4 = flags4;
}

TEST_F(ProgramHeaderTest, LockModesAndTheLinkedPairFollowingInProportion) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(1, Press(vip, C(vip, 1, kTcLock)));
    for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(t == 1, (F(vip, t) & 0x40) != 0) << "only track 1, " << t;
    EXPECT_TRUE(C(vip, 1, kTcLock).he_State & kHeOn);
    // Track 2 was unlocked, so its new state is locked and all tracks take it. Track 1, already
    // locked, stays locked and is not toggled.
    EXPECT_EQ(1, Press(vip, C(vip, 2, kTcLock), MK_SHIFT));
    for (int32_t t = 0; t < 6; ++t) EXPECT_TRUE(F(vip, t) & 0x40) << "Shift: every track takes track 2's new state";
    SetTrackLock(vip, 0, 1);
    for (int32_t t = 0; t < 6; ++t) EXPECT_FALSE(F(vip, t) & 0x40) << "mode 1 unlocks all from a locked track";
    // Every track is unlocked at this point, so track 1 alone is locked when mode -1 looks for the
    // first track other than 0.
    TrackAt(vip, 1)->si_Flags |= 0x40;
    SetTrackLock(vip, 0, -1);
    EXPECT_FALSE(F(vip, 0) & 0x40) << "mode -1 leaves the track itself";
    for (int32_t t = 1; t < 6; ++t) EXPECT_FALSE(F(vip, t) & 0x40) << "the opposite of track 1's lock, " << t;

    // Tracks 4 and 5 as a stereo pair: the pan-curve place is the link button.
    SampleInfo* left = TrackAt(vip, 4);
    SampleInfo* right = TrackAt(vip, 5);
    left->si_Format |= kSfLeft;
    right->si_Format |= kSfRight;
    // The mute bit is written straight into the flags word, without a press, so it can reach track
    // 5 only through the copy that the link press makes.
    left->si_Flags |= 0x1;
    EXPECT_EQ(1, Press(vip, C(vip, 4, kTcPanCurve)));
    EXPECT_TRUE(left->si_Flags & 0x8000);
    EXPECT_EQ(left->si_Flags, right->si_Flags) << "the pair copies the whole flags word";
    EXPECT_TRUE(C(vip, 5, kTcMute).he_State & kHeOn) << "its buttons follow the copied bits";
    EXPECT_TRUE(C(vip, 4, kTcPanCurve).he_State & kHeOn);

    // Levels scale by their distance from -32768. From 0 to 32768 the fader's distance doubles
    // from 32768 to 65536, so the pair's 16384 becomes 32768, which is level 0. From 32767 to 0
    // the factor is 32768 / 65535; the pair's 32768 becomes 16384.25, cut to 16384, which is
    // -16384. With the fader at the very bottom the pair stands at -32767, not at -32768.
    struct Case {
        int32_t level, pair, moved, pairAfter;
    };
    // The pair follows the fader's value; the track itself snaps to unity around 32767.
    for (const Case& c : {Case{0, -16384, 32768, 0}, Case{0, -32767, -32768, -32767}, Case{32767, 0, 0, -16384}}) {
        left->si_Volume = c.level;
        right->si_Volume = c.pair;
        SetHeaderTrackLevel(vip, 4, c.moved);
        EXPECT_EQ(c.moved == 32768 ? 32767 : c.moved, left->si_Volume);
        EXPECT_EQ(c.pairAfter, right->si_Volume) << c.level << " -> " << c.moved;
    }
    // A press right of the fader's knob: one page step, the pair in proportion.
    left->si_Volume = 0;
    right->si_Volume = -16384;
    // The volumes were written directly into the tracks, so the view is laid out again before the
    // knob's edge is read for the press.
    Layout(vip);
    const HeaderElement& fader = C(vip, 4, kTcVolume);
    const int32_t undo = vip->pi_UndoCount;
    ASSERT_EQ(1, ClickHeaderControls(vip, fader.he_KnobRight + 3, Centre(fader).y, 0));
    EXPECT_EQ(1000, left->si_Volume);
    // A step from 0 to 1000 raises the distance from the bottom from 32768 to 33768. The pair's
    // distance of 16384 grows by the same factor to 16884, which gives -15884.
    EXPECT_EQ(int32_t(33768.0 / 32768.0 * 16384.0) - 32768, right->si_Volume);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
}

TEST_F(ProgramHeaderTest, MuteAndSoloReachTheMixAndMarkTheSilencedTracks) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    ProjectControls* pc = ProjectControlsOf(vip);
    EXPECT_EQ(1, Press(vip, C(vip, 2, kTcSolo)));
    for (int32_t t = 0; t < 6; ++t) {
        // Bit 0x10 is the mark set by another track's solo and is separate from the track's own
        // mute bit 0x1. IsTrackMuted answers yes for either one.
        EXPECT_EQ(t != 2, (F(vip, t) & 0x10) != 0) << "silent by solo, " << t;
        EXPECT_EQ(t != 2, IsTrackMuted(TrackAt(vip, t)) != 0) << "the mix leaves it out, " << t;
    }
    EXPECT_TRUE(C(vip, 2, kTcSolo).he_State & kHeOn);
    EXPECT_TRUE(pc->pc_Singles[5].he_State & kHeOn) << "global solo on";
    Press(vip, C(vip, 4, kTcSolo), MK_SHIFT);
    EXPECT_FALSE(F(vip, 2) & 0x4) << "Shift solos exclusively";
    EXPECT_TRUE(F(vip, 4) & 0x4);
    // Track 4 is the last soloed track, so releasing it must remove the solo bit 0x4 and the 0x10
    // marks everywhere. The mask 0x14 tests both at once.
    Press(vip, C(vip, 4, kTcSolo));
    for (int32_t t = 0; t < 6; ++t) EXPECT_FALSE(F(vip, t) & 0x14) << "released: no marks, " << t;
    EXPECT_FALSE(ProjectControlsOf(vip)->pc_Singles[5].he_State & kHeOn);

    // No solo is left here, so the silence of track 1 can come only from its own mute.
    EXPECT_EQ(1, Press(vip, C(vip, 1, kTcMute)));
    EXPECT_TRUE(F(vip, 1) & 0x1);
    EXPECT_TRUE(IsTrackMuted(TrackAt(vip, 1)));
    EXPECT_TRUE(C(vip, 1, kTcMute).he_State & kHeOn);
    Png(vip, "header_mute_solo.png");
    // Global mute: every mute into the memory and released, then back from it.
    ASSERT_EQ(1, Press(vip, ProjectControlsOf(vip)->pc_Singles[4]));
    EXPECT_FALSE(F(vip, 1) & 0x1);
    EXPECT_FALSE(IsTrackMuted(TrackAt(vip, 1)));
    // The mute bit of track 1 goes from 1 to 0 with the first press and back to 1 with this one.
    // The button shows on while the remembered mutes are in force again.
    ASSERT_EQ(1, Press(vip, ProjectControlsOf(vip)->pc_Singles[4]));
    EXPECT_TRUE(F(vip, 1) & 0x1) << "the mute memory restored";
    EXPECT_TRUE(ProjectControlsOf(vip)->pc_Singles[4].he_State & kHeOn);
}

TEST_F(ProgramHeaderTest, LockMarkersPassesThePressOnAndEmptyHooksDisableTheirButtons) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    const HeaderElement& lock = ProjectControlsOf(vip)->pc_Singles[8];
    // The return value says whether the press was used up, not whether anything happened: the lock
    // does switch, yet 0 lets the same press go on to the mouse editing.
    EXPECT_EQ(0, Press(vip, lock)) << "the press reaches the mouse editing";
    EXPECT_TRUE(AreMarkersLocked(vip));
    EXPECT_TRUE(ProjectControlsOf(vip)->pc_Singles[8].he_State & kHeOn);
    EXPECT_EQ(0, Press(vip, lock));
    EXPECT_FALSE(AreMarkersLocked(vip));

    // Properties without the dialog: taken, nothing happens; with it the track becomes current.
    const int32_t undo = vip->pi_UndoCount;
    svc::dialogsui::Patch().EditTrackProperties = nullptr;
    EXPECT_EQ(1, Press(vip, C(vip, 3, kTcTrackInfo)));
    EXPECT_EQ(0, GetCurrentTrack(vip));
    // Static, because a lambda without captures can reach a static local but not an ordinary one.
    static int32_t asked = -1;
    svc::dialogsui::Patch().EditTrackProperties = [](ProjektInfo*, int32_t track) { asked = track; };
    EXPECT_EQ(1, Press(vip, C(vip, 3, kTcTrackInfo)));
    EXPECT_EQ(3, asked);
    EXPECT_EQ(3, GetCurrentTrack(vip));
    EXPECT_EQ(undo, vip->pi_UndoCount);
    // Shift on properties starts a track drag.
    EXPECT_EQ(1, Press(vip, C(vip, 2, kTcTrackInfo), MK_SHIFT));
    // The drag is left running on purpose of the check; EndTrackDrag in TearDown ends it.
    EXPECT_EQ(2, GetDraggedTrack(vip));
}

TEST_F(ProgramHeaderTest, RightButtonHitTestsNameTheControlUnderThePoint) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    // Rows tall enough for the device buttons.
    ui::MoveWindow(FindProjectDocument(vip)->m_Frame->Handle(), 0, 0, 800, 1000);
    Layout(vip);
    struct Case {
        int32_t control, kind;
    };
    // The kinds are 1 for mute, 2 for solo and 4 for the play device. Pane and kind start at
    // values that differ from the expected ones, so a call that leaves them unwritten fails.
    for (const Case& c : {Case{kTcMute, 1}, Case{kTcSolo, 2}, Case{kTcPlayDevice, 4}}) {
        const POINT p = Centre(C(vip, 3, c.control));
        int32_t pane = -1, kind = 0;
        EXPECT_EQ(3, FindMuteSoloOutputButtonAt(vip, p.x, p.y, &pane, &kind)) << c.control;
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(0, pane);
    }
    for (int32_t control : {kTcRecord, kTcRecordDevice}) {
        const POINT p = Centre(C(vip, 2, control));
        EXPECT_EQ(2, FindRecordButtonAt(vip, p.x, p.y));
        EXPECT_EQ(-1, FindPanControlAt(vip, p.x, p.y));
    }
    const POINT pan = Centre(C(vip, 5, kTcPan));
    EXPECT_EQ(5, FindPanControlAt(vip, pan.x, pan.y));
    // Takes the height of the mute button but a place 50 pixels inside the pane, so only the
    // horizontal position tells the body from the header.
    const POINT body{TrackAt(vip, 1)->si_Panes[0].pv_Left + 50, Centre(C(vip, 1, kTcMute)).y};
    int32_t pane = 0, kind = 0;
    EXPECT_EQ(-1, FindMuteSoloOutputButtonAt(vip, body.x, body.y, &pane, &kind)) << "the track's body";
    // The track-type button makes its track current for the track popup.
    ui::test::ChooseNextPopupItem(1);  // no such item: the popup is not shown
    const POINT type = Centre(C(vip, 4, kTcTrackType));
    EXPECT_EQ(1, RightClickTrackTypeOrEffects(vip, type.x, type.y));
    EXPECT_EQ(4, GetCurrentTrack(vip));
    EXPECT_EQ(0, RightClickTrackProperties(vip, type.x, type.y));
}

TEST_F(ProgramHeaderTest, TrackDroppedOnAnotherHeaderMovesWithItsRouting) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    // Track 0 feeds the bus on track 4.
    TrackBusFlags(TrackAt(vip, 4)) |= kBusIsBus;
    TrackBusFlags(TrackAt(vip, 0)) |= kBusToBus;
    // The target is stored as a track index, not as a link to the track. Any move that shifts the
    // bus therefore has to rewrite it, here from 4 to 3.
    TrackOutputTarget(TrackAt(vip, 0)) = 4;
    SetCurrentTrack(vip, 1, 0, 0);
    const int32_t undo = vip->pi_UndoCount;
    BeginTrackDrag(vip, 1);
    const POINT over = Centre(C(vip, 4, kTcTrackInfo));
    // Track 1 is taken out and put in at index 4. T2, T3 and T4 each move up one place and T1
    // lands behind T4, before T5.
    ASSERT_EQ(1, TrackLayoutDragMove(vip, over.x, over.y));
    EXPECT_EQ(1, GetDraggedTrack(vip));
    EXPECT_EQ(4, GetTrackDropTarget(vip));
    EXPECT_EQ(4, TrackHeaderAt(vip, 2, over.y)) << "the whole header, not only its controls";
    ASSERT_EQ(1, TrackLayoutDragRelease(vip, over.x, over.y));
    EXPECT_EQ((std::vector<std::string>{"T0", "T2", "T3", "T4", "T1", "T5"}), Names(vip));
    EXPECT_EQ(3, TrackOutputTarget(TrackAt(vip, 0))) << "the bus moved up one";
    EXPECT_EQ(4, GetCurrentTrack(vip)) << "the moved track stays current";
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    EXPECT_EQ(-1, GetDraggedTrack(vip));
    MoveTrack(vip, 2, 2, 1);
    // With 0 as the last argument the two tracks change places and the ones between stay: T0 at
    // index 0 and T4 at index 3 are swapped.
    MoveTrack(vip, 0, 3, 0);
    EXPECT_EQ((std::vector<std::string>{"T4", "T2", "T3", "T0", "T1", "T5"}), Names(vip)) << "exchange";
    EXPECT_EQ(undo + 2, vip->pi_UndoCount) << "onto itself: nothing";
    Png(vip, "header_track_moved.png");
}

TEST_F(ProgramHeaderTest, BorderAndSplitterDragsShareHeightsAndDivideTheWindow) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    for (int32_t t = 0; t < 6; ++t) TrackAt(vip, t)->si_Panes[0].pv_HeightFactor = 0x8000;
    Layout(vip);
    const PaneView& up = TrackAt(vip, 0)->si_Panes[0];
    const PaneView& down = TrackAt(vip, 1)->si_Panes[0];
    ASSERT_EQ(up.pv_Height, down.pv_Height);
    ASSERT_EQ(0, up.pv_Height % 2) << "the middle of the upper track is a whole pixel";
    const int32_t border = down.pv_Top;
    BeginBorderDrag(vip, 1);
    // The pointer stands in the middle of the upper track, which halves its factor from 0x8000 to
    // 0x4000. The lower track receives the difference and gets 0xC000, so the sum stays 0x10000.
    // An odd height would put the middle between two pixels and miss these exact values.
    ASSERT_EQ(1, TrackLayoutDragMove(vip, 10, border - up.pv_Height / 2));
    EXPECT_EQ(0x4000, TrackAt(vip, 0)->si_Panes[0].pv_HeightFactor);
    EXPECT_EQ(0xC000, TrackAt(vip, 1)->si_Panes[0].pv_HeightFactor);
    EXPECT_LT(up.pv_Height, down.pv_Height) << "laid out again";
    Png(vip, "header_border_drag.png");
    // Far above the zone: the pane's first track leaves it.
    TrackLayoutDragMove(vip, 10, up.pv_Top - 400);
    int32_t first = 0, end = 0;
    ShownTracks(vip, 0, &first, &end);
    EXPECT_EQ(1, first);
    ASSERT_EQ(1, TrackLayoutDragRelease(vip, 10, 0));
    EXPECT_EQ(0, TrackLayoutDragMove(vip, 10, 0)) << "ended";

    // Two panes in a tall window: the split is clamped to 10..90 percent of the area from the
    // first ruler strip down.
    vip->pi_Displays = 2;
    HWND frame = FindProjectDocument(vip)->m_Frame->Handle();
    ui::MoveWindow(frame, 0, 0, 800, 1000);
    Layout(vip);
    // Worked out afresh at each call, because resizing the window and moving the split change the
    // pane rectangles. The area starts one marker tile above the first pane and ends at the bottom
    // of the second; the pair holds its top and its height.
    auto area = [&] {
        const ProjektViewState* vs = ViewStateOf(vip, false);
        const int32_t top = vs->vw_PaneRect[0].top - SkinElementHeight(kSkTopMarkerTile, 0, 0);
        return std::pair{top, vs->vw_PaneRect[1].bottom - top};
    };
    // A part lower than two ruler strips is refused, so without this height the drag to 10 percent
    // would be turned down rather than clamped.
    ASSERT_GE(area().second / 10, 2 * RulerStripHeight()) << "tall enough for 10 percent";
    BeginSplitterDrag(vip);
    TrackLayoutDragMove(vip, 10, area().first - 40);
    EXPECT_EQ(10, ViewSettings.vs_VerticalViewSplit) << "clamped at 10 percent";
    TrackLayoutDragMove(vip, 10, 100000);
    EXPECT_EQ(90, ViewSettings.vs_VerticalViewSplit);
    Png(vip, "header_split_90.png");
    // A short window: a part lower than twice the ruler strip is refused.
    ui::MoveWindow(frame, 0, 0, 800, 400);
    Layout(vip);
    const auto [top, height] = area();
    ASSERT_LT(height / 10, 2 * RulerStripHeight());
    // The extra pixel makes up for the integer division. With a height of 355, 30 percent is cut
    // to 106 pixels, which is 29.86 percent; 107 pixels are 30.14 and give 30.
    TrackLayoutDragMove(vip, 10, top + height * 30 / 100 + 1);
    EXPECT_EQ(30, ViewSettings.vs_VerticalViewSplit);
    TrackLayoutDragMove(vip, 10, top - 40);
    EXPECT_EQ(30, ViewSettings.vs_VerticalViewSplit) << "10 percent would leave the upper part too low";
    TrackLayoutDragRelease(vip, 10, top - 40);
    // The program keeps the split in its settings.
    app_->ExitInstance();
    // The default of 0 cannot be taken for the stored split, so a missing key fails the check.
    EXPECT_EQ(30, plat::IniGetInt(ini_.c_str(), "Factors", "VerticalViewSplit", 0));
}

TEST_F(ProgramHeaderTest, MinimisingMakesRoomByTheFittingRules) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    const int32_t e = SkinMinimizedTrackHeight(), f = SkinFullTrackHeight();
    ASSERT_GT(f, 2 * e);
    EXPECT_EQ(0, SetTrackMinimized(vip, 3, 1, 0));
    // A factor of -1 marks a minimised track, and it is set in every pane of the track, not just
    // in the first.
    for (const PaneView& v : TrackAt(vip, 3)->si_Panes) EXPECT_EQ(-1, v.pv_HeightFactor);
    EXPECT_TRUE(IsTrackMinimized(vip, 3));
    SetTrackMinimized(vip, 3, 0, 0);
    EXPECT_FALSE(IsTrackMinimized(vip, 3));

    // Restoring in a pane with room changes no other track.
    SetTrackMinimized(vip, 2, 1, 1);
    Layout(vip);
    SetTrackMinimized(vip, 2, 0, 1);
    for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(0, TrackAt(vip, t)->si_Panes[0].pv_HeightFactor) << t;

    // Only shortening the pane helps: a 10-pixel track above four minimised ones.
    vip->pi_VisibleStartChannels[0] = 0;
    vip->pi_VisibleEndChannels[0] = 5;
    // Heights are written by hand to build the crowded pane. No Layout may come between here and
    // the call, as it would work the heights out again.
    TrackAt(vip, 0)->si_Panes[0].pv_Height = 10;
    for (int32_t t = 1; t < 5; ++t) {
        TrackAt(vip, t)->si_Panes[0].pv_Height = e;
        TrackAt(vip, t)->si_Panes[0].pv_HeightFactor = -1;
    }
    SetTrackMinimized(vip, 0, 0, 1);
    // need = f - 10; the height left below falls under it once fewer than (f - 10) / e tracks stay.
    int32_t expected = 5, left = 4 * e;
    // Takes the minimised tracks away one by one until those left no longer cover the need. For
    // example, with e 20 and f 60 the need is 50: 80 falls to 60 at t 1, which is enough, and to
    // 40 at t 2, so the pane is expected to end at 2.
    for (int32_t t = 1; t < 5; ++t) {
        left -= e;
        if (left < f - 10) {
            expected = t;
            break;
        }
    }
    EXPECT_EQ(expected, vip->pi_VisibleEndChannels[0]);
    EXPECT_EQ(0, TrackAt(vip, 0)->si_Panes[0].pv_HeightFactor);

    // The header's minimise button: a full-height track is minimised, then restored.
    vip->pi_VisibleEndChannels[0] = 0;
    // The heights and the shown range set by hand are undone and the view laid out, because the
    // button is pressed at its placed position.
    for (int32_t t = 0; t < 6; ++t) SetTrackMinimized(vip, t, 0, 0);
    Layout(vip);
    ASSERT_EQ(1, Press(vip, C(vip, 1, kTcMinimize)));
    EXPECT_TRUE(IsTrackMinimized(vip, 1));
    Png(vip, "header_minimised.png");
    ASSERT_EQ(1, Press(vip, C(vip, 1, kTcMinimize)));
    EXPECT_FALSE(IsTrackMinimized(vip, 1));
}

TEST_F(ProgramHeaderTest, ZoomAndStateSnapshotsRestoreByTheirOptionWords) {
    ProjektInfo* vip = StartVip();
    ASSERT_NE(vip, nullptr);
    ProjectControls* pc = ProjectControlsOf(vip);
    SetVisibleRange(vip, 10000, 30000);
    // A right press names the slot for the snapshot popup and stores nothing.
    const POINT second = Centre(pc->pc_Rows[0][1]);
    ui::test::ChooseNextPopupItem(39710);  // the snapshot popup: "Load Snapshot" of an empty slot
    EXPECT_EQ(1, ClickProjectButtons(vip, second.x, second.y, 0));
    int32_t kind = -1, slot = -1;
    GetSnapshotPopupSlot(&kind, &slot);
    EXPECT_EQ(19, kind);
    EXPECT_EQ(1, slot);
    EXPECT_EQ(0u, vip->pi_ViewRecord.pvr_StateButtons[1]);
    const POINT mute = Centre(pc->pc_Singles[4]);
    EXPECT_EQ(0, ClickProjectButtons(vip, mute.x, mute.y, 0)) << "only the store buttons take a right press";
    ASSERT_EQ(1, Press(vip, pc->pc_Rows[1][0])) << "an unstored zoom button stores";
    // Bit 0x2 says that the slot holds a snapshot, bit 0x1 that it is the one switched on in its
    // row. Storing sets both.
    EXPECT_EQ(0x3u, vip->pi_ViewRecord.pvr_ZoomButtons[0]);
    SetVisibleRange(vip, 50000, 150000);
    // A reference to the live pane, so the checks below read the range left by the latest command.
    // The range is moved away before the recalls, otherwise they would show no effect.
    const PaneView& v = TrackAt(vip, 0)->si_Panes[0];
    ASSERT_EQ(1, Press(vip, ProjectControlsOf(vip)->pc_Rows[1][0]));
    EXPECT_EQ(20000, v.pv_VisibleEnd - v.pv_VisibleStart) << "the default restores the width only";
    EXPECT_NE(10000, v.pv_VisibleStart);
    ViewSettings.vs_ZoomStatusStoreFlags = 0x3000;
    SetVisibleRange(vip, 50000, 150000);
    ZoomSnapshotCommand(vip, 0, 0);
    EXPECT_EQ(10000, v.pv_VisibleStart);
    EXPECT_EQ(30000, v.pv_VisibleEnd);
    ViewSettings.vs_ZoomStatusStoreFlags = 0x2000;
    SetVisibleRange(vip, 50000, 150000);
    // Position and width are separate options. The start returns to the stored 10000 while the
    // current width of 100000 stays, which puts the end at 110000.
    ZoomSnapshotCommand(vip, 0, 0);
    EXPECT_EQ(10000, v.pv_VisibleStart) << "position alone keeps the width";
    EXPECT_EQ(110000, v.pv_VisibleEnd);
    // A second slot takes the row's "on"; a deleted slot recalls nothing.
    Press(vip, ProjectControlsOf(vip)->pc_Rows[1][1]);
    EXPECT_EQ(0x2u, vip->pi_ViewRecord.pvr_ZoomButtons[0]);
    EXPECT_EQ(0x3u, vip->pi_ViewRecord.pvr_ZoomButtons[1]);
    // The last argument chooses the action: 1 stores, 0 recalls and -1 deletes the slot.
    ZoomSnapshotCommand(vip, 0, -1);
    EXPECT_EQ(0u, vip->pi_ViewRecord.pvr_ZoomButtons[0]);
    SetVisibleRange(vip, 50000, 150000);
    ZoomSnapshotCommand(vip, 0, 0);
    EXPECT_EQ(50000, v.pv_VisibleStart);
    EXPECT_EQ(0x3u, vip->pi_ViewRecord.pvr_ZoomButtons[1]) << "not even the button changes";

    // State: mute, arming, lock and heights by the options.
    ViewSettings.vs_StatusStoreFlags = kSnapMuteSolo | kSnapRecord | kSnapLock | kSnapVerticalZoom;
    TrackAt(vip, 1)->si_Flags |= 0x1;
    TrackAt(vip, 2)->si_Flags |= 0x40;
    TrackAt(vip, 3)->si_Flags |= 0x4;
    SetTrackRecordArm(vip, 4, 1);
    SetTrackMinimized(vip, 5, 1, 0);
    TrackAt(vip, 0)->si_Panes[0].pv_HeightFactor = 0x6000;
    StateSnapshotCommand(vip, 2, 1);
    EXPECT_EQ(0x3u, vip->pi_ViewRecord.pvr_StateButtons[2]);
    // Everything the snapshot holds is put back to neutral first, so each state found after the
    // recall must have come from the slot.
    for (int32_t t = 0; t < 6; ++t) {
        TrackAt(vip, t)->si_Flags &= ~(0x1u | 0x4u | 0x40u);
        SetTrackRecordArm(vip, t, 0);
        SetTrackMinimized(vip, t, 0, 0);
    }
    // The solo bits were cleared directly in the flags, so the marks that depend on them are
    // brought up to date here. The 0x10 found on track 0 later is then the work of the recall.
    ApplyMuteSoloStates(vip, 0);
    StateSnapshotCommand(vip, 2, 0);
    EXPECT_TRUE(F(vip, 1) & 0x1);
    EXPECT_TRUE(IsTrackMuted(TrackAt(vip, 1)));
    EXPECT_TRUE(F(vip, 3) & 0x4) << "solo goes with mute/solo";
    EXPECT_TRUE(F(vip, 0) & 0x10) << "and marks the others";
    EXPECT_TRUE(F(vip, 2) & 0x40);
    EXPECT_TRUE(C(vip, 2, kTcLock).he_State & kHeOn);
    EXPECT_TRUE(F(vip, 4) & kTrkArmed);
    EXPECT_TRUE(IsTrackMinimized(vip, 5));
    EXPECT_EQ(0x6000, TrackAt(vip, 0)->si_Panes[0].pv_HeightFactor);
    Png(vip, "header_state_snapshot.png");
    StateSnapshotCommand(vip, 3, 0);
    EXPECT_EQ(0u, vip->pi_ViewRecord.pvr_StateButtons[3]) << "unstored: nothing";
}

// The heights and minimised states in the file: saved by the program, opened again.
TEST_F(ProgramHeaderTest, HeightsAndMinimisedTracksSurviveAVipSave) {
    ProjektInfo* vip = StartVip("saved");
    ASSERT_NE(vip, nullptr);
    // Covers the three sorts of value: a minimised track (-1), no factor of its own (0) and set
    // heights.
    const int32_t factors[6] = {0x4000, -1, 0xC000, 0, -1, 0x8000};
    // Set heights get the pane index added, so 0x4000 is stored as 0x4000, 0x4001 and 0x4002,
    // while -1 and 0 stay the same in all panes. A load that mixed up the panes or used one for
    // all would show.
    for (int32_t t = 0; t < 6; ++t)
        for (int32_t p = 0; p < 3; ++p) TrackAt(vip, t)->si_Panes[p].pv_HeightFactor = factors[t] + p * (factors[t] > 0);
    const std::string path = dir_ + "heights.VIP";
    ASSERT_EQ(1, SaveProjektFile(vip, path.c_str(), 0, 0));
    OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 0);
    Pump();
    ProjektInfo* back = OpenProject("heights.VIP");
    ASSERT_NE(back, nullptr);
    // The first project is still open, so a different pointer proves that the factors below were
    // read from the file and are not the ones set in memory.
    ASSERT_NE(back, vip);
    ASSERT_EQ(6, TrackCount(back));
    for (int32_t t = 0; t < 6; ++t)
        for (int32_t p = 0; p < 3; ++p)
            EXPECT_EQ(factors[t] + p * (factors[t] > 0), TrackAt(back, t)->si_Panes[p].pv_HeightFactor) << t << "/" << p;
    EXPECT_TRUE(IsTrackMinimized(back, 1));
    // The factors alone do not give pixel heights; the reopened project must be laid out before
    // the two tracks can be compared.
    Layout(back);
    EXPECT_LT(TrackAt(back, 1)->si_Panes[0].pv_Height, TrackAt(back, 0)->si_Panes[0].pv_Height);
    Png(back, "header_heights_reopened.png");
}

}  // namespace
