// The record path per buffer: the device-side fill, the main thread's write into the take and
// the record cache's flush to disk, for stereo 16-bit takes and float takes of 24-bit input.
// Reported as a share of the buffer period (target: below 1 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRecordTake.h"
#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordFill.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "record/RecordBuffers.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"

namespace {

// At 48000 frames per second, 4096 frames last about 85.3 ms, so a share of 1 % is about 0.85 ms
// of work per buffer.
constexpr int32_t kFrames = 4096;
constexpr int32_t kRate = 48000;

// Opens and preloads one record unit, then marks it running by hand, so the timed loop itself
// supplies the input and carries each buffer on to the dispatch.
void RecordPath(benchmark::State& state) {
    const bool floatTakes = state.range(0) != 0;
    // The library enters this function more than once per process, so the global state is made
    // only the first time.
    if (!Global) CreateGlobalInfo();
    WireEngineTierProviders();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/korrecbench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    plat::VirtualDeviceConfig c;
    c.vd_Rate = kRate;
    c.vd_Stepped = 1;
    c.vd_KeepOutput = 0;
    plat::VirtualSetWaveDevices(&c, 1);
    DeviceSettings d = IoSettings;
    d.WaveBackend = 1;
    IO_ApplyDeviceSettings(d);
    BuildRecordDeviceMap();
    PlaySettings.FormatQueries = 1;
    PlaySettings.Flags = floatTakes ? uint32_t(kRfFloatTakes) : 0u;

    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s/take.wav", folder);
    BenchRecordTake made(path, floatTakes ? 32 : 16, kRate);
    SampleInfo* take = made.take;
    ProjektInfo* project = made.pi.get();

    RecordUnit* u = &RecordUnits[0];
    SetUnitTake(u, 0, take, project);
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    if (!OpenAIU(u, kRate, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, kFrames, 4, 0) || !PreloadAIU(u, 2)) {
        state.SkipWithError("the unit did not open");
        return;
    }
    u->ru_State = kRuRunning;
    // Sized from the opened unit, so it must follow OpenAIU; the copy in the loop reads room bytes
    // from it.
    std::vector<uint8_t> input(size_t(u->ru_BufferBytes));
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 7);

    int64_t buffers = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            // The lock covers taking, metering and returning the buffer, and the closing brace
            // releases it before the dispatch.
            DeviceLockGuard lock;
            int32_t room = 0;
            char* to = IO_GetRecordFillBuffer(u, &room);
            std::memcpy(to, input.data(), size_t(room));
            FeedRecordMeters(u, to, room);
            IO_ReturnRecordFillBuffer(u, to, room);
        }
        DispatchRecordBuffers();
        // The cache thread's steps, with its buffer kept from run to run.
        if (++buffers % 16 == 0)
            while (FlushLargestRecordQueue()) {
            }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Writes what was queued since the last multiple of 16, outside the measured seconds.
    FlushRecordCache();
    const double period = double(kFrames) / kRate;
    // For example, 1000 buffers in 0.5 s take 0.5 ms each, about 0.59 % of the period.
    state.counters["period_share_pct"] = buffers ? seconds / double(buffers) / period * 100.0 : 0.0;
    state.SetLabel(floatTakes ? "24-bit input, float take" : "16-bit stereo take");

    StopAIU(u);
    DispatchRecordBuffers();
    CloseAIU(u);
    RecordingRunning = 0;
    IO_StopWaveInThread();
    // The file goes first, because a folder can be removed only when empty.
    std::remove(path);
    std::remove(folder);
}
BENCHMARK(RecordPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
