/*
 * Forwards key, ruler and time display calls to the track view through g_table. Most calls do
 * nothing or answer 0 without a provider, but the range query then works out its answer from the
 * project itself, which is why ProjektInfo.h is included.
 */
#include "controls/services/TrackViewService.h"

#include "core/ProjektInfo.h"

KOR_SERVICE_STORAGE(TrackViewService, trackview)

namespace svc::trackview {



void KeyDown(ProjektInfo* pi, UINT vk) {
    if (g_table.KeyDown) g_table.KeyDown(pi, vk);
}

void KeyUp(ProjektInfo* pi, UINT vk) {
    if (g_table.KeyUp) g_table.KeyUp(pi, vk);
}

void FillRulerLabels() {
    if (g_table.FillRulerLabels) g_table.FillRulerLabels();
}

int64_t GetRangeValueForDisplay(ProjektInfo* pi, int32_t kind) {
    if (g_table.GetRangeValueForDisplay) return g_table.GetRangeValueForDisplay(pi, kind);
    // Null is checked only for this fallback; a provider receives pi unchecked.
    if (!pi) return -1;
    const MarkedRange& r = pi->pi_RangeInfo;
    if (kind == 0) return r.ri_Left;
    // Widening before subtracting keeps the arithmetic in 64 bits. A range from 1000 to 5000 gives
    // 4000.
    if (kind == 1) return int64_t(r.ri_Right) - r.ri_Left;
    if (kind == 2) return r.ri_Right;
    return -1;
}

void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t pane, int32_t slot, int64_t value) {
    if (g_table.ApplyTimeDisplayEntry) g_table.ApplyTimeDisplayEntry(pi, pane, slot, value);
}

int32_t NoAutoScrollViewKind(ProjektInfo* pi) {
    if (g_table.NoAutoScrollViewKind) return g_table.NoAutoScrollViewKind(pi);
    return 0;
}

int32_t EndPendingMouseEdit() {
    if (g_table.EndPendingMouseEdit) return g_table.EndPendingMouseEdit();
    // Reads the same as no edit pending.
    return 0;
}

}  // namespace svc::trackview
