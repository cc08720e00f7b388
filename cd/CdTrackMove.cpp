#include "cd/CdTrackMove.h"

#include <algorithm>

#include "cd/CdMarkers.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/services/SettingsService.h"
#include "core/ProjektInfo.h"
#include "core/UndoCopies.h"
#include "edit/VipEdit.h"

namespace {

constexpr int32_t kStrMoveObjects = 534;
// VipCutToClip: split the objects at the range's start and end; no redraw, no undo step of its own.
constexpr int32_t kCutSplitBoth = 0x4 | 0x8;

// The ruler drag's pick, and the move under way.
struct CdTrackPick {
    bool picked = false;
    int32_t start = 0, end = 0;
} gPick;
bool gBusy = false;

}  // namespace

int32_t MoveCdTrack(ProjektInfo* pi, int32_t start, int32_t end, int32_t destination, int32_t redraw) {
    if (!pi || pi->pi_Kind != kProjektVip || !(start < end && end <= pi->pi_Length) || destination < 0 ||
        destination >= pi->pi_Length || (destination >= start && destination <= end))
        return 0;
    const MarkedRange kept = pi->pi_RangeInfo;
    struct Busy {
        Busy() { gBusy = true; }
        ~Busy() { gBusy = false; }
    } busy;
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

bool CdTrackMoveBusy() { return gBusy; }

int32_t SelectCdTrackAt(ProjektInfo* pi, int32_t track, int32_t position) {
    (void)track;
    if (!pi) return 0;
    // From the last marker back: the first track marker below the position starts the track.
    PlayListEntry* start = nullptr;
    PlayListEntry* following = nullptr;
    for (ListNode* n = ListLast(&pi->pi_MarkerList); n; n = ListPrev(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (!IsCdTrackMarker(m)) continue;
        if (m->ple_SourceStart < position) {
            start = m;
            break;
        }
        following = m;
    }
    if (!start) return 0;
    const int32_t from = start->ple_SourceStart;
    const int32_t to = following ? following->ple_SourceStart
                                 : GetCdEndPosition(pi) + svc::settings::IniGetInt("Factors", "CDPauseInSamples", 88200);
    if (to <= from) return 0;
    pi->pi_RangeInfo.ri_Left = from;
    pi->pi_RangeInfo.ri_Right = to;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = 0;
    gPick = CdTrackPick{true, from, to};
    return 1;
}

int32_t FinishCdTrackDrag(ProjektInfo* pi, int32_t position) {
    const CdTrackPick pick = gPick;
    gPick = CdTrackPick{};
    if (!pi || !pick.picked || position == pick.start || position == pick.end) return 0;
    // The range ends inside the project, as a cut needs.
    const int32_t end = std::min(pick.end, pi->pi_Length);
    if (end <= pick.start) return 0;
    if (position >= pi->pi_Length) {
        // Behind the project's end, where a paste cannot reach: what lies between the track and
        // the drop goes in front of it instead (the same order).
        if (position <= end) return 0;
        return MoveCdTrack(pi, end, pi->pi_Length, pick.start, 1);
    }
    return MoveCdTrack(pi, pick.start, end, position, 1);
}
