#pragma once
// What an object drag or nudge changes, without pixels: which objects take part, one delta
// limited over all of them and then applied (moves, also into another VIP or other tracks;
// trims, fades, anchors, volume and pitch), the linked object modes that mark the objects,
// envelope points and markers that follow an edit, the envelope points that ride with moved
// objects, and the end of a drag (the VIP lengthened, one undo step). The window tier's
// object tool (view/ObjectTool.h) turns mouse steps into these calls.
//
// Refusals by locks do not fail: the delta becomes 0 and LockRefusalCount grows.
// thread: ui. Not real-time safe. List changes take ListAccess.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Edit modes; at most one is set.
enum : int32_t {
    kEditNone = 0,
    kEditMove,
    kEditTrimStart,
    kEditTrimEnd,
    kEditFadeIn,
    kEditFadeOut,
    kEditFadeInAnchor,
    kEditFadeOutAnchor,
    kEditVolume,
    kEditSlip,
};
// [Factors] "ObjectMode".
enum : int32_t {
    kObjModeNormal = 1,
    kObjModeLinkTrack = 2,
    kObjModeLinkAll = 4,
    kObjModeLockTime = 0x10,
    kObjModeLinkSilence = 0x20,
    kObjModeLinkCurves = 0x40,
};
// [Factors] "Flags": what locked objects and objects on locked tracks keep.
enum : uint32_t { kLockPosition = 0x8000, kLockVolume = 0x10000, kLockFades = 0x20000, kLockTrim = 0x40000 };
constexpr uint32_t kTrackLocked = 0x40;  // si_Flags
// The object's secondary mark, cleared with the follow bit on unselected objects.
constexpr uint32_t kPleSecondaryMark = 0x2;

// Program-wide: one edit at a time.
struct ObjectEditState {
    int32_t oes_Mode;        // kEdit*
    int32_t oes_Stretch;     // stretch mouse mode: trim end stretches, volume is pitch
    int32_t oes_AltHeld;     // overrides the locks of locked objects
    int32_t oes_TempLink;    // the temporary link key is held (acts as "Link one Track")
    int32_t oes_FirstTrack;  // the dragged track range; -1 while no drag runs
    int32_t oes_LastTrack;
    int32_t oes_GrabStart;   // the grabbed object's start: markers never move before it
    PlayListEntry* oes_Grabbed;
    ProjektInfo* oes_Source; // the VIP the drag started in
    int32_t oes_Moved;       // a move changed something since the press
    double oes_Pitch;        // the grabbed object's pitch in semitones during a pitch drag
};
extern ObjectEditState ObjectEdit;

// Clears the edit mode and the drag's track range.
void ResetEditModes();
// The VIP's object mode: a wave project's VIP view always links all tracks.
int32_t ObjectModeOf(const ProjektInfo* vip);
// Mode 2, 4 or 0x20, or the temporary link when withTemp.
bool IsLinkedObjectMode(const ProjektInfo* vip, bool withTemp = true);
uint32_t ObjectLockFlags();

// Operation code 0 or 64: a mouse drag; others come from the nudge commands.
bool ObjectTakesMove(ProjektInfo* vip, const PlayListEntry* o, const PlayListEntry* ref, int32_t code);
bool ObjectTakesSlip(ProjektInfo* vip, const PlayListEntry* o, const PlayListEntry* ref, int32_t code);
bool ObjectTakesTrimStart(const PlayListEntry* o, const PlayListEntry* ref, int32_t code);
bool ObjectTakesTrimEnd(const PlayListEntry* o, const PlayListEntry* ref, int32_t code);
// Fade and anchor modes (kEditFadeIn .. kEditFadeOutAnchor).
bool ObjectTakesFade(const PlayListEntry* o, const PlayListEntry* ref, int32_t mode);

// Start, alternative end, track index, stretch and volume of every object into its extension
// (the view brings the effective ends up to date first).
void SnapshotObjects(ProjektInfo* vip);
// The first and last track holding a selected or following object, into the edit state.
void RecordDraggedTrackRange(ProjektInfo* vip);
// The range while a drag runs; first and last are left as they are without one.
void GetDraggedTrackRange(ProjektInfo* vip, int32_t* first, int32_t* last);

// The applied delta. *trackOffset: target track = source track + offset in dst (kept inside
// dst's tracks by the caller). Objects entering another VIP get group numbers above dst's.
int32_t MoveSelectedObjects(ProjektInfo* src, ProjektInfo* dst, int32_t delta, int32_t* trackOffset,
                            const PlayListEntry* ref);
// The current edit mode over every taking object; the applied delta (0 in volume mode).
int32_t EditSelectedObjects(ProjektInfo* vip, int32_t delta, const PlayListEntry* ref);
// The volume (or, in the stretch mode, the pitch) of the grabbed object applied to the
// selection: volumes keep their proportions to the grabbed one at drag start.
void ApplyLevelToSelection(ProjektInfo* vip, PlayListEntry* grabbed);

// flags bit 0 marks objects only, bit 1 envelope points and markers only, 0 the preparation
// of a move. Returns the flags, bit 2 set when a locked object stopped the marking.
int32_t PrepareLinkedEdit(ProjektInfo* vip, PlayListEntry* grabbed, int32_t flags);
void MarkFollowingObjects(ProjektInfo* vip, SampleInfo* track, int32_t position, int32_t* blockEnd);
void MarkFollowingEnvelopePoints(ProjektInfo* vip, SampleInfo* track, int32_t position, int32_t blockEnd);
// position -1 clears every mark.
void MarkMarkersToFollow(ProjektInfo* vip, int32_t position, int32_t blockEnd);
void ShiftFollowingMarkers(ProjektInfo* vip, int32_t delta, int32_t clamp, int32_t lower);
int32_t GroupStart(ProjektInfo* vip, const PlayListEntry* o);
void ClearFollowBits(ProjektInfo* vip);
// After a drag: every follow mark cleared (linked) or the lifted envelopes dropped.
// moved: something moved (otherwise the caller redraws the window).
void EndLinkedEdit(ProjektInfo* vip, const PlayListEntry* ref, int32_t clearOnly);

void LiftTrackEnvelopes(ProjektInfo* vip, SampleInfo* track);
void LiftAllEnvelopes(ProjektInfo* vip);
void DropLiftedEnvelopes(ProjektInfo* vip, ProjektInfo* source, int32_t keep);
void DropLiftedEnvelopesSame(ProjektInfo* vip);
void FreeLiftedEnvelopes(PlayListEntry* o);

// False when a selected object with a stereo source would land on a track that is not stereo.
bool StereoFitsTargetTracks(ProjektInfo* src, ProjektInfo* dst, int32_t trackOffset);
// The smallest start of the selected objects; INT32_MAX when none.
int32_t MinimumObjectStart(ProjektInfo* vip);
// A VIP shorter than its last object end gets 1.25 × that end (unless its length is fixed);
// the per-track items follow. 1 when lengthened.
int32_t LengthenVipToObjects(ProjektInfo* vip);
// The undo name of the finished edit mode.
const char* ObjectEditUndoName(int32_t mode);
