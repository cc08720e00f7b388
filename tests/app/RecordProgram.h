#pragma once
// Recording in the program tests: the stepped virtual device with the ramp on its inputs as
// the record device, and a VIP whose two mono tracks take its left and right input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "AppTestEnv.h"
#include "app/settings/App.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "engine/devices/AsioMonitor.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "record/RecordFixture.h"

namespace recprog {

// Written before the start-up reads the settings: [Factors] Flags, buffers of `frames`.
inline void UseRampDevice(const std::string& ini, uint32_t flags, int32_t frames, const char* name = nullptr) {
    plat::IniWriteString(ini.c_str(), "Setup", "WaveBackend", "1");
    plat::IniWriteString(ini.c_str(), "Setup", "NoPlayStartStopFades", "1");
    plat::IniWriteString(ini.c_str(), "Factors", "Flags", std::to_string(flags).c_str());
    for (const char* key : {"StudioBuffer", "RecordTransferBuffer"})
        plat::IniWriteString(ini.c_str(), "Factors", key, std::to_string(frames).c_str());
    plat::IniWriteString(ini.c_str(), "Factors", "BufferNumber", "4");
    plat::IniWriteString(ini.c_str(), "Factors", "RecordBufferNumber", "4");
    plat::VirtualDeviceConfig c;
    c.vd_KeepOutput = 0;
    c.vd_Stepped = 1;
    c.vd_Rate = 44100;
    c.vd_Generator = rectest::RampGenerator;
    if (name) std::snprintf(c.vd_Name, sizeof c.vd_Name, "%s", name);
    plat::VirtualSetWaveDevices(&c, 1);
}

// A new VIP window "song.VIP" of ten seconds: track 0 records the left input into
// <dir><names[0]>.HDP, track 1 the right one into <dir><names[1]>.HDP; both armed.
inline ProjektInfo* OpenArmedVip(CKor4App* app, const std::string& dir, const char* const names[2]) {
    char name[64] = "song.VIP", folder[512];
    std::snprintf(folder, sizeof folder, "%s", dir.c_str());
    apptest::NewRamVip(app, name, folder, 2, 44100 * 10);
    ProjektInfo* vip = GlobalNewProjekt;
    if (!vip) return nullptr;
    vip->pi_Length = 44100 * 10;
    vip->pi_AutoFades = 0;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    for (int32_t t = 0; t < 2; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        if (!track) return nullptr;
        std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%s%s.HDP", dir.c_str(), names[t]);
        track->si_TrackSettings[kTsInputMode] = t == 0 ? kInputLeftOnly : kInputRightOnly;
        track->si_TrackSettings[kTsRecordDevice] = 0;
        track->si_Flags |= kTrackArmed;
    }
    ui::PumpPendingMessages();
    return vip;
}

}  // namespace recprog
