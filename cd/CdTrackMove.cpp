#include "cd/CdTrackMove.h"

#include <algorithm>

#include "cd/CdMarkers.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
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


// The objects of the first track, a position covered when start <= position <= end.
PlayListEntry* ObjectCovering(ProjektInfo* pi, int32_t position) {
    SampleInfo* first = FirstTrack(pi);
    if (!first) return nullptr;
    for (ListNode* n = ListFirst(&first->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (o->ple_StartZeit <= position && position <= o->ple_EndZeit) return o;
    }
    return nullptr;
}

bool Within(int32_t from, int32_t to, int32_t rate) { return to - from >= 0 && to - from < rate; }

int32_t MoveRange(ProjektInfo* pi, int32_t start, int32_t end, int32_t destination, int32_t redraw, bool follow) {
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
    int32_t length = end - start;
    if (follow) {
        length = CutCdTrackRange(pi, &start, &end);
    } else {
        pi->pi_RangeInfo.ri_Left = start;
        pi->pi_RangeInfo.ri_Right = end;
        length = VipCutToClip(pi, kCutSplitBoth) ? length : -1;
    }
    if (length < 0) {
        pi->pi_State = (pi->pi_State & ~kPsNoUndo) | noUndo;
        pi->pi_RangeInfo = kept;
        return 0;
    }
    // The cut closed the gap: a destination behind it moved back by its length.
    if (destination > start) destination -= length;
    if (follow) {
        // Onto the edge of an object near the destination (within a second).
        const int32_t rate = std::max(1, pi->pi_Rate);
        if (PlayListEntry* r = ObjectCovering(pi, destination)) {
            PlayListEntry* s = GetNeighbourObjectAt(r, destination);
            if (s && s->ple_StartZeit > r->ple_StartZeit) r = s;
            if (Within(r->ple_StartZeit, destination, rate)) destination = r->ple_StartZeit;
            else if (Within(destination, r->ple_EndZeit, rate)) destination = r->ple_EndZeit - std::max(0, r->ple_FadeOut);
        }
    }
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

}  // namespace

PlayListEntry* GetNeighbourObjectAt(PlayListEntry* object, int32_t position) {
    if (!object) return nullptr;
    auto covers = [position](ListNode* n) {
        const PlayListEntry* o = n ? FromNode<PlayListEntry>(n) : nullptr;
        return o && o->ple_StartZeit <= position && position <= o->ple_EndZeit;
    };
    ListNode* prev = ListPrev(AsNode(object));
    ListNode* next = ListNext(AsNode(object));
    if (covers(prev)) return FromNode<PlayListEntry>(prev);
    if (covers(next)) return FromNode<PlayListEntry>(next);
    return nullptr;
}

int32_t CutCdTrackRange(ProjektInfo* pi, int32_t* ioStart, int32_t* ioEnd) {
    const int32_t rate = std::max(1, pi->pi_Rate);
    const int32_t requested = *ioStart;
    int32_t S = *ioStart, E = *ioEnd;
    int32_t mode = kCutSplitBoth;
    if (PlayListEntry* r = ObjectCovering(pi, S)) {
        // The start goes to an object's edge within a second, never past the track's marker.
        PlayListEntry* s = GetNeighbourObjectAt(r, S);
        bool neighbour = s != nullptr;
        if (s && s->ple_StartZeit > r->ple_StartZeit) r = s;
        if (Within(r->ple_StartZeit, S, rate)) S = r->ple_StartZeit;
        if (Within(S, r->ple_EndZeit, rate)) S = r->ple_EndZeit;
        if (!neighbour) {
            if ((s = GetNeighbourObjectAt(r, S)) != nullptr) {
                neighbour = true;
                if (s->ple_StartZeit > r->ple_StartZeit) r = s;
                if (Within(r->ple_StartZeit, S, rate)) S = r->ple_StartZeit;
            }
        }
        const int32_t marker = GetPrevTrackMarker(pi, requested, nullptr);
        if (marker < S) S = marker;
        if (neighbour && r->ple_StartZeit >= S) mode = 0x8;
    }
    if (PlayListEntry* t = ObjectCovering(pi, E)) {
        if (PlayListEntry* n = GetNeighbourObjectAt(t, E)) {
            E = (n->ple_EndZeit >= t->ple_EndZeit ? n : t)->ple_StartZeit;
            mode &= ~0x8;
        } else {
            if (Within(t->ple_StartZeit, E, rate)) {
                E = t->ple_StartZeit;
                mode &= ~0x8;
            }
            if (Within(E, t->ple_EndZeit, rate)) {
                E = t->ple_EndZeit;
                mode &= ~0x8;
                if (PlayListEntry* m = GetNeighbourObjectAt(t, E)) E = m->ple_StartZeit;
            }
        }
    }
    // Never into the next track.
    const int32_t next = GetNextTrackMarker(pi, requested, nullptr, 1);
    if (next > S && next < E) E = next;
    if (E <= S) return -1;
    *ioStart = S;
    *ioEnd = E;
    pi->pi_RangeInfo.ri_Left = S;
    pi->pi_RangeInfo.ri_Right = E;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    const int32_t length = E - S;
    return VipCutToClip(pi, mode) ? length : -1;
}

int32_t MoveCdTrack(ProjektInfo* pi, int32_t start, int32_t end, int32_t destination, int32_t redraw) {
    return MoveRange(pi, start, end, destination, redraw, true);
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
        return MoveRange(pi, end, pi->pi_Length, pick.start, 1, false);
    }
    return MoveRange(pi, pick.start, end, position, 1, false);
}
