/*
 * Hands project, track and object lifecycle events to the layers above, or does nothing where the
 * entry is null. No call returns a result, so callers cannot tell whether anything was set up,
 * released or refreshed.
 */
#include "core/services/RecordsService.h"

KOR_SERVICE_STORAGE(RecordsService, records)

namespace svc::records {

void ProjektServices(ProjektInfo* pi, int32_t stage) {
    if (auto* f = Provider().ProjektServices) f(pi, stage);
}

void ReleaseTrackResources(SampleInfo* si) {
    if (auto* f = Provider().ReleaseTrackResources) f(si);
}

void ReleaseObjectResources(PlayListEntry* ple) {
    if (auto* f = Provider().ReleaseObjectResources) f(ple);
}

void AfterUndoRestore(ProjektInfo* vip) {
    if (auto* f = Provider().AfterUndoRestore) f(vip);
}

void FinishVipLoad(ProjektLoadState* state) {
    if (auto* f = Provider().FinishVipLoad) f(state);
}

void FinishOlderVip(ProjektInfo* vip) {
    if (auto* f = Provider().FinishOlderVip) f(vip);
}

}  // namespace svc::records
