// The analyzers' engine side in one run: one 30 ms tick of playback at 44.1 kHz fed and then
// analysed by ten engines, every type among them (spectrum at FFT 2048 and 16384) — target: the tick's analysis
// well below the 10 ms a tick may take; the spectrum block against a plain FFTW plan of that
// size on the same data — target: within 1.1x; and one feed of 256 frames — target: below
// 0.01 of its period (5.8 ms at 44.1 kHz); the pattern search of a 5 s clip through 60 minutes
// of colour blocks (50 ms each), every block near the pattern so that no offset stops early —
// target: at most 0.5 s.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DSP/FilterDesign.h"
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

}  // namespace

BENCHMARK_MAIN();
