#include "DSP/dynamics/DistortionTable.h"

#include <cmath>

#include "core/Memory.h"

namespace {

// int16_t(clamp(trunc(v), 0, 32767)) without the library's trunc call or a branch per entry
// (which the fuzz builds would count): within the bounds the conversion truncates as trunc does,
// and a v in (-1, 0), truncated to -0, is held at 0 either way.
int16_t TableEntry(double v) { return int16_t(int32_t(std::fmin(std::fmax(v, 0.0), 32767.0))); }

}  // namespace

int16_t* BuildDistortionTable(int32_t distortion, int32_t levelDb, int16_t* table) {
    if (distortion == 0) {
        FreeDistortionCurve(table);
        return nullptr;
    }
    // Every entry is written below: nothing to clear first.
    if (!table) table = static_cast<int16_t*>(MyGlobalAllocUnfilled(kDistortionTableBytes, kDistortionMemType));
    if (!table) return nullptr;
    if (distortion > 0) {
        const double s = std::pow(10.0, distortion / 100.0);
        const double knee = 32768.0 * std::pow(10.0, levelDb / 20.0);
        const double w = distortion / 100.0;
        double h = knee / s;
        if (h > 32767.0 || h < 0.0) h = 23767.0;
        int32_t i = 0;
        for (; i < kDistortionEntries && double(i) < h; ++i)
            table[i] = TableEntry(i * s);
        for (; i < kDistortionEntries; ++i) {
            const double v = knee + (i - h) * (1.0 - w) + w * 32700.0 * (std::sqrt((i - h) / (32768.0 - h) + 0.01) - 0.1);
            table[i] = TableEntry(v);
        }
    } else {
        const double w = -distortion / 100.0;
        for (int32_t i = 0; i < kDistortionEntries; ++i) {
            const double x = i / 32768.0;
            table[i] = TableEntry(i * (1.0 - w) + w * 32768.0 * x * x);
        }
    }
    return table;
}

void FreeDistortionCurve(int16_t* table) {
    if (table) MyGlobalFree(table, kDistortionTableBytes, kDistortionMemType);
}
