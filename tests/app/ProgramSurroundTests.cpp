// The surround panner in the running program: a 5.1 VIP plays one tone on the stepped virtual
// devices (centre/LFE on device 0, the front pair on 1, the rear pair on 2); the track's source is
// dragged in its panner with the mouse while playing, and the new position is heard on the
// centre/LFE, front and rear pairs from the next buffer, against the gains of the law. The panner
// opens by the track command.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "ProgramMixerFixture.h"
#include "DialogInput.h"
#include "ui/edit/EchoDialogs.h"
#include "ui/edit/EqDialogs.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "view/MarkedRange.h"
#include "project/Envelopes.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipObjects.h"
#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/services/MixerUiService.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerResets.h"
#include "mixer/window/SurroundMaster.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SurroundPanner.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"
#include "ui/plugins/ChainEditor.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "project/ObjectValues.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "support/TestPaths.h"
#include "controls/services/EffectsUiService.h"
#include "project/MixerChunks.h"
#include "ui/spectral/MasterSpectralDialog.h"

namespace {

using mixertest::A;
using mixertest::kFrames;
using mixertest::kRate;

class ProgramSurroundTest : public mixertest::ProgramMixerTest {
protected:
    void SetUp() override {
        ProgramMixerTest::SetUp();
        ini("Special", "AuxDevice1", "1");
        ini("Special", "AuxDevice2", "2");
        ini("Special", "SurBassCenterDevice", "0");
        ini("Special", "SurLRFrontDevice", "1");
        ini("Special", "SurLRBackDevice", "2");
        for (int i = 0; i < 3; ++i) {
            devices_[i].vd_KeepOutput = 1;
            devices_[i].vd_Stepped = 1;
            std::snprintf(devices_[i].vd_Name, sizeof devices_[i].vd_Name, "Out %d", i);
        }
    }
    // The three devices' output, buffer by buffer.
    void Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        for (int d = 0; d < 3; ++d) {
            const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(d);
            const size_t at = outs_[d].size();
            outs_[d].resize(at + bytes.size() / 2);
            std::memcpy(outs_[d].data() + at, bytes.data(), bytes.size() / 2 * 2);
        }
    }
    // The program started on the song and a new two-track 5.1 VIP whose track 0 plays it from the
    // start; null when a step failed.
    ProjektInfo* StartSurroundVip(int32_t length = kRate) {
        plat::VirtualSetWaveDevices(devices_, 3);
        ui::test::OnNextModalDialog(nullptr);
        CKor4Doc* wave = OpenOnCommandLine(wav_);
        started_ = true;
        ProjektInfo* vip = wave ? NewVip(2, length) : nullptr;
        if (!vip) return nullptr;
        AddObject(TrackAt(vip, 0), wave->m_Projekt, length, 0);
        PlaySettings.AuxDevice1 = 1;
        PlaySettings.AuxDevice2 = 2;
        PlaySettings.SurBassCenterDevice = 0;
        PlaySettings.SurLRFrontDevice = 1;
        PlaySettings.SurLRBackDevice = 2;
        svc::mixerui::SetProjectSurround(vip, 1);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        return vip->pi_Surround.sl_Switch == 1 ? vip : nullptr;
    }
    // Playback started with the space bar in the project's view, the devices' output so far dropped.
    void Play(ProjektInfo* vip) {
        auto* view = dynamic_cast<CKor4View*>(DocOf(vip)->m_Frame->GetActiveView());
        ASSERT_NE(view, nullptr);
        ui::PumpPendingMessages();
        for (int d = 0; d < 3; ++d) plat::VirtualTakeOutput(d);
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
        ASSERT_EQ(PlaybackRunning, 1);
    }
    // The track command opens the panner of the current track, track 0; its source dragged from
    // where a new track has it to (x, y) in field units. Null when the panner did not open.
    mixer::CPANSUR* PanTrack0(ProjektInfo* vip, int32_t x, int32_t y) {
        vip->pi_ViewRecord.pvr_CurrentTrack = 0;
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33536, 0);
        ui::PumpPendingMessages();
        mixer::CPANSUR* panner = mixer::SurroundPannerOf(TrackAt(vip, 0));
        if (panner) Drag(panner->Handle(), panner->ToPixels(500, 220), panner->ToPixels(x, y));
        return panner;
    }
    void Drag(HWND h, POINT from, POINT to) {
        ui::test::SendMouse(h, ui::test::kLeftDown, from.x, from.y, 0);
        ui::test::SendMouse(h, ui::test::kMouseMove, to.x, to.y, MK_LBUTTON);
        ui::test::SendMouse(h, ui::test::kLeftUp, to.x, to.y, MK_LBUTTON);
        ui::PumpPendingMessages();
    }

    plat::VirtualDeviceConfig devices_[3];
    std::vector<int16_t> outs_[3];
};

TEST_F(ProgramSurroundTest, ADraggedSourceIsHeardOnTheFivePointOneDevicesFromTheNextBuffer) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);

    mixer::CPANSUR* panner = PanTrack0(vip, 220, 222);  // onto front left
    ASSERT_NE(panner, nullptr) << "Pan/Surround Editor... opened the panner";
    EXPECT_TRUE(IsTrackSurroundPanned(vip, track));
    const SurroundResults before = *SurroundResultsOf(track);

    Play(vip);
    Step(6);
    // Onto the centre speaker, while playing.
    Drag(panner->Handle(), panner->ToPixels(220, 222), panner->ToPixels(500, 222));
    const int32_t from = PlayUnits[0].pu_ReadPos;
    const SurroundResults after = *SurroundResultsOf(track);
    Step(6);
    Step(4);
    std::filesystem::create_directories(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/program_surround_panner.png").c_str(), panner->Handle()));

    EXPECT_EQ(from % kFrames, 0) << "the change lands on a buffer boundary";
    const int32_t played = int32_t(outs_[0].size() / 2);
    ASSERT_GT(played, from + 2 * kFrames);
    // Expected samples: the tone through the law's gains of each phase on the centre/LFE pair
    // (device 0): the centre from the mono sum, the LFE send at its own level.
    auto check = [&](const SurroundResults& g, int32_t a, int32_t b, const char* phase) {
        for (int32_t i = a; i < b; ++i) {
            const double c = A(i) * g.SpeakerGain[4], lfe = A(i) * g.SpeakerGain[5];
            ASSERT_NEAR(outs_[0][2 * size_t(i)], c, std::max(8.0, 0.02 * std::abs(c))) << phase << " C " << i;
            ASSERT_NEAR(outs_[0][2 * size_t(i) + 1], lfe, std::max(8.0, 0.02 * std::abs(lfe))) << phase << " LFE " << i;
        }
    };
    ASSERT_GT(before.SpeakerGain[0], 0.9f);
    ASSERT_LT(before.SpeakerGain[4], 0.2f);
    ASSERT_GT(after.SpeakerGain[4], 0.9f);
    check(before, 0, from, "front left");
    check(after, from, played, "centre");
    // The front pair on device 1 and the rear pair on device 2 carry the tone at the law's gains
    // too, from the same buffer.
    auto pairs = [&](const SurroundResults& g, int32_t a, int32_t b, const char* phase) {
        for (int32_t d = 1; d < 3; ++d) {
            ASSERT_GE(int32_t(outs_[d].size() / 2), b) << "device " << d << " played along";
            const float* k = g.SpeakerGain + 2 * (d - 1);
            for (int32_t i = a; i < b; ++i) {
                const double l = A(i) * k[0], r = A(i) * k[1];
                ASSERT_NEAR(outs_[d][2 * size_t(i)], l, std::max(8.0, 0.02 * std::abs(l))) << phase << " device " << d << " left " << i;
                ASSERT_NEAR(outs_[d][2 * size_t(i) + 1], r, std::max(8.0, 0.02 * std::abs(r))) << phase << " device " << d << " right " << i;
            }
        }
    };
    pairs(before, 0, from, "front left");
    pairs(after, from, played, "centre");
}

// A surround channel's equalizer knob turned in the mixer while the 5.1 VIP plays, then the FX
// reset: each set is heard on the channel's speaker from the next buffer, filtered as one design
// (the render's own filter run offline on the tone at the law's gain), the reset flat again.
TEST_F(ProgramSurroundTest, ASurroundChannelsEqualizerIsHeardWholeFromTheNextBuffer) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    const double gain = SurroundResultsOf(track)->SpeakerGain[4];
    ASSERT_GT(gain, 0.9);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_TRUE(root && mixer::IsMixerWindowOpen());
    constexpr int32_t kCentre = 1, kBand = 0;
    // The band on the tone (as the channel's equalizer dialog would set it), still flat.
    vip->pi_SurroundChannels[kCentre].sc_Equalizer.eq_Bands[kBand].eb_FrequencyHz = 210.0f;
    Play(vip);
    Step(4);

    const EqBlock& eq = vip->pi_SurroundChannels[kCentre].sc_Equalizer;
    std::vector<mixertest::EqPhase> phases = {mixertest::EqPhaseOf("flat", eq, 0)};
    // The surround pairs are finished in the units' output stage, a buffer behind the mix: the
    // next buffer it finishes is the last one mixed.
    auto begin = [&](const char* name) {
        phases.push_back(mixertest::EqPhaseOf(name, eq, PlayUnits[0].pu_ReadPos - kFrames));
        Step(5);
    };
    // Through the controls' change paths: in the default layout of a surround VIP these groups lie
    // under groups built before them, which take the mouse.
    mixer::SctrlControl* knob = mixer::SctrlFind(root, mixer::kSurEqKnob, -1, kCentre + 8 * kBand);
    ASSERT_NE(knob, nullptr);
    mixer::SctrlSetPosition(knob, 0.3, mixer::kSctrlCallChange | mixer::kSctrlRefreshText);
    ASSERT_LT(eq.eq_Bands[kBand].eb_GainDb, -3.0f) << "the band was cut";
    begin("cut");
    ui::test::OnNextModalDialog([](HWND box) { ui::test::ClickControl(ui::FromHandle(box)->GetDlgItem(IDOK)); });
    mixer::SctrlControl* reset = mixer::SctrlFind(root, mixer::kElFxReset, -1, 0);
    ASSERT_NE(reset, nullptr);
    mixer::SctrlSetPosition(reset, 1.0, mixer::kSctrlCallChange);
    ASSERT_EQ(eq.eq_Bands[kBand].eb_GainDb, 0.0f) << "the FX reset flattened the channel";
    EXPECT_EQ(PlaybackRunning, 1) << "playback goes on";
    begin("reset");
    Step(4);  // the buffers rendered ahead reach the devices

    const int32_t played = int32_t(outs_[0].size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (const mixertest::EqPhase& p : phases) ASSERT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
    const std::vector<int16_t> want = mixertest::EqualizedOffline(phases, played, 1, [&](int32_t i) { return A(i) * gain; });
    size_t k = 0;
    double quieter = 0;
    for (int32_t i = 0; i < played; ++i) {
        while (k + 1 < phases.size() && phases[k + 1].from <= i) ++k;
        const double w = want[size_t(i)];
        ASSERT_NEAR(outs_[0][2 * size_t(i)], w, std::max(8.0, 0.02 * std::abs(w))) << phases[k].name << " C " << i;
        if (k == 1) quieter = std::max(quieter, std::abs(A(i) * gain) - std::abs(w));
    }
    EXPECT_GT(quieter, 1000.0) << "the cut is heard";
    for (int32_t i = phases[2].from; i < played; ++i)
        ASSERT_NEAR(outs_[0][2 * size_t(i)], A(i) * gain, std::max(8.0, 0.02 * std::abs(A(i) * gain))) << "reset " << i;
}

// A right click on a surround channel's EQ knob opens the parametric equalizer on that channel:
// band 1 typed to -12 dB on the tone is heard on the channel's speaker from the next buffer, and
// Cancel puts back the flat band, heard from the buffer after.
TEST_F(ProgramSurroundTest, TheSurroundChannelsEqualizerDialogIsHeardAndCancelPutsTheBandBack) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    const double gain = SurroundResultsOf(track)->SpeakerGain[4];
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_TRUE(root && mixer::IsMixerWindowOpen());
    constexpr int32_t kCentre = 1;
    vip->pi_SurroundChannels[kCentre].sc_Equalizer.eq_Bands[0].eb_FrequencyHz = 210.0f;
    Play(vip);
    Step(4);

    const EqBlock& eq = vip->pi_SurroundChannels[kCentre].sc_Equalizer;
    std::vector<mixertest::EqPhase> phases = {mixertest::EqPhaseOf("flat", eq, 0)};
    // The surround pairs are finished a buffer behind the mix (see above).
    auto begin = [&](const char* name) {
        phases.push_back(mixertest::EqPhaseOf(name, eq, PlayUnits[0].pu_ReadPos - kFrames));
        Step(5);
    };
    std::string title;
    float typed = 0;
    bool bypassEnabled = true;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        char text[128] = "";
        ui::GetWindowText(dlg, text, int(sizeof text));
        title = text;
        bypassEnabled = dlgtest::Enabled(dlg, kPeBypass);
        ui::PumpPendingMessages();
        begin("opened");
        dlgtest::TypeText(dlg, kPeGainEdit[0], "-12");
        ui::SetFocus(ui::GetDlgItem(dlg, kPeGainEdit[0]));
        ui::SetFocus(ui::GetDlgItem(dlg, kPeFilter));
        ui::PumpPendingMessages();
        typed = eq.eq_Bands[0].eb_GainDb;
        begin("typed");
        dlgtest::Click(dlg, IDCANCEL);
    });
    // The knob's own context path: in this layout other groups lie over it and take the mouse.
    mixer::SctrlControl* knob = mixer::SctrlFind(root, mixer::kSurEqKnob, -1, kCentre);
    ASSERT_TRUE(knob && knob->onContext);
    knob->onContext(knob, vip, knob->track, knob->column, 0.0f);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(title, "Parametric Equalizer - Mixer Surround");
    EXPECT_FALSE(bypassEnabled) << "a surround channel has no EQ switch";
    EXPECT_FLOAT_EQ(typed, -12.0f);
    EXPECT_FLOAT_EQ(eq.eq_Bands[0].eb_GainDb, 0.0f) << "Cancel put the band back";
    begin("cancelled");
    Step(4);

    const int32_t played = int32_t(outs_[0].size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (const mixertest::EqPhase& p : phases) ASSERT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
    const std::vector<int16_t> want = mixertest::EqualizedOffline(phases, played, 1, [&](int32_t i) { return A(i) * gain; });
    size_t k = 0;
    double quieter = 0;
    for (int32_t i = 0; i < played; ++i) {
        while (k + 1 < phases.size() && phases[k + 1].from <= i) ++k;
        const double w = want[size_t(i)];
        ASSERT_NEAR(outs_[0][2 * size_t(i)], w, std::max(8.0, 0.02 * std::abs(w))) << phases[k].name << " C " << i;
        if (k == 2) quieter = std::max(quieter, std::abs(A(i) * gain) - std::abs(w));
    }
    EXPECT_GT(quieter, 1000.0) << "the cut is heard";
}

// A right click on a surround channel's delay knob opens the echo dialog on that channel's
// echo: wet and dry typed to 0 silence the centre speaker from the next buffer, Cancel brings
// the tone back from the buffer after and the records as they were.
TEST_F(ProgramSurroundTest, TheSurroundChannelsEchoDialogIsHeardAndCancelPutsItBack) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_TRUE(root && mixer::IsMixerWindowOpen());
    constexpr int32_t kCentre = 1;
    Play(vip);
    Step(4);
    const EchoLine& echo = vip->pi_SurroundChannels[kCentre].sc_Echo;
    const EchoLine before = echo;
    std::vector<int32_t> from;
    auto begin = [&] {
        from.push_back(PlayUnits[0].pu_ReadPos - kFrames);
        Step(5);
    };
    std::string title;
    int32_t dryTyped = -1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        title = dlgtest::Caption(dlg);
        begin();
        dlgtest::Click(dlg, kEcModeButtons[1]);
        // A new project's channels have no feedback: their echo is off until it is raised.
        for (int32_t id : {kEcFeedbackEdit, kEcWetEdit, kEcDryEdit}) {
            dlgtest::TypeText(dlg, id, id == kEcFeedbackEdit ? "30" : "0");
            ui::SetFocus(ui::GetDlgItem(dlg, id));
            ui::SetFocus(ui::GetDlgItem(dlg, kEcPlay));
            ui::PumpPendingMessages();
        }
        dryTyped = echo.el_Dry;
        begin();
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::SctrlControl* knob = mixer::SctrlFind(root, mixer::kSurDelayKnob, -1, kCentre);
    ASSERT_TRUE(knob && knob->onContext);
    knob->onContext(knob, vip, knob->track, knob->column, 0.0f);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(title, "Echo / Delay / Reverb - Mixer Surround");
    EXPECT_EQ(dryTyped, 0);
    EXPECT_EQ(echo.el_Dry, before.el_Dry) << "Cancel put the records back";
    EXPECT_EQ(echo.el_Wet, before.el_Wet);
    EXPECT_EQ(echo.el_Feedback, before.el_Feedback);
    begin();
    Step(4);
    const int32_t played = int32_t(outs_[0].size() / 2);
    ASSERT_EQ(from.size(), 3u);
    ASSERT_GT(played, from[2] + 2 * kFrames);
    auto peak = [&](int32_t a, int32_t b) {
        int32_t p = 0;
        for (int32_t i = a; i < b; ++i) p = std::max(p, std::abs(int32_t(outs_[0][2 * size_t(i)])));
        return p;
    };
    const int32_t opened = peak(from[0], from[1]);
    ASSERT_GT(opened, 1000);
    EXPECT_EQ(peak(from[1], from[2]), 0) << "wet and dry 0: the centre is silent from the next buffer";
    EXPECT_NEAR(peak(from[2], played), opened, 2) << "Cancel: the tone again";
}

// A press on a strip's surround display offers the surround presets: the one chosen becomes that
// track's soundfield, as the panner's list loads it, and the track becomes current; the other
// tracks keep theirs.
TEST_F(ProgramSurroundTest, TheSurroundDisplayOfAStripLoadsTheChosenPresetIntoItsTrack) {
    plat::VirtualSetWaveDevices(devices_, 3);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_NE(OpenOnCommandLine(wav_), nullptr);
    started_ = true;
    ProjektInfo* vip = NewVip(3, kRate);
    ASSERT_NE(vip, nullptr);
    PlaySettings.SurBassCenterDevice = 0;
    PlaySettings.SurLRFrontDevice = 1;
    PlaySettings.SurLRBackDevice = 2;
    svc::mixerui::SetProjectSurround(vip, 1);
    ASSERT_EQ(vip->pi_Surround.sl_Switch, 1);
    char folder[kMaxPath] = {};
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    for (auto [name, x] : {std::pair{"Far", 900}, std::pair{"Near", 100}}) {
        const std::string path = std::string(folder) + name + ".sur";
        plat::IniWriteString(path.c_str(), "SurroundPan", "XSourcePositionStatic", std::to_string(x).c_str());
        plat::IniWriteString(path.c_str(), "SurroundPan", "YSourcePositionStatic", "100");
        plat::IniWriteString(path.c_str(), "SurroundPan", "FadeLenght", "70");
    }
    int32_t far = 0;
    char listed[kMaxPath] = {};
    while (controls::BuildPresetMenu(nullptr, "sur", listed, int32_t(sizeof listed), far) && std::strcmp(listed, "Far"))
        ++far;
    ASSERT_STREQ(listed, "Far");
    const TrackPannerFields untouched = TrackAt(vip, 0)->si_Panner.tp;

    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    mixer::SctrlControl* display = mixer::SctrlFind(root, mixer::kElSurPanDisplay, 2, 0);
    ASSERT_NE(display, nullptr);
    const double z = root->zoomY;
    const int x = int((display->left + display->right) / 2 * z), y = int((display->top + display->bottom) / 2 * z);
    ui::test::ChooseNextPopupItem(controls::kPresetFirstCommand + UINT(far));
    HWND window = mixer::GetMixerWindow(nullptr);
    ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
    ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
    ui::PumpPendingMessages();

    EXPECT_EQ(vip->pi_ViewRecord.pvr_CurrentTrack, 2);
    const TrackPannerFields& loaded = TrackAt(vip, 2)->si_Panner.tp;
    EXPECT_EQ(loaded.XSourcePositionStatic[0], 900);
    EXPECT_EQ(loaded.YSourcePositionStatic[0], 100);
    EXPECT_EQ(loaded.FadeLenght, 70);
    EXPECT_EQ(TrackAt(vip, 0)->si_Panner.tp.XSourcePositionStatic[0], untouched.XSourcePositionStatic[0]);
    EXPECT_EQ(CurrentPopupContext().kind, kPopupNone) << "the popup's kind went with it";
}

// The strips' surround displays show the track's source: the static one after a drag in the
// panner, and with automation on the envelopes at the range start, which an open panner
// follows too whenever the range start moves while stopped.
TEST_F(ProgramSurroundTest, StripDisplaysAndAnOpenPannerFollowTheSourceAndTheRangeStart) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    mixer::SctrlControl* display = mixer::SctrlFind(root, mixer::kElSurPanDisplay, 0, 0);
    ASSERT_NE(display, nullptr);
    mixer::CPANSUR* panner = PanTrack0(vip, 800, 200);
    ASSERT_NE(panner, nullptr);
    const int32_t sx = track->si_Panner.tp.XSourcePositionStatic[0], sy = track->si_Panner.tp.YSourcePositionStatic[0];
    EXPECT_NEAR(sx, 800, 5);
    EXPECT_DOUBLE_EQ(display->posX, sx * 0.001) << "the dot is the static source, not the centre";
    EXPECT_DOUBLE_EQ(display->posY, 1.0 - sy / 666.0);
    EXPECT_DOUBLE_EQ(display->speakerX[0], vip->pi_Surround.sl_X[0] * 0.001);

    // Automation on; the envelopes hold x 300, y 400 from 10000 on.
    ui::CheckDlgButton(panner->Handle(), mixer::kPanAutoOn, BST_CHECKED);
    ui::SendMessage(panner->Handle(), WM_COMMAND, mixer::kPanAutoOn, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(track->si_Flags & kTrackSurroundAutomation);
    const int32_t vx = SurroundXToEnvelope(300), vy = SurroundYToEnvelope(400);
    for (int32_t at : {10000, vip->pi_Length}) {
        AddEnvelopePoint(track, at, vx, 0, 1, 1);
        AddEnvelopePoint(track, at, vy, 0, 19, 1);
    }
    SetMarkedRange(vip, 20000, 20000);
    ui::PumpPendingMessages();
    EXPECT_EQ(track->si_Surround.AutoSourceX, int32_t((32768.0 - vx) / 65536.0 * 1000.0))
        << "the panner follows the range start";
    EXPECT_EQ(track->si_Surround.DisplaySourceY, int32_t(666.0 - 666.0 * (vy + 32768.0) / 65536.0));
    EXPECT_DOUBLE_EQ(display->posX, 0.5 - vx / 65536.0);
    EXPECT_DOUBLE_EQ(display->posY, 0.5 + vy / 65536.0);
}

// The placement of new surround objects' tracks: front and rear sources and fields set, the
// automation of both reset, and an open panner's drawing and writing switched off.
TEST_F(ProgramSurroundTest, SplitPositionsPlaceFrontAndRearAndResetTheirAutomation) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    mixer::CPANSUR* panner = PanTrack0(vip, 800, 200);
    ASSERT_NE(panner, nullptr);
    ui::CheckDlgButton(panner->Handle(), mixer::kPanAutoOn, BST_CHECKED);
    ui::SendMessage(panner->Handle(), WM_COMMAND, mixer::kPanAutoOn, 0);
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = 30000;
    ui::CheckDlgButton(panner->Handle(), mixer::kPanDraw, BST_CHECKED);
    ui::SendMessage(panner->Handle(), WM_COMMAND, mixer::kPanDraw, 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(TrackAt(vip, 0)->si_Surround.AutomationWriting, 1) << "drawing writes";
    TrackAt(vip, 1)->si_Flags |= kTrackSurroundAutomation | kTrackSurroundAutomated;

    svc::mixer::SetSurroundSplitPositions(vip, 0, 1, 0);
    ui::PumpPendingMessages();
    struct Want { int32_t track, y, reach; float curve; };
    for (const Want& w : {Want{0, 33, 96, 100.0f}, Want{1, 533, 48, 77.0f}}) {
        SCOPED_TRACE(w.track);
        const SampleInfo* t = TrackAt(vip, w.track);
        EXPECT_EQ(t->si_Panner.tp.XSourcePositionStatic[0], 500);
        EXPECT_EQ(t->si_Panner.tp.YSourcePositionStatic[0], w.y);
        EXPECT_EQ(t->si_Surround.SavedSourceY, w.y);
        EXPECT_EQ(t->si_Panner.tp.FadeLenght, w.reach);
        EXPECT_EQ(t->si_Panner.tp.FadeCurvePara, w.curve);
        EXPECT_EQ(t->si_Panner.tp.FadeOffset, 1.0f);
        EXPECT_EQ(t->si_Flags & (kTrackSurroundAutomation | kTrackSurroundAutomated), 0u);
        EXPECT_EQ(t->si_Surround.AutomationWriting, 0);
    }
    EXPECT_FALSE(ui::IsDlgButtonChecked(panner->Handle(), mixer::kPanDraw));
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(panner->Handle(), mixer::kPanDraw)));
}

// The panner's redraw interval follows the playback load that the playing devices' buffers
// measure, also while the load is not shown in the status bar: with the fills taking longer
// than the buffers play it grows by 1000 samples per follow step up to 16000, and once they
// take no time it shrinks back to 2000.
TEST_F(ProgramSurroundTest, ThePannersRedrawIntervalFollowsThePlaybackLoad) {
    // Long enough for both phases.
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                5 * kRate, [this](int i) { return int16_t(Tone(i)); },
                                [this](int i) { return int16_t(Tone(i)); }));
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(PlaySettings.Flags & kFlagsLoadStatistics, 0u) << "the load is not shown";
    SampleInfo* track = TrackAt(vip, 0);
    mixer::CPANSUR* panner = PanTrack0(vip, 500, 300);
    ASSERT_NE(panner, nullptr);
    ui::CheckDlgButton(panner->Handle(), mixer::kPanAutoOn, BST_CHECKED);
    ui::SendMessage(panner->Handle(), WM_COMMAND, mixer::kPanAutoOn, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(track->si_Flags & kTrackSurroundAutomation);
    track->si_Panner.tp.ShowSoundfield = 1;
    static std::atomic<uint32_t> ticks{1000};
    static std::atomic<uint32_t> step{0};
    EngineTestClock.TickCount = [] { return ticks.fetch_add(step.load()); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    struct Row {
        const char* name;
        uint32_t msPerTick;
        bool busy;
        int32_t interval;
    };
    // Every tick read in a fill costs 10 ms: far above the 23 ms that a buffer plays. Each row
    // plays from the start.
    const Row rows[] = {{"busy", 10, true, 16000}, {"idle", 0, false, 2000}};
    for (const Row& r : rows) {
        step = r.msPerTick;
        Play(vip);
        EXPECT_EQ(PlaybackLoad, 0.0f) << r.name << ": nothing measured yet";
        Step(32);
        ASSERT_EQ(PlaybackRunning, 1) << r.name;
        if (r.busy)
            EXPECT_GT(PlaybackLoad, 85.0f) << r.name;
        else
            EXPECT_EQ(PlaybackLoad, 0.0f) << r.name;
        EXPECT_EQ(mixer::SurroundRedrawInterval(), r.interval) << r.name;
        StopPlay(0x11);
        ASSERT_EQ(PlaybackRunning, 0);
    }
}

}  // namespace

#include "ui/edit/DynamicsDialogs.h"

namespace {

// A right click on a surround channel's limiter knob opens the dynamics dialog on that
// channel's record: the compressor (a surround channel runs a law that changes the ratio or a
// limiter's threshold) with its gate at 0 dB, above every block of the tone, silences the centre
// speaker once its ramp has run, every sample 0; Cancel puts the record back and the tone
// returns. The output gain is held at 0 dB in this host.
TEST_F(ProgramSurroundTest, TheSurroundChannelsDynamicsDialogIsHeardAndCancelPutsItBack) {
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    const double gain = SurroundResultsOf(track)->SpeakerGain[4];
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_TRUE(root && mixer::IsMixerWindowOpen());
    constexpr int32_t kCentre = 1;
    const DynamicsRecord kept = vip->pi_SurroundChannels[kCentre].sc_Dynamics;
    Play(vip);
    Step(4);

    // The surround pairs are finished a buffer behind the mix.
    std::vector<int32_t> from = {0};
    auto begin = [&] {
        from.push_back(PlayUnits[0].pu_ReadPos - kFrames);
        Step(6);
    };
    std::string title, gainText;
    bool gainEnabled = true;
    int32_t typedType = 0;
    float typedGate = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        title = dlgtest::Caption(dlg);
        gainEnabled = dlgtest::Enabled(dlg, kCoGainEdit);
        gainText = dlgtest::Text(dlg, kCoGainEdit);
        dlgtest::Choose(dlg, kCoMode, 1);  // "Compressor": ratio 2
        dlgtest::TypeText(dlg, kCoGateEdit, "0");
        ui::SetFocus(ui::GetDlgItem(dlg, kCoGateEdit));
        ui::SetFocus(ui::GetDlgItem(dlg, kCoLinear));
        ui::PumpPendingMessages();
        typedType = vip->pi_SurroundChannels[kCentre].sc_Dynamics.type;
        typedGate = vip->pi_SurroundChannels[kCentre].sc_Dynamics.gateDb;
        begin();
        dlgtest::Png(dlg, "compressor_surround.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::SctrlControl* knob = mixer::SctrlFind(root, mixer::kSurLimiterKnob, -1, kCentre);
    ASSERT_TRUE(knob && knob->onContext);
    knob->onContext(knob, vip, knob->track, knob->column, 0.0f);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(title, "Compressor / Expander / Noise Gate / Limiter - Mixer Surround");
    EXPECT_FALSE(gainEnabled) << "no output gain on a surround channel";
    EXPECT_EQ(gainText, "0.0");
    EXPECT_EQ(typedType, 7);
    EXPECT_FLOAT_EQ(typedGate, 0.0f);
    const DynamicsRecord& back = vip->pi_SurroundChannels[kCentre].sc_Dynamics;
    EXPECT_EQ(back.type, kept.type) << "Cancel put the record back";
    EXPECT_FLOAT_EQ(back.gateDb, kept.gateDb);
    EXPECT_FLOAT_EQ(back.thresholdDb, kept.thresholdDb);
    begin();
    Step(4);

    const int32_t played = int32_t(outs_[0].size() / 2);
    ASSERT_EQ(from.size(), 3u);
    ASSERT_GT(played, from[2] + 4 * kFrames);
    auto tone = [&](int32_t a, int32_t b, const char* name) {
        for (int32_t i = a; i < b; ++i) {
            const double w = A(i) * gain;
            ASSERT_NEAR(outs_[0][2 * size_t(i)], w, std::max(8.0, 0.02 * std::abs(w))) << name << " C " << i;
        }
    };
    tone(0, from[1], "open");
    // The law's block is 20 ms (882 frames): its ramp has run well before two 50 ms on.
    for (int32_t i = from[1] + 2 * 2205; i < from[2]; ++i) ASSERT_EQ(outs_[0][2 * size_t(i)], 0) << "gated C " << i;
    tone(from[2] + 2 * kFrames, played, "cancelled");
}

// The centre's plug-in graph: the DirX switch's context opens its chain editor (a single chain of
// the DirectX slot), a plug-in put in is heard on the centre speaker, the switch takes it out, and
// the VIP keeps it with its state.
TEST_F(ProgramSurroundTest, TheCentresPluginGraphIsHeardOnTheCentreAloneAndKeptInTheVip) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ProjektInfo* vip = StartSurroundVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    const double gain = SurroundResultsOf(TrackAt(vip, 0))->SpeakerGain[4];
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_TRUE(root && mixer::IsMixerWindowOpen());
    constexpr int32_t kCentreGraph = 3;
    mixer::SctrlControl* dirx = mixer::SctrlFind(root, mixer::kSurDirxButton, -1, kCentreGraph);
    ASSERT_TRUE(dirx && dirx->onContext);
    // As the knobs there, through the control's own path: groups built before it take the mouse.
    dirx->onContext(dirx, vip, -1, kCentreGraph, 0.0f);
    HWND dlg = SurroundChainEditorWindow(vip, kCentreGraph);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlgtest::Caption(dlg), "DirectX Plug Ins Surround Center");
    const auto& list = plat::lv2::Plugins();
    int at = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].uri == amp) at = int(i);
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainInstalledList), at));
    dlgtest::Click(dlg, kChainInsert);
    ui::PumpPendingMessages();
    auto* graph = static_cast<FilterGraph*>(vip->pi_SurroundGraphs[kCentreGraph]);
    ASSERT_TRUE(graph && graph->count == 1);
    ASSERT_TRUE(SetGraphNodeControl(graph->nodes[0], "gain", -6.0f));
    EXPECT_EQ(vip->pi_SurroundDirx, 0x1u) << "the centre's switch";
    const double factor = std::pow(10.0, -6.0 / 20.0);
    Play(vip);
    Step(6);
    for (int32_t i = 2 * kFrames; i < 5 * kFrames; ++i) {
        const double w = A(i) * gain * factor;
        ASSERT_NEAR(outs_[0][2 * size_t(i)], w, std::max(8.0, 0.02 * std::abs(w))) << "centre " << i;
    }
    // Off: the centre dry again from a later buffer on.
    mixer::SctrlSetPosition(dirx, 0.0, mixer::kSctrlCallChange);
    EXPECT_EQ(vip->pi_SurroundDirx, 0u);
    Step(10);  // past the buffers rendered ahead
    const size_t from = outs_[0].size() / 2 - 2 * kFrames;
    for (size_t i = from; i < from + kFrames; ++i) {
        const double w = A(int32_t(i)) * gain;
        ASSERT_NEAR(outs_[0][2 * i], w, std::max(8.0, 0.02 * std::abs(w))) << "dry centre " << i;
    }
    ui::SendMessage(dlg, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    apptest::DrainPlayback(kFrames, true);

    // Switched on, saved and opened again: the graph and its switch come back.
    mixer::SctrlSetPosition(dirx, 1.0, mixer::kSctrlCallChange);
    EXPECT_EQ(vip->pi_SurroundDirx, 0x1u);
    ProjektInfo* back = SaveCloseAndOpen(vip, dir_ + "surround.VIP");
    ASSERT_NE(back, nullptr);
    graph = static_cast<FilterGraph*>(back->pi_SurroundGraphs[kCentreGraph]);
    ASSERT_TRUE(graph && graph->count == 1);
    EXPECT_EQ(graph->nodes[0]->info->uri, amp);
    EXPECT_EQ(graph->nodes[0]->ports[size_t(graph->nodes[0]->info->controls[0].index)], -6.0f);
    EXPECT_EQ(back->pi_SurroundDirx, 0x1u);
    for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(back->pi_SurroundGraphs[t], nullptr) << t;
}

// The LFE settings' filter (value 5 of the master's spectral dialog, "Filter Editing") on a 5.1
// VIP with VIP buffers of 8000: the dialog switches the master section's stage on with the LFE
// record's curve; its level typed to -12 dB is heard on the bass/centre pair from the next
// buffers the render makes, at a quarter; Cancel gives the LFE record and the switch back.
TEST_F(ProgramSurroundTest, LfeChannelFilterIsHeardOnTheBassCentrePairAndCancelPutsItBack) {
    ini("Factors", "StudioBuffer", "8000");
    ProjektInfo* vip = StartSurroundVip(2 * kRate);
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(PanTrack0(vip, 500, 222), nullptr);  // onto the centre speaker
    MixerRecords* lfe = GetMixerRecords(vip, 1);
    ASSERT_NE(lfe, nullptr);
    const std::vector<int32_t> wordsBefore(std::begin(lfe->mr_Dehiss), std::end(lfe->mr_Dehiss));
    const std::vector<float> curveBefore(std::begin(lfe->mr_SpectralCurve), std::end(lfe->mr_SpectralCurve));
    Play(vip);
    Step(2);
    double dry = 0;
    for (size_t i = 0; i < outs_[0].size() / 2; ++i) dry = std::max(dry, std::abs(double(outs_[0][2 * i])));
    ASSERT_GT(dry, 3000) << "the centre plays the tone";
    bool opened = false, on = false;
    std::string title;
    int32_t to = 0;
    float level = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        title = dlgtest::Caption(dlg);
        on = (vip->pi_Master.ms_Flags & kMsSpectral) != 0;
        dlgtest::TypeText(dlg, kMsdLevelEditId, "-12");
        level = float(lfe->mr_Dehiss[5]);
        Step(44);
        to = int32_t(outs_[0].size() / 2);
        dlgtest::Png(dlg, "master_spectral_lfe.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(svc::effectsui::RunSpectralSettingsDialog(vip, 5), 0) << "cancelled";
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(opened);
    EXPECT_EQ(title, "FFT-Filter (Mastersektion LFE-Kanal 5.1 Surround)");
    EXPECT_TRUE(on);
    EXPECT_EQ(level, -12.0f) << "the level went into the LFE record";
    double heard = 0;
    for (int32_t i = to - 8000; i < to; ++i) heard = std::max(heard, std::abs(double(outs_[0][2 * size_t(i)])));
    EXPECT_NEAR(heard, dry * std::pow(10.0, -12.0 / 20.0), 0.02 * dry) << "the centre at -12 dB";
    EXPECT_FALSE(vip->pi_Master.ms_Flags & kMsSpectral);
    EXPECT_EQ(std::vector<int32_t>(std::begin(lfe->mr_Dehiss), std::end(lfe->mr_Dehiss)), wordsBefore);
    EXPECT_EQ(std::vector<float>(std::begin(lfe->mr_SpectralCurve), std::end(lfe->mr_SpectralCurve)), curveBefore);
}

}  // namespace
