// Taking and restoring an undo copy of a VIP of 64 tracks x 200 objects (every track a volume
// and a pan envelope of 100 points). Target: each under 50 ms per operation.
#include <benchmark/benchmark.h>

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
#include "platform/base/File.h"

namespace {

// Builds one large project in memory and times the undo calls on it. Whichever benchmark runs
// first calls SetUp, and the other finds g_Vip set and uses the same project. Each benchmark
// removes its undo copies again, so neither starts with copies of the other.
constexpr int32_t kTracks = 64, kObjects = 200, kPoints = 100;

ProjektInfo* g_Vip;

// Returns false on the first failure. g_Vip is then still null, so the next benchmark tries the
// whole set-up again.
bool SetUp() {
    std::string templ = plat::TempFolder() + "korundobench-XXXXXX";
    // mkdtemp replaces the six X in place, which is why it gets the string's own writable buffer.
    char* made = mkdtemp(templ.data());
    if (!made) return false;
    const std::string folder = std::string(made) + "/";
    setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
    ProgramStateFlags |= kPsfQuiet;
    if (!Global && !CreateGlobalInfo()) return false;
    char name[kMaxPath] = "bench.VIP", folderBuf[kMaxPath];
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = kObjects * 1000;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = kTracks;
    np.np_Name = name;
    np.np_Folder = folderBuf;
    np.np_Kind = kProjektVip;
    np.np_Rate = 44100;
    g_Vip = CreateProjekt(&np);
    if (!g_Vip) return false;
    g_Vip->pi_Length = kObjects * 1000;
    for (ListNode* t = ListFirst(&g_Vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (int32_t i = 0; i < kObjects; ++i) {
            PlayListEntry* ple = CreatePlayListEntry("BENCH", __LINE__);
            // Objects of 900 samples with a gap of 100: the last one starts at 199,000 and ends at
            // 199,900, inside the project's 200,000. Rising start times let a plain append keep
            // the list in time order.
            ple->ple_StartZeit = i * 1000;
            ple->ple_EndZeit = i * 1000 + 900;
            ple->ple_SourceEnd = 900;
            ple->ple_FadeIn = ple->ple_FadeOut = 50;
            ListPushBack(&si->si_PlayList, AsNode(ple), &si->si_Objects);
        }
        for (int32_t e = 0; e < 2; ++e)
            for (int32_t i = 0; i < kPoints; ++i) {
                RubberListEntry* r = CreateRubberListEntry("BENCH", __LINE__);
                // The last of the 100 points lies at 198,000, still inside the project. Two
                // envelopes on 64 tracks make 12,800 points, as many as there are objects.
                r->rle_Position = i * 2000;
                r->rle_Value = i * 100;
                ListPushBack(&si->si_RubberBands[e].rb_Points, AsNode(r), &si->si_RubberBands[e].rb_Count);
            }
    }
    return true;
}

void BM_CreateUndoCopy(benchmark::State& state) {
    if (!g_Vip && !SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!CreateUndoProjekt(g_Vip, 0, 1, 0)) state.SkipWithError("no copy");
        state.PauseTiming();
        // The copy is dropped with the clock stopped, so that only the making is timed and every
        // iteration starts without copies.
        DeleteAllUndoCopies(g_Vip);
        state.ResumeTiming();
    }
}

void BM_RestoreUndoCopy(benchmark::State& state) {
    if (!g_Vip && !SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    DeleteAllUndoCopies(g_Vip);
    // Made once before the loop, so that the time covers restoring alone.
    CreateUndoProjekt(g_Vip, 0, 1, 0);
    for (auto _ : state) RestoreUndoProjekt(g_Vip);
    DeleteAllUndoCopies(g_Vip);
}

} // namespace

BENCHMARK(BM_CreateUndoCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreUndoCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
