// Playback-thread work per buffer: PlayBuf for one returned buffer of a stereo 16-bit RAM
// wave project at 44.1 kHz, with buffers of the default size (8192 frames, 4 buffers), on the
// stepped virtual device. Only PlayBuf is timed; the counter share_of_buffer is that time
// over the buffer's duration (target: below 0.01). Argument 0: the built-in settings (float
// engine, so the device runs 24 bits); 1: the 16-bit engine (16-bit output).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/services/CommandsService.h"
#include "core/services/Service.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"

namespace {

std::vector<std::pair<plat::WaveHandle, plat::WaveHeader*>> g_Done;

void BM_PlayBufPerBuffer(benchmark::State& state) {
    plat::VirtualDeviceConfig cfg;
    cfg.vd_Stepped = 1;
    cfg.vd_KeepOutput = 0;
    plat::VirtualSetWaveDevices(&cfg, 1);
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    IO_InitMultiChannelMMEOut();
    ResetPlaybackSettings();
    PlaySettings.NoPlayStartStopFades = 1;
    if (state.range(0)) PlaySettings.Flags |= kFlagsSixteenBitEngine;
    // Without the thread, returned buffers come here (message 957) and are timed one by one.
    svc::commands::Patch().PostBufferDone = [](uintptr_t h, void* header) {
        g_Done.push_back({plat::WaveHandle(h), static_cast<plat::WaveHeader*>(header)});
    };

    kortest::SampleFixture fixture;
    const int32_t frames = 44100 * 20;
    SampleInfo* si = fixture.MakeRamSample(16, 2, int64_t(frames) * 2);
    for (ListNode* n = ListFirst(&si->si_BlockList); n && n != ListEnd(&si->si_BlockList); n = n->ln_Succ) {
        auto* be = FromNode<BlockEntry>(n);
        auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
        for (int32_t k = be->be_Start; k < be->be_End; ++k) v[k - be->be_Start] = int16_t(k * 7);
    }
    static ProjektInfo pi;
    std::memset(static_cast<void*>(&pi), 0, sizeof pi);
    ListInitUnlocked(&pi.pi_Tracks, &pi.pi_Mode);
    ListPushBack(&pi.pi_Tracks, AsNode(si), &pi.pi_Mode);
    pi.pi_Kind = kProjektWave;
    pi.pi_Length = frames;
    pi.pi_Rate = 44100;
    pi.pi_Format = kSfRam | kSfStereo;
    ProjectPlayMode(&pi) = kPlayLoopRange;  // loops the whole project: never ends
    if (!PreLoadPlay(&pi)) {
        state.SkipWithError("preload failed");
        return;
    }
    StartPlay(&pi, 0);
    const int32_t bufferFrames = PlayUnits[0].pu_Frames;
    const double bufferSeconds = double(bufferFrames) / 44100.0;
    double total = 0;
    int64_t buffers = 0;
    for (auto _ : state) {
        g_Done.clear();
        plat::VirtualStep(bufferFrames);
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& d : g_Done) PlayBuf(d.first, d.second);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        buffers += int64_t(g_Done.size());
    }
    state.counters["buffer_frames"] = bufferFrames;
    state.counters["output_bits"] = PlayUnits[0].pu_Bits;
    state.counters["share_of_buffer"] = buffers ? total / double(buffers) / bufferSeconds : 0;
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    ForgetProjectPlayState(&pi);
    svc::ResetAllServices();
}
BENCHMARK(BM_PlayBufPerBuffer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
