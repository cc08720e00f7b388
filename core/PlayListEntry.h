#pragma once
// The small records made in great numbers — objects/ranges/markers (PlayListEntry),
// envelope points (RubberListEntry), playback position entries (PeakPositionListEntry) and
// sample blocks (BlockEntry) — and their pools of 50 records that are never given back.
#include <cstdint>

#include "core/Lists.h"
#include "core/RecordParts.h"
#include "core/RtRecords.h"

struct SampleInfo;
struct ProjektInfo;
struct BlockEntry;
struct RawChunk;

// ple_Flags bits named by the sample store.
enum : uint32_t {
    kPleSelected = 0x1,
    kPleClosesRegion = 0x2,
    kPleLoop = 0x40,
    kPleFadeInCurveFile = 0x2000000,
    kPleFadeOutCurveFile = 0x4000000,
    kPleProgramOption = 0x80000000,
};
// ple_Flags2 bits.
enum : uint32_t {
    kPle2FreeValues = 0x20,      // resampled from another rate: played by rate conversion
    kPle2StretchSlicing = 0x10,  // the beat-marker slicing option (dropped when resampled)
    kPle2BeatMarkers = 0x40,
    kPle2ProgramOption = 0x80,
    kPle2GraphBypassed = 0x100,  // the object's plug-in graph is not run
    kPle2EffectChain = 0x2000,
};

constexpr int kPoolRecords = 50;

struct PoolInfo {
    PoolInfo* pool_Next;
    PoolInfo* pool_Prev;
    uint8_t* pool_Memory;
    uint8_t* pool_End;
};

struct RubberListEntry {
    RubberListEntry* rle_Next;
    RubberListEntry* rle_Prev;
    int32_t rle_Position;
    int32_t rle_Value;
    uint32_t rle_Flags;
    uint32_t rle_GrabFlags;
    double rle_Norm;
    int32_t rle_Word1;
    int32_t rle_Word2;
};

struct PeakPositionListEntry {
    PeakPositionListEntry* ppe_Next;
    PeakPositionListEntry* ppe_Prev;
    int32_t ppe_Values[5];
    int32_t ppe_Words[2];  // -1 when made
};

// A handle rectangle of the track view in client pixels, edges included; -1 in every field
// when the handle is absent. Plain, so the extension can hold the view's handles.
struct HandleRect {
    int32_t left, top, right, bottom;
};
constexpr int32_t kObjectHandleKinds = 8;
constexpr int32_t kObjectHandlePanes = 3;
struct ObjectHandleRects {
    HandleRect hr_Rects[kObjectHandleKinds][kObjectHandlePanes];
};

// The object extension (memory type 23), made on first use and freed with the object: the
// stretch kept at a drag's start, the MIDI play index (-1 when new), the extra block of 20
// curve lists (memory type 12; a drag's lifted envelope points, relative to the start), the
// rest of the drag snapshot, and the handle rectangles the view hit-tests (absent when made).
struct ObjectExtension {
    float oe_Stretch;
    int32_t oe_MidiPlayIndex;
    ObjectCurve* oe_ExtraCurves;
    int32_t oe_DragStart;
    int32_t oe_DragAltEnd;
    int32_t oe_DragTrack;
    int32_t oe_DragVolume;
    ObjectHandleRects oe_Handles;
    uint16_t oe_MidiResend;  // output channels whose settings the player sends again
};
constexpr int32_t kExtraCurveLists = 20;

struct PlayListEntry {
    PlayListEntry* ple_Next;
    PlayListEntry* ple_Prev;
    int32_t ple_Id;
    SampleInfo* ple_SI;
    ProjektInfo* ple_PI;
    int32_t ple_SourceStart;
    int32_t ple_SourceEnd;
    int32_t ple_StartZeit;
    int32_t ple_EndZeit;
    int32_t ple_AltEnd;
    int32_t ple_AltFadeOut;
    int32_t ple_AltFadeIn;
    int32_t ple_Top;
    int32_t ple_Bottom;
    int32_t ple_HotSpot;
    char ple_Name[128];
    uint32_t ple_WaveColor;
    uint32_t ple_BackColor;
    uint32_t ple_Flags;
    uint32_t ple_Flags2;
    uint16_t ple_Group;
    uint16_t ple_Group2;
    int32_t ple_FadeIn;
    int32_t ple_FadeOut;
    int32_t ple_Volume;
    int32_t ple_Level2;
    int32_t ple_Value1;        // from the object chunk
    int32_t ple_LoopStart;
    int32_t ple_LoopEnd;
    int16_t ple_FadeInShape;
    int16_t ple_FadeOutShape;
    int32_t ple_Value2;
    int32_t ple_Value3;        // -1 when made
    float ple_Tempo;
    // MIDI settings per channel: transpose (int8), output channel, program (255 none), then
    // the bank pairs {low, high} (255 none) over the last two rows.
    uint8_t ple_ChannelMap[5][16];
    int16_t ple_Short1;
    int16_t ple_Short2;
    int16_t ple_Short3;
    uint8_t ple_Byte1;
    DynamicsRecord ple_Dynamics;
    EqBlock* ple_DspSettings;  // the object's equalizer, made on first use (memory type 1)
    float ple_Float1;
    float ple_Float2;
    uint8_t ple_Byte2;
    int32_t ple_Value4;
    int32_t ple_Value5;
    uint32_t ple_EditState;
    void* ple_FilterGraph;
    int32_t ple_Mark1;
    int32_t ple_Mark2;
    double ple_Ratio1;
    double ple_Ratio2;
    int32_t ple_StretchLoopStart;
    int32_t ple_StretchLoopEnd;
    int32_t ple_StretchStart;
    int32_t ple_StretchEnd;
    float ple_Stretch;
    ObjectResampleState ple_Resampler;
    int32_t ple_Value6;
    ObjectCurve ple_Envelopes[4];
    uint8_t* ple_CdText;       // 1288 bytes, memory type 1
    void** ple_Effects;
    int32_t ple_EffectCount;
    OwnedObject* ple_Object;
    uint8_t ple_MixState[20];
    int32_t* ple_LoopTable;
    char* ple_FileName;        // 260 bytes, memory type 1
    void* ple_OwnedBlock;
    RawChunk* ple_RawChunks;   // file chunks no record holds yet (core/RawChunks.h), freed with the entry
    // Take bits: 0x40 current take of a record slot, 0x80 a take that lost its slot; 0x1, 0x2,
    // 0x200000 and 0x800000 per-object switches.
    uint32_t ple_TakeFlags;
    ObjectExtension* ple_Extension;
};

enum : uint32_t { kTakeCurrent = 0x40, kTakeLostSlot = 0x80 };

constexpr int32_t kCdTextBytes = 1288;
constexpr int32_t kFileNameBytes = 260;

// Pools. All return null on failure after an internal-failure report. thread: any (ListAccess).
PoolInfo* CreatePool();
PoolInfo* CreatePLPool();
PoolInfo* CreateRLPool();
PoolInfo* CreatePPPool();
// Frees every pool of the four kinds (the program state's end: no record lives on).
void FreeAllPools();

BlockEntry* CreateBlockEntry();
void FreeBlockEntry(BlockEntry* be);
void FreeBlockList(ListHeader* list, int32_t* count);

PlayListEntry* CreatePlayListEntry(const char* file, int32_t line);
int32_t ClearPlayListEntry(PlayListEntry* ple);
void FreePlayListEntry(PlayListEntry* ple);
void FreePlayList(ListHeader* list, int32_t* count);

RubberListEntry* CreateRubberListEntry(const char* file, int32_t line);
void FreeRubberListEntry(RubberListEntry* rle);
void FreeRubberList(ObjectCurve* curve);
void FreeRubberList(RubberBand* band);

PeakPositionListEntry* CreatePeakPositionListEntry(const char* file, int32_t line);
void FreePeakPositionListEntry(PeakPositionListEntry* ppe);

// The object's extension, made and zeroed (MIDI play index -1) when it has none; null when
// memory is short. Freeing releases the extra curve block first.
ObjectExtension* GetObjectExtension(PlayListEntry* ple);
void FreeObjectExtension(PlayListEntry* ple);
// The extra block of 20 curve lists of an extension, made (empty lists) when missing; null
// when memory is short.
ObjectCurve* GetExtraCurveLists(ObjectExtension* ext);

SampleInfo* LockSample(SampleInfo* si);
void UnLockSample(SampleInfo* si);

// Program-wide object counter behind ple_Id.
extern int32_t ObjectCounter;
