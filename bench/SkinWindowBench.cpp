// A fader drag step through the skinned window's procedure on the offscreen display: the mouse
// move reaches the tracker, the fader and its eight linked faders are set and the window
// paints what changed. Sixteen strips (fader with scale and handle bitmaps, knob, buttons)
// over a tiled background. The run ends with the limit check: a step under 1 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controls/DIB.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace mixer;

namespace {

std::string g_dir;
// The mean step of the longest run.
double g_meanMs = 0.0;
// The library may call the benchmark several times with growing iteration counts. The call with
// the most steps supplies the mean that main checks; 0 means that none ran.
int64_t g_mostSteps = 0;
// Every press counts as a first one: no double click between the runs.
uint32_t g_clock = 0;
// Two readings are at least 10000 apart. The unsigned sum may wrap without harm to their
// difference.
uint32_t SteppedClock() { return g_clock += 10000; }

void WriteBmp(const char* name, int w, int h, COLORREF a, COLORREF b) {
    controls::CDIB dib;
    dib.Create(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The bottom row comes first in memory: y = 0 of the 200 pixel high scale is row 199.
            uint8_t* p = dib.Bits() + (h - 1 - y) * dib.RowBytes() + x * 3;
            const COLORREF c = ((x / 7 + y / 5) & 1) ? a : b;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    std::ofstream(g_dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Sets up the environment, the application, the bitmaps and the control tree, and last the window
// over that tree. The order matters, as each stage uses the one before.
struct Window {
    SctrlBitmapCache cache{};
    SctrlControl* root = nullptr;
    // Registered by address, so it must stay in place as long as the window can use it.
    SkinWindowEntry entry;
    HWND hwnd = nullptr;
    SctrlControl* fader = nullptr;

    Window() {
        // Qt reads this variable when the application object is built, so it is set ahead of that.
        // The last argument 0 leaves a platform chosen by the caller in force, while the 1 for the
        // configuration folder below replaces any value.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static std::string config = plat::TempFolder() + "korbench-skinwindow";
        plat::CreateFolders(config.c_str());
        setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
        // Qt keeps referring to argc and argv after construction, so they are static like the
        // application itself.
        static int argc = 1;
        static char name[] = "skinwindow_bench";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit Qt's own globals are gone before function statics.
        static ui::Application* app = new ui::Application(argc, argv);
        (void)app;
        char templ[] = "/tmp/kor-skinwinbench-XXXXXX";
        g_dir = mkdtemp(templ);
        WriteBmp("back.bmp", 95, 95, RGB(60, 60, 70), RGB(70, 70, 80));
        WriteBmp("scale.bmp", 30, 200, RGB(20, 20, 20), RGB(40, 40, 40));
        WriteBmp("handle.bmp", 30, 30, RGB(200, 200, 200), RGB(180, 180, 180));
        WriteBmp("knob.bmp", 32, 32, RGB(90, 90, 90), RGB(100, 100, 100));
        WriteBmp("off.bmp", 20, 12, RGB(80, 0, 0), RGB(90, 0, 0));
        WriteBmp("on.bmp", 20, 12, RGB(250, 0, 0), RGB(240, 0, 0));
        SctrlInitBitmapCache(&cache, g_dir.c_str());
        root = SctrlAlloc(SctrlConsoleRoot);
        SctrlInitControl(root, SctrlConsoleRoot, 0, 0, 16 * 60, 400);
        root->bitmapCache = &cache;
        root->backgroundKind = 1;
        SctrlSetBitmap(root, 0, "back.bmp");
        SctrlSetFontHeight(0, -11);
        SctrlSetFontHeight(1, -11);
        SctrlInitPens(-1, -1);
        for (int i = 0; i < 16; ++i) {
            SctrlControl* strip = SctrlCreateChild(root, SctrlGroup, i * 60, 0, 60, 400);
            SctrlControl* k = SctrlCreateChild(strip, SctrlKnob, 14, 20, 32, 32);
            k->backgroundMode = 0;
            SctrlSetBitmap(k, 1, "knob.bmp");
            for (int b = 0; b < 4; ++b) {
                SctrlControl* btn = SctrlCreateChild(strip, SctrlButton, 5 + (b % 2) * 25, 60 + (b / 2) * 15, 20, 12);
                SctrlSetBitmaps(btn, nullptr, "off.bmp", "on.bmp");
            }
            // With a handle 30 high, a height of 230 leaves 200 pixels of travel.
            SctrlControl* f = SctrlCreateChild(strip, SctrlFader, 5, 100, 30, 230);
            f->backgroundMode = 0;
            f->handleExtraWidth = 0;
            SctrlSetBitmaps(f, "scale.bmp", "handle.bmp", nullptr);
            f->bitmapRects[1] = SctrlRect{0, 0, 30, 30};
            f->position = 0.5;
            SctrlSetId(f, kVolumeFader, i, 0);
            // The dragged fader and eight others share one link, all starting at 0.5.
            if (i < 9) SctrlSetLink(f, 65000, 0);
            if (i == 0) fader = f;
        }
        // In place before the first press, so that no press is timed by the real clock.
        SetSctrlClock(SteppedClock);
        SkinWindowRegister(&entry, kSkinWindowConsole, root);
        hwnd = CreateSkinnedWindow(root, 0, 0, "Bench");
        ui::ShowWindow(hwnd, SW_SHOWNORMAL);
        // Paints at once, which keeps the first full paint out of the measured steps.
        ui::UpdateWindow(hwnd);
    }
};

// Allocated and never deleted, so nothing of the window is torn down at exit, when Qt's globals
// may be gone.
Window& TheWindow() {
    static Window* w = new Window;
    return *w;
}

// Each call is a whole drag: press, one pixel of movement per iteration, release. The fader is
// first put back to 0.5, since the previous call left it where its drag ended and the press must
// hit the handle.
void BM_SkinWindowFaderDragStep(benchmark::State& state) {
    Window& w = TheWindow();
    const int x = 20;
    // The press on the handle (top 100 + 100 travel, handle 30 high) starts the drag.
    w.fader->position = 0.5;
    ui::SendMessage(w.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 215));
    // Read while the button is still down; the failure is reported after the loop.
    const bool dragging = w.root->captured == w.fader;
    int y = 215, dy = -1;
    const auto start = std::chrono::steady_clock::now();
    int64_t steps = 0;
    for (auto _ : state) {
        y += dy;
        // The pointer turns at 119 and 311. Grabbed 15 pixels below its top, a handle that follows
        // the pointer has its top between 104 and 296, inside the travel of 100 to 300, so steps
        // are not lost at an end.
        if (y < 120 || y > 310) dy = -dy;
        ui::SendMessage(w.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, uint32_t(y)));
        // Makes the paint part of the step. Without it the changed areas would only collect and
        // the drawing would go unmeasured.
        ui::UpdateWindow(w.hwnd);
        ++steps;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Ends the drag so that the next call can start its own. The time is already taken.
    ui::SendMessage(w.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, uint32_t(y)));
    // Passing this test means that steps is above 0, so the division is defined.
    if (steps > g_mostSteps) {
        g_mostSteps = steps;
        g_meanMs = ms / double(steps);
    }
    if (!dragging) state.SkipWithError("the press did not start a drag");
    state.counters["linked"] = 9;
}
BENCHMARK(BM_SkinWindowFaderDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the exit status carries the result of the limit
// check.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With a filter that selects nothing the mean stays 0.0, which alone would pass as fast
    // enough; the step count rules that out.
    const bool ok = g_mostSteps > 0 && g_meanMs < 1.0;
    std::printf("fader drag step through the window procedure: %.3f ms (limit 1 ms): %s\n", g_meanMs,
                ok ? "ok" : "OVER THE LIMIT");
    return ok ? 0 : 1;
}
