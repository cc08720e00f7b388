// The mixer of a 64-track virtual project on the shipped default skin, on the offscreen display,
// its window 1920 x 1080 at zoom 1.0: a full redraw of the window, and one 30 ms meter tick with
// every track playing (two peaks per track and the master's fed, the meters falling back, the
// changed meters drawn and painted); then the window, 1920 wide, fitted to show all 64 strips
// (the fit zoom takes the height down with it) and redrawn whole. The run ends with the limit checks: both redraws under 16 ms, meter
// tick under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/SkinFolders.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace mixer;

namespace {

constexpr int32_t kTracks = 64;
constexpr double kRedrawLimitMs = 16.0, kTickLimitMs = 1.0;
double g_redrawMs = 0, g_tickMs = 0, g_allMs = 0;
int64_t g_redraws = 0, g_ticks = 0, g_alls = 0;
int32_t g_allShown = 0;
uint32_t g_now = 1000;
uint32_t Ticks() { return g_now; }

struct Mixer {
    ProjektInfo pi;
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    SctrlControl* root = nullptr;
    HWND hwnd = nullptr;

    Mixer() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static std::string config = plat::TempFolder() + "korbench-mixer";
        plat::CreateFolders(config.c_str());
        setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
        static int argc = 1;
        static char name[] = "mixer_bench";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit Qt's own globals are gone before function statics.
        static ui::Application* app = new ui::Application(argc, argv);
        (void)app;
        EngineTestClock.TickCount = Ticks;
        controls::SetBitmapsFolderOverride(KOR_DEFAULT_SKIN_DIR);
        MixerInitSkin(KOR_DEFAULT_SKIN_DIR, 1);
        MixerInitWindowClass();
        std::memset(static_cast<void*>(&pi), 0, sizeof pi);
        pi.pi_Kind = kProjektVip;
        pi.pi_Rate = 44100;
        pi.pi_State = kPsNoUndo;
        pi.pi_OutputMode = 1;
        ListInitUnlocked(&pi.pi_Tracks, &pi.pi_Mode);
        ListInitUnlocked(&pi.pi_Masters, &pi.pi_MasterCount);
        InitMasterSection(&pi.pi_Master);
        ListPushBack(&pi.pi_Masters, AsNode(&pi.pi_Master), &pi.pi_MasterCount);
        for (int32_t i = 0; i < kTracks; ++i) {
            tracks.push_back(std::make_unique<SampleInfo>());
            SampleInfo* t = tracks.back().get();
            std::memset(static_cast<void*>(t), 0, sizeof *t);
            t->si_Channels = 2;
            t->si_Volume = t->si_Volume2 = 32767;
            std::snprintf(t->si_Name, sizeof t->si_Name, "Track %d", i + 1);
            ListPushBack(&pi.pi_Tracks, AsNode(t), &pi.pi_Mode);
        }
        if (!MixerCreateRoot(&pi)) return;
        SetMixerProject(&pi);
        root = MixerRootOf(&pi);
        ToggleMixerWindow(&pi);
        ui::PumpPendingMessages();
        hwnd = GetMixerWindow(nullptr);
        if (!hwnd) return;
        ui::SetWindowPos(hwnd, nullptr, 0, 0, 1920, 1080, SWP_NOMOVE);
        ui::PumpPendingMessages();
        ui::UpdateWindow(hwnd);
    }
};

Mixer& TheMixer() {
    static Mixer* m = new Mixer;
    return *m;
}

// The whole window redrawn and painted once per iteration; the iterations and ms per redraw.
std::pair<int64_t, double> TimeRedraws(benchmark::State& state, Mixer& m) {
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        SctrlRedraw(m.root);
        ui::UpdateWindow(m.hwnd);
        ++n;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {n, n ? ms / double(n) : 0.0};
}

void BM_MixerFullRedraw(benchmark::State& state) {
    Mixer& m = TheMixer();
    if (!m.hwnd) {
        state.SkipWithError("no mixer window");
        return;
    }
    const auto [n, ms] = TimeRedraws(state, m);
    if (n > g_redraws) g_redraws = n, g_redrawMs = ms;
    state.counters["zoom"] = m.root->zoomX;
    state.counters["strips"] = m.root->visibleStrips;
}
BENCHMARK(BM_MixerFullRedraw)->Unit(benchmark::kMillisecond);

void BM_MixerMeterTick(benchmark::State& state) {
    Mixer& m = TheMixer();
    if (!m.hwnd) {
        state.SkipWithError("no mixer window");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    uint32_t seed = 12345;
    for (auto _ : state) {
        g_now += 30;
        for (int32_t t = 0; t < kTracks; ++t) {
            seed = seed * 1664525u + 1013904223u;
            MixerFeedMeters(&m.pi, t, int32_t(seed >> 17), int32_t((seed >> 9) & 0x7fff));
        }
        MixerFeedMeters(&m.pi, ~m.pi.pi_Master.ms_Device, int32_t(seed >> 18), int32_t(seed >> 19));
        MixerMeterStep(&m.pi);
        ui::UpdateWindow(m.hwnd);
        ++n;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (n > g_ticks) g_ticks = n, g_tickMs = ms / double(n);
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_MixerMeterTick)->Unit(benchmark::kMicrosecond);

// Last: it leaves the window zoomed out.
void BM_MixerFullRedrawAllStrips(benchmark::State& state) {
    Mixer& m = TheMixer();
    if (!m.hwnd) {
        state.SkipWithError("no mixer window");
        return;
    }
    // Lower until the fit zoom leaves room for every strip in the width.
    RECT r{};
    ui::GetClientRect(m.hwnd, &r);
    for (int32_t h = r.bottom - r.top; m.root->visibleStrips < kTracks && h > 20;) {
        h = h * 95 / 100;
        MixerFitToWindow(&m.pi, 1920, h);
        ui::PumpPendingMessages();
    }
    ui::UpdateWindow(m.hwnd);
    if (m.root->visibleStrips != kTracks) {
        state.SkipWithError("not all strips shown");
        return;
    }
    const auto [n, ms] = TimeRedraws(state, m);
    if (n > g_alls) g_alls = n, g_allMs = ms;
    g_allShown = m.root->visibleStrips;
    ui::GetClientRect(m.hwnd, &r);
    state.counters["strips"] = m.root->visibleStrips;
    state.counters["width"] = r.right - r.left;
    state.counters["height"] = r.bottom - r.top;
    state.counters["zoom"] = m.root->zoomX;
}
BENCHMARK(BM_MixerFullRedrawAllStrips)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool redraw = g_redraws > 0 && g_redrawMs < kRedrawLimitMs, tick = g_ticks > 0 && g_tickMs < kTickLimitMs;
    const bool all = g_alls > 0 && g_allMs < kRedrawLimitMs;
    std::printf("full redraw of a 64-track mixer at 1920x1080: %.3f ms (limit %.0f ms): %s\n", g_redrawMs,
                kRedrawLimitMs, redraw ? "ok" : "OVER THE LIMIT");
    std::printf("one meter tick with 64 tracks playing: %.3f ms (limit %.0f ms): %s\n", g_tickMs, kTickLimitMs,
                tick ? "ok" : "OVER THE LIMIT");
    std::printf("full redraw with all %d strips shown: %.3f ms (limit %.0f ms): %s\n", g_allShown, g_allMs,
                kRedrawLimitMs, all ? "ok" : "OVER THE LIMIT");
    return redraw && tick && all ? 0 : 1;
}
