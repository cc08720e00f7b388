// The surround panner in the running program: a 5.1 VIP plays one tone on the stepped virtual
// devices (centre/LFE on device 0, the front pair on 1, the rear pair on 2); the track's source is
// dragged in its panner with the mouse while playing, and the new position is heard on the
// centre/LFE, front and rear pairs from the next buffer, against the gains of the law. The panner
// opens by the track command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "ProgramMixerFixture.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "engine/EngineState.h"
#include "engine/PlayThread.h"
#include "engine/PlayUnits.h"
#include "engine/TrackRouting.h"
#include "engine/VipObjects.h"
#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/services/MixerUiService.h"
#include "mixer/MixerStrip.h"
#include "mixer/MixerRoot.h"
#include "mixer/MixerWindow.h"
#include "mixer/Sctrl.h"
#include "mixer/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"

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
    plat::VirtualSetWaveDevices(devices_, 3);
    ui::test::OnNextModalDialog(nullptr);
    CKor4Doc* wave = OpenOnCommandLine(wav_);
    started_ = true;
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(2, kRate);
    ASSERT_NE(vip, nullptr);
    AddObject(TrackAt(vip, 0), wave->m_Projekt, kRate, 0);
    PlaySettings.AuxDevice1 = 1;
    PlaySettings.AuxDevice2 = 2;
    PlaySettings.SurBassCenterDevice = 0;
    PlaySettings.SurLRFrontDevice = 1;
    PlaySettings.SurLRBackDevice = 2;
    svc::mixerui::SetProjectSurround(vip, 1);
    ASSERT_EQ(vip->pi_Surround.sl_Switch, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    SampleInfo* track = TrackAt(vip, 0);

    // The track command opens the panner of the current track.
    vip->pi_ViewRecord.pvr_CurrentTrack = 0;
    auto* view = dynamic_cast<CKor4View*>(DocOf(vip)->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33536, 0);
    ui::PumpPendingMessages();
    mixer::CPANSUR* panner = mixer::SurroundPannerOf(track);
    ASSERT_NE(panner, nullptr) << "Pan/Surround Editor... opened the panner";
    EXPECT_TRUE(IsTrackSurroundPanned(vip, track));
    Drag(panner->Handle(), panner->ToPixels(500, 220), panner->ToPixels(220, 222));  // onto front left
    const SurroundResults before = *SurroundResultsOf(track);

    ui::PumpPendingMessages();
    plat::VirtualTakeOutput(0);
    plat::VirtualTakeOutput(1);
    plat::VirtualTakeOutput(2);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(PlaybackRunning, 1);
    Step(6);
    // Onto the centre speaker, while playing.
    Drag(panner->Handle(), panner->ToPixels(220, 222), panner->ToPixels(500, 222));
    const int32_t from = PlayUnits[0].pu_ReadPos;
    const SurroundResults after = *SurroundResultsOf(track);
    Step(6);
    Step(4);
    std::filesystem::create_directories(KOR_ARTIFACTS_DIR);
    EXPECT_TRUE(ui::WriteWindowPng(KOR_ARTIFACTS_DIR "/program_surround_panner.png", panner->Handle()));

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

}  // namespace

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
