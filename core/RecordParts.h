#pragma once
// Sub-records that the project, track and object records hold by value but whose inner
// layout belongs to the subsystems that draw, mix and play them. They are plain data,
// zero when made and copied with their owner; each owner fills in its layout when it lands.
#include <cstdint>

#include "core/Lists.h"
#include "core/RtRecords.h"

// An owned object with a virtual destructor (released, not freed, with its owner).
class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};

// Per-pane view state of a track or project (track view): the pane's rectangle, the value
// range it shows from top to bottom and the sample positions at its left and right edges,
// then the rest of the view state.
struct PaneView {
    int32_t pv_Left;
    int32_t pv_Top;
    int32_t pv_Width;
    int32_t pv_Height;
    float pv_UpperValue;
    float pv_LowerValue;
    int32_t pv_VisibleStart;
    int32_t pv_VisibleEnd;
    float pv_Zoom;             // 1.0 after a reset
    // The values when the pane was last drawn: a redraw is due when they differ.
    float pv_LastUpperValue;
    float pv_LastLowerValue;
    int32_t pv_LastVisibleStart;
    int32_t pv_LastVisibleEnd;
    float pv_LastZoom;
    int32_t pv_Reserved;
    int32_t pv_Active;         // 1 in the project's active pane
    int32_t pv_PaneIndex;      // 0 to 2
    int32_t pv_HeightFactor;   // track height in the pane, 0x8000 = 1.0; -1 minimised
    int32_t pv_Words[6];
};
static_assert(sizeof(PaneView) == 96);

// A learned SysEx message of a controller curve: its bytes with the value at one offset.
constexpr int32_t kMidiTemplateBytes = 32;
constexpr uint32_t kMidiTemplateTwoBytes = 1;  // the value is two nibbles in two bytes
struct MidiTemplate {
    int32_t mt_Length;      // 0 none, else 1..32
    int32_t mt_ValueIndex;  // offset of the value byte
    uint32_t mt_Flags;
    uint8_t mt_Bytes[kMidiTemplateBytes];
};

// One envelope of a track: its points (RubberListEntry) first, then its settings. Envelopes
// 2..17 are also the track's controller curves: a MIDI controller on a channel, a learned
// SysEx message, or a plug-in parameter.
constexpr uint32_t kRbVisible = 0x1, kRbActive = 0x2, kRbTemplate = 0x10000;
struct RubberBand {
    ListHeader rb_Points;
    int32_t rb_Count;
    uint32_t rb_Flags;         // kRb*
    int32_t rb_Colour;         // 0x00BBGGRR, -1 default
    int32_t rb_Controller;     // 0..127, -1 none
    int32_t rb_Channel;        // 1..16, 0 none
    int32_t rb_EmptyValue;     // value with no points, -65536 none
    char rb_Name[30];
    MidiTemplate rb_Template;  // valid with kRbTemplate
    int32_t rb_PluginSlot;     // 0 MIDI, n the track's effect slot n, -1 its instrument
    int32_t rb_Parameter;
    int32_t rb_PluginId;       // the plug-in's unique id, to find it again after slot moves
    // Recording and output state, never saved.
    int32_t rb_LastSent;       // 0..127, -1 nothing sent
    int32_t rb_LastValue;
    int32_t rb_LastPosition;
    int32_t rb_ScratchA, rb_ScratchB;
    int32_t rb_Changes;        // points added or removed since the last reset
};

// One curve of an object: fade envelopes and fade curves.
struct ObjectCurve {
    ListHeader oc_Points;
    int32_t oc_Count;
    uint32_t oc_Flags;  // bit 1 active
    char oc_Name[28];
    int16_t oc_Value;
};

// On-screen controls of a VIP track header (track view).
struct TrackHeaderControls {
    int32_t hc_Words[64];
};

// Saved state of one mixer-strip control; a record whose second word is -1 ends the used part.
struct StripState {
    int32_t ss_Words[8];
};
static_assert(sizeof(StripState) == 32);

// The track's surround panner settings as the file carries them (chunk "tsur", word by word).
constexpr int32_t kTrackPannerWords = 57;
struct TrackPannerFields {
    int32_t XSourcePositionStatic[5];  // field units: X 0..1000 left to right
    int32_t YSourcePositionStatic[5];  // Y 0..666 front to rear
    float FadeOffset;                  // linear gain at the source
    float FadeCurvePara;               // soundfield character 0..100
    int32_t FadeLenght;                // reach 0..100
    int32_t AutoLengthMode;
    float SigmaConstLevel;             // dB, -30..+10
    int32_t SigmaKonstFlag;
    float LfeTrackVolume;              // linear
    int32_t LfeTrackActive;
    uint32_t SurroundRouting;          // 1 LFE only; 2, 4, 8 direct to the centre/LFE, front, rear pair
    int32_t ShowOutputDb;
    int32_t ShowNames;
    int32_t ShowSoundfield;
    int32_t Spare;
    int32_t SourceCount;
    float TrackOffset[32];             // linear volume of each speaker for this track
    int32_t PannerZoom;                // 1..6
};
struct TrackPanner {
    union {
        int32_t tp_Words[kTrackPannerWords];
        TrackPannerFields tp;
    };
};
static_assert(sizeof(TrackPannerFields) == 4 * kTrackPannerWords);

// The surround state of a track that no file keeps (positions read from the envelopes, the one
// set aside while automation is written, the panner window's place). ui thread.
struct TrackSurroundState {
    int32_t AutoSourceX, AutoSourceY;        // from the envelopes at the last evaluated position
    int32_t DisplaySourceX, DisplaySourceY;  // from the envelopes for display
    int32_t SavedSourceX, SavedSourceY;      // the static position while automation is on or written
    int32_t AutomationWriting;
    int32_t PannerOpen;
    int32_t PannerLeft, PannerTop;           // 0: never placed
    int32_t ts_Spare[6];
};
static_assert(sizeof(TrackSurroundState) == 64);

// Mixer and playback record of a track: kind bits (2 bus, 4 aux) and the read-ahead list.
struct StripGroup {
    uint32_t sg_Kind;
    ListHeader sg_ReadAhead;
    int32_t sg_ReadAheadCount;
};

// The marked range of a project.
struct MarkedRange {
    int32_t ri_Left;
    int32_t ri_Right;
    int32_t ri_Top;
    int32_t ri_Bottom;
    int32_t ri_StartChannel;
    int32_t ri_EndChannel;  // -1 = none
    int32_t ri_Words[4];
};


// A project's snapping: the mouse editing and the range commands snap by it.
struct ProjektSnap {
    uint32_t ps_GridOptions;   // bit 0: snap on
    int32_t ps_SnapMode;       // 1 object edges, 2 range, 3 and 4 bars, 8 time-code frames
    double ps_GridSpacing;     // samples
    int32_t ps_GridOrigin;     // sample
    int32_t ps_Subdivisions;
};

// Per-object varispeed and pitch state (playback engine).
struct ObjectResampleState {
    ListHeader rs_Queue;
    int32_t rs_QueueCount;
    int32_t rs_Words[2];
    uint32_t rs_Flags;
    float rs_Factor;
    float* rs_Buffer;
    int32_t rs_Mode;
    // Playback by varispeed (engine/render/ObjectResampler.h): rs_Buffer is the owned input buffer.
    int32_t rs_BufferBytes;
    int32_t rs_InFrames;     // frames in the input buffer
    int32_t rs_InPos;        // next input frame
    uint32_t rs_PlayFlags;   // bit 0 input primed, bit 1 position set
    int32_t rs_FixedPhase;   // 16.16, 16-bit path
    double rs_Phase;         // float path
    float rs_Last[2];        // the last input frame passed
    int64_t rs_SourcePos;    // source frame the next refill reads
    int32_t rs_Position;     // project position the next block continues
    int32_t rs_PreparedMode;
    float rs_PreparedSpeed;  // all ones after a release
    // The time-stretch modes' engine (engine/render/ObjectStretcher.h), owned; copies start without.
    class ObjectStretcher* rs_Stretcher;
};

// Dynamics parameters: six floats, then integers.
struct DynamicsBlock {
    float db_Floats[6];
    int32_t db_Ints[10];
};

// Broadcast Wave description (project files).
struct BroadcastInfo;

struct WindowPlacementRecord {
    int32_t wp_Words[11];
};

// The view snapshots of a project (track view): per slot and pane the first and end track
// (virtual project) or the vertical top and bottom values (wave project), and the visible span.
struct ViewSnapshotPane {
    int32_t vsp_First;         // first track, or the vertical top value
    int32_t vsp_End;           // end track, or the vertical bottom value
    int32_t vsp_Start;
    int32_t vsp_Stop;
};
struct ViewSnapshotSlot {
    ViewSnapshotPane vss_Panes[3];
    int32_t vss_Stored;
    int32_t vss_PaneCount;     // 1 to 3
};
// State slots 0..3 are the user's, 5 the mute memory and 6 the solo memory; zoom slots 0..3.
constexpr int32_t kStateSnapshotSlots = 7;
constexpr int32_t kZoomSnapshotSlots = 4;
enum : uint32_t { kPvBussesFolded = 0x1, kPvMarkersLocked = 0x400 };
struct ProjektViewRecord {
    int32_t pvr_CurrentTrack;  // the track that track commands act on
    uint32_t pvr_Flags;        // kPvBussesFolded, kPvMarkersLocked
    ViewSnapshotSlot pvr_StateSlots[kStateSnapshotSlots];
    ViewSnapshotSlot pvr_ZoomSlots[kZoomSnapshotSlots];
    // The store buttons of the two rows (bit 0 on, bit 1 stored).
    uint32_t pvr_StateButtons[4];
    uint32_t pvr_ZoomButtons[4];
};

// A track's words per state snapshot slot: 0x1 muted, 0x2 soloed, 0x10 minimised, 0x20 armed,
// 0x40 locked, and its pane-0 height factor.
struct TrackSnapshotWords {
    uint32_t tsw_State[kStateSnapshotSlots];
    int32_t tsw_HeightFactor[kStateSnapshotSlots];
};
