// The room simulation against a uniformly partitioned overlap-save convolution done directly
// with FFTW plans, on the same 60 s of stereo noise with the same 2 s stereo impulse, in the
// same run. The room is made by the factory (its maker registered as the engine wiring does), its partitions
// growing from 128 to 32768 frames, pulled in blocks of 512 frames, at the full and at half the
// rate; the plain convolution runs
// every partition at 128 frames (a frequency-domain delay line). Counter share_of_plain = room
// over plain; target at most 1.3. The master section's stereo enhancer runs in the same program.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/room/RoomSimulation.h"
#include "DSP/room/StereoEnhancer.h"
#include "core/RtRecords.h"
#include "core/services/DspHostService.h"
#include "EffectPullBench.h"

namespace {

constexpr int32_t kRate = 44100, kSeconds = 60, kBlock = 512, kPart = 128, kImpulse = 2 * kRate;

std::vector<float> Noise(size_t n, uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}
const std::vector<float>& Audio() {
    static const std::vector<float> a = Noise(size_t(kRate) * kSeconds * 2, 11, 0.3f);
    return a;
}
// Interleaved stereo, decaying.
const std::vector<float>& Impulse() {
    static const std::vector<float> h = [] {
        std::vector<float> v = Noise(2 * size_t(kImpulse), 5, 0.05f);
        for (size_t i = 0; i < v.size(); ++i) v[i] *= std::exp(-3.0f * float(i / 2) / kImpulse);
        return v;
    }();
    return h;
}

int32_t ReadImpulse(const char*, int32_t, float* left, float* right, int32_t maxFrames) {
    const std::vector<float>& h = Impulse();
    if (left && right)
        for (int32_t i = 0; i < kImpulse && i < maxFrames; ++i) {
            left[i] = h[2 * size_t(i)];
            right[i] = h[2 * size_t(i) + 1];
        }
    return kImpulse;
}

void BM_PlainUniformConvolution(benchmark::State& state) {
    constexpr int32_t n = 2 * kPart, bins = kPart + 1;
    const int32_t parts = (kImpulse + kPart - 1) / kPart;
    float* frame = fftwf_alloc_real(size_t(n));
    fftwf_complex* freq = fftwf_alloc_complex(size_t(bins));
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, frame, freq, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, freq, frame, FFTW_MEASURE);
    const std::vector<float>& h = Impulse();
    // Partition spectra and the delay line of input spectra, per channel: (re, im) pairs.
    const size_t floats = size_t(parts) * bins * 2;
    std::vector<float> spectra[2] = {std::vector<float>(floats), std::vector<float>(floats)};
    std::vector<float> line[2] = {std::vector<float>(floats, 0.0f), std::vector<float>(floats, 0.0f)};
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t p = 0; p < parts; ++p) {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t k = p * kPart + i;
                frame[i] = i < kPart && k < kImpulse ? h[2 * size_t(k) + size_t(ch)] / n : 0.0f;
            }
            fftwf_execute(fwd);
            std::memcpy(spectra[ch].data() + size_t(p) * bins * 2, freq, size_t(bins) * 2 * sizeof(float));
        }
    const std::vector<float>& in = Audio();
    const int64_t frames = int64_t(in.size() / 2);
    std::vector<float> out(in.size()), last[2] = {std::vector<float>(kPart), std::vector<float>(kPart)};
    std::vector<float> acc(2 * size_t(bins));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int32_t head = 0;
        for (int64_t at = 0; at + kPart <= frames; at += kPart) {
            head = head == 0 ? parts - 1 : head - 1;
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < kPart; ++i) {
                    frame[i] = last[ch][size_t(i)];
                    frame[kPart + i] = last[ch][size_t(i)] = in[size_t((at + i) * 2 + ch)];
                }
                fftwf_execute(fwd);
                std::memcpy(line[ch].data() + size_t(head) * bins * 2, freq, size_t(bins) * 2 * sizeof(float));
                std::fill(acc.begin(), acc.end(), 0.0f);
                for (int32_t p = 0; p < parts; ++p) {
                    const float* x = line[ch].data() + size_t((head + p) % parts) * bins * 2;
                    const float* sp = spectra[ch].data() + size_t(p) * bins * 2;
                    for (int32_t b = 0; b < bins; ++b) {
                        acc[2 * size_t(b)] += x[2 * b] * sp[2 * b] - x[2 * b + 1] * sp[2 * b + 1];
                        acc[2 * size_t(b) + 1] += x[2 * b] * sp[2 * b + 1] + x[2 * b + 1] * sp[2 * b];
                    }
                }
                std::memcpy(freq, acc.data(), acc.size() * sizeof(float));
                fftwf_execute(inv);
                for (int32_t i = 0; i < kPart; ++i) out[size_t((at + i) * 2 + ch)] = frame[kPart + i];
            }
        }
        benchmark::DoNotOptimize(out.data());
        effectbench::PlainDone(state, t0);
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(frame);
    fftwf_free(freq);
}
BENCHMARK(BM_PlainUniformConvolution)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RoomSimulation(benchmark::State& state) {
    RegisterRoomSimulationEffectType();
    svc::dsphost::Patch().ReadImpulseFile = ReadImpulse;
    const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
    auto* fx = static_cast<CConvolutionRT*>(CreateAudioEffect(kEffectTypeRoomSimulation, &allow));
    if (!fx) {
        state.SkipWithError("no room simulation");
        return;
    }
    std::snprintf(static_cast<char*>(fx->GetParameterBufferData(17, 260)), 260, "%s", "bench.wav");
    fx->SetParameterValue(1017, 1, false, false);
    fx->SetParameterValue(1018, kPart, false, false);
    fx->SetParameterValue(1019, 32768, false, false);
    fx->SetParameterValue(1004, float(state.range(0)), false, false);
    fx->SetEnabled(true, false, false);
    effectbench::PullThrough(state, fx, Audio(), kBlock, [fx] { return fx->HasImpulse(); },
                             "the impulse was not prepared");
    fx->Release();
}
// Argument: "convrt_quality", 1 the full rate, 2 half the rate (the default).
BENCHMARK(BM_RoomSimulation)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The master section's stereo enhancer at the crossover limits (349 and 179 taps) over the 60 s,
// in chunk pairs of 200 frames as the master stage runs it on a 16000-frame play buffer. Counter
// share_of_period = time per 16000 frames over the period they last; target below 0.05.
void BM_MasterEnhancer(benchmark::State& state) {
    MasterSection ms{};
    ms.ms_Flags = kMsEnhancer;
    auto word = [](float f) {
        int32_t w = 0;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const int32_t v[18] = {4, 100, 200, word(15), 1, 0, 1, 0, 2, 1,
                           word(60), word(100), word(170), word(100), 140, word(80), word(100), word(130)};
    std::memcpy(ms.ms_EnhancerSettings, v, sizeof v);
    PrepareMasterEnhancer(&ms, kRate);
    std::vector<float> play = Audio();
    const std::vector<float>& in = Audio();
    constexpr int32_t kChunk = 200, kPeriod = 16000;
    for (auto _ : state) {
        const size_t chunks = in.size() / 2 / kChunk - 1;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t c = 0; c < chunks; ++c)
            EnhanceMasterChunks(&ms, 1, play.data() + 2 * kChunk * c, in.data() + 2 * kChunk * (c + 1), kChunk, c == 0);
        const double t = effectbench::Since(t0);
        const double periods = double(chunks * kChunk) / kPeriod, period = double(kPeriod) / kRate;
        state.counters["seconds"] = t;
        state.counters["share_of_period"] = t / periods / period;
    }
    ReleaseMasterEnhancer();
}
BENCHMARK(BM_MasterEnhancer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
