/*
 * Passes the windows' calls for the cooperating program and the internet layer on to the slots of
 * g_table. Each slot is tested at the call, so the program runs without a provider: notifications
 * are then dropped, not queued for later.
 */
#include "controls/services/PartnerService.h"

KOR_SERVICE_STORAGE(PartnerService, partner)

namespace svc::partner {

void InitInternetLayer() {
    if (g_table.InitInternetLayer) g_table.InitInternetLayer();
}

void RegisterPartnerMessages() {
    if (g_table.RegisterPartnerMessages) g_table.RegisterPartnerMessages();
}

void AnnouncePartnerClose() {
    if (g_table.AnnouncePartnerClose) g_table.AnnouncePartnerClose();
}

void FreeInternetLibraries() {
    if (g_table.FreeInternetLibraries) g_table.FreeInternetLibraries();
}

void SendCursorPosition(ProjektInfo* pi, int32_t position) {
    if (g_table.SendCursorPosition) g_table.SendCursorPosition(pi, position);
}

void NotifyRangeChanged(ProjektInfo* pi, int32_t start, int32_t end) {
    if (g_table.NotifyRangeChanged) g_table.NotifyRangeChanged(pi, start, end);
}

// The fallback 0 means the project counts as our own, which leaves its channel layout open to
// change.
int32_t IsPartnerProject(ProjektInfo* pi) {
    if (g_table.IsPartnerProject) return g_table.IsPartnerProject(pi);
    return 0;
}

void ArrangeHalfHeight() {
    if (g_table.ArrangeHalfHeight) g_table.ArrangeHalfHeight();
}

void SendProjectActivated(ProjektInfo* pi) {
    if (g_table.SendProjectActivated) g_table.SendProjectActivated(pi);
}

}  // namespace svc::partner
