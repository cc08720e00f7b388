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

constexpr int32_t kListModes[7] = {kMisDevKeep, kMisDevStereoMaster, kMisDevStereoMasterPanned, kMisDevMultiIo,
                                   kMisDevMono, kMisDevSurround, kMisDevPreset};
constexpr uint32_t kSurroundBits = 0xF;

// A line's key: the text before its first '=' (no key without one). Found once a line, so
// that of the keys tried only one of the same length is compared.
struct KeyLine {
    const char* line;
    size_t keyBytes;
    explicit KeyLine(const char* l) : line(l) {
        const char* eq = std::strchr(l, '=');
        keyBytes = eq ? size_t(eq - l) : SIZE_MAX;
    }
};

// The value of "key=value" at the start of the line; false when the line is another key or its
// value is empty. Text that is no number reads as 0, numbers beyond 32 bits as the nearest limit.
bool KeyValue(const KeyLine& l, const char* key, int32_t* value) {
    const size_t n = std::strlen(key);
    const char* line = l.line;
    if (l.keyBytes != n || std::memcmp(line, key, n) != 0 || line[n + 1] == '\0') return false;
    const long long v = std::strtoll(line + n + 1, nullptr, 10);
    *value = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

int32_t Count(int32_t v) { return std::clamp(v, 0, kMisMaxCount); }

// The record's keys, first match only.
void ReadRecordKey(const KeyLine& line, MixerSetupRecord* r) {
    int32_t v = 0;
    // A mode the program does not know leaves the field as it was.
    if (KeyValue(line, "DeviceMode", &v)) r->msr_DeviceMode = v >= 0 && v <= 6 ? v : r->msr_DeviceMode;
    else if (KeyValue(line, "DevicePlayRecord", &v)) r->msr_PlayRecord = v >= 0 && v <= 2 ? v : r->msr_PlayRecord;
    else if (KeyValue(line, "KeepTracks", &v)) r->msr_KeepTracks = v != 0;
    else if (KeyValue(line, "KeepBusses", &v)) r->msr_KeepBusses = v != 0;
    else if (KeyValue(line, "KeepAuxes", &v)) r->msr_KeepAuxes = v != 0;
    else if (KeyValue(line, "Tracks", &v)) r->msr_Tracks = Count(v);
    else if (KeyValue(line, "SubmixBusses", &v)) r->msr_SubmixBusses = Count(v);
    else if (KeyValue(line, "AuxBusses", &v)) r->msr_AuxBusses = Count(v);
    else if (KeyValue(line, "KeepMasters", &v)) r->msr_KeepMasters = v != 0;
    else if (KeyValue(line, "MasterMode", &v)) r->msr_MasterMode = v >= 0 && v <= 2 ? v : r->msr_MasterMode;
    else if (KeyValue(line, "DeviceStartTrack", &v)) r->msr_StartTrack = Count(v);
    else if (KeyValue(line, "DeviceTracks", &v)) r->msr_TrackCount = Count(v);
}

void ReadEntryKey(const KeyLine& line, MixerSetupRecord* r, int32_t* entry) {
    int32_t v = 0;
    if (KeyValue(line, "Track", &v)) {
        *entry = v;
        return;
    }
    if (*entry < 0 || *entry >= r->msr_TableSize) return;
    MixerSetupEntry& e = r->msr_Table[*entry];
    if (KeyValue(line, "Bus", &v)) e.mse_Flags |= v ? kMisBus : 0u;
    else if (KeyValue(line, "Aux", &v)) e.mse_Flags |= v ? kMisAux : 0u;
    else if (KeyValue(line, "2Bus", &v)) e.mse_Flags |= v ? kMisToBus : 0u;
    else if (KeyValue(line, "2Surround", &v)) e.mse_Surround = uint32_t(v) & kSurroundBits;
    else if (KeyValue(line, "Output", &v)) e.mse_Output = std::clamp(v, -1, kMisMaxCount);
    else if (KeyValue(line, "Input", &v)) e.mse_Input = std::clamp(v, -1, kMisMaxCount);
}


}  // namespace

void ResetMixerSetupTable(MixerSetupEntry* entries, int32_t count) {
    for (int32_t i = 0; entries && i < count; ++i) entries[i] = MixerSetupEntry{-1, -1, 0, 0};
}

int32_t AllocMixerSetupTable(MixerSetupEntry** table, int32_t* count) {
    if (!table || !count) return 0;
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
    return 0;
}

int32_t ReadMixerSetupFile(const char* path, MixerSetupRecord* record) {
    if (!record || !path) return 0;
    plat::RawFile file;
    if (!file.Open(path, plat::RawFile::kRead)) return 0;
    if (record->msr_Table) {
        ResetMixerSetupTable(record->msr_Table, record->msr_TableSize);
    } else if (!AllocMixerSetupTable(&record->msr_Table, &record->msr_TableSize)) {
        record->msr_TableSize = 0;
        return 0;
    }
    record->msr_PlayRecord = 0;
    record->msr_StartTrack = 1;
    record->msr_TrackCount = 0;
    char line[kMisLineChars + 1];
    bool tooLong = false, started = false;
    int32_t entry = -1;
    plat::LineReader reader(file);
    while (reader.Next(line, kMisLineChars, &tooLong)) {
        if (tooLong || !line[0] || line[0] == '#' || line[0] == ';') continue;
        const KeyLine key(line);
        if (!started) {
            int32_t version = 0;
            started = KeyValue(key, "MixerSetup", &version) && version == 1;
            continue;
        }
        ReadRecordKey(key, record);
        ReadEntryKey(key, record, &entry);
    }
    return 1;
}

int32_t WriteMixerSetupFile(const char* path, const MixerSetupRecord& r, const MixerSetupEntry* table, int32_t count) {
    if (!path) return 0;
    std::string text;
    text.reserve(size_t(std::max(count, 0) + 2) * 96);  // one allocation for the whole file
    // Plain appends: a formatted print per line was most of the cost of writing a table.
    auto put = [&](const char* key, int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text += key;
        text += '=';
        text.append(digits, size_t(end - digits));
        text += '\n';
    };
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
    text += "\n";
    for (int32_t i = 0; table && i < count; ++i) {
        const MixerSetupEntry& e = table[i];
        put("Track", i);
        put("Bus", (e.mse_Flags & kMisBus) ? 1 : 0);
        put("Aux", (e.mse_Flags & kMisAux) ? 1 : 0);
        put("2Bus", (e.mse_Flags & kMisToBus) ? 1 : 0);
        put("2Surround", int32_t(e.mse_Surround));
        put("Output", e.mse_Output);
        put("Input", e.mse_Input);
        text += "\n";
    }
    plat::RawFile file;
    if (!file.Open(path, plat::RawFile::kWrite, true, true)) return 0;
    return file.Write(text.data(), int64_t(text.size())) == int64_t(text.size()) ? 1 : 0;
}
