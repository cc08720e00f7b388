// The parametric equalizer's processing step (four peaks, undo step included, data on disk) over
// a file-backed stereo 16-bit project of 10 min against sox's "equalizer" four times on the same
// data into a new file; then the waveform generator's 1000 Hz sine over the whole project against
// "sox -n ... synth ... sine 1000" of the same length. Between them, the echo's processing
// step in "1 Delay" (300 ms) against sox's "echo", and in "Hall" against sox's "reverb". One run
// each. Argument: minutes (10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchWaveProject.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "DSP/echo/EchoEngine.h"
#include "core/RtRecords.h"
#include "edit/EchoProcess.h"
#include "edit/EffectProcess.h"
#include "edit/EqProcess.h"
#include "edit/Generator.h"
#include "edit/ParaEq.h"

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_eq_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 2, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    const BenchSoxFiles files = CopyForSox(dir, pi, minutes);
    const std::string &copy = files.copy, &out = files.out;

    struct Band {
        float f, q, gain;
    };
    const Band bands[4] = {{100, 2, 6}, {1000, 2, -6}, {4000, 3, 4}, {12000, 2, -8}};
    ParaEqValues v = DefaultParaEqValues();
    std::string effects;
    for (int i = 0; i < 4; ++i) {
        v.bands[i] = EqBand{bands[i].gain, bands[i].f, bands[i].q, 0};
        const double width = bands[i].f / bands[i].q * (bands[i].gain > 0 ? 1 : 2);  // f / Q, doubled for a cut
        effects += " equalizer " + std::to_string(bands[i].f) + " " + std::to_string(width) + "h " +
                   std::to_string(bands[i].gain);
    }
    const double soxEq = TimeSox("'" + copy + "' '" + out + "'" + effects);
    auto t0 = std::chrono::steady_clock::now();
    {
        DesignParaEqTable(v, pi->pi_Rate, nullptr);
        std::unique_ptr<EffectProcessor> eq(NewEqTableProcessor());
        RunEffectProcessing(pi, 2, 0, pi->pi_Length, kChannelsAll, eq.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double ours = BenchSeconds(t0);

    // The echo as its dialog leaves it for OK: the preview block's records, a float line.
    auto echoRun = [&](const EchoValues& e) {
        TrackRtBlock& b = EchoPreviewBlock();
        EchoValuesToRecords(e, &b.tr_Echo, &b.tr_Reverb);
        SetupEchoDelayLine(&b.tr_Echo, float(e.feedbackPct) * 0.01f, kEchoSizeFloat);
        if (e.mode == 4) BuildReverb(&b.tr_Reverb, kEchoSizeFloat);
        const auto t = std::chrono::steady_clock::now();
        std::unique_ptr<EffectProcessor> p(NewEchoProcessor());
        RunEffectProcessing(pi, kEchoEffectNumber, 0, pi->pi_Length, kChannelsAll, p.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
        return BenchSeconds(t);
    };
    EchoValues single;
    single.mode = 0, single.delayMs = 300, single.feedbackPct = 50, single.wetPct = 100, single.dryPct = 100;
    const double soxEcho = TimeSox("'" + copy + "' '" + out + "' echo 0.8 0.9 300 0.5");
    const double echo = echoRun(single);
    EchoValues hall;
    hall.mode = 4, hall.delayMs = 1500, hall.feedbackPct = 30, hall.wetPct = 30, hall.dryPct = 100;
    const double soxReverb = TimeSox("'" + copy + "' '" + out + "' reverb");
    const double reverb = echoRun(hall);

    const double soxSine = TimeSox("-n -r 44100 -c 2 -b 16 '" + out + "' synth " + std::to_string(minutes * 60) + " sine 1000");
    t0 = std::chrono::steady_clock::now();
    FillAllChannels(pi, kWaveSine, 1000.0, 0);
    WriteAllPagesForProjekt(pi);
    const double sine = BenchSeconds(t0);

    std::printf("%-12s %10s %10s %8s\n", "step", "ours s", "sox s", "ratio");
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "EQ 4 peaks", ours, soxEq, ours / soxEq);
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "echo 300 ms", echo, soxEcho, echo / soxEcho);
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "hall", reverb, soxReverb, reverb / soxReverb);
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "sine 1 kHz", sine, soxSine, sine / soxSine);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
