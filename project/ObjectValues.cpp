/*
 * Converts an object's positions between timeline, source and source-sample space, and keeps the
 * stored copies of them in step after an edit. It also searches and orders the objects of a track,
 * and turns an object into a project's range. The list searches count on each track being sorted
 * by start, which InsertObjectSorted maintains. During a drag, objects wait in a per-track moved
 * list until ReinsertMovedObjects sorts them back in. Redrawing is driven by two marks on each
 * track, which are set by edits, read by the drawing code and cleared separately.
 */
#include "project/ObjectValues.h"

#include <algorithm>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"

// Grows by one with each edit RefuseLockedObject turns down; nothing here resets it.
int32_t LockRefusalCount;

namespace {

// x × S truncated toward zero, in floating point.
inline int32_t Times(int32_t x, double s) { return SaturateToInt32(double(x) * s); }
// ⌊x × S + 0.5⌋ with truncation toward zero.
inline int32_t TimesRounded(int32_t x, double s) { return SaturateToInt32(double(x) * s + 0.5); }

inline PlayListEntry* Obj(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
inline SampleInfo* Track(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

// 1 accepts selected objects, 2 unselected ones, and other values accept everything.
bool PassesFilter(const PlayListEntry* ple, int32_t filter) {
    if (filter == 1) return (ple->ple_Flags & kPleSelected) != 0;
    if (filter == 2) return (ple->ple_Flags & kPleSelected) == 0;
    return true;
}

void SetRangeExtent(ProjektInfo* pi, const PlayListEntry* ple) {
    // Full-height ranges take the value bounds of the first track; a project without tracks falls
    // back to the object's own bounds.
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_FullHeightRanges && first) {
        pi->pi_RangeInfo.ri_Top = first->si_MinValue;
        pi->pi_RangeInfo.ri_Bottom = first->si_MaxValue;
    } else {
        pi->pi_RangeInfo.ri_Top = ple->ple_Top;
        pi->pi_RangeInfo.ri_Bottom = ple->ple_Bottom;
    }
}

bool TrackInDrag(ProjektInfo* vip, int32_t index, int32_t onlyDragged) {
    if (!onlyDragged) return true;
    // Without a drag in the view the range stays over every track.
    int32_t first = 0, last = INT32_MAX;
    svc::view::GetDraggedTracks(vip, &first, &last);
    // The dragged tracks may be reported in either order.
    if (first > last) std::swap(first, last);
    return index >= first && index <= last;
}

} // namespace

int32_t SaturateToInt32(double value) {
    // Converting NaN or an out-of-range double to int is undefined in C++, so these cases are
    // settled before the cast.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

double ObjectStretchDivisor(const PlayListEntry* ple) {
    // Zero, negative or missing stretch counts as 1.0, so callers can divide without a check.
    return ple && ple->ple_Stretch > 0.0f ? double(ple->ple_Stretch) : 1.0;
}

// Returns -1 without an object and 0 for an unknown selector or space, so neither can be told
// apart from a real value by the number alone.
int32_t GetObjectValue(const PlayListEntry* ple, int32_t selector, int32_t space) {
    if (!ple) return -1;
    const double s = ple->ple_Stretch;
    const bool looping = (ple->ple_Flags & kPleLoop) != 0;
    if (space == 0 || space == kObjPosProject) {
        switch (selector) {
        case kObjValStart: return ple->ple_StartZeit;
        case kObjValEnd: return ple->ple_EndZeit;
        case kObjValFadeIn: return ple->ple_FadeIn;
        case kObjValFadeOut: return ple->ple_FadeOut;
        // The anchor is stored as a source position, and its distance from the source start is
        // carried over to the timeline: anchor 1200, source start 1000 and start 5000 give 5200.
        case kObjValFadeInAnchor: return ple->ple_Mark1 + ple->ple_StartZeit - ple->ple_SourceStart;
        case kObjValFadeOutAnchor: return ple->ple_Mark2 + ple->ple_StartZeit - ple->ple_SourceStart;
        case kObjValFadeInEnd: return ple->ple_StartZeit + ple->ple_FadeIn;
        case kObjValFadeOutStart: return ple->ple_EndZeit - ple->ple_FadeOut;
        default: return 0;
        }
    }
    if (space == kObjPosSource) {
        switch (selector) {
        case kObjValStart: return ple->ple_SourceStart;
        case kObjValEnd: return ple->ple_SourceEnd;
        case kObjValFadeIn: return ple->ple_FadeIn;
        case kObjValFadeOut: return ple->ple_FadeOut;
        case kObjValFadeInAnchor: return ple->ple_Mark1;
        case kObjValFadeOutAnchor: return ple->ple_Mark2;
        case kObjValFadeInEnd: return ple->ple_SourceStart + ple->ple_FadeIn;
        case kObjValFadeOutStart: return ple->ple_SourceEnd - ple->ple_FadeOut;
        default: return 0;
        }
    }
    if (space == kObjPosSourceSamples || space == kObjPosSourceSamplesLoop) {
        switch (selector) {
        // The bounds are stored in source samples and returned as they are, which avoids a
        // rounding step; the fades and anchors have no such copy and are multiplied by the
        // stretch.
        case kObjValStart: return ple->ple_StretchStart;
        case kObjValEnd:
            // A looping object reads its source up to the loop end, so the loop variant reports
            // that instead of the object's own end.
            return space == kObjPosSourceSamplesLoop && looping ? ple->ple_StretchLoopEnd : ple->ple_StretchEnd;
        case kObjValFadeIn: return Times(ple->ple_FadeIn, s);
        case kObjValFadeOut: return Times(ple->ple_FadeOut, s);
        case kObjValFadeInAnchor: return Times(ple->ple_Mark1, s);
        case kObjValFadeOutAnchor: return Times(ple->ple_Mark2, s);
        case kObjValFadeInEnd: return Times(ple->ple_FadeIn, s) + ple->ple_StretchStart;
        case kObjValFadeOutStart: return ple->ple_StretchEnd - Times(ple->ple_FadeOut, s);
        default: return 0;
        }
    }
    return 0;
}

// The bits of what choose the values: 1 the start, 2 the end, 0x10 and 0x20 the two anchors. The
// bits of how choose the kind of update, so start and end do nothing without 0x20000. Returns the
// value written last, or 0 if nothing was written.
int32_t ObjectChanged(PlayListEntry* ple, int32_t what, int32_t how) {
    if (!ple) return 0;
    int32_t last = 0;
    const double s = ple->ple_Stretch;
    if ((how & 0x20000) && s > 0.0) {
        // A bound set exactly in source samples that still maps back stays as it is.
        if ((what & 1) && SaturateToInt32(ple->ple_StretchStart / s + 0.5) != ple->ple_SourceStart)
            last = ple->ple_StretchStart = TimesRounded(ple->ple_SourceStart, s);
        if ((what & 2) && SaturateToInt32(ple->ple_StretchEnd / s + 0.5) != ple->ple_SourceEnd)
            last = ple->ple_StretchEnd = TimesRounded(ple->ple_SourceEnd, s);
    }
    // Depends on source start, fade length and ratio, so those must be final before the call.
    if (what & 0x10) last = ple->ple_Mark1 = SaturateToInt32(ple->ple_SourceStart + ple->ple_FadeIn * ple->ple_Ratio1);
    if (what & 0x20) last = ple->ple_Mark2 = SaturateToInt32(ple->ple_SourceEnd - ple->ple_FadeOut * ple->ple_Ratio2);
    // All three bits are needed; an ordinary end edit leaves ple_AltEnd as it was.
    if ((how & 0x10000) && (what & 0x8000) && (what & 2)) last = ple->ple_AltEnd = ple->ple_EndZeit;
    return last;
}

// Derives the loop bounds in source samples from the source positions. TrimObjectEnd goes the
// other way, from these values back to the loop positions.
int32_t UpdateObjectStretch(PlayListEntry* ple) {
    if (!ple) return 0;
    ple->ple_StretchLoopStart = TimesRounded(ple->ple_LoopStart, ple->ple_Stretch);
    ple->ple_StretchLoopEnd = TimesRounded(ple->ple_LoopEnd, ple->ple_Stretch);
    return ple->ple_StretchLoopEnd;
}

int32_t GetObjectSourceLength(const PlayListEntry* ple) {
    if (!ple) return 0;
    // Without a source project the object's own end counts as the length, so the limits in
    // ObjectEdit.cpp allow no growth.
    if (!ple->ple_PI) return ple->ple_SourceEnd;
    // The length is given in the object's stretched samples: 48000 source samples at stretch 0.5
    // make 96000.
    return SaturateToInt32(double(ple->ple_PI->pi_Length) / ObjectStretchDivisor(ple));
}

int32_t ProjectPosFromSourceSample(const PlayListEntry* ple, int32_t sourceSample) {
    if (!ple) return sourceSample;
    // Source sample 1500 in an object that begins at sample 1000, with stretch 0.5 and start 8000,
    // lies at 9000. The result is not limited to the object's extent.
    return SaturateToInt32((double(sourceSample) - ple->ple_StretchStart) / ObjectStretchDivisor(ple) + ple->ple_StartZeit);
}

int32_t IsSelectionModifier(uint32_t keyFlags) {
    // The setting is read on each call, so a change takes effect at once: 1 selects Shift,
    // anything else Control.
    const bool old = GetSettingInt("Special", "MouseModeOld", 0) == 1;
    return (keyFlags & (old ? kKeyShift : kKeyControl)) ? 1 : 0;
}

int32_t IsObjectLocked(const PlayListEntry* ple) {
    if (!ple || !(ple->ple_Flags & kPleLocked)) return 0;
    // The lock flag on the object counts only while the bit in the settings switches locking on.
    return (GetSettingInt("Factors", "Flags", 0) & 0x8000) ? 1 : 0;
}

int32_t RefuseLockedObject(const PlayListEntry* ple, int32_t altHeld) {
    // Holding Alt overrides the lock, and such an edit is not counted as refused.
    if (!IsObjectLocked(ple) || altHeld) return 0;
    ++LockRefusalCount;
    return 1;
}

void InsertObjectSorted(PlayListEntry* ple, SampleInfo* track) {
    if (!ple || !track) return;
    // Taken before the list is first read and held until the object is linked in, so the chosen
    // place cannot become stale in between. The object's own node is linked, so it must already be
    // out of any other list.
    ListAccessGuard guard(1);
    // Objects mostly arrive in order (files, copies): one that starts last goes to the end.
    if (ListNode* tail = ListLast(&track->si_PlayList); tail && Obj(tail)->ple_StartZeit <= ple->ple_StartZeit) {
        ListPushBack(&track->si_PlayList, AsNode(ple), &track->si_Objects);
        return;
    }
    ListNode* after = nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        // Stops at the first later start, so an object with an equal start goes behind those
        // already there, the same as in the shortcut above.
        if (Obj(n)->ple_StartZeit > ple->ple_StartZeit) break;
        after = n;
    }
    if (after)
        ListInsertAfter(&track->si_PlayList, AsNode(ple), after, &track->si_Objects);
    else
        ListPushFront(&track->si_PlayList, AsNode(ple), &track->si_Objects);
}

PlayListEntry* FindObjectEndingBefore(SampleInfo* track, int32_t position, int32_t filter) {
    if (!track) return nullptr;
    for (ListNode* n = ListLast(&track->si_PlayList); n; n = ListPrev(n)) {
        PlayListEntry* p = Obj(n);
        // Compares ple_AltEnd, not the end, and accepts an object that ends exactly at the
        // position. Searching backwards finds the latest-starting match, which need not be the one
        // that ends last.
        if (p->ple_AltEnd <= position && PassesFilter(p, filter)) return p;
    }
    return nullptr;
}

PlayListEntry* FindObjectStartingAfter(SampleInfo* track, int32_t position, int32_t filter) {
    if (!track) return nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* p = Obj(n);
        // The list is sorted by start, so the first match is the nearest; a start exactly at the
        // position counts.
        if (p->ple_StartZeit >= position && PassesFilter(p, filter)) return p;
    }
    return nullptr;
}

PlayListEntry* FindFirstSelectedInTrack(ProjektInfo* /*vip*/, SampleInfo* track) {
    if (!track) return nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n))
        if (Obj(n)->ple_Flags & kPleSelected) return Obj(n);
    return nullptr;
}

PlayListEntry* FindLastSelectedInTrack(ProjektInfo* /*vip*/, SampleInfo* track) {
    if (!track) return nullptr;
    for (ListNode* n = ListLast(&track->si_PlayList); n; n = ListPrev(n))
        if (Obj(n)->ple_Flags & kPleSelected) return Obj(n);
    return nullptr;
}

PlayListEntry* FindFirstSelectedObject(ProjektInfo* vip) {
    if (!vip) return nullptr;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        if (PlayListEntry* p = FindFirstSelectedInTrack(vip, Track(t))) return p;
    return nullptr;
}

PlayListEntry* FindLastSelectedObject(ProjektInfo* vip) {
    if (!vip) return nullptr;
    // Tracks are searched from the first one, so the result is the last selected object of the
    // first track that has a selection.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        if (PlayListEntry* p = FindLastSelectedInTrack(vip, Track(t))) return p;
    return nullptr;
}

// Returns the object itself as a sign that it was found; the track comes back as an index. On
// failure *trackIndex is left unwritten, so the caller has to check the result.
PlayListEntry* FindObjectTrack(ProjektInfo* vip, PlayListEntry* ple, int32_t* trackIndex) {
    if (!vip || !ple) return nullptr;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++index)
        for (ListNode* n = ListFirst(&Track(t)->si_PlayList); n; n = ListNext(n))
            if (Obj(n) == ple) {
                if (trackIndex) *trackIndex = index;
                return ple;
            }
    return nullptr;
}

PlayListEntry* FindObjectAt(ProjektInfo* /*vip*/, SampleInfo* track, int32_t position) {
    if (!track) return nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* p = Obj(n);
        // The end is exclusive: with objects at 0 to 100 and 100 to 200, position 100 gives the
        // second. Where two objects overlap, the earlier one in the list wins.
        if (p->ple_StartZeit <= position && position < p->ple_EndZeit) return p;
    }
    return nullptr;
}

SampleInfo* GetVipTrack(ProjektInfo* vip, int32_t track) {
    if (!vip || track < 0 || track >= vip->pi_Mode) return nullptr;
    ListNode* t = ListFirst(&vip->pi_Tracks);
    // The list may hold fewer tracks than pi_Mode; the walk then ends on null and null is
    // returned.
    for (int32_t i = 0; t && i < track; ++i) t = ListNext(t);
    return Track(t);
}

PlayListEntry* FindObjectAtTrack(ProjektInfo* vip, int32_t track, int32_t position) {
    return FindObjectAt(vip, GetVipTrack(vip, track), position);
}

int32_t IsFirstTrackIndex(ProjektInfo* /*vip*/, int32_t index) { return index == 0 ? 1 : 0; }

void MarkObjectRange(ProjektInfo* vip, PlayListEntry* ple) {
    if (!vip || !ple) return;
    vip->pi_RangeInfo.ri_Left = ple->ple_StartZeit;
    // Runs to ple_AltEnd, while SelectObjectInVip uses the object's end.
    vip->pi_RangeInfo.ri_Right = ple->ple_AltEnd;
    SetRangeExtent(vip, ple);
    svc::view::RangeChanged(vip, 1);
}

void SelectObjectInVip(ProjektInfo* vip, PlayListEntry* ple) {
    if (!vip || !ple) return;
    // The range is complete before the view, the video and the playback are told, because they are
    // called with the project alone and no range of their own.
    vip->pi_RangeInfo.ri_Left = ple->ple_StartZeit;
    vip->pi_RangeInfo.ri_Right = ple->ple_EndZeit;
    SetRangeExtent(vip, ple);
    vip->pi_RangeInfo.ri_StartChannel = -1;
    vip->pi_RangeInfo.ri_EndChannel = -1;
    svc::view::RangeChanged(vip, 1);
    svc::video::SeekVideoToCursor(vip);
    svc::engine::RestartPlayback(vip);
    svc::windows::SetLastUsedProjekt(vip);
    svc::view::SetCurrentObject(vip, ple);
}

void ShowObjectSource(ProjektInfo* source, PlayListEntry* ple) {
    if (!source || !ple) return;
    ProjektInfo* pi = source;
    // For a view project the range goes to the project the view service finds for it; without one
    // nothing is changed.
    if (source->pi_State & kPsVipView) {
        pi = svc::view::FindVIPOfWaveProjekt(source);
        if (!pi) return;
    }
    int32_t a = ple->ple_SourceStart;
    int32_t c = ple->ple_SourceEnd;
    const int64_t loop = int64_t(ple->ple_LoopEnd) - ple->ple_LoopStart;
    // An empty loop region folds nothing (it would divide by zero).
    if ((ple->ple_Flags & kPleLoop) && loop > 0) {
        // Folds positions beyond the loop start back into the first pass of the loop. With a loop
        // from 1000 to 1400, position 2100 lies two full passes in and becomes 1300.
        for (int32_t* x : {&a, &c})
            if (*x > ple->ple_LoopStart)
                *x = int32_t(*x - ((int64_t(*x) - ple->ple_LoopStart) / loop) * loop);
    }
    const double s = ple->ple_Stretch;
    // Folding can put the end before the start, so the two are ordered first; the stretch then
    // turns them into source samples.
    pi->pi_RangeInfo.ri_Left = Times(std::min(a, c), s);
    pi->pi_RangeInfo.ri_Right = Times(std::max(a, c), s);
    SetRangeExtent(pi, ple);
    pi->pi_RangeInfo.ri_StartChannel = -1;
    pi->pi_RangeInfo.ri_EndChannel = -1;
    svc::view::RangeChanged(pi, 0);
    svc::engine::RestartPlayback(pi);
    if (Global && pi->pi_Kind == kProjektWave) Global->sb_CurrentWave = pi;
    svc::view::SetShownObject(pi, ple);
}

void MarkCrossfadeOverlaps(ProjektInfo* vip) {
    if (!vip || !vip->pi_AutoFades) return;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        for (ListNode* n = ListFirst(&Track(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* e = Obj(n);
            PlayListEntry* l = Obj(ListNext(n));
            if (!l) break;
            // Flags a selected object that overlaps an unselected predecessor. Objects that merely
            // touch do not count, and a pair in which both are selected is passed over.
            if ((l->ple_Flags & kPleSelected) && !(e->ple_Flags & kPleSelected) && !(l->ple_Flags & kPleCrossfade) &&
                l->ple_StartZeit < e->ple_EndZeit)
                l->ple_Flags |= kPleCrossfade;
        }
    }
}

void ApplyAutoCrossfades(ProjektInfo* vip, int32_t onlyDraggedTracks) {
    if (!vip) return;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++index) {
        if (!TrackInDrag(vip, index, onlyDraggedTracks)) continue;
        for (ListNode* n = ListFirst(&Track(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* e = Obj(n);
            PlayListEntry* l = Obj(ListNext(n));
            if (!l) break;
            // Needs the crossfade flag, which MarkCrossfadeOverlaps can set, as well as matching
            // edit states on both objects: one that cuts and one that is cut.
            if ((l->ple_Flags & kPleSelected) && (l->ple_Flags & kPleCrossfade) && !(l->ple_Flags & kPleProgramOption) &&
                (l->ple_EditState & kEsCutByCrossfade) && (e->ple_EditState & kEsCutsCrossfade))
                svc::edit::UpdateObjectCrossfade(vip, Track(t), e, l);
        }
    }
}

void ReinsertMovedObjects(ProjektInfo* vip, int32_t onlyDraggedTracks) {
    if (!vip) return;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++index) {
        if (!TrackInDrag(vip, index, onlyDraggedTracks)) continue;
        SampleInfo* si = Track(t);
        while (ListNode* n = ListTakeFirst(&si->si_MovedList, &si->si_MovedObjects)) InsertObjectSorted(Obj(n), si);
        if (onlyDraggedTracks) {
            // Both marks are raised even for a track that got no object back, because objects may
            // have left it during the drag.
            ++si->si_ChangeMark;
            ++si->si_RedrawMark;
        }
    }
}

void MarkTracksWithSelection(ProjektInfo* vip) {
    if (!vip) return;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        if (FindFirstSelectedInTrack(vip, Track(t))) Track(t)->si_ChangeMark = 1;
}

void ClearTrackMarks(ProjektInfo* vip) {
    if (!vip) return;
    // Drawing does not reset the marks, so without this call the same tracks would be drawn again
    // next time.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) Track(t)->si_ChangeMark = Track(t)->si_RedrawMark = 0;
}

namespace {

// The tracks of pane p from its first to its last visible track.
template <class Fn>
void ForVisibleTracks(ProjektInfo* vip, Fn fn) {
    // Three is the upper limit for the pane index into the arrays of visible channels.
    const int32_t panes = std::clamp(vip->pi_Displays, 0, 3);
    for (int32_t p = 0; p < panes; ++p) {
        const int32_t first = vip->pi_VisibleStartChannels[p], last = vip->pi_VisibleEndChannels[p];
        int32_t index = 0;
        // A track visible in several panes is passed once for each. The last argument tells
        // whether it is the first visible track of that pane.
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++index)
            if (index >= first && index <= last) fn(Track(t), index, p, index == first);
    }
}

} // namespace

void DrawObjectMarks(ProjektInfo* vip, int32_t keepTitle) {
    if (!vip) return;
    ForVisibleTracks(vip, [&](SampleInfo* si, int32_t, int32_t pane, bool first) {
        // Either mark is enough, and its value does not matter; some callers count it up and
        // others set it to 1.
        if (si->si_ChangeMark || si->si_RedrawMark) svc::view::DrawTrack(vip, si, pane, first ? 1 : 0);
    });
    if (!keepTitle) svc::windows::UpdateProjectTitle(vip);
}

void RedrawTwoTracks(ProjektInfo* vip, int32_t a, int32_t b) {
    if (!vip) return;
    ForVisibleTracks(vip, [&](SampleInfo* si, int32_t index, int32_t pane, bool first) {
        // Equal indices draw the track once per pane, and an index outside the visible range draws
        // nothing.
        if (index == a || index == b) svc::view::DrawTrack(vip, si, pane, first ? 1 : 0);
    });
}

void ShowTrackEnvelope(ProjektInfo* vip, SampleInfo* track, int32_t index) {
    // Two envelopes have a flag and a button here; any other index is ignored before a flag is
    // touched.
    if (!track || (index != 0 && index != 1)) return;
    // The flag is set, not toggled, so a repeated call leaves the envelope shown.
    track->si_Flags |= index == 0 ? 0x4000u : 0x40000u;
    svc::view::DrawTrackButton(vip, track, index);
}
