/*
 * Forwards each CD question or command to its function pointer in g_table, and falls back to a
 * fixed answer while that pointer is null. Each entry is tested on its own at every call, so a
 * partly filled table works.
 */
#include "controls/services/CdUiService.h"

#include "core/ProjektInfo.h"

KOR_SERVICE_STORAGE(CdUiService, cdui)

namespace svc::cdui {

int32_t CdStart(ProjektInfo* pi) {
    if (g_table.CdStart) return g_table.CdStart(pi);
    return 0;
}

int32_t CdEnd(ProjektInfo* pi) {
    if (g_table.CdEnd) return g_table.CdEnd(pi);
    // With CdStart falling back to 0, a project of pi_Length 1000 spans 0 to 1000; a null project
    // gives 0.
    return pi ? pi->pi_Length : 0;
}

int32_t TrackMarkerAtOrBefore(ProjektInfo* pi, int32_t position) {
    if (g_table.TrackMarkerAtOrBefore) return g_table.TrackMarkerAtOrBefore(pi, position);
    return 0;
}

int32_t TrackMarkerAfter(ProjektInfo* pi, int32_t position) {
    if (g_table.TrackMarkerAfter) return g_table.TrackMarkerAfter(pi, position);
    // Equals CdEnd's fallback, whatever position is.
    return pi ? pi->pi_Length : 0;
}

int32_t CountCdMarkers(ProjektInfo* pi) {
    if (g_table.CountCdMarkers) return g_table.CountCdMarkers(pi);
    return 0;
}

void RenumberCdMarkers(ProjektInfo* pi) {
    if (g_table.RenumberCdMarkers) g_table.RenumberCdMarkers(pi);
}

void ImportCdImage(const char* path, ProjektInfo* target) {
    if (g_table.ImportCdImage) g_table.ImportCdImage(path, target);
}

int32_t CdPauseLength() {
    if (g_table.CdPauseLength) return g_table.CdPauseLength();
    return 0;
}

int32_t ShowCdTextDialog(HWND parent, ProjektInfo* pi, int32_t page, HWND notify) {
    if (g_table.ShowCdTextDialog) return g_table.ShowCdTextDialog(parent, pi, page, notify);
    return 0;
}

}  // namespace svc::cdui
