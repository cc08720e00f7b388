#pragma once
// The mixer state of a project in project files: the master blocks (equalizers, dynamics,
// multiband, FFT filter, dehisser, stereo enhancer), the surround layout and its six output
// channels, the mixer strips and memories, and the mixer snapshots (mixer setup files kept
// zlib-compressed). Mixer setup files ("TOLM" "SMIX") hold the mixer state and the tracks'
// mixer settings of a project without objects or audio.
//
// The chunk forms of the dynamics and echo blocks are fixed here for every chunk that
// carries them. Every size read is checked against the chunk; a snapshot that fails its
// checks is skipped.
//
// thread: ui. Not real-time safe.
#include <cstdint>

#include "core/RecordParts.h"
#include "core/RtRecords.h"
#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"

struct ProjektInfo;

constexpr int32_t kDynamicsRecordWords = 29;   // the 32-bit record: 26 values, a pointer, two more
constexpr int32_t kDynamicsChunkBytes = 120;
constexpr int32_t kEchoChunkBytes = 44;
constexpr int32_t kMixerStripCount = 300;
constexpr int32_t kMixerMemoryCount = 9;
constexpr int32_t kMixerMemoryBytes = 72;
constexpr int32_t kSnapshotSlots = 8;
constexpr int32_t kSnapshotHeaderBytes = 52;
constexpr int32_t kSurroundLayoutBytes = 3632;

// Word i of a dynamics record as the files count them: 0..25 the values from the attack on,
// 26 the table pointer (0 here), 27 the output gain's bits, 28 the meter flags.
int32_t DynamicsWord(const DynamicsRecord& record, int32_t i);
void SetDynamicsWord(DynamicsRecord* record, int32_t i, int32_t value);

struct MixerSnapshot {
    uint32_t sn_Flags;         // bit 0: slot used
    char sn_Name[30];
    int32_t sn_Size;           // of the mixer setup file
    int32_t sn_CompressedSize;
    uint8_t* sn_Data;          // memory type 18
};

// The project-level mixer records (memory type 7, made on first use). The master blocks are
// the current master section's, the output channels' blocks the project's surround channels.
struct MixerRecords {
    float mr_SpectralCurve[1024];
    int32_t mr_Dehiss[10];
    StripState mr_Strips[kMixerStripCount];
    int32_t mr_StripsRead;     // nsml chunks were read: the loader rebuilds the strips from them
    uint8_t mr_Memories[kMixerMemoryCount][kMixerMemoryBytes];
    MixerSnapshot mr_Snapshots[kSnapshotSlots];
};

// The project's records; null without them (create 0) or when they cannot be made.
MixerRecords* GetMixerRecords(ProjektInfo* pi, int32_t create);
// Frees the snapshots and the records (the project's deletion calls it).
void FreeMixerRecords(ProjektInfo* pi);
// Frees one snapshot slot.
void FreeMixerSnapshot(ProjektInfo* pi, int32_t slot);

// The record's own pointers (distortion table, echo buffer) are neither stored nor replaced.
void PackDynamicsBlock(const DynamicsRecord& record, uint8_t* image);
// take108: the output gain comes from offset 108 (comp, com1..com4, ocmp), else from 116.
void UnpackDynamicsBlock(const uint8_t* image, DynamicsRecord* record, int32_t take108);
// The echo chunk's values: delay (float), delay samples, feedback, mode, buffer bytes,
// position, (the buffer, not stored), wet, dry, flags.
void PackEchoBlock(const EchoLine& record, uint8_t* image);
void UnpackEchoBlock(const uint8_t* image, EchoLine* record);
// The image an echo chunk is read over: a short (older) chunk leaves the wet level -1.
void DefaultEchoImage(uint8_t* image);
void SetEchoLevelsByMode(EchoLine* record);

// 1 or 0; without a current master section nothing is written (0).
int32_t WriteMixerChunks(ProjektInfo* pi, ChunkWriter* writer, int32_t withSnapshots);
// The master effect chains as an "AUFX" list. 1.
int32_t WriteMasterEffectChains(ProjektInfo* pi, ChunkWriter* writer);
// The whole mixer setup file into the open file. 1 or 0.
int32_t WriteMixerSetup(ProjektInfo* pi, const char* path, plat::MmioHandle file);
// Writes a mixer setup file at path (replacing an old one only when complete); a slot 0..7
// also keeps it as that snapshot. 1, or 0 when the file could not be written.
int32_t SaveMixerSetup(ProjektInfo* pi, const char* path, int32_t slot);
int32_t SaveMixerSetupAs(ProjektInfo* pi);
// Unpacks snapshot slot 0..7 into the open file, which is left at its start. 1, or 0 for an
// empty slot or data that does not unpack.
int32_t UnpackMixerSnapshot(ProjektInfo* pi, int32_t slot, plat::MmioHandle file);
// Loads a mixer setup file, or for a slot 0..7 that snapshot (written to path first). 1 or 0.
int32_t LoadMixerSetup(ProjektInfo* pi, const char* path, int32_t slot);
int32_t LoadMixerSetupAs(ProjektInfo* pi);
// A VIP file without master effect chains: the master chain takes the older blocks.
void LoadLegacyMasterEffects(ProjektInfo* pi);

// Registers the mixer chunk readers with `put` (RegisterProjektChunkReader).
void RegisterMixerChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader));

