/*
 * Connects the windows to the control panel library through g_table, forwarding a call only when
 * its slot is filled. Without a provider the queries answer 0, which reads as no surface connected
 * and no time wanted, and notifications vanish.
 */
#include "controls/services/SurfacesUiService.h"

KOR_SERVICE_STORAGE(SurfacesUiService, surfacesui)

namespace svc::surfacesui {

int32_t SurfaceConnected() {
    if (g_table.SurfaceConnected) return g_table.SurfaceConnected();
    return 0;
}

int32_t IsSurfaceTimeWanted() {
    if (g_table.IsSurfaceTimeWanted) return g_table.IsSurfaceTimeWanted();
    return 0;
}

int32_t ConfiguredSurfaceKind() {
    if (g_table.ConfiguredSurfaceKind) return g_table.ConfiguredSurfaceKind();
    return 0;
}

// There is no fallback between this and SendSurfaceTimeLegacy: each uses its own slot, so the
// caller chooses the one that suits the surface.
void SendSurfaceTime(ProjektInfo* pi, const char* text) {
    if (g_table.SendSurfaceTime) g_table.SendSurfaceTime(pi, text);
}

void SendSurfaceTimeLegacy(ProjektInfo* pi, const char* text) {
    if (g_table.SendSurfaceTimeLegacy) g_table.SendSurfaceTimeLegacy(pi, text);
}

void LoadControlPanel() {
    if (g_table.LoadControlPanel) g_table.LoadControlPanel();
}

void UnloadControlPanel() {
    if (g_table.UnloadControlPanel) g_table.UnloadControlPanel();
}

void NotifyViewChanged(ProjektInfo* pi) {
    if (g_table.NotifyViewChanged) g_table.NotifyViewChanged(pi);
}

void SendParameterFeedback(int32_t id, int32_t value, int32_t mode) {
    if (g_table.SendParameterFeedback) g_table.SendParameterFeedback(id, value, mode);
}

// Both numbers are passed on zero-based. With track 10 and firstStrip 8 the surface shows number
// 11 on channel 3; channels 1 to 8 mean track lies between firstStrip and firstStrip + 7.
void SurfaceShowStripTrack(int32_t track, int32_t firstStrip) {
    if (g_table.SurfaceShowStripTrack) g_table.SurfaceShowStripTrack(track, firstStrip);
}

int32_t OpenControlSurfaceSetup() {
    if (g_table.OpenControlSurfaceSetup) return g_table.OpenControlSurfaceSetup();
    // The same 0 as for a missing library, so the caller's one message covers both cases.
    return 0;
}

}  // namespace svc::surfacesui
