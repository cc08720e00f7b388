// A soak of a many-track virtual project streamed from disk through the read-ahead cache.
//
// BM_ReadAheadSoak32Tracks: 32 stereo 16-bit tracks, each one object over its own source file
// of the soak's length (10 minutes; the environment KOR_READAHEAD_SECONDS shortens it), the
// system's cached pages of every file dropped first (posix_fadvise DONTNEED), played on the
// virtual device at its real-time clock, 1024-frame buffers, 4 of them. Counters:
// late_buffers = the unit's underruns (target 0), misses = reads the cache could not serve
// (read on the playback thread), served = reads served from blocks, frames = frames played.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/audio/WaveDevice.h"
#include "platform/base/DirectIo.h"
#include "platform/base/Thread.h"
#include "support/Services.h"

namespace {

// 1024 frames last about 23 ms at this rate, so the four buffers together cover about 93 ms of
// delay before one comes late.
constexpr int32_t kRate = 44100, kTracks = 32, kFrames = 1024;

// An unset, non-numeric, zero or negative value gives the full 600 seconds.
int32_t SoakSeconds() {
    const char* s = std::getenv("KOR_READAHEAD_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 600;
}

// Sets up engine, device and project once, then lets the playback thread run while this thread
// only waits and reads the counters.
void BM_ReadAheadSoak32Tracks(benchmark::State& state) {
    const int32_t seconds = SoakSeconds();
    const int64_t frames = int64_t(seconds) * kRate;
    kortest::UseWiring(WireEngineTierProviders);
    kortest::ResetServices();
    kortest::SampleFixture samples;
    ResetPlaybackSettings();
    PlaySettings.StudioBuffer = kFrames;
    PlaySettings.BufferNumber = 4;
    PlaySettings.NoPlayStartStopFades = 1;
    // Assigned rather than added, so the 16-bit engine is the only flag set.
    PlaySettings.Flags = kFlagsSixteenBitEngine;
    SetPlaybackSpeed(1.0);
    InitCacheSizes();
    MySpaceState = 0;
    PlayMode = 0;
    plat::VirtualDeviceConfig device{};
    device.vd_KeepOutput = 0;
    plat::VirtualSetWaveDevices(&device, 1);
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    IO_InitMultiChannelMMEOut();
    ClearAudioOutDeviceTables();

    auto vip = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(vip.get()), 0, sizeof(ProjektInfo));
    // pi_Mode serves as the counter of the track list, so every push onto pi_Tracks must pass this
    // same field.
    ListInitUnlocked(&vip->pi_Tracks, &vip->pi_Mode);
    ListInitUnlocked(&vip->pi_Masters, &vip->pi_MasterCount);
    ListPushBack(&vip->pi_Masters, AsNode(&vip->pi_Master), &vip->pi_MasterCount);
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    std::vector<PlayListEntry*> objects;
    // One buffer is refilled for each source file: 4 bytes per stereo frame, or 105,840,000 bytes
    // for the full ten minutes.
    std::vector<uint8_t> data(size_t(frames) * 4);
    for (int32_t t = 0; t < kTracks; ++t) {
        for (int64_t i = 0; i < frames * 2; ++i) {
            // A sawtooth between -2048 and 2047 whose slope is t + 3, so each track differs. For
            // track 0, value 1000 is 3000 - 2048 = 952.
            const int16_t v = int16_t(((i * (t + 3)) & 0xFFF) - 0x800);
            std::memcpy(&data[size_t(i) * 2], &v, 2);
        }
        SampleInfo* source = samples.MakeFileSample(16, 2, frames * 2, 44, &data);
        source->si_Rate = kRate;
        plat::DropFileCache(source->si_Extension->sie_Path);
        tracks.push_back(std::make_unique<SampleInfo>());
        SampleInfo* track = tracks.back().get();
        std::memset(static_cast<void*>(track), 0, sizeof(SampleInfo));
        track->si_Channels = 2;
        ListInitUnlocked(&track->si_PlayList, &track->si_Objects);
        // The record is only zeroed so far; each rubber band needs an initialised, empty point
        // list as well.
        for (RubberBand& b : track->si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        ListPushBack(&vip->pi_Tracks, AsNode(track), &vip->pi_Mode);
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = source;
        o->ple_Volume = 2000;
        // The object spans the whole source, so all 32 tracks stream from disk from start to
        // finish.
        o->ple_EndZeit = o->ple_SourceEnd = int32_t(frames);
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects.push_back(o);
    }
    // clear alone would keep the capacity, so shrink_to_fit asks for the memory back before
    // playback starts.
    data.clear();
    data.shrink_to_fit();
    vip->pi_Kind = kProjektVip;
    vip->pi_OutputMode = 1;
    vip->pi_Length = int32_t(frames);
    vip->pi_Rate = kRate;
    vip->pi_RangeInfo.ri_EndChannel = -1;
    ProjectPlayMode(vip.get()) = kPlayRange;
    // The global list now points to a project owned by this function, so it has to be unlinked
    // below before vip goes out of scope.
    ListPushBack(&Global->sb_PLProjektList, AsNode(vip.get()), &Global->sb_PLProjekts);
    StartPlaybackThread();

    int64_t played = 0;
    for (auto _ : state) {
        // Anything but 1 means that playback was not prepared. The break still leads through the
        // cleanup after the loop.
        if (PreLoadPlay(vip.get()) != 1) {
            state.SkipWithError("the virtual project did not start");
            break;
        }
        StartPlay(vip.get(), 0);
        // The device's clock plays in real time; the soak ends at the project's end.
        while (PlaybackRunning && PlayUnits[0].pu_FramesSent < frames - 8 * kFrames) plat::SleepMs(200);
        // The wait ends 8192 frames before the end, or earlier if playback stops by itself, so
        // this count shows whether the soak ran its length: at least 26,451,808 frames for ten
        // minutes. It and the counters are read before the units are closed.
        played = PlayUnits[0].pu_FramesSent;
        const PlayCacheStats stats = GetPlayCacheStats();
        state.counters["late_buffers"] = double(PlayUnits[0].pu_Underruns);
        state.counters["misses"] = double(stats.misses);
        state.counters["served"] = double(stats.servedReads);
        state.counters["cache_blocks"] = double(stats.blocks);
        state.counters["frames"] = double(played);
        StopPlay(0x11);
        CloseAllAudioOutUnits();
    }
    // Both threads are ended before the project is unlinked and its objects are freed, so neither
    // can still be reading them.
    EndCacheThread();
    StopPlaybackThread();
    ListUnlink(AsNode(vip.get()), &Global->sb_PLProjekts);
    ForgetProjectPlayState(vip.get());
    for (PlayListEntry* o : objects) {
        // The sources were made by the samples fixture, so the link is cut before the entry is
        // freed.
        o->ple_SI = nullptr;
        FreePlayListEntry(o);
    }
    ClearAudioOutDeviceTables();
    kortest::ResetServices();
}
// One pass already lasts as long as the project. Real time is reported because this thread mostly
// sleeps, and its CPU time would say nothing about the soak.
BENCHMARK(BM_ReadAheadSoak32Tracks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
