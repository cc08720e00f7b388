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
#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"

struct ProjektInfo;

constexpr int32_t kDynamicsRecordWords = 29;   // the mixer's 116-byte record
constexpr int32_t kDynamicsChunkBytes = 120;
constexpr int32_t kEchoRecordValues = 11;
constexpr int32_t kEchoChunkBytes = 44;
constexpr int32_t kMixerStripCount = 300;
constexpr int32_t kMixerMemoryCount = 9;
constexpr int32_t kMixerMemoryBytes = 72;
constexpr int32_t kSnapshotSlots = 8;
constexpr int32_t kSnapshotHeaderBytes = 52;
constexpr int32_t kSurroundLayoutBytes = 3632;

// Dynamics parameters: 26 values, a pointer slot (never stored), the value at 108 and a flag word.
struct DynamicsParams {
    int32_t dp_Words[kDynamicsRecordWords];
};
// The echo block as its chunks carry it: the first value (a float), second, third, mode, fifth, sixth, seventh,
// the two mix levels, the count and one spare.
struct EchoChunkValues {
    float ep_First;
    int32_t ep_Values[kEchoRecordValues - 1];
};
enum : int32_t { kEchoSecond = 0, kEchoThird = 1, kEchoMode = 2, kEchoFifth = 3, kEchoSixth = 4, kEchoSeventh = 5,
                 kEchoMix1 = 6, kEchoMix2 = 7, kEchoCount = 8 };

struct MixerBand { int32_t mb_Words[4]; };
struct ParamBand { int32_t pb_Words[15]; };

struct MasterMixerBlocks {
    MixerBand mm_Eq[4];
    ParamBand mm_ParamEq[4];
    DynamicsParams mm_Compressor;
    DynamicsParams mm_Limiter;
    DynamicsParams mm_Bands[4];
    int32_t mm_Multiband[16];
    float mm_FftCurve[1024];
    int32_t mm_Dehiss[10];
    int32_t mm_Stereo[18];
};

struct OutputChannelBlocks {
    MixerBand oc_Eq[4];
    ParamBand oc_ParamEq[4];
    DynamicsParams oc_Dynamics;
    EchoChunkValues oc_Echo;
};

struct MixerSnapshot {
    uint32_t sn_Flags;         // bit 0: slot used
    char sn_Name[30];
    int32_t sn_Size;           // of the mixer setup file
    int32_t sn_CompressedSize;
    uint8_t* sn_Data;          // memory type 18
};

// The project-level mixer records (memory type 7, made on first use).
struct MixerRecords {
    MasterMixerBlocks mr_Master;
    float mr_SpectralCurve[1024];
    int32_t mr_Dehiss[10];
    OutputChannelBlocks mr_Outputs[6];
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

void PackDynamicsBlock(const DynamicsParams& record, uint8_t* image);
// take108: the value at 108 comes from offset 108 (comp, com1..com4, ocmp), else from 116.
void UnpackDynamicsBlock(const uint8_t* image, DynamicsParams* record, int32_t take108);
void PackEchoBlock(const EchoChunkValues& record, uint8_t* image);
void UnpackEchoBlock(const uint8_t* image, EchoChunkValues* record);
// The image an echo chunk is read over: a short (older) chunk leaves the first mix level -1.
void DefaultEchoImage(uint8_t* image);
void SetEchoLevelsByMode(EchoChunkValues* record);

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
// Loads a mixer setup file, or for a slot 0..7 that snapshot (written to path first). 1 or 0.
int32_t LoadMixerSetup(ProjektInfo* pi, const char* path, int32_t slot);
int32_t LoadMixerSetupAs(ProjektInfo* pi);
// A VIP file without master effect chains: the master chain takes the older blocks.
void LoadLegacyMasterEffects(ProjektInfo* pi);

// Registers the mixer chunk readers with `put` (RegisterProjektChunkReader).
void RegisterMixerChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader));

