// The low-latency path on a private JACK server (dummy backend, 256 frames at 48 kHz, real-time
// scheduling where the system grants it): a play
// unit's buffers go through the host's queue, the buffer callback and the JACK client for a
// minute (KOR_JACK_BENCH_SECONDS overrides). Reports the lost periods (target: zero) and the
// callback's time per period as a share of the period.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/devices/AsioHost.h"
#include "core/services/CommandsService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/JackServer.h"

namespace {

PlayUnit* gUnit;
// Sized once and never grown: the units keep pointers into it, and the completion hook takes a
// buffer's index from its address.
std::vector<plat::WaveHeader> gHeaders(4);
// Atomic because the buffer callback updates them while the benchmark thread sleeps and later
// reads them.
std::atomic<int64_t> gBusyNs{0}, gMaxNs{0}, gPeriods{0};

void TimedBody(int32_t index, int32_t direct) {
    const auto t0 = std::chrono::steady_clock::now();
    IO_AsioDefaultBufferBody(index, direct);
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    gBusyNs += ns;
    ++gPeriods;
    if (ns > gMaxNs) gMaxNs = ns;
}

void BM_JackPath256(benchmark::State& state) {
    const char* env = std::getenv("KOR_JACK_BENCH_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    JackServer server(256, 48000, true);
    if (!server.Running()) {
        state.SkipWithError(("no JACK server: " + server.Reason()).c_str());
        return;
    }
    setenv("KORAVANT_JACK_CLIENT", "korbench", 1);
    std::strcpy(IoSettings.AsioDriverName, "JACK");
    IoSettings.Flags4 = kFlags4AsioMode;
    if (!IO_OpenAsioDriver(0, 0)) {
        state.SkipWithError("the JACK driver did not open");
        return;
    }
    AsioBufferBody = TimedBody;
    // 2048 samples are 4096 bytes, or 1024 stereo frames: four periods of 256. Static, since the
    // headers and the play unit hold raw pointers into it.
    static std::vector<std::vector<int16_t>> data(4, std::vector<int16_t>(2048));
    static std::vector<WaveInstance> inst(4);
    gUnit = &PlayUnits[1];
    *gUnit = PlayUnit{};
    gUnit->pu_Handle = plat::kReservedWaveHandle;
    gUnit->pu_State = kPuRunning;
    gUnit->pu_Channels = 2;
    gUnit->pu_Bits = 16;
    gUnit->pu_BytesPerSample = 2;
    gUnit->pu_BufferCount = 4;
    for (int b = 0; b < 4; ++b) {
        for (size_t i = 0; i < data[b].size(); ++i) data[b][i] = int16_t(i * 13 + b);
        gHeaders[b] = {};
        gHeaders[b].wh_Data = reinterpret_cast<char*>(data[b].data());
        gHeaders[b].wh_BufferLength = 4096;
        inst[b] = {};
        inst[b].wi_Unit = gUnit;
        inst[b].wi_Header = &gHeaders[b];
        // Closes the loop from header to instance, which points back to both the unit and the
        // header.
        gHeaders[b].wh_User = reinterpret_cast<uintptr_t>(&inst[b]);
        gUnit->pu_Header[b] = &gHeaders[b];
        gUnit->pu_Buffer[b] = gHeaders[b].wh_Data;
        gUnit->pu_Instance[b] = &inst[b];
    }
    IO_AsioResetPlayQueue(gUnit);
    // Queues a finished buffer again at once, so the four circulate for the whole run. Subtracting
    // the array's start gives the index: &gHeaders[2] yields 2.
    svc::commands::Patch().PostBufferDone = [](uintptr_t, void* h) {
        IO_AsioQueuePlayBuffer(gUnit, int32_t(static_cast<plat::WaveHeader*>(h) - gHeaders.data()));
    };
    for (int b = 0; b < 4; ++b) IO_AsioQueuePlayBuffer(gUnit, b);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Taken after the 300 ms settling time, so periods the driver lost while starting are
    // subtracted from the result.
    const int32_t lostBefore = AsioDriverObject->LostBuffers();
    gBusyNs = gMaxNs = gPeriods = 0;
    IO_AsioStartPlayback(nullptr, 0);
    // The sleep is the measurement: playback runs in the callback meanwhile. The single iteration
    // set at registration keeps the run at the requested seconds.
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Read before the driver is closed below, and adds the host's own count to the driver's
    // increase.
    const int32_t lost = AsioDriverObject->LostBuffers() - lostBefore + AsioHost.ah_LostBuffers;
    IO_AsioStopPlayback(gUnit);
    IO_CloseAsioDriver();
    AsioBufferBody = IO_AsioDefaultBufferBody;
    // 256 frames at 48 kHz last about 5333333 ns, so a mean callback time of 53333 ns reports as 1
    // percent.
    const double periodNs = 256.0 / 48000.0 * 1e9;
    state.counters["lost_buffers"] = lost;
    state.counters["server_realtime"] = server.Realtime() ? 1 : 0;
    state.counters["periods"] = double(gPeriods.load());
    state.counters["mean_share_pct"] = gPeriods ? 100.0 * double(gBusyNs) / double(gPeriods) / periodNs : 0;
    // Above 100 means that at least one callback took longer than its period.
    state.counters["max_share_pct"] = 100.0 * double(gMaxNs) / periodNs;
}
BENCHMARK(BM_JackPath256)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
