#pragma once
// The sizes the read-ahead cache offers per track tier: megabytes by index (index 0 is shown as
// "cache off"), and the largest index this machine offers, half its physical memory. The
// settings layer takes its defaults from here and the settings dialog its limits.
// thread: any. Nothing here allocates.
#include <cstdint>

constexpr int32_t kCacheSizeIndexes = 15;
// Megabytes of an index (clamped into 0 .. 14).
int32_t CacheSizeMegabytes(int32_t index);
// The first index whose size reaches half of the given physical memory, at most 14.
int32_t LargestCacheSizeIndexFor(int64_t physicalBytes);
// The same for this machine, computed once.
int32_t LargestCacheSizeIndex();
// Default index of a tier: 0 up to 8 tracks, 1 up to 16, 2 up to 32, 3 more.
int32_t DefaultCacheSizeIndex(int32_t tier);
