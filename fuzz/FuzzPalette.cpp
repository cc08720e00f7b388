// Fuzz entry point of the analyzer palettes: the input is a ".pal" text. Whatever is read fills
// exactly the entries asked for, for every stretch factor the windows use. The lines are read
// once and stretched by each factor, as a palette read for one factor is.
#include <cstdint>
#include <cstdlib>

#include "analysis/engine/VisuScales.h"
#include "fuzz/FuzzSupport.h"

namespace {

KOR_UNTRACED void CheckColours(const uint32_t* colours, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (colours[i] > 0xFFFFFFu) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    uint32_t lines[256];
    const int32_t read = ReadVisuPaletteLines(text, size, lines);
    if (read < 0 || read > 256) std::abort();
    CheckColours(lines, size_t(read));
    for (float factor : {0.1f, 1.0f, 1.111f, 2.0f, 10.0f}) {
        // A guard entry on either side: nothing is written outside the colours.
        uint32_t colours[258];
        colours[0] = colours[257] = 0xDEADBEEFu;
        if (!StretchVisuPalette(lines, read, colours + 1, 256, factor)) std::abort();
        if (colours[0] != 0xDEADBEEFu || colours[257] != 0xDEADBEEFu || colours[1] != 0) std::abort();
        CheckColours(colours + 1, 256);
    }
    return 0;
}
