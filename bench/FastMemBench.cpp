/*
 * Times FastMemCopy and FastMemZero beside memcpy and memset, so the project's routines can be
 * read against the C library's at equal sizes. The two benchmarks of a pair have the same body
 * apart from the call under test. SizeArgs hands all four the same sizes, and the byte totals they
 * report turn the times into rates.
 */
#include "core/FastMem.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void SizeArgs(benchmark::internal::Benchmark* b) {
    // The list is in KiB while Arg takes bytes: 4 becomes 4096 and 16384 becomes 16777216, which
    // range(0) hands back.
    for (int64_t kb : {4, 64, 1024, 16384})
        b->Arg(kb * 1024);
}

void BM_FastMemCopy(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    // Filling both buffers here touches their pages before the loop, so first-use page faults stay
    // out of the timing.
    std::vector<char> src(n, 'a'), dst(n, 'b');
    for (auto _ : state) {
        FastMemCopy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<char> src(n, 'a'), dst(n, 'b');
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FastMemZero(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<char> dst(n, 'b');
    for (auto _ : state) {
        FastMemZero(dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memset(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<char> dst(n, 'b');
    for (auto _ : state) {
        std::memset(dst.data(), 0, n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FastMemCopy)->Apply(SizeArgs);
BENCHMARK(BM_Memcpy)->Apply(SizeArgs);
BENCHMARK(BM_FastMemZero)->Apply(SizeArgs);
BENCHMARK(BM_Memset)->Apply(SizeArgs);

} // namespace

BENCHMARK_MAIN();
