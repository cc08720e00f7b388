// The FFT filter against sox's windowed-sinc low-pass of 2047 taps on the same audio, and
// against a plain overlap-add filter done directly with FFTW plans of the same size and hop
// (same run, same data). Targets: ours at most 1.0x sox and 1.5x the plain filter. And the
// spectrum view's redraw at N 32768 on a 1000-pixel plot, full and as a mouse stroke's strip:
// under 16 ms each, for the view itself and through the FFT filter dialog's graph path.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "DSP/fftfilter/SpectrumView.h"
#include "platform/dsp/Fft.h"
#include "platform/ui/Gdi.h"
#include "ui/dsp/SpectrumViewDraw.h"
#include "ui/spectral/SpectralGraph.h"

namespace {

// With these numbers the test signal has 44100 * 60 = 2,646,000 stereo frames. kBlock counts
// frames, not floats, so a full block passed to the filter holds 16384 interleaved samples.
constexpr int32_t kRate = 44100, kSeconds = 60, kBlock = 8192;

// The static object's constructor runs InitFft before main, so the FFT setup is done before a
// benchmark starts and falls outside the timed loops.
struct Setup {
    Setup() { plat::dsp::InitFft(true); }
} g_setup;

// The noise is made on the first call and kept for the rest of the run. The fixed seed gives both
// filters identical samples. Callers fetch it before their timing loop, which keeps the generation
// out of the measured time.
const std::vector<float>& Audio() {
    static const std::vector<float> a = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> v(size_t(kRate) * kSeconds * 2);
        for (float& x : v) x = d(rng);
        return v;
    }();
    return a;
}

// Fills a brick-wall gain curve: bin b stands for b * kRate / (2 * bins) Hz. With 1024 bins the
// spacing is about 21.53 Hz, so bins 0 to 162 (3488 Hz) get 1 and bin 163 (3510 Hz) is the first
// to get 0. The 3500 Hz edge matches the one in the sox command below; change both together.
void LowPass(float* g, int32_t bins) {
    for (int32_t b = 0; b < bins; ++b) g[b] = float(b) * kRate / (2.0f * bins) < 3500 ? 1.0f : 0.0f;
}

// Scales the time for 60 s of audio to 10 minutes, so 0.2 s is shown as 2. The counter is
// assigned, not summed, so after several iterations it holds the last one's time.
void Report(benchmark::State& state, double seconds) {
    state.counters["s_per_10min"] = seconds * 600.0 / kSeconds;
}

void BM_FftFilter(benchmark::State& state) {
    WolaGeometry g{};
    WolaGeometryFor(2048, 3, &g);
    FftFilterCurves c;
    c.n = 2048;
    c.editMode = 2;
    std::vector<float> gain(1024);
    LowPass(gain.data(), 1024);
    // The curves borrow the one local vector for all their gain pointers, so gain must keep its
    // size and stay alive while rule is in use.
    for (float*& p : c.gain) p = gain.data();
    FftFilterRule rule(&c);
    WolaFilterBank bank;
    bank.Start(g, 2);
    std::vector<float> out(size_t(kBlock) * 2);
    const std::vector<float>& in = Audio();
    const int64_t frames = int64_t(in.size() / 2);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The restart belongs to the timed part, and each iteration filters the whole signal from
        // its first frame.
        bank.Restart();
        for (int64_t at = 0; at < frames; at += kBlock) {
            // The last block is shorter: 322 full blocks cover 2,637,824 frames and leave 8176.
            // The output buffer is reused for each block, so the filtered signal is not kept as a
            // whole.
            const int32_t n = int32_t(std::min<int64_t>(kBlock, frames - at));
            bank.Process(in.data() + at * 2, out.data(), n, rule);
        }
        benchmark::DoNotOptimize(out.data());
        Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Locals are destroyed in reverse order, so gain goes before c. Clearing the pointers keeps c
    // from holding addresses of freed memory when its own turn comes.
    for (float*& p : c.gain) p = nullptr;
}
BENCHMARK(BM_FftFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

// Overlap-add with a Hann analysis window of the bank's length and hop, FFTW planned directly.
void BM_PlainWola(benchmark::State& state) {
    WolaGeometry g{};
    WolaGeometryFor(2048, 3, &g);
    const int32_t n = g.n, len = g.length, hop = g.hop;
    // FFTW's own allocator gives the alignment its SIMD code wants; such memory must go back
    // through fftwf_free.
    float* frame = fftwf_alloc_real(size_t(n));
    fftwf_complex* freq = fftwf_alloc_complex(size_t(n / 2 + 1));
    // Planning with FFTW_MEASURE overwrites the arrays, so both plans are made before frame and
    // freq hold data. It is also slow, which is why it stays outside the timed loop.
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, frame, freq, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, freq, frame, FFTW_MEASURE);
    std::vector<float> window(static_cast<size_t>(len)), gain(static_cast<size_t>(n / 2 + 1));
    // The half-sample offset makes the window symmetric and keeps its first and last values just
    // above zero.
    for (int32_t i = 0; i < len; ++i) window[size_t(i)] = 0.5f - 0.5f * std::cos(6.2831853f * (i + 0.5f) / len);
    LowPass(gain.data(), n / 2 + 1);
    const std::vector<float>& in = Audio();
    const int64_t frames = int64_t(in.size() / 2);
    // A frame's inverse transform writes n samples although its window covers len, so the extra n
    // frames leave room for the tail of the last one.
    std::vector<float> acc(size_t(frames + n) * 2);
    // FFTW's forward and inverse transforms together multiply by n. The factor is folded into the
    // gain multiplication below, which saves a separate pass.
    const float scale = 1.0f / n;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The frames are added into acc, so the previous iteration's sum has to be cleared first.
        // This is counted in the time.
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int32_t ch = 0; ch < 2; ++ch) {
            // A frame is processed only if its whole window fits into the input; a shorter rest at
            // the end is left out.
            for (int64_t at = 0; at + len <= frames; at += hop) {
                for (int32_t i = 0; i < len; ++i) frame[i] = in[size_t((at + i) * 2 + ch)] * window[size_t(i)];
                // The inverse transform wrote its n results into this same array, so the padding
                // must be zeroed again for each frame.
                for (int32_t i = len; i < n; ++i) frame[i] = 0;
                fftwf_execute(fwd);
                for (int32_t b = 0; b <= n / 2; ++b) {
                    freq[b][0] *= gain[size_t(b)] * scale;
                    freq[b][1] *= gain[size_t(b)] * scale;
                }
                fftwf_execute(inv);
                for (int32_t i = 0; i < n; ++i) acc[size_t((at + i) * 2 + ch)] += frame[i];
            }
        }
        benchmark::DoNotOptimize(acc.data());
        Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(frame);
    fftwf_free(freq);
}
BENCHMARK(BM_PlainWola)->Unit(benchmark::kMillisecond)->Iterations(3);

// sox reads and writes the same length of 32-bit float stereo: its run includes the file
// traffic, which the two above do not have.
void BM_SoxSinc2047(benchmark::State& state) {
    // The files go to the directory named by TMPDIR, or to /tmp when it is not set.
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string src = dir + "/kor_spectral_bench_in.wav", dst = dir + "/kor_spectral_bench_out.wav";
    const std::string make = "sox -D -n -r 44100 -c 2 -b 32 -e floating-point " + src + " synth " +
                             std::to_string(kSeconds) + " whitenoise vol 0.5";
    // The source is generated before the loop, so its cost is not timed. A failure here, such as a
    // machine without sox, marks the benchmark as skipped and leaves.
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("sox not available");
        return;
    }
    const std::string run = "sox -D " + src + " " + dst + " sinc -n 2047 -3500";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The wall clock around system() covers starting the shell and sox as well as the
        // filtering. The child's work does not appear in this process's own CPU time, so the
        // counter is the figure to compare.
        if (std::system(run.c_str()) != 0) state.SkipWithError("sox failed");
        Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::remove(src.c_str());
    std::remove(dst.c_str());
}
BENCHMARK(BM_SoxSinc2047)->Unit(benchmark::kMillisecond)->Iterations(3);

// Members are initialised in the order declared: the DC must exist before the bitmap is selected
// into it. The view holds pointers into the three vectors, which therefore must not be resized.
// Their 16384 entries are half of the FFT size.
struct ViewRig {
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ui::CreateBitmap(1100, 400, 1, 32, nullptr);
    HBITMAP old = ui::SelectObject(dc, bitmap);
    SpectrumView v;
    SpectrumGdiSet gdi;
    std::vector<float> in = std::vector<float>(16384), out = std::vector<float>(16384), gain = std::vector<float>(16384);
    ViewRig() {
        v.fftSize = 32768;
        v.layout.left = 40;
        v.layout.top = 20;
        v.layout.right = 1040;
        v.layout.bottom = 320;
        v.spektrMin = 1;
        v.spektrMax = 30000;
        v.settings.displayLevel = 3;
        v.settings.displaySelect = 2;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(1, 30000);
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = d(rng);
            // The gain alternates every 150 bins between 1 and 0.1, a 20 dB step, so the curves
            // have edges to draw across the whole spectrum.
            gain[i] = i % 300 < 150 ? 1.0f : 0.1f;
            out[i] = in[i] * gain[i];
        }
        v.sets[0] = {in.data(), gain.data(), out.data()};
        CreateSpectrumGdi(v.layout, gdi);
    }
    ~ViewRig() {
        FreeSpectrumGdi(gdi);
        // GDI does not delete a bitmap that is still selected into a DC, so the old one is put
        // back first.
        ui::SelectObject(dc, old);
        ui::DeleteObject(bitmap);
        ui::DeleteDC(dc);
    }
};

// The first argument chooses the frequency axis, the second the half width of the strip in pixels;
// 0 means the full plot.
void BM_ViewRedraw32768(benchmark::State& state) {
    ViewRig r;
    r.v.settings.freqAxis = int16_t(state.range(0));
    const int32_t strip = int32_t(state.range(1));
    int32_t x = r.v.layout.left;
    for (auto _ : state) {
        if (strip == 0) {
            DrawSpectrumBuffered(r.v, r.gdi, r.v.layout.left, r.v.layout.right, nullptr, nullptr, nullptr, nullptr, r.dc);
        } else {
            // One stroke step: the gains under the pointer change and a strip around it is renewed.
            const int32_t b = int32_t(SpectrumBinAtOffset(r.v, float(x - r.v.layout.left)));
            // Up to 40 gains from the bin under x are set, and the limit keeps k at 16382 or
            // below, inside the vector.
            for (int32_t k = b; k < std::min(b + 40, 16383); ++k) r.gain[size_t(k)] = 0.5f;
            DrawSpectrumBuffered(r.v, r.gdi, x - strip, x + strip, nullptr, nullptr, nullptr, nullptr, r.dc);
            // The pointer advances 7 pixels a step from 40 to 1034; the next step would pass 1040,
            // so it starts again at the left edge.
            x = x + 7 > r.v.layout.right ? r.v.layout.left : x + 7;
        }
    }
}
BENCHMARK(BM_ViewRedraw32768)
    ->ArgNames({"log", "strip"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 20})
    ->Args({2, 20})
    ->Unit(benchmark::kMillisecond);

// The FFT filter dialog's own graph path (the record into the view, the buffered draw) at N 32768
// on a plot of 1000 columns: the whole plot as a paint draws it, and one step of a mouse stroke
// (the segment written into the filter, the strip around it drawn again).
struct GraphRig {
    std::unique_ptr<GlobalSpectralState> g = std::make_unique<GlobalSpectralState>();
    GlobalSpectrumGraph gr;
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ui::CreateBitmap(1100, 420, 1, 32, nullptr);
    HBITMAP old = ui::SelectObject(dc, bitmap);
    explicit GraphRig(int16_t freqAxis) {
        GlobalSpectralState& s = *g;
        // Defaults come first, since the lines below override some of them. The FFT size is set
        // before the buffers are resized, and the spectra are written after that.
        ApplySpectralDefaults(s);
        s.s.Resolution = s.WorkFftSize = 32768;
        s.s.Freq_lin_vs_log = freqAxis;
        s.SampleRate = 44100;
        ResizeSpectralFilterBuffers(s);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(1, 30000);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < 16384; ++i) s.Spectrum[k][i] = d(rng), s.Result[k][i] = s.Spectrum[k][i];
        s.LevelMin = 1, s.LevelMax = 30000;
        InitGlobalSpectrumGraph(gr, 1070, 420);
    }
    ~GraphRig() {
        FreeSpectralFilterBuffers(*g);
        ui::SelectObject(dc, old);
        ui::DeleteObject(bitmap);
        ui::DeleteDC(dc);
    }
    int32_t Left() const { return gr.view.layout.left; }
    int32_t Right() const { return gr.view.layout.right; }
};

void BM_GraphRedraw32768(benchmark::State& state) {
    GraphRig r(int16_t(state.range(0)));
    // The plot width follows from the window size given to InitGlobalSpectrumGraph. If the layout
    // changes it, the benchmark is skipped instead of reporting a time for another width.
    if (r.Right() - r.Left() != 1000) state.SkipWithError("plot is not 1000 columns");
    for (auto _ : state) DrawGlobalSpectrumGraph(*r.g, r.gr, r.Left(), r.Right(), nullptr, r.dc);
}
BENCHMARK(BM_GraphRedraw32768)->ArgName("log")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GraphStrokeStep32768(benchmark::State& state) {
    GraphRig r(int16_t(state.range(0)));
    constexpr int32_t kStep = 7, kMargin = 30;
    // The stroke swings between 40 pixels below the top and 40 above the bottom, so each segment
    // crosses most of the plot's height.
    const int32_t top = r.gr.view.layout.top + 40, bottom = r.gr.view.layout.bottom - 40;
    int32_t x = r.Left(), y = top;
    SpectrumGraphButtonDown(*r.g, r.gr, nullptr, x, y);
    for (auto _ : state) {
        // At the right edge the button is released and pressed again at the left. The pause keeps
        // this out of the step time, and each press stays paired with a release.
        if (x + kStep > r.Right()) {
            state.PauseTiming();
            SpectrumGraphButtonUp(*r.g, r.gr, nullptr, x, y);
            x = r.Left();
            SpectrumGraphButtonDown(*r.g, r.gr, nullptr, x, y);
            state.ResumeTiming();
        }
        const int32_t from = x;
        x += kStep, y = y == top ? bottom : top;
        SpectrumGraphMouseMove(*r.g, r.gr, nullptr, x, y);
        // The strip covers the new segment plus 30 pixels on either side, 67 in total.
        DrawGlobalSpectrumGraph(*r.g, r.gr, from - kMargin, x + kMargin, nullptr, r.dc);
    }
    SpectrumGraphButtonUp(*r.g, r.gr, nullptr, x, y);
}
BENCHMARK(BM_GraphStrokeStep32768)->ArgName("log")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
