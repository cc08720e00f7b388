// Fuzz entry point of the analyzer palettes: the input is a ".pal" text. Whatever is read fills
// exactly the entries asked for, for every stretch factor the windows use.
#include <cstdint>
#include <cstdlib>

#include "analysis/engine/VisuScales.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (float factor : {0.1f, 1.0f, 1.111f, 2.0f, 10.0f}) {
        // A guard entry on either side: nothing is written outside the colours.
        uint32_t colours[258];
        colours[0] = colours[257] = 0xDEADBEEFu;
        if (!ParseVisuPalette(text, size, colours + 1, 256, factor)) std::abort();
        if (colours[0] != 0xDEADBEEFu || colours[257] != 0xDEADBEEFu || colours[1] != 0) std::abort();
        for (int i = 1; i <= 256; ++i)
            if (colours[i] > 0xFFFFFFu) std::abort();
    }
    return 0;
}
