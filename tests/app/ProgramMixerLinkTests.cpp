// The strips' links and routing buttons in the running program, with real mouse input into the
// mixer window: a linked pair's faders and pans move together and link again from the saved
// VIP; GROUP and UNGROUP over selected track-info buttons; record arm and input monitoring;
// the track properties dialog; the type popup and the output menu reaching the document.
// A picture of the linked pair is kept as an artifact.
#include "DialogInput.h"
#include "ProgramMixerFixture.h"

#include "engine/devices/WaveDevices.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/model/MuteSolo.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "view/HeaderLabels.h"
#include "support/TestPaths.h"

namespace {

using namespace mixertest;
using mixer::SctrlControl;

// Both buttons sit outside the track strips, so the tests look them up with track -1.
constexpr int32_t kGroupButton = 430, kUngroupButton = 431;
// Bits of si_Flags in the document's track record, so the input tests check the document as well
// as the button's look.
constexpr uint32_t kArmed = 0x100, kMonitoring = 0x800;

// The folder is made on each call, so a picture can be written whichever test runs first.
std::string Artifact(const char* name) {
    std::string dir = kortest::ArtifactsDir();
    plat::CreateFolders(dir.c_str());
    return dir + "/" + name;
}

class ProgramMixerLinkTest : public ProgramMixerTest {
protected:
    // Has to succeed before C, T, Px or Click is used: they all read the pointers set here. Null
    // means that the program, the VIP or the mixer window did not come up.
    ProjektInfo* Start() {
        vip_ = StartVipInMixer(0);
        if (!vip_) return nullptr;
        Attach(vip_);
        return vip_;
    }
    // Run again after the mixer was closed and reopened: the root and the window handle are those
    // of the mixer as it is open now.
    void Attach(ProjektInfo* pi) {
        root_ = mixer::MixerRootOf(pi);
        window_ = mixer::GetMixerWindow(nullptr);
        // Presses far apart on the double-click clock: no press becomes a double click.
        static uint32_t now = 0;
        // Each reading of the clock adds 10000, and the count carries on when Attach runs again.
        // The base TearDown takes this clock away.
        mixer::SetSctrlClock([] { return now += 10000; });
    }
    SctrlControl* C(int32_t id, int32_t track, int32_t column = 0) { return mixer::SctrlFind(root_, id, track, column); }
    SampleInfo* T(int32_t i) { return TrackAt(vip_, i); }
    // Layout units to window pixels, cut toward zero: at a zoom of 1.5, 101 becomes 151. The
    // vertical zoom serves for x as well.
    int32_t Px(double v) const { return int32_t(v * root_->zoomY); }
    // Near a button's lower right corner: the default skin lays knobs over the others' middles.
    void Click(SctrlControl* c, uint32_t keys = 0, bool right = false) {
        // A failed ASSERT leaves only this helper, and the calling test runs on with the failure
        // recorded.
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->state & mixer::kSctrlStateVisible) << c->elementId << " " << c->track;
        const int32_t x = Px(c->right - 2), y = Px(c->bottom - 2);
        ui::test::SendMouse(window_, right ? ui::test::kRightDown : ui::test::kLeftDown, x, y, keys);
        ui::test::SendMouse(window_, right ? ui::test::kRightUp : ui::test::kLeftUp, x, y, keys);
        ui::PumpPendingMessages();
    }
    // The fader's handle dragged down by dy layout pixels.
    void DragFader(SctrlControl* f, int32_t dy) {
        ASSERT_NE(f, nullptr);
        // Position 1 is the top of the travel and 0 the bottom, and the handle's own height is not
        // part of the travel. With top 100, height 200, handle height 20 and position 0.75 the
        // press lands at 100 + 45 + 10 = 155, the handle's middle.
        const int32_t handle =
            f->top + int32_t((1.0 - f->position) * (f->height - f->handleHeight)) + f->handleHeight / 2;
        const int32_t x = Px((f->left + f->right) / 2), y = Px(handle);
        ui::test::SendMouse(window_, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window_, ui::test::kMouseMove, x, y + Px(dy), MK_LBUTTON);
        ui::test::SendMouse(window_, ui::test::kLeftUp, x, y + Px(dy), 0);
        ui::PumpPendingMessages();
    }
    // The pointer ends 30 window pixels right of and above the knob's middle; unlike a fader's
    // drag, this distance is not scaled by the zoom.
    void TurnKnobRight(SctrlControl* k) {
        ASSERT_NE(k, nullptr);
        const int32_t x = Px((k->left + k->right) / 2), y = Px((k->top + k->bottom) / 2);
        ui::test::SendMouse(window_, ui::test::kLeftDown, x, y, 0);
        // The first move only arms a knob that follows the pointer's angle.
        ui::test::SendMouse(window_, ui::test::kMouseMove, x + 1, y - 1, MK_LBUTTON);
        ui::test::SendMouse(window_, ui::test::kMouseMove, x + 30, y - 30, MK_LBUTTON);
        ui::test::SendMouse(window_, ui::test::kLeftUp, x + 30, y - 30, 0);
        ui::PumpPendingMessages();
    }
    // Linked faders keep their distance in level, so the tests compare differences of this value
    // and not of the raw positions.
    static double Level(const SctrlControl* f) { return FaderPosToLevel(float(f->position)); }
    // The same command opens and closes the mixer, so the result depends on the state before.
    // After a reopening, Attach must run before any control is looked up.
    void ToggleMixer() {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
        ui::PumpPendingMessages();
    }

    ProjektInfo* vip_ = nullptr;
    SctrlControl* root_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(ProgramMixerLinkTest, ALinkedPairMovesTogetherAndLinksAgainFromTheFile) {
    ASSERT_NE(Start(), nullptr);
    SctrlControl *f0 = C(mixer::kElVolumeFader, 0), *f1 = C(mixer::kElVolumeFader, 1);
    const int32_t alone = T(1)->si_Volume;
    // With the two faders at different heights, a link that copied the value instead of the change
    // would fail the comparison below.
    DragFader(f0, 30);  // apart before the link
    ASSERT_EQ(T(1)->si_Volume, alone) << "not linked yet";

    // The link button of track 1 pairs it with track 0, its left neighbour; a further press on the
    // same button releases both.
    Click(C(mixer::kElTrackLink, 1));
    ASSERT_TRUE(TrackMixFlags(T(0)) & mixer::kStripLinked);
    ASSERT_TRUE(TrackMixFlags(T(1)) & mixer::kStripLinked);
    const double a0 = Level(f1), b0 = Level(f0);
    DragFader(f1, 30);
    ASSERT_LT(Level(f1), a0);
    EXPECT_NEAR(Level(f0) - b0, Level(f1) - a0, 1e-3) << "the partner moves by the same level";
    // The partner's fader and its document volume must agree: the position goes through the same
    // conversion and snapping, with one unit left for rounding.
    EXPECT_NEAR(T(0)->si_Volume, SnapVolumeLevel(FaderPosToVolumeLevel(float(f0->position))), 1);
    TurnKnobRight(C(mixer::kElPanKnob, 1));
    // The pan must have moved clearly, since two pans left at 0 would also pass as mirrored. A pan
    // of 9000 on track 1 asks for -9000 on track 0, give or take 2.
    ASSERT_GT(T(1)->si_Pan, 8000);
    EXPECT_NEAR(T(0)->si_Pan, -T(1)->si_Pan, 2) << "the partner's pan mirrored";
    EXPECT_TRUE(ui::WriteWindowPng(Artifact("mixer-linked-pair.png").c_str(), window_));

    Click(C(mixer::kElTrackLink, 1));
    EXPECT_FALSE(TrackMixFlags(T(0)) & mixer::kStripLinked);
    const int32_t kept = T(0)->si_Volume;
    DragFader(f1, 20);
    EXPECT_EQ(T(0)->si_Volume, kept) << "unlinked";

    // Linked once more so that the saved file holds a linked pair.
    Click(C(mixer::kElTrackLink, 1));
    ToggleMixer();
    ASSERT_EQ(mixer::IsMixerWindowOpen(), 0);
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "linked.VIP");
    ASSERT_NE(back, nullptr);
    // T() reads through vip_, and the project it pointed to was closed by the save and reload.
    vip_ = back;
    ToggleMixer();
    ASSERT_EQ(mixer::IsMixerWindowOpen(), 1);
    ASSERT_EQ(mixer::GetMixerProject(), back);
    Attach(back);
    EXPECT_EQ(C(mixer::kElTrackLink, 1)->buttonState, 1);
    // The earlier fader pointers came from the closed mixer's root, so both are looked up again.
    f0 = C(mixer::kElVolumeFader, 0);
    f1 = C(mixer::kElVolumeFader, 1);
    // The value is 64 + 13 = 77, with track 1 of the pair in the upper bits; the group test below
    // finds 4 there for tracks 2 to 4.
    EXPECT_EQ(f0->linkGroup, (1 << 6) + 13);
    const double a1 = Level(f1), b1 = Level(f0);
    DragFader(f1, 20);
    ASSERT_LT(Level(f1), a1);
    EXPECT_NEAR(Level(f0) - b1, Level(f1) - a1, 1e-3) << "linked again after the load";
}

TEST_F(ProgramMixerLinkTest, GroupLinksTheSelectedTracksAndUngroupReleasesThem) {
    ASSERT_NE(Start(), nullptr);
    // Ctrl adds each track to the selection; a plain click on this button opens the properties
    // dialog instead, as a later test shows.
    for (int32_t track : {2, 3, 4}) Click(C(mixer::kElTrackInfo, track), MK_CONTROL);
    // Checked only after all three clicks, so a click that dropped an earlier selection would be
    // noticed.
    for (int32_t track : {2, 3, 4}) EXPECT_TRUE(C(mixer::kElTrackInfo, track)->style & mixer::kSctrlStyleSelected);
    Click(C(kGroupButton, -1));
    for (int32_t track : {2, 3, 4}) EXPECT_EQ(C(mixer::kElVolumeFader, track)->linkGroup, (4 << 6) + 13) << track;
    const double l2 = Level(C(mixer::kElVolumeFader, 2)), l3 = Level(C(mixer::kElVolumeFader, 3));
    // Track 5 lies just outside the group and must keep its volume.
    const int32_t five = T(5)->si_Volume;
    DragFader(C(mixer::kElVolumeFader, 2), 30);
    const double moved = Level(C(mixer::kElVolumeFader, 2)) - l2;
    // Without a real move, the comparison with track 3 would pass on two zeros.
    ASSERT_LT(moved, 0.0);
    EXPECT_NEAR(Level(C(mixer::kElVolumeFader, 3)) - l3, moved, 1e-3);
    EXPECT_NEAR(T(4)->si_Volume, T(3)->si_Volume, 1);
    EXPECT_EQ(T(5)->si_Volume, five);

    Click(C(kUngroupButton, -1));
    for (int32_t track : {2, 3, 4}) EXPECT_EQ(C(mixer::kElVolumeFader, track)->linkGroup, 0) << track;
    DragFader(C(mixer::kElVolumeFader, 6), 0);  // a press elsewhere ends the selection the group left
    const int32_t three = T(3)->si_Volume;
    DragFader(C(mixer::kElVolumeFader, 2), 20);
    EXPECT_EQ(T(3)->si_Volume, three) << "ungrouped";
}

TEST_F(ProgramMixerLinkTest, InputArmsTheTrackAndMonitoringNeedsTheAsioRole) {
    ASSERT_NE(Start(), nullptr);
    SctrlControl* input = C(mixer::kElTrackInput, 2);
    Click(input);
    EXPECT_TRUE(T(2)->si_Flags & kArmed);
    // A skin without a third bitmap for this button leaves its state at 0 although the track is
    // armed.
    EXPECT_EQ(input->buttonState, input->bitmaps[2] ? 1 : 0) << "the label shows the arm where the skin can";
    Click(input);
    EXPECT_FALSE(T(2)->si_Flags & kArmed);

    SctrlControl* monitoring = C(mixer::kElTrackMonitoring, 2);
    Click(monitoring);
    EXPECT_FALSE(T(2)->si_Flags & kMonitoring) << "not the ASIO role";
    EXPECT_EQ(monitoring->buttonState, 0);
    // IoSettings is shared by the whole program, so the flags are put back at the end. The checks
    // in between are EXPECTs, which let the test reach that line even when one fails.
    const uint32_t flags4 = IoSettings.Flags4;
    IoSettings.Flags4 |= kFlags4AsioMode;
    Click(monitoring);
    EXPECT_TRUE(T(2)->si_Flags & kMonitoring);
    EXPECT_EQ(monitoring->buttonState, 1);
    Click(monitoring);
    EXPECT_FALSE(T(2)->si_Flags & kMonitoring);
    IoSettings.Flags4 = flags4;
}

TEST_F(ProgramMixerLinkTest, TrackInfoOpensThePropertiesAndPopupsReachTheDocument) {
    ASSERT_NE(Start(), nullptr);
    std::snprintf(T(3)->si_Name, sizeof T(3)->si_Name, "Vox");
    bool opened = false;
    // Set before the click, because the modal dialog runs inside it: the handler reads the name
    // and cancels, and only then does Click return.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        EXPECT_EQ(dlgtest::Text(dlg, 1150), "Vox");
        dlgtest::Click(dlg, IDCANCEL);
    });
    // Zeroed so that a count above 0 can only come from this click; it is expected although the
    // dialog is cancelled.
    vip_->pi_EditCount = 0;
    Click(C(mixer::kElTrackInfo, 3));
    EXPECT_TRUE(opened) << "the track properties dialog";
    EXPECT_GT(vip_->pi_EditCount, 0);

    // The type popup on track 5 while track 7 is current: the track becomes current first.
    std::snprintf(T(5)->si_Name, sizeof T(5)->si_Name, "Drums");
    // Track 7 is made current so that finding track 5 current afterwards proves the right click
    // changed it.
    SetCurrentTrack(vip_, 7, -1, 1);
    ui::test::ChooseNextPopupItem(33830);  // "Submix Bus"
    Click(C(mixer::kElTrackInfo, 5), 0, true);
    EXPECT_STREQ(LastNamedPopup(), "POPUP_TRACKTYPEMIXER");
    EXPECT_EQ(GetCurrentTrack(vip_), 5);
    // The next step needs this bus: it is the one track 0 is routed to, and its name "Drums" must
    // show up as the caption of track 0's output button.
    ASSERT_TRUE(TrackBusFlags(T(5)) & kBusIsBus);

    ui::test::ChooseNextPopupItem(kCmdSubmixBus);  // the first bus after the track
    Click(C(mixer::kElTrackDest, 0));
    EXPECT_EQ(GetCurrentTrack(vip_), 0);
    ASSERT_TRUE(TrackBusFlags(T(0)) & kBusToBus);
    EXPECT_STREQ(C(mixer::kElTrackDest, 0)->caption, "Drums");
    // The master placeholders' entry: an open VIP's editor (71 opens none).
    EXPECT_EQ(mixer::OpenMasterEffectEditorIfVip(71, vip_), 2);
}

}  // namespace
