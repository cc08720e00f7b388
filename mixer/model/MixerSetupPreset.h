#pragma once
// The mixer setup of a virtual project as a record (what "Project Mixer Setup" and the ".mis"
// presets hold) with its per-track table, and the preset files: text lines "Key=value", the
// record's keys after the version line "MixerSetup=1", then one block per track.
// thread: ui; file I/O. Every number read is bounded; a line longer than kMisLineChars is skipped.
#include <cstdint>

constexpr int32_t kMisLineChars = 254;
constexpr int32_t kMisDefaultTableSize = 1000;
constexpr int32_t kMisMaxCount = 1000;  // tracks, busses, start track and track count of a preset

// Routing flag word of an entry (the track's bus flags).
enum : uint32_t { kMisToBus = 0x1, kMisBus = 0x2, kMisAux = 0x4 };
// Device modes.
enum : int32_t {
    kMisDevKeep = 0, kMisDevStereoMaster = 1, kMisDevMultiIo = 2, kMisDevPreset = 3, kMisDevMono = 4,
    kMisDevSurround = 5, kMisDevStereoMasterPanned = 6,
};
// Master modes.
enum : int32_t { kMisNoMaster = 0, kMisStereoMaster = 1, kMisSurroundMaster = 2 };

struct MixerSetupEntry {
    int32_t mse_Output;      // -1 none
    int32_t mse_Input;       // -1 none
    uint32_t mse_Flags;      // kMis* routing flags
    uint32_t mse_Surround;   // the track's surround routing bits
};

struct MixerSetupRecord {
    int32_t msr_KeepTracks;
    int32_t msr_KeepBusses;
    int32_t msr_KeepAuxes;
    int32_t msr_KeepMasters;
    int32_t msr_Tracks;
    int32_t msr_SubmixBusses;
    int32_t msr_AuxBusses;
    int32_t msr_MasterMode;
    int32_t msr_DeviceMode;
    int32_t msr_PlayRecord;   // 0 playback devices, 1 record devices, 2 both
    int32_t msr_StartTrack;   // from 1; 0 the current track
    int32_t msr_TrackCount;   // 0 or less: up to the last track
    MixerSetupEntry* msr_Table;  // owned by the holder of the record
    int32_t msr_TableSize;
};

// Every entry: output -1, input -1, flags 0, surround routing 0.
void ResetMixerSetupTable(MixerSetupEntry* entries, int32_t count);
// A reset table of *count entries (1000 when 0 or less is asked; *count then says so). 0 when
// memory ran out (*table null).
int32_t AllocMixerSetupTable(MixerSetupEntry** table, int32_t* count);
void FreeMixerSetupTable(MixerSetupEntry* table);

// The "Routing:" list shows the device modes in another order.
int32_t MixerSetupModeOfListIndex(int32_t index);
int32_t MixerSetupListIndexOfMode(int32_t mode);

// Reads the preset at path into the record: its table reset (or made with the record's table
// size), play/record 0, start track 1, track count 0, then the keys the file has after its
// version line. 0 without a record, when the file cannot be opened (the record then stays as it
// was) or when no table could be made.
int32_t ReadMixerSetupFile(const char* path, MixerSetupRecord* record);
// Writes the record's keys and one block per entry of the table (may be null). 0 when the file
// could not be made or written completely.
int32_t WriteMixerSetupFile(const char* path, const MixerSetupRecord& record, const MixerSetupEntry* table,
                            int32_t count);
