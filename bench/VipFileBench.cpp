// Saving and loading a VIP of 64 tracks x 200 objects with envelopes (every track a
// volume and a pan envelope of 100 points, every object a fade curve), and loading a small
// VIP whose master section has its multiband stage on (the load makes the section's engine).
// Target: each under 50 ms per operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RtRecords.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

constexpr int32_t kTracks = 64, kObjects = 200, kPoints = 100;

std::string g_Folder;
ProjektInfo* g_Source;
ProjektInfo* g_Vip;

ProjektInfo* Make(const char* name, int32_t kind, int32_t tracks, int64_t length) {
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", g_Folder.c_str());
    NewProjectParams np{};
    np.np_Length = length;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = tracks;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kind;
    np.np_Rate = 44100;
    ProjektInfo* pi = CreateProjekt(&np);
    if (pi) {
        pi->pi_Length = int32_t(length);
        pi->pi_Window = pi;  // stays open when a VIP that used it closes
    }
    return pi;
}

bool SetUp() {
    std::string templ = plat::TempFolder() + "korvipbench-XXXXXX";
    char* made = mkdtemp(templ.data());
    if (!made) return false;
    g_Folder = std::string(made) + "/";
    setenv("KORAVANT_CONFIG_DIR", g_Folder.c_str(), 1);
    setenv("KORAVANT_DATA_DIR", g_Folder.c_str(), 1);
    ProgramStateFlags |= kPsfQuiet;
    if (!Global) CreateGlobalInfo();
    // As in the program: a deleted project's undo copies and records go back with it.
    WireEngineTierProviders();
    g_Source = Make("src.RAP", kProjektWave, 1, 300000);
    g_Vip = Make("bench.VIP", kProjektVip, kTracks, int64_t(kObjects) * 20000);
    if (!g_Source || !g_Vip) return false;
    int32_t t = 0;
    for (ListNode* n = ListFirst(&g_Vip->pi_Tracks); n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        si->si_Flags |= 0x4000 | 0x40000;
        for (int32_t i = 0; i < kPoints; ++i) {
            AddEnvelopePoint(si, i * 40000, (i * 977) % 65536 - 32768, 0, 0, 1);
            AddEnvelopePoint(si, i * 40000 + 7, (i * 353) % 65536 - 32768, 0, 1, 1);
        }
        for (int32_t o = 0; o < kObjects; ++o) {
            PlayListEntry* ple = CreatePlayListEntry(__FILE__, __LINE__);
            ple->ple_PI = g_Source;
            ple->ple_SI = FirstTrack(g_Source);
            LockSample(ple->ple_SI);
            ple->ple_StartZeit = o * 20000;
            ple->ple_EndZeit = ple->ple_AltEnd = o * 20000 + 15000;
            ple->ple_SourceStart = o * 1000 + t;
            ple->ple_SourceEnd = ple->ple_SourceStart + 15000;
            ple->ple_FadeIn = 500;
            ple->ple_FadeOut = 700;
            ple->ple_Ratio1 = 0.5;
            ObjectChanged(ple, 3, 0x20000);
            ObjectChanged(ple, 0x30, 0x20000);
            InsertCurvePointSorted(&ple->ple_Envelopes[0], 0, 0, 0, 1.0);
            InsertCurvePointSorted(&ple->ple_Envelopes[0], 500, 32767, 0, 1.0);
            InsertObjectSorted(ple, si);
        }
    }
    return true;
}

void BM_SaveVip(benchmark::State& state) {
    const std::string path = g_Folder + "bench.VIP";
    for (auto _ : state)
        if (!SaveProjektFile(g_Vip, path.c_str(), 0, 0)) state.SkipWithError("save failed");
}

void BM_LoadVip(benchmark::State& state) {
    const std::string path = g_Folder + "load.VIP";
    if (!SaveProjektFile(g_Vip, path.c_str(), 0, 0)) {
        state.SkipWithError("save failed");
        return;
    }
    // One load first, whose records come from new pools: the timed loads reuse them, as every
    // load after the first does in the program.
    if (ProjektInfo* warm = LoadProjektFromPath(path.c_str(), nullptr, 0)) DeleteProjekt(warm);
    for (auto _ : state) {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
        ProjektInfo* pi = h ? LoadProjektFile(path.c_str(), h, 0, nullptr, nullptr, 0, 0) : nullptr;
        if (h) CloseMmioFile(h);
        if (!pi || pi->pi_Mode != kTracks || FirstTrack(pi)->si_Objects != kObjects) {
            state.SkipWithError("load failed");
            return;
        }
        state.PauseTiming();
        DeleteProjekt(pi);
        state.ResumeTiming();
    }
    // Records kept in pools by the loads: a load's records go back when its project goes.
    state.counters["object_pools"] = Global->sb_PLPoolCount;
    state.counters["free_objects"] = Global->sb_PLFreeCount;
}

void BM_LoadMultibandVip(benchmark::State& state) {
    ProjektInfo* made = Make("multiband.VIP", kProjektVip, 8, 441000);
    if (!made) {
        state.SkipWithError("no project");
        return;
    }
    MasterSection& m = made->pi_Master;
    m.ms_Flags |= kMsMultiband;
    m.ms_MultibandSettings[0] = 2;  // quality
    m.ms_MultibandSettings[1] = 120;  // crossovers (the first a long filter)
    m.ms_MultibandSettings[2] = 2000;
    m.ms_MultibandSettings[3] = 8000;
    m.ms_MultibandSettings[6] = 3;  // four bands
    const std::string path = g_Folder + "multiband.VIP";
    const int32_t saved = SaveProjektFile(made, path.c_str(), 0, 0);
    DeleteProjekt(made);
    if (!saved) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        ProjektInfo* pi = LoadProjektFromPath(path.c_str(), nullptr, 0);
        if (!pi || !(pi->pi_Master.ms_Flags & kMsMultiband)) {
            state.SkipWithError("load failed");
            return;
        }
        state.PauseTiming();
        DeleteProjekt(pi);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SaveVip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMultibandVip)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!SetUp()) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
