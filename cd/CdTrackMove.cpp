#include "cd/CdTrackMove.h"

#include "cd/CdMarkers.h"
#include "core/ProjektInfo.h"
#include "core/UndoCopies.h"
#include "edit/VipEdit.h"

namespace {

constexpr int32_t kStrMoveObjects = 534;
// VipCutToClip: split the objects at the range's start and end; no redraw, no undo step of its own.
constexpr int32_t kCutSplitBoth = 0x4 | 0x8;

}  // namespace

int32_t MoveCdTrack(ProjektInfo* pi, int32_t start, int32_t end, int32_t destination, int32_t redraw) {
    if (!pi || pi->pi_Kind != kProjektVip || !(start < end && end <= pi->pi_Length) || destination < 0 ||
        destination >= pi->pi_Length || (destination >= start && destination <= end))
        return 0;
    const MarkedRange kept = pi->pi_RangeInfo;
    // The cut and the paste are one step of the move: neither keeps a copy of its own.
    const uint32_t noUndo = pi->pi_State & kPsNoUndo;
    pi->pi_State |= kPsNoUndo;
    pi->pi_RangeInfo.ri_Left = start;
    pi->pi_RangeInfo.ri_Right = end;
    if (!VipCutToClip(pi, kCutSplitBoth)) {
        pi->pi_State = (pi->pi_State & ~kPsNoUndo) | noUndo;
        pi->pi_RangeInfo = kept;
        return 0;
    }
    // The cut closed the gap: a destination behind it moved back by its length.
    if (destination > start) destination -= end - start;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = destination;
    const int32_t pasted = VipPasteClip(pi, 1, redraw, 0x1);
    pi->pi_State = (pi->pi_State & ~kPsNoUndo) | noUndo;
    RenumberCdMarkers(pi);
    pi->pi_RangeInfo = kept;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = destination;
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrMoveObjects, 0, 0);
    return pasted ? 1 : 0;
}

int32_t MoveCdTrackOnePlace(ProjektInfo* pi, int32_t trackStart, bool forward, int32_t* movedTo) {
    if (!pi) return 0;
    *movedTo = trackStart;
    const int32_t end = GetNextTrackMarker(pi, trackStart, nullptr, 1);
    if (end <= trackStart) return 0;
    if (!forward) {
        if (trackStart <= 0) return 0;
        *movedTo = GetPrevTrackMarker(pi, trackStart - 1, nullptr);
        return MoveCdTrack(pi, trackStart, end, *movedTo, 1);
    }
    // Behind the next track: where the track after it starts (or the CD end).
    if (end >= GetCdEndPosition(pi)) return 0;
    const int32_t after = GetNextTrackMarker(pi, end, nullptr, 1);
    if (after <= end) return 0;
    if (after >= pi->pi_Length) {
        // The last track: behind it is the project's end, which a paste cannot reach; the
        // next track moves back in front of this one instead (the same order).
        *movedTo = trackStart + (after - end);
        return MoveCdTrack(pi, end, after, trackStart, 1);
    }
    *movedTo = after - (end - trackStart);
    return MoveCdTrack(pi, trackStart, end, after, 1);
}
