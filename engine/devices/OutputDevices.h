#pragma once
// The output device list: which device numbers appear under which list index (settings,
// tracks, master sections and unit slots hold list indexes), in the multimedia table or the
// table of the loaded low-latency driver's pairs, as the mode says.
//
// thread: ui; the lookups (MapAudioOutDevice, GetPlayUnitForDevice) are safe on any thread.
#include <cstdint>

#include "engine/devices/AudioDeviceEntry.h"

struct PlayUnit;
struct ProjektInfo;

void BuildAudioOutDeviceList();
int32_t GetActiveAudioOutDeviceCount();
// All device numbers of the direction (system devices plus extra pair entries, or the
// driver's pairs), at most 64.
int32_t GetAudioOutDeviceCount();
// Negative indexes come back unchanged; an unlisted index gives the first listed device.
int32_t MapAudioOutDevice(int32_t index);
AudioDeviceEntry* GetAudioOutDeviceEntry(int32_t device);
// The alias of the listed device, else its own name (driver pairs: "driver ( 1+ 2)"); an
// unlisted index gives "". withChannel adds the driver's name of the pair's first channel.
void GetAudioOutDeviceName(int32_t index, char* out, int32_t size, int32_t withChannel);
PlayUnit* GetPlayUnitForDevice(int32_t device);
// The user's list order: positions 1..count, hidden entries left out unless asked.
int32_t OrderAudioDevices(int32_t* order, AudioDeviceEntry* entries, int32_t count, int32_t includeHidden);
bool IsValueInList(int32_t value, const int32_t* list, int32_t count);
int32_t FindValueInList(int32_t value, const int32_t* list, int32_t count);
// The device settings dialogs edit a copy of the current or the driver table and hand it back;
// both return the number listed.
int32_t CopyAudioOutDeviceTable(AudioDeviceEntry* entries, int32_t* order, int32_t count, int32_t asio);
int32_t SetAudioOutDeviceTable(const AudioDeviceEntry* entries, const int32_t* order, int32_t count, int32_t asio);

// Profile lines: type 0 "AudioOut", 1 "AudioIn", 2 "AsioOut <driver>", 3 "AsioIn <driver>";
// keys out00.. / in00.. hold "name",flags,position,"alias" and "Devices" their number. Lines
// follow devices by name: a line whose device is gone is ignored.
void WriteAudioDeviceProfile(int32_t type, const AudioDeviceEntry* entries, int32_t count);
int32_t ReadAudioDeviceProfile(int32_t type, AudioDeviceEntry* entries);
void ApplyAudioDeviceProfileLine(int32_t type, AudioDeviceEntry* entries, const char* name, int32_t flags,
                                 int32_t position, const char* alias);
void SaveAudioOutDevices(int32_t asioOnly);
int32_t LoadAudioOutDevices(int32_t asioOnly);

// Forgets both tables (program start, tests).
void ClearAudioOutDeviceTables();

int32_t GetProjectSampleRate(ProjektInfo* pi);
