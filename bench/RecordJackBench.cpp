// Recording through a private JACK server (dummy backend, 256 frames at 48 kHz, real-time
// scheduling where the system grants it) for ten minutes (KOR_RECORD_JACK_BENCH_SECONDS
// overrides): a second client plays a ramp into the host's input ports, a record unit takes it
// into a stereo 16-bit take while the main thread dispatches the buffers and drains the write
// cache. Reports the lost buffers (target: zero) and the breaks of the ramp in the take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "BenchRecordTake.h"
#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/JackServer.h"
#include "platform/base/File.h"
#include "record/RecordBuffers.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"

namespace {

constexpr int32_t kRate = 48000, kPeriod = 256, kFrames = 4096;

int16_t Ramp(int64_t n, int32_t channel) { return int16_t((n + channel * 1000) % 32768); }

struct Writer {
    plat::AsioDriver* d = nullptr;
    plat::AsioBufferInfo b[2] = {{0, 0, {}}, {0, 1, {}}};
    int64_t next = 0;
} gWriter;

// Breaks of the ramp after the first sound (the connection comes after the start).
int64_t RampBreaks(const char* path, int64_t* frames) {
    FILE* f = std::fopen(path, "rb");
    *frames = 0;
    if (!f) return -1;
    std::fseek(f, 44, SEEK_SET);
    int64_t breaks = 0, at = 0, expect = -1;
    int16_t s[2];
    while (std::fread(s, sizeof s, 1, f) == 1) {
        ++at;
        if (expect < 0) {
            if (s[0] == 0 && s[1] == 0) continue;
            expect = s[0];
        }
        if (s[0] != Ramp(expect, 0) || s[1] != Ramp(expect, 1)) {
            ++breaks;
            expect = s[0];
        }
        ++expect;
    }
    std::fclose(f);
    *frames = at;
    return breaks;
}

void BM_RecordJack256(benchmark::State& state) {
    const char* env = std::getenv("KOR_RECORD_JACK_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 600;
    if (!Global) CreateGlobalInfo();
    WireEngineTierProviders();
    JackServer server(kPeriod, kRate, true);
    if (!server.Running()) {
        state.SkipWithError(("no JACK server: " + server.Reason()).c_str());
        return;
    }
    setenv("KORAVANT_JACK_CLIENT", "korwrite", 1);
    gWriter.d = plat::AsioLoadDriver("JACK");
    if (!gWriter.d || !gWriter.d->Init(0)) {
        state.SkipWithError("the writing client did not open");
        return;
    }
    plat::AsioCallbacks cb = {};
    cb.ac_BufferSwitch = [](void*, int32_t index, int32_t) {
        for (int32_t c = 0; c < 2; ++c) {
            auto* out = static_cast<float*>(gWriter.b[c].abi_Buffers[index]);
            for (int32_t i = 0; i < kPeriod; ++i) out[i] = float(Ramp(gWriter.next + i, c)) / 32768.0f;
        }
        gWriter.next += kPeriod;
    };
    gWriter.d->CreateBuffers(gWriter.b, 2, kPeriod, &cb);
    gWriter.d->Start();

    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    DeviceSettings d = IoSettings;
    std::strcpy(d.AsioDriverName, "JACK");
    d.Flags4 = kFlags4AsioMode;
    IO_ApplyDeviceSettings(d);
    PlaySettings.FormatQueries = 1;
    if (IO_OpenAsioDriver(0, 0) != 1) {
        state.SkipWithError("the JACK driver did not open");
        return;
    }
    BuildRecordDeviceMap();
    server.Connect("korwrite:out_1", "korhost:in_1");
    server.Connect("korwrite:out_2", "korhost:in_2");

    char folder[] = "/tmp/korrecjack-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s/take.wav", folder);
    BenchRecordTake made(path, 16, kRate);
    SampleInfo* take = made.take;
    ProjektInfo* project = made.pi.get();

    RecordUnit* u = &RecordUnits[0];
    SetUnitTake(u, 0, take, project);
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    if (!OpenAIU(u, kRate, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, kFrames, 6, 1) || !PreloadAIU(u, 2) ||
        !StartAIU(u, 0)) {
        state.SkipWithError("the record unit did not start");
        return;
    }
    IO_MarkRecordStart(nullptr, 0);
    const int32_t lostBefore = AsioDriverObject ? AsioDriverObject->LostBuffers() : 0;
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && RecordingRunning) {
            DispatchRecordBuffers();
            while (FlushLargestRecordQueue()) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const int32_t lostDriver = AsioDriverObject ? AsioDriverObject->LostBuffers() - lostBefore : 0;
    const int32_t lostHost = AsioHost.ah_LostBuffers, lostUnit = u->ru_LostBuffers;
    const int32_t lockMisses = std::atomic_ref<int32_t>(AsioHost.ah_LockMisses).load();
    StopAIU(u);
    DispatchRecordBuffers();
    FlushRecordCache();
    CloseAIU(u);
    RecordingRunning = 0;
    RecordStateFlags = 0;
    IO_CloseAsioDriver();
    gWriter.d->Stop();
    gWriter.d->Exit();
    plat::AsioUnloadDriver(gWriter.d);
    int64_t frames = 0;
    const int64_t breaks = RampBreaks(path, &frames);
    // The take is whole when sox reads the frames that are in it, as the recording left it
    // (-1 without soxi).
    int64_t soxFrames = -1;
    if (FILE* p = popen(("soxi -s '" + std::string(path) + "' 2>/dev/null").c_str(), "r")) {
        long long n = -1;
        if (std::fscanf(p, "%lld", &n) == 1) soxFrames = n;
        pclose(p);
    }
    // The driver's lost periods (the server's xruns and skipped cycles) and the host's: a
    // callback that found the device lock taken (lost_host_lock), or one that came two periods
    // or more after the one before (the rest; mostly the same periods the server lost). The
    // unit's count mirrors the host's.
    state.counters["lost_buffers"] = lostDriver + lostHost;
    state.counters["lost_driver"] = lostDriver;
    state.counters["lost_host"] = lostHost;
    state.counters["lost_host_lock"] = lockMisses;
    state.counters["lost_unit"] = lostUnit;
    state.counters["ramp_breaks"] = double(breaks);
    state.counters["take_seconds"] = double(frames) / kRate;
    state.counters["take_sox_whole"] = soxFrames < 0 ? -1 : soxFrames == frames ? 1 : 0;
    state.counters["server_realtime"] = server.Realtime() ? 1 : 0;
    std::remove(path);
    std::remove(folder);
}
BENCHMARK(BM_RecordJack256)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
