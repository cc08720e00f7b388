/*
 * Moves objects between a virtual project and the clip project, and closes or opens gaps in the
 * timeline. The range commands work on the marked range over the project's tracks, while
 * CopyObjectsToClip and PasteObjects work on selected objects and on tracks from the edit track
 * down. Source and clip tracks are paired by walking both lists together, and the shorter list
 * ends the walk. Copying ends in FinishClip, which adds ranges and markers and makes the source
 * project active again. Edits change objects first, then length, ranges and markers, and take the
 * undo copy last, because that copy has to show the finished state.
 */
#include "edit/VipEdit.h"

#include <algorithm>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "edit/Clip.h"
#include "edit/CrossfadePresets.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectNudge.h"
#include "edit/ObjectOps.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "project/SpecialProjects.h"

namespace {

constexpr int32_t kVipEditStrPaste = 502;
constexpr int32_t kStrDeleteRange = 545;

SampleInfo* VipEditTrack(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
PlayListEntry* VipEditEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Returns 0 so that a refusing command can show its message and return in one statement.
int32_t VipEditSay(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

bool VipEditIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

// The marked range inside the project; false (with the message) for a cursor.
bool VipEditMarkedSpan(ProjektInfo* pi, int32_t* start, int32_t* end) {
    *start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    *end = std::clamp(pi->pi_RangeInfo.ri_Right, *start, pi->pi_Length);
    // VipEditSay returns 0, so the comparison yields false after the message is shown. Both ends
    // were clamped first, so a range lying wholly beyond the project's end counts as empty too.
    if (*start == *end) return VipEditSay(21266, "No range marked!") != 0;
    return true;
}


// A clip of the range's length: its length is the range's, not a project's minimum.
ProjektInfo* MakeClip(ProjektInfo* pi, int32_t length) {
    ProjektInfo* clip = CreateClipProject(pi, length, TrackCount(pi));
    if (!clip) return nullptr;
    ResizeProject(clip, length);
    clip->pi_Length = length;
    return clip;
}

// Takes start and end in the source's time and places the marks from 0 in the clip. It must run
// while the source still holds its ranges and markers, so a cut calls it before the range is
// deleted. The guard covers just the list copying and is released before the view calls.
void FinishClip(ProjektInfo* pi, ProjektInfo* clip, int32_t start, int32_t end) {
    {
        ListAccessGuard guard(1);
        CopyRangeEntries(&pi->pi_RangeList, &clip->pi_RangeList, &clip->pi_Ranges, start, end, 0, false);
        CopyRangeEntries(&pi->pi_MarkerList, &clip->pi_MarkerList, &clip->pi_Markers, start, end, 0, true);
    }
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    svc::view::InitProjectView(clip);
    ActivateProjekt(pi, 1);
}

// Back to the state copy shown before the edit (the copy is taken after each change).
void TakeBackEdit(ProjektInfo* pi) {
    // Without a state copy at the current undo index nothing is restored and the project is merely
    // redrawn.
    if (GetUndoCopy(pi, pi->pi_UndoIndex)) RestoreUndoProjekt(pi);
    svc::view::RedrawProject(pi);
}

} // namespace

int32_t VipCopyToClip(ProjektInfo* pi) {
    if (!VipEditIsVip(pi)) return 0;
    int32_t start = 0, end = 0;
    if (!VipEditMarkedSpan(pi, &start, &end)) return 0;
    if (pi->pi_SpecialKind == kSpecialVirtClip) return VipEditSay(21244, "Cannot copy Clip into Clip");
    ProjektInfo* clip = MakeClip(pi, end - start);
    if (!clip) return VipEditSay(21242, "No Clip available!");
    ListNode* c = ListFirst(&clip->pi_Tracks);
    // A copy that fails on one track discards the whole clip with its files, so no half-filled
    // clip is left for a later paste.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c))
        if (!CopyObjectsInRange(pi, VipEditTrack(t), VipEditTrack(c), start, end, 0x4)) {
            CloseProjectDeleteFiles(clip);
            ActivateProjekt(pi, 1);
            return VipEditSay(21242, "No Clip available!");
        }
    FinishClip(pi, clip, start, end);
    return 1;
}

int32_t VipCutToClip(ProjektInfo* pi, int32_t flags) {
    if (!VipEditIsVip(pi)) return 0;
    int32_t start = 0, end = 0;
    if (!VipEditMarkedSpan(pi, &start, &end)) return 0;
    if (pi->pi_SpecialKind == kSpecialVirtClip) return VipEditSay(21245, "Cannot cut Clip into Clip");
    ProjektInfo* clip = MakeClip(pi, end - start);
    if (!clip) return 1;  // nothing changed
    ListNode* c = ListFirst(&clip->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c))
        MoveObjectsInRange(pi, VipEditTrack(t), VipEditTrack(c), start, end, flags & 0xC);
    // The order matters: the clip takes its ranges and markers here, before VipDeleteRange removes
    // that span from the project. VipDeleteRange reads the marked range again, so pi_RangeInfo
    // must still hold the same span. It also does the redraw and the undo step, chosen by the two
    // low flag bits.
    FinishClip(pi, clip, start, end);
    ++pi->pi_EditCount;
    VipDeleteRange(pi, flags & 3);
    return 1;
}

int32_t VipPasteClip(ProjektInfo* pi, int32_t count, int32_t redraw, int32_t shiftFlags) {
    if (!VipEditIsVip(pi) || count < 1) return 0;
    ProjektInfo* clip = GetClipProject(2);
    if (!clip) return VipEditSay(21242, "No Clip available!");
    if (clip == pi) return VipEditSay(21246, "Cannot insert Clip into Clip");
    const int64_t c = clip->pi_Length, d = pi->pi_Length;
    if (c <= 0) return VipEditSay(21248, "Clip is empty!");
    // Computed in 64 bits, since count times the clip length can exceed 32 bits. A resulting
    // length of up to 0x78000000 frames is accepted, which also keeps the later casts to int32_t
    // in range.
    if (d + int64_t(count) * c >= 0x78000001LL) return VipEditSay(183, "Project length is too large!");
    const int32_t p = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    const int32_t h = int32_t(p + int64_t(count) * c);
    // The gap is opened on all project tracks before anything is copied, including tracks the clip
    // has no counterpart for, so the tracks stay in step. With p = 1000, a clip of 500 and count
    // 3, h is 2500 and the copies start at 1000, 1500 and 2000.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) ShiftObjectsFrom(pi, VipEditTrack(t), p, h, shiftFlags);
    RenumberGroupsUsedElsewhere(clip);
    ListNode* ct = ListFirst(&clip->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ct; t = ListNext(t), ct = ListNext(ct))
        for (int32_t k = 0; k < count; ++k) {
            const int32_t at = int32_t(p + int64_t(k) * c);
            if (!CopyObjectsShifted(pi, VipEditTrack(ct), VipEditTrack(t), 0, at, int32_t(at + c), 0, nullptr, 1.0, 0)) {
                TakeBackEdit(pi);
                return 0;
            }
        }
    SetProjectLength(pi, d + int64_t(count) * c, 0);
    pi->pi_RangeInfo.ri_Right = h;
    // d is the length from before the paste; pi_Length has already been changed by
    // SetProjectLength and would be the wrong old length here.
    ShiftRangesAndMarkers(pi, d, p, h, kShiftInsert, 0, 1, 1);
    {
        ListAccessGuard guard(1);
        CopyRangeEntries(&clip->pi_MarkerList, &pi->pi_MarkerList, &pi->pi_Markers, 0, int32_t(c) + 1, p, true);
    }
    RenumberNewGroups(pi);
    ++pi->pi_EditCount;
    if (redraw) svc::view::RedrawProject(pi);
    CreateUndoProjekt(pi, kVipEditStrPaste, 0, 0);
    return 1;
}

int32_t VipDeleteRange(ProjektInfo* pi, int32_t flags) {
    if (!VipEditIsVip(pi)) return 0;
    int32_t start = 0, end = 0;
    if (!VipEditMarkedSpan(pi, &start, &end)) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        DeleteObjectsInRange(pi, VipEditTrack(t), start, end, 1, 0x1);
    // The old length is kept because ShiftRangesAndMarkers needs it after the project has been
    // shortened. Deleting 2000 to 3000 from a length of 10000 leaves 9000, and the marked range
    // collapses to a cursor at 2000.
    const int64_t old = pi->pi_Length;
    SetProjectLength(pi, old - (end - start), 0);
    ShiftRangesAndMarkers(pi, old, start, end, kShiftRemove, 0, 1, 1);
    KeepViewsInLength(pi);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = start;
    RenumberNewGroups(pi);
    if (flags & 2) CreateUndoProjekt(pi, kStrDeleteRange, 0, 0);
    ++pi->pi_EditCount;
    if (flags & 1) svc::view::RedrawProject(pi);
    return 1;
}

int32_t CopyObjectsToClip(ProjektInfo* pi, int32_t cut) {
    if (!VipEditIsVip(pi)) return 0;
    if (pi->pi_SpecialKind == kSpecialVirtClip)
        return cut ? VipEditSay(21245, "Cannot cut Clip into Clip") : VipEditSay(21244, "Cannot copy Clip into Clip");
    // Starts with an inverted span, s at the project's end and t at 0, which each selected object
    // widens. first stays -1 when nothing is selected. The clip gets the tracks from first to
    // last, including unselected ones between them, so the vertical spacing survives.
    int32_t s = pi->pi_Length, t = 0, first = -1, last = -1, index = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++index)
        for (ListNode* n = ListFirst(&VipEditTrack(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = VipEditEntry(n);
            if (!(o->ple_Flags & kPleSelected)) continue;
            s = std::min(s, o->ple_StartZeit);
            t = std::max(t, o->ple_EndZeit);
            if (first < 0) first = index;
            last = index;
        }
    if (first < 0 || t <= s) return 0;
    ProjektInfo* clip = CreateClipProject(pi, t - s, last - first + 1);
    if (!clip) return ShowNoClip(), 0;
    ResizeProject(clip, t - s);
    clip->pi_Length = t - s;
    ListNode* ct = ListFirst(&clip->pi_Tracks);
    index = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn && ct; tn = ListNext(tn), ++index) {
        if (index < first || index > last) continue;
        // Cut moves the objects by -s so that the earliest one starts at 0 in the clip; copy
        // passes the span s to t instead and leaves the originals in place.
        if (cut) MoveSelectedObjects(VipEditTrack(tn), VipEditTrack(ct), -s);
        else CopySelectedObjectsClipped(pi, VipEditTrack(tn), VipEditTrack(ct), s, t);
        ct = ListNext(ct);
    }
    FinishClip(pi, clip, s, t);
    ++pi->pi_EditCount;
    if (cut) {
        svc::view::RedrawProject(pi);
        CreateUndoProjekt(pi, 557, 0, 0);
    }
    return 1;
}

int32_t PasteObjects(ProjektInfo* pi) {
    if (!VipEditIsVip(pi)) return 0;
    ProjektInfo* clip = GetClipProject(2);
    if (!clip) return ShowNoClip(), 0;
    if (clip == pi) return VipEditSay(21246, "Cannot insert Clip into Clip");
    if (clip->pi_Length <= 0) return VipEditSay(21248, "Clip is empty!");
    const int64_t lengthBefore = pi->pi_Length;
    const int32_t p = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    // The end is limited to the present project length, because this paste does not lengthen the
    // project: lengthBefore is set again after the loop. With p = 9000, a clip of 3000 and a
    // length of 10000, e is 10000.
    const int32_t e = int32_t(std::min<int64_t>(int64_t(p) + clip->pi_Length, pi->pi_Length));
    RenumberGroupsUsedElsewhere(clip);
    // Existing objects are deselected over the whole time axis before the clip's objects come in,
    // so the old selection does not mix with the pasted objects.
    DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX);
    ListNode* ct = ListFirst(&clip->pi_Tracks);
    while (ct && !ListFirst(&VipEditTrack(ct)->si_PlayList)) ct = ListNext(ct);
    const bool ripple = ObjectModeRipples(pi);
    int32_t index = std::max(svc::view::GetEditTrack(pi), 0);
    for (SampleInfo* si = TrackAt(pi, index); si && ct; si = TrackAt(pi, ++index), ct = ListNext(ct)) {
        SplitObjectsAtPos(pi, si, p);
        if (ripple) {
            ShiftObjectsFrom(pi, si, p, e, 0);
            // Ranges and markers belong to the project, not to a track, so they are shifted at
            // most once, and only when the paste includes the first track.
            if (index == 0) ShiftRangesAndMarkers(pi, pi->pi_Length, p, e, kShiftInsert, 0, 0, 1);
        }
        if (!CopyTrackObjectsShifted(pi, VipEditTrack(ct), si, p)) {
            TakeBackEdit(pi);
            return 0;
        }
        // The marked range is narrowed to the track being pasted while the crossfades at both ends
        // of the insert are applied; after the loop the channels go back to -1.
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = index;
        ApplyAutoCrossfadeAt(pi, si, p, 0);
        ApplyAutoCrossfadeAt(pi, si, e, 0);
    }
    RenumberNewGroups(pi);
    SetProjectLength(pi, lengthBefore, 0);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = p;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    CreateUndoProjekt(pi, 500, 0, 0);
    return 1;
}
