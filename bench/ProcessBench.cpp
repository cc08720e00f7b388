// Normalising 10 min of a file-backed stereo 16-bit project (the peak, the undo step and the
// gain, written to the file) against sox --norm on the same data into a new file. One run each.
// Argument: minutes (10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchWaveProject.h"
#include "app/wiring/Wiring.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/Peak.h"
#include "edit/WaveUndo.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = StartBenchEngine("kor_process_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 3, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    SampleInfo* si = FirstTrack(pi);
    // A loaded project has its overview.
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    WriteAllPagesForProjekt(pi);
    const std::string src = si->si_Extension->sie_Path;
    const std::string copy = dir + "same.wav", out = dir + "out.wav";
    std::filesystem::copy_file(src, copy);
    std::printf("project: %d min stereo 16-bit, %.0f MB, file-backed\n", minutes, double(si->si_Size) * 2 / 1048576.0);

    auto t0 = std::chrono::steady_clock::now();
    if (std::system(("sox --norm '" + copy + "' '" + out + "' 2>/dev/null").c_str()) != 0)
        return std::fprintf(stderr, "sox failed\n"), 1;
    const double sox = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    const int32_t done = NormalizeWaveRange(pi, 0, pi->pi_Length, 1.0, 0);
    WriteAllPagesForProjekt(pi);  // in the file, as sox's result is
    const double ours = Seconds(t0);
    std::printf("%-10s %10s %10s %8s\n", "operation", "ours s", "sox s", "ratio");
    std::printf("%-10s %10.3f %10.3f %8.2f%s\n", "normalise", ours, sox, ours / sox,
                done && pi->pi_WaveUndoCount == 1 ? "" : "  (not done or no undo step)");

    ClearUndoHistory(pi);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return ours <= sox ? 0 : 2;
}
