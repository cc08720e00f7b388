// The room simulation offline and in real time and the valve amplifier, in room_bench's run: 10 min of stereo noise
// through the room with a 2 s stereo impulse at its offline partitioning (32768) against `sox
// reverb` over the same 10 min as a 16-bit WAVE file (sox reads, reverberates and writes it;
// the room runs in memory, its preparation counted in), counter share_of_plain = room over
// sox, target at most 1.5; and the
// room at 256-frame partitions pulled in 256-frame blocks over 60 s, counter share_of_period =
// time per block over the block's duration, target below 0.25. Release, loaded (load 6 to 10):
// sox 5.3 s; the room 4.2 s pulling (0.79), 7.2 s with its first preparation, measured FFT
// plans included (1.35); 256-frame blocks at 0.013 of their period; the amplifier 2.0 s
// against sox's 3.6 s (0.57).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/room/RoomSimulation.h"
#include "DSP/room/ValveAmplifier.h"
#include "EffectPullBench.h"
#include "core/services/DspHostService.h"

namespace {

constexpr int32_t kRate = 44100, kImpulse = 2 * kRate;

std::vector<float> Noise(size_t n, uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}
const std::vector<float>& Impulse() {
    static const std::vector<float> h = [] {
        std::vector<float> v = Noise(2 * size_t(kImpulse), 7, 0.05f);
        for (size_t i = 0; i < v.size(); ++i) v[i] *= std::exp(-3.0f * float(i / 2) / kImpulse);
        return v;
    }();
    return h;
}
int32_t ReadImpulse(const char*, int32_t, float* left, float* right, int32_t maxFrames) {
    const std::vector<float>& h = Impulse();
    if (left && right)
        for (int32_t i = 0; i < kImpulse && i < maxFrames; ++i) left[i] = h[2 * size_t(i)], right[i] = h[2 * size_t(i) + 1];
    return kImpulse;
}

CConvolutionRT* MakeRoom(int32_t lowLatency, int32_t partition) {
    RegisterRoomSimulationEffectType();
    svc::dsphost::Patch().ReadImpulseFile = ReadImpulse;
    const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
    auto* fx = static_cast<CConvolutionRT*>(CreateAudioEffect(kEffectTypeRoomSimulation, &allow));
    if (!fx) return nullptr;
    std::snprintf(static_cast<char*>(fx->GetParameterBufferData(17, 260)), 260, "%s", "bench.wav");
    fx->SetParameterValue(1017, float(lowLatency), false, false);
    fx->SetParameterValue(lowLatency ? 1018 : 1019, float(partition), false, false);
    fx->SetEnabled(true, false, false);
    return fx;
}

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

void BM_SoxReverbTenMinutes(benchmark::State& state) {
    const std::string in = TempPath("room_bench_in.wav"), out = TempPath("room_bench_out.wav");
    const std::string make = "sox -R -n -r 44100 -c 2 -b 16 '" + in + "' synth 600 whitenoise vol 0.3";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("sox could not write the input");
        return;
    }
    const std::string run = "sox '" + in + "' '" + out + "' reverb";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(run.c_str()) != 0) state.SkipWithError("sox reverb failed");
        effectbench::PlainDone(state, t0);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_SoxReverbTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RoomOfflineTenMinutes(benchmark::State& state) {
    CConvolutionRT* fx = MakeRoom(0, 32768);
    if (!fx) return state.SkipWithError("no room simulation");
    const std::vector<float> audio = Noise(size_t(kRate) * 600 * 2, 13, 0.3f);
    // Offline, preparing the impulse is part of the run: counted in.
    const auto t0 = std::chrono::steady_clock::now();
    effectbench::PullThrough(state, fx, audio, 4096, [fx] { return fx->HasImpulse(); }, "the impulse was not prepared");
    const double all = effectbench::Since(t0);
    state.counters["seconds_with_preparation"] = all;
    if (effectbench::PlainSeconds() > 0) state.counters["share_of_plain"] = all / effectbench::PlainSeconds();
    fx->Release();
}
BENCHMARK(BM_RoomOfflineTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RoomRealTime256(benchmark::State& state) {
    CConvolutionRT* fx = MakeRoom(1, 256);
    if (!fx) return state.SkipWithError("no room simulation");
    constexpr int32_t kBlock = 256;
    const std::vector<float> audio = Noise(size_t(kRate) * 60 * 2, 17, 0.3f);
    effectbench::PullThrough(state, fx, audio, kBlock, [fx] { return fx->HasImpulse(); }, "the impulse was not prepared");
    const double blocks = double(audio.size() / 2) / kBlock, period = double(kBlock) / kRate;
    if (state.counters.count("seconds")) state.counters["share_of_period"] = state.counters["seconds"] / blocks / period;
    state.counters.erase("share_of_plain");
    fx->Release();
}
BENCHMARK(BM_RoomRealTime256)->Unit(benchmark::kMillisecond)->Iterations(1);


// The valve amplifier (its default model, no speaker) over 10 min of stereo noise against `sox
// gain -3 overdrive 20 bass +3 treble +3` over the same 10 min as a 16-bit WAVE file; counter
// share_of_plain = amplifier over sox, target at most 1.0.
void BM_SoxOverdriveTenMinutes(benchmark::State& state) {
    const std::string in = TempPath("amp_bench_in.wav"), out = TempPath("amp_bench_out.wav");
    const std::string make = "sox -R -n -r 44100 -c 2 -b 16 '" + in + "' synth 600 whitenoise vol 0.3";
    if (std::system(make.c_str()) != 0) return state.SkipWithError("sox could not write the input");
    const std::string run = "sox '" + in + "' '" + out + "' gain -3 overdrive 20 bass +3 treble +3";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(run.c_str()) != 0) state.SkipWithError("sox overdrive failed");
        effectbench::PlainDone(state, t0);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_SoxOverdriveTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AmpTenMinutes(benchmark::State& state) {
    auto* fx = new CValveAmplifier();
    fx->SetEnabled(true, false, false);
    const std::vector<float> audio = Noise(size_t(kRate) * 600 * 2, 19, 0.3f);
    effectbench::PullThrough(state, fx, audio, 4096, [] { return true; }, "");
    // The amplifier worked: a block of its output is not its input.
    std::vector<float> block(2 * 4096);
    effectbench::Input input{audio.data(), block.size(), 0};
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx->GlobalPlayStart(&s);
    fx->SetSource(&record, 0, effectbench::Fill);
    fx->SetFormat(4, 7);
    fx->SetFormat(5, 7);
    fx->LocalPlayStart();
    fx->RenderBlock(block.data(), 8 * 4096, nullptr);
    fx->LocalPlayStop();
    fx->GlobalPlayStop();
    double changed = 0;
    for (size_t i = 0; i < block.size(); ++i) changed = std::max(changed, double(std::fabs(block[i] - audio[i])));
    state.counters["largest_change"] = changed;
    if (changed < 1e-3) state.SkipWithError("the amplifier passed its input unchanged");
    fx->Release();
}
BENCHMARK(BM_AmpTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
