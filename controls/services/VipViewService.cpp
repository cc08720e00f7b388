/*
 * Passes calls about virtual views of wave projects on to the entries of g_table, with the
 * arguments unchanged. An empty entry yields 0 or null, which a caller can't tell from a provider
 * that refused or failed.
 */
#include "controls/services/VipViewService.h"

KOR_SERVICE_STORAGE(VipViewService, vipviews)

namespace svc::vipviews {

int32_t WriteWaveProjectThroughView(ProjektInfo* view, const char* path) {
    if (g_table.WriteWaveProjectThroughView) return g_table.WriteWaveProjectThroughView(view, path);
    return 0;
}

void CopyViewStateToWave(ProjektInfo* view) {
    if (g_table.CopyViewStateToWave) g_table.CopyViewStateToWave(view);
}

int32_t WriteBackToAudioFile(ProjektInfo* pi, int32_t outsideFile) {
    if (g_table.WriteBackToAudioFile) return g_table.WriteBackToAudioFile(pi, outsideFile);
    return 0;
}

ProjektInfo*CreateVIPForWaveProjekt(ProjektInfo* wave) {
    if (g_table.CreateVIPForWaveProjekt) return g_table.CreateVIPForWaveProjekt(wave);
    return nullptr;
}

int32_t ResolveVipRangeToSource(ProjektInfo* view, int32_t number, PlayListEntry** object) {
    if (g_table.ResolveVipRangeToSource) return g_table.ResolveVipRangeToSource(view, number, object);
    // *object is not written on this path, so read it after a nonzero result.
    return 0;
}

int32_t ToggleWaveProjektView(ProjektInfo* pi, int32_t toView, ProjektInfo** out, uint32_t command) {
    if (g_table.ToggleWaveProjektView) return g_table.ToggleWaveProjektView(pi, toView, out, command);
    // *out keeps its old value here.
    return 0;
}

}  // namespace svc::vipviews
