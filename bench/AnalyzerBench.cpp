// The analyzers' engine side in one run: one 30 ms tick of playback at 44.1 kHz fed and then
// analysed by ten engines, every type among them (spectrum at FFT 2048 and 16384) — target: the tick's analysis
// well below the 10 ms a tick may take; the spectrum block against a plain FFTW plan of that
// size on the same data — target: within 1.1x; and one feed of 256 frames — target: below
// 0.01 of its period (5.8 ms at 44.1 kHz); the pattern search of a 5 s clip through 60 minutes
// of colour blocks (50 ms each), every block near the pattern so that no offset stops early —
// target: at most 0.5 s. The drawing side of the tick: every analyzer type's window at
// 1920 x 1080 on the offscreen display, refreshed (pulled, analysed and drawn) per tick, and the
// five level window modes drawn at that size; then the whole tick of ten analyzer windows
// (spectrum and spectrogram at FFT 16384) and five level windows — target: at most 10 ms.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DSP/FilterDesign.h"
#include "analysis/AnalyzerWindows.h"
#include "analysis/LevelWindows.h"
#include "analysis/engine/AnalyzerFeeds.h"
#include "analysis/engine/LevelMeters.h"
#include "core/ProgramState.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/PlayUnit.h"
#include "app/settings/ProgramSettings.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Gdi.h"
#include "analysis/engine/ColourWaveform.h"
#include "analysis/engine/VisuAnalyzer.h"
#include "analysis/engine/VisuDataManager.h"
#include "platform/dsp/Fft.h"

namespace {

struct Setup {
    Setup() { plat::dsp::InitFft(true); }
} g_setup;

std::vector<int16_t> Tone(int32_t frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i)
        v[size_t(i) * 2] = v[size_t(i) * 2 + 1] = int16_t(12000 * std::sin(0.0712 * i) + 3000 * std::sin(0.9 * i));
    return v;
}

// Ten engines, every kind among them, over one recording-side ring (its target is the newest
// frame), each configured and overlapped as its window has it.
struct Set {
    explicit Set(int32_t fftSize) : ring(2) {
        ring.ResizeRing(kVisuMinCapacity, 2);
        add(new VisuAnalOsci(&ring, kVisuReqOsci), kVisuReqOsci, kVisuSnapshot, 1200, 2, 0, 0);
        add(new VisuAnalOsci(&ring, kVisuReqPhase), kVisuReqPhase, kVisuSnapshot, 500, 2, 0, 0);
        add(new VisuAnalPeak(&ring), kVisuReqPeak, kVisuStream, 13107, 2, 0, 0);
        add(new VisuAnalPeak(&ring), kVisuReqPeak, kVisuStream, 13107, 2, 0, 0);
        add(new VisuAnalFft(&ring), kVisuReqSpectrum, kVisuStream, fftSize, 50, 1, 0);
        add(new VisuAnalFft(&ring), kVisuReqSpectrum, kVisuStream, fftSize, 50, 1, 0);
        add(new VisuAnalFft(&ring), kVisuReqSpectrum, kVisuStream, fftSize, 200, 1, 50);
        add(new VisuAnalMeter(&ring, kVisuReqCorrelation), kVisuReqCorrelation, kVisuStream, 800, 2, 0, 0);
        add(new VisuAnalMeter(&ring, kVisuReqDirection), kVisuReqDirection, kVisuStream, 800, 2, 0, 0);
        add(new VisuAnalBit(&ring), kVisuReqBits, kVisuStream, 800, 2, 0, 0);
    }
    void add(VisuAnalyzer* e, int32_t kind, int32_t mode, int32_t frames, int32_t channels, int32_t extra,
             int32_t overlap) {
        e->Configure(mode, frames, channels, extra);
        engines.emplace_back(e);
        kinds.push_back(kind);
        keys.push_back(ring.AddReader(e, overlap));
    }
    VisuDataManager ring;
    std::vector<std::unique_ptr<VisuAnalyzer>> engines;
    std::vector<int32_t> keys, kinds;
};

void BM_AnalyzerTick(benchmark::State& state) {
    const int32_t fftSize = int32_t(state.range(0));
    Set set(fftSize);
    const std::vector<int16_t> tick = Tone(1323);
    // The ring holds more than one FFT block before the first tick.
    const std::vector<int16_t> warm = Tone(fftSize * 2);
    set.ring.Feed(false, false, warm.data(), kVisuFmt16, 2, int32_t(warm.size() / 2), 0, int32_t(warm.size() / 2), 0);
    VisuParams p;
    p.flags = 0x10;
    std::vector<VisuLevel> levels(200);
    std::vector<float> edges(200), raw(size_t(fftSize) + 2), samples(2400), meter(3);
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = float(40 * std::pow(551.0, double(i) / 200));
    VisuBitUsage bits;
    for (auto _ : state) {
        set.ring.Feed(false, false, tick.data(), kVisuFmt16, 2, 1323, 0, 1323, 0);
        for (size_t i = 0; i < set.engines.size(); ++i) {
            VisuRequest r;
            r.settings = &p;
            r.sampleRate = 44100;
            r.levels = levels.data();
            r.levelCount = 200;
            r.bandEdges = edges.data();
            r.bandEdgeCount = 200;
            r.rawSpectrum = raw.data();
            r.rawLength = int32_t(raw.size());
            r.samples = samples.data();
            r.meter = meter.data();
            r.bits = &bits;
            r.kind = set.kinds[i];
            r.framesExpected = r.kind == kVisuReqOsci ? 1200 : r.kind == kVisuReqPhase ? 500 : 0;
            benchmark::DoNotOptimize(set.ring.Analyse(set.keys[i], r));
        }
    }
}
BENCHMARK(BM_AnalyzerTick)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);

// The spectrum engine's transform and magnitudes against a plain plan of FFTW.
void BM_SpectrumMagnitude(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    float* buffer = plat::dsp::AllocFftBuffer(n + 2);
    plat::dsp::PrepareFft(n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) buffer[i] = float(std::sin(0.01 * i));
        RealFftMagnitude(buffer, n);
        benchmark::DoNotOptimize(buffer[1]);
    }
    plat::dsp::FreeFftBuffer(buffer);
}
BENCHMARK(BM_SpectrumMagnitude)->Arg(2048)->Arg(16384);

void BM_FftwPlanAndMagnitude(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    float* in = fftwf_alloc_real(size_t(n) + 2);
    fftwf_complex* out = reinterpret_cast<fftwf_complex*>(in);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, plat::dsp::FftPlannerFlags(n));
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) in[i] = float(std::sin(0.01 * i));
        fftwf_execute(plan);
        for (int32_t k = 0; k <= n / 2; ++k) in[k] = std::hypot(out[k][0], out[k][1]) / float(n);
        benchmark::DoNotOptimize(in[1]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
}
BENCHMARK(BM_FftwPlanAndMagnitude)->Arg(2048)->Arg(16384);

void BM_Feed256(benchmark::State& state) {
    VisuDataManager ring(1);
    ring.ResizeRing(kVisuMinCapacity, 2);
    const std::vector<int16_t> block = Tone(256);
    int64_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.Feed(false, false, block.data(), kVisuFmt16, 2, 256, 0, 256, at));
        at += 256;
    }
}
BENCHMARK(BM_Feed256);

void BM_PatternSearch5sIn60min(benchmark::State& state) {
    const size_t np = 100, ns = 72000;
    std::vector<uint32_t> p(np), s(ns);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t i = 0; i < np; ++i) p[i] = 0x00806040u + (next() >> 29);
    // Each block within a few steps of the pattern's: the mean stays under the threshold.
    for (size_t i = 0; i < ns; ++i) s[i] = p[i % np] + ((next() >> 30) << 8);
    size_t found = 0;
    for (auto _ : state) {
        found = colourwave::FindPattern(p.data(), np, s.data(), ns, 640).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_PatternSearch5sIn60min)->Unit(benchmark::kMillisecond);

// ---- the drawing side of the tick -----------------------------------------------------------

constexpr int kWidth = 1920, kHeight = 1080;
const int32_t kTypes[] = {0, 1, 2, 3, 4, 6, 7, 8};
double g_tickMs = 0;

void StartDisplay() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string config = plat::TempFolder() + "korbench-analyzer";
    plat::CreateFolders(config.c_str());
    setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
    static int argc = 1;
    static char name[] = "analyzer_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals are gone before function statics.
    static ui::Application* app = new ui::Application(argc, argv);
    (void)app;
}

// An analyzer window of a type over a recording-side ring (its target is the newest frame), at
// full screen size; spectra at FFT 16384.
std::unique_ptr<VisuDisplay> AnalyzerWindow(VisuDataManager* ring, int32_t type) {
    VisuSettings s{};
    LoadVisuDefaults(&s, type, 4);
    if (type == 3 || type == 4) s.OsciFftSize = 16384;
    auto d = std::make_unique<VisuDisplay>(ring, s, 1);
    if (!d->CreateEngine()) return nullptr;
    const RECT rc{0, 0, kWidth, kHeight};
    if (!d->Create("analyzer", WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, rc, nullptr, 0, WS_EX_TOOLWINDOW | WS_EX_OWNCAPTION))
        return nullptr;
    d->Show(SW_SHOWNOACTIVATE);
    ui::UpdateWindow(d->Handle());
    return d;
}

// The playback side as the engine feeds it, one device buffer of 1024 frames per tick: the
// buffer marked as it is refilled, its frames into the ring, the play position three buffers
// behind; the peaks of a loud tone into the level record.
int64_t g_audible = 0;
struct PlaybackSide {
    AnalysisService service{};
    PlayUnit unit{};
    int64_t position = 0;
    int32_t index = 0;
    std::vector<int16_t> block = Tone(1024);
    PlaybackSide() {
        FillAnalyzerFeeds(service);
        PlaybackVisuData().SetPositionSource([] { return g_audible; });
        unit.pu_Main = 1;
        unit.pu_BufferCount = 4;
        unit.pu_Frames = 1024;
        PlaybackRunning = 1;
    }
    ~PlaybackSide() { PlaybackRunning = 0; }
    void Tick(uint32_t now) {
        unit.pu_ReadPos = int32_t(position);
        service.MarkAnalyzerBuffer(&unit, index);
        index = (index + 1) % unit.pu_BufferCount;
        PlaybackVisuData().Feed(false, false, block.data(), kVisuFmt16, 2, 1024, 0, 1024, position);
        position += 1024;
        g_audible = std::max<int64_t>(position - 3 * 1024, 1);
        LevelMeterData& d = LevelRecord(1);
        for (int32_t c = 0; c < 2; ++c) UpdateLevelChannel(d.ch[c], 16000 - 3000 * c, 1e6, 1024, now);
    }
    // The preload: every buffer filled once.
    void Preload(uint32_t now) {
        for (int32_t b = 0; b < unit.pu_BufferCount + 4; ++b) Tick(now);
    }
};

// A playback level window of a mode at full screen size.
LevelWindow* LevelWindowOfMode(int32_t mode) {
    LevelWindow* w = OpenLevelWindow(nullptr, true, mode, 0);
    if (!w) return nullptr;
    w->Move(0, 0, kWidth, kHeight, true);
    ui::UpdateWindow(w->Handle());
    return w;
}

struct Ring {
    VisuDataManager ring{2};
    std::vector<int16_t> tick = Tone(1323);
    Ring() {
        ring.ResizeRing(kVisuMinCapacity, 2);
        const std::vector<int16_t> warm = Tone(16384 * 2);
        ring.Feed(false, false, warm.data(), kVisuFmt16, 2, int32_t(warm.size() / 2), 0, int32_t(warm.size() / 2), 0);
    }
    void Feed() { ring.Feed(false, false, tick.data(), kVisuFmt16, 2, 1323, 0, 1323, 0); }
};

void BM_AnalyzerWindowDraw(benchmark::State& state) {
    StartDisplay();
    Ring ring;
    auto d = AnalyzerWindow(&ring.ring, int32_t(state.range(0)));
    if (!d) {
        state.SkipWithError("no window");
        return;
    }
    uint32_t now = 1000;
    for (auto _ : state) {
        ring.Feed();
        benchmark::DoNotOptimize(d->Refresh(now += 30));
    }
    state.SetLabel(VisuTypeName(int32_t(state.range(0))));
}
BENCHMARK(BM_AnalyzerWindowDraw)->DenseRange(0, 4)->DenseRange(6, 8)->Unit(benchmark::kMillisecond);

// The level windows' tick (copy, spectrum, feed and drawing) with one window of a mode; the
// oscilloscope, XY display and spectroscope are fed every peakDecay / 2 ms, as they are.
void BM_LevelWindowDraw(benchmark::State& state) {
    StartDisplay();
    LevelWindow* w = LevelWindowOfMode(int32_t(state.range(0)));
    if (!w) {
        state.SkipWithError("no window");
        return;
    }
    PlaybackSide side;
    uint32_t now = 1000;
    side.Preload(now);
    // The first tick plans the transforms (measured once per size): not a tick's work.
    side.Tick(now += 30);
    LevelWindowsTimerTick(now);
    for (auto _ : state) {
        side.Tick(now += 30);
        LevelWindowsTimerTick(now);
    }
    DestroyLevelWindows();
}
BENCHMARK(BM_LevelWindowDraw)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// One tick: ten analyzer windows (every type, spectroscope and spectrogram twice) refreshed and
// five level windows (every mode) drawn, all at 1920 x 1080.
void BM_TickDrawing(benchmark::State& state) {
    StartDisplay();
    Ring ring;
    std::vector<std::unique_ptr<VisuDisplay>> windows;
    for (int32_t type : {0, 1, 2, 3, 4, 6, 7, 8, 3, 4})
        if (auto d = AnalyzerWindow(&ring.ring, type)) windows.push_back(std::move(d));
    std::vector<LevelWindow*> levels;
    for (int32_t mode = 0; mode < 5; ++mode)
        if (LevelWindow* w = LevelWindowOfMode(mode)) levels.push_back(w);
    if (windows.size() != 10 || levels.size() != 5) {
        state.SkipWithError("windows missing");
        return;
    }
    PlaybackSide side;
    uint32_t now = 1000;
    side.Preload(now);
    side.Tick(now += 30);
    LevelWindowsTimerTick(now);
    for (auto _ : state) {
        ring.Feed();
        now += 30;
        for (auto& d : windows) benchmark::DoNotOptimize(d->Refresh(now));
        side.Tick(now);
        LevelWindowsTimerTick(now);
    }
    windows.clear();
    DestroyLevelWindows();
}
BENCHMARK(BM_TickDrawing)->Unit(benchmark::kMillisecond);

// Keeps the tick's mean for the limit line.
class TickReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.benchmark_name().rfind("BM_TickDrawing", 0) == 0 && r.iterations > 0)
                g_tickMs = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TickReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_tickMs > 0)
        std::printf("one tick drawn, ten analyzer and five level windows at %d x %d: %.2f ms (limit 10 ms): %s\n", kWidth,
                    kHeight, g_tickMs, g_tickMs <= 10.0 ? "ok" : "OVER THE LIMIT");
    return 0;
}
