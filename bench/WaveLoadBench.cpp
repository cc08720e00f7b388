// Opening a WAVE file as a wave project and writing a wave project as a WAVE file, each
// against sox doing the same work on the same file in the same run: the open, and the open
// with the overview build, against sox reading the file to its null output (no file
// written); the write, which reads the project's samples from the opened file, against sox
// converting the file into another. The file: 10 minutes, stereo, 16 bits, 44.1 kHz, made
// by sox at start. Target: not slower than sox.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/wiring/Wiring.h"
#include "core/Overview.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/WavWrite.h"

namespace {

std::string g_Folder;
std::string g_Input;

std::string MakeFolder(const char* tag) {
    std::string templ = plat::TempFolder() + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) + "/" : std::string();
}

ProjektInfo* Open() {
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", g_Input.c_str());
    return LoadAudioFile(path, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        ProjektInfo* pi = Open();
        if (!pi) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(pi->pi_Length);
        state.PauseTiming();
        DeleteProjekt(pi);
        state.ResumeTiming();
    }
}

// Open and build both overview levels of every track, as a user opening the file waits for.
void BM_LoadOverview(benchmark::State& state) {
    for (auto _ : state) {
        ProjektInfo* pi = Open();
        if (!pi) {
            state.SkipWithError("load failed");
            return;
        }
        if (!FirstTrack(pi)->si_SubSample) {
            state.SkipWithError("the loaded project has no overview levels");
            DeleteProjekt(pi);
            return;
        }
        if (!BuildProjektPeaks(pi, 0, pi->pi_Length)) {
            state.SkipWithError("overview build failed");
            DeleteProjekt(pi);
            return;
        }
        benchmark::DoNotOptimize(FirstTrack(pi)->si_SubSample->si_Size);
        state.PauseTiming();
        DeleteProjekt(pi);
        state.ResumeTiming();
    }
}

void BM_Write(benchmark::State& state) {
    ProjektInfo* pi = Open();
    if (!pi) {
        state.SkipWithError("load failed");
        return;
    }
    const std::string out = g_Folder + "written.wav";
    for (auto _ : state) {
        if (!SaveWaveFile(out.c_str(), pi)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    DeleteProjekt(pi);
}

// sox reads and decodes every sample and writes nothing.
void BM_SoxRead(benchmark::State& state) {
    const std::string command = "sox '" + g_Input + "' -n";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
}

void BM_SoxConvert(benchmark::State& state) {
    const std::string command = "sox '" + g_Input + "' '" + g_Folder + "sox-out.wav'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadOverview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SoxConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps the real times, so that the ratios against sox can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    g_Folder = MakeFolder("korwavebench");
    setenv("KORAVANT_CONFIG_DIR", (g_Folder + "config").c_str(), 1);
    setenv("KORAVANT_DATA_DIR", (g_Folder + "data").c_str(), 1);
    g_Input = g_Folder + "ten-minutes.wav";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + g_Input + "' synth 600 sine 440 sine 661 gain -6";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "sox could not make the input file\n");
        return 1;
    }
    CreateGlobalInfo();
    WireEngineTierProviders();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    const double soxRead = t["BM_SoxRead/iterations:3/real_time"], soxConvert = t["BM_SoxConvert/iterations:3/real_time"];
    std::printf("\nratios to sox doing the same (below 1: faster than sox)\n");
    const struct {
        const char* ours;
        double sox;
        const char* soxName;
    } pairs[] = {{"BM_Load/iterations:5/real_time", soxRead, "sox reading"},
                 {"BM_LoadOverview/iterations:3/real_time", soxRead, "sox reading"},
                 {"BM_Write/iterations:3/real_time", soxConvert, "sox converting"}};
    for (const auto& p : pairs)
        if (p.sox > 0 && t[p.ours] > 0) std::printf("  %-40s %.3f of %s\n", p.ours, t[p.ours] / p.sox, p.soxName);
    benchmark::Shutdown();
    FreeGlobalInfo();
    std::filesystem::remove_all(g_Folder);
    return 0;
}
