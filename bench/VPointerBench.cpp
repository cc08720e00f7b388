// Sequential reading and writing through a sample cursor over a file-backed 16-bit stereo
// sample of 64 MB (1024 blocks, far more than the page cache holds), against a plain memcpy
// of the same number of bytes in the same run. The counter vs_memcpy is the cursor's
// throughput divided by memcpy's; the target for reading in runs is at least 0.25.
// Value by value, the sum in two float chains bounds the figure by itself (each addition
// waits for the one before): BM_ArraySumFwd is that loop over plain memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"

namespace {

// Streams one large sample through a cursor and sets the speed against a memory copy. Sample
// builds the file and its records on first use, and the three cursor benchmarks share them. Each
// benchmark adds up its own seconds over the iterations and hands them to ReportRatio, which
// divides by the speed that BM_Memcpy64MB left in a global. The copy therefore has to run first,
// and the writer comes last because it overwrites the shared file.
constexpr int64_t kDataBytes = int64_t(64) << 20;
// Single 16-bit values, both channels counted: 33,554,432 values, or 16,777,216 stereo frames.
constexpr int64_t kValues = kDataBytes / 2;

// Stays 0 until the copy has run; ReportRatio then leaves its counter out instead of dividing by
// zero.
double g_MemcpyBytesPerSecond = 0;

// A sample put together by hand: a raw file without a header, a SampleInfo, and one block record
// for each stretch of the file. The object owns the temporary folder and removes it when the
// program ends.
struct BenchSample {
    SampleInfo* si = nullptr;
    std::string folder;
    std::string path;

    BenchSample() {
        std::string templ = plat::TempFolder() + "korbench-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        folder = templ + "/";
        setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
        if (!Global) CreateGlobalInfo();
        // Global has to exist before the limit can be set. With 15 pages for 1024 blocks a
        // sequential pass has to keep replacing pages, so the file access is part of what is
        // measured.
        Global->sb_MaxPages = 15;  // the program's default
        path = folder + "bench.raw";
        {
            // The inner scope ends the writer's life before the same path is opened again below.
            plat::RawFile f;
            f.Open(path.c_str(), plat::RawFile::kWrite, true, true);
            std::vector<int16_t> chunk(kBlockBytes / 2);
            // The product is cut to 16 bits and so runs through positive and negative values: i =
            // 2521 gives 32,773, stored as -32,763.
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = int16_t(i * 13);
            for (int64_t at = 0; at < kDataBytes; at += kBlockBytes) f.Write(chunk.data(), kBlockBytes);
        }
        si = static_cast<SampleInfo*>(MyGlobalAlloc(int32_t(sizeof(SampleInfo)), 8));
        ListInit(&si->si_BlockList, &si->si_Blocks);
        ListInit(&si->si_VPList, &si->si_VPointers);
        SetSampleFormat(si, 16, 2);
        // Counted in values, not in frames, the same unit as be_Start and be_End below.
        si->si_Size = kValues;
        si->si_Channels = 2;
        si->si_Format = kSfFile | kSfStereo;
        auto* ext = static_cast<SIExtension*>(MyGlobalAlloc(int32_t(sizeof(SIExtension)), 9));
        std::snprintf(ext->sie_Path, sizeof ext->sie_Path, "%s", path.c_str());
        ext->FilePointer = plat::MmioOpen(ext->sie_Path, plat::kMmioReadWrite);
        si->si_Extension = ext;
        for (int64_t at = 0; at < kDataBytes; at += kBlockBytes) {
            BlockEntry* be = CreateBlockEntry();
            // Clears the whole record, so it has to come before the fields are filled and before
            // the record is linked into the list.
            std::memset(be, 0, sizeof *be);
            be->be_Bytes = kBlockBytes;
            // Start and end count values and the physical positions count bytes; both ranges
            // exclude their end. With 64 KB blocks the second one covers values 32,768 to 65,536
            // and bytes 65,536 to 131,072. Each block begins where the last one ended, so the list
            // has no gaps.
            be->be_Start = int32_t(at / 2);
            be->be_End = int32_t((at + kBlockBytes) / 2);
            be->be_PhysStart = at;
            be->be_PhysEnd = at + kBlockBytes;
            ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
        }
    }
    ~BenchSample() {
        // Changed pages are written and all pages released while the file is still open; only then
        // is it closed and deleted. rmdir removes only an empty folder, hence the log is deleted
        // as well.
        WriteAllPagesForSI(nullptr, si, 0);
        FreeAllPagesForSI(si);
        plat::MmioClose(si->si_Extension->FilePointer);
        plat::DeleteFile(path.c_str());
        plat::DeleteFile((folder + "Crash.log").c_str());
        rmdir(folder.c_str());
    }
};

// The benchmarks call this before their loops, so writing the 64 MB file is never part of a timed
// span.
BenchSample& Sample() {
    static BenchSample sample;
    return sample;
}

// seconds is the sum over all iterations, not the time of one. Three passes in 0.3 s are 192 MB,
// or 640 MB/s; against a memcpy of 2560 MB/s the counter shows 0.25.
void ReportRatio(benchmark::State& state, double seconds) {
    const double bytesPerSecond = double(kDataBytes) * double(state.iterations()) / seconds;
    if (g_MemcpyBytesPerSecond > 0) state.counters["vs_memcpy"] = bytesPerSecond / g_MemcpyBytesPerSecond;
}

void BM_Memcpy64MB(benchmark::State& state) {
    // Filling both buffers touches their memory beforehand, so the first timed copy does not pay
    // for mapping it.
    std::vector<uint8_t> source(size_t(kDataBytes), 1), target(size_t(kDataBytes), 2);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), size_t(kDataBytes));
        // This and the next line make the compiler treat the target as read, so that it cannot
        // drop the copy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Overwritten by each call of the benchmark, so the last one made, normally the longest, is
    // what the others are compared with.
    g_MemcpyBytesPerSecond = double(kDataBytes) * double(state.iterations()) / seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

void BM_CursorReadFwd(benchmark::State& state) {
    SampleInfo* si = Sample().si;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Making and freeing the cursor is inside the timed span, here and in the other cursor
        // benchmarks.
        VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        float a = 0, b = 0;
        for (int64_t i = 0; i < kValues; i += 2) {
            // The cursor moves on by one value per call, so a sums the left channel and b the
            // right.
            a += ReadSampleFwd(vp);
            b += ReadSampleFwd(vp);
        }
        FreeVPointer(vp, __FILE__, __LINE__);
        benchmark::DoNotOptimize(a + b);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ReportRatio(state, seconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

// Runs of 4096 values, summed in eight independent lanes so that the sum does not hide
// the cursor.
void BM_CursorReadRuns(benchmark::State& state) {
    SampleInfo* si = Sample().si;
    constexpr int32_t kRun = 4096;
    std::vector<float> run(kRun);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
        float lane[8] = {};
        // The sample is exactly 8192 runs long, so no shorter run is left over at the end. Another
        // size or run length must keep this, and a run must stay a multiple of the eight lanes.
        for (int64_t i = 0; i < kValues; i += kRun) {
            ReadSamplesFwd(vp, run.data(), kRun);
            for (int32_t k = 0; k < kRun; k += 8)
                for (int32_t j = 0; j < 8; ++j) lane[j] += run[size_t(k + j)];
        }
        FreeVPointer(vp, __FILE__, __LINE__);
        benchmark::DoNotOptimize(lane);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ReportRatio(state, seconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

// The consumer of BM_CursorReadFwd over plain memory: no cursor, no file.
void BM_ArraySumFwd(benchmark::State& state) {
    std::vector<int16_t> values(static_cast<size_t>(kValues));
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i * 13);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        float a = 0, b = 0;
        for (size_t i = 0; i < values.size(); i += 2) {
            // Two chains, as in BM_CursorReadFwd; the comparison holds only while both loops do
            // the same sums.
            a += float(values[i]);
            b += float(values[i + 1]);
        }
        benchmark::DoNotOptimize(a + b);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ReportRatio(state, seconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

void BM_CursorWriteFwd(benchmark::State& state) {
    SampleInfo* si = Sample().si;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        VPointer* vp = CreateShortPointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
        float v = 0;
        for (int64_t i = 0; i < kValues; ++i) {
            WriteSampleFwd(vp, v);
            // A ramp that stays within 16 bits: it climbs from 0 to 30,000, drops to -30,000 with
            // the next value and climbs again.
            v = v < 30000.0f ? v + 1.0f : -30000.0f;
        }
        FreeVPointer(vp, __FILE__, __LINE__);
        WriteAllPagesForSI(nullptr, si, 0);  // the pages still dirty count too
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ReportRatio(state, seconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

// memcpy first: the cursor figures are given relative to it.
BENCHMARK(BM_Memcpy64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorReadFwd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorReadRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySumFwd)->Unit(benchmark::kMillisecond);
// Runs after the readers, which therefore still find the pattern the sample was made with.
BENCHMARK(BM_CursorWriteFwd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
