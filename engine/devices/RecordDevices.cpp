#include "engine/devices/RecordDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/AsioDriver.h"

namespace {

constexpr int32_t kMaxActivePairs = 4;
constexpr uint32_t kMsgDirectMonitoring = 0x403E;
constexpr uint32_t kDirectMonitoringOff = 0x10001;

struct RecordTable {
    AudioDeviceEntry entries[kAudioDeviceEntries];
    int32_t map[kAudioDeviceEntries];
    int32_t listed;   // mapped (active) entries
    int32_t total;    // device numbers of the table; the driver's pairs as last seen
    int32_t built;
    int32_t ordered;  // the user's order was read or set: the first-build defaults stay off
};

RecordTable g_In[2];  // 0 multimedia, 1 low-latency driver

int32_t Mode() { return IO_IsAsioMode() ? 1 : 0; }

// Extra pair entries count only while they were made for the devices the system has now.
int32_t SystemInCount() {
    const int32_t real = int32_t(plat::WaveInGetNumDevs());
    const int32_t extra = IO_Devices.InReal == real ? IO_Devices.InExtra : 0;
    return std::clamp(real + extra, 0, kAudioDeviceEntries);
}

// The driver's pairs now: asks the driver (loading it when needed) unless it is being
// reloaded, when the last number holds. A driver that does not run has none; the table keeps
// the number it knew for the settings.
int32_t DriverPairs() {
    RecordTable& t = g_In[1];
    if (!IoSettings.AsioDriverName[0]) return 0;
    if (AsioHost.ah_Opening) return t.total;
    const int32_t n = IO_GetWaveInDeviceCount();
    if (!AsioHost.ah_Running) return 0;
    return t.total = std::clamp(n, 0, kAudioDeviceEntries);
}

// The device's own name: the product name, or the driver's pair "driver ( 1+ 2)" and with
// channel names the driver's name of the pair's first channel.
void OwnName(int32_t asio, int32_t d, int32_t withChannel, char* out, size_t size) {
    out[0] = 0;
    if (asio) {
        const int written = std::snprintf(out, size, "%s (%2d+%2d)", IoSettings.AsioDriverName, 2 * d + 1, 2 * d + 2);
        if (!withChannel || written < 0 || size_t(written) >= size || !AsioDriverObject || !AsioHost.ah_Running) return;
        plat::AsioChannelInfo ci{};
        ci.aci_Channel = 2 * d;
        ci.aci_IsInput = 1;
        if (AsioDriverObject->GetChannelInfo(&ci) != 0) return;
        std::snprintf(out + written, size - size_t(written), "    %.*s", int(sizeof ci.aci_Name), ci.aci_Name);
        return;
    }
    plat::WaveInCaps caps{};
    if (IO_GetWaveInDevCaps(d, &caps) == plat::kWaveOk)
        std::snprintf(out, size, "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
}

void Order(RecordTable& t, int32_t n) {
    t.listed = OrderAudioDevices(t.map, t.entries, std::clamp(n, 0, kAudioDeviceEntries), 0);
    t.built = 1;
}

RecordTable& Built() {
    RecordTable& t = g_In[Mode()];
    if (!t.built || t.listed == 0) BuildRecordDeviceMap();
    return t;
}

// A stored line may carry any number: only hidden and the monitoring answers mean something.
void KeepKnownFlags(RecordTable& t) {
    for (AudioDeviceEntry& e : t.entries) e.ade_Flags &= 0x1 | kAdeDirectMonitor | kAdeDirectMonitorTested;
}

} // namespace

void ClearRecordDeviceTables() {
    for (RecordTable& t : g_In) {
        std::memset(t.entries, 0, sizeof t.entries);
        std::fill(std::begin(t.map), std::end(t.map), -1);
        t.listed = t.total = t.built = t.ordered = 0;
    }
}

namespace {
struct RecordDevicesInit {
    RecordDevicesInit() { ClearRecordDeviceTables(); }
} g_RecordDevicesInit;
} // namespace

void BuildRecordDeviceMap() {
    const int32_t asio = Mode();
    RecordTable& t = g_In[asio];
    const int32_t n = asio ? DriverPairs() : SystemInCount();
    if (asio && !t.ordered)
        for (int32_t i = kMaxActivePairs; i < n; ++i) t.entries[i].ade_Flags |= 0x1;
    Order(t, n);
}

int32_t GetActiveAudioInDeviceCount() { return Built().listed; }

int32_t MapRecordDeviceIndex(int32_t index) {
    if (index < 0) return index;
    const RecordTable& t = Built();
    if (index < kAudioDeviceEntries && t.map[index] != -1) return t.map[index];
    return t.map[0] != -1 ? t.map[0] : 0;
}

int32_t GetAudioInDeviceCount(int32_t asio) {
    return asio ? std::clamp(g_In[1].total, 0, kAudioDeviceEntries) : SystemInCount();
}

AudioDeviceEntry* GetAudioInDeviceEntry(int32_t device) {
    if (device < 0 || device >= kAudioDeviceEntries) return nullptr;
    return &g_In[Mode()].entries[device];
}

AudioDeviceEntry* GetRecordDeviceEntryByIndex(int32_t index) {
    const RecordTable& t = Built();
    if (index < 0 || index >= t.listed || t.map[index] == -1) return nullptr;
    return GetAudioInDeviceEntry(t.map[index]);
}

RecordUnit* FindRecordUnitOfDevice(int32_t device) {
    if (device < 0) return nullptr;
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle && u.ru_Device == device) return &u;
    return nullptr;
}

const char* GetAudioInDeviceName(int32_t index, char* out, int32_t size, int32_t withChannelNames) {
    if (!out || size <= 0) return nullptr;
    out[0] = 0;
    const RecordTable& t = Built();
    if (index < 0 || index >= t.listed || t.map[index] == -1) return nullptr;
    const int32_t d = t.map[index];
    const AudioDeviceEntry& e = t.entries[d];
    if (e.ade_Alias[0]) {
        std::snprintf(out, size_t(size), "%.*s", int(strnlen(e.ade_Alias, sizeof e.ade_Alias)), e.ade_Alias);
        return out;
    }
    OwnName(Mode(), d, withChannelNames, out, size_t(size));
    return nullptr;
}

int32_t CopyRecordDeviceTable(AudioDeviceEntry* table, int32_t* map, int32_t count, int32_t asio) {
    if (!table || !map) return 0;
    asio = asio ? 1 : 0;
    count = std::clamp(count, 0, kAudioDeviceEntries);
    const RecordTable& t = g_In[asio];
    std::memcpy(table, t.entries, sizeof(AudioDeviceEntry) * size_t(count));
    const int32_t n = std::min(asio ? (Mode() ? DriverPairs() : t.total) : SystemInCount(), count);
    for (int32_t d = 0; d < n; ++d)
        if (!table[d].ade_Alias[0]) OwnName(asio, d, 0, table[d].ade_Alias, sizeof table[d].ade_Alias);
    return OrderAudioDevices(map, table, n, 1);
}

int32_t ApplyRecordDeviceTable(const AudioDeviceEntry* table, const int32_t* /*map*/, int32_t count, int32_t asio) {
    if (!table) return 0;
    asio = asio ? 1 : 0;
    RecordTable& t = g_In[asio];
    const int32_t total = asio ? (Mode() ? DriverPairs() : t.total) : SystemInCount();
    const int32_t n = std::min(total, std::clamp(count, 0, kAudioDeviceEntries));
    if (asio && n <= 0) return 0;
    std::memcpy(t.entries, table, sizeof(AudioDeviceEntry) * size_t(n));
    char name[160];
    for (int32_t d = 0; d < n; ++d) {
        OwnName(asio, d, 0, name, sizeof name);
        if (!std::strncmp(t.entries[d].ade_Alias, name, sizeof t.entries[d].ade_Alias)) t.entries[d].ade_Alias[0] = 0;
    }
    t.ordered = 1;
    Order(t, total);
    if (!asio && !IO_IsAsioMode()) {
        IO_InitMultiChannelMMEIn();
        Order(t, SystemInCount());
    }
    return t.listed;
}

void LoadRecordDeviceTables(int32_t asioOnly) {
    if (!asioOnly) {
        ReadAudioDeviceProfile(1, g_In[0].entries);
        KeepKnownFlags(g_In[0]);
        g_In[0].ordered = 1;
        Order(g_In[0], SystemInCount());
    }
    if (!IoSettings.AsioDriverName[0]) return;
    RecordTable& t = g_In[1];
    const int32_t stored = ReadAudioDeviceProfile(3, t.entries);
    KeepKnownFlags(t);
    if (stored <= 0) return;
    t.ordered = 1;
    t.total = AsioHost.ah_Running ? std::clamp(IO_GetWaveInDeviceCount(), 0, kAudioDeviceEntries) : stored;
    Order(t, t.total);
}

void SaveRecordDeviceTables(int32_t asioOnly) {
    if (!asioOnly) WriteAudioDeviceProfile(1, g_In[0].entries, SystemInCount());
    // Without a running driver the pairs last seen are written back as they were read.
    if (IoSettings.AsioDriverName[0] && g_In[1].total > 0) WriteAudioDeviceProfile(3, g_In[1].entries, g_In[1].total);
}

void FillUnitDeviceNumbers() {
    const RecordTable& t = Built();
    for (int32_t i = 0; i < t.listed; ++i) {
        RecordUnit* u = GetRecordUnitForDevice(t.map[i]);
        if (u && !u->ru_Handle) u->ru_Device = t.map[i];
    }
}

int32_t QueryDirectMonitoring(int32_t device) {
    if (IO_IsAsioMode() || device < 0) return 0;
    // No driver here takes the message, so a unit's direct monitoring is off: the test asks for
    // the state it has.
    if (RecordUnit* u = FindRecordUnitOfDevice(device))
        return plat::WaveInMessage(u->ru_Handle, kMsgDirectMonitoring, kDirectMonitoringOff) == plat::kWaveOk ? 1 : 0;
    // Extra pair entries are channels of their base device: the base is asked.
    int32_t real = device;
    if (const AudioDeviceEntry* e = GetAudioInDeviceEntry(device); e && device >= IO_Devices.InReal &&
                                                                  (e->ade_GroupFlags & kAdeGroupExtra))
        real = e->ade_Link;
    plat::WaveFormat f{};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = 2;
    f.wf_SamplesPerSec = 44100;
    f.wf_BitsPerSample = 16;
    f.wf_BlockAlign = 4;
    f.wf_AvgBytesPerSec = 176400;
    plat::WaveHandle h = 0;
    if (plat::WaveInOpen(&h, uint32_t(real), &f, nullptr, 0, 0) != plat::kWaveOk || !h) return -1;
    const int32_t r = plat::WaveInMessage(h, kMsgDirectMonitoring, kDirectMonitoringOff) == plat::kWaveOk ? 1 : 0;
    plat::WaveInClose(h);
    return r;
}

void UpdateDirectMonitoringCaps() {
    const RecordTable& t = Built();
    for (int32_t i = 0; i < t.listed; ++i) {
        AudioDeviceEntry* e = GetAudioInDeviceEntry(t.map[i]);
        if (!e) continue;
        const int32_t r = QueryDirectMonitoring(t.map[i]);
        e->ade_Flags &= ~(kAdeDirectMonitor | kAdeDirectMonitorTested);
        // A device that could not be opened stays untested.
        if (r >= 0) e->ade_Flags |= kAdeDirectMonitorTested | (r > 0 ? kAdeDirectMonitor : 0);
    }
}
