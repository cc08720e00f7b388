// One idle update of every command of the project window's menus, popups, keys and main tool
// bar, as the frame runs them when the program is idle, on a virtual project of 64 tracks x 200
// objects with every tenth object selected and a range marked. Target: under 1 ms, a thirtieth
// of the 30 ms housekeeping tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchApplication.h"
#include "app/doc/FrameMenus.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "view/ViewCommands.h"

namespace {

constexpr int32_t kTracks = 64, kObjects = 200, kObjectLength = 44100;

struct BigVip {
    BigVip() {
        if (!Global) CreateGlobalInfo();
        pi = new ProjektInfo{};
        ListInit(&pi->pi_Tracks, nullptr);
        ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
        ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kProjektVip;
        pi->pi_Rate = 44100;
        pi->pi_Length = kObjects * kObjectLength;
        pi->pi_Displays = 1;
        pi->pi_RangeInfo = MarkedRange{44100, 441000, 0, 0, 0, 3, {}};
        source = new ProjektInfo{};
        ListInit(&source->pi_Tracks, nullptr);
        source->pi_Kind = kProjektWave;
        source->pi_Format = kSdkRam;
        for (int32_t t = 0; t < kTracks; ++t) {
            auto* si = new SampleInfo{};
            si->si_Channels = 2;
            ListInit(&si->si_PlayList, &si->si_Objects);
            ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
            for (int32_t o = 0; o < kObjects; ++o) {
                PlayListEntry* ple = CreatePlayListEntry("BENCH", __LINE__);
                ple->ple_PI = source;
                ple->ple_StartZeit = o * kObjectLength;
                ple->ple_EndZeit = ple->ple_StartZeit + kObjectLength - 100;
                if ((t * kObjects + o) % 10 == 0) ple->ple_Flags |= kPleSelected;
                ListPushBack(&si->si_PlayList, AsNode(ple), &si->si_Objects);
            }
        }
    }
    ProjektInfo* pi;
    ProjektInfo* source;
};

void BM_IdleUpdateOfEveryCommand(benchmark::State& state) {
    static BigVip vip;
    Settings.Flags |= 0x80;
    RegisterMainMenus();
    std::vector<UINT> ids = MenuAndKeyCommandIds();
    for (UINT id : {32907u, 32899u, 32983u, 57603u, 32968u, 32969u, 32903u}) ids.push_back(id);
    CKor4Doc doc;
    doc.m_Projekt = vip.pi;
    int64_t enabled = 0;
    for (auto _ : state) {
        for (UINT id : ids) {
            ui::CmdUI cmd;
            cmd.id = id;
            // The view answers first, then the document, as the route asks them.
            if (!TrackViewCommandUpdate(vip.pi, &cmd)) doc.OnCmdMsg(id, ui::kCommandUpdate, &cmd);
            enabled += cmd.enabled;
        }
    }
    doc.m_Projekt = nullptr;
    benchmark::DoNotOptimize(enabled);
    state.counters["commands"] = double(ids.size());
}
BENCHMARK(BM_IdleUpdateOfEveryCommand)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) { return RunBenchmarksInApplication(argc, argv); }
