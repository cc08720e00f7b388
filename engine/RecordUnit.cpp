// The record unit table and the record device tables.
#include "engine/RecordUnit.h"

#include <algorithm>
#include <cstring>

#include "engine/AsioHost.h"
#include "engine/OutputDevices.h"
#include "engine/WaveDevices.h"

// Keeps the table of record units and, for the system driver and the ASIO host, separate tables of
// input devices with their order. Entries come from the profile or from a caller's table, and
// Reorder then rebuilds the order and listed count of that side. The asio argument picks the side
// when a table is copied or set, while AudioInDeviceOrder and GetAudioInDeviceEntry follow the
// current IO mode.
RecordUnit RecordUnits[kRecordUnits];
uint32_t RecordStateFlags = 0;

namespace {
AudioDeviceEntry gMmeIn[kAudioDeviceEntries];
AudioDeviceEntry gAsioIn[kAudioDeviceEntries];
int32_t gInOrder[2][kAudioDeviceEntries];
// -1 until Reorder has run for that side; AudioInDeviceOrder then answers -1 and copies nothing.
int32_t gInListed[2] = {-1, -1};

int32_t SystemInCount() { return std::clamp(IO_Devices.InReal + IO_Devices.InExtra, 0, kAudioDeviceEntries); }

int32_t Reorder(int32_t asio, int32_t n) {
    AudioDeviceEntry* t = asio ? gAsioIn : gMmeIn;
    gInListed[asio] = OrderAudioDevices(gInOrder[asio], t, n, 0);
    return gInListed[asio];
}
} // namespace

int32_t GetAudioInDeviceCount(int32_t asio) {
    if (!asio) return SystemInCount();
    // Two inputs make one device: 5 inputs give 5 / 2 = 2, and the odd one is not counted.
    return IO_IsAsioMode() && AsioHost.ah_Running ? std::clamp(AsioHost.ah_Inputs / 2, 0, kAudioDeviceEntries) : 0;
}

int32_t CopyAudioInDeviceTable(AudioDeviceEntry* entries, int32_t* order, int32_t count, int32_t asio) {
    if (!entries || !order) return 0;
    count = std::clamp(count, 0, kAudioDeviceEntries);
    std::memcpy(entries, asio ? gAsioIn : gMmeIn, sizeof(AudioDeviceEntry) * size_t(count));
    const int32_t n = std::min(GetAudioInDeviceCount(asio), count);
    return OrderAudioDevices(order, entries, n, 1);
}

int32_t SetAudioInDeviceTable(const AudioDeviceEntry* entries, const int32_t*, int32_t count, int32_t asio) {
    if (!entries) return 0;
    const int32_t n = std::min(GetAudioInDeviceCount(asio), std::clamp(count, 0, kAudioDeviceEntries));
    // A stopped host counts 0 devices, and leaving here keeps the stored ASIO table and order. The
    // system side goes on and is reordered even with 0 entries.
    if (asio && n <= 0) return 0;
    std::memcpy(asio ? gAsioIn : gMmeIn, entries, sizeof(AudioDeviceEntry) * size_t(n));
    return Reorder(asio, n);
}

int32_t AudioInDeviceOrder(int32_t* order) {
    const int32_t asio = IO_IsAsioMode() ? 1 : 0;
    if (gInListed[asio] < 0 || !order) return -1;
    // Copies the whole array whatever the listed count, so order needs room for
    // kAudioDeviceEntries numbers.
    std::memcpy(order, gInOrder[asio], sizeof gInOrder[asio]);
    return gInListed[asio];
}

void SaveAudioInDevices() {
    WriteAudioDeviceProfile(1, gMmeIn, SystemInCount());
    if (IoSettings.AsioDriverName[0]) WriteAudioDeviceProfile(3, gAsioIn, GetAudioInDeviceCount(1));
}

void LoadAudioInDevices(int32_t skipMme) {
    if (!skipMme) {
        ReadAudioDeviceProfile(1, gMmeIn);
        Reorder(0, SystemInCount());
    }
    if (IoSettings.AsioDriverName[0] && ReadAudioDeviceProfile(3, gAsioIn) > 0) Reorder(1, GetAudioInDeviceCount(1));
}

AudioDeviceEntry* GetAudioInDeviceEntry(int32_t device) {
    if (device < 0 || device >= kAudioDeviceEntries) return nullptr;
    return IO_IsAsioMode() ? &gAsioIn[device] : &gMmeIn[device];
}

// Unit i serves record device i.
RecordUnit* GetRecordUnitForDevice(int32_t device) {
    if (device < 0 || device >= kRecordUnits) return nullptr;
    return &RecordUnits[device];
}

bool IsRecordUnit(const void* p) {
    auto* u = static_cast<const RecordUnit*>(p);
    // The remainder turns down addresses inside a unit: RecordUnits plus one byte passes the range
    // test but leaves 1.
    return u >= RecordUnits && u < RecordUnits + kRecordUnits &&
           (reinterpret_cast<const char*>(u) - reinterpret_cast<const char*>(RecordUnits)) % sizeof(RecordUnit) == 0;
}
