/*
 * Reads and writes mixer setup presets as text and manages the per-track table they fill. On
 * reading, KeyOf turns each line into a key and a number, and ReadKey stores the number in the
 * record or in the table entry picked by the latest Track line. On writing, the same keys go out
 * through a stack buffer, so a written file reads back. Tables come from new[] and must be
 * released through FreeMixerSetupTable.
 */
#include "mixer/model/MixerSetupPreset.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/File.h"
#include "platform/base/LineReader.h"

namespace {

// The position is the list index, the value the mode kept in the record: index 2 gives
// kMisDevStereoMasterPanned (6), and mode 6 gives index 2 back.
constexpr int32_t kListModes[7] = {kMisDevKeep, kMisDevStereoMaster, kMisDevStereoMasterPanned, kMisDevMultiIo,
                                   kMisDevMono, kMisDevSurround, kMisDevPreset};
// Only the low four bits of a 2Surround value are kept: 18 is stored as 2.
constexpr uint32_t kSurroundBits = 0xF;

// A line's key: the text before its first '=' (no key without one).
struct KeyLine {
    const char* line;
    size_t keyBytes;
    explicit KeyLine(const char* l) : line(l) {
        const char* eq = std::strchr(l, '=');
        // SIZE_MAX matches no length in KeyOf's switch, so a line without '=' ends as kNoKey
        // before its text is indexed.
        keyBytes = eq ? size_t(eq - l) : SIZE_MAX;
    }
};

// The file's keys.
enum Key : int8_t {
    // These values index kKeyNames, so both lists must keep the same order. A new key also needs
    // its place in KeyOf's switch.
    kNoKey = -1, kMixerSetup, kDeviceMode, kDevicePlayRecord, kKeepTracks, kKeepBusses, kKeepAuxes, kTracks,
    kSubmixBusses, kAuxBusses, kKeepMasters, kMasterMode, kDeviceStartTrack, kDeviceTracks,
    kTrack, kBus, kAux, k2Bus, k2Surround, kOutput, kInput,
};
constexpr const char* kKeyNames[] = {"MixerSetup", "DeviceMode", "DevicePlayRecord", "KeepTracks", "KeepBusses",
                                     "KeepAuxes", "Tracks", "SubmixBusses", "AuxBusses", "KeepMasters", "MasterMode",
                                     "DeviceStartTrack", "DeviceTracks", "Track", "Bus", "Aux", "2Bus", "2Surround",
                                     "Output", "Input"};

// Which of the file's keys the line is ("key=value", the key compared exactly) with its value;
// kNoKey for other lines and for an empty value. Text that is no number reads as 0, numbers
// beyond 32 bits as the nearest limit. The key's length and a letter pick the one name to
// compare: trying every name on every line was most of a read.
Key KeyOf(const KeyLine& l, int32_t* value) {
    const char* s = l.line;
    Key k = kNoKey;
    // This only proposes a candidate, and the memcmp below decides. "MasterMode=1" has ten
    // characters before '=', and 'M' followed by 'a' proposes kMasterMode. The letters tested lie
    // inside the key length, so short lines are not overrun.
    switch (l.keyBytes) {
    case 3: k = s[0] == 'B' ? kBus : kAux; break;
    case 4: k = k2Bus; break;
    case 5: k = s[0] == 'T' ? kTrack : kInput; break;
    case 6: k = s[0] == 'T' ? kTracks : kOutput; break;
    case 9: k = s[0] == 'K' ? kKeepAuxes : s[0] == 'A' ? kAuxBusses : k2Surround; break;
    case 10:
        k = s[0] == 'D' ? kDeviceMode : s[0] == 'K' ? (s[4] == 'T' ? kKeepTracks : kKeepBusses)
                                      : s[1] == 'a' ? kMasterMode : kMixerSetup;
        break;
    case 11: k = kKeepMasters; break;
    case 12: k = s[0] == 'S' ? kSubmixBusses : kDeviceTracks; break;
    case 16: k = s[6] == 'P' ? kDevicePlayRecord : kDeviceStartTrack; break;
    default: return kNoKey;
    }
    // s[keyBytes] is the '=' itself. A terminator right after it means an empty value, so
    // "Tracks=" leaves the field alone instead of setting 0.
    if (std::memcmp(s, kKeyNames[k], l.keyBytes) != 0 || s[l.keyBytes + 1] == '\0') return kNoKey;
    const long long v = std::strtoll(s + l.keyBytes + 1, nullptr, 10);
    *value = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return k;
}

int32_t Count(int32_t v) { return std::clamp(v, 0, kMisMaxCount); }

// The record's keys and the entries' ("Track" starts an entry).
void ReadKey(Key key, int32_t v, MixerSetupRecord* r, int32_t* entry) {
    // Record keys return from this switch wherever they stand in the file, even inside a track
    // block; the keys of a block go on to the second switch.
    switch (key) {
    // A mode the program does not know leaves the field as it was.
    case kDeviceMode: r->msr_DeviceMode = v >= 0 && v <= 6 ? v : r->msr_DeviceMode; return;
    case kDevicePlayRecord: r->msr_PlayRecord = v >= 0 && v <= 2 ? v : r->msr_PlayRecord; return;
    case kKeepTracks: r->msr_KeepTracks = v != 0; return;
    case kKeepBusses: r->msr_KeepBusses = v != 0; return;
    case kKeepAuxes: r->msr_KeepAuxes = v != 0; return;
    case kTracks: r->msr_Tracks = Count(v); return;
    case kSubmixBusses: r->msr_SubmixBusses = Count(v); return;
    case kAuxBusses: r->msr_AuxBusses = Count(v); return;
    case kKeepMasters: r->msr_KeepMasters = v != 0; return;
    case kMasterMode: r->msr_MasterMode = v >= 0 && v <= 2 ? v : r->msr_MasterMode; return;
    case kDeviceStartTrack: r->msr_StartTrack = Count(v); return;
    case kDeviceTracks: r->msr_TrackCount = Count(v); return;
    // Stored unchecked, because the test below guards each use. With a table of 1000, "Track=5000"
    // makes the following block lines drop out until the next Track line.
    case kTrack: *entry = v; return;
    default: break;
    }
    if (*entry < 0 || *entry >= r->msr_TableSize) return;
    MixerSetupEntry& e = r->msr_Table[*entry];
    switch (key) {
    // Bits are only added here. This relies on the table having been reset to flags 0 before the
    // read.
    case kBus: e.mse_Flags |= v ? kMisBus : 0u; break;
    case kAux: e.mse_Flags |= v ? kMisAux : 0u; break;
    case k2Bus: e.mse_Flags |= v ? kMisToBus : 0u; break;
    case k2Surround: e.mse_Surround = uint32_t(v) & kSurroundBits; break;
    case kOutput: e.mse_Output = std::clamp(v, -1, kMisMaxCount); break;
    case kInput: e.mse_Input = std::clamp(v, -1, kMisMaxCount); break;
    default: break;
    }
}

}  // namespace

void ResetMixerSetupTable(MixerSetupEntry* entries, int32_t count) {
    for (int32_t i = 0; entries && i < count; ++i) entries[i] = MixerSetupEntry{-1, -1, 0, 0};
}

int32_t AllocMixerSetupTable(MixerSetupEntry** table, int32_t* count) {
    if (!table || !count) return 0;
    // The size is written back so that the caller's count matches the table even when it asked for
    // none.
    if (*count <= 0) *count = kMisDefaultTableSize;
    *table = new (std::nothrow) MixerSetupEntry[size_t(*count)];
    if (!*table) return 0;
    ResetMixerSetupTable(*table, *count);
    return 1;
}

void FreeMixerSetupTable(MixerSetupEntry* table) { delete[] table; }

int32_t MixerSetupModeOfListIndex(int32_t index) { return index >= 0 && index < 7 ? kListModes[index] : kMisDevKeep; }

int32_t MixerSetupListIndexOfMode(int32_t mode) {
    for (int32_t i = 0; i < 7; ++i)
        if (kListModes[i] == mode) return i;
    // An unknown mode shows as the first list entry, kMisDevKeep.
    return 0;
}

int32_t ReadMixerSetupFile(const char* path, MixerSetupRecord* record) {
    if (!record || !path) return 0;
    plat::RawFile file;
    if (!file.Open(path, plat::RawFile::kRead)) return 0;
    if (record->msr_Table) {
        ResetMixerSetupTable(record->msr_Table, record->msr_TableSize);
    } else if (!AllocMixerSetupTable(&record->msr_Table, &record->msr_TableSize)) {
        // The failed allocation may have raised the size to the default; 0 keeps it in step with
        // the null table.
        record->msr_TableSize = 0;
        return 0;
    }
    record->msr_PlayRecord = 0;
    record->msr_StartTrack = 1;
    record->msr_TrackCount = 0;
    char line[kMisLineChars + 1];
    bool tooLong = false, started = false;
    // Block keys before the first Track line have no entry and are ignored.
    int32_t entry = -1;
    plat::LineReader reader(file);
    while (reader.Next(line, kMisLineChars, &tooLong)) {
        if (tooLong || !line[0] || line[0] == '#' || line[0] == ';') continue;
        int32_t value = 0;
        const Key key = KeyOf(KeyLine(line), &value);
        if (!started) {
            // Everything up to and including the version line is skipped. A file without it still
            // returns 1, with the reset table and the three defaults above.
            started = key == kMixerSetup && value == 1;
            continue;
        }
        ReadKey(key, value, record, &entry);
    }
    return 1;
}

int32_t WriteMixerSetupFile(const char* path, const MixerSetupRecord& r, const MixerSetupEntry* table, int32_t count) {
    if (!path) return 0;
    plat::RawFile file;
    if (!file.Open(path, plat::RawFile::kWrite, true, true)) return 0;
    // Lines into a buffer written out whenever an entry might not fit (a key, '=', eleven
    // characters and a line break a line): appends with their checks per piece were most of
    // a write, one allocation of a whole table's size a mapping of its own.
    char buffer[8192];
    char* p = buffer;
    bool ok = true;
    auto flush = [&](size_t room) {
        // Returns while at least room bytes are free. With room equal to the whole buffer it
        // writes out whatever is pending.
        if (size_t(buffer + sizeof buffer - p) >= room) return;
        // After a failed write the later ones are skipped, but p still goes back to the start, so
        // the loop can finish without running past the buffer.
        ok = ok && file.Write(buffer, p - buffer) == p - buffer;
        p = buffer;
    };
    auto put = [&](const char* key, int32_t value) {
        const size_t n = std::strlen(key);
        std::memcpy(p, key, n);
        p[n] = '=';
        // Eleven characters hold the longest value, -2147483648. to_chars adds no terminator, so
        // the line break goes right behind the digits.
        p = std::to_chars(p + n + 1, p + n + 12, value).ptr;
        *p++ = '\n';
    };
    // The thirteen record lines need no flush: with at most 16 + 1 + 11 + 1 characters each they
    // stay under 400 bytes.
    put("MixerSetup", 1);
    put("DeviceMode", r.msr_DeviceMode);
    put("DevicePlayRecord", r.msr_PlayRecord);
    put("DeviceStartTrack", r.msr_StartTrack);
    put("DeviceTracks", r.msr_TrackCount);
    put("KeepTracks", r.msr_KeepTracks);
    put("KeepBusses", r.msr_KeepBusses);
    put("KeepAuxes", r.msr_KeepAuxes);
    put("Tracks", r.msr_Tracks);
    put("SubmixBusses", r.msr_SubmixBusses);
    put("AuxBusses", r.msr_AuxBusses);
    put("KeepMasters", r.msr_KeepMasters);
    put("MasterMode", r.msr_MasterMode);
    *p++ = '\n';
    for (int32_t i = 0; table && i < count; ++i) {
        // The seven keys have 35 characters; with 13 more a line and the blank line a block takes
        // at most 127 bytes. A further key in the block needs more room here.
        flush(128);
        const MixerSetupEntry& e = table[i];
        put("Track", i);
        put("Bus", (e.mse_Flags & kMisBus) ? 1 : 0);
        put("Aux", (e.mse_Flags & kMisAux) ? 1 : 0);
        put("2Bus", (e.mse_Flags & kMisToBus) ? 1 : 0);
        put("2Surround", int32_t(e.mse_Surround));
        put("Output", e.mse_Output);
        put("Input", e.mse_Input);
        *p++ = '\n';
    }
    flush(sizeof buffer);
    return ok ? 1 : 0;
}
