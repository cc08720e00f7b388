// The compound's FFT filter in real time against a plain weighted overlap-add done directly
// with FFTW plans of the same size and hop, on the same 10 minutes of stereo float noise, in
// the same run. The compound is made by the factory with the program's engine wiring, its
// engine in window mode 3 at N 2048 (its defaults), pulled in blocks of 512 frames as the
// master chain pulls it; the stored curve is a low-pass. Counter share_of_plain = compound
// over plain; target at most 1.5. Without the spectral filterbank in the build there is
// nothing to measure and the compound case says so.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "app/wiring/Wiring.h"
#include "core/services/DspHostService.h"
#include "EffectPullBench.h"

namespace {

constexpr int32_t kRate = 44100, kMinutes = 10, kBlock = 512, kN = 2048, kHop = 512;

const std::vector<float>& Audio() {
    static const std::vector<float> a = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-0.3f, 0.3f);
        std::vector<float> v(size_t(kRate) * 60 * kMinutes * 2);
        for (float& x : v) x = d(rng);
        return v;
    }();
    return a;
}

void LowPass(float* g, int32_t bins) {
    for (int32_t b = 0; b < bins; ++b) g[b] = float(b) * kRate / (2.0f * bins) < 3500 ? 1.0f : 0.0f;
}

void BM_PlainWola(benchmark::State& state) {
    float* frame = fftwf_alloc_real(size_t(kN));
    fftwf_complex* freq = fftwf_alloc_complex(size_t(kN / 2 + 1));
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(kN, frame, freq, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(kN, freq, frame, FFTW_MEASURE);
    std::vector<float> window(static_cast<size_t>(kN)), gain(static_cast<size_t>(kN / 2 + 1));
    for (int32_t i = 0; i < kN; ++i) window[size_t(i)] = 0.5f - 0.5f * std::cos(6.2831853f * (i + 0.5f) / kN);
    LowPass(gain.data(), kN / 2 + 1);
    const std::vector<float>& in = Audio();
    const int64_t frames = int64_t(in.size() / 2);
    std::vector<float> acc(size_t(frames + kN) * 2);
    const float scale = 1.0f / kN;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int64_t at = 0; at + kN <= frames; at += kHop) {
                for (int32_t i = 0; i < kN; ++i) frame[i] = in[size_t((at + i) * 2 + ch)] * window[size_t(i)];
                fftwf_execute(fwd);
                for (int32_t b = 0; b <= kN / 2; ++b) {
                    freq[b][0] *= gain[size_t(b)] * scale;
                    freq[b][1] *= gain[size_t(b)] * scale;
                }
                fftwf_execute(inv);
                for (int32_t i = 0; i < kN; ++i) acc[size_t((at + i) * 2 + ch)] += frame[i];
            }
        benchmark::DoNotOptimize(acc.data());
        effectbench::PlainDone(state, t0);
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(frame);
    fftwf_free(freq);
}
BENCHMARK(BM_PlainWola)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CompoundFftFilter(benchmark::State& state) {
    WireEngineTierProviders();
    if (!svc::dsphost::Provider().FilterbankProcess) {
        state.SkipWithError("the spectral filterbank is not in this build");
        return;
    }
    auto* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    if (!fx) {
        state.SkipWithError("no compound");
        return;
    }
    CAudioEffect* filter = fx->Part(kEffectTypeFftFilter);
    LowPass(static_cast<float*>(filter->GetParameterBufferData(10, kFftFilterCurveFloats * 4)), kFftFilterCurveFloats);
    filter->SetEnabled(true, false, false);
    effectbench::PullThrough(state, fx, Audio(), kBlock, [] { return true; }, "");
    fx->Release();
}
BENCHMARK(BM_CompoundFftFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
