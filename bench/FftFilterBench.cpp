// The FFT filter's processing step (N 2048, precision "Normal", a low-pass curve at 3500 Hz,
// undo step included, data on disk) over a file-backed stereo 16-bit project of 10 min, against
// sox's windowed-sinc low-pass of 2047 taps on the same data into a new file, and against a plain
// weighted overlap-add of the same FFT size, window length and hop done directly with FFTW plans
// (the file read whole with libsndfile, filtered, written as 16-bit). Targets: ours at most 1.0x
// sox and 1.5x the plain filter. One run each. Argument: minutes (10).
#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchWaveProject.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "edit/EffectProcess.h"
#include "platform/dsp/Fft.h"
#include "ui/spectral/SpectralRun.h"

namespace {

constexpr int32_t kN = 2048, kPrecision = 3;
constexpr float kCutoff = 3500;

bool Pass(int32_t bin, int32_t rate) { return float(bin) * float(rate) / float(kN) < kCutoff; }

// The plain filter: Hann analysis window of the bank's length zero-padded to N, one forward and
// one inverse transform per hop and channel, overlap-added and scaled by the window's sum per hop.
double PlainWola(const std::string& in, const std::string& out, const WolaGeometry& g) {
    const int32_t n = g.n, len = g.length, hop = g.hop;
    // Planned before the clock starts, as ours is (the dialog's analysis planned its size).
    float* frame = fftwf_alloc_real(size_t(n));
    fftwf_complex* freq = fftwf_alloc_complex(size_t(n / 2 + 1));
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, frame, freq, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, freq, frame, FFTW_MEASURE);
    const auto t0 = std::chrono::steady_clock::now();
    SF_INFO info{};
    SNDFILE* f = sf_open(in.c_str(), SFM_READ, &info);
    if (!f) return -1;
    std::vector<float> x(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    const int32_t ch = info.channels;
    std::vector<float> window(static_cast<size_t>(len)), gain(static_cast<size_t>(n / 2 + 1));
    double sum = 0;
    for (int32_t i = 0; i < len; ++i) sum += window[size_t(i)] = 0.5f - 0.5f * std::cos(6.2831853f * (i + 0.5f) / len);
    for (int32_t b = 0; b <= n / 2; ++b) gain[size_t(b)] = Pass(b, info.samplerate) ? 1.0f : 0.0f;
    const float scale = float(hop / sum) / float(n);
    const int64_t frames = info.frames;
    std::vector<float> acc(size_t(frames + n) * size_t(ch), 0.0f);
    for (int32_t c = 0; c < ch; ++c) {
        for (int64_t at = 0; at + len <= frames; at += hop) {
            for (int32_t i = 0; i < len; ++i) frame[i] = x[size_t((at + i) * ch + c)] * window[size_t(i)];
            std::fill(frame + len, frame + n, 0.0f);
            fftwf_execute(fwd);
            for (int32_t b = 0; b <= n / 2; ++b) {
                freq[b][0] *= gain[size_t(b)] * scale;
                freq[b][1] *= gain[size_t(b)] * scale;
            }
            fftwf_execute(inv);
            for (int32_t i = 0; i < n; ++i) acc[size_t((at + i) * ch + c)] += frame[i];
        }
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(frame);
    fftwf_free(freq);
    SF_INFO o = info;
    o.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* w = sf_open(out.c_str(), SFM_WRITE, &o);
    if (!w) return -1;
    sf_writef_float(w, acc.data(), frames);
    sf_close(w);
    return BenchSeconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_fftfilter_bench");
    plat::dsp::InitFft(true);
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 2, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    const BenchSoxFiles files = CopyForSox(dir, pi, minutes);

    WolaGeometry geo{};
    WolaGeometryFor(kN, kPrecision, &geo);
    std::printf("N %d, window %d, hop %d\n", geo.n, geo.length, geo.hop);

    const double sox = TimeSox("-D '" + files.copy + "' '" + files.out + "' sinc -n 2047 -" + std::to_string(int(kCutoff)));
    const double plain = PlainWola(files.copy, files.out, geo);

    GlobalSpectralState& g = SpectralState();
    ApplySpectralDefaults(g);
    g.s.Resolution = kN, g.s.Filter_Precision = kPrecision, g.s.Mode = 1, g.s.Edit_Mode = 2;
    g.WorkFftSize = kN;
    if (!ResizeSpectralFilterBuffers(g)) return std::fprintf(stderr, "no curves\n"), 1;
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t b = 0; b < kN / 2; ++b) g.Filter[k][b] = Pass(b, pi->pi_Rate) ? 1.0f : 0.0f;
    // The step as OK runs it, then without its undo step (the range copied aside first).
    auto run = [&](bool undo) {
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<EffectProcessor> p(MakeGlobalFftFilterProcessor(1));
        if (!p) return -1.0;
        EffectRunTarget target;
        target.noUndo = undo ? 0 : 1;
        RunEffectProcessing(pi, kFftFilterEffect, 0, pi->pi_Length, kChannelsAll, p.get(), target);
        WriteAllPagesForProjekt(pi);
        return BenchSeconds(t0);
    };
    // The dialog's analysis has planned the size before OK.
    plat::dsp::PrepareFft(kN);
    const double ours = run(true), noUndo = run(false);
    if (ours < 0) return std::fprintf(stderr, "no processor\n"), 1;

    std::printf("%-22s %10s\n", "step", "s");
    std::printf("%-22s %10.3f\n", "FFT filter (ours)", ours);
    std::printf("%-22s %10.3f\n", "  without undo step", noUndo);
    std::printf("%-22s %10.3f   ours/sox %.2f (target <= 1.0)\n", "sox sinc 2047 taps", sox, ours / sox);
    std::printf("%-22s %10.3f   ours/plain %.2f (target <= 1.5)\n", "plain WOLA, FFTW", plain, ours / plain);
    FreeSpectralFilterBuffers(g);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
