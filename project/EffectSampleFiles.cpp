/*
 * Turns the path of a second audio file into an open wave project, and undoes the naming of
 * resampled copies. A request first looks for a project that is already open, then probes the
 * file's type through a short-lived handle, maps that type to a load mode and hands the path to
 * the loader. Messages appear only when the caller asks for a report.
 */
#include "project/EffectSampleFiles.h"

#include <cstdio>
#include <cstring>

#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/FileProbe.h"

namespace {

constexpr int32_t kStrFileNotFound = 151;
constexpr int32_t kStrWrongFormat = 21270;

// 0 means refused: OpenEffectSampleFile tests for it, so a type to be accepted must map to a
// nonzero mode.
int32_t LoadModeOf(int32_t code) {
    switch (code) {
    case kFtOldHdProjekt:
    case kFtHdProjektFile:
        return kLoadHdProjekt;
    case kFtOldRamProjekt:
    case kFtRamProjektFile:
        return kLoadRamProjekt;
    // The sample store opens 20- and 24-bit WAVEs in place as well (through a reader), so they
    // serve as samples like 16-bit and float ones.
    case kFtWave24Align6:
    case kFtWave24Align3:
    case kFtWave20Align6:
    case kFtWave20Align3:
    case kFtWave:
    case kFtAudioReader:
        return kLoadAudio;
    default:
        return 0;
    }
}

}  // namespace

ProjektInfo* OpenEffectSampleFile(const char* path, ProjektInfo* owner, int32_t report) {
    if (!path || !*path) return nullptr;
    char buffer[kMaxPath];
    // snprintf returns the length it wanted to write, so a path that would be cut is refused
    // instead of naming some other file.
    if (std::snprintf(buffer, sizeof buffer, "%s", path) >= int32_t(sizeof buffer)) return nullptr;
    const bool hasFolder = std::strchr(path, '/') != nullptr;
    if (ProjektInfo* open = hasFolder ? FindProject(nullptr, 1, 0, path) : FindProject(path, 1, 0, nullptr))
        if (open->pi_Kind == kProjektWave) return open;
    if (hasFolder && !plat::FileExists(path)) {
        if (report) ShowMessageId(kStrFileNotFound, kMbOk);
        return nullptr;
    }
    // Read access is all the probe needs: a sample on a read-only medium is still usable.
    plat::MmioHandle h = OpenMmioFile(buffer, kOfRead | kOfDenyNone, report);
    if (!h) return nullptr;
    const int32_t code = CheckFile(&h, buffer, 1);
    // The probe takes the handle by address, so it is tested again and closed only if still set.
    if (h) CloseMmioFile(h);
    const int32_t mode = LoadModeOf(code);
    if (!mode) {
        if (report) ShowMessageId(kStrWrongFormat, kMbOk);
        return nullptr;
    }
    std::snprintf(buffer, sizeof buffer, "%s", path);
    ProjektInfo* pi = LoadAudioFile(buffer, 0, mode, report, nullptr, owner, nullptr, 1);
    return pi && pi->pi_Kind == kProjektWave ? pi : nullptr;
}

bool StripResampleSuffix(char* path) {
    if (!path || !*path) return false;
    char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    const size_t stemLength = dot ? size_t(dot - name) : std::strlen(name);
    char* hash = nullptr;
    const char* khz = nullptr;
    for (size_t i = 0; i < stemLength; ++i) {
        if (name[i] == '#') hash = name + i;
        if (i + 3 <= stemLength && std::strncmp(name + i, "kHz", 3) == 0) khz = name + i;
    }
    if (!hash || !khz || khz <= hash) return false;
    // In "name#44kHz.wav" the '#' is at 4 and "kHz" at 7, so 2 characters lie between and
    // "name.wav" results. "a#kHz.wav" has none between and stays as it is.
    const ptrdiff_t between = khz - hash - 1;
    if (between < 1 || between > 3) return false;
    // The extension moves up to where the '#' stood.
    std::memmove(hash, name + stemLength, std::strlen(name + stemLength) + 1);
    return true;
}
