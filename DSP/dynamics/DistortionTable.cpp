#include "DSP/dynamics/DistortionTable.h"

#include <algorithm>
#include <cmath>

#include "core/Memory.h"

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
            table[i] = int16_t(std::min(std::trunc(i * s), 32767.0));
        for (; i < kDistortionEntries; ++i) {
            const double v = knee + (i - h) * (1.0 - w) + w * 32700.0 * (std::sqrt((i - h) / (32768.0 - h) + 0.01) - 0.1);
            table[i] = int16_t(std::clamp(std::trunc(v), 0.0, 32767.0));
        }
    } else {
        const double w = -distortion / 100.0;
        for (int32_t i = 0; i < kDistortionEntries; ++i) {
            const double x = i / 32768.0;
            table[i] = int16_t(std::clamp(std::trunc(i * (1.0 - w) + w * 32768.0 * x * x), 0.0, 32767.0));
        }
    }
    return table;
}

void FreeDistortionCurve(int16_t* table) {
    if (table) MyGlobalFree(table, kDistortionTableBytes, kDistortionMemType);
}
