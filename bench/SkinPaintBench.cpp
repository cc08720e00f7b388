// The skinned controls on a mixer-shaped tree of 16 strips (fader, knob, four buttons, meter,
// caption each) over a tiled window background, on the offscreen display:
// BM_SkinFullPaint/1000 and /2000 a whole paint at zoom 1.0 and 2.0 (target: under 4 ms);
// BM_SkinFaderStep one fader step with its eight linked faders set and drawn again
// (target: under 1 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controls/DIB.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "platform/ui/Png.h"

using namespace mixer;

namespace {

// The folder of the bitmap files. Mixer's constructor sets it before the first WriteBmp, which
// builds its paths from it.
std::string g_dir;

// Fills the bitmap with cells 7 pixels wide and 5 high in two colours. Cells whose indices add up
// to an odd number get a: pixel (0, 0) gives 0 + 0 and takes b, pixel (7, 0) gives 1 + 0 and takes
// a.
void WriteBmp(const char* name, int w, int h, COLORREF a, COLORREF b) {
    controls::CDIB dib;
    dib.Create(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored bottom-up, so y = 0 of a 12 pixel high button goes to row 11.
            // RowBytes() is the step between rows because a row can be longer than its w * 3 bytes
            // of pixels.
            uint8_t* p = dib.Bits() + (h - 1 - y) * dib.RowBytes() + x * 3;
            const COLORREF c = ((x / 7 + y / 5) & 1) ? a : b;
            // The bytes of a 24-bit pixel are in the order blue, green, red.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a control asks for it by name.
    std::ofstream(g_dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Mixer {
    // The root keeps a pointer to this cache, so it has to outlive the tree.
    SctrlBitmapCache cache{};
    SctrlControl root{};
    ui::DC* paint = nullptr;
    ui::DC* fader = nullptr;
    // Not owned: the tree frees them. Indices 0 to 8 are the linked faders that BM_SkinFaderStep
    // draws.
    std::vector<SctrlControl*> faders;

    Mixer() {
        char templ[] = "/tmp/kor-skinbench-XXXXXX";
        // mkdtemp writes the folder's final name into its argument, which is why templ is an array
        // and not a literal.
        g_dir = mkdtemp(templ);
        WriteBmp("back.bmp", 95, 95, RGB(60, 60, 70), RGB(70, 70, 80));
        WriteBmp("scale.bmp", 30, 200, RGB(20, 20, 20), RGB(40, 40, 40));
        WriteBmp("handle.bmp", 30, 30, RGB(200, 200, 200), RGB(180, 180, 180));
        WriteBmp("knob.bmp", 32, 32, RGB(90, 90, 90), RGB(100, 100, 100));
        WriteBmp("off.bmp", 20, 12, RGB(80, 0, 0), RGB(90, 0, 0));
        WriteBmp("on.bmp", 20, 12, RGB(250, 0, 0), RGB(240, 0, 0));
        WriteBmp("meter0.bmp", 8, 200, RGB(0, 40, 0), RGB(0, 50, 0));
        WriteBmp("meter1.bmp", 8, 200, RGB(0, 240, 0), RGB(0, 250, 0));
        SctrlInitBitmapCache(&cache, g_dir.c_str());
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 16 * 60, 400);
        // Bitmaps are set by bare file name and the cache holds the folder, so the root gets its
        // cache before the first SctrlSetBitmap.
        root.bitmapCache = &cache;
        root.backgroundKind = 1;
        SctrlSetBitmap(&root, 0, "back.bmp");
        SctrlSetFontHeight(0, -11);
        SctrlSetFontHeight(1, -11);
        SctrlInitPens(-1, -1);
        for (int i = 0; i < 16; ++i) {
            SctrlControl* strip = SctrlCreateChild(&root, SctrlGroup, i * 60, 0, 60, 400);
            SctrlControl* name = SctrlCreateChild(strip, SctrlPicture, 2, 2, 56, 14);
            SctrlSetText(name, "Track", 2, 1);
            SctrlControl* k = SctrlCreateChild(strip, SctrlKnob, 14, 20, 32, 32);
            k->backgroundMode = 0;
            SctrlSetBitmap(k, 1, "knob.bmp");
            // Two rows of two: b = 3 lands at x = 5 + 25 = 30, y = 60 + 15 = 75.
            for (int b = 0; b < 4; ++b) {
                SctrlControl* btn = SctrlCreateChild(strip, SctrlButton, 5 + (b % 2) * 25, 60 + (b / 2) * 15, 20, 12);
                SctrlSetBitmaps(btn, nullptr, "off.bmp", "on.bmp");
                // Neighbours alternate: strip 0 gets 0, 1, 0, 1 and strip 1 gets 1, 0, 1, 0.
                btn->buttonState = (i + b) & 1;
            }
            SctrlControl* f = SctrlCreateChild(strip, SctrlFader, 5, 100, 30, 200);
            f->backgroundMode = 0;
            f->handleExtraWidth = 0;
            SctrlSetBitmaps(f, "scale.bmp", "handle.bmp", nullptr);
            f->bitmapRects[1] = SctrlRect{0, 0, 30, 30};
            // Positions run from 0.50 in the first strip to 0.80 in the last, so linked faders
            // start apart from each other.
            f->position = 0.5 + i * 0.02;
            SctrlSetValueBox(f, 0, 302, 40, -1);
            SctrlSetId(f, kVolumeFader, i, 0);
            if (i < 9) SctrlSetLink(f, 65000, kSctrlLinkRelative);
            faders.push_back(f);
            SctrlControl* m = SctrlCreateChild(strip, SctrlPeakMeter, 45, 100, 8, 200);
            SctrlSetBitmaps(m, "meter0.bmp", "meter1.bmp", nullptr);
            m->meterFlags = 0x18;
            m->level = 0.4 + i * 0.03;
            m->peak = 0.9;
        }
        // The 960 x 400 root at zoom 2.0, the largest that is benchmarked, needs 1920 x 800.
        paint = ui::test::CreateSurfaceDC(16 * 60 * 2, 800);
        fader = ui::CreateCompatibleDC(paint);
        // As in GDI, a memory DC has no useful surface of its own until a bitmap is selected into
        // it.
        ui::SelectObject(fader, ui::CreateCompatibleBitmap(paint, 800, 800));
        root.paintDc = paint;
        root.faderDc = fader;
    }
    ~Mixer() {
        // The tree goes first because its root still points at the cache.
        SctrlFree(&root);
        SctrlClearBitmapCache(&cache);
        std::system(("rm -rf " + g_dir).c_str());
    }
};

// Built on the first call, which both benchmarks make ahead of their timed loop. They share the
// one tree, so fader positions carry over from run to run.
Mixer& TheMixer() {
    static Mixer m;
    return m;
}

void BM_SkinFullPaint(benchmark::State& state) {
    Mixer& m = TheMixer();
    // Benchmark arguments are integers, so the zoom comes in thousandths: 2000 is 2.0.
    const double zoom = state.range(0) / 1000.0;
    SctrlSetDrawZoom(zoom, zoom);
    SctrlScaleFonts(zoom);
    for (auto _ : state) {
        // Set again for each pass, so that every paint is asked for the background too.
        m.root.needBackground = 1;
        SctrlDraw(&m.root);
    }
    // The zoom belongs to no single control. Left at 2.0 it would also apply to the fader
    // benchmark that follows.
    SctrlSetDrawZoom(1.0, 1.0);
    SctrlScaleFonts(1.0);
}
BENCHMARK(BM_SkinFullPaint)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SkinFaderStep(benchmark::State& state) {
    Mixer& m = TheMixer();
    SctrlControl* f = m.faders[0];
    uint32_t step = kSctrlStepUp;
    for (auto _ : state) {
        SctrlSetPosition(f, 0.0, step | kSctrlCallChange | kSctrlPropagate);
        // Turning at 0.99 and 0.3 keeps the fader moving however many iterations run; at an end
        // stop there would be no step left to measure.
        if (f->position >= 0.99) step = kSctrlStepDown;
        if (f->position <= 0.3) step = kSctrlStepUp;
        // What the window's paint then draws: the moved faders over their saved backgrounds.
        m.root.skipBackground = 1;
        for (int i = 0; i < 9; ++i) SctrlDraw(m.faders[size_t(i)]);
    }
}
BENCHMARK(BM_SkinFaderStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
