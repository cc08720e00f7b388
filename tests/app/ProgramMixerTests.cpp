// The mixer's level, mute, solo and aux-send changes in the running program, heard on the stepped
// virtual device: an 8-track VIP plays two objects of one WAV (tracks 0 and 1) with an aux bus on
// track 7; each change shows in the captured output from the next buffer the playback thread
// renders, against the samples the change must give. The mixer window opened by the frame's
// command, its fader and pan dragged with the mouse, and its state saved with the VIP and read back.
#include "ProgramMixerFixture.h"
#include "mixer/window/SctrlStrips.h"

namespace {

using namespace mixertest;

TEST_F(ProgramMixerTest, LevelMuteSoloAndSendAreHeardFromTheNextBuffer) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(8, kRate);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Mode, 8);
    AddObject(TrackAt(vip, 0), wave->m_Projekt, kRate, 0);
    AddObject(TrackAt(vip, 1), wave->m_Projekt, kRate, kSecond);
    SampleInfo* bus = TrackAt(vip, 7);
    TrackBusFlags(bus) |= kBusIsAux;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    for (int32_t t = 0; t < 8; ++t) ASSERT_EQ(TrackAt(vip, t)->si_Volume, 32767) << t;
    StartPlaying(vip);
    if (HasFatalFailure()) return;

    // Gains of track 0, track 1 and the send; each phase from the render position it began at.
    struct Phase {
        const char* name;
        std::function<void()> change;
        double g0, g1, send;
        bool fades;
        int32_t from = 0;
    };
    const double minus6 = (FaderPosToVolumeLevel(float(DbToFaderPos(-6.0f))) + 32768) / 65536.0;
    std::vector<Phase> phases = {
        {"both tracks", [] {}, 1, 1, 0, false},
        {"level", [&] { mixer::VolumeFaderChanged(vip, TrackAt(vip, 0), 0, float(DbToFaderPos(-6.0f))); }, minus6, 1, 0,
         false},
        {"mute", [&] { ToggleTrackMuteInMixer(vip, 1); }, minus6, 0, 0, true},
        {"solo", [&] {
             ToggleTrackMuteInMixer(vip, 1);
             SetTrackSolo(vip, 1, 1, 1);
         }, 0, 1, 0, true},
        {"send", [&] {
             SetTrackSolo(vip, 1, 1, 0);
             ASSERT_EQ(AuxKnobChanged(vip, TrackAt(vip, 0), 0, 0.25f), kAuxSet);
         }, minus6, 1, 0.5, true},
    };
    for (Phase& p : phases) {
        p.change();
        p.from = PlayUnits[0].pu_ReadPos;
        Step(6);
    }
    Step(4);  // the buffers rendered ahead reach the device
    ASSERT_EQ(GetAuxSend(vip, TrackAt(vip, 0), 0, nullptr), 7) << "the bus to the right";
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (size_t k = 0; k < phases.size(); ++k) {
        const Phase& p = phases[k];
        EXPECT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
        const int32_t end = k + 1 < phases.size() ? phases[k + 1].from : played;
        for (int32_t i = p.from + (p.fades ? kFade : 0); i < end; ++i) {
            const double want = A(i) * p.g0 * (1 + p.send) + A(kSecond + i) * p.g1;
            ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.02 * std::abs(want))) << p.name << " frame " << i;
            ASSERT_EQ(out_[2 * size_t(i)], out_[2 * size_t(i) + 1]) << p.name << " frame " << i;
        }
        // The frame before the boundary still has the previous phase's sound.
        if (k > 0 && !p.fades) {
            const Phase& q = phases[k - 1];
            const int32_t i = p.from - 1;
            const double was = A(i) * q.g0 * (1 + q.send) + A(kSecond + i) * q.g1;
            EXPECT_NEAR(out_[2 * size_t(i)], was, std::max(6.0, 0.02 * std::abs(was))) << p.name;
        }
    }
}

// An aux knob with no bus to the right asks the main frame for one: a bus track is appended,
// and the next move of the knob sends to it.
TEST_F(ProgramMixerTest, AnAuxKnobWithoutAFreeBusGetsANewOne) {
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(8, kRate);
    ASSERT_NE(vip, nullptr);
    TrackBusFlags(TrackAt(vip, 2)) |= kBusIsAux;  // left of the sender: never chosen
    SampleInfo* sender = TrackAt(vip, 4);
    EXPECT_EQ(AuxKnobChanged(vip, sender, 0, 0.5f), kAuxBusRequested);
    EXPECT_EQ(GetAuxSend(vip, sender, 0, nullptr), -1);
    ui::PumpPendingMessages();
    ASSERT_EQ(vip->pi_Mode, 9) << "a bus appended";
    EXPECT_TRUE(TrackBusFlags(TrackAt(vip, 8)) & kBusIsAux);
    EXPECT_EQ(AuxKnobChanged(vip, sender, 0, 0.5f), kAuxSet);
    EXPECT_EQ(GetAuxSend(vip, sender, 0, nullptr), 8);
    EXPECT_FLOAT_EQ(SendEntryLevel(IntTableAt(sender->si_Rt.tr_Sends, 0)), 1.0f);
    ui::PumpPendingMessages();
    EXPECT_EQ(vip->pi_Mode, 9) << "no second bus";
    // The aux menu's commands through the main frame, on that send.
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, kCmdAuxPreFader, 0);
    int32_t pre = 0;
    EXPECT_EQ(GetAuxSend(vip, sender, 0, &pre), 8);
    EXPECT_EQ(pre, 1) << "Pre Fader";
    ui::SendMessage(frame, WM_COMMAND, kCmdResetAuxSends, 0);
    EXPECT_EQ(sender->si_Rt.tr_Sends, nullptr) << "Reset AUX Sends";
}

// The frame's mixer command opens the mixer window on the VIP; a fader dragged with the mouse
// in the window and then the pan knob are heard from the next buffer.
TEST_F(ProgramMixerTest, TheMixerWindowOpensAndItsFaderAndPanAreHeard) {
    ProjektInfo* vip = StartVip(0);
    ASSERT_NE(vip, nullptr);
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(mixer::IsMixerWindowOpen(), 1);
    ASSERT_EQ(mixer::GetMixerProject(), vip);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->stripCount, 8);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_NE(window, nullptr);
    // Presses far apart on the double-click clock: no press becomes a double click.
    static uint32_t now = 0;
    mixer::SetSctrlClock([] { return now += 10000; });
    StartPlaying(vip);
    if (HasFatalFailure()) return;
    Step(4);

    mixer::SctrlControl* fader = mixer::SctrlFind(root, mixer::kElVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    // Window pixels are the layout's times the zoom.
    const double z = root->zoomY;
    // On the handle: a press beside it pages instead of dragging.
    const int32_t handle = fader->top + int32_t((1.0 - fader->position) * (fader->height - fader->handleHeight)) +
                           fader->handleHeight / 2;
    const int32_t x = int32_t((fader->left + fader->right) / 2 * z), y = int32_t(handle * z);
    ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
    ui::test::SendMouse(window, ui::test::kMouseMove, x, y + int32_t(40 * z), MK_LBUTTON);
    ui::test::SendMouse(window, ui::test::kLeftUp, x, y + int32_t(40 * z), 0);
    const double gain = (TrackAt(vip, 0)->si_Volume + 32768) / 65536.0;
    ASSERT_LT(gain, 0.9) << "the fader went down";
    const int32_t levelFrom = PlayUnits[0].pu_ReadPos;
    Step(6);
    mixer::SctrlControl* pan = mixer::SctrlFind(root, mixer::kElPanKnob, 0, 0);
    ASSERT_NE(pan, nullptr);
    const int32_t px = int32_t((pan->left + pan->right) / 2 * z), py = int32_t((pan->top + pan->bottom) / 2 * z);
    ui::test::SendMouse(window, ui::test::kLeftDown, px, py, 0);
    // The first move only arms a knob that follows the pointer's angle.
    ui::test::SendMouse(window, ui::test::kMouseMove, px + 1, py - 1, MK_LBUTTON);
    ui::test::SendMouse(window, ui::test::kMouseMove, px + 30, py - 30, MK_LBUTTON);
    ui::test::SendMouse(window, ui::test::kLeftUp, px + 30, py - 30, 0);
    ASSERT_GT(TrackAt(vip, 0)->si_Pan, 8000) << "the pan knob went right";
    const int32_t panFrom = PlayUnits[0].pu_ReadPos;
    Step(6);
    Step(4);
    ASSERT_GT(int32_t(out_.size() / 2), panFrom + 2 * kFrames);
    EXPECT_EQ(levelFrom % kFrames, 0);
    const int32_t before = levelFrom - 1;
    EXPECT_NEAR(out_[2 * size_t(before)], A(before), std::max(6.0, 0.02 * std::abs(A(before)))) << "unity before";
    for (int32_t i = levelFrom; i < panFrom; ++i) {
        const double want = A(i) * gain;
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.02 * std::abs(want))) << "frame " << i;
        ASSERT_EQ(out_[2 * size_t(i)], out_[2 * size_t(i) + 1]) << "frame " << i;
    }
    int32_t louder = 0, loud = 0;
    for (int32_t i = panFrom; i < panFrom + 2 * kFrames; ++i) {
        if (std::abs(A(i)) < 2000) continue;
        ++loud;
        if (std::abs(out_[2 * size_t(i)]) < std::abs(out_[2 * size_t(i) + 1])) ++louder;
    }
    EXPECT_GT(loud, 100);
    EXPECT_EQ(louder, loud) << "right louder than left from the pan's buffer on";
}

// The pixels of a control's value box in the window.
std::vector<COLORREF> BoxPixels(HWND window, const mixer::SctrlControl* c, double z) {
    const int32_t x0 = int32_t((c->left + c->valueBox[0]) * z), y0 = int32_t((c->top + c->valueBox[1]) * z);
    const int32_t x1 = int32_t((c->left + c->valueBox[0] + c->valueBox[2]) * z);
    const int32_t y1 = int32_t((c->top + c->valueBox[1] + c->valueBox[3]) * z);
    ui::UpdateWindow(window);
    ui::DC* dc = ui::GetDC(window);
    std::vector<COLORREF> px;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) px.push_back(ui::GetPixel(dc, x, y));
    ui::ReleaseDC(window, dc);
    return px;
}

// The fader's dB label while and after a drag: each new text lands on the window's own
// background, so the box holds what a full redraw of the window draws there.
TEST_F(ProgramMixerTest, TheFaderLabelAfterADragIsWhatAFullRedrawDraws) {
    ProjektInfo* vip = StartVipInMixer(0);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_NE(window, nullptr);
    static uint32_t now = 0;
    mixer::SetSctrlClock([] { return now += 10000; });
    mixer::SctrlControl* fader = mixer::SctrlFind(root, mixer::kElVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    ASSERT_TRUE(fader->valueBoxFlags & mixer::kSctrlBoxShown);
    const double z = root->zoomY;
    const std::vector<COLORREF> before = BoxPixels(window, fader, z);
    const int32_t handle = fader->top + int32_t((1.0 - fader->position) * (fader->height - fader->handleHeight)) +
                           fader->handleHeight / 2;
    const int32_t x = int32_t((fader->left + fader->right) / 2 * z), y = int32_t(handle * z);
    ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
    for (int32_t step = 1; step <= 8; ++step) {
        ui::test::SendMouse(window, ui::test::kMouseMove, x, y + int32_t(7 * step * z), MK_LBUTTON);
        ui::UpdateWindow(window);
    }
    ui::test::SendMouse(window, ui::test::kLeftUp, x, y + int32_t(56 * z), 0);
    const std::vector<COLORREF> dragged = BoxPixels(window, fader, z);
    mixer::SctrlRedraw(root);
    const std::vector<COLORREF> redrawn = BoxPixels(window, fader, z);
    ASSERT_EQ(dragged.size(), size_t(fader->valueBox[2] * fader->valueBox[3]));
    int32_t differ = 0;
    for (size_t i = 0; i < redrawn.size(); ++i) differ += dragged[i] != redrawn[i];
    EXPECT_EQ(differ, 0) << "of " << redrawn.size() << " pixels";
    EXPECT_NE(redrawn, before) << "the label shows the new value";
    int32_t text = 0;
    for (COLORREF c : redrawn) text += c == RGB(230, 230, 230);
    EXPECT_GT(text, 4);
    EXPECT_LT(text, int32_t(redrawn.size()) / 2) << "text on the background, not a block";
}

// The meters as the playing program's ticks draw them, row by row on the window, are what a
// full redraw of the window draws: the song's level lit from the bottom.
TEST_F(ProgramMixerTest, TheMetersOfATickAreWhatAFullRedrawDraws) {
    ProjektInfo* vip = StartVipInMixer(0);
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_NE(window, nullptr);
    StartPlaying(vip);
    if (HasFatalFailure()) return;
    Step(6);
    mixer::SctrlControl* meter = mixer::SctrlFind(root, mixer::kElTrackPeakMeter, 0, 0);
    ASSERT_NE(meter, nullptr);
    ASSERT_GT(meter->level, 0.0) << "the tone reached the meter";
    const double z = root->zoomY;
    auto column = [&] {
        ui::UpdateWindow(window);
        ui::DC* dc = ui::GetDC(window);
        std::vector<COLORREF> px;
        const int32_t x = int32_t((meter->left + meter->width / 2) * z);
        for (int32_t y = int32_t(meter->top * z); y < int32_t(meter->bottom * z); ++y) px.push_back(ui::GetPixel(dc, x, y));
        ui::ReleaseDC(window, dc);
        return px;
    };
    const std::vector<COLORREF> ticked = column();
    mixer::SctrlRedraw(root);
    const std::vector<COLORREF> redrawn = column();
    EXPECT_EQ(ticked, redrawn);
    const COLORREF lit = redrawn.back();
    const int32_t litRows = int32_t(std::count(redrawn.begin(), redrawn.end(), lit));
    EXPECT_GT(litRows, 10) << "lit from the bottom";
}

// Links made with the G key and the window's hidden rows are saved with the VIP and come back
// with it; a file saved again from the loaded project is the same file.
// With every track strip hidden the head section labels the master alone; in multi-card master
// mode it goes as well, and it comes back with the normal mode.
TEST_F(ProgramMixerTest, MultiCardMasterModeHidesTheHeadWithoutTrackStrips) {
    ProjektInfo* vip = StartVip(0);
    ASSERT_NE(vip, nullptr);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    mixer::SctrlControl* head = mixer::SctrlFind(root, mixer::kGroupHead, -1, -1);
    ASSERT_NE(head, nullptr);
    root->visibleStrips = 0;
    mixer::MixerApplyRowVisibility(vip);
    EXPECT_TRUE(head->state & mixer::kSctrlStateVisible) << "normal mode";
    mixer::SetMasterOutputMode(vip, 1);
    ASSERT_EQ(vip->pi_OutputMode, 2);
    root->visibleStrips = 0;
    mixer::MixerApplyRowVisibility(vip);
    EXPECT_FALSE(head->state & mixer::kSctrlStateVisible) << "multi-card mode";
    mixer::SetMasterOutputMode(vip, 0);
    root->visibleStrips = 0;
    mixer::MixerApplyRowVisibility(vip);
    EXPECT_TRUE(head->state & mixer::kSctrlStateVisible) << "normal mode again";
}

TEST_F(ProgramMixerTest, TheMixerStateIsSavedAndLoadedBack) {
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(8, kRate);
    ASSERT_NE(vip, nullptr);
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_NE(window, nullptr);
    mixer::SctrlControl* a = mixer::SctrlFind(root, mixer::kElVolumeFader, 0, 0);
    mixer::SctrlControl* b = mixer::SctrlFind(root, mixer::kElVolumeFader, 4, 0);
    mixer::SctrlControl* m = mixer::SctrlFind(root, 210, -1, 0);
    ASSERT_TRUE(a && b && m);
    for (mixer::SctrlControl* c : {a, b, m}) mixer::SctrlSetSelected(c, 1);
    ui::test::SendKey(window, 'G', true);
    ui::test::SendKey(window, 'G', false);
    ui::PumpPendingMessages();
    const int32_t group = a->linkGroup;
    ASSERT_GE(group, mixer::kSctrlFirstLinkId);
    EXPECT_EQ(b->linkGroup, group);
    root->rootFlags |= mixer::kHideFx;
    mixer::MixerToggleRow(vip, mixer::kVisualFx, 1);
    ui::SendMessage(frame, WM_COMMAND, 33271, 0);  // closing keeps the window's state
    ui::PumpPendingMessages();
    ASSERT_EQ(mixer::IsMixerWindowOpen(), 0);

    const std::string path = dir_ + "mixer.VIP", again = dir_ + "again.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip, path);
    ASSERT_NE(back, nullptr);
    mixer::SctrlControl* r = mixer::MixerRootOf(back);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->stripCount, 8);
    EXPECT_EQ(mixer::SctrlFind(r, mixer::kElVolumeFader, 0, 0)->linkGroup, group);
    EXPECT_EQ(mixer::SctrlFind(r, mixer::kElVolumeFader, 4, 0)->linkGroup, group);
    EXPECT_EQ(mixer::SctrlFind(r, mixer::kElVolumeFader, 2, 0)->linkGroup, 0);
    EXPECT_EQ(mixer::SctrlFind(r, 210, -1, 0)->linkGroup, group) << "the master's links";
    EXPECT_TRUE(r->rootFlags & mixer::kHideFx) << "window state 0";
    ExpectSavedTheSameTwice(back, path, again);
}

}  // namespace
