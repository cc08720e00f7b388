#pragma once
// The engine playing on stepped virtual devices, as the render, routing, mixdown and windowless
// tests set it up: the devices as play devices, and a bounded wait for the playback thread after
// each step. Engine tier only (the windowless program includes it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"

namespace enginetest {

// Before a test's project is freed, as the program's project deletion does: playback lets go of
// it (the play project and the units that name it, read by the next case's render), the
// read-ahead leaves it (its thread reads the project's tracks until then), the play state
// forgets it and it leaves the open list.
inline void ReleaseTestVip(ProjektInfo* pi) {
    ReleaseProjectPlayback(pi);
    if (IsCachedProject(pi)) SetCachedProject(nullptr);
    ForgetProjectPlayState(pi);
    if (IsOpenVIP(pi)) ListUnlink(AsNode(pi), &Global->sb_PLProjekts);
}

// `count` stepped devices named "Out 0", "Out 1", ...
inline std::vector<plat::VirtualDeviceConfig> NamedSteppedDevices(int32_t count) {
    std::vector<plat::VirtualDeviceConfig> cfg(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        cfg[size_t(i)].vd_Stepped = 1;
        std::snprintf(cfg[size_t(i)].vd_Name, sizeof cfg[size_t(i)].vd_Name, "Out %d", int(i));
    }
    return cfg;
}

// The devices as the engine's play devices; playback settings reset to three buffers of
// `frames` without start and stop fades. The mix format stays the reset one: callers choose.
inline void UseSteppedOutputs(const plat::VirtualDeviceConfig* devices, int32_t count, int32_t frames) {
    plat::VirtualSetWaveDevices(devices, count);
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    IO_InitMultiChannelMMEOut();
    ClearAudioOutDeviceTables();
    ResetPlaybackSettings();
    PlaySettings.StudioBuffer = frames;
    PlaySettings.BufferNumber = 3;
    PlaySettings.NoPlayStartStopFades = 1;
}

// Play stopped and every unit closed; what the first `count` devices kept is dropped.
inline void StopOutputs(uint32_t count) {
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    for (uint32_t d = 0; d < count; ++d) plat::VirtualTakeOutput(d);
}

// The play mode, playback settings and device tables back to their start.
inline void ResetEngineSettings() {
    PlayMode = 0;
    ResetPlaybackSettings();
    ClearAudioOutDeviceTables();
}

// Waits, bounded (at least 30 s, not a timing), until the playback thread refilled every buffer
// a running unit's device gave back. The headers' flags are written by the playback thread
// when it queues a buffer again, with no lock the test could take: they are read only once the
// thread is idle (its count's release orders those writes before the read), and a stepped
// device completes buffers on this thread alone.
inline void WaitRefilled() {
    for (int i = 0; i < 30000; ++i) {
        if (PlaybackQueueCount() == 0 && PlaybackBusySince() == 0 && WaitPlaybackThreadIdle(0)) {
            bool pending = false;
            for (const PlayUnit& u : PlayUnits)
                if (u.pu_State == kPuRunning && !StopRequested)
                    for (int32_t k = 0; k < u.pu_BufferCount; ++k)
                        if (u.pu_Header[k] && (u.pu_Header[k]->wh_Flags & plat::kWhdrDone)) pending = true;
            if (!pending) return;
        }
        plat::SleepMs(1);
    }
    FAIL() << "playback thread did not refill";
}

// The devices stepped by `buffers` buffers of `frames`, each refilled before the next.
inline void StepRefilled(int32_t frames, int32_t buffers) {
    for (int32_t b = 0; b < buffers; ++b) {
        plat::VirtualStep(frames);
        WaitRefilled();
    }
}

}  // namespace enginetest
