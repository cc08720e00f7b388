// A workspace switch in the running program (offscreen): the outgoing workspace's bars,
// buttons and menu layout written to "_TB.ini" by one replace (its bars differ each time, so
// the file is written every time), the incoming one's read and put on screen, the menus
// re-applied. Target: under 16 ms, one frame at 60 Hz; the run fails above it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "app/ToolBars.h"
#include "app/Wiring.h"
#include "app/Workspaces.h"
#include "platform/base/Ini.h"

namespace {

constexpr double kLimitMs = 16.0;

void BM_WorkspaceSwitchWithItsFile(benchmark::State& state) {
    char tmpl[] = "/tmp/kor_ws_bench_XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    setenv("KORAVANT_CONFIG_DIR", dir.c_str(), 1);
    setenv("KORAVANT_DATA_DIR", (dir + "data").c_str(), 1);
    static int argc = 1;
    static char name[] = "korstudio";
    static char* argv[] = {name, nullptr};
    static CKor4App* app = new CKor4App(argc, argv);
    WireProgram(app);
    RegisterProgramStrings();
    InstallAppWindowHooks();
    const std::string ini = dir + "korstudio.ini";
    std::snprintf(app->m_IniPath, sizeof app->m_IniPath, "%s", ini.c_str());
    plat::IniWriteString(ini.c_str(), "Tip", "StartUp", "1");
    plat::IniWriteString(ini.c_str(), "Factors", "Flags", std::to_string(0x2410AC03 & ~0x2000).c_str());
    if (!app->InitInstance() || !GetKorMainFrame()) {
        state.SkipWithError("the program did not start");
        return;
    }
    WorkspaceList& list = Workspaces();
    for (int32_t id : {1, 2}) {
        WorkspaceEntry e;
        e.id = id;
        e.flags = kWsVip;
        SetWorkspaceName(&e, id == 1 ? "One" : "Two");
        list.entries.push_back(e);
    }
    CMainFrame* frame = GetKorMainFrame();
    ui::ControlBar* mouseBar = frame->FindBar(kBarMouseMode);
    double worstMs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        // The outgoing workspace's bars differ from what it stored last time, so it is written.
        frame->ShowControlBar(mouseBar, n % 4 < 2);
        const auto t0 = std::chrono::steady_clock::now();
        SwitchWorkspace(n % 2 ? 1 : 2, true);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worstMs = std::max(worstMs, ms);
        ++n;
    }
    state.counters["worst_ms"] = worstMs;
    app->ExitInstance();
    if (worstMs >= kLimitMs) state.SkipWithError("a workspace switch took 16 ms or more");
}
BENCHMARK(BM_WorkspaceSwitchWithItsFile)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
