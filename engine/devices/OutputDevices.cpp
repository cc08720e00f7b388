/*
 * Keeps two tables of output devices, one for the multimedia system and one for the low-latency
 * driver's channel pairs, and translates list indexes into device numbers. Lookups work on the
 * table of the current mode and build a default one on first use, while loading a profile or
 * taking a table back from a dialog replaces the default with the user's order. Both of those
 * paths end in the same ordering routine, which turns the stored positions and hidden flags into
 * the index map. Profile lines are matched to devices by name, so stored settings survive a change
 * of device numbers.
 */
#include "engine/devices/OutputDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/ProjektInfo.h"
#include "core/services/SettingsService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/WaveDevices.h"

namespace {

// Two numberings meet here: entries is indexed by device number, order by list index, and order[i]
// holds the device number shown at index i, or -1 where there is none.
struct DeviceTable {
    AudioDeviceEntry entries[kAudioDeviceEntries];
    int32_t order[kAudioDeviceEntries];
    int32_t listed;
    // Set once the order is valid; the lookups build a default list only while this is 0, so a
    // loaded or edited order is not overwritten by them.
    int32_t built;
    int32_t pairs;  // driver table only
};

DeviceTable g_Mme, g_Asio;

DeviceTable& Current() { return IO_IsAsioMode() ? g_Asio : g_Mme; }

} // namespace

void ClearAudioOutDeviceTables() {
    for (DeviceTable* t : {&g_Mme, &g_Asio}) {
        std::memset(t->entries, 0, sizeof t->entries);
        // Zero is a valid device number, so unused slots need -1 and cannot be left to the memset
        // above.
        std::fill(std::begin(t->order), std::end(t->order), -1);
        t->listed = t->built = t->pairs = 0;
    }
}

namespace {
struct Init {
    // Runs during static initialization; without it the zeroed order arrays would read as device 0
    // at each index instead of as unlisted.
    Init() { ClearAudioOutDeviceTables(); }
} g_Init;
} // namespace

int32_t GetAudioOutDeviceCount() {
    // In driver mode the count comes from the wave layer only if IO_CheckInputPath(0) succeeds;
    // otherwise the system count below is used.
    if (IO_IsAsioMode() && IO_CheckInputPath(0)) return std::clamp(IO_GetWaveOutDeviceCount(), 0, kAudioDeviceEntries);
    // Extra pair entries count only while they were made for the devices the system has now.
    const int32_t real = int32_t(plat::WaveOutGetNumDevs());
    const int32_t extra = IO_Devices.OutReal == real ? IO_Devices.OutExtra : 0;
    return std::clamp(real + extra, 0, kAudioDeviceEntries);
}

void BuildAudioOutDeviceList() {
    DeviceTable& t = Current();
    std::fill(std::begin(t.order), std::end(t.order), -1);
    if (IO_IsAsioMode()) {
        const int32_t pairs = GetAudioOutDeviceCount();
        t.pairs = pairs;
        // At most four pairs are listed by default. With 8 pairs, listed becomes 4 and pairs 4 to
        // 7 get flag 0x1, the hidden flag that OrderAudioDevices leaves out.
        t.listed = pairs > 4 ? 4 : pairs;
        for (int32_t i = 0; i < pairs; ++i) {
            t.order[i] = i;
            if (i >= t.listed) t.entries[i].ade_Flags |= 0x1;
        }
    } else {
        t.listed = GetAudioOutDeviceCount();
        for (int32_t i = 0; i < t.listed; ++i) t.order[i] = i;
    }
    t.built = 1;
}

int32_t GetActiveAudioOutDeviceCount() {
    DeviceTable& t = Current();
    if (!t.built) BuildAudioOutDeviceList();
    return t.listed;
}

int32_t MapAudioOutDevice(int32_t index) {
    if (index < 0) return index;
    DeviceTable& t = Current();
    // Built on first use: an unbuilt table would map every index to the first device.
    if (!t.built) BuildAudioOutDeviceList();
    // The range test must come first, as it keeps a large index from reading past the array.
    if (index < kAudioDeviceEntries && t.order[index] != -1) return t.order[index];
    // With an empty list there is no first device either, and the answer falls back to device
    // number 0.
    return t.order[0] != -1 ? t.order[0] : 0;
}

// Takes a device number, not a list index; callers holding an index go through MapAudioOutDevice
// first. The pointer leads into the table of the current mode, so changes made through it take
// effect there.
AudioDeviceEntry* GetAudioOutDeviceEntry(int32_t device) {
    if (device < 0 || device >= kAudioDeviceEntries) return nullptr;
    return &Current().entries[device];
}

void GetAudioOutDeviceName(int32_t index, char* out, int32_t size, int32_t /*withChannel*/) {
    if (!out || size <= 0) return;
    // Set before any early return, so a failed lookup or capability query leaves an empty string.
    out[0] = 0;
    DeviceTable& t = Current();
    if (!t.built) BuildAudioOutDeviceList();
    if (index < 0 || index >= t.listed || t.order[index] == -1) return;
    const int32_t d = MapAudioOutDevice(index);
    if (d < 0 || d >= kAudioDeviceEntries) return;
    if (t.entries[d].ade_Alias[0]) {
        // The precision bounds the read to the alias field, even if the text fills it without a
        // terminator.
        std::snprintf(out, size_t(size), "%.*s", int(sizeof t.entries[d].ade_Alias), t.entries[d].ade_Alias);
    } else if (IO_IsAsioMode()) {
        // Pair numbers start at 0 and channels at 1: d = 1 gives "( 3+ 4)".
        std::snprintf(out, size_t(size), "%s (%2d+%2d)", IoSettings.AsioDriverName, 2 * d + 1, 2 * d + 2);
    } else {
        plat::WaveOutCaps caps{};
        if (IO_GetWaveOutDevCaps(d, &caps) == plat::kWaveOk)
            std::snprintf(out, size_t(size), "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
    }
}

PlayUnit* GetPlayUnitForDevice(int32_t device) {
    // The single unit serves only the device it opened: the other entries of its group have
    // no unit (they play silence), and a group is not taken for the unit's own base.
    if (PlayMode == 0) return PlayUnits[0].pu_Device == device ? &PlayUnits[0] : nullptr;
    // Unit slot i serves list index i, so the place of the device in the multimedia order is also
    // its slot.
    for (int32_t i = 0; i < kAudioDeviceEntries; ++i)
        if (g_Mme.order[i] == device) return &PlayUnits[i];
    return nullptr;
}

// Rewrites the positions in entries to a gapless 1..count and fills order with the device numbers
// in that sequence. For count 3 and positions {3, 0, 1}, the 0 becomes 3; device 2 is placed
// first, the gap at 2 closes, and the tie goes to device 0, giving order {2, 0, 1} and positions
// {2, 3, 1}. The order array must have room for kAudioDeviceEntries values whatever count is,
// because all of them are reset to -1.
int32_t OrderAudioDevices(int32_t* order, AudioDeviceEntry* entries, int32_t count, int32_t includeHidden) {
    count = std::clamp(count, 0, kAudioDeviceEntries);
    std::fill(order, order + kAudioDeviceEntries, -1);
    // A zeroed entry, one without a stored position, goes to the end of the list.
    for (int32_t j = 0; j < count; ++j)
        if (entries[j].ade_Position <= 0) entries[j].ade_Position = count;
    // next is the position to fill, passStart its value when the pass began, and gap the smallest
    // distance from next to a higher position.
    int32_t next = 1, passStart = 0, gap = 0, listed = 0;
    // Each pass places an entry or closes a gap; the bound only guards against a table
    // that breaks both.
    for (int32_t passes = 0; next <= count && passes < 4 * count + 4; ++passes) {
        const int32_t before = next;
        for (int32_t j = 0; j < count; ++j) {
            int32_t& p = entries[j].ade_Position;
            if (p > count) p = count;
            if (p >= passStart && p < next) p = next;
            if (p == next) {
                // A hidden entry is left out of order but still uses up its position, so it
                // returns to the same place when shown again.
                if (includeHidden || !(entries[j].ade_Flags & 0x1)) order[listed++] = j;
                // On a tie the entry reached first keeps the position and the others move up by
                // one, so equal positions end in device order.
                for (int32_t k = 0; k < count; ++k)
                    if (k != j && entries[k].ade_Position == next) entries[k].ade_Position = next + 1;
                ++next;
                gap = 0;
            } else if (p > next && passStart == next) {
                // Measured only while the pass has placed nothing; a placement moves next on and
                // resets the gap.
                gap = gap == 0 ? p - next : std::min(gap, p - next);
            }
        }
        if (next > count) break;
        if (gap > 0) {
            // Shifts the remaining entries down together, keeping their distances: with next 2 and
            // positions 4 and 5, the gap is 2 and they become 2 and 3.
            for (int32_t j = 0; j < count; ++j)
                if (entries[j].ade_Position >= next + gap) entries[j].ade_Position -= gap;
        } else if (next == before) {
            // Nothing placed and no gap: a position below the pass start; take it here.
            for (int32_t j = 0; j < count; ++j)
                if (entries[j].ade_Position < next) entries[j].ade_Position = next;
        }
        gap = 0;
        passStart = next;
    }
    return listed;
}

bool IsValueInList(int32_t value, const int32_t* list, int32_t count) { return FindValueInList(value, list, count) >= 0; }

int32_t FindValueInList(int32_t value, const int32_t* list, int32_t count) {
    // A null list counts as empty and gives -1.
    for (int32_t i = 0; list && i < count; ++i)
        if (list[i] == value) return i;
    return -1;
}

namespace {

// System devices plus extra pair entries of a direction (0 out, 1 in), at most 64.
int32_t SystemCount(int32_t type) {
    const int32_t n = type == 1 ? IO_Devices.InReal + IO_Devices.InExtra : IO_Devices.OutReal + IO_Devices.OutExtra;
    return std::clamp(n, 0, kAudioDeviceEntries);
}

// Only a driver that runs already: reading or writing the lists never opens one.
bool DriverRunning() {
    return IO_IsAsioMode() && IoSettings.AsioDriverName[0] && AsioHost.ah_Running && GetAudioOutDeviceCount() > 0;
}

// Bit 0 of type means input and values from 2 up mean the driver, whose name becomes part of the
// section so that each driver keeps its own settings.
void SectionOf(int32_t type, char* out, size_t size) {
    static const char* const names[4] = {"AudioOut", "AudioIn", "AsioOut", "AsioIn"};
    if (type >= 2)
        std::snprintf(out, size, "%s %s", names[type & 3], IoSettings.AsioDriverName);
    else
        std::snprintf(out, size, "%s", names[type & 3]);
}

// The name a profile line stores for device number d.
void ProfileName(int32_t type, int32_t d, char* out, size_t size) {
    out[0] = 0;
    if (type >= 2) {
        std::snprintf(out, size, "%s (%2d+%2d)", IoSettings.AsioDriverName, 2 * d + 1, 2 * d + 2);
    } else if (type == 1) {
        plat::WaveInCaps caps{};
        if (IO_GetWaveInDevCaps(d, &caps) == plat::kWaveOk)
            std::snprintf(out, size, "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
    } else {
        plat::WaveOutCaps caps{};
        if (IO_GetWaveOutDevCaps(d, &caps) == plat::kWaveOk)
            std::snprintf(out, size, "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
    }
}

// The count passed in matters only for a driver that is not running; system types and a running
// driver use their own numbers.
int32_t ProfileLines(int32_t type, int32_t count) {
    if (type < 2) return SystemCount(type);
    if (DriverRunning()) count = type == 3 ? IO_GetWaveInDeviceCount() : GetAudioOutDeviceCount();
    return std::clamp(count, 0, kAudioDeviceEntries);
}

void LineOf(int32_t type, int32_t d, const AudioDeviceEntry& e, char* out, size_t size) {
    char name[160];
    ProfileName(type, d, name, sizeof name);
    std::snprintf(out, size, "\"%s\",%d,%d,\"%.*s\"", name, e.ade_Flags, e.ade_Position, int(sizeof e.ade_Alias),
                  e.ade_Alias);
}

// The text between the quote at *p and the next one; p moves past the closing quote.
bool TakeQuoted(const char*& p, char* out, size_t size) {
    if (*p != '"') return false;
    const char* end = std::strchr(p + 1, '"');
    // Without a closing quote p stays where it was, so the caller can treat the field as absent.
    if (!end) return false;
    std::snprintf(out, size, "%.*s", int(end - p - 1), p + 1);
    p = end + 1;
    return true;
}

} // namespace

void WriteAudioDeviceProfile(int32_t type, const AudioDeviceEntry* entries, int32_t count) {
    if (!entries) return;
    char section[128], key[16], line[400];
    SectionOf(type, section, sizeof section);
    // The entries array must hold this many elements, which can differ from the count passed in.
    const int32_t n = ProfileLines(type, count);
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(key, sizeof key, "%s%02d", type & 1 ? "in" : "out", int(i));
        LineOf(type, i, entries[i], line, sizeof line);
        svc::settings::IniWriteString(section, key, line);
    }
    std::snprintf(line, sizeof line, "%d", int(n));
    svc::settings::IniWriteString(section, "Devices", line);
}

void ApplyAudioDeviceProfileLine(int32_t type, AudioDeviceEntry* entries, const char* name, int32_t flags,
                                 int32_t position, const char* alias) {
    if (!entries || !name) return;
    // Driver names are built from the pair number alone, so all possible pairs can be compared
    // even while the driver is not running.
    const int32_t n = type >= 2 ? kAudioDeviceEntries : SystemCount(type);
    char current[160];
    for (int32_t d = 0; d < n; ++d) {
        ProfileName(type, d, current, sizeof current);
        if (std::strcmp(current, name) != 0) continue;
        entries[d].ade_Flags = flags;
        entries[d].ade_Position = position;
        // An empty alias in the line leaves the present one in place.
        if (alias && alias[0]) std::snprintf(entries[d].ade_Alias, sizeof entries[d].ade_Alias, "%s", alias);
        return;
    }
}

int32_t ReadAudioDeviceProfile(int32_t type, AudioDeviceEntry* entries) {
    if (!entries) return 0;
    if (type >= 2 && !IoSettings.AsioDriverName[0]) return 0;
    char section[128], key[16], value[420], fallback[400];
    SectionOf(type, section, sizeof section);
    int32_t n;
    if (type < 2) {
        n = SystemCount(type);
    } else {
        // A section without a stored number is searched for the full table size.
        n = svc::settings::IniGetInt(section, "Devices", kAudioDeviceEntries);
        n = ProfileLines(type, n);
    }
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(key, sizeof key, "%s%02d", type & 1 ? "in" : "out", int(i));
        // A key that is missing yields the entry's present values, so applying it changes nothing.
        LineOf(type, i, entries[i], fallback, sizeof fallback);
        // The default is the line as written now, without its outer quotes.
        const size_t len = std::strlen(fallback);
        if (len >= 2) {
            std::memmove(fallback, fallback + 1, len - 2);
            fallback[len - 2] = 0;
        }
        // Reading starts at value + 1 to leave a byte for a restored opening quote, and the
        // reduced size leaves room for a closing quote and the terminator.
        if (svc::settings::IniGetString(section, key, fallback, value + 1, int32_t(sizeof value - 3)) <= 2) continue;
        // The reader may have taken one pair of surrounding quotes: put them back.
        char* text = value + 1;
        size_t tl = std::strlen(text);
        if (tl <= 2) continue;
        // A stripped line ends in one quote if its alias is empty and in none otherwise, so one is
        // added. A line with an alias that was not stripped gets a surplus quote, which TakeQuoted
        // never reaches.
        if (!(text[tl - 1] == '"' && text[tl - 2] == '"')) {
            text[tl++] = '"';
            text[tl] = 0;
        }
        if (text[0] != '"') *--text = '"';
        const char* p = text;
        char name[160], alias[160];
        int flags = 0, position = 0;
        if (!TakeQuoted(p, name, sizeof name) || *p != ',') continue;
        ++p;
        if (std::sscanf(p, "%d,%d", &flags, &position) != 2) continue;
        // The numbers contain no quote, so the next one opens the alias; if it is missing or
        // unclosed, the alias stays empty.
        const char* q = std::strchr(p, '"');
        alias[0] = 0;
        if (q) TakeQuoted(q, alias, sizeof alias);
        ApplyAudioDeviceProfileLine(type, entries, name, flags, position, alias);
    }
    // This is the number of lines looked up, including those skipped or matching no device.
    return n;
}

void SaveAudioOutDevices(int32_t asioOnly) {
    if (!asioOnly) WriteAudioDeviceProfile(0, g_Mme.entries, g_Mme.listed);
    // Passes the number of pairs, not of listed ones, so that hidden pairs are stored too.
    WriteAudioDeviceProfile(2, g_Asio.entries, g_Asio.pairs);
}

int32_t LoadAudioOutDevices(int32_t asioOnly) {
    if (!asioOnly) {
        ReadAudioDeviceProfile(0, g_Mme.entries);
        // Ordering has to follow the read, since it works on the flags and positions just loaded.
        g_Mme.listed = OrderAudioDevices(g_Mme.order, g_Mme.entries, SystemCount(0), 0);
        g_Mme.built = 1;
    }
    int32_t pairs = ReadAudioDeviceProfile(2, g_Asio.entries);
    // A running driver knows its real number of pairs, which overrides the stored one.
    if (DriverRunning()) pairs = GetAudioOutDeviceCount();
    g_Asio.pairs = pairs;
    g_Asio.listed = OrderAudioDevices(g_Asio.order, g_Asio.entries, pairs, 0);
    g_Asio.built = 1;
    return g_Asio.listed;
}

// Gives a dialog its own copy, with hidden entries included and empty aliases filled with the
// device's own name. The order array needs kAudioDeviceEntries elements even for a smaller count,
// because OrderAudioDevices resets the whole of it.
int32_t CopyAudioOutDeviceTable(AudioDeviceEntry* entries, int32_t* order, int32_t count, int32_t asio) {
    if (!entries || !order) return 0;
    count = std::clamp(count, 0, kAudioDeviceEntries);
    DeviceTable& t = asio ? g_Asio : g_Mme;
    std::memcpy(entries, t.entries, sizeof(AudioDeviceEntry) * size_t(count));
    std::memcpy(order, t.order, sizeof(int32_t) * size_t(count));
    // Outside driver mode the last known number of pairs is used, or 64 when none is known.
    int32_t n;
    if (asio)
        n = IO_IsAsioMode() ? std::min(GetAudioOutDeviceCount(), kAudioDeviceEntries) : (t.pairs ? t.pairs : 64);
    else
        n = SystemCount(0);
    n = std::min(n, count);
    for (int32_t d = 0; d < n; ++d)
        if (!entries[d].ade_Alias[0]) ProfileName(asio ? 2 : 0, d, entries[d].ade_Alias, sizeof entries[d].ade_Alias);
    // Replaces the order copied above; positions are renumbered in the copy only, and the table
    // stays as it was.
    return OrderAudioDevices(order, entries, n, 1);
}

// The order argument is ignored: the list is rebuilt from the positions and flags in entries.
int32_t SetAudioOutDeviceTable(const AudioDeviceEntry* entries, const int32_t* /*order*/, int32_t count, int32_t asio) {
    if (!entries) return 0;
    count = std::clamp(count, 0, kAudioDeviceEntries);
    if (asio) {
        const int32_t pairs = IO_IsAsioMode() ? std::min(GetAudioOutDeviceCount(), kAudioDeviceEntries) : g_Asio.pairs;
        g_Asio.pairs = pairs;
        // With no pairs known the stored entries and their order are kept.
        if (pairs <= 0) return 0;
        const int32_t n = std::min(pairs, count);
        std::memcpy(g_Asio.entries, entries, sizeof(AudioDeviceEntry) * size_t(n));
        g_Asio.listed = OrderAudioDevices(g_Asio.order, g_Asio.entries, n, 0);
        g_Asio.built = 1;
        return g_Asio.listed;
    }
    const int32_t n = std::min(SystemCount(0), count);
    std::memcpy(g_Mme.entries, entries, sizeof(AudioDeviceEntry) * size_t(n));
    // An alias equal to the device's own name is no alias.
    char name[160];
    // Undoes the filling done by CopyAudioOutDeviceTable, so an unedited name is not stored as an
    // alias.
    for (int32_t d = 0; d < n; ++d) {
        ProfileName(0, d, name, sizeof name);
        if (!std::strcmp(g_Mme.entries[d].ade_Alias, name)) g_Mme.entries[d].ade_Alias[0] = 0;
    }
    g_Mme.listed = OrderAudioDevices(g_Mme.order, g_Mme.entries, n, 0);
    g_Mme.built = 1;
    // Called after the new order is in place, and only when the multimedia table is the one in
    // use.
    if (!IO_IsAsioMode()) IO_InitMultiChannelMMEOut();
    return g_Mme.listed;
}

// A null project gives a rate of 1, not 0.
int32_t GetProjectSampleRate(ProjektInfo* pi) { return pi ? pi->pi_Rate : 1; }
