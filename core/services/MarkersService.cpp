#include "core/services/MarkersService.h"

KOR_SERVICE_STORAGE(MarkersService, markers)

namespace svc::markers {

int32_t WriteWaveMarkerChunks(ProjektInfo* pi, plat::MmioFile* file, const char* path, int32_t flag) {
    if (auto* f = Provider().WriteWaveMarkerChunks) return f(pi, file, path, flag);
    return 1;
}

int32_t ReadWaveMarkerChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path) {
    if (auto* f = Provider().ReadWaveMarkerChunks) return f(pi, file, path);
    return 0;
}

void ReadSampleFileMarkers(ProjektInfo* pi, const char* samplePath) {
    if (auto* f = Provider().ReadSampleFileMarkers) f(pi, samplePath);
}

void ReadOlderProjectLists(ProjektInfo* pi, plat::MmioHandle file, int32_t countOnly) {
    if (auto* f = Provider().ReadOlderProjectLists) f(pi, file, countOnly);
}

void MakeTakeRange(ProjektInfo* pi, SampleInfo* si) {
    if (auto* f = Provider().MakeTakeRange) f(pi, si);
}

void CopyRangesAndMarkers(ProjektInfo* from, ProjektInfo* to) {
    if (auto* f = Provider().CopyRangesAndMarkers) f(from, to);
}

int32_t MapPositionByRangeTimeStamp(ProjektInfo* wave, ProjektInfo* vip, int32_t position) {
    if (auto* f = Provider().MapPositionByRangeTimeStamp) return f(wave, vip, position);
    return -1;
}

void PlaceObjectByTimeStamp(ProjektInfo* vip, PlayListEntry* ple) {
    if (auto* f = Provider().PlaceObjectByTimeStamp) f(vip, ple);
}

int64_t TimeStampedPosition(ProjektInfo* pi) {
    if (auto* f = Provider().TimeStampedPosition) return f(pi);
    return INT64_MIN;
}

}  // namespace svc::markers
