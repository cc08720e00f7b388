#pragma once
// The sample and track record (SampleInfo), its file extension (SIExtension) and its
// blocks (BlockEntry). One SampleInfo stands for a channel or interleaved stereo pair of a
// wave project, a VIP track, an overview level, a take or a temporary undo track.
#include <cstdint>

#include "core/Lists.h"
#include "core/RecordParts.h"
#include "platform/base/Mmio.h"

struct SampleInfo;
struct PageEntry;
struct RawChunk;
class AudioReader2;

// SampleFormatFlags (si_Format, np_Format, pi_Format).
enum : uint32_t {
    kSfRam = 0x1,
    kSfFile = 0x2,
    kSfFileExists = 0x4,
    kSfWave = 0x20,
    kSfMono = 0x40,
    kSfStereo = 0x80,
    kSfMonoTrack = 0x200,
    kSfLeft = 0x800,
    kSfRight = 0x1000,
    kSfGivenExtension = 0x2000,
    kSfLargeWave = 0x4000,
    kSfKeepFileTime = 0x10000000,
    kSfReader = 0x20000000,
    kSfSourceMp3 = 0x80000000,
    kSfSourceAiff = 0x8000000,
    kSfSourceOgg = 0x2000000,
    kSfSourceOther = 0x800000,
};

// SampleDataKind: low four bits of np_Format.
enum : uint32_t { kSdkRam = 1, kSdkFile = 2, kSdkExistingFile = 6, kSdkMidi = 8 };

// si_State bits owned by the sample store.
enum : uint32_t {
    kSsBroadcast = 0x1,
    kSsPlayback = 0x4,
    kSsIoError = 0x10,       // messages for this sample are no longer shown
    kSsOverviewStale = 0x20,
    kSsQuietReread = 0x100,
    kSsKeepRight = 0x1000,   // right channel must stay equal to the file
    kSsKeepLeft = 0x2000,    // (alone) left channel must stay equal to the file
};

// si_Flags (TrackFlags) bits used by the sample store.
enum : uint32_t {
    kTfFirstFlagged = 0x1,
    kTfDeleting = 0x10,
    kTfDefault = 0x3000,
    kTfReadOnly = 0x20000,
};

// be_Flags.
enum : uint32_t { kBeRam = 0x1, kBeNotOnDisk = 0x4, kBeReadError = 0x8 };

constexpr int32_t kBlockBytes = 65536;
constexpr int32_t kMaxLargeWaveParts = 16;

struct BlockEntry {
    BlockEntry* be_Next;
    BlockEntry* be_Prev;
    uint8_t* be_Memory;
    int32_t be_Bytes;
    int32_t be_Start;
    int32_t be_End;
    uint32_t be_Flags;
    PageEntry* be_Page;
    int64_t be_PhysStart;
    int64_t be_PhysEnd;
};

// One part file of a large wave.
struct LargeWavePart {
    plat::MmioHandle lwp_Handle;
    plat::MmioHandle lwp_ReadHandle;
    char lwp_Ext[8];
    plat::MmioChunk lwp_RiffChunk;
    plat::MmioChunk lwp_FmtChunk;
    plat::MmioChunk lwp_DataChunk;
    int64_t lwp_Start;
    int64_t lwp_End;
};

// The PCM fmt chunk fields of a sample file.
struct SampleWaveFormat {
    uint16_t wf_FormatTag;
    uint16_t wf_Channels;
    uint32_t wf_SamplesPerSec;
    uint32_t wf_AvgBytesPerSec;
    uint16_t wf_BlockAlign;
    uint16_t wf_BitsPerSample;
};

struct SIExtension {
    char sie_Path[260];
    plat::MmioHandle FilePointer;
    int64_t sie_FilePos;
    int64_t sie_DataOffset;
    plat::MmioChunk sie_RiffChunk;
    plat::MmioChunk sie_FmtChunk;
    plat::MmioChunk sie_DataChunk;
    SampleWaveFormat sie_WaveFormat;
    BroadcastInfo* sie_Broadcast;
    char* sie_CodingHistory;
    int32_t sie_CodingHistoryLength;
    int64_t sie_FileTime;
    uint8_t* sie_ExtraChunks;
    int32_t sie_ExtraChunksLength;
    // Trailing chunks too large to keep in memory (1 MB or more, or past the 1001st chunk):
    // copied from this file and place when the sample file is written again.
    char sie_TailSource[260];
    int64_t sie_TailOffset;
    int64_t sie_TailBytes;
    int32_t LargeWaveCount;
    LargeWavePart sie_Parts[kMaxLargeWaveParts];
    AudioReader2* sie_Reader;
    int32_t sie_ReaderKind;  // 1 MP3, 2 WAV or MPEG, 5 AIFF, 7 Ogg Vorbis
    // The record write cache of a take (under ListAccess): bytes queued, and the end frame of
    // its last write.
    int64_t sie_RecordQueuedBytes;
    int64_t sie_RecordFramesWritten;
};

struct SampleInfo {
    SampleInfo* si_Next;
    SampleInfo* si_Prev;
    ListHeader si_BlockList;
    int32_t si_Blocks;
    int64_t si_Size;           // values; stereo counts both channels
    int32_t si_SampleBytes;
    int32_t si_FileSampleBytes;
    int32_t si_Bits;           // 32 means float data
    int32_t si_MinValue;
    int32_t si_MaxValue;
    uint32_t si_Format;
    int32_t si_Rate;
    int32_t si_Channels;
    int32_t si_PeakLevel;
    int32_t si_Users;
    int32_t si_Volume;
    int32_t si_Pan;
    int32_t si_Volume2;
    ListHeader si_VPList;
    int32_t si_VPointers;
    SampleInfo* si_SubSample;
    PaneView si_Panes[6];
    SIExtension* si_Extension;
    ListHeader si_PlayList;
    int32_t si_Objects;
    ListHeader si_MovedList;
    int32_t si_MovedObjects;
    ListHeader si_UsedParts;
    int32_t si_UsedPartCount;
    RubberBand si_RubberBands[20];
    TrackHeaderControls si_HeaderControls;
    char si_Name[128];
    uint32_t si_Flags;
    uint32_t si_State;
    int32_t si_PlayCounter;    // belongs with state bit 2 (playback)
    TrackMeter si_Meters[2];
    int32_t si_StateA[16];     // further state of other subsystems
    // The mixer strip's link assignments (kTrackStripStates records), made on their first write:
    // a track that no strip or file assigned anything keeps none (see TrackStripStates).
    StripState* si_StripStates;
    int32_t si_TrackSettings[36];
    char si_TakeName[260];
    int32_t si_MidiPlayDevice;
    int32_t si_MidiRecordDevice;
    int32_t si_MidiSettings[6];
    int16_t si_MidiSetting16;
    uint8_t si_MidiBytes[4];
    TrackPanner si_Panner;
    TrackRtBlock si_Rt;             // the real-time stages and their order
    TrackSurroundState si_Surround;  // the panner's state beside si_Panner
    StripGroup si_StripGroup;
    int32_t si_ChangeMark;     // edits mark tracks whose objects changed; the view redraws them
    int32_t si_RedrawMark;
    RawChunk* si_RawChunks;    // file chunks no record holds yet (core/RawChunks.h), freed with the track
    TrackSnapshotWords si_Snapshots;  // the track's part of the view snapshots
};

constexpr int32_t kTrackStripStates = 100;
// thread: ui. The track's strip states for reading. While none are made each entry is
// unassigned: its index in word 0, zero after it (what a file of such a track reads back as).
const StripState* TrackStripStates(const SampleInfo* si);
bool IsUnassignedStripState(const StripState& state, int32_t index);
// thread: ui. The track's strip states for writing, made (unassigned) on the first call; null
// without memory.
StripState* MakeTrackStripStates(SampleInfo* si);
void FreeTrackStripStates(SampleInfo* si);

constexpr int kTrackIndexSetting = 0;  // si_TrackSettings[0] is si_TrackIndex
inline int32_t& si_TrackIndex(SampleInfo* si) { return si->si_TrackSettings[kTrackIndexSetting]; }

// 8 bits or fewer are stored unsigned in files and signed in memory.
inline bool IsByteSample(const SampleInfo* si) { return si->si_Bits <= 8; }

// thread: any. Set format fields together; see the value ranges of the record.
void SetSampleFormat(SampleInfo* si, int32_t bits, int32_t bytes);
// 0 and an internal-failure report for bit depths outside 0..32.
int32_t BitsToSampleBytes(int32_t bits);
int32_t BitsToFileBytes(int32_t bits);
BlockEntry* FindLastBlockEntry(SampleInfo* si);
// The open wave project / VIP whose track list holds the sample, else null.
struct ProjektInfo;
ProjektInfo* FindProjektForSample(SampleInfo* si);
ProjektInfo* FindVipForSample(SampleInfo* si);
