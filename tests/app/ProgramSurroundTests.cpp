// The surround panner in the running program: a 5.1 VIP plays one tone on the stepped virtual
// devices (centre/LFE on device 0, the front pair on 1, the rear pair on 2); the track's source is
// dragged in its panner with the mouse while playing, and the new position is heard on the
// centre/LFE pair from the next buffer, against the gains of the law. The panner opens by the
// track command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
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
#include "controls/services/MixerUiService.h"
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

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;

double A(int32_t i) { return 12000 * std::sin(i * 0.03); }

class ProgramSurroundTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        ini("Tip", "StartUp", "1");
        ini("Setup", "WaveBackend", "1");
        ini("Setup", "NoPlayStartStopFades", "1");
        ini("Factors", "Flags", std::to_string(0x40).c_str());  // the 16-bit mix
        ini("Factors", "StudioBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "RamBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "BufferNumber", "4");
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
        wav_ = dir_ + "tone.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                    2 * kRate, [](int i) { return int16_t(A(i)); }, [](int i) { return int16_t(A(i)); }));
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        if (started_ && Global) app_->ExitInstance();
        if (!started_) UninstallProjectWindows();
        LeaveCrashGuard();
        plat::VirtualSetWaveDevices(nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    void ini(const char* section, const char* key, const char* value) {
        plat::IniWriteString(ini_.c_str(), section, key, value);
    }
    CKor4Doc* DocOf(ProjektInfo* pi) {
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (static_cast<CKor4Doc*>(d)->m_Projekt == pi) return static_cast<CKor4Doc*>(d);
        return nullptr;
    }
    ProjektInfo* NewVip(int32_t tracks, int32_t frames) {
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p{};
        p.np_Length = frames;
        p.np_Bits = 16;
        p.np_Format = uint32_t(kSdkRam) | kSfStereo;
        p.np_Tracks = tracks;
        p.np_Name = name_;
        p.np_Folder = folder_;
        p.np_Kind = kProjektVip;
        p.np_VipType = 4;
        p.np_FirstFlaggedTrack = tracks;
        p.np_Rate = kRate;
        GlobalNewProjectParams = &p;
        app_->OpenNewProjectWindow();
        GlobalNewProjectParams = nullptr;
        ProjektInfo* vip = GlobalNewProjekt;
        if (vip) vip->pi_Length = frames;
        return vip;
    }
    void AddObject(SampleInfo* track, ProjektInfo* source, int32_t end) {
        PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
        ASSERT_NE(ple, nullptr);
        ple->ple_PI = source;
        ple->ple_SI = FirstTrack(source);
        LockSample(ple->ple_SI);
        ple->ple_StartZeit = 0;
        ple->ple_EndZeit = ple->ple_AltEnd = end;
        ple->ple_SourceStart = 0;
        ple->ple_SourceEnd = end;
        ObjectChanged(ple, 3, 0x20000);
        ObjectChanged(ple, 0x30, 0x20000);
        InsertObjectSorted(ple, track);
    }
    void Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        for (int d = 0; d < 3; ++d) {
            const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(d);
            const size_t at = out_[d].size();
            out_[d].resize(at + bytes.size() / 2);
            std::memcpy(out_[d].data() + at, bytes.data(), bytes.size() / 2 * 2);
        }
    }
    void Drag(HWND h, POINT from, POINT to) {
        ui::test::SendMouse(h, ui::test::kLeftDown, from.x, from.y, 0);
        ui::test::SendMouse(h, ui::test::kMouseMove, to.x, to.y, MK_LBUTTON);
        ui::test::SendMouse(h, ui::test::kLeftUp, to.x, to.y, MK_LBUTTON);
        ui::PumpPendingMessages();
    }

    plat::VirtualDeviceConfig devices_[3];
    std::string wav_;
    bool started_ = false;
    char name_[260] = "sur.VIP", folder_[260] = "";
    std::vector<int16_t> out_[3];
};

TEST_F(ProgramSurroundTest, ADraggedSourceIsHeardOnTheFivePointOneDevicesFromTheNextBuffer) {
    plat::VirtualSetWaveDevices(devices_, 3);
    ui::test::OnNextModalDialog(nullptr);
    CKor4Doc* wave = OpenOnCommandLine(wav_);
    started_ = true;
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(2, kRate);
    ASSERT_NE(vip, nullptr);
    AddObject(TrackAt(vip, 0), wave->m_Projekt, kRate);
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
    const int32_t played = int32_t(out_[0].size() / 2);
    ASSERT_GT(played, from + 2 * kFrames);
    // Expected samples: the tone through the law's gains of each phase on the centre/LFE pair
    // (device 0): the centre from the mono sum, the LFE send at its own level.
    auto check = [&](const SurroundResults& g, int32_t a, int32_t b, const char* phase) {
        for (int32_t i = a; i < b; ++i) {
            const double c = A(i) * g.SpeakerGain[4], lfe = A(i) * g.SpeakerGain[5];
            ASSERT_NEAR(out_[0][2 * size_t(i)], c, std::max(8.0, 0.02 * std::abs(c))) << phase << " C " << i;
            ASSERT_NEAR(out_[0][2 * size_t(i) + 1], lfe, std::max(8.0, 0.02 * std::abs(lfe))) << phase << " LFE " << i;
        }
    };
    ASSERT_GT(before.SpeakerGain[0], 0.9f);
    ASSERT_LT(before.SpeakerGain[4], 0.2f);
    ASSERT_GT(after.SpeakerGain[4], 0.9f);
    check(before, 0, from, "front left");
    check(after, from, played, "centre");
}

}  // namespace
