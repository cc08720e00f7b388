// The DSP blocks against the same work done directly with FFTW plans of the same sizes and
// planner flags, on the same data, in the same run. Target: ours within 1.2x of direct.
// The classic dynamics block with its look-ahead gain over 10 minutes of stereo float at
// 44.1 kHz, pulled through its effect in 512- and 8000-frame blocks: reported as the share
// of real time it takes (counter rt_percent). Target: below 1 %.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "DSP/FftBlocks.h"
#include "dsp/ConvRig.h"
#include "dsp/DirectDsp.h"
#include "dsp/DynamicsRig.h"
#include "DSP/DynamicsBlock.h"
#include "core/services/DspHostService.h"
#include "platform/dsp/Fft.h"

namespace {

// The constructor runs before main, so InitFft has been called by the time a case prepares a
// transform or asks for planner flags.
struct Setup {
    Setup() { plat::dsp::InitFft(true); }
} g_setup;

// A working copy and an untouched original of one signal. Both hold n + 2 floats because an
// in-place real transform of n values gives n / 2 + 1 complex bins: 2048 values become 1025 bins,
// or 2050 floats. The instance owns both buffers and frees them in its destructor.
struct Buffers {
    float* data;
    float* source;
    int32_t n;
    explicit Buffers(int32_t size) : n(size) {
        data = plat::dsp::AllocFftBuffer(n + 2);
        source = plat::dsp::AllocFftBuffer(n + 2);
        const auto x = dsptest::RandomSignal(size_t(n) + 2, 1);
        std::memcpy(source, x.data(), (size_t(n) + 2) * sizeof(float));
    }
    ~Buffers() {
        plat::dsp::FreeFftBuffer(data);
        plat::dsp::FreeFftBuffer(source);
    }
    // Fills data, which is uninitialised before the first call. The transforms overwrite data, so
    // the loops call this in every iteration; otherwise each result would be the next input and
    // the values would run away. The copy is timed in our cases and in the direct ones alike.
    void Load() { std::memcpy(data, source, (size_t(n) + 2) * sizeof(float)); }
};

// Makes an in-place plan, with input and output at the same address. Planning can overwrite its
// arrays, hence the scratch buffer, which may be freed at once because callers pass their own
// arrays to the execute functions. Those arrays must also be in place and aligned like the scratch
// buffer. The caller destroys the plan.
fftwf_plan DirectPlan(int32_t n, bool forward) {
    float* scratch = fftwf_alloc_real(size_t(n) + 2);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch);
    const unsigned flags = plat::dsp::FftPlannerFlags(n);
    fftwf_plan p = forward ? fftwf_plan_dft_r2c_1d(n, scratch, spectrum, flags) : fftwf_plan_dft_c2r_1d(n, spectrum, scratch, flags);
    fftwf_free(scratch);
    return p;
}

// FFTW leaves its transforms unscaled, so forward and inverse together multiply by n. With n =
// 2048 a constant 1 comes back as 2048, and the factor 1/2048 restores it.
void Scale(float* x, int32_t n) {
    const float s = 1.0f / float(n);
    for (int32_t i = 0; i < n; ++i) x[i] *= s;
}

void BM_FftForward(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    // Called ahead of the loop, so the setup for this size is not timed.
    plat::dsp::PrepareFft(n);
    Buffers b(n);
    for (auto _ : state) {
        b.Load();
        RealFftForward(b.data, n);
        // Makes the compiler treat the result as used, so it cannot drop the work as dead code.
        benchmark::DoNotOptimize(b.data[1]);
    }
}
void BM_FftForwardDirect(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    fftwf_plan p = DirectPlan(n, true);
    Buffers b(n);
    for (auto _ : state) {
        b.Load();
        fftwf_execute_dft_r2c(p, b.data, reinterpret_cast<fftwf_complex*>(b.data));
        benchmark::DoNotOptimize(b.data[1]);
    }
    fftwf_destroy_plan(p);
}
void BM_FftInverse(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    plat::dsp::PrepareFft(n);
    Buffers b(n);
    for (auto _ : state) {
        // The noise is taken as a spectrum as it stands. It need not belong to a real signal,
        // since the result is not checked.
        b.Load();
        RealFftInverse(b.data, n);
        benchmark::DoNotOptimize(b.data[1]);
    }
}
void BM_FftInverseDirect(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    fftwf_plan p = DirectPlan(n, false);
    Buffers b(n);
    for (auto _ : state) {
        b.Load();
        fftwf_execute_dft_c2r(p, reinterpret_cast<fftwf_complex*>(b.data), b.data);
        // The c2r transform does not scale, so the 1/n pass is timed as part of the direct
        // inverse.
        Scale(b.data, n);
        benchmark::DoNotOptimize(b.data[1]);
    }
    fftwf_destroy_plan(p);
}
BENCHMARK(BM_FftForward)->Arg(2048)->Arg(8192)->Arg(65536);
BENCHMARK(BM_FftForwardDirect)->Arg(2048)->Arg(8192)->Arg(65536);
BENCHMARK(BM_FftInverse)->Arg(2048)->Arg(8192)->Arg(65536);
BENCHMARK(BM_FftInverseDirect)->Arg(2048)->Arg(8192)->Arg(65536);

void BM_ConvolveSpectrumBlock(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    // The block function works on count new values with a transform of twice that length, so count
    // 1024 needs size 2048.
    plat::dsp::PrepareFft(2 * count);
    Buffers b(2 * count), spectrum(2 * count);
    spectrum.Load();
    for (auto _ : state) {
        b.Load();
        ConvolveSpectrumBlock(count, b.data, spectrum.data);
        benchmark::DoNotOptimize(b.data[1]);
    }
}
void BM_ConvolveSpectrumBlockDirect(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0)), n = 2 * count;
    fftwf_plan fwd = DirectPlan(n, true), inv = DirectPlan(n, false);
    Buffers b(n), spectrum(n);
    // Loaded once, because the loop below just reads this spectrum; b is overwritten and has to be
    // reloaded.
    spectrum.Load();
    for (auto _ : state) {
        b.Load();
        fftwf_execute_dft_r2c(fwd, b.data, reinterpret_cast<fftwf_complex*>(b.data));
        // The end is inclusive: n = 2 * count values give count + 1 bins. For count 1024 the last
        // bin sits in floats 2048 and 2049, the two extra ones in Buffers.
        for (int32_t k = 0; k <= count; ++k) {
            // Copies all four parts first, since the complex product (x + iy)(c + id) is written
            // back over x and y.
            const float x = b.data[2 * k], y = b.data[2 * k + 1], c = spectrum.data[2 * k], d = spectrum.data[2 * k + 1];
            b.data[2 * k] = x * c - y * d;
            b.data[2 * k + 1] = x * d + y * c;
        }
        fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(b.data), b.data);
        Scale(b.data, n);
        benchmark::DoNotOptimize(b.data[1]);
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
}
BENCHMARK(BM_ConvolveSpectrumBlock)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ConvolveSpectrumBlockDirect)->Arg(1024)->Arg(4096);

// The partitioned convolution of a 65536-sample stereo impulse in 256-frame blocks.
constexpr int32_t kBlock = 256, kLarge = 4096, kImpulse = 65536;

// A prepared convolution with one interleaved stereo block of 512 floats, which is fed in again at
// every iteration. The direct case builds one too, to take its partition schedule and spectra from
// it.
struct Rig {
    dsptest::ConvRig rig;
    std::vector<float> in = dsptest::RandomSignal(2 * kBlock, 9), out = std::vector<float>(2 * kBlock);
    Rig() {
        std::vector<float> h[2] = {dsptest::RandomSignal(kImpulse, 3), dsptest::RandomSignal(kImpulse, 4)};
        rig.Prepare(1, kBlock, kLarge, h);
    }
};

// The same schedule and data flow, written against the library directly.
struct DirectConvolution {
    // Refers to state inside the ConvRig given to the constructor, as do the spectra pointers, so
    // that rig must outlive this object.
    const ConvolutionState& s;
    const float* spectra[2];
    int32_t n = kBlock;
    // Keyed by transform length in points; partitions of equal size share one forward and inverse
    // pair.
    std::map<int32_t, std::pair<fftwf_plan, fftwf_plan>> plans;
    // Both work buffers fit a partition of s.ratio blocks plus the two extra floats, so no
    // partition may be larger than that.
    float* assembly;
    float* work;
    // Output still to be played, per channel, as a circle of 2 * ratio blocks. That is the length
    // of the longest partition result, so a result never overlaps itself.
    std::vector<float> ring[2];
    // The latest blockCount + 2 input blocks, interleaved and circular.
    std::vector<float> history;
    // write is the next float index in history, counter gives the phase in the ring, and done
    // tells how many blocks have already gone through.
    int32_t write = 0, counter = 0, done = 0;
    std::vector<float> out = std::vector<float>(2 * kBlock);

    explicit DirectConvolution(const dsptest::ConvRig& r) : s(*r.engine.convState) {
        spectra[0] = s.spectra[0].data;
        spectra[1] = s.spectra[1].data;
        for (int32_t i = 0; i < s.partitionCount; ++i) {
            const int32_t size = 2 * n * s.partSize[i];
            // The check keeps a repeated size from being planned again, which would overwrite
            // plans that are still owned. A partition of 4 blocks gives 2 * 256 * 4 = 2048 points.
            if (!plans.count(size)) plans[size] = {DirectPlan(size, true), DirectPlan(size, false)};
        }
        assembly = fftwf_alloc_real(size_t(2 * n * s.ratio) + 2);
        work = fftwf_alloc_real(size_t(2 * n * s.ratio) + 2);
        for (auto& r : ring) r.assign(size_t(2 * s.ratio * n), 0.0f);
        history.assign(size_t(2 * n * (s.blockCount + 2)), 0.0f);
    }
    ~DirectConvolution() {
        for (auto& [size, p] : plans) {
            fftwf_destroy_plan(p.first);
            fftwf_destroy_plan(p.second);
        }
        fftwf_free(assembly);
        fftwf_free(work);
    }
    // Takes one block of n stereo frames and leaves the finished block in out. The input is stored
    // first, so the newest block is already in history when the partitions read it.
    void Process(const float* in) {
        const int32_t length = int32_t(history.size());
        for (int32_t i = 0; i < 2 * n; ++i) {
            history[size_t(write)] = in[i];
            if (++write >= length) write = 0;
        }
        const int32_t period = 2 * s.ratio, phase = counter % period;
        int32_t last = s.partitionCount;
        // During the first blockCount calls the partition index is capped by the number of earlier
        // blocks: the third call has done = 2 and goes no further than partition 2.
        if (done < s.blockCount) last = std::min(last, done);
        for (int32_t ch = 0; ch < 2; ++ch) {
            float* r = ring[ch].data();
            for (int32_t i = 0; i <= last; ++i) {
                const int32_t size = s.partSize[i];
                // A partition of size blocks runs once every size calls: size 4 runs at phases 0,
                // 4, 8 and so on. Size 0 must be tested first, as the remainder by zero is
                // undefined.
                if (size == 0 || phase % size != 0) continue;
                const int32_t span = n * size, points = 2 * span;
                // The input fills at most the first half. The zeros in the second half keep the
                // circular convolution from wrapping its tail onto the start, and slots skipped
                // below stay silent.
                std::memset(assembly, 0, size_t(points + 2) * sizeof(float));
                for (int32_t j = 0; j < size; ++j) {
                    // Slots run from oldest to newest: offset 4 and size 4 read the blocks 4, 3, 2
                    // and 1 back. A negative depth would be a block that has not arrived yet.
                    const int32_t depth = s.partOffset[i] - j;
                    if (depth < 0) continue;
                    // Depth 0 is the block just stored, 2 * n floats behind write. One wrap is
                    // enough because the history is longer than the greatest depth used.
                    int32_t pos = write - 2 * (depth + 1) * n;
                    if (pos < 0) pos += length;
                    for (int32_t k = 0; k < n; ++k) {
                        assembly[j * n + k] = history[size_t(pos + ch)];
                        pos += 2;
                        if (pos >= length) pos -= length;
                    }
                }
                // Spectra lie packed with points + 1 floats each, so partition i starts i floats
                // beyond its offset in whole blocks. With sizes 1, 1, 2 the third starts at 2 *
                // 512 + 2 = 1026, which is 2 * 513. The float left out is the imaginary part of
                // the last bin, zero for a real signal and put back below.
                std::memcpy(work, spectra[ch] + s.partOffset[i] * 2 * n + i, size_t(points + 1) * sizeof(float));
                work[points + 1] = 0.0f;
                const auto& p = plans[points];
                fftwf_execute_dft_r2c(p.first, assembly, reinterpret_cast<fftwf_complex*>(assembly));
                for (int32_t k = 0; k <= span; ++k) {
                    const float x = assembly[2 * k], y = assembly[2 * k + 1], c = work[2 * k], d = work[2 * k + 1];
                    assembly[2 * k] = x * c - y * d;
                    assembly[2 * k + 1] = x * d + y * c;
                }
                fftwf_execute_dft_c2r(p.second, reinterpret_cast<fftwf_complex*>(assembly), assembly);
                Scale(assembly, points);
                // Adds the result from the current block onward, wrapping at the ring's end. With
                // ratio 16, a result of 8192 values starting at phase 16 fills 4096 to 8191 and
                // then 0 to 4095.
                int32_t at = phase * n;
                for (int32_t k = 0; k < points; ++k) {
                    r[at] += assembly[k];
                    if (++at >= period * n) at = 0;
                }
            }
            // This block is complete only after the partitions above have been added. It is
            // cleared once copied, because the same place collects new output one period later.
            float* now = r + phase * n;
            for (int32_t k = 0; k < n; ++k) out[size_t(2 * k + ch)] = now[k];
            std::memset(now, 0, size_t(n) * sizeof(float));
        }
        ++done;
        ++counter;
    }
};

void BM_PartitionedConvolution65536(benchmark::State& state) {
    Rig r;
    for (auto _ : state) {
        // The state carries over between iterations and larger partitions run on some calls only,
        // so single calls differ in cost and the mean is what counts.
        r.rig.Process(r.in.data(), r.out.data());
        benchmark::DoNotOptimize(r.out[0]);
    }
}
void BM_PartitionedConvolution65536Direct(benchmark::State& state) {
    Rig r;
    // Declared after r, so it is destroyed before the rig whose spectra it points to.
    DirectConvolution d(r.rig);
    for (auto _ : state) {
        d.Process(r.in.data());
        benchmark::DoNotOptimize(d.out[0]);
    }
}
BENCHMARK(BM_PartitionedConvolution65536);
BENCHMARK(BM_PartitionedConvolution65536Direct);

// The hook takes no arguments, so the case passes its block size through this global.
int32_t g_PlayBlock = 512;
int32_t BenchPlayBlock() { return g_PlayBlock; }

void BM_OldDynamicsTenMinutes(benchmark::State& state) {
    const int32_t block = int32_t(state.range(0));
    const int64_t frames = int64_t(44100) * 600;
    g_PlayBlock = block;
    svc::dsphost::Patch().GetPlayBlockSize = BenchPlayBlock;  // the buffers are sized for the block
    const std::vector<float> signal = dsptest::RandomSignal(2 * 65536, 9, 0.9f);
    DynamicsRecord law;
    law.type = 1;
    law.thresholdDb = -12;
    law.ratio = 4;
    law.attackMs = 2;
    law.releaseMs = 60;
    int32_t lookAhead = 0;
    LookAheadLength(1, law.attackMs, law.releaseMs, 44100, 2, 12000, 0, &lookAhead, nullptr);
    double seconds = 0.0;
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh rig for each iteration, built with the timer paused, so no gain state carries
        // over. The signal has just 65536 frames, about 1.5 s, hence the cycling input.
        dsptest::DynamicsRig rig(signal, lookAhead, block, law);
        rig.input.cycle = true;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        int32_t done = 0;
        for (int64_t f = 0; f < frames; f += block) done += rig.Pull();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        // Each pull should add 1. The expected count rounds up because the last block may be
        // partial: 26,460,000 frames in blocks of 8000 are 3307.5, so 3308 pulls.
        if (done != int32_t((frames + block - 1) / block)) state.SkipWithError("a block was not processed");
        benchmark::DoNotOptimize(rig.out[0]);
    }
    // Mean seconds per run against 600 s of audio: 3 s would read as 0.5.
    state.counters["rt_percent"] = runs ? 100.0 * seconds / runs / 600.0 : 0.0;
    svc::dsphost::Patch().GetPlayBlockSize = nullptr;
}
BENCHMARK(BM_OldDynamicsTenMinutes)->Arg(512)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
