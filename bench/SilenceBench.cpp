// Markers on silence and remove silence over 10 min of a file-backed stereo 16-bit project
// (songs of 20 s over a noise floor at -36 dB, 10 s gaps) against sox's silence effect removing
// the same silences from the same file. One run each. Argument: minutes (10).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchWaveProject.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/Silence.h"
#include "edit/WaveUndo.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The songs: the first 20 s of every 30 s get a tone over the noise.
void WriteSongs(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead | kVpWrite, "BENCH", __LINE__, 0);
    const int64_t frames = pi->pi_Length, rate = pi->pi_Rate;
    for (int64_t f = 0; f < frames; ++f) {
        const bool song = (f / rate) % 30 >= 5 && (f / rate) % 30 < 25;
        const float tone = song ? float(12000 * std::sin(2 * M_PI * 440.0 * double(f) / double(rate))) : 0.0f;
        for (int c = 0; c < 2; ++c) WriteSampleFwd(vp, PeekSample(vp) + tone);
    }
    FreeVPointer(vp, "BENCH", __LINE__);
    WriteAllPagesForProjekt(pi);
}

int CountMarkers(ProjektInfo* pi) {
    int n = 0;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_silence_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 64, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    WriteSongs(pi);
    // A loaded project has its overview.
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    WriteAllPagesForProjekt(pi);
    SampleInfo* si = FirstTrack(pi);
    const std::string copy = dir + "same.wav", out = dir + "out.wav";
    std::filesystem::copy_file(si->si_Extension->sie_Path, copy);
    std::printf("project: %d min stereo 16-bit, %.0f MB, file-backed\n", minutes, double(si->si_Size) * 2 / 1048576.0);

    auto t0 = std::chrono::steady_clock::now();
    if (std::system(("sox '" + copy + "' '" + out + "' silence 1 0.05 -30d -1 0.5 -30d 2>/dev/null").c_str()) != 0)
        return std::fprintf(stderr, "sox failed\n"), 1;
    const double sox = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    const int32_t markers = SetMarkersOnSilenceDb(pi, nullptr, nullptr, -30, 500, 0, 0, "", 0, 0, nullptr);
    const double onSilence = Seconds(t0);

    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    t0 = std::chrono::steady_clock::now();
    const int32_t pairs = RemoveSilenceRange(pi);
    WriteAllPagesForProjekt(pi);  // the undo copy on disk, as sox's result is
    const double remove = Seconds(t0);

    std::printf("%-18s %10s %10s %8s %8s\n", "operation", "ours s", "sox s", "ratio", "found");
    std::printf("%-18s %10.3f %10.3f %8.3f %8d\n", "markers on silence", onSilence, sox, onSilence / sox, markers);
    std::printf("%-18s %10.3f %10.3f %8.3f %8d%s\n", "remove silence", remove, sox, remove / sox, pairs,
                pi->pi_WaveUndoCount == 1 ? "" : "  (no undo step)");
    std::printf("markers in the project: %d\n", CountMarkers(pi));

    ClearUndoHistory(pi);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return onSilence <= sox && remove <= sox ? 0 : 2;
}
