/*
 * Copies or cuts the marked range of a wave project into a clip project, and inserts, overwrites,
 * mixes or crossfades that clip back into a wave project. Copy and cut share FillClip, which makes
 * the clip and fills its tracks, ranges and markers. Overwrite, mix and crossfade all go through
 * CombineWithClip and keep the project length. PasteClip grows the project: it moves the tail up,
 * fills the gap through PasteTrackNTimes, and only then updates length, objects, undo, ranges and
 * markers. The long copies share ContinueProcessing; when it goes to 0, the work stops.
 */
#include "edit/Clip.h"

#include <algorithm>
#include <vector>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "edit/Destructive.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr int32_t kTextCopyClip = 21376;
constexpr int32_t kTextCutClip = 21379;
constexpr int32_t kTextCutTail = 21380;
constexpr int32_t kTextPasteMove = 21374;
constexpr int32_t kTextPasteCopy = 21375;

SampleInfo* ClipTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* ClipEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Gives 0 after showing the message, so a refusal is a single return statement.
int32_t Say(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}


// Markers of the clip into the project at p, kept in position order.
void InsertMarkers(ProjektInfo* clip, ProjektInfo* pi, int32_t p) {
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&clip->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* c = CopyPlayListEntry(ClipEntry(n));
        if (!c) continue;
        // Clip markers count from the clip's start. With p = 400 a marker at 20 lands at 420, and
        // its end is set to the same frame.
        c->ple_SourceStart += p;
        c->ple_SourceEnd = c->ple_SourceStart;
        // The search runs from the back to the first entry that does not lie later, so a marker at
        // an equal position goes behind the existing one. A null `after` means the new one belongs
        // at the front.
        ListNode* after = ListLast(&pi->pi_MarkerList);
        while (after && ClipEntry(after)->ple_SourceStart > c->ple_SourceStart) after = ListPrev(after);
        ListInsertAfter(&pi->pi_MarkerList, AsNode(c), after, &pi->pi_Markers);
    }
}

// The clip made and filled from the range; null when stopped or not made.
ProjektInfo* FillClip(ProjektInfo* pi, int32_t start, int32_t end, int32_t textId, bool* stopped) {
    *stopped = false;
    // Null with *stopped still false means that no clip could be made; null with it true means
    // that the filling was broken off.
    ProjektInfo* clip = CreateClipProject(pi, end - start, TrackCount(pi));
    if (!clip) return nullptr;
    ListNode* c = ListFirst(&clip->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c)) {
        // The sample calls count values, not frames: frames [100, 300) of a stereo track are 400
        // values from value 200. The 64-bit channel count keeps these products from overflowing.
        const int64_t ch = ClipTrack(t)->si_Channels;
        // A failed copy is treated like a stopped one, so CopyToClip shows no message for either.
        if (!CopySampleData(ClipTrack(t), ClipTrack(c), start * ch, 0, int64_t(end - start) * ch, textId, 1) ||
            !ContinueProcessing) {
            *stopped = true;
            break;
        }
    }
    {
        // CopyRangeEntries relies on its caller for the list lock; the block releases it before
        // the view and file work.
        ListAccessGuard guard(1);
        CopyRangeEntries(&pi->pi_RangeList, &clip->pi_RangeList, &clip->pi_Ranges, start, end, 0, false);
        CopyRangeEntries(&pi->pi_MarkerList, &clip->pi_MarkerList, &clip->pi_Markers, start, end, 0, true);
    }
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    svc::view::InitProjectView(clip);
    // A partly filled clip is never handed out.
    if (*stopped) {
        CloseProjectDeleteFiles(clip);
        return nullptr;
    }
    WriteAllPagesForProjekt(clip);
    return clip;
}

} // namespace

int32_t CheckClipChannelLayout(ProjektInfo* pi, ProjektInfo* clip) {
    ListNode* c = ListFirst(&clip->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c))
        if ((ClipTrack(t)->si_Channels == 2) != (ClipTrack(c)->si_Channels == 2))
            return Say(21402, "Mono<->Stereo Conflict between Project and Clip!");
    return 1;
}

int32_t CopyToClip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    const int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    // The right edge is clamped against the clamped left one, so a reversed range becomes empty
    // and is refused: length 1000, left 800 and right 300 give 800 to 800.
    const int32_t end = std::clamp(pi->pi_RangeInfo.ri_Right, start, pi->pi_Length);
    if (start == end) return Say(21266, "No range marked!");
    if (pi->pi_SpecialKind == kSpecialClip) return Say(21244, "Cannot copy Clip into Clip");
    ResetEditFlags();
    bool stopped = false;
    ProjektInfo* clip = FillClip(pi, start, end, kTextCopyClip, &stopped);
    ActivateProjekt(pi, 1);
    ResetEditFlags();
    if (!clip && !stopped) return Say(21242, "No Clip available!");
    return 1;
}

int32_t CutToClip(ProjektInfo* pi, int32_t flags) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    const int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    const int32_t end = std::clamp(pi->pi_RangeInfo.ri_Right, start, pi->pi_Length);
    if (start == end) return Say(21266, "No range marked!");
    if (IsWaveRangeUsedByVip(pi, start, end))
        return Say(21396, "This range of the physical project cannot be changed because it is used by VIP objects!");
    if (pi->pi_SpecialKind == kSpecialClip) return Say(21245, "Cannot cut Clip into Clip");
    ResetEditFlags();
    EditProgressMode = 1;
    bool stopped = false;
    ProjektInfo* clip = FillClip(pi, start, end, kTextCutClip, &stopped);
    // The range is deleted only once the clip holds all of it; a stopped copy leaves the project's
    // data in place.
    if (clip) {
        ++pi->pi_EditCount;
        EditProgressActive = 0;
        DeleteRange(pi, kTextCutTail, flags & 3);
    }
    ActivateProjekt(pi, 1);
    ResetEditFlags();
    return 1;
}

int32_t PasteTrackNTimes(ProjektInfo* pi, ProjektInfo* clip, int32_t projectTrack, int32_t clipTrack,
                         int32_t position, int32_t from, int32_t clipLength, int32_t count, int32_t trackIndex) {
    SampleInfo* t = TrackAt(pi, projectTrack);
    SampleInfo* c = TrackAt(clip, clipTrack);
    if (!t || !c) return 0;
    const int64_t ch = t->si_Channels;
    // Covers the span of all copies at once, before the first write. The casts keep count *
    // clipLength from overflowing 32 bits.
    MarkBlocksOverwritten(t, position * ch, (int64_t(position) + int64_t(count) * clipLength) * ch);
    int32_t made = 0;
    for (; made < count && ContinueProcessing; ++made, position += clipLength) {
        // Mind the argument order: CopySampleData takes the source track first, ConvertCopy the
        // target track first.
        const int32_t ok = t->si_Bits == c->si_Bits
                               ? CopySampleData(c, t, from * ch, position * ch, int64_t(clipLength) * ch,
                                                kTextPasteCopy, 0)
                               : ConvertCopy(t, c, from * ch, position * ch, int64_t(clipLength) * ch, trackIndex,
                                             TrackCount(pi));
        if (!ok) break;
    }
    // Fewer than count tells PasteClip that a copy failed or was stopped.
    return made;
}

int32_t PasteClip(ProjektInfo* pi, int32_t count, int32_t redraw, int32_t /*shiftFlags*/) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave || count < 1) return 0;
    ProjektInfo* clip = GetClipProject(1);
    if (!clip) return Say(21242, "No Clip available!");
    if (clip == pi) return Say(21246, "Cannot insert Clip into Clip");
    const int64_t c = clip->pi_Length, d = pi->pi_Length;
    if (c <= 0) return Say(21248, "Clip is empty!");
    // The sum is made in 64 bits; the greatest length let through is 0x78000000 frames.
    if (d + int64_t(count) * c >= 0x78000001LL) return Say(183, "Project length is too large!");
    const int32_t p = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    if (IsWaveRangeUsedByVip(pi, p, p) )
        return Say(21396, "This range of the physical project cannot be changed because it is used by VIP objects!");
    if (!CheckClipChannelLayout(pi, clip)) return 0;
    // The first frame behind the pasted copies, where the old tail goes: p = 400, c = 100 and
    // count = 2 give 600.
    const int64_t h = p + int64_t(count) * c;
    if (!ResizeProject(pi, d + int64_t(count) * c)) return 0;
    pi->pi_Length = int32_t(d);  // the tracks are grown; the length follows once the data are in
    ResetEditFlags();
    // The values moved so far, one entry per track in track order. A track that was not reached
    // has no entry, so the way back leaves it alone.
    std::vector<int64_t> moved;
    bool stopped = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !stopped; t = ListNext(t)) {
        SampleInfo* si = ClipTrack(t);
        const int64_t ch = si->si_Channels;
        EditProgressActive = 1, EditProgressMode = 1;
        // Every tail [p, d) has to be out of the way before clip data is written, because the gap
        // is where the tail's source lies.
        const int32_t ok = MoveSampleData(si, si, p * ch, h * ch, (d - p) * ch, kTextPasteMove, 1);
        // Noted before the result is tested, so that a move stopped halfway is taken back too.
        moved.push_back(EditValuesDone);
        if (!ok || !ContinueProcessing) stopped = true;
    }
    int32_t index = 0;
    const int32_t clipTracks = TrackCount(clip);
    // A project with more tracks than the clip takes the clip tracks in turn: two clip tracks fill
    // five tracks as 0, 1, 0, 1, 0.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !stopped; t = ListNext(t), ++index)
        if (PasteTrackNTimes(pi, clip, index, index % clipTracks, p, 0, int32_t(c), count, index) < count)
            stopped = true;
    if (stopped) {
        // A backward move keeps its unread source and holds what it read above: the moved
        // part comes back down and the tracks their old length.
        ContinueProcessing = 1;
        EditProgressActive = 0;
        size_t i = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && i < moved.size(); t = ListNext(t), ++i) {
            SampleInfo* si = ClipTrack(t);
            const int64_t ch = si->si_Channels;
            // The end of the moved tail. In mono, d = 1000, p = 400 and h = 600 give 1200; if 250
            // values had moved, they lie in [950, 1200) and go down by 200 to [750, 1000), where
            // they came from.
            const int64_t top = h * ch + (d - p) * ch;
            CopySampleData(si, si, top - moved[i], top - moved[i] - (h - p) * ch, moved[i], 0, 0);
        }
        // Shrinking has to wait until the data is back, since the moved part may lie beyond the
        // old length.
        ResizeAllTracks(pi, d);
        pi->pi_Length = int32_t(d);
        ResetEditFlags();
        if (redraw) svc::view::RedrawProject(pi);
        return 0;
    }
    ShiftObjectSourcesOfWave(pi, p, int32_t(h), 0);
    pi->pi_Length = int32_t(d + int64_t(count) * c);
    ContinueProcessing = 1;
    AddUndoHistEntry(pi, p, h, p, h, kUndoInsert, 41, 0);
    pi->pi_RangeInfo.ri_Right = int32_t(h);
    ShiftRangesAndMarkers(pi, d, p, int32_t(h), kShiftInsert, 0, 1, 1);
    // Comes after the shift, so that the project's own markers have made room and the new ones are
    // not shifted with them. The clip's markers go in once, at the first copy, whatever count is.
    InsertMarkers(clip, pi, p);
    ++pi->pi_EditCount;
    if (redraw) svc::view::RedrawProject(pi);
    ResetEditFlags();
    return 1;
}

void CopyRangeEntries(ListHeader* list, ListHeader* to, int32_t* count, int32_t from, int32_t end, int32_t offset,
                      bool markers) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        const PlayListEntry* e = ClipEntry(n);
        // A range must lie wholly inside, a marker only by its position. With from = 100 and end =
        // 200 a range 120 to 180 is taken and 150 to 250 is not; a marker at 100 is taken and one
        // at 200 is not.
        const bool inside = markers ? e->ple_SourceStart >= from && e->ple_SourceStart < end
                                    : e->ple_SourceStart >= from && e->ple_SourceEnd <= end;
        if (!inside) continue;
        PlayListEntry* c = CopyPlayListEntry(e);
        if (!c) continue;
        // With from = 100 and offset = 0 the range 120 to 180 becomes 20 to 80.
        c->ple_SourceStart += offset - from;
        c->ple_SourceEnd += offset - from;
        ListNode* after = ListLast(to);
        while (after && ClipEntry(after)->ple_SourceStart > c->ple_SourceStart) after = ListPrev(after);
        ListInsertAfter(to, AsNode(c), after, count);
    }
}

namespace {

enum class Combine { Overwrite, Mix, Crossfade };

// The clip over [b, b + a) frames of every track, clip tracks taken in turn.
int32_t CombineWithClip(ProjektInfo* pi, Combine how, int32_t tempStart, int32_t tempEnd) {
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    ProjektInfo* clip = GetClipProject(1);
    if (!clip) return Say(21242, "No Clip available!");
    if (clip == pi) {
        if (how == Combine::Overwrite) return Say(21249, "Cannot overwrite Clip with Clip");
        if (how == Combine::Mix) return Say(21251, "Cannot mix Clip with Clip");
        return Say(21253, "Cannot crossfade Clip with Clip");
    }
    if (clip->pi_Length <= 0) return Say(21248, "Clip is empty!");
    SampleInfo* first = FirstTrack(pi);
    SampleInfo* clipFirst = FirstTrack(clip);
    if (!first || !clipFirst) return 0;
    const int32_t cursor = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    // b is the first frame, a the number of frames. Overwrite and mix stop at the project's end:
    // cursor 9000 of 10000 frames and a clip of 2000 leave a = 1000.
    int64_t b = cursor, a = std::min<int64_t>(clip->pi_Length, pi->pi_Length - int64_t(cursor));
    if (how == Combine::Crossfade) {
        // The crossfade needs room for the whole clip before the cursor: cursor 5000 and a clip of
        // 2000 give [3000, 5000), while cursor 1500 is refused.
        a = clip->pi_Length;
        b = int64_t(cursor) - a;
        if (b < 0) return Say(21241, "Clip to big!");
    }
    // Mix and crossfade work on both sets of values without a conversion; overwrite can convert
    // track by track below.
    if (how != Combine::Overwrite && first->si_Bits != clipFirst->si_Bits)
        return Say(21252, "Project and Clip have different bit-resolutions!");
    if (!CheckClipChannelLayout(pi, clip) || a <= 0) return 0;
    ContinueProcessing = 1;
    if (how == Combine::Crossfade) {
        // The temporary range is in place only while the undo step is taken; the project's own
        // range is back before any sample changes.
        const MarkedRange kept = pi->pi_RangeInfo;
        pi->pi_RangeInfo.ri_Left = tempStart, pi->pi_RangeInfo.ri_Right = tempEnd;
        AddUndoHistEntry(pi, b, b + a, b, b + a, kUndoReplace, 57, 1);
        pi->pi_RangeInfo = kept;
    } else {
        AddUndoHistEntry(pi, b, b + a, b, b + a, kUndoReplace, how == Combine::Mix ? 56 : 43, 1);
    }
    // Stopped during the undo step: leave before the first sample is written.
    if (!ContinueProcessing) return 0;
    const int32_t clipTracks = TrackCount(clip);
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = ClipTrack(t);
        SampleInfo* from = TrackAt(clip, index % clipTracks);
        if (!from) break;
        const int64_t ch = si->si_Channels;
        switch (how) {
            case Combine::Overwrite:
                if (si->si_Bits == from->si_Bits) CopySampleData(from, si, 0, b * ch, a * ch, 21303, 1);
                else ConvertCopy(si, from, 0, b * ch, a * ch, index, TrackCount(pi));
                break;
            case Combine::Mix: MixSampleInto(from, si, 0, b * ch, a * ch); break;
            case Combine::Crossfade: CrossfadeSampleInto(from, si, 0, b * ch, a * ch); break;
        }
        if (!ContinueProcessing) break;
    }
    ResetEditFlags();
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    return 1;
}

}  // namespace

int32_t OverwriteWithClip(ProjektInfo* pi) { return CombineWithClip(pi, Combine::Overwrite, 0, 0); }
int32_t MixWithClip(ProjektInfo* pi) { return CombineWithClip(pi, Combine::Mix, 0, 0); }
int32_t CrossfadeWithClip(ProjektInfo* pi, int32_t tempStart, int32_t tempEnd) {
    return CombineWithClip(pi, Combine::Crossfade, tempStart, tempEnd);
}
