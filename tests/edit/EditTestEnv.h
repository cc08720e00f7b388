#pragma once
// Support for the editing tests: wave projects made through the project lifecycle (RAM or
// WAV sample files in a private folder), their values read and written through cursors, and
// Escape pressed from a test after a number of page changes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/SampleCopy.h"
#include "project/WavTestEnv.h"

namespace edittest {

using wavtest::Track;
using wavtest::TrackValues;

inline void WriteValues(SampleInfo* si, int64_t at, const std::vector<float>& values) {
    if (values.empty()) return;
    VPointer* vp = CreateSamplePointer(si, uint32_t(at), kVpWrite, "TEST", __LINE__, 0);
    for (size_t i = 0; vp && i < values.size(); ++i) {
        vpdetail::Store(vp, values[i]);
        if (i + 1 < values.size()) SkipSampleFwd(vp);
    }
    FreeVPointer(vp, "TEST", __LINE__);
}

// Escape "pressed" at the n-th page change of any cursor while a cancellable copy runs.
struct EscapeAfter {
    static int32_t& Left() {
        static int32_t n = 0;
        return n;
    }
    explicit EscapeAfter(int32_t pageChanges) {
        Left() = pageChanges;
        ProgressCalls.CheckEscapeInCursor = [](VPointer*) {
            if (--Left() == 0) ContinueProcessing = 0;
        };
    }
    ~EscapeAfter() {
        ProgressCalls.CheckEscapeInCursor = nullptr;
        ResetEditFlags();
    }
};

struct Folder {
    std::string path = kortest::MakeTempFolder("koredit");
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace edittest
