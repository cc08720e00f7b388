// The compressor's processing step (mode 7, -20 dB, ratio 2, 20 ms / 100 ms, undo step included,
// data on disk) over a file-backed stereo 16-bit project of 10 min against sox's "compand" with
// the same times and a 2:1 knee at -20 dB on the same data into a new file; and the multiband
// range form (four bands, quality 4, crossovers 150, 1500, 9000 Hz, each band 2:1 at -20 dB)
// against sox's "mcompand" with the same crossovers and laws; and the advanced dynamics block
// (RMS detection with look-ahead, the hard limiter, 512-frame float blocks) over the same data
// in memory against sox's "compand" with the same times. One run each.
// Argument: minutes (10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchWaveProject.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "edit/DynamicsProcess.h"
#include "edit/EffectProcess.h"
#include "edit/MultibandProcess.h"
#include "DSP/DspEngine.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "core/VPointer.h"

#include <algorithm>
#include <vector>

namespace {

// The advanced dynamics block over the project's first track read into memory as interleaved
// floats: the seconds of the blocks alone.
double AdvancedBlockSeconds(ProjektInfo* pi) {
    SampleInfo* t = FirstTrack(pi);
    if (!t) return -1;
    std::vector<float> data(size_t(t->si_Size));
    VPointer* v = CreateSamplePointer(t, 0, kVpRead, __FILE__, __LINE__, 0);
    if (!v) return -1;
    ReadSamplesFwd(v, data.data(), int32_t(data.size()));
    FreeVPointer(v, __FILE__, __LINE__);
    AdvancedDynamicsSettings s;
    s.typ = 7, s.center = -20, s.ratio = 2, s.attack = 20, s.release = 100, s.threshold = -100;
    s.comp_mode = 3, s.limit_thres = -1, s.time_mode = 2, s.rate = pi->pi_Rate;
    SetupDynamicsTimes(s);
    DynamicsState d;
    PublishDynamicsSettings(d, s, true);
    constexpr int32_t kFrames = 512;
    const int32_t lookAhead = 2 * 2000;  // values ahead of the block in the line
    std::vector<float> block(2 * kFrames);
    DelayLine line;
    line.start = data.data(), line.allocated = int32_t(data.size()), line.delay = lookAhead;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at + block.size() + size_t(lookAhead) < data.size(); at += block.size()) {
        line.read2 = int32_t(at);
        std::copy(data.begin() + int64_t(at), data.begin() + int64_t(at + block.size()), block.begin());
        ProcessDynamicsBlock(d, block.data(), kFrames, kMaxLookAhead, &line);
    }
    return BenchSeconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_dyn_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 2, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    const BenchSoxFiles files = CopyForSox(dir, pi, minutes);
    const std::string &copy = files.copy, &out = files.out;

    const double sox = TimeSox("'" + copy + "' '" + out + "' compand 0.02,0.1 -90,-90,-20,-20,0,-10 0 -90 0");
    DynamicsParams& r = CompressorRecord();
    r.mode = 7, r.threshold = -20, r.ratio = 2, r.attack = 20, r.release = 100, r.gate = -100, r.outputGain = 0;
    ContinueProcessing = 1;
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::unique_ptr<EffectProcessor> p(NewDynamicsProcessor(&r, false));
        RunEffectProcessing(pi, 4, 0, pi->pi_Length, kChannelsAll, p.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double ours = BenchSeconds(t0);

    const std::string band = "\"0.02,0.1 -90,-90,-20,-20,0,-10\" ";
    const double soxBands = TimeSox("'" + copy + "' '" + out + "' mcompand " + band + "150 " + band + "1500 " + band +
                                    "9000 " + band);
    MultibandWorking w;
    w.settings.Filtertype = 3, w.settings.Quality = 4;
    w.settings.Freq_1 = 150, w.settings.Freq_2 = 1500, w.settings.Freq_3 = 9000;
    w.settings.DisPrev = 1;
    for (DynamicsRecord& b : w.bands) b.type = 7, b.thresholdDb = -20, b.ratio = 2, b.attackMs = 20, b.releaseMs = 100;
    const auto t1 = std::chrono::steady_clock::now();
    {
        std::unique_ptr<EffectProcessor> p(NewMultibandProcessor(w));
        RunEffectProcessing(pi, 37, 0, pi->pi_Length, kChannelsAll, p.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double oursBands = BenchSeconds(t1);
    const double soxAdvanced = TimeSox("'" + copy + "' '" + out + "' compand 0.02,0.1 -90,-90,-20,-20,0,-10 0 -90 0.002");
    const double oursAdvanced = AdvancedBlockSeconds(pi);
    std::printf("%-14s %10s %10s %8s\n", "step", "ours s", "sox s", "ratio");
    std::printf("%-14s %10.3f %10.3f %8.2f\n", "compressor 7", ours, sox, ours / sox);
    std::printf("%-14s %10.3f %10.3f %8.2f\n", "multiband 4", oursBands, soxBands, oursBands / soxBands);
    std::printf("%-14s %10.3f %10.3f %8.2f\n", "advanced block", oursAdvanced, soxAdvanced, oursAdvanced / soxAdvanced);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
