// The restoration engines against plain transforms on the same data, same run: one dehisser
// frame (forward transform, gains, inverse) at N 2048, 4096 and 8192 against an FFTW forward
// and inverse plan of that size (target at most 1.5x; the frame's gains alone and the program's
// in-place transform pair beside them), and the master section's spectral stage
// on 16000-frame stereo play buffers at FFT 4096 (target below 0.05 of the buffer's period;
// the counter "period_share").
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/MasterSpectral.h"
#include "core/RtRecords.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr int32_t kRate = 44100, kBuffer = 16000;

struct Setup {
    Setup() { plat::dsp::InitFft(true); }
} g_setup;

std::vector<float> Noise(size_t n, float scale) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

void BM_DehissFrame(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    plat::dsp::PrepareFftOutOfPlace(n);
    float* frame = plat::dsp::AllocFftBuffer(n + 2);
    float* scratch = plat::dsp::AllocFftBuffer(n + 2);
    const std::vector<float> in = Noise(size_t(n), 3000.0f);
    std::vector<float> curve(kDehissCurveBins, 0.8f);
    DehissFrameParams p;
    p.absorption = 30, p.reduction = 15, p.masterMode = 1, p.curve = curve.data();
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), frame);
        ApplyDehisserToFrame(frame, n, scratch, p);
        benchmark::DoNotOptimize(frame[1]);
    }
    plat::dsp::FreeFftBuffer(frame);
    plat::dsp::FreeFftBuffer(scratch);
}
BENCHMARK(BM_DehissFrame)->Arg(2048)->Arg(4096)->Arg(8192);

void BM_FftwPair(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    float* x = fftwf_alloc_real(size_t(n));
    fftwf_complex* y = fftwf_alloc_complex(size_t(n / 2 + 1));
    fftwf_plan f = fftwf_plan_dft_r2c_1d(n, x, y, FFTW_MEASURE);
    fftwf_plan b = fftwf_plan_dft_c2r_1d(n, y, x, FFTW_MEASURE);
    const std::vector<float> in = Noise(size_t(n), 3000.0f);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), x);
        fftwf_execute(f);
        fftwf_execute(b);
        benchmark::DoNotOptimize(x[1]);
    }
    fftwf_destroy_plan(f);
    fftwf_destroy_plan(b);
    fftwf_free(x);
    fftwf_free(y);
}
BENCHMARK(BM_FftwPair)->Arg(2048)->Arg(4096)->Arg(8192);

// The frame's gains alone, on a transformed frame.
void BM_DehissGains(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    float* spectrum = plat::dsp::AllocFftBuffer(n + 2);
    float* scratch = plat::dsp::AllocFftBuffer(n / 2 + 2);
    std::vector<float> in = Noise(size_t(n), 3000.0f);
    in.resize(size_t(n) + 2, 0.0f);
    plat::dsp::RealFftForward(in.data(), n);
    std::vector<float> curve(kDehissCurveBins, 0.8f);
    DehissFrameParams p;
    p.absorption = 30, p.reduction = 15, p.masterMode = 1, p.curve = curve.data();
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), spectrum);
        DehissSpectrum(spectrum, n, p, scratch);
        benchmark::DoNotOptimize(spectrum[1]);
    }
    plat::dsp::FreeFftBuffer(spectrum);
    plat::dsp::FreeFftBuffer(scratch);
}
BENCHMARK(BM_DehissGains)->Arg(2048)->Arg(4096)->Arg(8192);

// The program's own in-place transform pair of that size (the frame's part without the gains).
void BM_PlatformPair(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    plat::dsp::PrepareFft(n);
    float* frame = plat::dsp::AllocFftBuffer(n + 2);
    const std::vector<float> in = Noise(size_t(n), 3000.0f);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), frame);
        plat::dsp::RealFftForward(frame, n);
        plat::dsp::RealFftInverse(frame, n);
        benchmark::DoNotOptimize(frame[1]);
    }
    plat::dsp::FreeFftBuffer(frame);
}
BENCHMARK(BM_PlatformPair)->Arg(2048)->Arg(4096)->Arg(8192);

void BM_MasterStage(benchmark::State& state) {
    MasterSection ms{};
    const int32_t words[10] = {30, 2048, 15, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> curve(kDehissCurveBins, 0.7f);
    PublishMasterSpectralSettings(&ms, words, curve.data());
    ServiceMasterSpectralStage(4096, kBuffer, 0);
    const std::vector<float> noise = Noise(2 * size_t(kBuffer) * 2, 6000.0f);
    std::vector<int16_t> stream(noise.size()), buffer(2 * size_t(kBuffer));
    for (size_t i = 0; i < noise.size(); ++i) stream[i] = int16_t(noise[i]);
    for (auto _ : state) {
        std::copy(stream.begin(), stream.begin() + 2 * kBuffer, buffer.begin());
        RunMasterSpectralBlock(&ms, 0, buffer.data(), stream.data() + 2 * kBuffer, kBuffer, 4096);
        benchmark::DoNotOptimize(buffer[1]);
    }
    state.counters["period_share"] = benchmark::Counter(double(state.iterations()) * kBuffer / kRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    FreeMasterSpectralStage();
}
BENCHMARK(BM_MasterStage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
