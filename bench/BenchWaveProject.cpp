/*
 * Sets up an engine in an empty temporary folder, fills a file-backed project with a repeatable
 * signal and times sox on the same audio. StartBenchEngine comes first: it returns the folder,
 * ending in '/', that the other functions take. The project's pages are written out before
 * CopyForSox copies the track's file by its path, so sox gets the samples the engine was given.
 */
#include "BenchWaveProject.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/wiring/Wiring.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/WindowsService.h"

std::string StartBenchEngine(const char* name) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/" + name + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("KORAVANT_CONFIG_DIR", dir.c_str(), 1);
    setenv("KORAVANT_DATA_DIR", dir.c_str(), 1);
    InitShadowFolder();
    CreateGlobalInfo();
    WireEngineTierProviders();
    svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
    return dir;
}

ProjektInfo* MakeBenchWaveProject(const std::string& dir, int32_t minutes, int32_t divisor, int32_t offset) {
    const int64_t rate = 44100, frames = rate * 60 * minutes;
    char name[kMaxPath] = "long.WAV", folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", dir.c_str());
    NewProjectParams np{};
    np.np_Length = frames;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkFile) | uint32_t(kSfWave) | uint32_t(kSfStereo);
    np.np_Tracks = 1;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = kProjektWave;
    np.np_Rate = int32_t(rate);
    ProjektInfo* pi = CreateProjekt(&np);
    if (!pi) return nullptr;
    SampleInfo* si = FirstTrack(pi);
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "BENCH", __LINE__, 0);
    uint32_t x = 1;
    for (int64_t i = 0; i < si->si_Size; ++i) {
        // Unsigned overflow wraps, so each run gives the same sequence. The first x is 1015568748
        // and its upper half 15496; with divisor 4 and offset 100 the integer division makes that
        // 3974.
        x = x * 1664525u + 1013904223u;
        WriteSampleFwd(vp, float(int16_t(x >> 16) / divisor + offset));
    }
    FreeVPointer(vp, "BENCH", __LINE__);
    WriteAllPagesForSI(pi, si, 1);
    return pi;
}

double BenchSeconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeSox(const std::string& args) {
    const auto t0 = std::chrono::steady_clock::now();
    // A shell splits args, so the caller quotes paths that hold spaces. The time includes starting
    // the shell and sox.
    if (std::system(("sox " + args + " 2>/dev/null").c_str()) != 0) return -1;
    return BenchSeconds(t0);
}

BenchSoxFiles CopyForSox(const std::string& dir, ProjektInfo* pi, int32_t minutes) {
    SampleInfo* si = FirstTrack(pi);
    const std::string src = si->si_Extension->sie_Path;
    BenchSoxFiles files{dir + "same.wav", dir + "out.wav"};
    // copy_file throws when same.wav already exists, so this works once per fresh folder.
    std::filesystem::copy_file(src, files.copy);
    std::printf("project: %d min stereo 16-bit, %.0f MB, file-backed\n", minutes, double(si->si_Size) * 2 / 1048576.0);
    return files;
}
