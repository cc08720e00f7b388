// The wave device layer: both back ends of every device call, the multichannel pair
// entries and the two device callbacks.
#include "engine/devices/WaveDevices.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "controls/units/TimeUnits.h"
#include "core/ErrorLog.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/OpenProjekts.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/ProgramState.h"
#include "core/RenderWords.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/devices/RecordFill.h"
#include "platform/base/Atomic.h"
#include "platform/base/Thread.h"
#include "core/ThreadRoles.h"


DeviceSettings IoSettings = {0, 0x40000, 0, 0, 0, "", 0, 0, 0, 0, 4};
int32_t IO_CloseInProgress = 0;
int32_t IO_LastPlayBlockAlign = 4;
DeviceCounts IO_Devices = {};

namespace {

constexpr MemType kBlockMem = 13;
constexpr int32_t kMaxEntries = 64;
constexpr uint32_t kSyncTrackBits = 0x903;

plat::CriticalSection gDeviceLock;

int32_t WaveDevicesIniInt(const char* section, const char* key, int32_t def) {
    return svc::settings::IniGetInt(section, key, def);
}

void SetCloseBit(int32_t bit) { std::atomic_ref<int32_t>(IO_CloseInProgress).fetch_or(bit); }
void ClearCloseBit(int32_t bit) { std::atomic_ref<int32_t>(IO_CloseInProgress).fetch_and(~bit); }

// ---------------------------------------------------------------------------------------
// Formats.
plat::WaveFormat Extensible(const plat::WaveFormat& f, int32_t channels, uint32_t mask) {
    plat::WaveFormat x = f;
    x.wf_FormatTag = plat::kWaveFormatExtensible;
    x.wf_Channels = static_cast<uint16_t>(channels);
    x.wf_BlockAlign = static_cast<uint16_t>(f.wf_BitsPerSample * channels / 8);
    x.wf_AvgBytesPerSec = x.wf_BlockAlign * f.wf_SamplesPerSec;
    x.wf_ExtraSize = 22;
    x.wf_ValidBits = f.wf_BitsPerSample;
    x.wf_ChannelMask = mask;
    x.wf_SubFormat = f.wf_FormatTag == plat::kWaveFormatFloat ? plat::kWaveFormatFloat : plat::kWaveFormatPcm;
    if (f.wf_FormatTag == plat::kWaveFormatExtensible) x.wf_SubFormat = f.wf_SubFormat;
    return x;
}
uint32_t GroupMask(int32_t channels) { return channels == 4 ? 0x33 : channels == 6 ? 0x3F : 0xFF; }

plat::WaveFormat ProbeFormat(int32_t channels) {
    plat::WaveFormat f = {};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_SamplesPerSec = 44100;
    f.wf_BitsPerSample = 16;
    return Extensible(f, channels, GroupMask(channels));
}

// Opens a device plainly: extensible first when that bit is set, then the caller's format.
template <class OpenFn>
int32_t PlainOpen(OpenFn open, const plat::WaveFormat* f) {
    if ((IoSettings.Flags4 & kFlags4Extensible) && f->wf_FormatTag != plat::kWaveFormatExtensible &&
        (f->wf_Channels == 1 || f->wf_Channels == 2)) {
        plat::WaveFormat x = Extensible(*f, f->wf_Channels, f->wf_Channels == 2 ? 0x3 : 0x4);
        if (open(&x) == plat::kWaveOk) return plat::kWaveOk;
    }
    return open(f);
}

// A virtual project plays on the unit of `device` (an extra pair of a base being opened).
bool ProjectUsesDevice(ProjektInfo* pi, int32_t device) {
    if (const int32_t routed = svc::mixer::RoutesProjectToDevice(pi, device); routed >= 0) return routed != 0;
    if (!IsOpenVIP(pi)) return false;
    PlayUnit* u = GetPlayUnitForDevice(device);
    if (!u) return false;
    const int32_t slot = static_cast<int32_t>(u - PlayUnits);
    if (!(PlayMode == 2 ? IsProjectOutputDevice(pi, slot) : IsProjectPlayUnit(pi, slot))) return false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ)
        if (IsTrackOnDevice(pi, FromNode<SampleInfo>(t), device)) return true;
    return false;
}

bool IsPlayUnitReal(const PlayUnit* u) { return u->pu_Device >= 0 && u->pu_Device < IO_Devices.OutReal; }
// The device calls of a group go through its sender only; real devices always call.
bool CallsDevice(const PlayUnit* u) { return IsPlayUnitReal(u) || (u->pu_Flags & kPuFlagSender); }

// ---------------------------------------------------------------------------------------
// The multichannel probe, for either direction.
template <class QueryFn>
void Probe(AudioDeviceEntry* (*entry)(int32_t), int32_t real, int32_t* extra, QueryFn query) {
    *extra = 0;
    if (WaveDevicesIniInt("Setup", "NoMultiChannelMME", 0) || !(IoSettings.Flags4 & kFlags4Extensible)) return;
    if (real > 63) return;
    for (int32_t d = 0; d < real; ++d) {
        AudioDeviceEntry* e = entry(d);
        if (!e) continue;
        e->ade_GroupFlags = 0;
        e->ade_PairCount = 0;
        e->ade_Link = 0;
    }
    for (int32_t d = 0; d < real; ++d) {
        const int32_t next = real + *extra;
        int32_t pairs = 0;
        for (int32_t p = 3; p >= 1 && !pairs; --p) {
            if (*extra + real + p > kMaxEntries) continue;
            plat::WaveFormat f = ProbeFormat(2 * p + 2);
            if (query(d, &f) == plat::kWaveOk) pairs = p;
        }
        if (!pairs) continue;
        AudioDeviceEntry* base = entry(d);
        base->ade_GroupFlags = kAdeGroupBase;
        base->ade_PairCount = pairs;
        base->ade_Link = next;
        for (int32_t k = 0; k < pairs; ++k) {
            AudioDeviceEntry* x = entry(next + k);
            x->ade_GroupFlags = kAdeGroupExtra;
            x->ade_PairCount = pairs;
            x->ade_Link = d;
        }
        *extra += pairs;
    }
}

// The name of an extra entry: its base's name and the channel pair, within the name field.
void ExtraName(char* name, int32_t base, int32_t device) {
    const int32_t k = std::clamp(device - base, 0, 2);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (%d+%d)", 2 * k + 3, 2 * k + 4);
    const size_t room = plat::kWaveNameChars - 1 - std::strlen(suffix);
    if (std::strlen(name) > room) name[room] = 0;
    std::strcat(name, suffix);
}

// A system open, reset or close can take long (ALSA, a busy card): it runs with the device lock
// released, so the audio threads never wait on it; the busy word marks it meanwhile. Only the
// main thread opens and closes, so what it decided under the lock still holds afterwards.
template <class Call>
int32_t Unlocked(int32_t busyBit, Call call) {
    std::atomic_ref<int32_t>(IO_CloseInProgress).fetch_or(busyBit);
    IO_LeaveDeviceLock();
    const int32_t r = call();
    IO_EnterDeviceLock();
    if (busyBit & (kOpeningWaveIn | kOpeningWaveOut)) std::atomic_ref<int32_t>(IO_CloseInProgress).fetch_and(~busyBit);
    return r;
}

// The handle whose close runs unlocked (0: none; only the main thread closes, one at a time).
// Read and written under the device lock: a call on it meanwhile would reach a device being torn
// down, so it answers as after the close.
plat::WaveHandle gClosing = 0;
bool Closing(plat::WaveHandle h) { return h && h == gClosing; }

// Closes a handle the caller took out of its units under the lock.
template <class Close>
int32_t CloseUnlocked(int32_t closingBit, plat::WaveHandle h, Close close) {
    gClosing = h;
    SetCloseBit(closingBit);
    const int32_t r = Unlocked(closingBit, [&] { return close(h); });
    gClosing = 0;
    return r;
}

// The units using each open system handle: a group's handle is shared by the units of its
// pairs, and only the last one to let go closes it. Read and written under the device lock; a
// fixed table, as every unit holds one handle at most. A handle not in it is its unit's alone.
constexpr int32_t kMaxHandleUsers = 4;  // the base entry and three extra pairs
struct HandleUsers {
    plat::WaveHandle handle;
    bool input;
    const void* user[kMaxHandleUsers];
};
HandleUsers gHandleUsers[kPlayUnitSlots + kRecordUnits];

HandleUsers* FindUsers(plat::WaveHandle h, bool input) {
    for (HandleUsers& u : gHandleUsers)
        if (u.handle == h && u.input == input) return &u;
    return nullptr;
}

void AddUser(plat::WaveHandle h, bool input, const void* unit) {
    if (!h || h == plat::kReservedWaveHandle || !unit) return;
    HandleUsers* u = FindUsers(h, input);
    if (!u && (u = FindUsers(0, false)) != nullptr) *u = HandleUsers{h, input, {}};
    if (!u) return;
    for (const void* p : u->user)
        if (p == unit) return;
    for (const void*& p : u->user)
        if (!p) {
            p = unit;
            return;
        }
}

// True when `unit` lets go of the last use of `h`, or used it alone: the caller closes it.
bool IsLastUser(plat::WaveHandle h, bool input, const void* unit) {
    const HandleUsers* u = FindUsers(h, input);
    if (!u) return true;
    int32_t others = 0, own = 0;
    for (const void* p : u->user) (p == unit ? own : others) += p ? 1 : 0;
    return own && !others;
}

// Takes `unit`'s use of `h` away; true when it was the last (the handle leaves the table).
bool DropUser(plat::WaveHandle h, bool input, const void* unit) {
    HandleUsers* u = FindUsers(h, input);
    if (!u) return true;
    const bool last = IsLastUser(h, input, unit);
    for (const void*& p : u->user)
        if (p == unit) p = nullptr;
    if (last) *u = HandleUsers{};
    return last;
}

// A unit still using `h` (null: none).
const void* OtherUser(plat::WaveHandle h, bool input, const void* unit) {
    if (const HandleUsers* u = FindUsers(h, input))
        for (const void* p : u->user)
            if (p && p != unit) return p;
    return nullptr;
}

// Waits while the devices still own headers (20 x 50 ms).
void WaitHeadersBack() {
    for (int32_t i = 0; i < 20 && plat::AtomicLoad(WaveInHeadersOwned) > 0; ++i) plat::SleepMs(50);
}

void FreeHeaderBlock(RecordUnit* unit) {
    if (!unit->ru_HeaderBlock) return;
    MyGlobalFree(unit->ru_HeaderBlock, unit->ru_HeaderBlock->rhb_BlockBytes, kBlockMem);
    unit->ru_HeaderBlock = nullptr;
}

int32_t AsioOpenCommon(int32_t rate) {
    if (!IO_CheckInputPath(1)) return -1;
    if (AsioDriverObject && rate > 0 && static_cast<double>(rate) != AsioHost.ah_SampleRate) {
        AsioDriverObject->SetSampleRate(rate);
        AsioDriverObject->GetSampleRate(&AsioHost.ah_SampleRate);
    }
    return 0;
}

int32_t SetRate(int32_t rate, int32_t report) {
    if (!IO_IsAsioMode()) return rate;
    if (!IO_CheckInputPath(1)) return 0;
    if (!AsioDriverObject) return 0;
    if (static_cast<double>(rate) != AsioHost.ah_SampleRate) {
        AsioDriverObject->SetSampleRate(rate);
        AsioDriverObject->GetSampleRate(&AsioHost.ah_SampleRate);
        if (static_cast<int32_t>(AsioHost.ah_SampleRate) != rate && report) {
            char text[256];
            const char* fmt = LoadResString(1136, "Could not set samplerate %d Hz.\n\nYour audio card is synchronised to a external clock.");
            std::snprintf(text, sizeof text, fmt, rate);
            ShowMessage(text, 0);
        }
    }
    return static_cast<int32_t>(AsioHost.ah_SampleRate);
}

} // namespace

// ---------------------------------------------------------------------------------------
void IO_ApplyDeviceSettings(const DeviceSettings& from) {
    IoSettings = from;
    IoSettings.WaveBackend = std::clamp(from.WaveBackend, 0, 2);
    IoSettings.BufferNumber = std::clamp(from.BufferNumber, 1, 10);
    IoSettings.AsioDriverName[sizeof IoSettings.AsioDriverName - 1] = 0;
    if (!std::strcmp(IoSettings.AsioDriverName, "None")) IoSettings.AsioDriverName[0] = 0;
    plat::SelectWaveBackend(static_cast<plat::WaveBackend>(IoSettings.WaveBackend));
    IO_Devices.InReal = static_cast<int32_t>(plat::WaveInGetNumDevs());
    IO_Devices.OutReal = static_cast<int32_t>(plat::WaveOutGetNumDevs());
}

void IO_EnterDeviceLock() {
    NoteBlockingLockEntry();
    gDeviceLock.Enter();
}
void IO_LeaveDeviceLock() { gDeviceLock.Leave(); }
bool IO_TryEnterDeviceLock() { return gDeviceLock.TryEnter(); }

AudioDeviceEntry* IO_GetMmeOutEntry(int32_t device) {
    return device >= 0 && device < kAudioDeviceEntries ? GetAudioOutDeviceEntry(device) : nullptr;
}

// =======================================================================================
// Record side.
int32_t IO_QueueWaveInBuffers(RecordUnit* unit, plat::WaveHandle handle, const plat::WaveFormat* format) {
    const int32_t size = format->wf_BlockAlign * kWaveInBufferFrames;
    if (unit->ru_HeaderBlock && unit->ru_HeaderBlock->rhb_BufferSize == size) return 1;
    FreeHeaderBlock(unit);
    const int32_t head = static_cast<int32_t>((sizeof(RecordHeaderBlock) + 15) / 16 * 16);
    const int32_t bytes = head + kWaveInHeaders * size;
    auto* block = static_cast<RecordHeaderBlock*>(MyGlobalAlloc(bytes, kBlockMem));
    if (!block) return 0;
    std::memset(block, 0, sizeof(RecordHeaderBlock));
    block->rhb_BufferSize = size;
    block->rhb_BlockBytes = bytes;
    unit->ru_HeaderBlock = block;
    for (int32_t i = 0; i < kWaveInHeaders; ++i) {
        block->rhb_Data[i] = reinterpret_cast<char*>(block) + head + i * size;
        plat::WaveHeader* h = &block->rhb_Header[i];
        h->wh_Data = block->rhb_Data[i];
        h->wh_BufferLength = static_cast<uint32_t>(size);
        h->wh_User = static_cast<uintptr_t>(i);
        if (plat::WaveInPrepareHeader(handle, h) != plat::kWaveOk) continue;
        plat::AtomicAdd(WaveInHeadersOwned, 1);
        if (plat::WaveInAddBuffer(handle, h) != plat::kWaveOk) plat::AtomicAdd(WaveInHeadersOwned, -1);
    }
    return 1;
}

int32_t IO_WaveInOpen(RecordUnit* unit, plat::WaveHandle* handle, int32_t device, const plat::WaveFormat* format,
                      uint32_t openFlags, int32_t forceMultimedia) {
    if (!format) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && !forceMultimedia) {
        if (AsioOpenCommon(static_cast<int32_t>(format->wf_SamplesPerSec)) != 0) return -1;
        if (handle) *handle = plat::kReservedWaveHandle;
        if (unit) IO_ResetRecordFill(unit);
        return 0;
    }
    const bool query = (openFlags & plat::kWaveQuery) != 0;
    plat::WaveHandle opened = 0;
    bool openedHere = false;
    int32_t result;
    {
        DeviceLockGuard lock;
        AudioDeviceEntry* e = GetAudioInDeviceEntry(device);
        if (unit && !query) {
            unit->ru_UnitFlags &= ~(kRuSharedDevice | kRuMultiFrames);
            if (e) e->ade_GroupFlags &= ~kAdeGroupOpen;
        }
        const uintptr_t inst = reinterpret_cast<uintptr_t>(unit);
        plat::WaveCallback cb = unit ? IO_WaveInCallback : nullptr;
        auto openOn = [&](int32_t dev, const plat::WaveFormat* f) {
            return Unlocked(kOpeningWaveIn, [&] {
                return plat::WaveInOpen(query ? nullptr : &opened, static_cast<uint32_t>(dev), f, cb, inst, openFlags);
            });
        };
        auto markGroup = [&] {
            if (query || !unit) return;
            unit->ru_UnitFlags |= kRuSharedDevice | kRuMultiFrames;
            if (e) e->ade_GroupFlags |= kAdeGroupOpen;
        };
        AudioDeviceEntry* be = e && (e->ade_GroupFlags & kAdeGroupExtra) ? GetAudioInDeviceEntry(e->ade_Link) : nullptr;
        if (be) {
            RecordUnit* bu = GetRecordUnitForDevice(e->ade_Link);
            if (bu && bu->ru_Handle && bu->ru_Handle != plat::kReservedWaveHandle) {
                opened = bu->ru_Handle;
                markGroup();
                result = plat::kWaveOk;
            } else {
                plat::WaveFormat g = Extensible(*format, 2 * be->ade_PairCount + 2, GroupMask(2 * be->ade_PairCount + 2));
                result = openOn(e->ade_Link, &g);
                if (result == plat::kWaveOk && !query) {
                    if (bu) bu->ru_Handle = opened;
                    markGroup();
                    openedHere = true;
                    format = nullptr;  // queued with the group format below
                    if (unit) result = IO_QueueWaveInBuffers(unit, opened, &g) ? plat::kWaveOk : plat::kWaveErrNoMemory;
                }
            }
        } else if (e && (e->ade_GroupFlags & kAdeGroupBase) && unit &&
                   (unit->ru_UnitFlags & (kRuOpenedShared | kRuMultiFrames))) {
            if (unit->ru_Handle) {
                opened = unit->ru_Handle;
                markGroup();
                result = plat::kWaveOk;
            } else {
                plat::WaveFormat g = Extensible(*format, 2 * e->ade_PairCount + 2, GroupMask(2 * e->ade_PairCount + 2));
                result = openOn(device, &g);
                if (result == plat::kWaveOk && !query) {
                    markGroup();
                    openedHere = true;
                    format = nullptr;
                    result = IO_QueueWaveInBuffers(unit, opened, &g) ? plat::kWaveOk : plat::kWaveErrNoMemory;
                }
            }
        } else {
            result = PlainOpen([&](const plat::WaveFormat* f) { return openOn(device, f); }, format);
            if (result == plat::kWaveOk && !query) openedHere = true;
        }
        // Only a unit that opened a device queues headers on it: a sharing unit's headers
        // would deliver the same frames twice.
        if (result == plat::kWaveOk && openedHere && unit && format) {
            plat::WaveFormat used = *format;
            result = IO_QueueWaveInBuffers(unit, opened, &used) ? plat::kWaveOk : plat::kWaveErrNoMemory;
        }
        if (result == plat::kWaveOk && !query) AddUser(opened, true, unit);
    }
    if (query) return result;
    if (result != plat::kWaveOk) {
        if (openedHere && opened) {
            {
                // The base unit was given the group's handle: it goes with it.
                DeviceLockGuard lock;
                for (RecordUnit& u : RecordUnits)
                    if (u.ru_Handle == opened) u.ru_Handle = 0;
            }
            plat::WaveInClose(opened);
        }
        return result;
    }
    if (handle) *handle = opened;
    if (unit) {
        unit->ru_Handle = opened;
        unit->ru_Device = device;
        if (openedHere) IO_StartWaveInThread();
        IO_ResetRecordFill(unit);
    }
    return plat::kWaveOk;
}

int32_t IO_WaveInClose(RecordUnit* unit) {
    if (!unit) return -1;
    if (unit->ru_Handle == plat::kReservedWaveHandle) {
        if (IO_IsAsioMode()) AsioHost.ah_RecordOn = 0;
        return 0;
    }
    bool last;
    {
        DeviceLockGuard lock;
        last = unit->ru_Handle && IsLastUser(unit->ru_Handle, true, unit);
    }
    // Headers come back only from a device being closed.
    if (last) WaitHeadersBack();
    IO_WaitWaveInIdle(1000);
    plat::WaveHandle closing = 0;
    {
        DeviceLockGuard lock;
        AudioDeviceEntry* e = GetAudioInDeviceEntry(unit->ru_Device);
        if (e) e->ade_GroupFlags &= ~kAdeGroupOpen;
        const int32_t groupFlags = kRuSharedDevice | kRuOpenedShared | kRuMultiFrames;
        unit->ru_UnitFlags &= ~groupFlags;
        const plat::WaveHandle h = unit->ru_Handle;
        unit->ru_Handle = 0;
        if (h && DropUser(h, true, unit)) {
            closing = h;
            // A base unit given its group's handle without opening it lets go with the last user.
            for (RecordUnit& u : RecordUnits)
                if (u.ru_Handle == h) {
                    u.ru_Handle = 0;
                    u.ru_UnitFlags &= ~groupFlags;
                }
            CloseUnlocked(kClosingWaveIn, closing, [](plat::WaveHandle c) {
                plat::WaveInReset(c);
                return plat::WaveInClose(c);
            });
        } else if (auto* heir = static_cast<RecordUnit*>(const_cast<void*>(OtherUser(h, true, unit)));
                   heir && unit->ru_HeaderBlock && !heir->ru_HeaderBlock) {
            // The device still holds this unit's headers: they go to a unit still using it.
            heir->ru_HeaderBlock = unit->ru_HeaderBlock;
            unit->ru_HeaderBlock = nullptr;
            // It also takes over the group: the split hands the device's frames to every unit
            // of it only through the one that holds the device.
            heir->ru_UnitFlags |= kRuOpenedShared;
        }
    }
    // Headers handed back by the close may still sit in the worker's queue.
    IO_PurgeWaveIn(unit);
    IO_WaitWaveInIdle(1000);
    DeviceLockGuard lock;
    FreeHeaderBlock(unit);
    if (closing) plat::AtomicStore(WaveInHeadersOwned, 0);
    return 0;
}

int32_t IO_WaveInStop(RecordUnit* unit) {
    if (!unit) return -1;
    svc::sync::ClearSyncBits(0x89);
    if (IO_IsAsioMode() && unit->ru_Handle == plat::kReservedWaveHandle) {
        IO_AsioFlushRecordBuffers(unit);
        return 0;
    }
    if (unit->ru_Handle == plat::kReservedWaveHandle || !unit->ru_Handle) return 0;
    DeviceLockGuard lock;
    if (Closing(unit->ru_Handle)) return plat::kWaveErrBadHandle;
    unit->ru_UnitFlags |= kRuStopping;
    // A stop waits for the capture read in progress: the device threads go on meanwhile.
    const plat::WaveHandle handle = unit->ru_Handle;
    return Unlocked(0, [handle] { return plat::WaveInStop(handle); });
}

int32_t IO_WaveInReset(RecordUnit* unit) {
    if (!unit) return -1;
    svc::sync::ClearSyncBits(0x89);
    if (IO_IsAsioMode() && unit->ru_Handle == plat::kReservedWaveHandle) {
        AsioHost.ah_RecordOn = 0;
        return 0;
    }
    if (unit->ru_Handle == plat::kReservedWaveHandle || !unit->ru_Handle) return 0;
    int32_t r;
    {
        DeviceLockGuard lock;
        if (Closing(unit->ru_Handle)) return plat::kWaveErrBadHandle;
        unit->ru_UnitFlags |= kRuResetting;
        const plat::WaveHandle handle = unit->ru_Handle;
        r = Unlocked(0, [handle] { return plat::WaveInReset(handle); });
    }
    IO_WaitWaveInIdle(1000);
    IO_AsioFlushRecordBuffers(unit);
    IO_PurgeWaveIn(unit);
    return r;
}

int32_t IO_WaveInStart(RecordUnit* unit, int32_t withSync) {
    if (!unit) return -1;
    if (withSync) svc::sync::StartSyncOutputForRecord(unit);
    if (IO_IsAsioMode() && unit->ru_Handle == plat::kReservedWaveHandle) return 0;
    if (!unit->ru_Handle || unit->ru_Handle == plat::kReservedWaveHandle) return 0;
    DeviceLockGuard lock;
    if (Closing(unit->ru_Handle)) return plat::kWaveErrBadHandle;
    if (unit->ru_Device < IO_Devices.InReal || (unit->ru_UnitFlags & kRuOpenedShared)) {
        const plat::WaveHandle handle = unit->ru_Handle;
        return Unlocked(0, [handle] { return plat::WaveInStart(handle); });
    }
    return 0;
}

int32_t IO_WaveInQueryFormat(RecordUnit* unit, int32_t device, const plat::WaveFormat* format) {
    if (!format) return plat::kWaveErrBadParam;
    if (!IO_IsAsioMode()) return IO_WaveInOpen(unit, nullptr, device, format, plat::kWaveQuery, 1);
    if (IO_CheckInputPath(0)) {
        if (format->wf_BitsPerSample <= 16 || format->wf_BitsPerSample == IO_GetAsioInputBits()) return 0;
        return -1;
    }
    IoSettings.Flags4 &= ~(kFlags4AsioMode | kFlags4AsioMonitor);
    return -1;
}

int32_t IO_SetRecordSampleRate(int32_t, int32_t rate, int32_t report) { return SetRate(rate, report); }
int32_t IO_SetPlaySampleRate(int32_t, int32_t rate, int32_t report) { return SetRate(rate, report); }

int32_t IO_MarkRecordStart(ProjektInfo*, int32_t flags) {
    if (!IO_IsAsioMode()) return 0;
    DeviceLockGuard lock;
    IO_GetAsioPositionBehind(&AsioHost.ah_RecordStartHi, &AsioHost.ah_RecordStartLo);
    AsioHost.ah_LostBuffers = 0;
    if (!(flags & 0x10)) AsioHost.ah_RecordOn = 1;
    return 0;
}

int32_t IO_WaveInAddBuffer(RecordUnit* unit, plat::WaveHandle, plat::WaveHeader* header) {
    if (!unit || !header) return -1;
    const int32_t n = std::min(unit->ru_BufferCount, kRecordUnitBuffers);
    for (int32_t i = 0; i < n; ++i)
        if (unit->ru_Buffer[i] && unit->ru_Buffer[i] == header->wh_Data) {
            IO_AddRecordBuffer(unit, i);
            return 0;
        }
    return -1;
}

int32_t IO_WaveInGetPosition(RecordUnit* unit, plat::WaveHandle handle, plat::WaveTime* time) {
    if (!time) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && (!unit || unit->ru_Handle == plat::kReservedWaveHandle)) {
        uint32_t hi, lo;
        IO_GetAsioSamplePosition(&hi, &lo);
        time->wt_Type = plat::kTimeSamples;
        time->wt_Value = lo - AsioHost.ah_RecordStartLo;
        return 0;
    }
    time->wt_Type = plat::kTimeSamples;
    int32_t r;
    {
        DeviceLockGuard lock;
        r = Closing(handle) ? plat::kWaveErrBadHandle : plat::WaveInGetPosition(handle, time);
    }
    if (r == plat::kWaveOk && time->wt_Type == plat::kTimeBytes) {
        time->wt_Value /= 4;
        time->wt_Type = plat::kTimeSamples;
    }
    return r;
}

int32_t IO_CheckRecordPath() { return IO_IsAsioMode() ? (IO_CheckInputPath(1) ? 1 : 0) : 1; }

int32_t IO_GetWaveInDeviceCount() {
    if (IO_IsAsioMode() && IO_CheckInputPath(0)) return std::min(AsioHost.ah_Inputs / 2, kAsioMaxPairs);
    return static_cast<int32_t>(plat::WaveInGetNumDevs());
}

int32_t IO_GetWaveInDevCaps(int32_t device, plat::WaveInCaps* caps) {
    if (!caps || device < 0) return plat::kWaveErrBadParam;
    AudioDeviceEntry* e = GetAudioInDeviceEntry(device);
    if (device >= IO_Devices.InReal && e && (e->ade_GroupFlags & kAdeGroupExtra)) {
        AudioDeviceEntry* be = GetAudioInDeviceEntry(e->ade_Link);
        int32_t r = plat::WaveInGetDevCaps(static_cast<uint32_t>(e->ade_Link), caps);
        if (r == plat::kWaveOk && be) ExtraName(caps->wc_Name, be->ade_Link, device);
        return r;
    }
    return plat::WaveInGetDevCaps(static_cast<uint32_t>(device), caps);
}

void IO_InitMultiChannelMMEIn() {
    IO_Devices.InReal = static_cast<int32_t>(plat::WaveInGetNumDevs());
    Probe(GetAudioInDeviceEntry, IO_Devices.InReal, &IO_Devices.InExtra, [](int32_t d, const plat::WaveFormat* f) {
        return plat::WaveInOpen(nullptr, static_cast<uint32_t>(d), f, nullptr, 0, plat::kWaveQuery);
    });
}

void IO_AssignMultiChannelInOwners() {
    for (int32_t d = IO_Devices.InReal; d < IO_Devices.InReal + IO_Devices.InExtra; ++d) {
        AudioDeviceEntry* e = GetAudioInDeviceEntry(d);
        RecordUnit* u = GetRecordUnitForDevice(d);
        if (!e || !u || !(e->ade_GroupFlags & kAdeGroupExtra)) continue;
        u->ru_UnitFlags &= ~kRuOpenedShared;
    }
    for (int32_t b = 0; b < IO_Devices.InReal; ++b) {
        AudioDeviceEntry* be = GetAudioInDeviceEntry(b);
        if (!be || !(be->ade_GroupFlags & kAdeGroupBase)) continue;
        RecordUnit* bu = GetRecordUnitForDevice(b);
        if (bu && (bu->ru_UnitFlags & kRuMultiFrames)) {
            bu->ru_UnitFlags |= kRuOpenedShared;
            continue;
        }
        for (int32_t k = 0; k < be->ade_PairCount; ++k) {
            RecordUnit* u = GetRecordUnitForDevice(be->ade_Link + k);
            if (u && (u->ru_UnitFlags & kRuMultiFrames)) {
                u->ru_UnitFlags |= kRuOpenedShared;
                if (bu) bu->ru_UnitFlags &= ~kRuOpenedShared;
                break;
            }
        }
    }
}

// =======================================================================================
// Play side.
int32_t IO_WaveOutOpen(PlayUnit* unit, plat::WaveHandle* handle, int32_t device, const plat::WaveFormat* format,
                       uint32_t openFlags, int32_t forceMultimedia) {
    if (!format) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && !forceMultimedia) {
        if (AsioOpenCommon(static_cast<int32_t>(format->wf_SamplesPerSec)) != 0) return -1;
        if (handle) *handle = plat::kReservedWaveHandle;
        if (unit) IO_AsioResetPlayQueue(unit);
        return 0;
    }
    const bool query = (openFlags & plat::kWaveQuery) != 0;
    if (!query) IO_LastPlayBlockAlign = format->wf_BlockAlign;
    DeviceLockGuard lock;
    AudioDeviceEntry* e = IO_GetMmeOutEntry(device);
    // Whether the unit came in as a member of an open group (its own flags are cleared first).
    const bool wasGroup = unit && (unit->pu_Flags & kPuFlagGroup) && unit->pu_Handle;
    if (unit && !query) {
        unit->pu_Flags &= ~(kPuFlagSharedNoWrite | kPuFlagGroup);
        if (e) e->ade_GroupFlags &= ~kAdeGroupOpen;
    }
    plat::WaveHandle opened = 0;
    const uintptr_t inst = reinterpret_cast<uintptr_t>(unit);
    auto openOn = [&](int32_t dev, const plat::WaveFormat* f) {
        return Unlocked(kOpeningWaveOut, [&] {
            return plat::WaveOutOpen(query ? nullptr : &opened, static_cast<uint32_t>(dev), f, IO_WaveOutCallback,
                                     inst, openFlags);
        });
    };
    auto markGroup = [&] {
        if (query || !unit) return;
        unit->pu_Flags |= kPuFlagSharedNoWrite | kPuFlagGroup;
        if (e) e->ade_GroupFlags |= kAdeGroupOpen;
    };
    auto groupFormat = [&](int32_t pairs) {
        return Extensible(*format, 2 * pairs + 2, GroupMask(2 * pairs + 2));
    };
    int32_t result;
    if (e && (e->ade_GroupFlags & kAdeGroupExtra)) {
        PlayUnit* bu = GetPlayUnitForDevice(e->ade_Link);
        AudioDeviceEntry* be = IO_GetMmeOutEntry(e->ade_Link);
        if (bu && bu != unit && bu->pu_Handle && bu->pu_Handle != plat::kReservedWaveHandle) {
            opened = bu->pu_Handle;
            markGroup();
            result = plat::kWaveOk;
        } else {
            plat::WaveFormat g = groupFormat(be ? be->ade_PairCount : 1);
            result = openOn(e->ade_Link, &g);
            if (result == plat::kWaveOk && !query) {
                markGroup();
                // The base unit holds the group's handle, so that its own open shares it.
                if (bu && bu != unit) {
                    bu->pu_Handle = opened;
                    bu->pu_Flags |= kPuFlagSharedNoWrite | kPuFlagGroup;
                }
            }
        }
    } else if (e && (e->ade_GroupFlags & kAdeGroupBase) && wasGroup) {
        opened = unit->pu_Handle;
        markGroup();
        result = plat::kWaveOk;
    } else if (e && (e->ade_GroupFlags & kAdeGroupBase) && unit && PlayMode != 0 && [&] {
                   for (int32_t k = 0; k < std::clamp(e->ade_PairCount, 0, 3); ++k)
                       if (ProjectUsesDevice(unit->pu_Project, e->ade_Link + k)) return true;
                   return false;
               }()) {
        plat::WaveFormat g = groupFormat(e->ade_PairCount);
        result = openOn(device, &g);
        if (result == plat::kWaveOk) markGroup();
    } else {
        result = PlainOpen([&](const plat::WaveFormat* f) { return openOn(device, f); }, format);
    }
    if (result == plat::kWaveOk && !query) {
        AddUser(opened, false, unit);
        if (handle) *handle = opened;
    }
    return result;
}

int32_t IO_WaveOutClose(PlayUnit* unit) {
    if (!unit) return -1;
    if (unit->pu_Handle == plat::kReservedWaveHandle || IO_IsAsioMode()) return 0;
    DeviceLockGuard lock;
    AudioDeviceEntry* e = IO_GetMmeOutEntry(unit->pu_Device);
    if (e) e->ade_GroupFlags &= ~kAdeGroupOpen;
    const int32_t groupFlags = kPuFlagSharedNoWrite | kPuFlagSender | kPuFlagGroup;
    unit->pu_Flags &= ~groupFlags;
    const plat::WaveHandle closing = unit->pu_Handle;
    if (!closing || !DropUser(closing, false, unit)) return 0;
    // A base unit given its group's handle without opening it lets go with the last user.
    for (PlayUnit& u : PlayUnits)
        if (&u != unit && u.pu_Handle == closing) {
            u.pu_Handle = 0;
            u.pu_Flags &= ~groupFlags;
        }
    return CloseUnlocked(kClosingWaveOut, closing, plat::WaveOutClose);
}

int32_t IO_WaveOutPrepareHeader(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header) {
    if (!header) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && handle == plat::kReservedWaveHandle) {
        header->wh_Flags |= plat::kWhdrPrepared;
        return 0;
    }
    if (unit && !CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    if (Closing(handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutPrepareHeader(handle, header);
}

int32_t IO_WaveOutUnprepareHeader(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header) {
    if (!header) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && handle == plat::kReservedWaveHandle) {
        header->wh_Flags &= ~plat::kWhdrPrepared;
        return 0;
    }
    if (unit && !CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    if (Closing(handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutUnprepareHeader(handle, header);
}

int32_t IO_WaveOutWrite(PlayUnit* unit, plat::WaveHandle handle, plat::WaveHeader* header) {
    if (!header) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && handle == plat::kReservedWaveHandle) {
        if (!unit) return -1;
        const int32_t n = std::min(unit->pu_BufferCount, kUnitBuffers);
        for (int32_t i = 0; i < n; ++i)
            if (unit->pu_Buffer[i] && unit->pu_Buffer[i] == header->wh_Data) {
                IO_AsioQueuePlayBuffer(unit, i);
                return 0;
            }
        return -1;
    }
    DeviceLockGuard lock;
    if (Closing(handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutWrite(handle, header);
}

int32_t IO_WaveOutPause(PlayUnit* unit) {
    if (!unit) return -1;
    if (IO_IsAsioMode() && unit->pu_Handle == plat::kReservedWaveHandle) {
        AsioHost.ah_PlayOn = 0;
        return 0;
    }
    if (!CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    if (Closing(unit->pu_Handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutPause(unit->pu_Handle);
}

int32_t IO_WaveOutRestart(PlayUnit* unit) {
    if (!unit) return -1;
    if (IO_IsAsioMode() && unit->pu_Handle == plat::kReservedWaveHandle) {
        IO_GetAsioPositionAhead(&AsioHost.ah_PlayStartHi, &AsioHost.ah_PlayStartLo);
        return 0;
    }
    svc::sync::StartSyncOutput(unit);
    if (!CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    if (Closing(unit->pu_Handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutRestart(unit->pu_Handle);
}

int32_t IO_WaveOutReset(PlayUnit* unit) {
    if (!unit) return -1;
    svc::sync::ClearSyncBits(0x9);
    if (IO_IsAsioMode() && unit->pu_Handle == plat::kReservedWaveHandle) {
        IO_AsioStopPlayback(unit);
        return 0;
    }
    if (!CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    const plat::WaveHandle handle = unit->pu_Handle;
    if (Closing(handle)) return plat::kWaveErrBadHandle;
    return Unlocked(0, [handle] { return plat::WaveOutReset(handle); });
}

int32_t IO_WaveOutGetPosition(PlayUnit* unit, plat::WaveTime* time) {
    if (!unit || !time) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode() && unit->pu_Handle == plat::kReservedWaveHandle) {
        uint32_t hi, lo;
        IO_GetAsioSamplePosition(&hi, &lo);
        const uint32_t since = plat::TickCount() - IO_GetLastAsioCallbackTime();
        const int64_t extra = AsioHost.ah_LastCallbackMs ? MsToSamplesAtRate(IO_GetAsioSampleRate(), static_cast<int32_t>(since)) : 0;
        time->wt_Type = plat::kTimeSamples;
        time->wt_Value = lo + static_cast<uint32_t>(extra) - AsioHost.ah_PlayStartLo;
        return 0;
    }
    time->wt_Type = plat::kTimeSamples;
    int32_t r;
    {
        DeviceLockGuard lock;
        r = Closing(unit->pu_Handle) ? plat::kWaveErrBadHandle : plat::WaveOutGetPosition(unit->pu_Handle, time);
    }
    if (r == plat::kWaveOk && time->wt_Type == plat::kTimeBytes) {
        time->wt_Value /= 4;
        time->wt_Type = plat::kTimeSamples;
    }
    return r;
}

int32_t IO_WaveOutSetPitch(PlayUnit* unit, uint32_t pitch) {
    if (!unit) return -1;
    if (IO_IsAsioMode() && unit->pu_Handle == plat::kReservedWaveHandle) return 0;
    if (!CallsDevice(unit)) return 0;
    DeviceLockGuard lock;
    if (Closing(unit->pu_Handle)) return plat::kWaveErrBadHandle;
    return plat::WaveOutSetPitch(unit->pu_Handle, pitch);
}

int32_t IO_GetWaveOutDeviceCount() {
    if (IO_IsAsioMode() && IO_CheckInputPath(0)) return std::min(AsioHost.ah_Outputs / 2, kAsioMaxPairs);
    return static_cast<int32_t>(plat::WaveOutGetNumDevs());
}

int32_t IO_GetWaveOutDevCaps(int32_t device, plat::WaveOutCaps* caps) {
    if (!caps || device < 0) return plat::kWaveErrBadParam;
    AudioDeviceEntry* e = IO_GetMmeOutEntry(device);
    if (device >= IO_Devices.OutReal && e && (e->ade_GroupFlags & kAdeGroupExtra)) {
        AudioDeviceEntry* be = IO_GetMmeOutEntry(e->ade_Link);
        int32_t r = plat::WaveOutGetDevCaps(static_cast<uint32_t>(e->ade_Link), caps);
        if (r == plat::kWaveOk && be) ExtraName(caps->wc_Name, be->ade_Link, device);
        return r;
    }
    return plat::WaveOutGetDevCaps(static_cast<uint32_t>(device), caps);
}

namespace {
// An extra pair entry stands for its device.
int32_t BaseOutDevice(int32_t device) {
    AudioDeviceEntry* e = IO_GetMmeOutEntry(device);
    if (device >= IO_Devices.OutReal && e && (e->ade_GroupFlags & kAdeGroupExtra)) return e->ade_Link;
    return device;
}
}  // namespace

int32_t IO_GetWaveOutVolume(int32_t device, uint32_t* volume) {
    if (!volume || device < 0) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode()) return plat::kWaveErrNotSupported;
    return plat::WaveOutGetVolume(uint32_t(BaseOutDevice(device)), volume);
}

int32_t IO_SetWaveOutVolume(int32_t device, uint32_t volume) {
    if (device < 0) return plat::kWaveErrBadParam;
    if (IO_IsAsioMode()) return plat::kWaveErrNotSupported;
    return plat::WaveOutSetVolume(uint32_t(BaseOutDevice(device)), volume);
}

int32_t IO_QueryWaveOutFormat(int32_t device, int32_t rate, int32_t bits) {
    if (device < 0 || rate <= 0) return plat::kWaveErrBadParam;
    plat::WaveFormat f{};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = 2;
    f.wf_SamplesPerSec = uint32_t(rate);
    f.wf_BitsPerSample = uint16_t(bits);
    f.wf_BlockAlign = uint16_t(2 * bits / 8);
    f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * f.wf_BlockAlign;
    return plat::WaveOutOpen(nullptr, uint32_t(BaseOutDevice(device)), &f, nullptr, 0, plat::kWaveQuery);
}

void IO_InitMultiChannelMMEOut() {
    IO_Devices.OutReal = static_cast<int32_t>(plat::WaveOutGetNumDevs());
    Probe(IO_GetMmeOutEntry, IO_Devices.OutReal, &IO_Devices.OutExtra, [](int32_t d, const plat::WaveFormat* f) {
        return plat::WaveOutOpen(nullptr, static_cast<uint32_t>(d), f, nullptr, 0, plat::kWaveQuery);
    });
}

void IO_AssignMultiChannelOutSenders() {
    for (int32_t d = IO_Devices.OutReal; d < IO_Devices.OutReal + IO_Devices.OutExtra; ++d) {
        AudioDeviceEntry* e = IO_GetMmeOutEntry(d);
        PlayUnit* u = GetPlayUnitForDevice(d);
        if (e && u && (e->ade_GroupFlags & kAdeGroupExtra)) u->pu_Flags &= ~kPuFlagSender;
    }
    for (int32_t b = 0; b < IO_Devices.OutReal; ++b) {
        AudioDeviceEntry* be = IO_GetMmeOutEntry(b);
        if (!be || !(be->ade_GroupFlags & kAdeGroupBase)) continue;
        PlayUnit* bu = GetPlayUnitForDevice(b);
        if (bu && (bu->pu_Flags & kPuFlagGroup)) {
            bu->pu_Flags |= kPuFlagSender;
            continue;
        }
        for (int32_t k = 0; k < be->ade_PairCount; ++k) {
            PlayUnit* u = GetPlayUnitForDevice(be->ade_Link + k);
            if (!u || !(u->pu_Flags & kPuFlagGroup)) continue;
            PlayUnit* sender = u;
            for (int32_t j = 1; j <= 2; ++j) {
                PlayUnit* c = j < be->ade_PairCount ? GetPlayUnitForDevice(be->ade_Link + j) : nullptr;
                if (c && c->pu_Main) {
                    sender = c;
                    break;
                }
            }
            sender->pu_Flags |= kPuFlagSender;
            if (bu) bu->pu_Flags &= ~kPuFlagSender;
            break;
        }
    }
}

namespace {

// One member's buffer n into its two slots of the C-channel frame, backwards so that the
// writer's own stereo data can be spread in place.
void CopyPairChannel(const PlayUnit* member, const char* from, char* to, int32_t frames, int32_t channels,
                     int32_t slot, int32_t bps) {
    const int32_t memberFrame = bps * member->pu_Channels, wide = bps * channels;
    for (int32_t i = frames - 1; i >= 0; --i) {
        const char* s = from + static_cast<size_t>(i) * memberFrame;
        char l[4], r[4];
        std::memcpy(l, s, static_cast<size_t>(bps));
        std::memcpy(r, member->pu_Channels == 2 ? s + bps : s, static_cast<size_t>(bps));
        char* d = to + static_cast<size_t>(i) * wide + slot * bps;
        std::memcpy(d, l, static_cast<size_t>(bps));
        std::memcpy(d + bps, r, static_cast<size_t>(bps));
    }
}

void SilencePair(char* to, int32_t frames, int32_t channels, int32_t slot, int32_t bps) {
    for (int32_t i = 0; i < frames; ++i)
        std::memset(to + static_cast<size_t>(i) * bps * channels + slot * bps, 0, static_cast<size_t>(2 * bps));
}

bool EntryInGroup(int32_t device) {
    AudioDeviceEntry* e = IO_GetMmeOutEntry(device);
    return e && (e->ade_GroupFlags & kAdeGroupOpen);
}

} // namespace

namespace {

// The data a member hands to the group for buffer n: what its header n carries (the ring
// buffer its last fill wrote), else its buffer n.
char* MemberData(const PlayUnit* m, int32_t n) {
    if (m->pu_Header[n] && m->pu_Header[n]->wh_Data) return m->pu_Header[n]->wh_Data;
    return m->pu_Buffer[n];
}

// The members of the group of `unit`'s device: the base unit (may be absent) and the unit of
// each extra entry (absent ones stay null). False when the device is in no group.
struct GroupMembers {
    int32_t baseDevice, pairs;
    AudioDeviceEntry* base;
    PlayUnit* baseUnit;
    PlayUnit* extra[3];
};
bool FindGroup(const PlayUnit* unit, GroupMembers* g) {
    AudioDeviceEntry* e = unit ? IO_GetMmeOutEntry(unit->pu_Device) : nullptr;
    if (!e || !(e->ade_GroupFlags & (kAdeGroupBase | kAdeGroupExtra))) return false;
    g->baseDevice = (e->ade_GroupFlags & kAdeGroupExtra) ? e->ade_Link : unit->pu_Device;
    g->base = IO_GetMmeOutEntry(g->baseDevice);
    if (!g->base || !(g->base->ade_GroupFlags & kAdeGroupBase)) return false;
    g->pairs = std::clamp(g->base->ade_PairCount, 1, 3);
    g->baseUnit = GetPlayUnitForDevice(g->baseDevice);
    for (int32_t k = 0; k < 3; ++k) g->extra[k] = k < g->pairs ? GetPlayUnitForDevice(g->base->ade_Link + k) : nullptr;
    return true;
}

} // namespace

int32_t IO_SendMultiChannelBuffer(PlayUnit* unit, int32_t n) {
    if (!unit || n < 0 || n >= kUnitBuffers) return 0;
    GroupMembers g;
    if (!FindGroup(unit, &g)) return 0;
    // Entries of the group without a unit play silence (a single unit on an extra pair has
    // no base unit).
    PlayUnit* writer = nullptr;
    if (g.baseUnit && EntryInGroup(g.baseDevice) && (g.baseUnit->pu_Flags & kPuFlagSender)) writer = g.baseUnit;
    for (int32_t k = 0; !writer && k < g.pairs; ++k)
        if (g.extra[k] && EntryInGroup(g.base->ade_Link + k) && (g.extra[k]->pu_Flags & kPuFlagSender))
            writer = g.extra[k];
    if (!writer) return 1;
    const int32_t bps = writer->pu_BytesPerSample;
    plat::WaveHeader* h = writer->pu_Header[n];
    char* to = MemberData(writer, n);
    if ((bps != 2 && bps != 3 && bps != 4) || writer->pu_Channels < 1 || !to || !h) return 0;
    const int32_t channels = 2 * g.pairs + 2;
    const int32_t frames = writer->pu_BufferBytes / bps / writer->pu_Channels;
    // The wide layout must fit the writer's data buffer (allocated for its group).
    if (int64_t(frames) * channels * bps > writer->pu_BufferAllocBytes && writer->pu_BufferAllocBytes > 0) return 0;
    int32_t writerSlot = 0;
    for (int32_t k = 0; k < g.pairs; ++k)
        if (g.extra[k] == writer && writer != g.baseUnit) writerSlot = 2 * k + 2;
    // The writer's own pair is spread first (in place, backwards), then the others.
    CopyPairChannel(writer, to, to, frames, channels, writerSlot, bps);
    auto member = [&](PlayUnit* m, int32_t device, int32_t slot) {
        if (m == writer && slot == writerSlot) return;
        char* from = m ? MemberData(m, n) : nullptr;
        if (m && m != writer && EntryInGroup(device) && from && m->pu_BytesPerSample == bps &&
            m->pu_BufferBytes / bps / std::max(1, m->pu_Channels) >= frames)
            CopyPairChannel(m, from, to, frames, channels, slot, bps);
        else
            SilencePair(to, frames, channels, slot, bps);
    };
    member(g.baseUnit, g.baseDevice, 0);
    for (int32_t k = 0; k < g.pairs; ++k) member(g.extra[k], g.base->ade_Link + k, 2 * k + 2);
    h->wh_Data = to;
    h->wh_BufferLength = static_cast<uint32_t>(frames * channels * bps);
    plat::AtomicAdd(writer->pu_Queued, 1);
    if (IO_WaveOutWrite(writer, writer->pu_Handle, h) != plat::kWaveOk) {
        plat::AtomicAdd(writer->pu_Queued, -1);
        ++writer->pu_Errors;
        return 0;
    }
    return 1;
}

void IO_ReturnMultiChannelBuffer(PlayUnit* writer, int32_t n) {
    GroupMembers g;
    if (!writer || n < 0 || n >= kUnitBuffers || !(writer->pu_Flags & kPuFlagSender) || !FindGroup(writer, &g)) return;
    PlayUnit* members[4] = {g.baseUnit, g.extra[0], g.extra[1], g.extra[2]};
    for (int32_t k = 0; k < 4; ++k) {
        PlayUnit* m = members[k];
        if (!m || m == writer || !(m->pu_Flags & kPuFlagSharedNoWrite)) continue;
        if (k > 0 && k - 1 >= g.pairs) continue;
        WaveInstance* wi = m->pu_Instance[n];
        if (!wi || wi->wi_State != 1) continue;
        wi->wi_State = 2;
        RenderStore(m->pu_PlayPos, wi->wi_EndPos);
        if (wi->wi_End) m->pu_Ended = 3;
    }
}

int32_t IO_FillMultiChannelGroup(PlayUnit* unit, plat::WaveHeader* header, int32_t) {
    if (!unit || !header) return 0;
    int32_t n = -1;
    for (int32_t i = 0; i < std::min(unit->pu_BufferCount, kUnitBuffers); ++i)
        if (unit->pu_Header[i] == header) n = i;
    if (n < 0) return 0;
    if (!(unit->pu_Flags & kPuFlagWide)) return 1;
    AudioDeviceEntry* e = IO_GetMmeOutEntry(unit->pu_Device);
    if (!e || !(e->ade_GroupFlags & (kAdeGroupBase | kAdeGroupExtra))) return 1;
    const int32_t baseDevice = (e->ade_GroupFlags & kAdeGroupExtra) ? e->ade_Link : unit->pu_Device;
    AudioDeviceEntry* be = IO_GetMmeOutEntry(baseDevice);
    if (!be) return 0;
    int32_t ok = 1;
    PlayUnit* bu = GetPlayUnitForDevice(baseDevice);
    if (bu && EntryInGroup(baseDevice) && (bu->pu_Flags & kPuFlagGroup) && bu->pu_Header[n])
        ok = SendOneBuffer(bu->pu_Header[n], 0) && ok;
    for (int32_t k = 0; k < std::clamp(be->ade_PairCount, 0, 3); ++k) {
        PlayUnit* x = GetPlayUnitForDevice(be->ade_Link + k);
        if (x && EntryInGroup(be->ade_Link + k) && x->pu_Header[n]) ok = SendOneBuffer(x->pu_Header[n], 0) && ok;
    }
    return ok && IO_SendMultiChannelBuffer(unit, n);
}

int32_t IO_SendMultiChannelBuffers(int32_t n) {
    int32_t ok = 1;
    for (PlayUnit& u : PlayUnits)
        if (u.pu_State != kPuClosed && (u.pu_Flags & kPuFlagSender)) ok = IO_SendMultiChannelBuffer(&u, n) && ok;
    return ok;
}

int32_t IO_SendAllMultiChannelBuffers() {
    int32_t ok = 1;
    for (PlayUnit& u : PlayUnits)
        if (u.pu_State != kPuClosed && (u.pu_Flags & kPuFlagSender))
            for (int32_t n = 0; n < std::min(u.pu_BufferCount, kUnitBuffers); ++n)
                ok = IO_SendMultiChannelBuffer(&u, n) && ok;
    return ok;
}

// =======================================================================================
// Device callbacks.
void IO_WaveOutCallback(plat::WaveHandle, uint32_t message, uintptr_t instance, plat::WaveHeader* header) {
    if (message == plat::kWomClose) {
        ClearCloseBit(kClosingWaveOut);
        return;
    }
    if (message != plat::kWomDone || !header) return;
    auto* unit = reinterpret_cast<PlayUnit*>(instance);
    if (!unit || !IsPlayUnitSlot(unit)) return;
    if (unit->pu_Main && svc::sync::SyncOutputRunning() && (svc::sync::SyncWord() & kSyncTrackBits)) {
        plat::WaveTime t = {plat::kTimeSamples, 0};
        plat::WaveOutGetPosition(unit->pu_Handle, &t);
        if (t.wt_Type == plat::kTimeBytes) t.wt_Value /= 4;
        const int32_t align = IO_LastPlayBlockAlign > 0 ? IO_LastPlayBlockAlign : 4;
        svc::sync::TrackPlaySync(t.wt_Value, static_cast<int32_t>(header->wh_BufferLength) / align);
    }
    WomDone_Korava35Callback(unit->pu_Handle, header, 0);
}

void IO_WaveInCallback(plat::WaveHandle, uint32_t message, uintptr_t instance, plat::WaveHeader* header) {
    if (message == plat::kWimClose) {
        ClearCloseBit(kClosingWaveIn);
        return;
    }
    if (message != plat::kWimData || !header) return;
    plat::AtomicAdd(WaveInHeadersOwned, -1);
    auto* unit = reinterpret_cast<RecordUnit*>(instance);
    if (!IsRecordUnit(unit)) return;
    if (IO_WaveInThreadRunning() && !IO_PushWaveIn(unit, header)) plat::AtomicAdd(unit->ru_LostBuffers, 1);
    if (!RecordingRunning || unit->ru_State != kRuRunning || (unit->ru_UnitFlags & (kRuStopping | kRuResetting))) return;
    RecordHeaderBlock* block = unit->ru_HeaderBlock;
    if (!block) return;
    int32_t done = 0;
    for (const plat::WaveHeader& h : block->rhb_Header)
        if (h.wh_Flags & plat::kWhdrDone) ++done;
    if (done <= 1) return;
    if (done == kWaveInHeaders) {
        plat::AtomicAdd(unit->ru_LostBuffers, 1);
        // The marker is set on the main thread; this thread only queues it.
        PostEngineNumbers(kEmErrorMarker, 0, int64_t(reinterpret_cast<intptr_t>(unit->ru_Project)),
                          unit->ru_RecordPos, unit->ru_ErrorMarker++);
    }
    PostEngineNumbers(kEmRecordBuffers, 0x40001, done, kWaveInHeaders, plat::AtomicLoad(unit->ru_LostBuffers));
}
