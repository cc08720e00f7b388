#pragma once
// Service: Devices UI. Calls from the windows into the device layer: device counts and lists, the
// device records and the sync position mode.
// Provider: the engine in the application; the device records later
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

class CKor4App;

struct DeviceUiService {
    // The number of wave input devices. none: 0.
    int32_t (*WaveInDevices)() = nullptr;
    // The number of wave output devices. none: 0.
    int32_t (*WaveOutDevices)() = nullptr;
    // The input entries the device layer adds to the wave devices. none: 0.
    int32_t (*ExtraInputEntries)() = nullptr;
    // The output entries the device layer adds to the wave devices. none: 0.
    int32_t (*ExtraOutputEntries)() = nullptr;
    // The output device lists from the settings. none: nothing.
    void (*ReadOutputDeviceLists)(CKor4App* app) = nullptr;
    // The input device lists from the settings. none: nothing.
    void (*ReadInputDeviceLists)(CKor4App* app, int32_t skipMme) = nullptr;
    // The device lists into the settings. none: nothing.
    void (*WriteDeviceLists)(CKor4App* app) = nullptr;
    // The sync position mode of the device layer. none: nothing.
    void (*SetSyncPositionMode)(int32_t on) = nullptr;
    // Start-up: the device records. none: nothing.
    void (*InitDeviceRecords)() = nullptr;
};
KOR_SERVICE(DeviceUiService, devicesui)

namespace svc::devicesui {
int32_t WaveInDevices();
int32_t WaveOutDevices();
int32_t ExtraInputEntries();
int32_t ExtraOutputEntries();
void ReadOutputDeviceLists(CKor4App* app);
void ReadInputDeviceLists(CKor4App* app, int32_t skipMme);
void WriteDeviceLists(CKor4App* app);
void SetSyncPositionMode(int32_t on);
void InitDeviceRecords();
}  // namespace svc::devicesui
