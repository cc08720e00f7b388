#include "controls/services/TrackViewService.h"

KOR_SERVICE_STORAGE(TrackViewService, trackview)

namespace svc::trackview {

void UpdatePositionDisplays(ProjektInfo* pi) {
    if (g_table.UpdatePositionDisplays) g_table.UpdatePositionDisplays(pi);
}

void ScrollPaneToCursor(ProjektInfo* pi) {
    if (g_table.ScrollPaneToCursor) g_table.ScrollPaneToCursor(pi);
}

void KeyDown(ProjektInfo* pi, UINT vk) {
    if (g_table.KeyDown) g_table.KeyDown(pi, vk);
}

void KeyUp(ProjektInfo* pi, UINT vk) {
    if (g_table.KeyUp) g_table.KeyUp(pi, vk);
}

void FillRulerLabels() {
    if (g_table.FillRulerLabels) g_table.FillRulerLabels();
}

}  // namespace svc::trackview
