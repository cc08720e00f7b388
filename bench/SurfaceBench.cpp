// The panel library's input path: 16,384 fader messages of a surface on a virtual MIDI port,
// and the same over a serial line (a pseudo-terminal the panel's profile names, written as fast
// as it takes them), parsed on the MIDI layer's input thread into the host's queue. Reported:
// the time per message from its feed to its queue entry (the whole run over the count) and its
// share of the 0.32 ms one byte takes on a 31,250 baud MIDI line (target: at most 0.05).
// KOR_SURFACE_MESSAGES overrides the count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"

namespace {

using namespace panel;

// The serial line's far end; its slave is named in the profile before the port table is built.
int gLine = -1;
std::string gLinePath;

void Run(benchmark::State& state, bool serial) {
    const char* env = std::getenv("KOR_SURFACE_MESSAGES");
    const int32_t count = env ? std::max(1, std::atoi(env)) : 16384;
    int32_t port = -1;
    const std::string name = serial ? gLinePath : std::string("Desk in");
    for (int32_t i = 0; i < plat::midi::InPortCount(); ++i)
        if (plat::midi::InPortName(i) == name) port = i;
    if (port < 0) {
        state.SkipWithError("no such port");
        return;
    }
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
    State().ports.midiIn = port;
    State().surfaceOn = true;
    State().open = true;
    OpenSurfacePorts();
    double perMessageMs = 0;
    for (auto _ : state) {
        HWQueueReset();
        const auto start = std::chrono::steady_clock::now();
        std::thread surface([count, serial, port] {
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t m[3] = {0xB0, 7, uint8_t(i & 0x7F)};
                if (serial) {
                    for (size_t done = 0; done < 3;) {
                        const ssize_t n = write(gLine, m + done, 3 - done);
                        if (n > 0) done += size_t(n);
                        else std::this_thread::yield();
                    }
                } else {
                    while (!plat::midi::VirtualFeedInput(port, m, 3, plat::midi::NowNs())) std::this_thread::yield();
                }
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
void BM_SurfaceFaders(benchmark::State& state) { Run(state, false); }
void BM_SurfaceFadersOverASerialLine(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_SurfaceFaders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceFadersOverASerialLine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The panel's profile of this run only, naming the line; the ports exist before any table.
    char config[] = "/tmp/kor_surface_bench_XXXXXX";
    if (!mkdtemp(config)) return 1;
    setenv("KORAVANT_CONFIG_DIR", (std::string(config) + "/").c_str(), 1);
    gLine = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (gLine >= 0 && grantpt(gLine) == 0 && unlockpt(gLine) == 0 && ptsname(gLine)) gLinePath = ptsname(gLine);
    std::ofstream(std::string(config) + "/KorControlpanel.ini") << "[Serial MIDI]\nPorts=" << gLinePath << "\n";
    const char* outs[] = {"Desk out"};
    const char* ins[] = {"Desk in"};
    plat::midi::VirtualSetPorts(outs, 1);
    plat::midi::VirtualSetInputs(ins, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system((std::string("rm -rf '") + config + "'").c_str());
    return 0;
}
