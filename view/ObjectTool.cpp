/*
 * Turns mouse presses, moves and releases over a virtual project into edits of objects, envelope
 * points and selections. BeginObjectDrag finds what lies under the press and leaves one gesture in
 * the shared ObjectTool state: a drawn envelope, a grabbed point, a rubber band or an object edit.
 * DragObjects advances that gesture from the stored positions, and EndObjectDrag must follow to
 * close it, write the undo step and clear the state. ObjectEdit carries the edit mode and grabbed
 * object to the editing code. Outlines and the band are drawn by inversion, so they have to be
 * erased before anything they depend on changes. Double clicks, splitting and zooming at a point
 * stand apart from this cycle.
 */
#include "view/ObjectTool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "controls/services/AppService.h"
#include "controls/services/CdUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/PartnerService.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "edit/Navigation.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectDrag.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/render/ObjectResampler.h"
#include "platform/base/Thread.h"
#include "project/Envelopes.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/EnvelopePainter.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "view/GdiOwners.h"
#include "view/HoverTips.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/ObjectPainter.h"
#include "view/Snap.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"

// User choices for the tool; IsInMoveZone reads from here which part of an object's body starts a
// move.
ObjectToolSettingsRecord ObjectToolSettings;
// State of the running gesture. ot_Drawing, ot_Point, ot_Band and ot_Active tell which one runs,
// and the move and release code tests them before acting; all zero means idle.
ObjectToolState ObjectTool{};

namespace {

// Pixels the mouse must exceed on either axis before a Control drag copies: at 5 nothing happens
// yet, at 6 the copy is made.
constexpr int32_t kCopyDistance = 5;
// Catch distance for snapping to objects, measured on screen, so it covers fewer samples the
// further the view is zoomed in.
constexpr int32_t kSnapPixels = 10;

// Passes null through, so a neighbour looked up past the end of a list arrives as a null object.
PlayListEntry* Obj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
bool Selected(const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) != 0; }
bool OldLayout() { return ViewInputSettings.vis_MouseModeOld == 1; }
int32_t Mode(ProjektInfo* vip) { return EffectiveMouseMode(vip); }
// Asked before pixels are converted through a pane, which needs a real size and a range that is
// not empty.
bool Usable(const PaneView* pv) { return pv && pv->pv_Width > 0 && pv->pv_Height > 0 && pv->pv_VisibleEnd > pv->pv_VisibleStart; }
// Null for a missing track as well as for a pane index outside the table.
PaneView* PaneOf(ProjektInfo* vip, int32_t track, int32_t pane) {
    SampleInfo* si = TrackAt(vip, track);
    return si && pane >= 0 && pane < kHandlePanes ? &si->si_Panes[pane] : nullptr;
}
// All four edges count as inside, unlike the half-open pane test in FindTrackAt; an absent handle
// is not hit.
bool ObjectToolInside(const HandleRect& r, int32_t x, int32_t y) {
    return HandleExists(r) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
// The old layout drags with the right button, the other one with the left.
bool DragButtonDown(uint32_t keys) { return (keys & (OldLayout() ? kToolKeyRight : kToolKeyLeft)) != 0; }
bool Alt(uint32_t keys) { return (keys & kToolKeyAlt) != 0; }

// The range reaches the last object's end when that lies beyond the project length; otherwise
// objects out there would stay selected.
void DeselectAll(ProjektInfo* vip) {
    DeselectObjectsInRange(vip, 0, std::max(vip->pi_Length, LastObjectEnd(vip)) + 1);
    UpdateObjectSelectionDisplay(vip);
}

// Group 0 means ungrouped. The drawn selection is not refreshed here, so callers follow up with
// UpdateObjectSelectionDisplay, once for a whole batch.
void SelectWithGroup(ProjektInfo* vip, PlayListEntry* o) {
    o->ple_Flags |= kPleSelected;
    if (o->ple_Group) ObjectOpOnAllTracks(vip, intptr_t(o->ple_Group), kOpSelectGroup);
}

void Redraw(ProjektInfo* vip) { InvalidateProjectWindow(vip, 0); }

// The handle position at the press for the mode.
// The fade ratios place the fade's anchor: above one half the start or end is what moves.
int64_t HandleStart(const PlayListEntry* o, int32_t mode) {
    // Must mirror RequestedDelta, so that a handle which has not moved asks for a delta of 0. With
    // start 1000 and fade-in 200 the handle is 1200 at a ratio of 0.3, and 1200 - 200 - 1000 = 0;
    // at a ratio of 0.7 it is -1000, and -1000 + 1000 = 0.
    switch (mode) {
        case kEditFadeIn: return o->ple_Ratio1 > 0.5 ? -int64_t(o->ple_StartZeit) : int64_t(o->ple_StartZeit) + o->ple_FadeIn;
        case kEditFadeOut: return o->ple_Ratio2 > 0.5 ? -int64_t(o->ple_EndZeit) : int64_t(o->ple_EndZeit) - o->ple_FadeOut;
        case kEditFadeInAnchor: return o->ple_StartZeit;
        case kEditFadeOutAnchor: case kEditTrimEnd: return o->ple_EndZeit;
        case kEditSlip: return -int64_t(o->ple_SourceStart);
        default: return o->ple_StartZeit;
    }
}

// The requested delta of the mode for a target handle position.
int64_t RequestedDelta(const PlayListEntry* o, int32_t mode, int64_t h) {
    // Measured against the object's present values, not those at the press, so whatever an earlier
    // step did not achieve is asked for again. With the end at 5000 and the handle at 5300 the
    // delta is 300; if the edit takes up 200 of it, the next step asks for the remaining 100.
    switch (mode) {
        case kEditFadeIn: return o->ple_Ratio1 > 0.5 ? h + o->ple_StartZeit : h - o->ple_FadeIn - o->ple_StartZeit;
        case kEditFadeOut: return o->ple_Ratio2 > 0.5 ? h + o->ple_EndZeit : o->ple_FadeOut + h - o->ple_EndZeit;
        case kEditTrimEnd: return h - o->ple_EndZeit;
        case kEditFadeInAnchor: return h - o->ple_StartZeit;
        case kEditFadeOutAnchor: return h - o->ple_EndZeit;
        default: return h - o->ple_StartZeit;
    }
}

// Saturates instead of wrapping: handle positions are summed in 64 bits and can leave the 32-bit
// range on a long drag.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Inverts the outline of the band, so a second call with unchanged corners removes it. The corners
// are sorted first, which lets the band be pulled in any direction.
void XorBand(ProjektInfo* vip) {
    WindowDC dc(ViewWindowOf(vip));
    if (!dc.get()) return;
    const int32_t l = std::min(ObjectTool.ot_BandX0, ObjectTool.ot_BandX1), r = std::max(ObjectTool.ot_BandX0, ObjectTool.ot_BandX1);
    const int32_t t = std::min(ObjectTool.ot_BandY0, ObjectTool.ot_BandY1), b = std::max(ObjectTool.ot_BandY0, ObjectTool.ot_BandY1);
    InvertBlock(vip, l, t, r, t, dc.get());
    if (b > t) InvertBlock(vip, l, b, r, b, dc.get());
    // The sides leave out the top and bottom rows, because a corner pixel inverted twice would
    // vanish. A band from row 10 to 11 has no side rows at all, and one of zero width gets a
    // single side.
    if (b - t > 1) {
        InvertBlock(vip, l, t + 1, l, b - 1, dc.get());
        if (r > l) InvertBlock(vip, r, t + 1, r, b - 1, dc.get());
    }
}

// Pixels are kept for drawing the band, sample positions and tracks for the selection at the end.
// The first, one-pixel band is drawn here because DragObjects starts each band step by erasing the
// previous one.
void StartBand(ProjektInfo* vip, int32_t x, int32_t y, int32_t track, int32_t position) {
    ObjectTool.ot_Band = 1;
    ObjectTool.ot_BandX0 = ObjectTool.ot_BandX1 = x;
    ObjectTool.ot_BandY0 = ObjectTool.ot_BandY1 = y;
    ObjectTool.ot_BandPos0 = ObjectTool.ot_BandPos1 = position;
    ObjectTool.ot_BandTrack0 = ObjectTool.ot_BandTrack1 = track;
    ObjectTool.ot_GrabVip = ObjectTool.ot_CurrentVip = vip;
    DrawRubberBand(vip);
}

bool StartDrawing(ProjektInfo* vip, SampleInfo* si, int32_t track, int32_t pane, PaneView* pv, int32_t x, int32_t y,
                  uint32_t keys) {
    const int32_t mode = Mode(vip);
    int32_t index = 0;
    // In pan drawing the volume curve, index 0, is excluded: a nearest result of 0 or less becomes
    // curve 1.
    if (mode == kMmDrawPan) index = std::max(1, FindNearestEnvelope(vip, si, pane, x, y));
    // Curves 0 and 1 have a visibility bit on the track; a hidden one is switched on first, so
    // that the user sees what is being drawn.
    if (index <= 1) {
        const uint32_t bit = index == 0 ? kTfVolumeEnvelope : kTfPanEnvelope;
        if (!(si->si_Flags & bit)) {
            ShowTrackEnvelope(vip, si, index);
            RedrawTrackEnvelopes(vip, si);
        }
    }
    const int32_t position = PixelToSamplePos(pv, x);
    // A point already under the mouse is selected and reused; a new one is added when there is
    // none.
    if (!SelectEnvelopePointAt(vip, si, pane, x, y, keys | 0x8000))
        AddEnvelopePoint(si, position, PixelToEnvelopeValue(pv, y, index), 0, index, 1);
    ObjectTool.ot_Drawing = 1;
    ObjectTool.ot_DrawEnvelope = index;
    ObjectTool.ot_DrawTrack = track;
    ObjectTool.ot_DrawX = x;
    ObjectTool.ot_DrawY = y;
    ObjectTool.ot_Pane = pane;
    ObjectTool.ot_GrabVip = ObjectTool.ot_CurrentVip = vip;
    return true;
}

// Step 3 of a mouse step: a drawn envelope takes a point only past the distance threshold.
void DrawStep(ProjektInfo* vip, int32_t x, int32_t y) {
    SampleInfo* si = TrackAt(vip, ObjectTool.ot_DrawTrack);
    PaneView* pv = PaneOf(vip, ObjectTool.ot_DrawTrack, ObjectTool.ot_Pane);
    if (!si || !Usable(pv)) return;
    const int32_t dx = std::abs(x - ObjectTool.ot_DrawX), dy = std::abs(y - ObjectTool.ot_DrawY);
    // Takes a point after 4 pixels sideways, or after 1 sideways with at least 4 vertically.
    // Moving by 2 and 3 gives nothing, by 1 and 4 gives a point. A purely vertical move is
    // ignored, as it would put a second point at the same position.
    if (!(dx > 3 || (dx >= 1 && dy >= 4))) return;
    const int32_t index = ObjectTool.ot_DrawEnvelope;
    const int32_t position = PixelToSamplePos(pv, x), last = PixelToSamplePos(pv, ObjectTool.ot_DrawX);
    // Points in the stretch just covered go before the new one is added, so the stroke replaces
    // the old curve instead of mixing with it.
    DeleteEnvelopePoints(vip, si, position, last, index);
    AddEnvelopePoint(si, position, PixelToEnvelopeValue(pv, y, index), 0, index, 1);
    // The threshold counts from the last accepted point, so slow movement adds up until it is
    // passed.
    ObjectTool.ot_DrawX = x;
    ObjectTool.ot_DrawY = y;
    RedrawTrackEnvelopes(vip, si);
}

void PointStep(ProjektInfo* vip, int32_t x, int32_t y, bool vertical) {
    int32_t pane = 0;
    // The point stands still while the mouse is off its track. Positions are converted through the
    // pane of the press, whichever pane the mouse is over now.
    if (FindTrackAt(vip, x, y, &pane) != ObjectTool.ot_PointTrack) return;
    PaneView* pv = PaneOf(vip, ObjectTool.ot_PointTrack, ObjectTool.ot_Pane);
    RubberListEntry* p = ObjectTool.ot_Point;
    if (!Usable(pv) || !p) return;
    // Both differences are old minus new, the sign MoveSelectedEnvelopePoints is given throughout:
    // a point at 1000 dragged to 1200 gives -200. Measuring from the point itself rather than from
    // the last mouse position keeps rounding from piling up.
    const int32_t dv = p->rle_Value - PixelToEnvelopeValue(pv, y, ObjectTool.ot_PointEnvelope);
    const int32_t dp = vertical ? 0 : p->rle_Position - PixelToSamplePos(pv, x);
    MoveSelectedEnvelopePoints(vip, dp, dv, p, 0, 0);
    RedrawTrackEnvelopes(vip, TrackAt(vip, ObjectTool.ot_PointTrack));
    // Makes the release write an undo step; a press without a move leaves this at 0 and writes
    // none.
    ObjectTool.ot_PointMoved = 1;
}

// The handle position after snapping; *snapped false when the mouse position is used as is.
int64_t SnapHandle(ProjektInfo* vip, PaneView* pv, PlayListEntry* g, int32_t mode, int32_t mousePos) {
    // Takes the unsnapped handle position and returns where the handle should go, leaving
    // ot_HandlePos alone so that later movement can pull the object off the snap again.
    const ProjektSnap* snap = SnapSettingsOf(vip);
    const int64_t h = ObjectTool.ot_HandlePos;
    // A handle standing on the object's own start is left there, so an object that has not been
    // moved is not drawn to the grid.
    if (!snap || !(snap->ps_GridOptions & 1) || h == g->ple_StartZeit) return h;
    switch (snap->ps_SnapMode) {
        case kSnapObjects: {
            // What is lined up is the fade-in anchor, not the start. With start 1000, anchor 1100
            // and the handle at 5000, the search runs from 5100; an offset of 20 then returns 5020
            // and puts the anchor at 5120.
            const int64_t cut = h + (GetObjectValue(g, kObjValFadeInAnchor, kObjPosProject) - g->ple_StartZeit);
            const int32_t off = FindNearestSnapOffset(vip, pv, Clamp32(cut), kPleSelected, 0, 0, Clamp32(cut), g);
            const int32_t px = SamplesToPixels(pv, std::abs(off));
            if (px < kSnapPixels) return h + off;
            // With no object close enough and the nearest one lying to the right, the project
            // start attracts the handle within the same pixel distance; negative positions end at
            // 0 too.
            if (cut + off > h && SamplesToPixels(pv, Clamp32(h)) < kSnapPixels) return 0;
            return h;
        }
        case kSnapRange: case kSnapBars: case kSnapBars2: case kSnapFrames: {
            // In a move the hot spot is what lands on the grid. With hot spot 300, handle 4800 and
            // a grid line at 5000, position 5100 snaps to 5000 and the handle becomes 4700.
            const int32_t hot = mode == kEditMove ? g->ple_HotSpot : 0;
            return int64_t(SnapPosition(vip, pv, Clamp32(h + hot), 0)) - hot;
        }
        default:
            // The remaining snap modes put the handle right at the mouse, without keeping the
            // distance at which it was grabbed.
            return mousePos;
    }
}

void LevelStep(ProjektInfo* /*vip*/, PlayListEntry* g, PaneView* pv, int32_t y, bool fine) {
    // A locked object refuses level changes when the lock covers volume; holding Alt overrides
    // this.
    if ((g->ple_Flags & kPleLocked) && (ObjectLockFlags() & kLockVolume) && !ObjectEdit.oes_AltHeld) return;
    const int32_t dy = ObjectTool.ot_PrevY - y;
    const int32_t h = std::max(1, pv->pv_Height);
    if (ObjectEdit.oes_Stretch) {
        // One pane height is worth 12 pitch units, or 0.75 in fine mode, within -6 to 6. In a pane
        // of 240 pixels, 20 pixels up add 20 * 12 / 240 = 1.0, which is stored as 100.
        const double perPane = fine ? 0.75 : 12.0;
        ObjectEdit.oes_Pitch = std::clamp(ObjectEdit.oes_Pitch + dy * perPane / h, -6.0, 6.0);
        // The pitch word and the resample mode derived from it change under one hold of the play
        // lock, so its other users do not meet one without the other.
        PlayLockGuard lock(1);
        g->ple_Resampler.rs_Words[0] = int32_t(std::lround(ObjectEdit.oes_Pitch * 100));
        UpdateObjectResampleMode(g);
    } else {
        const double s = fine ? 4096.0 : 65536.0;
        // Rounds down twice, so a downward step comes out slightly larger than the same step up.
        // At 240 pixels, 3 up give 819.2, then 819, then 1092; 3 down give -820, then -1094. The
        // sum is held between 0 and the largest 32-bit value.
        const double step = std::floor(std::floor(double(dy) * s / h) * 4.0 / 3.0);
        g->ple_Volume = int32_t(std::clamp(double(g->ple_Volume) + step, 0.0, double(INT32_MAX)));
    }
    // A level edit reports no applied distance, so this flag is what triggers the redraw during
    // the drag and the undo step at its end.
    ObjectTool.ot_LevelChanged = 1;
}

// The selected objects of the current VIP copied in place; the drag goes on with the copy of
// the grabbed one (the copy follows its original in the track).
void CopySelection(ProjektInfo* vip) {
    PlayListEntry* g = ObjectTool.ot_Grabbed;
    DropLiftedEnvelopes(vip, vip, 1);
    ObjectOpOnAllTracks(vip, 0, kOpDuplicate);
    RenumberNewGroups(vip);
    // If nothing follows the grabbed object, the drag stays with the original.
    if (PlayListEntry* copy = Obj(ListNext(AsNode(g)))) ObjectTool.ot_Grabbed = ObjectEdit.oes_Grabbed = copy;
    // The snapshot of the press does not contain the new copies, so it is taken again before the
    // drag goes on.
    SnapshotObjects(vip);
    // Stops DragObjects from making another copy at every further step while Control stays down.
    ObjectTool.ot_Copied = 1;
}

}  // namespace

// Returns -1 on a miss and then leaves *pane as it was, so callers set it beforehand.
int32_t FindTrackAt(ProjektInfo* vip, int32_t x, int32_t y, int32_t* pane) {
    if (!vip) return -1;
    for (int32_t p = 0; p < PaneCount(vip) && p < kHandlePanes; ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(vip, p, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            const PaneView* pv = PaneOf(vip, i, p);
            if (!pv || pv->pv_Height <= 0 || pv->pv_Width <= 0) continue;
            // Right and bottom edges are excluded, so two panes that touch do not both claim the
            // shared border.
            if (x >= pv->pv_Left && x < pv->pv_Left + pv->pv_Width && y >= pv->pv_Top && y < pv->pv_Top + pv->pv_Height) {
                if (pane) *pane = p;
                return i;
            }
        }
    }
    return -1;
}

int32_t HitTestObject(ProjektInfo* vip, SampleInfo* track, PaneView* pv, int32_t pane, PlayListEntry* o, int32_t x,
                      int32_t y, int32_t position) {
    // The handle rectangles live in the extension, so an object without one cannot be hit.
    // UpdateObjectRects has to run before this test, as BeginObjectDrag does.
    if (!o || !o->ple_Extension || !Usable(pv) || pane < 0 || pane >= kHandlePanes) return 0;
    const int32_t xs = SamplePosToPixelUnclamped(pv, o->ple_StartZeit);
    const int32_t xe = SamplePosToPixelUnclamped(pv, o->ple_AltEnd);
    // One pixel of tolerance on either side keeps very narrow objects and their edges within
    // reach.
    if (x < xs - 1 || x > xe + 1 || y < pv->pv_Top || y >= pv->pv_Top + pv->pv_Height) return 0;
    const PlayListEntry* prev = Obj(ListPrev(AsNode(o)));
    // True when the object starts inside its predecessor's crossfade. The result then carries an
    // extra bit, which BeginObjectDrag masks off.
    const bool insidePrev = (o->ple_EditState & kOdLeftInCrossfade) && prev && o->ple_StartZeit < prev->ple_AltEnd;
    const auto& rects = o->ple_Extension->oe_Handles.hr_Rects;
    struct Row { int32_t kind, code; };
    // The order is the priority where rectangles overlap: fade handles come before the level
    // handle, and the object's edges last.
    static constexpr Row kOrder[] = {{kHandleFadeInOffset, kHitFadeInAnchor}, {kHandleFadeIn, kHitFadeIn},
                                     {kHandleFadeOutOffset, kHitFadeOutAnchor}, {kHandleFadeOut, kHitFadeOut},
                                     {kHandleLevel, kHitVolume}, {kHandleStart, kHitStart}, {kHandleEnd, kHitEnd}};
    for (const Row& row : kOrder) {
        // An unselected object shows no grip on its level here: the handle is passed over and the
        // press falls through to what lies beneath.
        if (row.code == kHitVolume && !Selected(o)) continue;
        if (!ObjectToolInside(rects[row.kind][pane], x, y)) continue;
        return row.code == kHitStart && insidePrev ? kHitStart | kHitBeforeAltEnd : row.code;
    }
    if (HitObjectLockButton(vip, track, o, pv, x, y, pane)) return kHitButton;
    return insidePrev && position <= prev->ple_AltEnd ? kHitBody | kHitBeforeAltEnd : kHitBody;
}

// Decides whether a press on the body moves the object. Where it does not, BeginObjectDrag leaves
// the edit mode at none and notes a possible range click.
bool IsInMoveZone(ProjektInfo* vip, PaneView* pv, PlayListEntry* o, int32_t y) {
    if (!pv) return false;
    const int32_t bottom = pv->pv_Top + pv->pv_Height - 1;
    const int32_t b = DrawModeOf(vip)->dm_HandleHeight;
    const int32_t line = ObjectHandleY(vip, FindTrackOfObject(vip, o), pv, o);
    switch (ObjectToolSettings.ots_MoveZone) {
        case kZoneAll: return true;
        case kZoneLowerStrip: return y > bottom - 8;
        case kZoneUpperStrip: return y <= line + b;
        case kZoneMiddle: {
            // The band starts halfway between the level line and the bottom row: with the line at
            // 100, the bottom at 200 and a handle height of 8, rows 150 to 157 move the object.
            const int32_t mid = (line + bottom) / 2;
            return y >= mid && y < mid + b;
        }
        default: return false;
    }
}

bool IsInRangeZone(ProjektInfo* vip, PaneView* pv, int32_t y) {
    const int32_t mode = Mode(vip);
    if (mode & kMmRanges) return true;
    // In this mode the upper half of the pane is for ranges and the lower half for objects;
    // without a pane the answer is no.
    return (mode & 0x800) && pv && y < pv->pv_Top + pv->pv_Height / 2;
}

bool CanHitObjects(ProjektInfo* vip, uint32_t keys) {
    if (ObjectTool.ot_Band) return false;
    const int32_t mode = Mode(vip);
    if (mode & kMmObjects) return true;
    // Outside the object modes, the old layout still reaches objects in mode 0, while the other
    // layout reaches them with the right button.
    return OldLayout() ? mode == 0 : (keys & kToolKeyRight) != 0;
}

// True means that the direction of the band picks between objects and envelope points, as
// SelectInRubberBand works it out; false leaves the choice to the mode bits.
bool RubberBandSelectsObjects(ProjektInfo* vip, uint32_t keys) {
    const int32_t mode = Mode(vip);
    if (mode == 0x100 || mode == 0 || ((mode & kMmObjects) && (mode & kMmVolume))) return true;
    return !OldLayout() && (keys & kToolKeyRight);
}

// Chooses how a drag is shown: full pictures while playback stands still, inverted outlines while
// it runs. The display option against drawing during moves forces outlines in both cases.
bool IsFullRedrawDrag(ProjektInfo* vip) {
    if (!vip) return false;
    const bool stopped = !PlaybackRunning || (vip->pi_State & kPsNoUndo);
    return stopped && !(DrawModeOf(vip)->dm_ObjectFlags & kDmNoDrawWhileMove);
}

int32_t GrabEnvelopePoint(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys) {
    int32_t pane = 0;
    const int32_t track = FindTrackAt(vip, x, y, &pane);
    SampleInfo* si = TrackAt(vip, track);
    if (!si) return 0;
    int32_t index = -1;
    RubberListEntry* p = FindEnvelopePointAt(vip, si, pane, x, y, &index);
    // Pressing a point that is already selected keeps the selection, so the selected points move
    // together. Another press clears it unless Shift or Control is held.
    if (!p || !(p->rle_Flags & kRleSelected))
        if (!(keys & (kToolKeyShift | kToolKeyControl))) DeselectAllEnvelopePoints(vip);
    if (!p) {
        // In the plain volume modes a press on the line itself inserts a point, which is then
        // looked up again so that the same press can drag it.
        const int32_t mode = Mode(vip);
        if ((mode == kMmVolume || mode == kMmObjectsVolume) && ClickEnvelopeLine(vip, si, pane, x, y, 0)) {
            ++vip->pi_EditCount;
            p = FindEnvelopePointAt(vip, si, pane, x, y, &index);
        }
        if (!p) return 0;
    }
    p = SelectEnvelopePointAt(vip, si, pane, x, y, keys | 0x8000);
    if (!p) return 0;
    ObjectTool.ot_Point = p;
    // The index is still -1 if the search did not set it, and counts as curve 0 then.
    ObjectTool.ot_PointEnvelope = std::max(0, index);
    ObjectTool.ot_PointTrack = track;
    ObjectTool.ot_PointMoved = 0;
    ObjectTool.ot_Pane = pane;
    ObjectTool.ot_GrabVip = ObjectTool.ot_CurrentVip = vip;
    RedrawTrackEnvelopes(vip, si);
    return 1;
}

// Returns 1 when the press is used up here, which includes a band, a lock click or a mere
// selection. It returns 0 when there is nothing to drag or when the press became a range drag.
int32_t BeginObjectDrag(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys) {
    if (!vip || vip->pi_Kind != kProjektVip) return 0;
    ClearTrackMarks(vip);
    // Leftovers of the previous gesture are cleared before anything can return early; a stale flag
    // would otherwise make the next release act on it.
    ObjectTool.ot_Moved = ObjectTool.ot_LevelChanged = ObjectTool.ot_Copied = 0;
    ObjectTool.ot_RangeClick = ObjectTool.ot_OnlySelects = ObjectTool.ot_StereoWarning = 0;
    ObjectTool.ot_Point = nullptr;
    ObjectTool.ot_Drawing = ObjectTool.ot_Band = 0;
    ObjectTool.ot_PressX = ObjectTool.ot_LastX = x;
    ObjectTool.ot_PressY = ObjectTool.ot_LastY = ObjectTool.ot_PrevY = y;
    ObjectTool.ot_Grabbed = nullptr;
    ObjectTool.ot_XorShown = 0;
    ResetEditModes();
    ObjectEdit.oes_AltHeld = Alt(keys) ? 1 : 0;
    ObjectEdit.oes_Moved = 0;
    ObjectEdit.oes_Source = vip;
    const int32_t mode = Mode(vip);
    ObjectEdit.oes_Stretch = (mode & kMouseModeStretch) ? 1 : 0;
    const bool modifier = IsSelectionModifier(keys) != 0;
    int32_t pane = 0;
    const int32_t track = FindTrackAt(vip, x, y, &pane);
    if (track < 0) {
        if (!modifier && !(vip->pi_State & kPsNoUndo)) DeselectAll(vip);
        return 0;
    }
    ObjectTool.ot_GrabTrack = track;
    ObjectTool.ot_Pane = pane;
    SetCurrentTrack(vip, track, 0, 0);
    UpdateAllCrossfades(vip);
    SnapshotObjects(vip);
    SampleInfo* si = TrackAt(vip, track);
    PaneView* pv = &si->si_Panes[pane];
    const int32_t position = PixelToSamplePos(pv, x);

    // Envelopes are tried before objects, so a point lying over an object is the one grabbed.
    if (mode == kMmDrawVolume || mode == kMmDrawPan) return StartDrawing(vip, si, track, pane, pv, x, y, keys) ? 1 : 0;
    if ((mode == 0 || (mode & kMmVolume) || (mode & kMmScrub)) && GrabEnvelopePoint(vip, x, y, keys)) return 1;

    PlayListEntry* hit = nullptr;
    int32_t code = 0;
    if (CanHitObjects(vip, keys) || (mode & kMmScrub)) {
        // The crossfades come first because they settle the effective ends, then the handle
        // rectangles; HitTestObject reads both.
        UpdateTrackCrossfades(vip, si);
        UpdateObjectRects(vip);
        // The first pass accepts handles, the second also bodies. Without it, the body of a later
        // object would hide the end handle of the one it overlaps. Walking from the last object
        // back gives later objects precedence within a pass.
        for (int32_t pass = 0; pass < 2 && !hit; ++pass)
            for (ListNode* n = ListLast(&si->si_PlayList); n; n = ListPrev(n)) {
                const int32_t c = HitTestObject(vip, si, pv, pane, Obj(n), x, y, position);
                if (!c || (pass == 0 && (c & 0x1F) == kHitBody)) continue;
                hit = Obj(n), code = c & 0x1F;
                break;
            }
    }
    if (!hit) {
        if (mode & kMmScrub) return 0;
        const bool upperRange = (keys & kToolKeyLeft) && (mode & 0x800) && y < pv->pv_Top + pv->pv_Height / 2;
        // A press on empty ground clears the selection, except with a selection modifier, in a
        // project without undo, or where it is about to mark a range.
        if (!modifier && !(vip->pi_State & kPsNoUndo) && !upperRange) {
            DeselectAll(vip);
            DeselectAllEnvelopePoints(vip);
        }
        // A left press in the upper half in the universal mode marks a range.
        if (!OldLayout() && upperRange) {
            BeginRangeDrag(vip, x, y, keys & (kToolKeyShift | kToolKeyControl));
            return 0;
        }
        StartBand(vip, x, y, track, position);
        return 1;
    }

    int32_t editMode = kEditNone;
    switch (code) {
        case kHitBody:
            // In a range zone the left button marks a range even on top of an object, so the range
            // drag takes over before any object state is set.
            if ((keys & kToolKeyLeft) && IsInRangeZone(vip, pv, y)) {
                BeginRangeDrag(vip, x, y, keys & (kToolKeyShift | kToolKeyControl));
                return 0;
            }
            // Outside the move zone the edit mode stays at none, so dragging changes nothing; the
            // release may turn this press into a range click.
            if (IsInMoveZone(vip, pv, hit, y)) editMode = kEditMove;
            else ObjectTool.ot_RangeClick = 1;
            break;
        case kHitStart: editMode = kEditTrimStart; break;
        case kHitEnd: editMode = kEditTrimEnd; break;
        case kHitFadeIn: editMode = kEditFadeIn; break;
        case kHitFadeOut: editMode = kEditFadeOut; break;
        case kHitFadeInAnchor: editMode = kEditFadeInAnchor; break;
        case kHitFadeOutAnchor: editMode = kEditFadeOutAnchor; break;
        case kHitVolume: editMode = kEditVolume; break;
        case kHitButton:
            // The clicked object is flipped first and its new state is copied to the whole group,
            // so a group with mixed locks ends up uniform. Returning here keeps the click from
            // starting a drag.
            if ((keys & kToolKeyLeft) || mode == 0) {
                DeselectAll(vip);
                hit->ple_Flags ^= kPleLocked;
                const uint32_t lock = hit->ple_Flags & kPleLocked;
                if (hit->ple_Group)
                    for (int32_t t = 0; t < TrackCount(vip); ++t)
                        for (ListNode* n = ListFirst(&TrackAt(vip, t)->si_PlayList); n; n = ListNext(n))
                            if (Obj(n)->ple_Group == hit->ple_Group) Obj(n)->ple_Flags = (Obj(n)->ple_Flags & ~kPleLocked) | lock;
                ++vip->pi_EditCount;
                Redraw(vip);
                return 1;
            }
            break;
        default: break;
    }
    ObjectEdit.oes_Mode = editMode;
    if (editMode == kEditMove || editMode == kEditTrimStart || editMode == kEditFadeInAnchor)
        svc::app::SetTimeDisplayCaption(1);

    // Taken before the selection changes below, since the test for a first click further down
    // needs the state at the press.
    const bool wasSelected = Selected(hit);
    // An object that is already selected keeps the rest of the selection, so that all of it can be
    // dragged. Pressing an unselected one starts afresh, or with Shift fills the span up to it.
    if (!modifier) {
        if (!wasSelected) {
            if (!OldLayout() && (keys & kToolKeyShift)) SelectObjectsInSpan(vip, hit, track);
            else DeselectAll(vip);
        }
        DeselectAllEnvelopePoints(vip);
    }
    if (IsLinkedObjectMode(vip)) {
        if (ObjectModeOf(vip) & kObjModeLinkAll) DeselectAll(vip);
        else ObjectOpOnTrack(vip, si, 0, std::max(vip->pi_Length, LastObjectEnd(vip)) + 1, kOpDeselectIn);
        DeselectAllEnvelopePoints(vip);
    }
    if (!(vip->pi_State & kPsVipView)) ShowObjectSource(hit->ple_PI, hit);
    // With a modifier in the new layout nothing is selected yet: EndObjectDrag toggles the object
    // on release, once it is clear that the press was a click and not a copying drag.
    if (OldLayout() || !modifier) {
        ObjectTool.ot_PressTime = plat::TickCount();
        ObjectTool.ot_PressedObject = hit;
        SelectWithGroup(vip, hit);
        svc::view::SetCurrentObject(vip, hit);
    }
    UpdateObjectSelectionDisplay(vip);
    ObjectTool.ot_Grabbed = ObjectEdit.oes_Grabbed = hit;
    ObjectEdit.oes_GrabStart = hit->ple_StartZeit;
    ObjectEdit.oes_Pitch = hit->ple_Resampler.rs_Words[0] / 100.0;
    // With this option the first click on an object selects it and no more. ot_Active is not set,
    // so moving the mouse does not edit until a second press.
    if ((DrawModeOf(vip)->dm_ObjectFlags & kDmSecondClick) && !wasSelected && !modifier) {
        ObjectTool.ot_OnlySelects = 1;
        Redraw(vip);
        return 1;
    }
    // The old layout copies right at the press; the other one waits in DragObjects until the mouse
    // has moved far enough. The handle position below is taken from the object that will really be
    // dragged, the copy if there is one.
    if (OldLayout() && (keys & kToolKeyControl)) {
        CopySelection(vip);
        hit = ObjectTool.ot_Grabbed;
    } else if (editMode == kEditMove) {
        PrepareLinkedEdit(vip, hit, 0);
    }
    ObjectTool.ot_HandlePos = HandleStart(hit, editMode);
    if (editMode == kEditTrimEnd) BeginStretchDrag(vip, hit);
    // A copy by value, so the object's data from before the edit stays readable while the object
    // itself changes.
    ObjectTool.ot_Reference = *hit;
    ObjectTool.ot_LastPos = position;
    ObjectTool.ot_Active = 1;
    ObjectTool.ot_GrabVip = ObjectTool.ot_CurrentVip = vip;
    // Shows the first outline unless full pictures are drawn; in that case the call just records
    // the range of tracks the selection covers.
    XorSelectedObjects(vip, !IsFullRedrawDrag(vip));
    MarkTracksWithSelection(vip);
    return 1;
}

namespace {

void ShowDragInfo(ProjektInfo* vip, const PlayListEntry* o) {
    int32_t kind = -1;
    switch (ObjectEdit.oes_Mode) {
        case kEditVolume: kind = 0; break;
        case kEditTrimStart: kind = 1; break;
        case kEditTrimEnd: kind = 2; break;
        case kEditFadeIn: kind = 3; break;
        case kEditFadeOut: kind = 4; break;
        // Moves in scrub mode show no drag info; -1 suppresses it.
        case kEditMove: kind = (EffectiveMouseMode(vip) & kMmScrub) ? -1 : 5; break;
        case kEditFadeInAnchor: kind = 6; break;
        case kEditFadeOutAnchor: kind = 7; break;
        default: break;
    }
    if (kind >= 0) ShowObjectDragInfo(vip, o, kind);
}

}  // namespace

void DragObjects(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys, int32_t objMove, int32_t pointMove) {
    if (!vip || vip->pi_Kind != kProjektVip) return;
    const bool alt = Alt(keys);
    // Alt forces the edit through even when the caller asked to hold objects or points still.
    if (alt) objMove = pointMove = 1;
    ObjectEdit.oes_AltHeld = alt ? 1 : 0;
    // Has to be saved before ot_LastY is overwritten, because LevelStep works from the difference
    // between two successive events.
    ObjectTool.ot_PrevY = ObjectTool.ot_LastY;
    ObjectTool.ot_LastX = x;
    ObjectTool.ot_LastY = y;
    const bool shift = (keys & kToolKeyShift) != 0;
    const int32_t mode = ObjectEdit.oes_Mode;
    // Shift has two meanings: in moves and point drags it blocks sideways motion, in other edits
    // it selects fine steps.
    ObjectTool.ot_VerticalOnly = shift && (mode == kEditMove || ObjectTool.ot_Point);
    ObjectTool.ot_Fine = shift && !ObjectTool.ot_VerticalOnly;

    if (ObjectTool.ot_Band && ObjectTool.ot_GrabVip == vip) {
        int32_t pane = 0;
        const int32_t track = FindTrackAt(vip, x, y, &pane);
        // Off the tracks the band keeps its last corner, still drawn, so the release can erase it
        // correctly.
        if (track < 0) return;
        // Erases at the old corner; changing the coordinates first would leave that outline on the
        // screen.
        DrawRubberBand(vip);
        ObjectTool.ot_BandX1 = x;
        ObjectTool.ot_BandY1 = y;
        ObjectTool.ot_BandPos1 = PixelToSamplePos(&TrackAt(vip, track)->si_Panes[pane], x);
        ObjectTool.ot_BandTrack1 = track;
        DrawRubberBand(vip);
        return;
    }
    if (ObjectTool.ot_Drawing) {
        int32_t pane = 0;
        if (FindTrackAt(vip, x, y, &pane) == ObjectTool.ot_DrawTrack) DrawStep(vip, x, y);
        return;
    }
    if (ObjectTool.ot_Point) {
        if (pointMove) PointStep(vip, x, y, ObjectTool.ot_VerticalOnly);
        return;
    }
    if (!ObjectTool.ot_Active || (vip->pi_State & kPsVipView) || !DragButtonDown(keys) || ObjectTool.ot_OnlySelects)
        return;
    PlayListEntry* g = ObjectTool.ot_Grabbed;
    ProjektInfo* current = ObjectTool.ot_CurrentVip ? ObjectTool.ot_CurrentVip : vip;
    int32_t pane = ObjectTool.ot_Pane;
    int32_t underTrack = FindTrackAt(vip, x, y, &pane);
    // A level drag stays with the pane and track where it began, since the vertical movement may
    // well carry the mouse over a neighbouring track.
    if (mode == kEditVolume) pane = ObjectTool.ot_Pane;
    PaneView* pv = PaneOf(vip, underTrack >= 0 ? underTrack : ObjectTool.ot_GrabTrack, pane);
    if (mode == kEditVolume) pv = PaneOf(current, ObjectTool.ot_GrabTrack, pane);
    if (!g || !Usable(pv)) return;
    // Refreshed at every step, so the edit gets the grabbed object's values from just before it.
    ObjectTool.ot_Reference = *g;
    const PlayListEntry* ref = &ObjectTool.ot_Reference;

    int32_t offset = 0;
    if (mode == kEditMove && underTrack >= 0) {
        RecordDraggedTrackRange(current);
        offset = underTrack - ObjectTool.ot_GrabTrack;
        const int32_t count = TrackCount(vip);
        if (ObjectEdit.oes_FirstTrack >= 0) {
            // Keeps the whole selection on existing tracks. With 8 tracks and a selection on
            // tracks 2 to 4, the offset is held between -2 and 3.
            offset = std::max(offset, -ObjectEdit.oes_FirstTrack);
            offset = std::min(offset, count - 1 - ObjectEdit.oes_LastTrack);
        }
        // Refuses the whole step. ot_LastPos is not advanced, so the distance covered meanwhile is
        // made up once the mouse reaches tracks that fit. The flag lets the release show a
        // message.
        if (!StereoFitsTargetTracks(current, vip, offset)) {
            svc::app::SetStatusText(0, "Move impossible! Conflict between stereo and mono tracks!", 0);
            ObjectTool.ot_StereoWarning = 1;
            return;
        }
        if (ObjectTool.ot_StereoWarning) svc::app::SetStatusText(0, "", 0);
        ObjectTool.ot_StereoWarning = 0;
    }
    if (!OldLayout() && (keys & kToolKeyControl) && !ObjectTool.ot_Copied) {
        if (mode != kEditMove) return;
        if (std::abs(x - ObjectTool.ot_PressX) <= kCopyDistance && std::abs(y - ObjectTool.ot_PressY) <= kCopyDistance)
            return;
        // A press with a modifier has not selected the object, so it is selected now and copied at
        // the next step.
        if (!Selected(g)) {
            SelectWithGroup(current, g);
            UpdateObjectSelectionDisplay(current);
            return;
        }
        CopySelection(current);
        g = ObjectTool.ot_Grabbed;
        ObjectTool.ot_Reference = *g;
    }
    // The outlines are erased while the objects still stand where they were drawn; after the edit
    // the inversion would miss them and leave traces.
    if (ObjectTool.ot_XorShown) XorSelectedObjects(current, 1);

    const int32_t mousePos = PixelToSamplePos(pv, x);
    int64_t step = int64_t(mousePos) - ObjectTool.ot_LastPos;
    // Fine mode follows a tenth of the mouse distance, rounded towards zero: 39 samples become 3.
    if (ObjectTool.ot_Fine) step /= 10;
    ObjectTool.ot_HandlePos += step;
    const ProjektSnap* snap = SnapSettingsOf(vip);
    const int64_t target = SnapHandle(vip, pv, g, mode, mousePos);
    int64_t delta = mode == kEditVolume ? 0 : RequestedDelta(g, mode, target);
    // Holding on to a locked object stops the sideways move of the whole selection, unless Alt is
    // down.
    if (mode == kEditMove && (g->ple_Flags & kPleLocked) && IsObjectLocked(g) && !alt) delta = 0;
    if (mode == kEditMove || mode == kEditTrimStart) {
        // A move is limited by the earliest object in the selection, not by the grabbed one. If
        // that starts at 300 and the delta is -500, it becomes -300 without snapping, while object
        // snapping drops the step. INT32_MAX means that there is no limit to apply.
        const int64_t m = mode == kEditMove ? MinimumObjectStart(current) : g->ple_StartZeit;
        if (m != INT32_MAX && m + delta < 0) {
            const bool snapOn = snap && (snap->ps_GridOptions & 1);
            if (!snapOn) delta = -m;
            else if (snap->ps_SnapMode == kSnapObjects) delta = 0;
        }
    }
    if (mode == kEditVolume) LevelStep(current, g, pv, y, ObjectTool.ot_Fine);

    // Once the drag enters another project, that project's own selection goes first, so its
    // objects are not taken for dragged ones.
    if (vip != current) DeselectAll(vip);
    LockRefusalCount = 0;
    // Locks of the track are checked against the kind of edit. A refusal zeroes the delta and
    // counts up, which brings the status text below; Alt lifts it for moves.
    SampleInfo* lockTrack = TrackAt(vip, mode == kEditVolume ? ObjectTool.ot_GrabTrack : underTrack);
    if (lockTrack && (lockTrack->si_Flags & kTrackLocked)) {
        const uint32_t locks = ObjectLockFlags();
        const bool refused = (mode == kEditMove && (locks & kLockPosition) && !alt) ||
                             ((mode == kEditTrimStart || mode == kEditTrimEnd) && (locks & kLockTrim)) ||
                             (mode == kEditVolume && (locks & kLockVolume)) ||
                             ((mode == kEditFadeIn || mode == kEditFadeOut) && (locks & kLockFades));
        if (refused) delta = 0, ++LockRefusalCount;
    }
    if ((ObjectModeOf(vip) & kObjModeLockTime) && (mode == kEditMove || mode == kEditSlip)) delta = 0, ++LockRefusalCount;

    int32_t applied = 0;
    if (mode == kEditMove) {
        if (objMove) {
            const int32_t want = ObjectTool.ot_VerticalOnly ? 0 : Clamp32(delta);
            // The offset is passed by address and read again afterwards. ot_GrabTrack follows it,
            // so that the next step measures from the track where the grabbed object now lies.
            applied = MoveSelectedObjects(current, vip, want, &offset, ref);
            if (applied || offset) ObjectTool.ot_GrabTrack += offset;
        }
    } else if (mode != kEditNone) {
        applied = EditSelectedObjects(current, Clamp32(delta), ref);
    }
    if (LockRefusalCount) svc::app::SetStatusText(1, "Object(s) locked!", 0);
    if (applied || offset) ObjectTool.ot_Moved = ObjectEdit.oes_Moved = 1;
    // In linked mode the selected envelope points and the markers travel with the objects, by the
    // distance really applied rather than the one requested. The minus sign fits the old-minus-new
    // convention of the point call.
    if (mode == kEditMove && applied && IsLinkedObjectMode(vip)) {
        MoveSelectedEnvelopePoints(vip, -applied, 0, nullptr, 0, 0);
        ShiftFollowingMarkers(vip, applied, 0, 0);
    }
    // Stores the mouse position, not the snapped target, so snapping does not eat up mouse travel.
    ObjectTool.ot_LastPos = mousePos;
    ObjectTool.ot_CurrentVip = vip;
    if (applied || offset || ObjectTool.ot_LevelChanged) ShowDragInfo(vip, g);
    // Level changes need the full picture in any case, as an outline does not show them.
    // Crossfades are updated before the rectangles derived from them, and the project where the
    // drag began is repainted if it is another one.
    if (alt || IsFullRedrawDrag(vip) || ObjectTool.ot_LevelChanged) {
        UpdateAllCrossfades(vip);
        UpdateObjectRects(vip);
        DrawObjectMarks(vip, 1);
        if (vip != ObjectTool.ot_GrabVip) DrawObjectMarks(ObjectTool.ot_GrabVip, 1);
    } else {
        XorSelectedObjects(vip, 1);
    }
}

// Repeats the last mouse position, so a view that has scrolled under a resting mouse carries the
// drag along. The drag button is added to the keys because DragObjects stops without it.
void ObjectDragTimer(ProjektInfo* vip, uint32_t keys) {
    if (ObjectTool.ot_Active || ObjectTool.ot_Band)
        DragObjects(vip, ObjectTool.ot_LastX, ObjectTool.ot_LastY, keys | (OldLayout() ? kToolKeyRight : kToolKeyLeft), 1, 1);
}

// Ends the gesture at the last known position with no keys. Nothing is rolled back: edits made so
// far stay and get their undo step.
void CancelObjectDrag(ProjektInfo* vip) {
    if (ObjectTool.ot_Active || ObjectTool.ot_Band || ObjectTool.ot_Point || ObjectTool.ot_Drawing)
        EndObjectDrag(vip, ObjectTool.ot_LastX, ObjectTool.ot_LastY, 0);
}

void EndObjectDrag(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys) {
    if (!vip) return;
    // The press was on a body outside the move zone, so in this mode the release sets a range
    // point.
    if (ObjectTool.ot_RangeClick && (Mode(vip) & 0x800)) {
        ObjectTool.ot_RangeClick = 0;
        RangeClick(vip, x, y);
    }
    if (ObjectTool.ot_StereoWarning) {
        ShowMessage("Cannot include Stereo object in VIP with Mono tracks!", kMbOk);
        ObjectTool.ot_StereoWarning = 0;
        svc::app::SetStatusText(0, "", 0);
    }
    if (ObjectTool.ot_Point) {
        if (ObjectTool.ot_PointMoved) {
            ++vip->pi_EditCount;
            DrawObjectMarks(vip, 0);
            CreateUndoProjektNamed(vip, "Edit Rubberbands", 0, 0);
        }
        ObjectTool.ot_Point = nullptr;
        return;
    }
    if (ObjectTool.ot_Drawing) {
        ObjectTool.ot_Drawing = 0;
        ++vip->pi_EditCount;
        Redraw(vip);
        CreateUndoProjektNamed(vip, "Draw rubberbands", 0, 0);
        return;
    }
    if (ObjectTool.ot_Band) {
        // The band is erased and evaluated in the project where it was started, even if the
        // release arrives for another one.
        ProjektInfo* bandVip = ObjectTool.ot_GrabVip ? ObjectTool.ot_GrabVip : vip;
        DrawRubberBand(bandVip);
        // A band without width is a plain click and selects nothing.
        if (ObjectTool.ot_BandX0 != ObjectTool.ot_BandX1 && !(bandVip->pi_State & kPsNoUndo)) {
            SelectInRubberBand(bandVip, keys);
            UpdateObjectSelectionDisplay(bandVip);
            Redraw(bandVip);
        }
        ObjectTool.ot_Band = 0;
        return;
    }
    if (!ObjectTool.ot_Active) return;
    ProjektInfo* target = ObjectTool.ot_CurrentVip ? ObjectTool.ot_CurrentVip : vip;
    const int32_t mode = ObjectEdit.oes_Mode;
    if (ObjectTool.ot_XorShown) XorSelectedObjects(target, 1);
    if (mode == kEditMove) {
        EndLinkedEdit(target, &ObjectTool.ot_Reference, 0);
        svc::cdui::RenumberCdMarkers(target);
    }
    if (mode == kEditMove || mode == kEditTrimStart) svc::app::SetTimeDisplayCaption(0);
    if (ObjectTool.ot_Moved || ObjectTool.ot_LevelChanged) {
        MarkTracksWithSelection(target);
        MarkCrossfadeOverlaps(target);
        LengthenVipToObjects(target);
        ++target->pi_EditCount;
        // A drag into another project changes both, so each gets its own edit count and undo step.
        // The target takes over the sample rate before its undo step is written.
        const bool intoOther = target != ObjectTool.ot_GrabVip && ObjectTool.ot_GrabVip;
        if (intoOther) {
            ++ObjectTool.ot_GrabVip->pi_EditCount;
            Redraw(ObjectTool.ot_GrabVip);
            CreateUndoProjektNamed(ObjectTool.ot_GrabVip, ObjectEditUndoName(mode), 0, 0);
            target->pi_Rate = ObjectTool.ot_GrabVip->pi_Rate;
        }
        CreateUndoProjektNamed(target, ObjectEditUndoName(mode), 0, 0);
        UpdateAllCrossfades(target);
        Redraw(target);
        if (intoOther) svc::windows::ActivateProjektWindow(target, 0);
    } else {
        ClearTrackMarks(target);
        // Nothing has moved, so the press was a click, and the toggle that was put off at the
        // press happens now.
        if (!OldLayout() && IsSelectionModifier(keys) && ObjectTool.ot_Grabbed && !ObjectTool.ot_OnlySelects) {
            PlayListEntry* g = ObjectTool.ot_Grabbed;
            if (Selected(g)) g->ple_Flags &= ~kPleSelected;
            else SelectWithGroup(target, g);
            UpdateObjectSelectionDisplay(target);
        }
        Redraw(target);
    }
    // The current object is reported before the grabbed pointers are cleared. ot_Active drops last
    // among the checks that matter, so a later release finds nothing to do.
    if (ObjectTool.ot_Grabbed) svc::view::SetCurrentObject(target, ObjectTool.ot_Grabbed);
    UpdateObjectRects(target);
    ObjectTool.ot_Active = 0;
    ObjectTool.ot_Grabbed = nullptr;
    ObjectEdit.oes_Grabbed = nullptr;
    ResetEditModes();
}

int32_t OpenObjectAt(ProjektInfo* vip, int32_t x, int32_t y, uint32_t keys) {
    int32_t pane = 0;
    const int32_t track = FindTrackAt(vip, x, y, &pane);
    SampleInfo* si = TrackAt(vip, track);
    if (!si) return 0;
    PaneView* pv = &si->si_Panes[pane];
    const int32_t mode = Mode(vip);
    // The order is the precedence: toggling an envelope point, then clicking the envelope line,
    // then the object beneath. The first match returns.
    if ((mode == 0 || (mode & kMmRanges) || (mode & kMmScrub)) && (keys & kToolKeyLeft) && (si->si_Flags & kTfVolumeEnvelope)) {
        ToggleEnvelopePointAt(vip, si, pane, x, y, 0);
        ++vip->pi_EditCount;
        RedrawTrackEnvelopes(vip, si);
        return 1;
    }
    if ((mode == 0 || (mode & kMmVolume) || (mode & kMmScrub)) && ClickEnvelopeLine(vip, si, pane, x, y, 1)) {
        ClickEnvelopeLine(vip, si, pane, x, y, 0);
        ++vip->pi_EditCount;
        RedrawTrackEnvelopes(vip, si);
        return 1;
    }
    // Objects answer below the zero line of the pane.
    if ((mode == 0 || (mode & kMmObjects) || (mode & kMmScrub)) && PixelToValue(pv, y) < 0) {
        const int32_t position = PixelToSamplePos(pv, x);
        for (ListNode* n = ListLast(&si->si_PlayList); n; n = ListPrev(n)) {
            PlayListEntry* o = Obj(n);
            // Both bounds are exclusive, so a click exactly on an object's start or end does not
            // count. Walking from the last object back picks the later of two overlapping ones.
            if (!(o->ple_StartZeit < position && position < o->ple_AltEnd)) continue;
            if (HitObjectLockButton(vip, si, o, pv, x, y, pane)) {
                o->ple_Flags ^= kPleLocked;
                Redraw(vip);
                return 1;
            }
            // In the upper half of this mode no editor opens, but the click still counts as
            // handled.
            if (!(mode & 0x800) || y >= pv->pv_Top + pv->pv_Height / 2) {
                if (o->ple_SI && (o->ple_SI->si_Format & 0xF) == kSdkMidi && svc::midiui::OpensMidiEditorOnDoubleClick())
                    svc::midiui::OpenMidiEditor(vip, o, track);
                else svc::editui::OpenObjectEditor(vip, o);
            }
            return 1;
        }
    }
    return 0;
}

void SelectObjectsInSpan(ProjektInfo* vip, PlayListEntry* clicked, int32_t track) {
    if (!vip || !clicked) return;
    // The box starts as the clicked object and grows over all selected ones; then objects lying
    // wholly inside are added. With 0 to 100 selected on track 1 and 300 to 400 clicked on track
    // 3, it covers 0 to 400 on tracks 1 to 3, and an object from 350 to 450 stays out.
    int32_t s = clicked->ple_StartZeit, e = clicked->ple_AltEnd, t0 = track, t1 = track;
    for (int32_t t = 0; t < TrackCount(vip); ++t)
        for (ListNode* n = ListFirst(&TrackAt(vip, t)->si_PlayList); n; n = ListNext(n))
            if (Selected(Obj(n))) {
                s = std::min(s, Obj(n)->ple_StartZeit);
                e = std::max(e, Obj(n)->ple_AltEnd);
                t0 = std::min(t0, t), t1 = std::max(t1, t);
            }
    for (int32_t t = t0; t <= t1; ++t)
        for (ListNode* n = ListFirst(&TrackAt(vip, t)->si_PlayList); n; n = ListNext(n))
            if (Obj(n)->ple_StartZeit >= s && Obj(n)->ple_AltEnd <= e) Obj(n)->ple_Flags |= kPleSelected;
    UpdateObjectSelectionDisplay(vip);
}

void SplitAtClick(ProjektInfo* vip, int32_t x, int32_t y) {
    int32_t pane = 0;
    const int32_t track = FindTrackAt(vip, x, y, &pane);
    SampleInfo* si = TrackAt(vip, track);
    if (!si) return;
    const int32_t position = PixelToSamplePos(&si->si_Panes[pane], x);
    PlayListEntry* under = FindObjectAt(vip, si, position);
    // An unselected object under the mouse becomes the sole selection, whereas a selected one
    // keeps the others, so they are split at the same position.
    if (under && !Selected(under)) {
        DeselectAll(vip);
        under->ple_Flags |= kPleSelected;
    }
    // Start and end are the same position, which makes one cut instead of cutting out a stretch.
    SplitObjectsAtRange(vip, position, position, 1, 0);
}

void XorSelectedObjects(ProjektInfo* vip, int32_t draw) {
    if (!vip) return;
    // Done even when nothing is drawn, because DragObjects limits the track offset by this range.
    RecordDraggedTrackRange(vip);
    if (!draw) return;
    WindowDC dc(ViewWindowOf(vip));
    if (!dc.get()) return;
    for (int32_t p = 0; p < PaneCount(vip) && p < kHandlePanes; ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(vip, p, &first, &end);
        for (int32_t t = first; t < end; ++t) {
            SampleInfo* si = TrackAt(vip, t);
            PaneView* pv = &si->si_Panes[p];
            if (!Usable(pv)) continue;
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
                if (Obj(n)->ple_Flags & (uint32_t(kPleSelected) | uint32_t(kPleFollowsLinkedEdit))) DrawObjectOutlineXor(vip, si, pv, Obj(n), dc.get());
        }
    }
    // Keeps track of whether outlines are on the screen. It flips after a real drawing pass;
    // without a window DC the earlier return leaves it unchanged.
    ObjectTool.ot_XorShown ^= 1;
}

void DrawRubberBand(ProjektInfo* vip) {
    if (vip) XorBand(vip);
}

void SelectInRubberBand(ProjektInfo* vip, uint32_t keys) {
    if (!vip) return;
    const int32_t a = std::min(ObjectTool.ot_BandPos0, ObjectTool.ot_BandPos1);
    const int32_t b = std::max(ObjectTool.ot_BandPos0, ObjectTool.ot_BandPos1);
    const int32_t t0 = std::min(ObjectTool.ot_BandTrack0, ObjectTool.ot_BandTrack1);
    const int32_t t1 = std::max(ObjectTool.ot_BandTrack0, ObjectTool.ot_BandTrack1);
    const bool leftToRight = ObjectTool.ot_BandPos1 >= ObjectTool.ot_BandPos0;
    const int32_t mode = Mode(vip);
    bool objects = false, points = false;
    // Pulled from left to right the band takes objects, from right to left envelope points; in the
    // other modes the mode bits decide and both kinds can be chosen.
    if (RubberBandSelectsObjects(vip, keys)) objects = leftToRight, points = !leftToRight;
    else objects = (mode & kMmObjects) != 0, points = (mode & kMmVolume) != 0;
    for (int32_t t = t0; t <= t1; ++t) {
        SampleInfo* si = TrackAt(vip, t);
        if (!si) continue;
        // The overlap test below uses the effective ends, so they are brought up to date first.
        // Touching the band is enough for an object, unlike in SelectObjectsInSpan.
        UpdateTrackCrossfades(vip, si);
        if (objects)
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
                if (Obj(n)->ple_StartZeit < b && Obj(n)->ple_AltEnd > a) SelectWithGroup(vip, Obj(n));
        if (points) SelectEnvelopePointsInRange(si, a, b);
    }
    ObjectTool.ot_BandPos0 = ObjectTool.ot_BandPos1 = 0;
}

// Gives the grabbed object while its outlines are on the screen, and null otherwise. The end track
// is exclusive, and a missing first track is reported as 0.
PlayListEntry* DraggedObjectOfTool(ProjektInfo* vip, int32_t* firstTrack, int32_t* endTrack) {
    if (!ObjectTool.ot_Active || !ObjectTool.ot_XorShown || ObjectTool.ot_CurrentVip != vip) return nullptr;
    if (firstTrack) *firstTrack = std::max(0, ObjectEdit.oes_FirstTrack);
    if (endTrack) *endTrack = ObjectEdit.oes_LastTrack + 1;
    return ObjectTool.ot_Grabbed;
}

namespace {

void ZoomTracks(ProjektInfo* pi, int32_t pane, int32_t track, bool in) {
    const int32_t count = TrackCount(pi);
    int32_t first = 0, end = 0;
    ShownTracks(pi, pane, &first, &end);
    const int32_t n = end - first;
    if (in) {
        if (n <= 1) return;
        // Up to 4 tracks lose one per step, more are halved. With tracks 0 to 7 shown and track 5
        // clicked, 4 remain and the first becomes 5 - 5 * 4 / 8 = 3, so the clicked track keeps
        // about its relative height.
        const int32_t shown = n <= 4 ? n - 1 : n / 2;
        first = std::clamp(track - (track - first) * shown / n, 0, count - shown);
        if (track >= first + shown) first = track - shown + 1;
        end = first + shown;
    } else {
        if (n >= count) return;
        // Adds half the shown number on both sides. At the first or last track the part that does
        // not fit is dropped: tracks 0 to 3 of 16 become 0 to 5.
        const int32_t half = std::max(1, n / 2);
        first = std::max(0, first - half);
        end = std::min(count, end + half);
    }
    pi->pi_VisibleStartChannels[pane] = first;
    pi->pi_VisibleEndChannels[pane] = end;
    InvalidateProjectWindow(pi, 0);
}

void ZoomValues(ProjektInfo* pi, SampleInfo* si, PaneView* pv, bool in) {
    const double top = pv->pv_UpperValue, bottom = pv->pv_LowerValue, range = top - bottom;
    // Zooming in halves the range about its middle, zooming out doubles it: 100 to -100 becomes 50
    // to -50 or 200 to -200.
    double t = in ? top - range / 4 : top + range / 2, b = in ? bottom + range / 4 : bottom - range / 2;
    // Below 32 bits the view is held to the values the format can take. If no range is left after
    // that, the old view stays.
    if (si->si_Bits < 32) t = std::min(t, double(si->si_MaxValue)), b = std::max(b, double(si->si_MinValue));
    if (!(t > b)) return;
    pv->pv_UpperValue = float(t);
    pv->pv_LowerValue = float(b);
    (void)pi;
}

}  // namespace

void ZoomPaneAtPoint(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int32_t zoomIn) {
    int32_t pane = 0;
    const int32_t track = FindTrackAt(pi, x, y, &pane);
    SampleInfo* si = TrackAt(pi, track);
    SampleInfo* master = FirstTrack(pi);
    if (!si || !master) return;
    const bool in = Alt(keys) ? !zoomIn : zoomIn != 0;
    // The time range is changed on the first track's pane and then passed on by SyncPaneRange,
    // whichever track was clicked.
    PaneView* pv = &master->si_Panes[pane];
    if (keys & kToolKeyShift) {
        if (pi->pi_Kind == kProjektVip) {
            ZoomTracks(pi, pane, track, in);
            return;
        }
        ZoomValues(pi, si, &si->si_Panes[pane], in);
    } else {
        const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd;
        const int64_t p = PixelToSamplePos(&si->si_Panes[pane], x);
        // The sample under the mouse keeps its place on the screen. With 0 to 1000 shown and the
        // mouse at 200, zooming in gives 100 to 600 and zooming out -200 to 1800, before clamping
        // to the project. The sums are 64-bit because doubling can exceed 32 bits.
        int64_t ns = in ? s + (p - s) / 2 : 2 * s - p, ne = in ? e - (e - p) / 2 : 2 * e - p;
        // A range that has collapsed is widened by one sample on either side, so the view does not
        // become empty.
        if (ns >= ne) ns -= 1, ne += 1;
        ns = std::max<int64_t>(ns, 0);
        ne = std::min<int64_t>(ne, pi->pi_Length);
        if (ns >= ne) return;
        pv->pv_VisibleStart = int32_t(ns);
        pv->pv_VisibleEnd = int32_t(ne);
        svc::app::ClampViewRangesToLength(pi);
        svc::partner::NotifyRangeChanged(pi, pv->pv_VisibleStart, pv->pv_VisibleEnd);
    }
    SyncPaneRange(pi, pane, 0, 0);
    RedrawChangedPanes(pi, 1);
}
