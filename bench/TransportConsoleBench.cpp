// A full paint of the transport console built from the shipped default skin, on the
// offscreen display, at zoom 1 and scaled to zoom 2 (the window made twice as large). The run
// ends with the limit check: each paint under 4 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/SkinFolders.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/console/TransportConsole.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace mixer;

namespace {

// Measures repaints of one real console window that both benchmarks share. The first call of Paint
// builds the window through Console; each call then resizes it for its zoom, forces one repaint
// per iteration and notes its mean time in the slot of that zoom. After the library has finished,
// main reads the two slots, prints them and turns them into the exit code, so a zoom that never
// painted fails the run.
constexpr double kLimitMs = 4.0;
double g_meanMs[2] = {0.0, 0.0};
int64_t g_mostPaints[2] = {0, 0};

// The initialiser of the static runs once, so a null root is kept too and later calls do not try
// again. The config folder is set before the application and the skin are made. argc, name and
// argv are static because Qt refers to them for as long as the application lives.
SctrlControl* Console() {
    static SctrlControl* root = [] {
        // The last argument 0 leaves a platform already chosen in the environment in place.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static std::string config = plat::TempFolder() + "korbench-console";
        plat::CreateFolders(config.c_str());
        setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
        static int argc = 1;
        static char name[] = "transport_console_bench";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit Qt's own globals are gone before function statics.
        static ui::Application* app = new ui::Application(argc, argv);
        (void)app;
        controls::SetBitmapsFolderOverride(KOR_DEFAULT_SKIN_DIR);
        MixerInitSkin(KOR_DEFAULT_SKIN_DIR, 1);
        SctrlControl* r = TransportCreateConsoleRoot();
        if (r) ToggleTransportConsole();
        return r;
    }();
    return root;
}

void Paint(benchmark::State& state, int zoom) {
    SctrlControl* root = Console();
    if (!root || !root->hwnd) {
        state.SkipWithError("no console");
        return;
    }
    HWND hwnd = root->hwnd;
    RECT r{0, 0, 0, 0}, client{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &r);
    ui::GetClientRect(hwnd, &client);
    // Frame and title bar, added back below so that the client area gets the wanted size: an outer
    // 810 x 640 with a client of 800 x 600 gives 10 and 40.
    const int fw = (r.right - r.left) - client.right, fh = (r.bottom - r.top) - client.bottom;
    ui::SetWindowPos(hwnd, nullptr, 0, 0, root->width * zoom + fw, root->height * zoom + fh, SWP_NOMOVE);
    ui::PumpPendingMessages();
    const auto start = std::chrono::steady_clock::now();
    int64_t paints = 0;
    for (auto _ : state) {
        // Set again before each repaint, so that no iteration depends on what the one before left
        // in the flag.
        root->needBackground = 1;
        ui::InvalidateRect(hwnd, nullptr, false);
        ui::UpdateWindow(hwnd);
        ++paints;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const int slot = zoom == 1 ? 0 : 1;
    // The library calls Paint several times with growing iteration counts. The mean of the longest
    // call is kept: after calls of 1, 100 and 5000 paints the slot holds the mean over 5000.
    if (paints > g_mostPaints[slot]) {
        g_mostPaints[slot] = paints;
        g_meanMs[slot] = ms / double(paints);
    }
    state.counters["zoom"] = root->zoomX;
}

void BM_TransportConsolePaintZoom1(benchmark::State& state) { Paint(state, 1); }
void BM_TransportConsolePaintZoom2(benchmark::State& state) { Paint(state, 2); }
BENCHMARK(BM_TransportConsolePaintZoom1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransportConsolePaintZoom2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool ok = true;
    for (int slot = 0; slot < 2; ++slot) {
        // The limit itself is already too slow, and zero paints fail whatever the mean says, for
        // instance when a filter on the command line left this zoom out.
        const bool fine = g_mostPaints[slot] > 0 && g_meanMs[slot] < kLimitMs;
        std::printf("full console paint at zoom %d: %.3f ms (limit %.0f ms): %s\n", slot + 1, g_meanMs[slot], kLimitMs,
                    fine ? "ok" : "OVER THE LIMIT");
        ok = ok && fine;
    }
    return ok ? 0 : 1;
}
