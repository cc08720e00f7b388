#include "core/services/ReadAheadService.h"

KOR_SERVICE_STORAGE(ReadAheadService, readahead)

namespace svc::readahead {

void ReleaseSampleReadAhead(SampleInfo* si) {
    if (auto* f = Provider().ReleaseSampleReadAhead) f(si);
}

int32_t StartReadAhead(ProjektInfo* pi) {
    if (auto* f = Provider().StartReadAhead) return f(pi);
    return 0;
}

void StopReadAhead(ProjektInfo* pi, int32_t flags) {
    if (auto* f = Provider().StopReadAhead) f(pi, flags);
}

void CacheSettingChanged(int32_t which) {
    if (auto* f = Provider().CacheSettingChanged) f(which);
}

}  // namespace svc::readahead
