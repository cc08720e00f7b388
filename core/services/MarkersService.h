#pragma once
// Service: Markers. Markers and ranges of projects and the marker, range and list chunks of sample
// files.
// Provider: range and marker lists
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
namespace plat {
struct MmioFile;
using MmioHandle = MmioFile*;
}

struct MarkersService {
    // Marker and range chunks written after the data of an open RIFF form. none: nothing written,
    // 1.
    int32_t (*WriteWaveMarkerChunks)(ProjektInfo* pi, plat::MmioFile* file, const char* path, int32_t flag) = nullptr;
    // Marker, range and INFO chunks of an open WAVE file. none: nothing read, 0.
    int32_t (*ReadWaveMarkerChunks)(ProjektInfo* pi, plat::MmioHandle file, const char* path) = nullptr;
    // Markers, ranges and INFO texts of the sample file itself. none: nothing.
    void (*ReadSampleFileMarkers)(ProjektInfo* pi, const char* samplePath) = nullptr;
    // The older take list, marker list and project settings after an older header. none: nothing.
    void (*ReadOlderProjectLists)(ProjektInfo* pi, plat::MmioHandle file, int32_t countOnly) = nullptr;
    // A range over the whole project, named "Take1", for broadcast data. none: nothing.
    void (*MakeTakeRange)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // Markers and ranges of one project into another. none: nothing copied.
    void (*CopyRangesAndMarkers)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    // Placing by time stamp: the mapped position, -1 none, below -1 place afterwards. none: -1.
    int32_t (*MapPositionByRangeTimeStamp)(ProjektInfo* wave, ProjektInfo* vip, int32_t position) = nullptr;
    // Places an object by the time stamp of its range afterwards. none: nothing.
    void (*PlaceObjectByTimeStamp)(ProjektInfo* vip, PlayListEntry* ple) = nullptr;
    // Position of the project's first time-stamped range plus the project's 64-bit time-stamp
    // origin, negative when it has none. none: INT64_MIN, unknown (the broadcast record's own
    // TimeReference is kept).
    int64_t (*TimeStampedPosition)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(MarkersService, markers)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::markers {
int32_t WriteWaveMarkerChunks(ProjektInfo* pi, plat::MmioFile* file, const char* path, int32_t flag);
int32_t ReadWaveMarkerChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path);
void ReadSampleFileMarkers(ProjektInfo* pi, const char* samplePath);
void ReadOlderProjectLists(ProjektInfo* pi, plat::MmioHandle file, int32_t countOnly);
void MakeTakeRange(ProjektInfo* pi, SampleInfo* si);
void CopyRangesAndMarkers(ProjektInfo* from, ProjektInfo* to);
int32_t MapPositionByRangeTimeStamp(ProjektInfo* wave, ProjektInfo* vip, int32_t position);
void PlaceObjectByTimeStamp(ProjektInfo* vip, PlayListEntry* ple);
int64_t TimeStampedPosition(ProjektInfo* pi);
}  // namespace svc::markers
