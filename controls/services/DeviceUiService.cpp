/*
 * Passes device counts, list reads and writes, and device set-up on to whatever functions g_table
 * holds, testing the pointer at each call. While an entry is null, counts come back as 0 and the
 * commands do nothing.
 */
#include "controls/services/DeviceUiService.h"

KOR_SERVICE_STORAGE(DeviceUiService, devicesui)

namespace svc::devicesui {

int32_t WaveInDevices() {
    if (g_table.WaveInDevices) return g_table.WaveInDevices();
    // Looks the same as a provider that counted no devices; callers cannot tell the two apart.
    return 0;
}

int32_t WaveOutDevices() {
    if (g_table.WaveOutDevices) return g_table.WaveOutDevices();
    return 0;
}

int32_t ExtraInputEntries() {
    if (g_table.ExtraInputEntries) return g_table.ExtraInputEntries();
    return 0;
}

int32_t ExtraOutputEntries() {
    if (g_table.ExtraOutputEntries) return g_table.ExtraOutputEntries();
    return 0;
}

void ReadOutputDeviceLists(CKor4App* app) {
    // Without a provider, app is left untouched.
    if (g_table.ReadOutputDeviceLists) g_table.ReadOutputDeviceLists(app);
}

void ReadInputDeviceLists(CKor4App* app, int32_t skipMme) {
    if (g_table.ReadInputDeviceLists) g_table.ReadInputDeviceLists(app, skipMme);
}

void WriteDeviceLists(CKor4App* app) {
    if (g_table.WriteDeviceLists) g_table.WriteDeviceLists(app);
}

void SetSyncPositionMode(int32_t on) {
    if (g_table.SetSyncPositionMode) g_table.SetSyncPositionMode(on);
}

void InitDeviceRecords() {
    if (g_table.InitDeviceRecords) g_table.InitDeviceRecords();
}



}  // namespace svc::devicesui
