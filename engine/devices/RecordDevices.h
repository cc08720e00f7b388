#pragma once
// The record device tables: which device number a record device index (what tracks, the
// record dialog and [Special] "RecordDevice" hold) stands for, the user's names and order of
// the record devices, and what their drivers said about direct monitoring. One table for the
// multimedia wave-in devices (system devices plus extra pair entries), one for the
// low-latency driver's input pairs; the mode picks the table everywhere.
//
// thread: ui; GetAudioInDeviceEntry is safe on any thread.
#include <cstdint>

#include "engine/devices/AudioDeviceEntry.h"

struct RecordUnit;

// ade_Flags of a record entry beside hidden (0x1).
enum : int32_t { kAdeDirectMonitor = 0x2, kAdeDirectMonitorTested = 0x4 };

// The map in list order, hidden entries left out. A table is built on first use; the
// low-latency table lists at most four pairs the first time (the further ones hidden).
void BuildRecordDeviceMap();
int32_t GetActiveAudioInDeviceCount();
// Negative indexes come back unchanged; an unlisted index gives the first listed device.
int32_t MapRecordDeviceIndex(int32_t index);

// All device numbers of a table: system devices plus extra pair entries, or the driver's
// pairs (the last known number while no driver runs).
int32_t GetAudioInDeviceCount(int32_t asio);
AudioDeviceEntry* GetAudioInDeviceEntry(int32_t device);
inline AudioDeviceEntry* GetRecordDeviceEntry(int32_t device) { return GetAudioInDeviceEntry(device); }
// The entry of a listed index, null for an unlisted one.
AudioDeviceEntry* GetRecordDeviceEntryByIndex(int32_t index);
// The unit that has the device open, null when none has.
RecordUnit* FindRecordUnitOfDevice(int32_t device);

// The name of a listed index into out: the alias when set (returned), else the device's own
// name (driver pairs "driver ( 1+ 2)", with withChannelNames followed by the driver's name
// of the pair's first channel) and null. An unlisted index gives "".
const char* GetAudioInDeviceName(int32_t index, char* out, int32_t size, int32_t withChannelNames);

// The device settings edit a copy of a table (every entry, empty names filled with the
// device's own) and hand it back; an alias equal to the device's own name is dropped. Both
// return the number listed (the copy lists hidden entries too).
int32_t CopyRecordDeviceTable(AudioDeviceEntry* table, int32_t* map, int32_t count, int32_t asio);
int32_t ApplyRecordDeviceTable(const AudioDeviceEntry* table, const int32_t* map, int32_t count, int32_t asio);

// Profile sections "AudioIn" and "AsioIn <driver>" of the settings (the output side's line
// form); asioOnly leaves the multimedia table as it is.
void LoadRecordDeviceTables(int32_t asioOnly);
void SaveRecordDeviceTables(int32_t asioOnly);

// Closed units of the listed devices take their device numbers.
void FillUnitDeviceNumbers();

// Direct monitoring, by driver message: 1 supported, 0 not, -1 the device could not be opened
// for the test. Multimedia devices only (0 in the low-latency mode).
int32_t QueryDirectMonitoring(int32_t device);
// Tests every listed device: tested (0x4) where the test could run, 0x2 by its answer.
void UpdateDirectMonitoringCaps();

// Forgets both tables (program start, tests).
void ClearRecordDeviceTables();
