/*
 * Changes the sample data of a wave project over a frame range and keeps what refers to its
 * positions in step. An edit first waits for the overview thread and drops the caches, then clamps
 * the marked range, and refuses when moving frames would disturb a part that VIP objects play.
 * Undo is recorded before old frames are overwritten, the tracks are then moved or zeroed one by
 * one, and at the end object sources, views, ranges and markers are shifted. Positions are in
 * frames and are multiplied by the track's channel count for the copy routines. The project must
 * already have its new length when ranges and markers are shifted.
 */
#include "edit/RangeEdit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ProjectLength.h"
#include "edit/SampleCopy.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr int32_t kStrUsedByVip = 21396;
constexpr int32_t kStrBeforeUsed = 21395;
constexpr int32_t kStrBehindUsed = 21394;
constexpr int32_t kRangeEditTextCutting = 21303;
constexpr int32_t kTextExtracting = 21377;

SampleInfo* RangeEditTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* RangeEditEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The undo copy the edit just recorded over `length` frames from `start`, or null.
ProjektInfo* FreshUndoCopy(ProjektInfo* pi, int32_t start, int32_t length) {
    // The newest step counts only if its entry matches this very edit, with the start in
    // ple_StartZeit and the frame count in ple_SourceEnd. An older step over other frames gives
    // null, so a caller cannot restore from the wrong data.
    ListNode* head = ListFirst(&pi->pi_WaveUndoList);
    if (!head || pi->pi_WaveUndoAction != 4) return nullptr;
    PlayListEntry* e = RangeEditEntry(head);
    if (!e->ple_PI || e->ple_StartZeit != start || e->ple_SourceEnd != length) return nullptr;
    return e->ple_PI;
}

void NoRange() { ShowMessage(GetResString(21266, "No range marked!"), kMbOk); }

int32_t Refuse(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

// Recomputes one visible span for an edit; L is the length after it. When 200 to 300 is removed, a
// view of 100 to 500 becomes 100 to 400 and one of 250 to 500 becomes 150 to 400. A view of 180 to
// 250 would end before it starts and shows the whole project instead.
void ShiftView(int32_t& s, int32_t& e, int64_t oldLength, int32_t start, int32_t end, int32_t kind, double factor,
               int32_t L) {
    const int32_t len = end - start;
    switch (kind) {
        case kShiftRemove:
            if (oldLength == 0) {
                s = 0, e = L;
                break;
            }
            if (start < e) e = std::max(0, e - len);
            if (start < s) s = std::max(0, s - len);
            if (s >= e) s = 0, e = L;
            break;
        case kShiftInsert:
            // Only a view that showed the whole old project grows with an insertion; a zoomed view
            // keeps its frame numbers.
            if (e - s == oldLength) e = L;
            break;
        case kShiftKeep: s = 0, e = L; break;
        case kShiftHalve: s /= 2, e /= 2; break;
        case kShiftDouble: s *= 2, e *= 2; break;
        case kShiftScale: s = int32_t(s * factor), e = int32_t(e * factor); break;
        default: break;
    }
}

// Differs from ShiftView in that an edge inside the removed part snaps to the cut instead of
// moving by the full length. The kinds that only scale positions are passed on to ShiftView.
void ShiftRange(int32_t& s, int32_t& e, int64_t oldLength, int32_t start, int32_t end, int32_t kind, double factor,
                int32_t L) {
    const int32_t len = end - start;
    switch (kind) {
        case kShiftRemove: {
            if (oldLength == 0) {
                s = 0, e = L;
                break;
            }
            // With 200 to 300 removed, an edge at 400 goes to 300 and one at 250 goes to 200. A
            // range of 220 to 280 collapses to 200 on both sides and so becomes the whole project.
            auto move = [&](int32_t& p) {
                if (p > end) p -= len;
                else if (p > start) p = start;
            };
            move(e);
            move(s);
            if (!(s < e)) s = 0, e = L;
            break;
        }
        case kShiftInsert:
            if (e - s == oldLength) {
                s = 0, e = L;
                break;
            }
            // Both edges are tested on their own, so a range around the insertion point grows by
            // the inserted length, while one at or behind it moves as a whole.
            if (s >= start) s += len;
            if (e >= start) e += len;
            break;
        case kShiftKeep:
            // Keeping 100 to 300 turns a range of 150 to 200 into 50 to 100, one of 50 to 200 into
            // 0 to 100, and one of 200 to 400 into 100 to the new end. A range outside the kept
            // part, or one enclosing it, becomes the whole project.
            if (s >= start && e <= end) s -= start, e -= start;
            else if (s < start && e > start && e < end) s = 0, e -= start;
            else if (s >= start && s <= end && e > end) s -= start, e = L;
            else s = 0, e = L;
            break;
        default: ShiftView(s, e, oldLength, start, end, kind, factor, L); break;
    }
}

} // namespace

void ShiftRangesAndMarkers(ProjektInfo* pi, int64_t oldLength, int32_t start, int32_t end, int32_t kind,
                           double factor, int32_t envelopesToo, int32_t markersToo) {
    if (!pi) return;
    (void)envelopesToo;
    // Read here once, so a caller that cuts the project must set pi_Length before the call;
    // oldLength carries the length from before the edit.
    const int32_t L = pi->pi_Length;
    // The clamp keeps the pane index between 0 and 2 whatever the display count holds.
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    auto view = [&](PaneView& v) {
        ShiftView(v.pv_VisibleStart, v.pv_VisibleEnd, oldLength, start, end, kind, factor, L);
        // The remembered span follows the new one, so it does not keep positions from before the
        // edit.
        v.pv_LastVisibleStart = v.pv_VisibleStart;
        v.pv_LastVisibleEnd = v.pv_VisibleEnd;
    };
    for (int32_t p = 0; p < panes; ++p) view(pi->pi_PaneViews[p]);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (int32_t p = 0; p < panes; ++p) view(RangeEditTrack(t)->si_Panes[p]);

    // Held to the end of the function, because the marker loop below unlinks and frees entries as
    // well as changing them.
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n))
        ShiftRange(RangeEditEntry(n)->ple_SourceStart, RangeEditEntry(n)->ple_SourceEnd, oldLength, start, end, kind, factor, L);
    if (!markersToo) return;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n;) {
        // Fetched before the switch, since a removed marker's node is freed there.
        ListNode* next = ListNext(n);
        PlayListEntry* m = RangeEditEntry(n);
        int32_t& p = m->ple_SourceStart;
        switch (kind) {
            case kShiftRemove:
                if (oldLength == 0) {
                    p = 0;
                } else if (p >= end) {
                    // A marker exactly on the end of the removed part survives and lands on the
                    // cut: with 200 to 300 removed, 300 becomes 200, 250 is deleted and 199 stays.
                    p -= end - start;
                    m->ple_SourceEnd = p;
                } else if (p >= start) {
                    // Cleared before the entry is freed, otherwise the project would keep a
                    // pointer to a deleted marker.
                    if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
                    ListUnlink(n, &pi->pi_Markers);
                    FreePlayListEntry(m);
                }
                break;
            case kShiftInsert:
                if (p >= start) p += end - start, m->ple_SourceEnd = p;
                break;
            case kShiftKeep:
                // Both limits are included, so a marker on the end of the kept part lands exactly
                // on the new project length: keeping 100 to 300 moves 300 to 200.
                if (p >= start && p <= end) p -= start, m->ple_SourceEnd = p;
                else p = 0, m->ple_SourceEnd = L;
                break;
            default:
                ShiftView(p, m->ple_SourceEnd, oldLength, start, end, kind, factor, L);
                break;
        }
        n = next;
    }
}

int32_t IsWaveRangeUsedByVip(ProjektInfo* pi, int32_t a, int32_t b) {
    // The test is for a real overlap, so objects that merely touch a or b do not count. With a
    // equal to b it asks whether an object plays across that point: an object over 100 to 500
    // blocks an insertion at 300 but not one at 100.
    if (!pi || !Global) return 0;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
        for (ListNode* t = ListFirst(&FromNode<ProjektInfo>(v)->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&RangeEditTrack(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = RangeEditEntry(o);
                if (e->ple_PI == pi && e->ple_SourceStart < b && e->ple_SourceEnd > a) return 1;
            }
    return 0;
}

void ShiftObjectSourcesOfWave(ProjektInfo* pi, int32_t a, int32_t b, int32_t removing) {
    // Edges at or behind the threshold move by the full length: removing 200 to 300 takes an
    // object source of 300 to 450 to 200 to 350. Nothing is clipped here, so a removal relies on
    // the caller having refused any range an object plays.
    if (!pi || !Global || pi->pi_Kind != kProjektWave) return;
    const int32_t delta = removing ? a - b : b - a;
    const int32_t threshold = removing ? b : a;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        bool uses = false;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&RangeEditTrack(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = RangeEditEntry(o);
                if (e->ple_PI != pi) continue;
                uses = true;
                if (e->ple_SourceStart >= threshold) e->ple_SourceStart += delta;
                if (e->ple_SourceEnd >= threshold) e->ple_SourceEnd += delta;
            }
        // The undo copies of that VIP still hold the old source positions, and going back to one
        // would play the wrong part of the wave.
        if (uses) ClearUndoList(vip, 1, 0);
    }
}

// Grows the project at its end, moves everything behind the position up by length frames and
// zeroes the gap. A position behind the end is clamped to the end, which appends the silence.
int32_t InsertSilence(ProjektInfo* pi, int32_t position, int32_t length) {
    // The overview thread leaves the project before its data changes.
    // A view's silence is an object; its wave file stays as it is until the view is saved.
    if (GetWaveProjektOfVIP(pi))
        return InsertSilenceIntoVIPView(pi, position < 0 ? pi->pi_RangeInfo.ri_Left : position, length, 0, 0);
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave || length <= 0) return 0;
    if (position < 0) position = pi->pi_RangeInfo.ri_Left;
    position = std::clamp(position, 0, pi->pi_Length);
    if (IsWaveRangeUsedByVip(pi, position, position)) return Refuse(kStrUsedByVip, "This range of the physical project cannot be changed because it is used by VIP objects!");
    // Kept in 64 bits so that the sum checked against the limit cannot overflow.
    const int64_t old = pi->pi_Length;
    if (old + length > kMaxProjectFrames) return Refuse(183, "Project length is too large!");
    // The resize comes before the move because the moved tail needs room behind the old end;
    // nothing has been changed yet if it fails.
    if (!ResizeProject(pi, old + length)) return 0;
    ShiftObjectSourcesOfWave(pi, position, position + length, 0);
    int32_t index = 0;
    const int32_t count = TrackCount(pi);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = RangeEditTrack(t);
        const int64_t ch = si->si_Channels;
        EditProgressActive = 1, ContinueProcessing = 1, EditProgressMode = 1;
        // This is the tail gained by the resize, which the move and the zeroing fill between them.
        // With 1000 old frames, 200 new ones and two channels it covers the values 2000 to 2400.
        MarkBlocksOverwritten(si, old * ch, (old + length) * ch);
        // The target lies above the source and may overlap it, so this uses MoveSampleData; a copy
        // running forward would overwrite frames it had not read yet.
        MoveSampleData(si, si, position * ch, (position + length) * ch, (old - position) * ch, kRangeEditTextCutting, 1);
        ContinueProcessing = 1;  // the gap is always silence, whatever stopped the move
        ZeroSamples(si, position * ch, int64_t(length) * ch, index, count, 0);
    }
    ContinueProcessing = 1;
    // Recorded after the change, unlike in the other edits, because an insertion overwrites no
    // frame that undo would need.
    AddUndoHistEntry(pi, position, position + length, position, position + length, kUndoInsert, 48, 0);
    ++pi->pi_EditCount;
    ShiftRangesAndMarkers(pi, old, position, position + length, kShiftInsert, 0, 1, 1);
    svc::view::RedrawProject(pi);
    ResetEditFlags();
    return 1;
}

int32_t DeleteRange(ProjektInfo* pi, int32_t progressTextId, int32_t flags) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi) {
        ResetEditFlags();
        return 0;
    }
    if (pi->pi_Kind != kProjektWave) return 0;
    // The end is clamped to no less than the start, so a reversed range counts as empty and is
    // answered with the message.
    const int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    const int32_t end = std::clamp(pi->pi_RangeInfo.ri_Right, start, pi->pi_Length);
    if (start == end) return NoRange(), 0;
    if (IsWaveRangeUsedByVip(pi, start, end)) return Refuse(kStrUsedByVip, "This range of the physical project cannot be changed because it is used by VIP objects!");
    ContinueProcessing = 1;
    // Must come before the move, as it keeps the frames about to be lost. A stop while it is being
    // made leaves the project's data as it was.
    AddUndoHistEntry(pi, start, end, start, start, kUndoDelete, 40, 1);
    if (!ContinueProcessing) {
        ResetEditFlags();
        return 0;
    }
    const int64_t old = pi->pi_Length;
    const int64_t length = old - (end - start);
    // Escape is heard only while the step just made can put the data back.
    ProjektInfo* copy = FreshUndoCopy(pi, start, end - start);
    std::vector<int64_t> moved;
    bool stopped = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !stopped; t = ListNext(t)) {
        SampleInfo* si = RangeEditTrack(t);
        const int64_t ch = si->si_Channels;
        EditProgressActive = copy ? 1 : 0, EditProgressMode = 1;
        const int32_t ok = CopySampleData(si, si, end * ch, start * ch, (old - end) * ch, progressTextId, copy ? 1 : 0);
        // Noted for the stopped track too, so the way back knows how many values each touched
        // track has already moved; tracks not reached have no entry.
        moved.push_back(EditValuesDone);
        if (!ok || !ContinueProcessing) stopped = true;
    }
    if (stopped && copy) {
        // A forward copy leaves its unread source in place and holds what it read below it:
        // the moved part goes back up, the removed frames come from the undo copy.
        ContinueProcessing = 1;
        EditProgressActive = 0;
        ListNode* c = ListFirst(&copy->pi_Tracks);
        size_t i = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c && i < moved.size(); t = ListNext(t), c = ListNext(c), ++i) {
            SampleInfo* si = RangeEditTrack(t);
            const int64_t ch = si->si_Channels;
            // The move up must come first, because the second copy writes where moved data lies.
            // Example for one channel: 200 to 300 was being removed and the copy stopped after 400
            // frames, so old 300 to 700 lies at 200 to 600. It goes back to 300, and then 200 to
            // 300 is filled from the undo copy.
            MoveSampleData(si, si, start * ch, end * ch, moved[i], 0, 0);
            CopySampleData(RangeEditTrack(c), si, 0, start * ch, int64_t(end - start) * ch, 0, 0);
        }
        DropNewestUndoStep(pi);
        svc::view::RedrawProject(pi);
        ResetEditFlags();
        return 0;
    }
    // The tracks are cut only after the last one has moved, since the way back above needs their
    // full old size.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        SetSampleSize(RangeEditTrack(t), length * RangeEditTrack(t)->si_Channels, 0, 0);
    ShiftObjectSourcesOfWave(pi, start, end, 1);
    pi->pi_Length = int32_t(length);
    ShiftRangesAndMarkers(pi, old, start, end, kShiftRemove, 0, 1, 1);
    KeepViewsInLength(pi);
    // The marked range no longer exists, so it collapses to the point of the cut.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = start;
    ++pi->pi_EditCount;
    if (flags & 1) svc::view::RedrawProject(pi);
    ResetEditFlags();
    return 1;
}

int32_t ExtractRange(ProjektInfo* pi) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    const int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    const int32_t end = std::clamp(pi->pi_RangeInfo.ri_Right, start, pi->pi_Length);
    if (start == end) return NoRange(), 0;
    // Frames on both sides of the range disappear, so neither side may be played by an object;
    // objects inside the range are allowed and follow it below.
    if (IsWaveRangeUsedByVip(pi, 0, start)) return Refuse(kStrBeforeUsed, "This range of the physical project cannot be changed because the file before the range is used by VIP objects!");
    if (IsWaveRangeUsedByVip(pi, end, pi->pi_Length)) return Refuse(kStrBehindUsed, "This range of the physical project cannot be changed because the file behind the range is used by VIP objects!");
    const int64_t old = pi->pi_Length;
    ContinueProcessing = 1;
    // The step covers the whole old project, because the copy down to frame 0 overwrites data in
    // front of the range as well.
    AddUndoHistEntry(pi, 0, old, 0, end - start, kUndoReplace, 45, 1);
    if (!ContinueProcessing) return ResetEditFlags(), 0;
    bool stopped = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !stopped; t = ListNext(t)) {
        SampleInfo* si = RangeEditTrack(t);
        const int64_t ch = si->si_Channels;
        if (!CopySampleData(si, si, start * ch, 0, int64_t(end - start) * ch, kTextExtracting, 1)) stopped = true;
    }
    // Unlike DeleteRange this moves nothing back: the project keeps its full length, the recorded
    // undo step stays, and the edit is counted because some tracks may already have changed.
    if (stopped) {
        pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
        ++pi->pi_EditCount;
        svc::view::RedrawProject(pi);
        ResetEditFlags();
        return 0;
    }
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        SetSampleSize(RangeEditTrack(t), int64_t(end - start) * RangeEditTrack(t)->si_Channels, 0, 0);
    // Only the cut in front shifts sources; the one behind needs nothing, as no object reaches
    // past the range.
    ShiftObjectSourcesOfWave(pi, 0, start, 1);
    pi->pi_Length = end - start;
    ShiftRangesAndMarkers(pi, old, start, end, kShiftKeep, 0, 1, 1);
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = end - start;
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    ResetEditFlags();
    return 1;
}

int32_t ZeroRange(ProjektInfo* pi, int32_t channelMode) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    int32_t end = std::clamp(pi->pi_RangeInfo.ri_Right, start, pi->pi_Length);
    // Without a marked range the whole project is zeroed. No position moves, so the use by VIP
    // objects is not a reason to refuse; those VIPs are notified further down instead.
    if (start == end) start = 0, end = pi->pi_Length;
    ContinueProcessing = 1;
    AddUndoHistEntry(pi, start, end, start, end, kUndoReplace, 46, 1);
    if (!ContinueProcessing) return ResetEditFlags(), 0;
    int32_t index = 0;
    const int32_t count = TrackCount(pi);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t), ++index) {
        const int64_t ch = RangeEditTrack(t)->si_Channels;
        ZeroSamples(RangeEditTrack(t), start * ch, int64_t(end - start) * ch, index, count, channelMode);
    }
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    TouchVipsUsingProject(pi, 0);
    WriteAllPagesForProjekt(pi);
    ResetEditFlags();
    return 1;
}
