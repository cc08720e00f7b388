#pragma once
// The wave device layer: the one door through which play units and record units reach audio
// hardware. Every call has two back ends, chosen per call by the low-latency mode bit
// (IoSettings.Flags4 & kFlags4AsioMode): the wave devices of platform/audio, or the host of
// engine/devices/AsioHost.h, which emulates the same calls on its driver buffers (handle value 1).
// Multichannel wave devices appear as several stereo-pair device numbers (extra entries).
//
// Results are wave result codes (plat::kWaveOk = 0) unless told otherwise; -1 = not found
// or no path. thread: ui unless told otherwise; not real-time safe (they take the device lock).
#include <cstdint>

#include "engine/devices/AudioDeviceEntry.h"
#include "engine/devices/RecordUnit.h"
#include "platform/audio/WaveDevice.h"

struct PlayUnit;
struct ProjektInfo;

// ---------------------------------------------------------------------------------------
// Settings the layer reads (and, for the mode bits, changes at run time). Loaded from the
// settings file by IO_LoadDeviceSettings; the settings owner writes them back.
enum : uint32_t {
    kFlags4Extensible = 0x4000,     // open wave devices with the extensible format
    kFlags4AsioMode = 0x20000,      // the low-latency host serves all units
    kFlags4AsioMonitor = 0x40000,   // input monitoring through the host
    kFlags4AsioPriority = 0x80000,  // raised-priority mode while the driver runs
    kFlags4DirectMonitor = 0x200000,
};
enum : uint32_t {
    kFlags2OutputBits32 = 0x100,
    kFlags2OutputBits16 = 0x200,
};
struct DeviceSettings {
    uint32_t Flags2;                // [Factors] "Flags2"
    uint32_t Flags4;                // [Factors] "Flags4"
    int32_t NoMultiChannelMME;      // [Setup]
    int32_t NoPlayStartStopFades;   // [Setup]
    int32_t NoASIOBoost;            // [Setup]
    char AsioDriverName[64];        // [Special] "AsioDriverName"; "" or "None": no driver
    int32_t WaveBackend;            // [Setup] "WaveBackend": 0 auto, 1 virtual, 2 ALSA
    int32_t StudioBuffer, RealTimeBufferSize, TestBuffer, BufferNumber;  // [Factors]
};
extern DeviceSettings IoSettings;
// thread: ui. Takes the words above as the program's settings layer holds them ("NoWDMOpen"
// has cleared the extensible bit there), selects the wave backend and counts the devices.
void IO_ApplyDeviceSettings(const DeviceSettings& from);
inline bool IO_IsAsioMode() { return (IoSettings.Flags4 & kFlags4AsioMode) != 0; }

// ---------------------------------------------------------------------------------------
// What the layer asks of the mixer, recording, sync and MIDI layers goes through their
// services (core/services); status texts and main-window commands through the engine's
// message ring (EngineMessages.h), the Escape test through svc::commands.
//
// The play units provide: WomDone_Korava35Callback(handle, header, defer) for every finished
// play buffer, GetPlayUnitForDevice(device), SendOneBuffer(header, ramp), PlayMode.

// ---------------------------------------------------------------------------------------
// The device lock: held around every wave call, the record fill and overflow state, the
// host's play queues and the whole driver buffer callback. Re-entrant. thread: any.
void IO_EnterDeviceLock();
void IO_LeaveDeviceLock();
bool IO_TryEnterDeviceLock();
class DeviceLockGuard {
public:
    DeviceLockGuard() { IO_EnterDeviceLock(); }
    ~DeviceLockGuard() { IO_LeaveDeviceLock(); }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
};

// Busy bits: a system open, reset or close runs with the device lock released. A closing bit
// is set before the close and cleared by the device's close notification; an opening bit is
// set while the open runs.
enum : int32_t {
    kClosingWaveIn = 2,
    kClosingWaveOut = 4,
    kClosingMidiIn = 8,
    kOpeningWaveIn = 0x10,
    kOpeningWaveOut = 0x20,
};
extern int32_t IO_CloseInProgress;
// Block align of the last opened play format (4 until one is opened).
extern int32_t IO_LastPlayBlockAlign;

// Device counts: real devices of the system and extra pair entries, per direction.
struct DeviceCounts {
    int32_t InReal, InExtra, OutReal, OutExtra;
};
extern DeviceCounts IO_Devices;

// The play side's entry of a multimedia device number (the output device list's table).
AudioDeviceEntry* IO_GetMmeOutEntry(int32_t device);

// ---------------------------------------------------------------------------------------
// Record side.
int32_t IO_WaveInOpen(RecordUnit* unit, plat::WaveHandle* handle, int32_t device, const plat::WaveFormat* format,
                      uint32_t openFlags, int32_t forceMultimedia);
int32_t IO_WaveInClose(RecordUnit* unit);
int32_t IO_WaveInStop(RecordUnit* unit);
int32_t IO_WaveInReset(RecordUnit* unit);
int32_t IO_WaveInStart(RecordUnit* unit, int32_t withSync);
int32_t IO_WaveInQueryFormat(RecordUnit* unit, int32_t device, const plat::WaveFormat* format);
// Returns the rate now in force.
int32_t IO_SetRecordSampleRate(int32_t ignored, int32_t rate, int32_t report);
int32_t IO_MarkRecordStart(ProjektInfo* pi, int32_t flags);
// The main thread gives a posted buffer back; -1 when the header is not one of the unit's.
int32_t IO_WaveInAddBuffer(RecordUnit* unit, plat::WaveHandle ignored, plat::WaveHeader* header);
int32_t IO_WaveInGetPosition(RecordUnit* unit, plat::WaveHandle handle, plat::WaveTime* time);
int32_t IO_CheckRecordPath();
int32_t IO_GetWaveInDeviceCount();
int32_t IO_GetWaveInDevCaps(int32_t device, plat::WaveInCaps* caps);
void IO_InitMultiChannelMMEIn();
void IO_AssignMultiChannelInOwners();
// 1 when the unit's block already fits or was made and queued, 0 when memory ran out.
int32_t IO_QueueWaveInBuffers(RecordUnit* unit, plat::WaveHandle handle, const plat::WaveFormat* format);

// ---------------------------------------------------------------------------------------
// Play side. The unit's fields used: pu_Handle, pu_Device, pu_State, pu_Flags, pu_Main,
// pu_Header, pu_Buffer, pu_BufferBytes, pu_BufferCount, pu_Channels, pu_BytesPerSample,
// pu_Project, pu_Errors, pu_AsioConsumed, pu_AsioQueue. Open, reset and close run their system
// call with the device lock released (thread: ui); while a handle closes, the other calls on it
// answer kWaveErrBadHandle, as they will once it is closed.
int32_t IO_WaveOutOpen(PlayUnit* unit, plat::WaveHandle* handle, int32_t device, const plat::WaveFormat* format,
                       uint32_t openFlags, int32_t forceMultimedia);
int32_t IO_WaveOutClose(PlayUnit* unit);
int32_t IO_WaveOutPrepareHeader(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header);
int32_t IO_WaveOutUnprepareHeader(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header);
int32_t IO_WaveOutWrite(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header);
int32_t IO_WaveOutPause(PlayUnit* unit);
int32_t IO_WaveOutRestart(PlayUnit* unit);
int32_t IO_WaveOutReset(PlayUnit* unit);
int32_t IO_WaveOutGetPosition(PlayUnit* unit, plat::WaveTime* time);
int32_t IO_WaveOutSetPitch(PlayUnit* unit, uint32_t pitch);
int32_t IO_SetPlaySampleRate(int32_t ignored, int32_t rate, int32_t report);
int32_t IO_GetWaveOutDeviceCount();
int32_t IO_GetWaveOutDevCaps(int32_t device, plat::WaveOutCaps* caps);
// The volume of an output device (an extra pair: of its device), left in the low word; none
// in the driver role (kWaveErrNotSupported), nor for a device without one. thread: ui.
int32_t IO_GetWaveOutVolume(int32_t device, uint32_t* volume);
int32_t IO_SetWaveOutVolume(int32_t device, uint32_t volume);
// 0 when the device runs stereo PCM at the rate and bits (16, packed 24, 32), asked without
// opening it. thread: ui.
int32_t IO_QueryWaveOutFormat(int32_t device, int32_t rate, int32_t bits);
void IO_InitMultiChannelMMEOut();
void IO_AssignMultiChannelOutSenders();
// The multichannel refill of a completed header (playback thread). 1 on success.
int32_t IO_FillMultiChannelGroup(PlayUnit* unit, plat::WaveHeader* header, int32_t fillArg);
// Interleaves buffer n of every member of the unit's group into the writer's buffer and
// writes it; entries without a unit or outside the group get silence. 1 written (or no
// writer), 0 on failure. thread: audio or ui (preload).
int32_t IO_SendMultiChannelBuffer(PlayUnit* unit, int32_t n);
// The writer's buffer n came back: so did the members' buffer n that went out inside it
// (their play position and end of playback follow). thread: audio.
void IO_ReturnMultiChannelBuffer(PlayUnit* writer, int32_t n);
int32_t IO_SendMultiChannelBuffers(int32_t n);
int32_t IO_SendAllMultiChannelBuffers();

// The callbacks given to the wave devices. thread: the device's. Wave-in takes only the
// queue lock; wave-out takes none of this layer's locks.
void IO_WaveInCallback(plat::WaveHandle handle, uint32_t message, uintptr_t instance, plat::WaveHeader* header);
void IO_WaveOutCallback(plat::WaveHandle handle, uint32_t message, uintptr_t instance, plat::WaveHeader* header);

// Play unit flags the layer uses (pu_Flags).
enum : int32_t {
    kPuFlagSharedNoWrite = 0x08,
    kPuFlagWide = 0x10,
    kPuFlagSender = 0x20,
    kPuFlagGroup = 0x40,
};
