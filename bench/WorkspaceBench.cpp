// A workspace switch in the running program (offscreen): the outgoing workspace's bars,
// buttons and menu layout written to "_TB.ini" by one replace (its bars differ each time, so
// the file is written every time), the incoming one's read and put on screen, the menus
// re-applied. Target: under 16 ms, one frame at 60 Hz, for 95 switches in 100; the run fails
// above it and reports the median and the worst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/Startup.h"
#include "app/frame/ToolBars.h"
#include "app/wiring/Wiring.h"
#include "app/frame/Workspaces.h"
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
    WireUserServices();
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
    double worstMs = 0, totalMs = 0;
    std::vector<double> times;
    int64_t n = 0;
    for (auto _ : state) {
        // The outgoing workspace's bars differ from what it stored last time, so it is written.
        frame->ShowControlBar(mouseBar, n % 4 < 2);
        const auto t0 = std::chrono::steady_clock::now();
        SwitchWorkspace(n % 2 ? 1 : 2, true);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        times.push_back(ms);
        ++n;
    }
    state.counters["worst_ms"] = worstMs;
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double p95 = times.empty() ? 0 : times[times.size() * 95 / 100];
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = p95;
    std::fprintf(stderr, "workspace switch: mean %.2f ms, median %.2f, 95%% %.2f, worst %.2f ms over %lld\n",
                 n ? totalMs / double(n) : 0.0, median, p95, worstMs, static_cast<long long>(n));
    app->ExitInstance();
    // The 95th percentile: single switches wait for a busy machine's scheduler now and then.
    if (p95 >= kLimitMs) state.SkipWithError("one switch in twenty took 16 ms or more");
}
BENCHMARK(BM_WorkspaceSwitchWithItsFile)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
