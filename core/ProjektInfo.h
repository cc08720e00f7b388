#pragma once
// The record of one open project: a wave project (pi_Kind 1) or a virtual project, VIP
// (pi_Kind 2), also the record of a VIP's undo copy.
#include <cstdint>

#include "core/Lists.h"
#include "core/RecordParts.h"

struct PlayListEntry;
struct SampleInfo;
struct MixerRecords;
struct RawChunk;

enum : int32_t { kProjektWave = 1, kProjektVip = 2 };

// ProjektStateFlags (pi_State).
enum : uint32_t {
    kPsReadOnlySources = 0x10,
    kPsReaderNotWritable = 0x20,
    kPsNoUndo = 0x20000,
    kPsSnapOption = 0x100000,
    kPsShadowFolder = 0x1000000,
    kPsVipView = 0x4000000,
    kPsBuildOverview = 0x20000000,
    kPsVip = 0x40000000,
};

// ProjektFlags (pi_Flags).
enum : uint32_t {
    kPfDeleteAfterSave = 0x1,
    kPfDeleteSampleFiles = 0x2,
    kPfBuildingOverview = 0x8,
    kPfAssembling = 0x10,
    kPfOverviewStale = 0x20,
    kPfHidden = 0x400,
    kPfDeleting = 0x2000,
    kPfWriteChunksOnClose = 0x4000,
    kPfFromUndo = 0x10000,
    kPfUnusedSamples = 0x20000,
    kPfDeleteFolder = 0x200000,
};

// The project's speaker layout (chunk "surr"), in the field units of the surround panner.
struct SurroundLayout {
    int32_t sl_Switch;         // SurroundOn: the project is in 5.1 surround mode
    int32_t sl_SpeakerCount;   // positioned speakers, at most 32 (5)
    int32_t sl_LfeActive;      // 1
    int32_t sl_LfeCutoff;      // Hz, shown only (100)
    int32_t sl_LfeDamping;     // -dB per octave, shown only (-6)
    int32_t sl_X[32];
    int32_t sl_Y[32];
    int32_t sl_WordM1;         // -1
    float sl_SpeakerOutputVolume[32];  // linear, all tracks
    float sl_LfeVolume;
    char sl_SpeakerName[32][100];
    int32_t sl_LinkAllTracks;
    int32_t sl_TailWord;       // 1
    int32_t sl_SpeakerSoloMask;  // bit 0 FL, 1 C, 2 FR, 3 SL, 4 SR, 5 LFE
    int32_t sl_TailWords[2];
};

struct ProjektInfo {
    ProjektInfo* pi_Next;
    ProjektInfo* pi_Prev;
    char pi_Name[260];
    char pi_TrackExt[8];
    ListHeader pi_Tracks;
    ListHeader pi_RangeList;   int32_t pi_Ranges;
    ListHeader pi_MarkerList;  int32_t pi_Markers;
    PlayListEntry* pi_CurrentRange;
    PlayListEntry* pi_CurrentMarker;
    ListHeader pi_UndoList;    int32_t pi_UndoCount;
    int32_t pi_UndoIndex;
    ListHeader pi_ExtraList;   int32_t pi_ExtraCount; int32_t pi_ExtraCounter;

    int32_t pi_VisibleStartChannels[3];
    int32_t pi_VisibleEndChannels[3];
    int32_t pi_Displays;
    int32_t pi_ActiveDisplay;
    int32_t pi_DrawMode;
    int32_t pi_ViewValue2;
    int32_t pi_FullHeightRanges;
    int32_t pi_Length;
    int32_t pi_SampleBytes;
    int32_t pi_Kind;
    uint32_t pi_Format;
    int32_t pi_TimeSigNum;
    int32_t pi_TimeSigDen;
    double pi_Tempo;
    int32_t pi_TicksPerBeat;
    double pi_SamplesPerBeat;
    int32_t pi_Values3[3];     // 0, 1, and 3 (wave) or 1 (VIP)
    int32_t pi_TimeUnit;
    char pi_Folder[260];
    MarkedRange pi_RangeInfo;
    MarkedRange pi_RangeHistory[5];  // newest first; start == end is an empty slot
    PaneView pi_PaneViews[3];
    int32_t pi_RulerWords[32];

    int32_t pi_Saved;
    int32_t pi_EditCount;
    int32_t pi_Untouched;
    uint32_t pi_State;
    void* pi_Window;           // opaque handle of the project's frame window
    char pi_VideoPath[260];
    int32_t pi_VideoFlags;
    int32_t pi_VideoValue;
    double pi_VideoValue2;
    // The record settings a kept take left with the project, taken again when the record dialog
    // opens for it (pi_RecordSettingsKept 0 until then): the record folder, the record length
    // (ms) and the timed record start (seconds of the day).
    int32_t pi_RecordSettingsKept;
    char pi_RecordFolder[260];
    int32_t pi_RecordLengthMs;
    int32_t pi_RecordStartTime;
    WindowPlacementRecord pi_Placement;
    int32_t pi_FirstFlaggedTrack;
    int32_t pi_OutputMode;
    void* pi_VipTypeEntry;
    int32_t pi_VipType;
    int32_t pi_SourceId;
    uint32_t pi_Created[2];
    int32_t pi_AutoFades;
    int32_t pi_SmpteOffset;    // ms added to every time-code position of the project
    int64_t pi_TimeCodeOrigin; // samples: absolute time of position 0 (range time stamps)

    OwnedObject* pi_Object;
    uint8_t* pi_Buffer1; int32_t pi_Buffer1Length;
    uint8_t* pi_Buffer2; int32_t pi_Buffer2Length;
    void* pi_Table; int32_t pi_TableCount;
    BroadcastInfo* pi_Broadcast;
    ListHeader pi_Masters;     int32_t pi_MasterCount;
    MasterSection pi_Master;   // the first master section, never freed alone
    char pi_UndoName[260];
    int32_t pi_UndoKeep;
    char pi_Text1[16];
    char pi_Text2[16];
    int32_t pi_Switch;
    uint8_t* pi_CdData;        // 1544 bytes, memory type 7
    uint32_t pi_Stamp[2];
    uint32_t pi_LoadedStamp[2]; // the last stamp met while reading and its companion
    int32_t pi_FileVersion;    // settings version of the file the project was read from
    WindowPlacementRecord pi_WindowPlacements[4];
    uint32_t pi_Flags;
    int32_t pi_Mode;           // number of tracks
    int32_t pi_Rate;
    int32_t pi_ProjektMode;
    void* pi_PluginSlots[16];
    // The surround masters' plug-in graphs (front, rear, LFE, centre) and their switches (0x1
    // centre, 0x2 front, 0x4 rear, 0x8 LFE).
    void* pi_SurroundGraphs[4];
    uint32_t pi_SurroundDirx;

    SurroundLayout pi_Surround;
    SurroundChannel pi_SurroundChannels[6];  // the surround output channels' stages
    void* pi_Objects[101];
    MixerRecords* pi_MixerRecords; // mixer blocks, strips, memories, snapshots (project/MixerChunks.h)
    RawChunk* pi_RawChunks;    // file chunks no record holds yet (core/RawChunks.h), freed with the project
    // Wave undo history (edit/WaveUndo.h): entries newest first, the entry the next step
    // works on, the last action (1 undo, 2 redo, 4 new entry) and, in an undo copy, its type.
    ListHeader pi_WaveUndoList; int32_t pi_WaveUndoCount;
    int32_t pi_WaveUndoIndex;
    int32_t pi_WaveUndoAction;
    int32_t pi_UndoType;
    int32_t pi_SpecialKind;    // kSpecial... when the program made it for itself, never by its name
    // What WAVE files carry beside the markers and ranges (core/ProjektTexts.h): the nine
    // INFO texts (each its own allocation or null), the 128-byte tempo block kept verbatim,
    // the three "chrp" values and the sampler block last read ("smpl", memory type 7).
    char* pi_InfoTexts[9];
    uint8_t pi_ZelbBlock[128];
    uint32_t pi_ChrpValues[3];
    uint8_t* pi_SamplerBlock;  int32_t pi_SamplerBytes;
    // In a VIP undo copy: the wave project whose newest wave undo step the edit recorded with the
    // copy (an edit through a virtual view), or null.
    ProjektInfo* pi_TiedWave;
    // Snapping (made with snap off, mode 1, one subdivision) and range marking fixed to the
    // horizontal.
    ProjektSnap pi_Snap;
    int32_t pi_FixVertical;
    // What the track view keeps of the project: current track, bus folding, marker lock,
    // view snapshots and the store buttons.
    ProjektViewRecord pi_ViewRecord;
    // The project options' volume step: 0 dB, -6, -12, -18 (0..3).
    int32_t pi_VolumeStep;
    // The project's VST instruments (a VstPluginTable of plugins/VstTables.h, published whole,
    // never changed in place while the render may read it); null none.
    void* pi_VstInstruments;
};

// pi_SpecialKind: the program's own projects.
enum : int32_t { kSpecialClip = 1, kSpecialVirtClip = 2, kSpecialPreview = 3, kSpecialNoiseSample = 4,
                 kSpecialUndoCopy = 5 };

// Full path of the project's file in a static buffer that the next call overwrites.
// thread: ui.
const char* GetProjektFilePath(ProjektInfo* pi);
const char* GetProjektFileTitle(ProjektInfo* pi);
int32_t IsProjektInUse(ProjektInfo* pi);
int32_t ProjektNeedsDiskBuffers(ProjektInfo* pi);

// The project's first track, or null.
SampleInfo* FirstTrack(ProjektInfo* pi);
// The track at a position of the project's list (null outside it) and the number of tracks.
SampleInfo* TrackAt(ProjektInfo* pi, int32_t index);
int32_t TrackCount(ProjektInfo* pi);

// True when the sample is a track of an open wave project. Null Global finds nothing.
int32_t IsTrackOfOpenWaveProjekt(SampleInfo* si);
