// A virtual project whose object is transposed, played in the running program with the space
// bar on the stepped virtual device: the device plays the source an octave up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "engine/EngineState.h"
#include "engine/PlayThread.h"
#include "engine/PlayUnits.h"
#include "engine/VipMix.h"
#include "engine/VipObjects.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/TrackView.h"

namespace {

// Plays one transposed object through the running program and compares what the virtual device
// received with the source formula. The fixture writes the settings and a one-second wave. The
// test registers the device, starts the program on that wave, builds a virtual project around it
// and collects the output of a space-bar play. Settings must be in the ini before the program
// starts, and the device must be registered before that too. Because the source is computed from
// Left and Right, the expected value of each output frame is known without a reference file.
constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kObjectFrames = 8000;  // the project's range: 7.8 buffers

// The channels differ in amplitude, sign and period (about 209 frames here, 571 in Right), so
// swapped or mixed channels cannot match.
int16_t Left(int32_t i) { return int16_t(12000 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9000 * std::sin(i * 0.011)); }

// Builds a 16-bit stereo PCM wave in memory, low byte first whatever the host's byte order. The
// RIFF size counts all that follows it: for 44100 frames the data is 176400 bytes and the size
// field 176436.
std::string WaveFile(int32_t frames) {
    std::string s = "RIFF";
    auto le = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(uint32_t(36 + 4 * frames), 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
    s += "data";
    le(uint32_t(4 * frames), 4);
    for (int i = 0; i < frames; ++i) {
        le(uint32_t(uint16_t(Left(i))), 2);
        le(uint32_t(uint16_t(Right(i))), 2);
    }
    return s;
}

class ProgramVarispeedTest : public apptest::AppFixture {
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
        device_.vd_KeepOutput = 1;
        // Stepped, the device advances just when the test calls VirtualStep, so the run does not
        // depend on real time.
        device_.vd_Stepped = 1;
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, WaveFile(kRate));
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        // The two exits exclude each other: a started program is shut down through ExitInstance,
        // otherwise just the hooks from SetUp are taken out. The device goes after that, and the
        // folder last.
        if (started_ && Global) app_->ExitInstance();
        if (!started_) UninstallProjectWindows();
        LeaveCrashGuard();
        plat::VirtualSetWaveDevices(nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    void ini(const char* section, const char* key, const char* value) {
        plat::IniWriteString(ini_.c_str(), section, key, value);
    }
    // Finds the document by project pointer; null when no open document holds it.
    CKor4Doc* DocOf(ProjektInfo* pi) {
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (static_cast<CKor4Doc*>(d)->m_Projekt == pi) return static_cast<CKor4Doc*>(d);
        return nullptr;
    }

    // A one-track stereo VIP of `frames` frames in a new window.
    ProjektInfo* NewVip(int32_t frames) {
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p{};
        p.np_Length = frames;
        p.np_Bits = 16;
        p.np_Format = uint32_t(kSdkRam) | kSfStereo;
        p.np_Tracks = 1;
        p.np_Name = name_;
        p.np_Folder = folder_;
        p.np_Kind = kProjektVip;
        p.np_VipType = 4;  // stereo tracks
        p.np_Rate = kRate;
        // The global points at a local, so it is cleared again before this method returns.
        GlobalNewProjectParams = &p;
        app_->OpenNewProjectWindow();
        GlobalNewProjectParams = nullptr;
        ProjektInfo* vip = GlobalNewProjekt;
        // Sets the length once more, so the project has the requested one whatever its creation
        // left there.
        if (vip) vip->pi_Length = frames;
        return vip;
    }
    PlayListEntry* AddObject(SampleInfo* track, ProjektInfo* source, int32_t start, int32_t end, int32_t sourceStart) {
        PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
        if (!ple) return nullptr;
        ple->ple_PI = source;
        ple->ple_SI = FirstTrack(source);
        LockSample(ple->ple_SI);
        ple->ple_StartZeit = start;
        ple->ple_EndZeit = ple->ple_AltEnd = end;
        ple->ple_SourceStart = sourceStart;
        // Source and project spans are equally long here, which fits unchanged speed; a faster
        // object needs its source end raised by the caller.
        ple->ple_SourceEnd = sourceStart + end - start;
        ObjectChanged(ple, 3, 0x20000);
        ObjectChanged(ple, 0x30, 0x20000);
        InsertObjectSorted(ple, track);
        return ple;
    }
    // The space bar in the VIP's view, `buffers` device buffers, what the device played.
    std::vector<int16_t> PlayWithSpaceBar(ProjektInfo* vip, int32_t buffers) {
        CKor4Doc* doc = DocOf(vip);
        auto* view = doc ? dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()) : nullptr;
        if (!view) return {};
        ui::PumpPendingMessages();
        // Discards earlier output, so that the result holds this run alone.
        plat::VirtualTakeOutput(0);
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            // Waiting for the playback thread before the next step keeps the device from
            // overtaking it. A timeout ends the loop and returns a shorter result, which the
            // caller's length check catches.
            if (!WaitPlaybackThreadIdle(10000)) break;
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    plat::VirtualDeviceConfig device_{};
    std::string wav_;
    bool started_ = false;
    char name_[260] = "mix.VIP", folder_[260] = "";
};

// Pitch +12 semitones: the program's start-up wired the mode choice and the play start
// prepares the object, so the device gets every second source frame (a tone an octave up).
TEST_F(ProgramVarispeedTest, APitchedObjectPlaysAnOctaveUp) {
    plat::VirtualSetWaveDevices(&device_, 1);
    ui::test::OnNextModalDialog(nullptr);
    CKor4Doc* wave = OpenOnCommandLine(wav_);
    // Set before the check, so that a failed open is still torn down through ExitInstance.
    started_ = true;
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(kObjectFrames);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* o = AddObject(FirstTrack(vip), wave->m_Projekt, 0, kObjectFrames, 0);
    ASSERT_NE(o, nullptr);
    // At double speed 8000 project frames read 16000 source frames, twice what AddObject allowed
    // for.
    o->ple_SourceEnd = kRate;  // source enough for the faster run
    // In hundredths of a semitone: 1200 is the octave.
    o->ple_Resampler.rs_Words[0] = 1200;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    // 12 buffers are 12288 frames, enough to cover the 8000 compared.
    const std::vector<int16_t> s = PlayWithSpaceBar(vip, 12);
    ASSERT_GE(int32_t(s.size() / 2), kObjectFrames);
    // The test sets no mode itself, so a nonzero one comes from the program.
    EXPECT_NE(o->ple_Resampler.rs_Mode, 0);
    int32_t crossings = 0, sourceCrossings = 0;
    for (int32_t i = 0; i < kObjectFrames; ++i) {
        // Output frame i must be source frame 2 * i. The tolerance is 2 percent, 240 at the peak
        // of 12000, but at least 4 so that values near zero do not demand an exact match.
        ASSERT_NEAR(s[size_t(2 * i)], Left(2 * i), std::max(4.0, 0.02 * std::abs(Left(2 * i)))) << i;
        ASSERT_NEAR(s[size_t(2 * i + 1)], Right(2 * i), std::max(4.0, 0.02 * std::abs(Right(2 * i)))) << i;
        // Samples are interleaved, so the left channel's previous one lies two back.
        if (i && (s[size_t(2 * i)] >= 0) != (s[size_t(2 * i - 2)] >= 0)) ++crossings;
        if (i && (Left(i) >= 0) != (Left(i - 1) >= 0)) ++sourceCrossings;
    }
    // The frequency measured: twice the source's zero crossings over the same time.
    EXPECT_NEAR(double(crossings) / sourceCrossings, 2.0, 0.05);
}

}  // namespace
