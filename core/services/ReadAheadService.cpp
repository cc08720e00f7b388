/*
 * Forwards sample release and cache setting changes to the entries in the service table; a null
 * entry makes the call a no-op.
 */
#include "core/services/ReadAheadService.h"

KOR_SERVICE_STORAGE(ReadAheadService, readahead)

namespace svc::readahead {

void ReleaseSampleReadAhead(SampleInfo* si) {
    if (auto* f = Provider().ReleaseSampleReadAhead) f(si);
}

void CacheSettingChanged(int32_t which) {
    if (auto* f = Provider().CacheSettingChanged) f(which);
}

}  // namespace svc::readahead
