#pragma once
// Objects on the tracks of a virtual project: their picture (waveform through the track
// painter, frame, fade lines, labels, lock mark, handles), the handle rectangles the mouse
// editor grabs, the effective crossfade lengths of neighbouring objects, and the searches
// from an object to its track and project. thread: ui; not real-time safe.
#include <cstdint>

#include "core/PlayListEntry.h"
#include "engine/mixdown/Freeze.h"
#include "engine/render/VipObjects.h"
#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;

// si_Flags bits of a VIP track read here.
enum : uint32_t {
    kTrkMuted = 0x1,
    kTrkMuteKept = 0x4,
    kTrkGreyed = 0x10,
    kTrkFadeHandles = 0x1000,
    kTrkObjectLevels = 0x2000,
    kTrkInactive = 0x80000000,
};
// ple_Flags bits shown or kept by the object picture (kObjLocked, kObjLoop and the two
// inversions are the engine's, from engine/mixdown/Freeze.h and engine/render/VipObjects.h).
enum : uint32_t {
    kObjSelected = 0x1,
    kObjSelectedDrawn = 0x2,
    kObjLockedDrawn = 0x8,
    kObjMuteRight = 0x80,
    kObjCrossfade = 0x100,
    kObjNoFx = 0x20000,
    kObjSwapped = 0x40000,
    kObjMuteLeft = 0x200000,
    kObjHoldsCrossfadeEnd = 0x80000000,
};
// Display flags (ple_EditState).
enum : uint32_t {
    kOdShowHiddenRight = 0x1,
    kOdShowHiddenLeft = 0x2,
    kOdRedMark = 0x40,
    kOdLeftInCrossfade = 0x400,
    kOdRightInCrossfade = 0x800,
    kOdMuted = 0x4000,
    kOdLockRaised = 0x2000000,
};

// Handle kinds: rows of the handle rectangle table.
enum : int32_t {
    kHandleLevel = 0, kHandleFadeIn, kHandleFadeOut, kHandleStart, kHandleEnd,
    kHandleFadeInOffset, kHandleFadeOutOffset, kHandleLockButton, kHandleKinds
};
constexpr int32_t kHandlePanes = 3;
constexpr int32_t kLockIconSize = 16;

static_assert(kHandleKinds == kObjectHandleKinds && kHandlePanes == kObjectHandlePanes);

// The object's handle rectangles, kept in its extension (made on first use, all absent; a
// shared all-absent table when memory is short), and the extension's release when the object
// goes outside the pools.
ObjectHandleRects* HandleRectsOf(const PlayListEntry* ple);
void ForgetObjectHandles(const PlayListEntry* ple);
bool HandleExists(const RECT& r);
bool HandleExists(const HandleRect& r);
inline RECT ToRect(const HandleRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Per-call drawing state handed to the track painter for one object.
struct ObjectDrawContext {
    int32_t odc_GreyStart, odc_GreyEnd;  // -1: not greyed
    double odc_ValuesPerPixel;
    int32_t odc_SourceStart;
    int32_t odc_LoopOffset;
    // The object being drawn and where it lies (null outside an object's picture).
    PlayListEntry* odc_Object;
    ProjektInfo* odc_Projekt;   // the virtual project
    SampleInfo* odc_Track;
    PaneView* odc_TrackPane;    // the track's real pane view
    int32_t odc_Index;          // on its track; its parity picks colours and columns
    int32_t odc_LoopPass;       // 1 while a loop repeat is drawn
};

// The row of the object's level line in the pane.
int32_t ObjectHandleY(const ProjektInfo* pi, const SampleInfo* track, const PaneView* pv, const PlayListEntry* ple);

// Effective fades and ends of the track's objects, walked from the last to the first.
void UpdateTrackCrossfades(ProjektInfo* pi, SampleInfo* track);
void UpdateAllCrossfades(ProjektInfo* pi);

void ComputeObjectHandleRects(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple, PaneView* pv, int32_t pane);
void UpdateObjectRects(ProjektInfo* pi);
// Brings the drawn selection and lock marks in line with the flags (after UpdateObjectRects).
void UpdateObjectSelectionDisplay(ProjektInfo* pi);

bool HitObjectLockButton(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple, PaneView* pv, int32_t x, int32_t y,
                         int32_t pane);

// Every object of a VIP track in one pane. ctx may be null.
void DrawTrackObjects(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc, uint32_t gridFlags,
                      int32_t drawHandles, int32_t drawLabels, ObjectDrawContext* ctx);
// The crossfade editor's marks: an inverted column at every object edge it edits (start for
// the fade-in edge, last column for the fade-out edge), so drawing them twice removes them.
// The track painter draws them with the objects, so a repaint keeps them.
void InvertTrackCrossfadeMarks(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc);
// Every pane where the edited tracks are visible, on the window.
void InvertCrossfadeMarks(ProjektInfo* pi);
// One object; returns its updated state flags. display null: the source is drawn for pi.
uint32_t DrawObject(ProjektInfo* pi, SampleInfo* track, int32_t index, PlayListEntry* ple, PlayListEntry* next,
                    ProjektInfo* display, ui::DC* dc, PaneView* pv, ObjectDrawContext* ctx, int32_t drawHandles,
                    int32_t drawLabels);
// Where the object's picture ends on the track, given the object after it (may be null).
int32_t ObjectDrawnEnd(const PlayListEntry* ple, const PlayListEntry* next);
void DrawObjectFrame(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc, int32_t start,
                     int32_t drawnEnd, int32_t syncPosition, int32_t levelValue);
void DrawObjectFades(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc, PlayListEntry* ple,
                     int32_t secondPass, int32_t rop);
void DrawObjectHandles(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc);
// True when the icon fits (and was drawn).
bool DrawObjectLockButton(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc,
                          int32_t redrawFirst);
void DrawObjectLockMark(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc);
void DrawObjectSourceLimits(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc);
// Rubber-band outline on the window DC; drawing it twice removes it.
void DrawObjectShapeXor(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, int32_t rop,
                        ui::DC* dc = nullptr);
void DrawObjectOutlineXor(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* ple, ui::DC* dc);

// Linear searches; null when not found.
SampleInfo* FindTrackOfObject(ProjektInfo* pi, const PlayListEntry* ple);
PlayListEntry* FindObjectByLink(ProjektInfo* pi, const void* link, SampleInfo** track, int32_t* trackIndex);
ProjektInfo* FindProjectOfObject(const PlayListEntry* ple);
