// The cost of taking and releasing a critical section on one thread, uncontended (the render's
// usual case): CriticalSection, whose Enter and Leave are calls into platform/base, beside the
// standard recursive mutex inlined at the call site as the class once had it. The counter
// vs_inline is the section's time per pair divided by the inlined mutex's (thread CPU time);
// the target is at most 1.5.
#include <benchmark/benchmark.h>

#include <mutex>
#include <time.h>

#include "platform/base/Thread.h"

namespace {

double g_InlineNsPerPair = 0;

// Thread CPU time, so that a busy machine's preemptions do not enter the ratio.
double ThreadNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

template <typename Pair>
double NsPerPair(benchmark::State& state, Pair pair) {
    const double t0 = ThreadNs();
    for (auto _ : state) pair();
    const double ns = ThreadNs() - t0;
    return state.iterations() ? ns / double(state.iterations()) : 0;
}

void ReportRatio(benchmark::State& state, double ns) {
    if (g_InlineNsPerPair > 0) state.counters["vs_inline"] = ns / g_InlineNsPerPair;
}

void BM_InlineRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    g_InlineNsPerPair = NsPerPair(state, [&] {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    });
}

void BM_CriticalSection(benchmark::State& state) {
    plat::CriticalSection cs;
    ReportRatio(state, NsPerPair(state, [&] {
        cs.Enter();
        benchmark::ClobberMemory();
        cs.Leave();
    }));
}

// A level taken again by its owner, as the program locks do when a caller already holds them.
void BM_CriticalSectionNested(benchmark::State& state) {
    plat::CriticalSection cs;
    cs.Enter();
    ReportRatio(state, NsPerPair(state, [&] {
        cs.Enter();
        benchmark::ClobberMemory();
        cs.Leave();
    }));
    cs.Leave();
}

} // namespace

BENCHMARK(BM_InlineRecursiveMutex);
BENCHMARK(BM_CriticalSection);
BENCHMARK(BM_CriticalSectionNested);

BENCHMARK_MAIN();
