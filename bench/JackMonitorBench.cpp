// The low-latency path with input monitoring on a private JACK server (dummy backend, 256
// frames at 48 kHz, real-time scheduling where the system grants it): a virtual project plays
// one stereo object through the playback thread and the driver's buffer callback while a
// second track monitors the first input pair through its equalizer (software monitoring) and
// another client feeds that pair, for a minute (KOR_JACK_BENCH_SECONDS overrides). Reports the
// lost buffers the host detected and those the server reported, apart (target: zero each),
// and the callback's time per period as a share of the period.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackChain.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/JackServer.h"
#include "support/Services.h"

namespace {

// One run is a whole playback session. The project and the feeding client are set up first, then
// the host's driver is opened, the timed body is put in place of its buffer body, the ports are
// joined, and playback preloads, starts and runs while the benchmark thread sleeps. The body adds
// its times to shared atomics, which are read for the report once playback and the driver are
// closed. Teardown stops the consumer before the source: playback, host driver, then feeder.
constexpr int32_t kRate = 48000;
std::atomic<int64_t> gBusyNs{0}, gMaxNs{0}, gPeriods{0};
ProjektInfo* gVip = nullptr;

// Wraps the ordinary buffer body, so the time covers all the work of one period. The maximum is
// tested and stored in two steps, which relies on one thread at a time calling this.
void TimedBody(int32_t index, int32_t direct) {
    const auto t0 = std::chrono::steady_clock::now();
    IO_AsioBufferCallback(index, direct);
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    gBusyNs += ns;
    ++gPeriods;
    if (ns > gMaxNs) gMaxNs = ns;
}

// The zeroing has to come first: the realtime block and the list heads are set up on top of it and
// would be wiped by a later memset.
SampleInfo* NewTrack() {
    auto* t = new SampleInfo;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    InitTrackRtBlock(&t->si_Rt);
    t->si_Channels = 2;
    t->si_Volume = t->si_Volume2 = 32767;
    ListInitUnlocked(&t->si_PlayList, &t->si_Objects);
    for (RubberBand& b : t->si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
    return t;
}

void BM_JackMonitorWithVip256(benchmark::State& state) {
    const char* env = std::getenv("KOR_JACK_BENCH_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    JackServer server(256, kRate, true);
    if (!server.Running()) {
        state.SkipWithError(("no JACK server: " + server.Reason()).c_str());
        return;
    }
    ResetPlaybackSettings();
    PlaySettings.StudioBuffer = 1024;
    PlaySettings.BufferNumber = 4;
    PlaySettings.NoPlayStartStopFades = 1;
    PlaySettings.Flags3 |= kFlags3RecordMonitor;
    kortest::ResetServices();
    SetPlaybackSpeed(1.0);

    // The project: an object of the whole run on track 1, track 2 monitoring input pair 0.
    kortest::SampleFixture samples;
    // Static, because the global project list and gVip hold its address.
    static ProjektInfo vip, sourceProject;
    std::memset(static_cast<void*>(&vip), 0, sizeof vip);
    ListInitUnlocked(&vip.pi_Tracks, &vip.pi_Mode);
    ListInitUnlocked(&vip.pi_Masters, &vip.pi_MasterCount);
    InitMasterSection(&vip.pi_Master);
    vip.pi_Master.ms_Device = -1;
    ListPushBack(&vip.pi_Masters, AsNode(&vip.pi_Master), &vip.pi_MasterCount);
    SampleInfo* player = NewTrack();
    SampleInfo* monitor = NewTrack();
    ListPushBack(&vip.pi_Tracks, AsNode(player), &vip.pi_Mode);
    ListPushBack(&vip.pi_Tracks, AsNode(monitor), &vip.pi_Mode);
    // Five seconds longer than the run, so the object cannot end while losses are still being
    // counted: 60 s gives 65 * 48000 = 3,120,000 frames.
    const int32_t frames = (seconds + 5) * kRate;
    SampleInfo* source = samples.MakeRamSample(16, 2, int64_t(frames) * 2);
    // Counts 16-bit values across all blocks, so the sine goes on without a jump where one memory
    // block ends and the next begins.
    int64_t at = 0;
    for (ListNode* n = ListFirst(&source->si_BlockList); n; n = ListNext(n)) {
        auto* be = FromNode<BlockEntry>(n);
        auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
        for (int32_t i = 0; i < be->be_Bytes / 2; ++i, ++at) v[i] = int16_t(8000.0 * std::sin(double(at) * 0.01));
    }
    PlayListEntry* object = CreatePlayListEntry(__FILE__, __LINE__);
    object->ple_SI = source;
    object->ple_PI = &sourceProject;
    object->ple_EndZeit = object->ple_SourceEnd = frames;
    ListPushBack(&player->si_PlayList, AsNode(object), &player->si_Objects);
    monitor->si_Flags = kTrackMonitorSwitch;
    monitor->si_TrackSettings[kTsRecordDevice] = 0;
    monitor->si_TrackSettings[kTsInputMode] = kInputStereo;
    monitor->si_Rt.tr_Flags &= ~kRtEqualizerOff;
    monitor->si_Rt.tr_Equalizer.eq_Bands[0] = EqBand{6.0f, 1000.0f, 1.0f, 0};
    vip.pi_Kind = kProjektVip;
    vip.pi_OutputMode = 1;
    vip.pi_Length = frames;
    vip.pi_Rate = kRate;
    vip.pi_RangeInfo.ri_EndChannel = -1;
    ProjectPlayMode(&vip) = kPlayRange;
    ListPushBack(&Global->sb_PLProjektList, AsNode(&vip), &Global->sb_PLProjekts);
    gVip = &vip;
    svc::mixer::Patch().GetMixerProject = [] { return gVip; };

    // The feeding client: a sine into the host's first input pair.
    struct Feeder {
        plat::AsioDriver* d = nullptr;
        // Channels 0 and 1 here are the ports out_1 and out_2 in the connections below.
        plat::AsioBufferInfo b[2] = {{0, 0, {}}, {0, 1, {}}};
        int64_t n = 0;
    } feeder;
    // The client name passes through the environment, so it is set before this driver loads and
    // changed to korhost before the host opens its own. The connections below find the two clients
    // by these names.
    setenv("KORAVANT_JACK_CLIENT", "korfeed", 1);
    feeder.d = plat::AsioLoadDriver("JACK");
    plat::AsioCallbacks fcb = {};
    fcb.ac_User = &feeder;
    fcb.ac_BufferSwitch = [](void* u, int32_t index, int32_t) {
        auto* f = static_cast<Feeder*>(u);
        // The 256 must match the buffer size given to CreateBuffers. n is kept between calls, so
        // the sine continues over period borders, and both channels get the same value. A step of
        // 0.03 radians at 48 kHz is about 229 Hz.
        for (int32_t i = 0; i < 256; ++i, ++f->n)
            for (auto& b : f->b) static_cast<float*>(b.abi_Buffers[index])[i] = 0.25f * std::sin(float(f->n) * 0.03f);
    };
    // The order of the tests is the order of the start: each step runs only if the one before it
    // succeeded.
    if (!feeder.d || !feeder.d->Init(0) || feeder.d->CreateBuffers(feeder.b, 2, 256, &fcb) != plat::kAsioOk ||
        feeder.d->Start() != plat::kAsioOk) {
        state.SkipWithError("the feeding client did not start");
        return;
    }

    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    std::strcpy(IoSettings.AsioDriverName, "JACK");
    IoSettings.Flags4 = kFlags4AsioMode | kFlags4AsioMonitor | kFlags4SoftwareMonitor;
    AsioPlayPairs = {};
    AsioRecordPairs = {};
    if (!IO_OpenAsioDriver(0, 0)) {
        state.SkipWithError("the JACK driver did not open");
        return;
    }
    AsioBufferBody = TimedBody;
    // Both clients must have their ports by now, so this follows the feeder's start and the host's
    // open.
    server.Connect("korfeed:out_1", "korhost:in_1");
    server.Connect("korfeed:out_2", "korhost:in_2");
    IO_UpdateAsioMonitorMatrix(&vip, 1);
    StartPlaybackThread();
    if (PreLoadPlay(&vip) != 1) {
        state.SkipWithError("the project did not preload");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Buffers lost while the clients were being connected and the project preloaded are kept out
    // of the result: the server's count is taken as a baseline, and the host's is set to zero.
    const int32_t serverBefore = AsioDriverObject->LostBuffers();
    AsioHost.ah_LostBuffers = 0;
    gBusyNs = gMaxNs = gPeriods = 0;
    StartPlay(&vip, 0);
    // The work happens on other threads, so the time the library reports is just this sleep. The
    // findings are in the counters.
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Read before StopPlay, so that losses caused by stopping do not count, and while the driver
    // object is still open.
    const int32_t serverLost = AsioDriverObject->LostBuffers() - serverBefore;
    const int32_t hostLost = AsioHost.ah_LostBuffers;
    const int64_t played = PlayUnits[0].pu_FramesSent;
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    IO_CloseAsioDriver();
    // Put back only after the driver is closed, so every period of the session goes through the
    // timed body.
    AsioBufferBody = IO_AsioDefaultBufferBody;
    feeder.d->Stop();
    feeder.d->Exit();
    plat::AsioUnloadDriver(feeder.d);
    ListUnlink(AsNode(&vip), &Global->sb_PLProjekts);
    // 256 / 48000 s is 5,333,333 ns, so a mean of 533,333 ns in the callback reports as 10
    // percent.
    const double periodNs = 256.0 / kRate * 1e9;
    state.counters["host_lost_buffers"] = hostLost;
    state.counters["server_lost_buffers"] = serverLost;
    state.counters["server_realtime"] = server.Realtime() ? 1 : 0;
    state.counters["periods"] = double(gPeriods.load());
    state.counters["played_s"] = double(played) / kRate;
    state.counters["mean_share_pct"] = gPeriods ? 100.0 * double(gBusyNs) / double(gPeriods) / periodNs : 0;
    state.counters["max_share_pct"] = 100.0 * double(gMaxNs) / periodNs;
}
// One fixed iteration keeps the library from repeating the long sleep to steady its timing.
BENCHMARK(BM_JackMonitorWithVip256)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
