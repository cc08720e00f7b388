/*
 * Keeps the current dither mode, its noise table and the per-channel shaping objects in step.
 * FillDitherTable fixes the mode that CreateExportDither later reads, so it has to run first. The
 * caller's slots own the objects until FreeExportDither empties them.
 */
#include "media/ExportDither.h"

#include <algorithm>
#include <new>

#include "engine/devices/EngineState.h"
#include "engine/devices/SampleConvert.h"

double LimitDitherDepth(double bits) {
    if (!(bits >= 0.0)) return 0.0;  // NaN too
    return std::min(bits, 16.0);
}

void FillDitherTable(int32_t mode, double bits) {
    DitherMode = mode >= kDitherNone && mode <= kDitherShaped3 ? mode : kDitherTriangular;
    FillDitherNoiseTable(DitherMode, LimitDitherDepth(bits));
}

void SetDitherOptions(int32_t mode, double bits) {
    FillDitherTable(mode, bits);
    // Reads DitherMode back instead of storing the argument, so an out-of-range request is kept as
    // the fallback in use.
    PlaySettings.DitherFlags = DitherMode;
    PlaySettings.DitherBits = LimitDitherDepth(bits);
}

namespace {
void SetUpSlot(CPOWrDither** slot, int32_t bits, int32_t rate) {
    if (!slot) return;
    if (!*slot) *slot = new (std::nothrow) CPOWrDither(EngineRandom());
    if (!*slot) return;
    // Mode 5 passes 5 - 3 = 2 here.
    if ((*slot)->Setup(bits, DitherMode - 3, rate) != 0) {
        delete *slot;
        *slot = nullptr;
        return;
    }
    (*slot)->Reset();
}
}  // namespace

void CreateExportDither(int32_t bits, int32_t rate, CPOWrDither** first, CPOWrDither** second) {
    if (DitherMode < kDitherShaped1 || DitherMode > kDitherShaped3) return;
    SetUpSlot(first, bits, rate);
    SetUpSlot(second, bits, rate);
}

void FreeExportDither(CPOWrDither** first, CPOWrDither** second) {
    for (CPOWrDither** slot : {first, second}) {
        if (!slot) continue;
        delete *slot;
        *slot = nullptr;
    }
}
