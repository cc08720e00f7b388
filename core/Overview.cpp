#include "core/Overview.h"

int32_t PeakOf16BitBlock(const int16_t* buffer, int32_t n) {
    int32_t lo = 32767;
    int32_t hi = -32768;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = buffer[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const int32_t negMin = lo == -32768 ? 32767 : -lo;
    return hi > negMin ? hi : negMin;
}
