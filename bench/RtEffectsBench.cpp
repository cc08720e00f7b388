// The real-time band effects against sox on the same file, in the same run. The multiband
// dynamics' three crossovers at quality 4 (default frequencies 700, 3000 and 10000 Hz, their
// lengths by the quality's estimate) split 10 minutes of stereo float at 44.1 kHz in chunks of
// 2048 frames; sox runs `sinc` low-passes of the same lengths and frequencies over the same
// file (its time includes reading and writing the files; it takes 11 taps at least). Counter share_of_sox = our time over
// sox's; target at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/multiband/Crossovers.h"
#include "platform/dsp/Fft.h"

namespace {

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CrossoversAgainstSox(benchmark::State& state) {
    const int minutes = int(state.range(0));
    const std::string wav = "/tmp/kor_rtfx_bench.wav", raw = "/tmp/kor_rtfx_bench.f32", out = "/tmp/kor_rtfx_out.wav";
    const std::string make = "sox -n -r 44100 -c 2 -e float -b 32 " + wav + " synth " + std::to_string(minutes * 60) +
                             " whitenoise vol 0.3 2>/dev/null && sox " + wav + " -t f32 " + raw + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("sox could not make the file");
        return;
    }
    std::vector<float> signal;
    {
        std::ifstream again(raw, std::ios::binary | std::ios::ate);
        const auto bytes = size_t(again.tellg());
        signal.resize(bytes / sizeof(float));
        again.seekg(0);
        again.read(reinterpret_cast<char*>(signal.data()), std::streamsize(bytes));
    }
    for (float& v : signal) v *= 32768.0f;
    const int32_t frames = int32_t(signal.size() / 2);

    const float freq[3] = {700, 3000, 10000};
    CrossoverEdge edge[3];
    MultibandCrossoverEdges(4, freq, 3, 44100, edge);
    auto* set = new CrossoverSet();
    set->mode = 3;
    set->filterCount = 3;
    bool ok = MakeChunkScratch(*set);
    for (int32_t k = 0; k < 3 && ok; ++k) ok = DesignCrossoverFilter(*set, k, edge[k], k > 0);
    if (!ok) {
        state.SkipWithError("no memory");
        FreeCrossoverSet(set);
        return;
    }
    std::vector<float> b0(2 * kCrossoverChunk), b1(2 * kCrossoverChunk), b2(2 * kCrossoverChunk), b3(2 * kCrossoverChunk);
    float* const bands[4] = {b0.data(), b1.data(), b2.data(), b3.data()};
    char command[512];
    // sox's sinc takes 11 taps at least.
    auto soxTaps = [&](int32_t k) { return std::max(set->taps[k], 11); };
    std::snprintf(command, sizeof command, "sox %s %s sinc -%g -n %d sinc -%g -n %d sinc -%g -n %d 2>/dev/null", wav.c_str(),
                  out.c_str(), double(freq[0]), soxTaps(0), double(freq[1]), soxTaps(1), double(freq[2]), soxTaps(2));
    for (auto _ : state) {
        const auto s0 = std::chrono::steady_clock::now();
        if (std::system(command) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        const double soxSeconds = Since(s0);
        ResetCrossoverMemory(*set);
        const auto t0 = std::chrono::steady_clock::now();
        double sink = 0;
        for (int32_t at = 0; at < frames; at += kCrossoverChunk) {
            const int32_t c = std::min(kCrossoverChunk, frames - at);
            SplitBands(*set, signal.data() + 2 * size_t(at), c, bands);
            sink += b0[0] + b3[1];
        }
        const double ourSeconds = Since(t0);
        benchmark::DoNotOptimize(sink);
        state.counters["share_of_sox"] = ourSeconds / soxSeconds;
        state.counters["ours_s"] = ourSeconds;
        state.counters["sox_s"] = soxSeconds;
        state.counters["taps"] = set->taps[0] + set->taps[1] + set->taps[2];
    }
    FreeCrossoverSet(set);
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_CrossoversAgainstSox)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
