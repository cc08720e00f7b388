/*
 * Lets the windows and the mixer drive the transport console through g_table: its window,
 * playback, displays and timer steps. Each call checks its slot afresh, so start-up, ticks and
 * shutdown calls are harmless while no provider is registered. The two state queries answer -1 in
 * that case, since 0 is a meaningful result for them.
 */
#include "controls/services/TransportUiService.h"

KOR_SERVICE_STORAGE(TransportUiService, transportui)

namespace svc::transportui {

void ToggleTransportConsole() {
    if (g_table.ToggleTransportConsole) g_table.ToggleTransportConsole();
}

// The caller supplies the time, so one tick can pass the same value here and to WatchSpaceBar.
void StepTransport(uint32_t now) {
    if (g_table.StepTransport) g_table.StepTransport(now);
}

void WatchSpaceBar(uint32_t now) {
    if (g_table.WatchSpaceBar) g_table.WatchSpaceBar(now);
}

void TransportSetPosition(ProjektInfo* pi, int32_t kind, int32_t value) {
    if (g_table.TransportSetPosition) g_table.TransportSetPosition(pi, kind, value);
}

void RefreshTransportMarkers(ProjektInfo* pi) {
    if (g_table.RefreshTransportMarkers) g_table.RefreshTransportMarkers(pi);
}

void RefreshTransportRange(ProjektInfo* pi) {
    if (g_table.RefreshTransportRange) g_table.RefreshTransportRange(pi);
}

int32_t GetLocatePosition() {
    if (g_table.GetLocatePosition) return g_table.GetLocatePosition();
    return -1;
}

void PlayToggleKeyReleased() {
    if (g_table.PlayToggleKeyReleased) g_table.PlayToggleKeyReleased();
}

void SaveTransportConsoleState() {
    if (g_table.SaveTransportConsoleState) g_table.SaveTransportConsoleState();
}

// Three results are possible, so compare with 1 or 0 explicitly: -1 would count as true in a plain
// condition and look like an open console.
int32_t TransportConsoleWasOpen() {
    return g_table.TransportConsoleWasOpen ? g_table.TransportConsoleWasOpen() : -1;
}

void TransportStartPlay(ProjektInfo* pi) {
    if (g_table.TransportStartPlay) g_table.TransportStartPlay(pi);
}

void TransportStop(ProjektInfo* pi) {
    if (g_table.TransportStop) g_table.TransportStop(pi);
}

// The control is only passed on, never dereferenced, so a forward declaration of its type is
// enough. The leading :: starts the lookup at the global mixer namespace and not inside svc.
void ButtonToSurface(::mixer::SctrlControl* control, int32_t state) {
    if (g_table.ButtonToSurface) g_table.ButtonToSurface(control, state);
}

void ValueToSurface(::mixer::SctrlControl* control, double position) {
    if (g_table.ValueToSurface) g_table.ValueToSurface(control, position);
}

}  // namespace svc::transportui
