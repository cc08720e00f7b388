// The noise reduction's processing step (N 4096, overlap "Normal", the medium broadband row,
// full reduction, undo step included, data on disk) over a file-backed stereo 16-bit project of
// 10 min with the profile of a 2 s noise sample (the first 2 s of the same data, opened as a
// sample), against sox's "noiseprof" of the same 2 s and "noisered" with it on the same data into
// a new file. Target: ours at most 1.0x sox (profile and reduction together on both sides).
// One run each. Argument: minutes (10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchWaveProject.h"
#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "edit/EffectProcess.h"
#include "platform/dsp/Fft.h"
#include "project/EffectSampleFiles.h"
#include "ui/spectral/NoiseReductionRun.h"

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_noisered_bench");
    plat::dsp::InitFft(true);
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 2, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    const BenchSoxFiles files = CopyForSox(dir, pi, minutes);
    const std::string noise = dir + "noise2s.wav", prof = dir + "noise.prof";
    if (TimeSox("'" + files.copy + "' '" + noise + "' trim 0 2") < 0) return std::fprintf(stderr, "no noise\n"), 1;

    const double soxProfile = TimeSox("'" + noise + "' -n noiseprof '" + prof + "'");
    const double soxReduce = TimeSox("-D '" + files.copy + "' '" + files.out + "' noisered '" + prof + "' 0.21");

    GlobalSpectralState& g = SpectralState();
    g.s.Resolution = 4096, g.s.Filter_Precision = 3;
    NoiseReductionState& s = NrState();
    NoiseReductionParams& p = NrParams();
    s.Strength = 4, s.StrengthFine = 0, p.Mix = 40, p.Smooth = 1, p.Attack = 1, p.Release = 10;
    ComputeAbsorptionFactor();
    if (!AllocNoiseReductionBuffers()) return std::fprintf(stderr, "no buffers\n"), 1;
    ProjektInfo* sample = OpenEffectSampleFile(noise.c_str(), nullptr, 1);
    if (!sample) return std::fprintf(stderr, "no noise sample\n"), 1;
    plat::dsp::PrepareFft(4096);
    const auto t0 = std::chrono::steady_clock::now();
    SetCurrentNoiseProject(sample);
    if (!RefreshNoiseProfiles(sample)) return std::fprintf(stderr, "no profile\n"), 1;
    const double oursProfile = BenchSeconds(t0);
    const auto t1 = std::chrono::steady_clock::now();
    {
        std::unique_ptr<EffectProcessor> proc(MakeNoiseReductionProcessor());
        if (!proc) return std::fprintf(stderr, "no processor\n"), 1;
        RunEffectProcessing(pi, kNoiseReductionEffect, 0, pi->pi_Length, kChannelsAll, proc.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double oursReduce = BenchSeconds(t1);
    if (pi->pi_WaveUndoCount != 1) return std::fprintf(stderr, "the step did not run\n"), 1;
    std::printf("%-16s %10s %10s %8s\n", "step", "ours s", "sox s", "ratio");
    std::printf("%-16s %10.3f %10.3f %8.2f\n", "profile 2 s", oursProfile, soxProfile, oursProfile / soxProfile);
    std::printf("%-16s %10.3f %10.3f %8.2f\n", "reduction", oursReduce, soxReduce, oursReduce / soxReduce);
    const double ours = oursProfile + oursReduce, sox = soxProfile + soxReduce;
    std::printf("%-16s %10.3f %10.3f %8.2f\n", "together", ours, sox, ours / sox);
    SetCurrentNoiseProject(nullptr);
    FreeNoiseReductionBuffers();
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
