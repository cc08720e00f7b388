/*
 * Passes broadcast data calls on to the provider's functions; each entry is tested separately, and
 * a null one makes its call a no-op.
 */
#include "core/services/BroadcastService.h"

KOR_SERVICE_STORAGE(BroadcastService, broadcast)

namespace svc::broadcast {

int32_t WriteBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file, const char* path) {
    if (auto* f = Provider().WriteBroadcastChunks) return f(pi, si, file, path);
    // Writing nothing counts as success, so a file without broadcast chunks does not look like a
    // failed write.
    return 1;
}

void InitSampleBroadcast(ProjektInfo* pi, SampleInfo* si) {
    if (auto* f = Provider().InitSampleBroadcast) f(pi, si);
}

void FreeSampleBroadcast(SIExtension* ext) {
    if (auto* f = Provider().FreeSampleBroadcast) f(ext);
}

void CopyToUndoCopy(ProjektInfo* from, ProjektInfo* to) {
    if (auto* f = Provider().CopyToUndoCopy) f(from, to);
}

void FreeUndoCopy(ProjektInfo* copy) {
    if (auto* f = Provider().FreeUndoCopy) f(copy);
}

void CopyToVip(ProjektInfo* wave, ProjektInfo* vip) {
    if (auto* f = Provider().CopyToVip) f(wave, vip);
}

}  // namespace svc::broadcast
