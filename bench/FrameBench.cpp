// The frame's menus under the user's settings: a 300-entry shortcut table applied with the
// relabelling of the frame's and the project windows' menus, and both menus made anew and
// pruned with a 200-id layout. Each must stay under 16 ms (one frame at 60 Hz); the run
// checks it and fails above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/frame/MainFrame.h"
#include "app/frame/MenuLayout.h"
#include "app/frame/Shortcuts.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"

namespace {

constexpr double kLimitMs = 16.0;
double g_applyMs = 0, g_pruneMs = 0;

ui::Application& App() {
    static int argc = 1;
    static char name[] = "frame_bench";
    static char* argv[] = {name, nullptr};
    static ui::Application app(argc, argv);
    return app;
}

void CollectIds(const std::vector<ui::MenuItem>& items, std::vector<UINT>* ids) {
    for (const ui::MenuItem& m : items) {
        if (m.id) ids->push_back(m.id);
        CollectIds(m.items, ids);
    }
}

// Every command of both menus, in menu order, once.
std::vector<UINT> MenuIds() {
    std::vector<UINT> ids;
    for (const char* name : {"PROJECT", "MAINFRAME"})
        if (const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu(name))) CollectIds(*items, &ids);
    std::vector<UINT> unique;
    for (UINT id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    return unique;
}

// 300 entries on commands of the menus, several per command, no combination twice.
std::vector<ui::Accel> BigTable() {
    const std::vector<UINT> ids = MenuIds();
    std::vector<ui::Accel> table;
    const uint8_t mods[] = {0, ui::FSHIFT, ui::FCONTROL, ui::FALT, ui::FCONTROL | ui::FSHIFT, ui::FALT | ui::FSHIFT,
                            ui::FCONTROL | ui::FALT, ui::FCONTROL | ui::FALT | ui::FSHIFT};
    for (int i = 0; table.size() < 300; ++i) {
        const UINT key = UINT(i % 36 < 26 ? 'A' + i % 36 : '0' + i % 36 - 26);
        table.push_back(ui::Accel{uint8_t(ui::FVIRTKEY | mods[(i / 36) % 8]), key, ids[size_t(i) % ids.size()]});
    }
    return table;
}

double Mean(benchmark::State& state, const std::function<void()>& run) {
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    return n ? total / double(n) : 0;
}

void BM_ApplyShortcutTable300(benchmark::State& state) {
    App();
    RegisterMainMenus();
    const std::vector<ui::Accel> table = BigTable();
    g_applyMs = Mean(state, [&] { ApplyShortcutTable(table); });
    state.counters["entries"] = double(table.size());
}
BENCHMARK(BM_ApplyShortcutTable300)->Unit(benchmark::kMillisecond);

void BM_PruneMenusWith200Ids(benchmark::State& state) {
    App();
    RegisterMainMenus();
    std::vector<UINT> ids = MenuIds();
    std::vector<uint32_t> layout;
    for (size_t i = 0; layout.size() < 200; ++i) layout.push_back(i < ids.size() ? ids[i] : uint32_t(40000 + i));
    SetMenuLayout(layout);
    g_pruneMs = Mean(state, [] { RefreshMainMenus(); });
    SetMenuLayout({});
    state.counters["menu ids"] = double(ids.size());
}
BENCHMARK(BM_PruneMenusWith200Ids)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool ok = g_applyMs > 0 && g_applyMs < kLimitMs && g_pruneMs > 0 && g_pruneMs < kLimitMs;
    std::printf("300-entry shortcut table with relabelling: %.3f ms; both menus pruned with 200 ids: %.3f ms "
                "(limit %.0f ms each): %s\n",
                g_applyMs, g_pruneMs, kLimitMs, ok ? "ok" : "OVER THE LIMIT");
    return ok ? 0 : 1;
}
