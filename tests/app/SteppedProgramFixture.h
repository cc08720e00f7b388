#pragma once
// The running program on the stepped virtual device, which keeps what it plays: the 16-bit mix,
// four device buffers of kDeviceFrames, no play start and stop fades. Tests start the program
// themselves (started_ once they did); new stereo VIPs and objects over a source project.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/TestDialog.h"

namespace apptest {

class SteppedProgramFixture : public AppFixture {
protected:
    static constexpr int32_t kDeviceFrames = 1024;

    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        ini("Tip", "StartUp", "1");
        ini("Setup", "WaveBackend", "1");
        ini("Setup", "NoPlayStartStopFades", "1");
        ini("Factors", "Flags", std::to_string(0x40).c_str());  // the 16-bit mix
        ini("Factors", BufferKey(), std::to_string(kDeviceFrames).c_str());
        ini("Factors", "RamBuffer", std::to_string(kDeviceFrames).c_str());
        ini("Factors", "BufferNumber", "4");
        device_.vd_KeepOutput = 1;
        device_.vd_Stepped = 1;
    }
    // The program started on the stepped device with wav_ on its command line: the wave's
    // window (null, with a failure, when it did not open).
    CKor4Doc* StartOnWave() {
        plat::VirtualSetWaveDevices(&device_, 1);
        ui::test::OnNextModalDialog(nullptr);
        CKor4Doc* wave = OpenOnCommandLine(wav_);
        started_ = true;
        return wave;
    }
    // The buffer setting of the projects played ("TestBuffer" for wave projects alone).
    virtual const char* BufferKey() const { return "StudioBuffer"; }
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
    CKor4Doc* DocOf(ProjektInfo* pi) { return FindProjectDocument(pi); }
    // A stereo VIP named name_ of `frames` frames in a new window; tracks from firstFlaggedTrack
    // on start muted.
    ProjektInfo* NewVip(int32_t tracks, int32_t frames, int32_t firstFlaggedTrack = 0) {
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        ProjektInfo* vip = NewRamVip(app_, name_, folder_, tracks, frames, firstFlaggedTrack);
        if (vip) vip->pi_Length = frames;
        return vip;
    }
    PlayListEntry* AddObject(SampleInfo* track, ProjektInfo* source, int32_t start, int32_t end, int32_t sourceStart) {
        return AddSourceObject(track, source, start, end, sourceStart);
    }

    plat::VirtualDeviceConfig device_{};
    std::string wav_;
    bool started_ = false;
    char name_[260] = "mix.VIP", folder_[260] = "";
};

}  // namespace apptest
