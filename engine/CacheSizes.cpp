/*
 * Turns cache size indexes into megabytes and derives the largest and default index from physical
 * memory.
 */
#include "engine/CacheSizes.h"

#include <algorithm>

#include "platform/base/SystemInfo.h"

namespace {
constexpr int32_t kMegabytes[kCacheSizeIndexes] = {2, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
}

int32_t CacheSizeMegabytes(int32_t index) { return kMegabytes[std::clamp(index, 0, kCacheSizeIndexes - 1)]; }

int32_t LargestCacheSizeIndexFor(int64_t physicalBytes) {
    if (physicalBytes <= 0) return 0;
    // The shift by 21 halves and converts to megabytes at once: 255 MB plus 1/128 gives 128, index
    // 12.
    const int64_t half = (physicalBytes + physicalBytes / 128) >> 21;
    for (int32_t i = 0; i < kCacheSizeIndexes; ++i)
        if (kMegabytes[i] >= half) return i;
    return kCacheSizeIndexes - 1;
}

int32_t LargestCacheSizeIndex() {
    static const int32_t largest = LargestCacheSizeIndexFor(plat::PhysicalMemoryBytes());
    return largest;
}

// With largest 14, tiers 1 to 3 get 8, 10 and 12: 32, 64 and 128 MB.
int32_t DefaultCacheSizeIndex(int32_t tier) {
    const int32_t largest = LargestCacheSizeIndex();
    switch (tier) {
    case 0: return 1;
    case 1: return std::max(0, largest - 6);
    case 2: return std::max(0, largest - 4);
    default: return std::max(0, largest - 2);
    }
}
