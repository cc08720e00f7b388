/*
 * Hands transport and mixer calls to the control-surface host through g_table, one independent
 * slot per function. With an empty slot, sends and feedback are dropped silently and queries
 * answer 0 or null, so callers need no check of their own before calling. No state is kept here
 * between calls.
 */
#include "controls/services/SurfaceHostService.h"

KOR_SERVICE_STORAGE(SurfaceHostService, surfacehost)

namespace svc::surfacehost {

// Callers must test for null before reading any field. The host's pointer is returned as it is, so
// writes through it reach the struct the host handed out.
SurfaceSettings* Settings() { return g_table.Settings ? g_table.Settings() : nullptr; }

int32_t IsFaderTouched(int32_t code) { return g_table.IsFaderTouched ? g_table.IsFaderTouched(code) : 0; }

// The payload travels as raw bits. A float has to be bit-copied into it, not cast: 1.0f goes out
// as 0x3F800000, while a cast would send 1.
void SendDisplay(int32_t code, int32_t value, int32_t kind, int32_t index, uint32_t payload) {
    if (g_table.SendDisplay) g_table.SendDisplay(code, value, kind, index, payload);
}

void ButtonFeedback15(int32_t elementId, int32_t track, int32_t column, int32_t on) {
    if (g_table.ButtonFeedback15) g_table.ButtonFeedback15(elementId, track, column, on);
}

void ValueFeedback15(int32_t elementId, int32_t track, int32_t column, double position) {
    if (g_table.ValueFeedback15) g_table.ValueFeedback15(elementId, track, column, position);
}

void PlayToggle(int32_t pressed) {
    if (g_table.PlayToggle) g_table.PlayToggle(pressed);
}

void ShuttleValue(int32_t value) {
    if (g_table.ShuttleValue) g_table.ShuttleValue(value);
}

void SetSurfaceFlag(int32_t on) {
    if (g_table.SetSurfaceFlag) g_table.SetSurfaceFlag(on);
}

int32_t MmcOutputActive() { return g_table.MmcOutputActive ? g_table.MmcOutputActive() : 0; }

void SendMmcRewind(ProjektInfo* pi) {
    if (g_table.SendMmcRewind) g_table.SendMmcRewind(pi);
}

// The result lets a caller tell a sent command from a dropped one, which SendMmcRewind and
// SendMmcSearch cannot report.
int32_t SendMmcPlay(ProjektInfo* pi) { return g_table.SendMmcPlay ? g_table.SendMmcPlay(pi) : 0; }

void MmcStopAtRecordEnd() {
    if (g_table.MmcStopAtRecordEnd) g_table.MmcStopAtRecordEnd();
}

void SendMtcFullFrame(ProjektInfo* pi, int32_t position) {
    if (g_table.SendMtcFullFrame) g_table.SendMtcFullFrame(pi, position);
}

int32_t IsSyncEnabled(ProjektInfo* pi) { return g_table.IsSyncEnabled ? g_table.IsSyncEnabled(pi) : 0; }

void SendMmcSearch(ProjektInfo* pi, double speed) {
    if (g_table.SendMmcSearch) g_table.SendMmcSearch(pi, speed);
}

// Marker number and range start are both int32_t, so swapped arguments would compile unnoticed.
void MarkRangeToMarker(ProjektInfo* pi, int32_t marker, int32_t start) {
    if (g_table.MarkRangeToMarker) g_table.MarkRangeToMarker(pi, marker, start);
}

}  // namespace svc::surfacehost
