#pragma once
// The object tool of a VIP window: the mouse moves, copies, trims, fades and anchors objects,
// changes their volume or pitch, drags and draws envelope points and selects with a rubber
// band. This is the pixel side: hit tests of the handles kept in each object's extension,
// the choice at the press, the mouse steps with snapping and limits, the XOR feedback and the
// release with its one undo step. What takes part and how far it may go is edit/ObjectDrag.h.
//
// The view's mouse handlers and timers call the entry points with client pixels and the key
// flags of the mouse message (left 1, right 2, Shift 4, Control 8) plus kToolKeyAlt when Alt
// is down. thread: ui. Not real-time safe. One drag at a time, program-wide.
#include <cstdint>

#include "core/PlayListEntry.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;

enum : uint32_t {
    kToolKeyLeft = 0x1,
    kToolKeyRight = 0x2,
    kToolKeyShift = 0x4,
    kToolKeyControl = 0x8,
    kToolKeyAlt = 0x10000,
};

// Hit codes of HitTestObject; kHitBeforeAltEnd is added to 2 always and to 1 left of the
// predecessor's effective end when the object starts inside it.
enum : int32_t {
    kHitBody = 1, kHitStart = 2, kHitEnd = 3, kHitFadeIn = 4, kHitFadeOut = 5, kHitFadeInAnchor = 6,
    kHitFadeOutAnchor = 7, kHitVolume = 8, kHitButton = 9, kHitBeforeAltEnd = 0x20,
};

// Move zone of an object body ("All", "Lower Strip", "Upper Strip", "Lower MiddlePoint",
// "Middle Middle Point").
enum : int32_t { kZoneAll = 0, kZoneLowerStrip, kZoneUpperStrip, kZoneNowhere, kZoneMiddle };
struct ObjectToolSettingsRecord {
    int32_t ots_MoveZone = kZoneAll;
};
extern ObjectToolSettingsRecord ObjectToolSettings;

struct ObjectToolState {
    int32_t ot_Active;            // an object drag runs
    ProjektInfo* ot_GrabVip;
    ProjektInfo* ot_CurrentVip;   // the VIP holding the dragged objects now
    int32_t ot_GrabTrack;
    int32_t ot_Pane;              // the pane of the press (kept for the volume scale)
    PlayListEntry* ot_Grabbed;
    PlayListEntry ot_Reference;   // the grabbed object as it was at the press
    int64_t ot_HandlePos;
    int32_t ot_LastPos;
    int32_t ot_PressX, ot_PressY, ot_LastX, ot_LastY, ot_PrevY;
    int32_t ot_Moved, ot_LevelChanged, ot_Copied, ot_VerticalOnly, ot_Fine;
    int32_t ot_RangeClick;        // a body press outside the move zone: a range click at release
    int32_t ot_OnlySelects;       // the press selected an object and drags nothing
    RubberListEntry* ot_Point;    // grabbed envelope point
    int32_t ot_PointEnvelope, ot_PointTrack, ot_PointMoved;
    int32_t ot_Drawing, ot_DrawEnvelope, ot_DrawTrack, ot_DrawX, ot_DrawY;
    int32_t ot_Band, ot_BandX0, ot_BandY0, ot_BandX1, ot_BandY1;
    int32_t ot_BandPos0, ot_BandPos1, ot_BandTrack0, ot_BandTrack1;
    int32_t ot_StereoWarning;
    uint32_t ot_PressTime;
    PlayListEntry* ot_PressedObject;
    int32_t ot_XorShown;          // frames are on the screen
};
extern ObjectToolState ObjectTool;

// The track and pane under a client point; -1 when none.
int32_t FindTrackAt(ProjektInfo* vip, int32_t x, int32_t y, int32_t* pane);

int32_t HitTestObject(ProjektInfo* vip, SampleInfo* track, PaneView* pv, int32_t pane, PlayListEntry* o, int32_t x,
                      int32_t y, int32_t position);
bool IsInMoveZone(ProjektInfo* vip, PaneView* pv, PlayListEntry* o, int32_t y);
bool IsInRangeZone(ProjektInfo* vip, PaneView* pv, int32_t y);
bool CanHitObjects(ProjektInfo* vip, uint32_t keys);
bool RubberBandSelectsObjects(ProjektInfo* vip, uint32_t keys);
bool IsFullRedrawDrag(ProjektInfo* vip);

// Non-zero when the press was taken.
int32_t BeginObjectDrag(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys);
// objMove / pointMove: the mouse passed the view's move thresholds (timers pass both).
void DragObjects(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys, int32_t objMove, int32_t pointMove);
void EndObjectDrag(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys);
// The play and auto-scroll timers: one step at the last mouse position.
void ObjectDragTimer(ProjektInfo* vip, uint32_t keys);
// Escape: the drag ends where it stands, as a release does (its undo step takes it back).
void CancelObjectDrag(ProjektInfo* vip);
// Double click; 1 when taken.
int32_t OpenObjectAt(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys);
int32_t GrabEnvelopePoint(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys);

void SelectObjectsInSpan(ProjektInfo* vip, PlayListEntry* clicked, int32_t track);
void SplitAtClick(ProjektInfo* vip, int32_t x, int32_t y);
// Records the dragged track range; with draw, inverts the frame of every moving object.
void XorSelectedObjects(ProjektInfo* vip, int32_t draw);
void DrawRubberBand(ProjektInfo* vip);
void SelectInRubberBand(ProjektInfo* vip, uint32_t keys);
// The mouse zoom of the pane under (x, y): time halved or doubled around the mouse; with Shift
// the visible tracks of a VIP or the value range of a wave project; Alt zooms the other way.
void ZoomPaneAtPoint(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int32_t zoomIn);
// The object being dragged and its tracks [first, end) for the painter; null without a drag.
PlayListEntry* DraggedObjectOfTool(ProjektInfo* vip, int32_t* firstTrack, int32_t* endTrack);
