#pragma once
// The running program on the stepped virtual device, which keeps what it plays: the 16-bit mix,
// four device buffers of kDeviceFrames, no play start and stop fades. Tests start the program
// themselves (started_ once they did); new stereo VIPs and objects over a source project.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ProjectFile.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"

namespace apptest {

// The document's active track view (null when it has none).
inline CKor4View* ViewOf(CKor4Doc* doc) {
    return doc ? dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()) : nullptr;
}

// The space bar in the document's view, then up to `buffers` device buffers of `frames` while
// playback runs: what the device played (empty when the document has no view).
inline std::vector<int16_t> PlayWithSpaceBar(CKor4Doc* doc, int32_t buffers, int32_t frames) {
    CKor4View* view = ViewOf(doc);
    if (!view) return {};
    ui::PumpPendingMessages();
    plat::VirtualTakeOutput(0);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
        plat::VirtualStep(frames);
        if (!WaitPlaybackThreadIdle(10000)) break;
        ui::PumpPendingMessages();
    }
    const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// The device stepped until playback ended and every unit closed (20 buffers at most), each
// buffer asking to stop first where `stop` is set.
inline void DrainPlayback(int32_t frames, bool stop) {
    for (int32_t k = 0; k < 20 && (PlaybackRunning || AnyUnitOpen()); ++k) {
        if (stop) StopPlay(1);
        plat::VirtualStep(frames);
        WaitPlaybackThreadIdle(10000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
}

// The VIP saved to path, closed and opened from the file again; null when any step failed.
inline ProjektInfo* SaveCloseAndOpen(ProjektInfo* vip, const std::string& path) {
    if (!SaveProjektFile(vip, path.c_str(), 1, 0)) return nullptr;
    vip->pi_EditCount = 0;
    FindProjectDocument(vip)->OnCloseDocument();
    ui::PumpPendingMessages();
    ProjektInfo* back = OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 0);
    ui::PumpPendingMessages();
    return back;
}

// The program a test starts itself once its settings are written (started_ once it did): it
// exits after the test, or, never started, the template the window hooks made goes before the
// program's statics do.
class SelfStartedProgramFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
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
    bool started_ = false;
};

class SteppedProgramFixture : public SelfStartedProgramFixture {
protected:
    static constexpr int32_t kDeviceFrames = 1024;

    void SetUp() override {
        SelfStartedProgramFixture::SetUp();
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
    char name_[260] = "mix.VIP", folder_[260] = "";
};

}  // namespace apptest
