// Cut, paste and delete of 10 s in a file-backed stereo 16-bit project of 60 min, against
// sox making the same edit into a new file from the same data; then undo and redo steps in a
// row. One run each (the page cache starts cold for every file). Arguments: minutes (60),
// undo steps (100).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
#include "edit/Clip.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "project/SpecialProjects.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs sox through the shell and returns the wall time, or -1 if it fails. Its messages are
// discarded, so a negative time and ratio in the table are the only sign of a failure.
double Sox(const std::string& args) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(("sox " + args + " 2>/dev/null").c_str()) != 0) return -1;
    return Seconds(t0);
}

template <class F>
double Time(ProjektInfo* pi, F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    WriteAllPagesForProjekt(pi);  // the edit is in the file, as sox's is
    return Seconds(t0);
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::string dir = StartBenchEngine("kor_edit_bench");
    ProjektInfo* pi = MakeBenchWaveProject(dir, minutes, 1, 0);
    if (!pi) return std::fprintf(stderr, "no project\n"), 1;
    SampleInfo* si = FirstTrack(pi);
    const std::string src = si->si_Extension->sie_Path;
    // The names are appended directly, so dir has to end with a separator.
    const std::string copy = dir + "same.wav", out = dir + "out.wav", clip = dir + "clip.wav";
    // Sox reads this copy, taken before the first edit, while the engine works on the original.
    std::filesystem::copy_file(src, copy);
    // The middle in seconds, half of minutes * 60: 60 minutes give 1800.
    const double mid = double(minutes) * 30.0;
    std::printf("project: %d min stereo 16-bit, %.0f MB, file-backed\n", minutes,
                double(si->si_Size) * 2 / 1048576.0);

    // Keeps 0 to mid, drops everything up to mid + 10 and keeps the rest; the equals signs mark
    // positions counted from the start.
    const double soxCut = Sox("'" + copy + "' '" + out + "' trim 0 =" + std::to_string(mid) + " =" +
                              std::to_string(mid + 10));
    // Prepares the 10 s that the paste inserts; its time is not counted.
    Sox("'" + copy + "' '" + clip + "' trim " + std::to_string(mid) + " 10");
    // Joins three inputs in order: the part before mid, the clip, and the part from mid on.
    const double soxPaste = Sox("'|sox \"" + copy + "\" -p trim 0 =" + std::to_string(mid) + "' '" + clip +
                                "' '|sox \"" + copy + "\" -p trim " + std::to_string(mid) + "' '" + out + "'");
    // Without a clipboard, cut and delete give sox the same output file, so one measurement serves
    // both.
    const double soxDelete = soxCut;

    const int64_t rate = pi->pi_Rate;
    // In sample frames. rate is 64-bit, so the product is formed in 64 bits before it is narrowed.
    const int32_t at = int32_t(rate * 60 * minutes / 2), len = int32_t(rate * 10);
    // The order of the three edits matters: the cut fills the clip, the paste puts it back at the
    // same place, and the delete then finds a project of the original length.
    pi->pi_RangeInfo.ri_Left = at, pi->pi_RangeInfo.ri_Right = at + len;
    const double cut = Time(pi, [&] { CutToClip(pi, 0); });
    // An empty range marks the insertion point, so the paste replaces nothing.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = at;
    const double paste = Time(pi, [&] { PasteClip(pi, 1, 0, 1); });
    pi->pi_RangeInfo.ri_Left = at, pi->pi_RangeInfo.ri_Right = at + len;
    const double del = Time(pi, [&] { DeleteRange(pi, 21378, 0); });
    std::printf("%-8s %10s %10s %8s\n", "edit", "ours s", "sox s", "ratio");
    std::printf("%-8s %10.3f %10.3f %8.2f\n", "cut", cut, soxCut, cut / soxCut);
    std::printf("%-8s %10.3f %10.3f %8.2f\n", "paste", paste, soxPaste, paste / soxPaste);
    std::printf("%-8s %10.3f %10.3f %8.2f\n", "delete", del, soxDelete, del / soxDelete);

    // Undo and Redo alternately over the delete, the paste and the cut.
    const auto t0 = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < steps; ++i) {
        // Three undos, then three redos, matching the three edits: i = 0 to 2 undo, 3 to 5 redo, 6
        // to 8 undo again.
        const bool undo = (i / 3) % 2 == 0;
        done += undo ? UndoHistUndo(pi) : UndoHistRedo(pi);
    }
    // The page writes for the whole series are included in the time per step.
    WriteAllPagesForProjekt(pi);
    std::printf("%d undo/redo steps (%d applied): %.3f s per step\n", steps, done, Seconds(t0) / steps);

    // The clip project and then the edited one are closed before the directory with the bench's
    // files is removed.
    if (ProjektInfo* c = GetClipProject(1)) CloseProjectDeleteFiles(c);
    ClearUndoHistory(pi);
    DeleteProjekt(pi);
    std::filesystem::remove_all(dir);
    return 0;
}
