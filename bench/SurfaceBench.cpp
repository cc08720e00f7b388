// The panel library's input path: 16,384 fader messages of a surface on a virtual MIDI port,
// parsed on the MIDI layer's input thread into the host's queue. Reported: the time per message
// from its feed to its queue entry (the whole run over the count) and its share of the 0.32 ms
// one byte takes on a 31,250 baud MIDI line (target: at most 0.05). KOR_SURFACE_MESSAGES
// overrides the count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"

namespace {

using namespace panel;

void BM_SurfaceFaders(benchmark::State& state) {
    const char* env = std::getenv("KOR_SURFACE_MESSAGES");
    const int32_t count = env ? std::max(1, std::atoi(env)) : 16384;
    const char* outs[] = {"Desk out"};
    const char* ins[] = {"Desk in"};
    plat::midi::VirtualSetPorts(outs, 1);
    plat::midi::VirtualSetInputs(ins, 1);
    ControllerSetup s = EmptySetup();
    ApplyControlVocabulary(&s);
    ControlEntry* fader = FindControlById(&s, 17);
    if (!fader) {
        state.SkipWithError("no fader 1 in the vocabulary");
        return;
    }
    fader->midiStatus = 0xB0;
    fader->midiData1 = 7;
    SetCurrentSetup(s);
    State().ports = PortSettings{};
    State().surfaceOn = true;
    State().open = true;
    OpenSurfacePorts();
    double perMessageMs = 0;
    for (auto _ : state) {
        HWQueueReset();
        const auto start = std::chrono::steady_clock::now();
        std::thread surface([count] {
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t m[3] = {0xB0, 7, uint8_t(i & 0x7F)};
                while (!plat::midi::VirtualFeedInput(0, m, 3, plat::midi::NowNs())) std::this_thread::yield();
            }
        });
        int32_t taken = 0;
        HWMessageEntry e{};
        while (taken < count) {
            if (HWQueuePop(&e)) ++taken;
            else std::this_thread::yield();
        }
        const auto end = std::chrono::steady_clock::now();
        surface.join();
        perMessageMs = std::chrono::duration<double, std::milli>(end - start).count() / count;
    }
    CloseSurfacePorts();
    State().open = false;
    state.counters["ms_per_message"] = perMessageMs;
    state.counters["share_of_wire_byte"] = perMessageMs / 0.32;
}
BENCHMARK(BM_SurfaceFaders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
