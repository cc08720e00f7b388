/*
 * Gives the transport console its stored settings, time values and monitoring state through
 * g_table. Setters do nothing when their slot is empty, so a value set then is not kept for the
 * matching getter.
 */
#include "controls/services/TransportHostService.h"

KOR_SERVICE_STORAGE(TransportHostService, transporthost)

namespace svc::transporthost {

// The caller must supply four elements and fill them beforehand, because an empty slot leaves them
// as they were.
void GetConsolePlacement(int32_t rect[4]) {
    if (g_table.GetConsolePlacement) g_table.GetConsolePlacement(rect);
}

void SetConsolePlacement(const int32_t rect[4]) {
    if (g_table.SetConsolePlacement) g_table.SetConsolePlacement(rect);
}

int32_t GetTransportFlags() { return g_table.GetTransportFlags ? g_table.GetTransportFlags() : 0; }

void SetTransportFlags(int32_t flags) {
    if (g_table.SetTransportFlags) g_table.SetTransportFlags(flags);
}

int32_t PunchFlashingType() { return g_table.PunchFlashingType ? g_table.PunchFlashingType() : 0; }

int32_t GetTimeDisplayValue(ProjektInfo* pi, int32_t kind) {
    // Uses -1 because 0 is itself a possible position.
    return g_table.GetTimeDisplayValue ? g_table.GetTimeDisplayValue(pi, kind) : -1;
}

// Separate from the function of the same name in svc::trackview, which takes a pane, a slot and a
// 64-bit value.
void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t kind, int32_t value) {
    if (g_table.ApplyTimeDisplayEntry) g_table.ApplyTimeDisplayEntry(pi, kind, value);
}

int32_t IsVipMonitoringActive(ProjektInfo* pi) {
    return g_table.IsVipMonitoringActive ? g_table.IsVipMonitoringActive(pi) : 0;
}

}  // namespace svc::transporthost
