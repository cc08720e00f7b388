// One keyboard nudge of every object of a virtual project of 64 tracks x 200 objects (all
// selected), its undo copy included; alternately right and left, so each is a new undo step.
// The run ends with the limit check: a nudge under a 60 Hz frame (16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "edit/ObjectNudge.h"
#include "platform/base/File.h"

namespace {

constexpr int32_t kTracks = 64, kObjects = 200, kSpacing = 10000;

ProjektInfo* g_Vip;
double g_meanMs = 0;
int64_t g_steps = 0;

bool SetUp() {
    std::string templ = plat::TempFolder() + "kornudgebench-XXXXXX";
    char* made = mkdtemp(templ.data());
    if (!made) return false;
    const std::string folder = std::string(made) + "/";
    setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
    ProgramStateFlags |= kPsfQuiet;
    if (!Global && !CreateGlobalInfo()) return false;
    char name[kMaxPath] = "bench.VIP", folderBuf[kMaxPath];
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = int64_t(kObjects + 10) * kSpacing;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = kTracks;
    np.np_Name = name;
    np.np_Folder = folderBuf;
    np.np_Kind = kProjektVip;
    np.np_Rate = 44100;
    g_Vip = CreateProjekt(&np);
    if (!g_Vip) return false;
    g_Vip->pi_Length = int32_t(np.np_Length);
    g_Vip->pi_AutoFades = 0;
    for (ListNode* t = ListFirst(&g_Vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (int32_t i = 0; i < kObjects; ++i) {
            PlayListEntry* ple = CreatePlayListEntry("BENCH", __LINE__);
            ple->ple_StartZeit = 50000 + i * kSpacing;
            ple->ple_EndZeit = ple->ple_AltEnd = ple->ple_StartZeit + 9000;
            ple->ple_SourceEnd = 9000;
            ple->ple_FadeIn = ple->ple_FadeOut = 50;
            ple->ple_Flags |= kPleSelected;
            ListPushBack(&si->si_PlayList, AsNode(ple), &si->si_Objects);
        }
    }
    return true;
}

void BM_NudgeAllObjects(benchmark::State& state) {
    if (!g_Vip && !SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    bool right = true;
    double total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Alternating commands: never merged, so every nudge takes its own undo copy.
        if (NudgeObjects(g_Vip, right ? 33913 : 33912, 0) == 0) state.SkipWithError("nothing moved");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++steps;
        right = !right;
        state.PauseTiming();
        DeleteAllUndoCopies(g_Vip);  // the records go back to their pool for the next copy
        state.ResumeTiming();
    }
    if (steps > g_steps) g_steps = steps, g_meanMs = total / double(steps);
}

}  // namespace

BENCHMARK(BM_NudgeAllObjects)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    constexpr double kLimitMs = 16.0;
    const bool ok = g_steps > 0 && g_meanMs < kLimitMs;
    std::printf("nudge of 64 x 200 selected objects with its undo copy: %.3f ms (limit %.1f ms): %s\n", g_meanMs,
                kLimitMs, ok ? "ok" : "OVER THE LIMIT");
    return ok ? 0 : 1;
}
