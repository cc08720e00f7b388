#pragma once
// Service: Read-ahead. The read-ahead cache of virtual projects and its buffers.
// Provider: read-ahead cache
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;

struct ReadAheadService {
    // Releases the read-ahead buffers and handles of a sample. none: nothing.
    void (*ReleaseSampleReadAhead)(SampleInfo* si) = nullptr;
    // The cache settings dialog changed a setting (kCacheSettingSizes, ReadSize, Preload,
    // ShowArea): the cache takes the settings at once, the sizes at its next start.
    // thread: ui. none: nothing, the cache takes the settings at its next start.
    void (*CacheSettingChanged)(int32_t which) = nullptr;
};
KOR_SERVICE(ReadAheadService, readahead)

enum : int32_t { kCacheSettingSizes = 1, kCacheSettingReadSize = 2, kCacheSettingPreload = 3, kCacheSettingShowArea = 4 };

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::readahead {
void ReleaseSampleReadAhead(SampleInfo* si);
void CacheSettingChanged(int32_t which);
}  // namespace svc::readahead
