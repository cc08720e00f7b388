// The Status page of the project properties opened for a virtual project that plays 500 wave
// projects, one object each: the used-projects list with sizes, the counts and the times filled
// until the page shows. Limit, checked in the same run: under 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchApplication.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"

namespace {

// The objects lie end to end, so the last one ends at 500 * 44100 = 22,050,000, well within
// int32_t.
constexpr int32_t kSources = 500, kObjectLength = 44100;
constexpr double kLimitMs = 100.0;

// Builds one virtual project with a single track of 500 objects, each playing its own wave
// project. The records are not freed; the benchmark keeps them in a static for the life of the
// process.
struct VipOfSources {
    VipOfSources() {
        // The wave projects are put on a list inside Global, so it has to exist first.
        if (!Global) CreateGlobalInfo();
        vip = NewRecord(kProjektVip, "bench.VIP");
        auto* track = new SampleInfo{};
        ListInit(&track->si_PlayList, &track->si_Objects);
        ListPushBack(&vip->pi_Tracks, AsNode(track), nullptr);
        for (int32_t i = 0; i < kSources; ++i) {
            char name[32];
            // The names run from source000.HDP to source499.HDP, so no two projects share one.
            std::snprintf(name, sizeof name, "source%03d.HDP", int(i));
            ProjektInfo* wave = NewRecord(kProjektWave, name);
            wave->pi_Format = kSdkRam;
            auto* si = new SampleInfo{};
            si->si_Size = kObjectLength;
            si->si_Bits = 16;
            si->si_SampleBytes = 2;
            ListInit(&si->si_PlayList, &si->si_Objects);
            ListPushBack(&wave->pi_Tracks, AsNode(si), nullptr);
            ListPushBack(&Global->sb_ProjektList, AsNode(wave), nullptr);
            PlayListEntry* ple = CreatePlayListEntry("BENCH", __LINE__);
            ple->ple_PI = wave;
            // Object 2, for example, covers 88200 to 132300.
            ple->ple_StartZeit = i * kObjectLength;
            ple->ple_EndZeit = ple->ple_StartZeit + kObjectLength;
            ListPushBack(&track->si_PlayList, AsNode(ple), &track->si_Objects);
        }
    }
    // The record is zeroed first, then its lists are initialised, which has to happen before
    // anything is pushed onto them.
    static ProjektInfo* NewRecord(int32_t kind, const char* name) {
        auto* pi = new ProjektInfo{};
        ListInit(&pi->pi_Tracks, nullptr);
        ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
        ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kind;
        pi->pi_Rate = 44100;
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name);
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "/tmp/bench/");
        return pi;
    }
    ProjektInfo* vip;
};

// Times the span from the call that opens the dialog to the hook that runs once it is up. The
// worst pass counts, not the mean, so a single slow one fails the limit.
void BM_StatusPageOfAVipWith500Sources(benchmark::State& state) {
    static VipOfSources data;
    double worstMs = 0;
    LRESULT listed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The hook is armed before the dialog opens, because EditProjectProperties returns only
        // after the modal dialog has closed. It takes the time first, so that counting the list is
        // not included.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            worstMs = std::max(worstMs,
                               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            listed = ui::SendDlgItemMessage(dlg, kPpStList, LB_GETCOUNT, 0, 0);
            // Cancels the dialog from inside the hook; without this the call below would wait for
            // a user.
            ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        });
        EditProjectProperties(data.vip, kCmdProjectStatus, 0);
    }
    // Removes the hook, which holds references to locals of this function.
    ui::test::OnNextModalDialog(nullptr);
    state.counters["listed"] = double(listed);
    state.counters["worst_ms"] = worstMs;
    state.counters["limit_ms"] = kLimitMs;
    // The count is checked first: if the dialog never came up, listed is still 0 and worstMs would
    // pass the limit.
    if (listed != kSources) state.SkipWithError("the list does not hold every source");
    else if (worstMs >= kLimitMs) state.SkipWithError("the Status page took 100 ms or more");
}
// The fixed count keeps the library from repeating the dialog until its usual minimum time is
// reached.
BENCHMARK(BM_StatusPageOfAVipWith500Sources)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksInApplication(argc, argv); }
