// A full refresh of the largest object editor template (every control from the object, the
// title against the saved copy, the fade graphics) on the offscreen display. Limit, checked in
// the same run: under 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "BenchApplication.h"
#include "controls/services/AppService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "dialogs/ObjectEditor.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kLimitMs = 16.0;

// Makes 8 tracks of 200 objects, one per second, each 40,000 frames long with a gap of 4,100
// before the next and fades of 100 ms. Only the first object of the first track is selected, which
// gives the editor a single object to show.
ProjektInfo* VipWithObjects() {
    if (!Global) CreateGlobalInfo();
    auto* vip = new ProjektInfo{};
    ListInit(&vip->pi_Tracks, nullptr);
    ListInit(&vip->pi_RangeList, &vip->pi_Ranges);
    ListInit(&vip->pi_MarkerList, &vip->pi_Markers);
    vip->pi_Kind = kProjektVip;
    vip->pi_Rate = 44100;
    std::snprintf(vip->pi_Name, sizeof vip->pi_Name, "bench.VIP");
    for (int32_t t = 0; t < 8; ++t) {
        auto* track = new SampleInfo{};
        ListInit(&track->si_PlayList, &track->si_Objects);
        ListPushBack(&vip->pi_Tracks, AsNode(track), nullptr);
        for (int32_t i = 0; i < 200; ++i) {
            PlayListEntry* o = CreatePlayListEntry("BENCH", __LINE__);
            o->ple_StartZeit = i * 44100;
            o->ple_EndZeit = o->ple_AltEnd = o->ple_StartZeit + 40000;
            o->ple_SourceEnd = 40000;
            o->ple_FadeIn = o->ple_FadeOut = 4410;
            std::snprintf(o->ple_Name, sizeof o->ple_Name, "object %d", int(i));
            ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        }
    }
    FromNode<PlayListEntry>(ListFirst(&FirstTrack(vip)->si_PlayList))->ple_Flags |= kPleSelected;
    return vip;
}

void BM_RefreshOfTheMaxiObjectEditor(benchmark::State& state) {
    // Built on the first call and kept until the process ends.
    static ProjektInfo* vip = VipWithObjects();
    // Has to be in place before the editor opens, as it picks the template: the one key answers
    // kOeMax and other keys return the caller's default. The key is wrapped in a string so that
    // text is compared, not pointers.
    svc::app::Patch().GetProgramSetting = [](const char*, const char* key, double d) {
        return std::string(key) == "ObjectEditorID" ? double(kOeMax) : d;
    };
    OpenObjectEditor(vip, 0, nullptr);
    // Handles the messages left from opening, so they do not count towards the first timed
    // refresh.
    ui::PumpPendingMessages();
    if (ObjectEditorTemplate() != kOeMax) {
        state.SkipWithError("the editor did not open on the largest template");
        return;
    }
    double worstMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RefreshObjectEditor();
        ui::UpdateWindow(ObjectEditorWindow());
        // Painting and posted follow-up messages belong to the measured time, not just the refresh
        // call.
        ui::PumpPendingMessages();
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    CloseObjectEditor(nullptr, 1);
    ui::PumpPendingMessages();
    state.counters["worst_ms"] = worstMs;
    state.counters["limit_ms"] = kLimitMs;
    // The slowest refresh decides, not the mean: one at 16 ms or above marks the whole run as
    // failed.
    if (worstMs >= kLimitMs) state.SkipWithError("a full refresh took 16 ms or more");
}
// The fixed count makes the worst value always come from 50 refreshes, instead of a number the
// library picks by speed.
BENCHMARK(BM_RefreshOfTheMaxiObjectEditor)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksInApplication(argc, argv); }
