// The processing step of the offline effects over a file-backed stereo 16-bit project of 10 min
// (undo step included, data on disk), against sox applying the same gain to the same data into
// a new file; then remove DC offset (measure and take off) against sox's "dcshift" given the
// offset. One run each. Argument: minutes (10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "AudioEffects/EffectFactory.h"
#include "BenchWaveProject.h"
#include "app/wiring/Wiring.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/WindowsService.h"
#include "edit/EffectProcess.h"
#include "edit/WaveUndo.h"

namespace {

// Halves float blocks in place.
class Half : public CAudioEffect {
public:
    Half() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    int32_t GetTypeId() override { return 509; }
    int32_t CalcBlock(void* buffer, int32_t bytes) override {
        auto* f = static_cast<float*>(buffer);
        for (int32_t i = 0, n = bytes / 4; i < n; ++i) f[i] *= 0.5f;
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_effect_bench");
    RegisterAudioEffectType(509, [](int32_t) -> CAudioEffect* { return new Half(); });
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 2, 300);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    const BenchSoxFiles files = CopyForSox(dir, pi, minutes);
    const std::string &copy = files.copy, &out = files.out;

    const double soxGain = TimeSox("'" + copy + "' '" + out + "' vol 0.5");
    auto t0 = std::chrono::steady_clock::now();
    {
        FrameworkEffectProcessor gain(CreateAudioEffect(509, nullptr));
        RunEffectProcessing(pi, 2, 0, pi->pi_Length, kChannelsAll, &gain, EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double gain = BenchSeconds(t0);

    const double soxDc = TimeSox("'" + copy + "' '" + out + "' dcshift -0.0045");
    t0 = std::chrono::steady_clock::now();
    {
        std::unique_ptr<EffectProcessor> dc(MakeRemoveDcProcessor(RemoveDcValues{}));
        RunEffectProcessing(pi, 8, 0, pi->pi_Length, kChannelsAll, dc.get(), EffectRunTarget{});
        WriteAllPagesForProjekt(pi);
    }
    const double dc = BenchSeconds(t0);
    std::printf("%-12s %10s %10s %8s\n", "step", "ours s", "sox s", "ratio");
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "gain", gain, soxGain, gain / soxGain);
    std::printf("%-12s %10.3f %10.3f %8.2f\n", "remove DC", dc, soxDc, dc / soxDc);
    std::printf("undo steps: %d\n", int(pi->pi_WaveUndoCount));
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
