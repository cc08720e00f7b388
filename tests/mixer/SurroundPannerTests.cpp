// The surround panner of a track on the offscreen display, driven by real input through the window
// layer: source and speaker drags, a drawn path written into the envelopes over the marked range,
// the virtual joystick, zoom, the display options, Cancel, presets through the list, the stereo
// layout, and pictures of the field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/Presets.h"
#include "core/GlobalInfo.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UserServices.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/SurroundDialogs.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "mixer/model/SurroundPreset.h"
#include "model/MixerModelFixture.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/Envelopes.h"
#include "support/TestPaths.h"

namespace {

using namespace mixer;
namespace t = ui::test;

// Drives surround panner windows with synthetic mouse, control and joystick input and checks what
// arrives in the track, the project's speaker layout and the envelopes. SetUp builds a two-track
// project with five speakers; a test opens a panner on one track, turns field coordinates into
// pixels to aim its input, pumps the message queue and then reads the track's panner fields. Where
// an exact position is expected it goes back through ToField, because a field coordinate rounded
// to a pixel need not return as the same number. PlaybackRunning lives outside the fixture, so a
// test that raises it lowers it again before it ends.
class SurroundPannerTest : public mixertest::VipFixture {
protected:
    // Works from the shared services down to the tracks. The global info has to exist before the
    // envelope lists are set up, and the templates and the virtual joystick before a test opens a
    // panner.
    void SetUp() override {
        VipFixture::SetUp();
        if (!Global) CreateGlobalInfo();  // the envelope points' pool
        // The recorder keeps message box texts in boxes, which lets a test check a refusal by its
        // wording.
        InstallUserServices(&user_);
        RegisterSurroundTemplates();
        ui::test::UseVirtualJoystick(ui::JOYSTICKID1, true);
        ProjektInfo* pi = Vip({{}, {}});
        pi->pi_State |= kPsNoUndo;
        pi->pi_Length = 100000;
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "surround.VIP");
        SurroundLayout& s = pi->pi_Surround;
        // Surround is on for the tests by default. The stereo layout test clears this switch
        // before it opens a panner; the switch test changes it through SetSurroundState while one
        // is open.
        s.sl_Switch = 1;
        s.sl_SpeakerCount = 5;
        s.sl_LfeActive = 1;
        s.sl_LfeVolume = 1.0f;
        // Speakers mirror each other around x = 500: the fronts lie 280 to either side (220 and
        // 780), the surrounds 140 (360 and 640). Y grows towards the rear, 222 for the front row
        // and 443 for the surrounds. The index is the speaker number the tests use, so sl_X[1] is
        // the front right.
        const int x[5] = {220, 780, 360, 640, 500}, y[5] = {222, 222, 443, 443, 222};
        const char* names[5] = {"Front Left", "Front Right", "Surround Left", "Surround Right", "Center"};
        // The loop fills 32 slots although five are in use: the spare ones get position 0 and
        // volume 1, and their names are left alone.
        for (int i = 0; i < 32; ++i) {
            s.sl_X[i] = i < 5 ? x[i] : 0;
            s.sl_Y[i] = i < 5 ? y[i] : 0;
            s.sl_SpeakerOutputVolume[i] = 1.0f;
            if (i < 5) std::snprintf(s.sl_SpeakerName[i], 100, "%s", names[i]);
        }
        for (int i = 0; i < 2; ++i) {
            InitRubberBandLists(T(i));
            DefaultTrackSurround(T(i));
        }
    }
    // Panners are closed and the queue is pumped while the project still exists, so messages left
    // over from closing do not meet a dead track. The recorder is uninstalled last but one because
    // user_ is destroyed together with the fixture.
    void TearDown() override {
        CloseSurroundPanners(pi_.get());
        ui::PumpPendingMessages();
        ui::test::UseVirtualJoystick(ui::JOYSTICKID1, false);
        ForgetTrackSurround(nullptr);
        RtFreeAllRetired();
        InstallUserServices(nullptr);
        VipFixture::TearDown();
    }
    // OpenSurroundPanner takes just the project and works on its current track, so the track is
    // chosen first. The pump lets the new window handle its pending messages before the caller
    // aims at it.
    CPANSUR* Open(int32_t track) {
        pi_->pi_ViewRecord.pvr_CurrentTrack = track;
        CPANSUR* p = OpenSurroundPanner(pi_.get());
        ui::PumpPendingMessages();
        return p;
    }
    // Sends a press, four moves and a release, and pumps once at the end. With equal points it
    // becomes a click whose moves cover no distance.
    void Drag(CPANSUR* p, POINT from, POINT to) {
        t::SendMouse(p->Handle(), t::kLeftDown, from.x, from.y, 0);
        // Multiplying before dividing makes the fourth move land exactly on the target: a distance
        // of 10 pixels gives offsets 2, 5, 7 and 10.
        for (int k = 1; k <= 4; ++k)
            t::SendMouse(p->Handle(), t::kMouseMove, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4,
                         MK_LBUTTON);
        t::SendMouse(p->Handle(), t::kLeftUp, to.x, to.y, MK_LBUTTON);
        ui::PumpPendingMessages();
    }
    // Saves a picture for people to look at; the test checks that it could be written, not what it
    // shows. The pump comes first so that pending paints are in it.
    void Png(CPANSUR* p, const char* name) {
        std::filesystem::create_directories(kortest::ArtifactsDir());
        ui::PumpPendingMessages();
        EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), p->Handle()));
    }
    // ToPixels answers in window coordinates while the field's DC starts at the field's own
    // corner, hence the subtraction. The mask drops the top byte so the result compares with a
    // plain 24-bit colour.
    COLORREF FieldPixel(CPANSUR* p, double x, double y) {
        const POINT at = p->ToPixels(x, y);
        return ui::GetPixel(p->FieldDC(), at.x - p->Field().left, at.y - p->Field().top) & 0xFFFFFF;
    }
    TrackPannerFields& F(int i) { return T(i)->si_Panner.tp; }
    // An ASSERT in a helper leaves just the helper. If the control is missing the test is marked
    // as failed, but the caller carries on with its next line.
    void dlgClick(CPANSUR* p, int32_t id) {
        HWND c = ui::GetDlgItem(p->Handle(), id);
        ASSERT_NE(c, nullptr) << id;
        ASSERT_TRUE(t::ClickControl(c)) << id;
        ui::PumpPendingMessages();
    }

    uitest::RecordingUser user_;
};

TEST_F(SurroundPannerTest, DraggingTheSourceMovesItAndChangesTheGains) {
    CPANSUR* p = Open(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->TemplateId(), kPannerSurroundTemplate);
    EXPECT_EQ(SurroundPannerOf(T(0)), p);
    EXPECT_EQ(OpenSurroundPanner(pi_.get()), p) << "a second open brings the same window forward";
    const POINT frontLeft = p->ToPixels(220, 222);
    // The press is two units from the centre speaker at (500, 222), so this also shows that the
    // source is taken before a speaker at the same spot.
    Drag(p, p->ToPixels(500, 220), frontLeft);
    int32_t fx, fy;
    p->ToField(frontLeft.x, frontLeft.y, &fx, &fy);
    EXPECT_EQ(F(0).XSourcePositionStatic[0], fx);
    EXPECT_EQ(F(0).YSourcePositionStatic[0], fy);
    // A gain of 1 is 0 dB, so front left should play at nearly full level, while -20 dB for front
    // right means less than a tenth of the amplitude.
    EXPECT_NEAR(SurroundResultsOf(T(0))->SpeakerDb[0], 0.0, 0.5) << "the source sits on front left";
    EXPECT_LT(SurroundResultsOf(T(0))->SpeakerDb[1], -20.0);
    float k[6];
    ASSERT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 1) << "the render got the new set";
    EXPECT_GT(k[0], 0.9f);
    EXPECT_EQ(T(0)->si_Pan, SurroundXToPan(fx)) << "the stereo pan follows the static source";
    // A click in empty field grabs the source too: it jumps there.
    const POINT empty = p->ToPixels(700, 550);
    // Start and end are equal, so the press alone has to bring the source here; the moves add no
    // distance.
    Drag(p, empty, empty);
    EXPECT_NEAR(F(0).XSourcePositionStatic[0], 700, 4);
    EXPECT_NEAR(F(0).YSourcePositionStatic[0], 550, 4);
    Png(p, "surround_panner_source.png");
}

TEST_F(SurroundPannerTest, DraggingASpeakerMovesItForEveryPannerAndCancelPutsAllBack) {
    // Set before the panner opens, since this is the position Cancel has to bring back. It is also
    // about 150 units from the nearest speaker, so the two drags below cannot pick up the wrong
    // thing.
    F(0).XSourcePositionStatic[0] = 500;
    F(0).YSourcePositionStatic[0] = 500;
    CPANSUR* a = Open(0);
    CPANSUR* b = Open(1);
    ASSERT_TRUE(a && b && a != b);
    const POINT speaker = a->ToPixels(780, 222);
    const POINT to = a->ToPixels(900, 300);
    Drag(a, speaker, to);
    int32_t x, y;
    a->ToField(to.x, to.y, &x, &y);
    // The speaker position belongs to the project and not to the track, which is why panner b has
    // to show it as well.
    EXPECT_EQ(pi_->pi_Surround.sl_X[1], x);
    EXPECT_EQ(pi_->pi_Surround.sl_Y[1], y);
    EXPECT_EQ(F(0).XSourcePositionStatic[0], 500) << "a speaker drag leaves the source";
    // A COLORREF keeps blue in its high byte, so 0xFF0000 is pure blue.
    EXPECT_EQ(FieldPixel(b, x, y), 0xFF0000u) << "the other panner shows the speaker where it went";
    Drag(a, a->ToPixels(500, 500), a->ToPixels(300, 300));
    // Makes sure the drag did something; otherwise the check after Cancel would pass without
    // proving a restore.
    ASSERT_NE(F(0).XSourcePositionStatic[0], 500);
    // Cancel closes the window, so from here on the checks read the track and the project and no
    // longer touch a.
    dlgClick(a, IDCANCEL);
    EXPECT_EQ(SurroundPannerOf(T(0)), nullptr);
    EXPECT_EQ(pi_->pi_Surround.sl_X[1], 780);
    EXPECT_EQ(pi_->pi_Surround.sl_Y[1], 222);
    EXPECT_EQ(F(0).XSourcePositionStatic[0], 500);
    EXPECT_EQ(F(0).YSourcePositionStatic[0], 500);
    EXPECT_EQ(T(0)->si_Surround.PannerOpen, 0);
    EXPECT_NE(T(0)->si_Surround.PannerLeft + T(0)->si_Surround.PannerTop, 0) << "the place is kept";
}

TEST_F(SurroundPannerTest, ZoomStepsStopAtTheirEndsAndGrowTheWindowByTheField) {
    CPANSUR* p = Open(0);
    const RECT f1 = p->Field();
    const RECT c1 = p->GetClientRect();
    EXPECT_EQ(F(0).PannerZoom, 2);
    // Eight clicks are more than the five steps between 1 and 6, so the surplus ones test that the
    // zoom stays at its end.
    for (int i = 0; i < 8; ++i) dlgClick(p, kPanZoomDown);
    EXPECT_EQ(F(0).PannerZoom, 1);
    const RECT base = p->Field();
    dlgClick(p, kPanZoomUp);
    const RECT step2 = p->Field();
    // The cast cuts the fraction off: a right edge of 301 at step 1 gives 364.21 and so 364 at
    // step 2.
    EXPECT_EQ(step2.right, int32_t(1.21 * base.right)) << "step 2 is 1.21 times step 1";
    // The height is two thirds of the width, again cut to whole pixels: a width of 364 gives 242.
    EXPECT_EQ(step2.bottom - step2.top, int32_t((step2.right - step2.left) * 2.0 / 3.0));
    for (int i = 0; i < 8; ++i) dlgClick(p, kPanZoomUp);
    EXPECT_EQ(F(0).PannerZoom, 6);
    const RECT c6 = p->GetClientRect();
    // The controls around the field keep their room, so the client width gains exactly what the
    // field gained since the panner opened at step 2.
    EXPECT_EQ(c6.right - c1.right, (p->Field().right - p->Field().left) - (f1.right - f1.left));
    Png(p, "surround_panner_zoom6.png");
}

TEST_F(SurroundPannerTest, DrawWritesThePathOverTheMarkedRange) {
    CPANSUR* p = Open(0);
    dlgClick(p, kPanAutoOn);
    ASSERT_TRUE(T(0)->si_Flags & kTrackSurroundAutomation);
    // No range: "Draw" stays off with the message.
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    // Both range ends are 0, an empty range. The click itself would check the button, so the
    // panner has to take the check back when it refuses.
    dlgClick(p, kPanDraw);
    EXPECT_EQ(ui::IsDlgButtonChecked(p->Handle(), kPanDraw), 0u);
    ASSERT_EQ(user_.boxes.size(), 1u);
    EXPECT_EQ(user_.boxes[0], "No Range marked");
    pi_->pi_RangeInfo.ri_Left = 1000;
    pi_->pi_RangeInfo.ri_Right = 4000;
    dlgClick(p, kPanDraw);
    ASSERT_EQ(ui::IsDlgButtonChecked(p->Handle(), kPanDraw), uint32_t(BST_CHECKED));
    // Three points: press, one move, release.
    const POINT a = p->ToPixels(300, 300), b = p->ToPixels(600, 300), c = p->ToPixels(700, 400);
    // The messages are sent by hand because Drag would insert interpolated moves, and those would
    // become points of the path.
    t::SendMouse(p->Handle(), t::kLeftDown, a.x, a.y, 0);
    t::SendMouse(p->Handle(), t::kMouseMove, b.x, b.y, MK_LBUTTON);
    t::SendMouse(p->Handle(), t::kMouseMove, c.x, c.y, MK_LBUTTON);
    t::SendMouse(p->Handle(), t::kLeftUp, c.x, c.y, MK_LBUTTON);
    ui::PumpPendingMessages();
    EXPECT_EQ(T(0)->si_Surround.AutomationWriting, 0);
    int32_t ax, ay;
    p->ToField(a.x, a.y, &ax, &ay);
    // Envelope 1 carries the X position and envelope 19 the Y position, each in its own value
    // scale, so the expected field coordinates are converted first.
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 1000, 1), SurroundXToEnvelope(ax)) << "the path's first point at a";
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 1000, 19), SurroundYToEnvelope(ay));
    int32_t cx, cy;
    p->ToField(c.x, c.y, &cx, &cy);
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 3000, 1), SurroundXToEnvelope(cx)) << "the third at a + 2000";
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 3999, 1), SurroundXToEnvelope(cx)) << "and again at b - 1";
    // The anchors hold the earlier value outside: the default pan 0 before and after.
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 400, 1), GetEnvelopeValue(pi_.get(), T(0), 0, 1));
    // 4600 lies 600 samples behind the range end, as 400 lies 600 before its start. Equality with
    // sample 99999, the last of the project, shows that the drawn value does not leak out of the
    // range.
    EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 4600, 1), GetEnvelopeValue(pi_.get(), T(0), 99999, 1));
    Png(p, "surround_panner_draw.png");
}

TEST_F(SurroundPannerTest, ShortPathsWriteNothingAndAnchorsNeverGoBeforeZero) {
    CPANSUR* p = Open(0);
    dlgClick(p, kPanAutoOn);
    // The range starts at sample 0, so an anchor placed in front of it would get a negative
    // position unless it is held back.
    pi_->pi_RangeInfo.ri_Left = 0;
    pi_->pi_RangeInfo.ri_Right = 3000;
    dlgClick(p, kPanDraw);
    const POINT a = p->ToPixels(300, 300);
    t::SendMouse(p->Handle(), t::kLeftDown, a.x, a.y, 0);
    t::SendMouse(p->Handle(), t::kLeftUp, a.x, a.y, MK_LBUTTON);
    ui::PumpPendingMessages();
    EXPECT_EQ(GetTrackEnvelope(T(0), 1)->rb_Count, 0) << "two points write nothing";
    // Two clicks leave the button in the state it had before.
    dlgClick(p, kPanDraw);
    dlgClick(p, kPanDraw);
    const POINT b = p->ToPixels(700, 300);
    t::SendMouse(p->Handle(), t::kLeftDown, a.x, a.y, 0);
    t::SendMouse(p->Handle(), t::kMouseMove, b.x, b.y, MK_LBUTTON);
    t::SendMouse(p->Handle(), t::kMouseMove, a.x, a.y, MK_LBUTTON);
    t::SendMouse(p->Handle(), t::kLeftUp, a.x, a.y, MK_LBUTTON);
    ui::PumpPendingMessages();
    // Without a point in the list the loop below would check nothing and still pass.
    ASSERT_GT(GetTrackEnvelope(T(0), 1)->rb_Count, 0);
    // The list ends in a tail node whose ln_Succ is null; the condition stops there, so the tail
    // is not read as a point. The cast relies on the list node sitting at the start of the entry.
    for (ListNode* n = GetTrackEnvelope(T(0), 1)->rb_Points.lh_Head; n && n->ln_Succ; n = n->ln_Succ)
        EXPECT_GE(reinterpret_cast<RubberListEntry*>(n)->rle_Position, 0);
}

// Live recording: while playing, the dragged source is written over each stretch played; over a
// range longer than 32,000 samples the recording ends at the first buffer past its end, over a
// shorter one it goes on. The release restores the static position.
TEST_F(SurroundPannerTest, LiveRecordingWritesThePlayedStretchesAndStopsAtALongRangesEnd) {
    CPANSUR* p = Open(0);
    dlgClick(p, kPanAutoOn);
    const int32_t staticX = F(0).XSourcePositionStatic[0];
    struct Row { const char* name; int32_t rangeEnd; bool stops; };
    // The two ends lie on either side of the 32,000 sample limit, and both are passed by the
    // positions played below.
    const Row rows[] = {{"short range", 30000, false}, {"long range", 40000, true}};
    for (const Row& r : rows) {
        pi_->pi_RangeInfo.ri_Left = 0;
        pi_->pi_RangeInfo.ri_Right = r.rangeEnd;
        // Playback has to be running before the press, because the press then starts live
        // recording.
        PlaybackRunning = 1;
        const POINT a = p->ToPixels(300, 300);
        t::SendMouse(p->Handle(), t::kLeftDown, a.x, a.y, 0);
        ui::PumpPendingMessages();
        ASSERT_EQ(T(0)->si_Surround.AutomationWriting, 1) << r.name;
        const POINT b = p->ToPixels(700, 500);
        t::SendMouse(p->Handle(), t::kMouseMove, b.x, b.y, MK_LBUTTON);
        // Plays eleven buffers by hand. The first position past 40000 is 40960, where the long
        // range stops recording; the short range is passed at 32768 and goes on to 45056.
        for (int32_t at = 4096; at <= 45056; at += 4096) UpdateSurroundPanners(at, pi_.get());
        EXPECT_EQ(T(0)->si_Surround.AutomationWriting, r.stops ? 0 : 1) << r.name;
        int32_t bx, by;
        p->ToField(b.x, b.y, &bx, &by);
        // The mouse reached b before the first update, so sample 8192, two buffers in, has to hold
        // b's position.
        EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 8192, 1), SurroundXToEnvelope(bx)) << r.name;
        EXPECT_EQ(GetEnvelopeValue(pi_.get(), T(0), 8192, 19), SurroundYToEnvelope(by)) << r.name;
        t::SendMouse(p->Handle(), t::kLeftUp, b.x, b.y, MK_LBUTTON);
        ui::PumpPendingMessages();
        PlaybackRunning = 0;
        EXPECT_EQ(T(0)->si_Surround.AutomationWriting, 0) << r.name;
        EXPECT_EQ(F(0).XSourcePositionStatic[0], staticX) << r.name << ": the static source comes back";
    }
    // At rest the panner shows the envelope's position at the range start whenever it moves.
    pi_->pi_RangeInfo.ri_Left = 8192;
    // With -1 instead of a play position the panner reads the envelopes at the range start, 8192,
    // where the loop above recorded (700, 500).
    UpdateSurroundPanners(-1, pi_.get());
    int32_t x, y;
    p->ToField(p->ToPixels(700, 500).x, p->ToPixels(700, 500).y, &x, &y);
    // One unit of slack is left because the position went through the envelope's value scale and
    // back.
    EXPECT_NEAR(T(0)->si_Surround.AutoSourceX, x, 1);
    EXPECT_NEAR(T(0)->si_Surround.DisplaySourceY, y, 1);
}

TEST_F(SurroundPannerTest, TheVirtualJoystickDragsTheSource) {
    CPANSUR* p = Open(0);
    ASSERT_EQ(ui::JoystickCaptureWindow(ui::JOYSTICKID1), p->Handle());
    // Setting the virtual stick changes just its state; the poll carries that to the capturing
    // window and the pump lets the panner handle it.
    auto stick = [&](int x, int y) {
        t::VirtualJoystickMove(ui::JOYSTICKID1, x, y);
        t::PollJoystick(ui::JOYSTICKID1);
        ui::PumpPendingMessages();
    };
    // Field units are the stick's value / 65: (500, 220) and then (800, 400).
    stick(500 * 65, 220 * 65);
    t::VirtualJoystickButton(ui::JOYSTICKID1, 1, true);
    t::PollJoystick(ui::JOYSTICKID1);
    ui::PumpPendingMessages();
    // 800 * 65 is 52000 and 400 * 65 is 26000, both within the stick's 0 to 65535. The button is
    // still down, so this is a drag.
    stick(800 * 65, 400 * 65);
    t::VirtualJoystickButton(ui::JOYSTICKID1, 1, false);
    t::PollJoystick(ui::JOYSTICKID1);
    ui::PumpPendingMessages();
    EXPECT_NEAR(F(0).XSourcePositionStatic[0], 800, 4);
    EXPECT_NEAR(F(0).YSourcePositionStatic[0], 400, 4);
    // The rear edge is reached at about two thirds of the stick's travel and stays there.
    t::VirtualJoystickButton(ui::JOYSTICKID1, 1, true);
    t::PollJoystick(ui::JOYSTICKID1);
    // 45000 / 65 is 692, already past the field's rear edge at 666, so the source is held there
    // and the full travel of 65535 cannot move it further.
    stick(800 * 65, 45000);
    const int32_t atTwoThirds = F(0).YSourcePositionStatic[0];
    stick(800 * 65, 65535);
    EXPECT_EQ(F(0).YSourcePositionStatic[0], atTwoThirds);
    t::VirtualJoystickButton(ui::JOYSTICKID1, 1, false);
    t::PollJoystick(ui::JOYSTICKID1);
    ui::PumpPendingMessages();
    EXPECT_GE(F(0).YSourcePositionStatic[0], 600) << "held at the margin of the rear edge";
    EXPECT_LE(F(0).YSourcePositionStatic[0], 666);
    // Closing releases the joystick.
    dlgClick(p, IDCANCEL);
    EXPECT_EQ(ui::JoystickCaptureWindow(ui::JOYSTICKID1), nullptr);
}

TEST_F(SurroundPannerTest, DisplayOptionsDivBarAndPresetList) {
    CPANSUR* p = Open(0);
    dlgClick(p, kPanShowNames);
    EXPECT_EQ(F(0).ShowNames, 1);
    dlgClick(p, kPanShowField);
    EXPECT_EQ(F(0).ShowSoundfield, 0);
    dlgClick(p, kPanShowField);
    const int32_t before = F(0).FadeLenght;
    ASSERT_TRUE(t::ScrollControl(ui::GetDlgItem(p->Handle(), kPanDivBar), SB_LINEUP));
    ui::PumpPendingMessages();
    EXPECT_EQ(F(0).FadeLenght, before + 1) << "the inverted bar: up is longer";
    // The text is padded with a leading space; 41 also shows that the fade length started at 40.
    EXPECT_EQ(uitest::ItemText(p->Handle(), kPanDivText), " 41");
    Png(p, "surround_panner_names.png");
    // A preset in the list loads the track's settings, never the speakers.
    char folder[260];
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    const std::string path = std::string(folder) + "Wide.sur";
    F(1).FadeLenght = 90;
    // A wrong speaker position is in place while the preset is saved and is put right afterwards.
    // If loading touched the speakers, 5 would come back in place of 220.
    pi_->pi_Surround.sl_X[0] = 5;
    ASSERT_EQ(SaveSurroundPreset(pi_.get(), T(1), path.c_str()), 1);
    pi_->pi_Surround.sl_X[0] = 220;
    // The panner is opened again after the file was written, so that its list can offer the new
    // preset.
    CloseSurroundPanners(pi_.get());
    p = Open(0);
    HWND combo = ui::GetDlgItem(p->Handle(), kPanPresetCombo);
    int found = -1;
    for (int i = 0; i < int(ui::SendMessage(combo, CB_GETCOUNT, 0, 0)); ++i) {
        char name[260] = {};
        ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(name));
        // The list shows the file name without its extension.
        if (std::string(name) == "Wide") found = i;
    }
    ASSERT_GE(found, 0);
    ASSERT_TRUE(t::SelectItem(combo, found));
    ui::PumpPendingMessages();
    EXPECT_EQ(F(0).FadeLenght, 90);
    EXPECT_EQ(pi_->pi_Surround.sl_X[0], 220);
    // "Delete" removes the chosen preset once the question is answered yes.
    ASSERT_TRUE(t::SelectItem(combo, found));
    ui::PumpPendingMessages();
    dlgClick(p, kPanPresetDelete);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Cleans up if the delete above failed, so no preset is left for a later run. Removing a file
    // that is already gone is not an error.
    std::filesystem::remove(path);
}

TEST_F(SurroundPannerTest, TheSurroundSwitchShowsInAnOpenPanner) {
    CPANSUR* p = Open(0);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(p->Handle(), kPanTwoChannel)));
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(p->Handle(), kPanLfeSettings)));
    // The panner stays open across the switch: the same window has to swap which controls are
    // enabled and change to the stereo field.
    ASSERT_EQ(SetSurroundState(pi_.get(), 0), 1);
    ui::PumpPendingMessages();
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(p->Handle(), kPanTwoChannel)));
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(p->Handle(), kPanLfeSettings)));
    EXPECT_TRUE(p->StereoLayout()) << "a stereo project shows the stereo field";
    PlaybackRunning = 1;
    EXPECT_EQ(SetSurroundState(pi_.get(), 1), 0) << "no switch during playback";
    PlaybackRunning = 0;
    // The refused call must leave the switch as it was, not just report 0.
    EXPECT_EQ(pi_->pi_Surround.sl_Switch, 0);
}

TEST_F(SurroundPannerTest, AStereoTrackGetsTheStereoLayoutThatIgnoresTheField) {
    // Cleared before opening, because the panner picks its template from the switch.
    pi_->pi_Surround.sl_Switch = 0;
    CPANSUR* p = Open(0);
    EXPECT_EQ(p->TemplateId(), kPannerStereoTemplate);
    EXPECT_TRUE(p->StereoLayout());
    Drag(p, p->ToPixels(500, 220), p->ToPixels(100, 100));
    EXPECT_EQ(F(0).XSourcePositionStatic[0], 500);
    struct Row { const char* typed; int32_t pan; };
    // 40 and -40 are the ends of the typed scale and map to the ends of the 16-bit pan; -90 is
    // clamped to the same value as -40.
    const Row rows[] = {{"40", 32767}, {"-40", -32768}, {"-90", -32768}, {"0", 0}};
    for (const Row& r : rows) {
        HWND edit = ui::GetDlgItem(p->Handle(), kPanPanEdit);
        ASSERT_TRUE(t::TypeText(edit, r.typed));
        // The typed text takes effect when the edit loses the focus, so that notification is sent
        // to the panner directly.
        ui::SendMessage(p->Handle(), WM_COMMAND, MAKEWPARAM(kPanPanEdit, EN_KILLFOCUS), LPARAM(edit));
        EXPECT_NEAR(T(0)->si_Pan, r.pan, 1) << r.typed;
    }
    HWND width = ui::GetDlgItem(p->Handle(), kPanWidthEdit);
    ASSERT_TRUE(t::TypeText(width, "stereo"));
    ui::SendMessage(p->Handle(), WM_COMMAND, MAKEWPARAM(kPanWidthEdit, EN_KILLFOCUS), LPARAM(width));
    // The word is accepted in place of a number whatever its case, means no cross feed, and is
    // written back with a capital.
    EXPECT_EQ(T(0)->si_Rt.tr_CrossFeed, 0.0f);
    EXPECT_EQ(uitest::ItemText(p->Handle(), kPanWidthEdit), "Stereo");
    Png(p, "surround_panner_stereo.png");
}

}  // namespace
