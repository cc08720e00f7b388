// Fuzz entry point of the ".vis" setup reader: whatever the file holds, the record read from it
// lies in the ranges the analyzers can take.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/VisuCommands.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kVis = "mem:/fuzz/setup.vis";

void Check(bool ok) {
    if (!ok) std::abort();
}

// Built at the first input and kept for the whole run, so all inputs share one application object.
CKor4App* App() {
    static CKor4App* app = [] {
        // Set before the constructor, which reads it; the final 0 keeps a platform already chosen
        // in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because Qt holds on to argc and argv for as long as the application lives.
        static int argc = 1;
        static char name[] = "fuzz_vis";
        static char* argv[] = {name, nullptr};
        return new CKor4App(argc, argv);
    }();
    return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CKor4App* app = App();
    // Clearing comes first because both returns below leave the input's file in place.
    plat::ClearMemoryFiles();
    plat::PutMemoryFile(kVis, data, size);
    VisuSettings v{};
    if (!ReadVisFile(app, kVis, &v)) return 0;
    const int32_t type = v.OsciType;
    Check(type >= 0 && type <= 9 && type != 5);
    Check(v.OsciPeakDecay >= 1 && v.OsciPeakHoldDownDecay >= 1);
    Check(v.OsciPeakMin <= 0 && v.OsciPeakMax <= 24);
    Check(v.OsciPeakHold >= -1);
    // The mask test passes only powers of two: 64 & 63 is 0, but 96 & 95 is 64.
    Check(v.OsciFftSize >= 64 && v.OsciFftSize <= 65536 && (v.OsciFftSize & (v.OsciFftSize - 1)) == 0);
    Check(v.OsciFftOverlap >= 0 && v.OsciFftOverlap < v.OsciFftSize);
    Check(v.OsciAnalyzerBands >= 5 && v.OsciAnalyzerBands <= 32768);
    Check(std::isfinite(v.OsciReferencePeak));
    // The search stops at the field's end, so an unterminated palette name aborts here.
    Check(std::memchr(v.OsciPalette, 0, sizeof v.OsciPalette) != nullptr);
    // A colour may use only its low 24 bits; 0x01000000 or a negative value aborts.
    for (int32_t c : {v.OsciGridColor, v.OsciWaveColor, v.OsciBackColor, v.OsciPeakColor0, v.OsciPeakColor1,
                      v.OsciPeakColor2, v.OsciRmsColor})
        Check((c & ~0xFFFFFF) == 0);
    return 0;
}
