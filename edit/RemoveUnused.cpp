/*
 * Shrinks wave projects to the parts that VIP objects play, either in place or into a new project
 * that the objects then play instead. Each playing object leaves a start and an end mark on its
 * track; the marks are united over all tracks and merged into separate regions, which are then
 * packed together from frame 0. The objects are shifted using the same marks, so the marks must
 * stay until that is done and be freed afterwards. The module variables carry whether a copy may
 * be stopped and whether a stop was asked for during a move in place. Halving the sample data of a
 * VIP shares the walk over the objects.
 */
#include "edit/RemoveUnused.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/Progress.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/EngineService.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Destructive.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "engine/render/TrackRouting.h"
#include "platform/base/File.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/ProjectCopy.h"
#include "project/SpecialProjects.h"
#include "engine/playback/Transport.h"

namespace {

constexpr int32_t kRemoveUnusedTextCutting = 21303;
constexpr int32_t kTextCopyProject = 21371;
constexpr uint32_t kExcludedBit31 = 0x80000000u;
// Set while the regions go into a new project: Escape may stop that copy (the copy is then
// dropped), never a compaction in place, which would leave the project half moved.
int32_t g_pollEscape = 0;
// An abort request (the progress window's button) that came during a move in place: the move
// finishes, and the request holds again once the project is done.
int32_t g_stopRequested = 0;

// A region moved towards the start of its own track. A move stopped half way would leave the
// project neither old nor new, so a stop request only ends it once it is complete.
bool MoveInPlace(SampleInfo* channel, int64_t from, int64_t to, int64_t count) {
    // CopySampleData is restarted from where it stopped, which works because the target lies below
    // the source and the unread rest is still intact. If 300 of 1000 values were done, the next
    // call copies 700 from from + 300.
    int64_t done = 0;
    for (int32_t idle = 0; idle < 1000;) {
        if (CopySampleData(channel, channel, from + done, to + done, count - done, kRemoveUnusedTextCutting, 0)) return true;
        if (ContinueProcessing) return false;  // a cursor failed, not a stop
        g_stopRequested = 1;
        // Progress resets the counter, so only 1000 restarts in a row without a single value moved
        // make the function give up.
        idle = EditValuesDone > 0 ? 0 : idle + 1;
        done += EditValuesDone;
        ContinueProcessing = 1;
    }
    return false;
}

SampleInfo* Track(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The stretched (source-sample) span an object reads, loops included.
void StretchedSpan(const PlayListEntry* o, int64_t* start, int64_t* end) {
    *start = o->ple_StretchStart;
    *end = o->ple_StretchEnd;
    // A looped object is taken from the earlier of its start and its loop start up to the loop
    // end: a start of 500 with a loop over 300 to 900 gives 300 to 900.
    if (o->ple_Flags & kPleLoop) {
        *start = std::min<int64_t>(*start, o->ple_StretchLoopStart);
        *end = o->ple_StretchLoopEnd;
    }
}

// A mark is a play list entry of no length whose flag tells whether a region starts or ends there.
// Returns false when no entry could be created.
bool AddMark(SampleInfo* channel, int64_t position, uint32_t flag) {
    PlayListEntry* m = CreatePlayListEntry("REMOVEUNUSED", __LINE__);
    if (!m) return false;
    m->ple_SourceStart = m->ple_SourceEnd = int32_t(position);
    m->ple_Flags = flag;
    InsertRegionMark(m, channel);
    return true;
}

void CopyMarks(SampleInfo* from, SampleInfo* to) {
    // The marks go in one by one by position, so the target list stays sorted even if it already
    // holds marks of its own.
    for (ListNode* n = ListFirst(&from->si_UsedParts); n; n = ListNext(n))
        AddMark(to, Entry(n)->ple_SourceStart, Entry(n)->ple_Flags);
}

// Open VIPs outside the wave-view mode count the change.
void ForEachObjectOf(ProjektInfo* project, void (*fn)(PlayListEntry*), std::vector<ProjektInfo*>* changed) {
    if (!Global) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        bool any = false;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&Track(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = Entry(o);
                // Objects without a track, or whose track has no users, are passed over and do not
                // make their VIP count as changed.
                if (e->ple_PI != project || !e->ple_SI || e->ple_SI->si_Users <= 0) continue;
                fn(e);
                any = true;
            }
        if (any && changed) changed->push_back(vip);
    }
}

// The file-backed tracks' read-only state while the removal writes them.
struct WritableFiles {
    // Lifts the read-only state for as long as the object lives and restores it in the destructor.
    // Tracks are matched by their order, so none may be added or removed in between.
    ProjektInfo* pi;
    std::vector<uint32_t> readOnly;
    uint32_t state;
    explicit WritableFiles(ProjektInfo* p) : pi(p), state(p->pi_State & (kPsReadOnlySources | kPsReaderNotWritable)) {
        // Without read-only sources neither the constructor nor the destructor does anything.
        if (!(state & kPsReadOnlySources)) return;
        pi->pi_State &= ~(kPsReadOnlySources | kPsReaderNotWritable);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            readOnly.push_back(Track(t)->si_Flags & kTfReadOnly);
            Track(t)->si_Flags &= ~kTfReadOnly;
            // The file is reopened after the flag has changed, so that the new access mode applies
            // to it; the destructor does the same on the way back.
            ReOpenSampleFile(Track(t));
        }
    }
    ~WritableFiles() {
        if (!(state & kPsReadOnlySources)) return;
        // Pending pages must reach the files before the tracks turn read-only again.
        WriteAllPagesForProjekt(pi);
        size_t i = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i) {
            Track(t)->si_Flags |= i < readOnly.size() ? readOnly[i] : 0;
            ReOpenSampleFile(Track(t));
        }
        pi->pi_State |= state;
    }
};

// The regions of every object that plays the project, united over all tracks and merged.
void CollectUnitedMarks(ProjektInfo* pi) {
    // The first track gathers the marks of all the others and then hands the full set back to
    // them. An object on one track over 100 to 200 and one on another over 150 to 400 thus give
    // every track the region 100 to 400, margins aside. The project must have a track, and old
    // marks must have been freed before.
    ForObjectsOfChannels(pi, kRegionAddMarks, 1);
    SampleInfo* first = FirstTrack(pi);
    for (ListNode* t = ListNext(AsNode(first)); t; t = ListNext(t)) CopyMarks(Track(t), first);
    for (ListNode* t = ListNext(AsNode(first)); t; t = ListNext(t)) {
        FreeRegionMarks(Track(t));
        CopyMarks(first, Track(t));
    }
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) MergeRegionMarks(Track(t));
}

} // namespace

// Frames kept on both sides of what an object plays; a negative setting counts as 0.
int32_t RemoveUnusedMargin() { return std::max(0, GetSettingInt("Factors", "AddSamplesForRemoveUnused", 22050)); }

// True also for null, for a project without tracks and for anything but a wave project, so callers
// may go on with the first track when this returns false.
bool IsExcludedFromRemoval(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first || pi->pi_Kind != kProjektWave) return true;
    const uint32_t kind = first->si_Format & 0xF;
    if (kind == kSdkRam || kind == kSdkMidi) return true;
    if ((first->si_Format & kSfReader) || (first->si_Extension && first->si_Extension->sie_Reader)) return true;
    // These flags belong to the project rather than its format; RemoveUnusedForAll and
    // RemoveUnusedCommand clear kPfUnusedSamples before the options are asked.
    return (pi->pi_Flags & (kPfUnusedSamples | kExcludedBit31)) != 0;
}

// Searches from the end of the list and stops at the first mark that is not behind the new one, so
// marks at equal positions stay in the order they were inserted. MergeRegionMarks relies on this
// sorting.
void InsertRegionMark(PlayListEntry* mark, SampleInfo* channel) {
    ListAccessGuard guard(1);
    ListNode* after = ListLast(&channel->si_UsedParts);
    while (after && Entry(after)->ple_SourceStart > mark->ple_SourceStart) after = ListPrev(after);
    ListInsertAfter(&channel->si_UsedParts, AsNode(mark), after, &channel->si_UsedPartCount);
}

void AddObjectRegion(PlayListEntry* object) {
    SampleInfo* channel = object ? object->ple_SI : nullptr;
    if (!channel) return;
    int64_t a = 0, b = 0;
    StretchedSpan(object, &a, &b);
    const int64_t margin = RemoveUnusedMargin();
    // The region is clamped to the project. With a margin of 22050, an object over 10000 to 50000
    // in a project of 60000 frames gives 0 to 60000. Without a project there is no upper limit to
    // apply.
    const int64_t length = object->ple_PI ? object->ple_PI->pi_Length : b + margin;
    AddMark(channel, std::max<int64_t>(0, a - margin), kRegionStart);
    AddMark(channel, std::min<int64_t>(length, b + margin), kRegionEnd);
}

void FreeRegionMarks(SampleInfo* channel) {
    ListAccessGuard guard(1);
    FreePlayList(&channel->si_UsedParts, &channel->si_UsedPartCount);
}

// First b receives the marks of a, then a is emptied and refilled from b, so that both hold the
// same set without doubles.
void UniteStereoRegions(SampleInfo* a, SampleInfo* b) {
    CopyMarks(a, b);
    FreeRegionMarks(a);
    CopyMarks(b, a);
}

void MergeRegionMarks(SampleInfo* channel) {
    ListAccessGuard guard(1);
    // Counts how many regions are open and keeps just the outermost marks. Starts at 0 and 50 with
    // ends at 100 and 200 leave a start at 0 and an end at 200: the second start finds the depth
    // at 1 and the first end finds it at 2, so both are dropped.
    int32_t depth = 0;
    for (ListNode* n = ListFirst(&channel->si_UsedParts); n;) {
        ListNode* next = ListNext(n);
        const uint32_t flag = Entry(n)->ple_Flags;
        bool drop = false;
        if (flag & kRegionStart) drop = depth++ > 0;
        else if (flag & kRegionEnd) drop = depth-- >= 2;
        if (drop) {
            ListUnlink(n, &channel->si_UsedPartCount);
            FreePlayListEntry(Entry(n));
        }
        n = next;
    }
}

// Packs the marked regions of one track together and returns the frames they fill. Without marks
// the full project length is returned and nothing is copied; 0 with marks present means a failed
// or stopped copy. The marks must be sorted and merged, so that starts and ends alternate.
int64_t CompactChannel(ProjektInfo* project, ProjektInfo* target, SampleInfo* channel, SampleInfo* targetChannel) {
    if (!ListFirst(&channel->si_UsedParts)) return project->pi_Length;
    // Views, ranges and markers exist once per project, so they are shifted along with the first
    // track only; doing it for each track would shift them repeatedly.
    const bool moveViews = channel == FirstTrack(project);
    const int64_t ch = std::max(channel->si_Channels, 1);
    // c is the end of the last region, s the frames dropped so far and b the start of the current
    // region. Regions of 100 to 200 and 500 to 700 give s = 100 and a target of 0, then s = 400
    // and a target of 100, with 300 frames used.
    int64_t c = 0, s = 0, b = 0, used = 0;
    for (ListNode* n = ListFirst(&channel->si_UsedParts); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (m->ple_Flags & kRegionStart) {
            b = m->ple_SourceStart;
            const int64_t d = b - c;
            s += d;
            // The gap is given in positions that already lack the earlier gaps. For regions 100 to
            // 200 and 500 to 700 the shifts remove 0 to 100 and then 100 to 400, which is where
            // the old 200 to 500 lies by then.
            if (moveViews && d > 0)
                ShiftRangesAndMarkers(target, target->pi_Length, int32_t(b - s), int32_t(b - s + d), kShiftRemove, 0,
                                      1, 1);
        } else if (m->ple_Flags & kRegionEnd) {
            const int64_t e = m->ple_SourceStart;
            used += e - b;
            // A copy into another track also has to write a region that keeps its position. In
            // place, a region with nothing dropped in front of it is already where it belongs and
            // is skipped.
            if (targetChannel != channel) {
                if (!CopySampleData(channel, targetChannel, b * ch, (b - s) * ch, (e - b) * ch, kTextCopyProject,
                                    g_pollEscape))
                    return 0;
            } else if (s > 0 && !MoveInPlace(channel, b * ch, (b - s) * ch, (e - b) * ch)) {
                return 0;
            }
            c = e;
        }
    }
    return used;
}

void ShiftObjectSourceAfterCompaction(PlayListEntry* object) {
    SampleInfo* channel = object ? object->ple_SI : nullptr;
    if (!channel) return;
    // The marks are in stretched positions while the object's source and loop fields are not, so
    // each mark is divided by this factor before the gaps are added up.
    const double factor = ObjectStretchDivisor(object);
    double a = 0;
    int64_t g = 0;
    for (ListNode* n = ListFirst(&channel->si_UsedParts); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        // Only gaps in front of the object move it. With a factor of 1, regions 100 to 200 and 500
        // to 700 and a stretched start of 500, the gaps are 100 and 300, so the source moves down
        // by 400, matching CompactChannel.
        if (m->ple_SourceStart > object->ple_StretchStart) break;
        if (m->ple_Flags & kRegionStart) g += int64_t(m->ple_SourceStart / factor) - int64_t(a);
        else if (m->ple_Flags & kRegionEnd) a = m->ple_SourceStart / factor;
    }
    if (g == 0) return;
    object->ple_SourceStart -= int32_t(g);
    object->ple_SourceEnd -= int32_t(g);
    if (object->ple_Flags & kPleLoop) object->ple_LoopStart -= int32_t(g), object->ple_LoopEnd -= int32_t(g);
    ObjectChanged(object, 0x33, 0x20000);
    UpdateObjectStretch(object);
}

void HalveObject(PlayListEntry* o) {
    if (!o) return;
    // Source, timeline, fade and loop positions are halved together, so the object keeps its
    // proportions; odd values are rounded towards zero, so 7 becomes 3.
    for (int32_t* v : {&o->ple_SourceStart, &o->ple_SourceEnd, &o->ple_StartZeit, &o->ple_EndZeit, &o->ple_AltEnd,
                       &o->ple_HotSpot, &o->ple_FadeIn, &o->ple_FadeOut, &o->ple_LoopStart, &o->ple_LoopEnd})
        *v /= 2;
    ObjectChanged(o, 0x33, 0x20000);
    UpdateObjectStretch(o);
}

void ForObjectsOfChannels(ProjektInfo* project, int32_t action, int32_t keepUndo) {
    std::vector<ProjektInfo*> changed;
    switch (action) {
        // Adding marks changes no object, so it returns before the edit counts and undo lists of
        // the VIPs are touched.
        case kRegionAddMarks: ForEachObjectOf(project, AddObjectRegion, nullptr); return;
        case kRegionShiftSources: ForEachObjectOf(project, ShiftObjectSourceAfterCompaction, &changed); break;
        case kRegionHalve: ForEachObjectOf(project, HalveObject, &changed); break;
        default: return;
    }
    for (ProjektInfo* vip : changed) {
        if (!(vip->pi_State & kPsVipView)) ++vip->pi_EditCount;
        // With keepUndo the edit is counted, but the undo list stays and no redraw takes place
        // here.
        if (keepUndo) continue;
        // The copies hold the old source positions: a fresh copy of the new state is the base.
        ClearUndoList(vip, 1, 0);
        CreateUndoProjekt(vip, 0, 1, 0);
        svc::view::RedrawProject(vip);
    }
}

int64_t ComputeRemovableLength(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return 0;
    CollectUnitedMarks(pi);
    // Without marks the whole project counts as used, so a project that no object plays reports 0
    // removable frames. Otherwise a length of 1000 with regions 100 to 200 and 500 to 700 gives
    // 300 used and 700 removable.
    int64_t used = pi->pi_Length, b = 0;
    if (ListFirst(&first->si_UsedParts)) {
        used = 0;
        for (ListNode* n = ListFirst(&first->si_UsedParts); n; n = ListNext(n)) {
            const PlayListEntry* m = Entry(n);
            if (m->ple_Flags & kRegionStart) b = m->ple_SourceStart;
            else used += m->ple_SourceStart - b;
        }
    }
    // The marks served the calculation only; left behind, they would be added to the regions of
    // the next run.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) FreeRegionMarks(Track(t));
    return std::max<int64_t>(0, pi->pi_Length - used);
}

int32_t RemoveUnusedInPlace(ProjektInfo* pi) {
    // An excluded project counts as done, not as failed.
    if (IsExcludedFromRemoval(pi)) return 1;
    int32_t ok = 1;
    {
        // Lives to the end of this block, so the pages are written and the read-only state is back
        // before the flush below.
        WritableFiles files(pi);
        // All channels get every region, so the tracks stay aligned.
        CollectUnitedMarks(pi);
        SampleInfo* first = FirstTrack(pi);
        g_stopRequested = 0;
        if (ListFirst(&first->si_UsedParts)) {
            const int32_t saved = ContinueProcessing;
            // A stop left over from earlier would otherwise be taken for a request during the
            // first move.
            ContinueProcessing = 1;
            const int64_t old = pi->pi_Length;
            int64_t used = 0;
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ok; t = ListNext(t)) {
                const int64_t u = CompactChannel(pi, pi, Track(t), Track(t));
                // A track with marks that reports no used frames has failed. The loop ends there,
                // and neither length nor objects are changed, because the steps below run only on
                // success.
                if (u == 0 && ListFirst(&Track(t)->si_UsedParts)) ok = 0;
                used = std::max(used, u);
            }
            // A stop request swallowed by MoveInPlace is put back here, which ends the loop over
            // the projects in RemoveUnusedForAll; without one, the caller's value returns.
            ContinueProcessing = g_stopRequested ? 0 : saved;
            if (ok) {
                // Markers and ranges behind the last region go with the tail.
                if (used < old) ShiftRangesAndMarkers(pi, pi->pi_Length, int32_t(used), int32_t(old), kShiftRemove, 0, 1, 1);
                // The tail is cut only after every track has been packed, since up to then the
                // tracks still hold regions behind the new end.
                ResizeProject(pi, used);
                pi->pi_Length = int32_t(used);
                // Runs while the marks still exist, because each object works out its shift from
                // them.
                ForObjectsOfChannels(pi, kRegionShiftSources, 0);
                ClearUndoHistory(pi);
            }
        }
        // Runs after a failure as well, so no marks survive and each pane shows the whole project
        // at whatever length it now has.
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            FreeRegionMarks(Track(t));
            for (int32_t p = 0; p < 3; ++p) {
                Track(t)->si_Panes[p].pv_VisibleStart = 0;
                Track(t)->si_Panes[p].pv_VisibleEnd = pi->pi_Length;
            }
        }
        KeepViewsInLength(pi);
        WriteAllPagesForProjekt(pi);
    }
    svc::windows::FlushHdWaveProject(pi);
    ++pi->pi_EditCount;
    svc::windows::UpdateProjectTitle(pi);
    svc::view::RedrawProject(pi);
    return ok;
}

int32_t RemoveUnusedForAll() {
    if (!Global) return 0;
    // Exclusions from an earlier run are cleared, so that just those set with the options below
    // apply.
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        FromNode<ProjektInfo>(n)->pi_Flags &= ~kPfUnusedSamples;
    if (!svc::objecteditor::RunRemoveUnusedOptions(nullptr)) return 0;
    ContinueProcessing = 1;
    std::vector<ProjektInfo*> projects;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) projects.push_back(FromNode<ProjektInfo>(n));
    // The abort button of the progress window stops the run after the current project.
    for (size_t i = 0; i < projects.size() && ContinueProcessing; ++i) {
        ProjektInfo* pi = projects[i];
        // Special projects are left out here, since IsExcludedFromRemoval does not test for them.
        if (pi->pi_SpecialKind != 0 || IsExcludedFromRemoval(pi)) continue;
        char path[kMaxPath];
        if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) path[0] = 0;
        svc::dialogs::ShowAbortProgress(path, float(i) / float(projects.size()));
        // Showing the progress can itself report the abort, so the flag is tested again before
        // this project is touched.
        if (!ContinueProcessing) break;
        RemoveUnusedInPlace(pi);
    }
    svc::dialogs::CloseAbortProgress();
    // An abort ends this run only; the flag is set again so that later work does not start out as
    // stopped. An aborted run still returns 1.
    ContinueProcessing = 1;
    return 1;
}

namespace {

// The copies of the projects saved before no longer fit their objects: the user hears it first.
bool WarnBeforeRemoval() {
    const char* text = GetResString(676, "Remove unused Samples finished.\n\nPlease save your project first !\n"
                                         "All previous copies of these project are invalid.");
    return ShowMessage(text, kMbOkCancel) != kIdCancel;
}

} // namespace

int32_t RemoveUnusedCommand(ProjektInfo* pi) {
    if (!pi) return 0;
    // Playback ends before any sample data is moved.
    StopPlay(0);
    if (pi->pi_Kind == kProjektWave) {
        pi->pi_Flags &= ~kPfUnusedSamples;
        // The exclusion is tested a second time because the flags may have changed while the
        // options were open.
        if (IsExcludedFromRemoval(pi) || !svc::objecteditor::RunRemoveUnusedOptions(pi) || IsExcludedFromRemoval(pi))
            return 0;
        if (!WarnBeforeRemoval()) return 0;
        return RemoveUnusedInPlace(pi);
    }
    if (pi->pi_Kind != kProjektVip) return 0;
    // A VIP has no sample data of its own to pack, so this runs over all open wave projects, not
    // just those the VIP plays.
    if (!WarnBeforeRemoval()) return 0;
    if (!RemoveUnusedForAll()) return 0;
    ++pi->pi_EditCount;
    svc::windows::UpdateProjectTitle(pi);
    return 1;
}

int32_t HalveVipSampleData(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != kProjektVip || !Global) return 0;
    if (!svc::objecteditor::AskHalveSampleData(vip)) return 0;
    std::vector<ProjektInfo*> waves;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* wave = FromNode<ProjektInfo>(n);
        if (wave->pi_Kind == kProjektWave && wave->pi_SpecialKind == 0 && VipUsesProject(vip, wave))
            waves.push_back(wave);
    }
    for (ProjektInfo* wave : waves) {
        // The objects are halved only after their wave has been, so that their source positions
        // fit the data they play.
        if (!HalveWaveSampleData(wave)) continue;
        ForObjectsOfChannels(wave, kRegionHalve, 0);
    }
    const int64_t old = vip->pi_Length;
    vip->pi_Length /= 2;
    // Halving the rate along with the length keeps the playing time: 960000 frames at 96000 and
    // 480000 at 48000 both last 10 seconds.
    SetProjectSampleRate(vip, vip->pi_Rate / 2);
    ShiftRangesAndMarkers(vip, old, 0, 0, kShiftHalve, 0.5, 1, 1);
    HalveEnvelopePositions(vip);
    // The marked range is not part of what ShiftRangesAndMarkers changes, so it is halved
    // separately.
    vip->pi_RangeInfo.ri_Left /= 2, vip->pi_RangeInfo.ri_Right /= 2;
    KeepViewsInLength(vip);
    ++vip->pi_EditCount;
    svc::windows::UpdateProjectTitle(vip);
    svc::view::RedrawProject(vip);
    return 1;
}

namespace {

constexpr uint32_t kNoWindowFlag = 0x800;  // ProgramStateFlags: the copy gets no window

// On failure the entries copied so far stay in the target list; the caller then discards the whole
// new project.
bool CopyEntryList(ListHeader* from, ListHeader* to, int32_t* count) {
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(from); n; n = ListNext(n)) {
        PlayListEntry* c = CopyPlayListEntry(Entry(n));
        if (!c) return false;
        ListPushBack(to, AsNode(c), count);
    }
    return true;
}

int32_t IndexOfTrack(ProjektInfo* pi, SampleInfo* si) {
    int32_t i = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++i)
        if (Track(t) == si) return i;
    return -1;
}

bool IsExcludedKind(ProjektInfo* pi) {
    // The same format tests as in IsExcludedFromRemoval without the project flags: writing a new
    // file leaves this project's sample data as it is.
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first || pi->pi_Kind != kProjektWave) return true;
    const uint32_t kind = first->si_Format & 0xF;
    return kind == kSdkRam || kind == kSdkMidi || (first->si_Format & kSfReader) ||
           (first->si_Extension && first->si_Extension->sie_Reader);
}

// No file of the copy may be one that exists (the project's own above all) or belong to an
// open project.
bool IsFreeTarget(ProjektInfo* pi, const NewProjectParams* np, const char* hdp) {
    // Needs np_SourcePath filled in before the call.
    if (plat::FileExists(hdp) || plat::FileExists(np->np_SourcePath)) return false;
    if (FindProjectInLists(np->np_Name, 3, 0, np->np_Folder)) return false;
    for (int32_t t = 0; t < np->np_Tracks; ++t) {
        char path[kMaxPath];
        // A sample file name that cannot be formed counts as taken, whereas a missing peak file
        // name is no obstacle.
        if (!MakeSampleFileName(np->np_Folder, np->np_Name, t, path, np->np_Format, np->np_Tracks, pi->pi_TrackExt,
                                nullptr) ||
            plat::FileExists(path))
            return false;
        if (MakePeakFileName(np->np_Folder, np->np_Name, t, path, np->np_Format) && plat::FileExists(path)) return false;
    }
    return true;
}

// The made project with all its files, when it is not to stay.
void RemoveUnusedDiscardCopy(ProjektInfo* copy) {
    char hdp[kMaxPath];
    // The path is put together before DeleteProjekt, because the folder and name cannot be read
    // from the project afterwards.
    const bool haveHdp = JoinPath(copy->pi_Folder, copy->pi_Name, hdp) && SetExtHDP(hdp, 1);
    copy->pi_Flags |= kPfDeleteSampleFiles;
    DeleteProjekt(copy);
    if (haveHdp) plat::DeleteFile(hdp);
}

// The objects that play the old project's tracks play the same tracks of the new one.
void RetargetObjects(ProjektInfo* from, ProjektInfo* to) {
    if (!Global) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        bool any = false;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&Track(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = Entry(o);
                if (e->ple_PI != from) continue;
                // Tracks are matched by index; an object whose track has no counterpart stays with
                // the old project.
                SampleInfo* target = TrackAt(to, IndexOfTrack(from, e->ple_SI));
                if (!target) continue;
                // The lock moves with the object: the old track is released and the new one
                // locked, so the user count of each follows the objects that play it.
                UnLockSample(e->ple_SI);
                e->ple_SI = LockSample(target);
                e->ple_PI = to;
                ObjectChanged(e, 0x33, 0x20000);
                any = true;
            }
        if (any) {
            if (!(vip->pi_State & kPsVipView)) ++vip->pi_EditCount;
            svc::view::RedrawProject(vip);
        }
    }
}

// The regions of every channel into the copy's channels; the largest used length, -1 when a
// copy failed or was stopped.
int64_t CompactInto(ProjektInfo* pi, ProjektInfo* copy) {
    // Takes the marks from the old project's tracks, which CollectUnitedMarks must have prepared;
    // the copy's tracks carry none.
    int64_t used = 0;
    for (int32_t t = 0; t < TrackCount(pi); ++t) {
        SampleInfo* from = TrackAt(pi, t);
        SampleInfo* to = TrackAt(copy, t);
        if (!from || !to) return -1;
        if (!ListFirst(&from->si_UsedParts)) {
            // No object plays the project: the copy keeps all of it.
            if (!CopySampleData(from, to, 0, 0, int64_t(pi->pi_Length) * std::max(from->si_Channels, 1),
                                kTextCopyProject, g_pollEscape))
                return -1;
            used = std::max<int64_t>(used, pi->pi_Length);
            continue;
        }
        const int64_t u = CompactChannel(pi, copy, from, to);
        // The flag is tested too, because a stop has to discard the copy even if the track
        // returned a length.
        if (u == 0 || !ContinueProcessing) return -1;
        used = std::max(used, u);
    }
    return used;
}

} // namespace

int32_t RemoveUnusedToNewFile(ProjektInfo* pi, const char* path) {
    if (IsExcludedKind(pi) || !path || !*path) return 0;
    SampleInfo* first = FirstTrack(pi);
    char target[kMaxPath], folder[kMaxPath], name[kMaxPath], ext[kMaxPath];
    // A path too long for the buffer is refused rather than cut, since a shortened path would name
    // another file.
    if (std::snprintf(target, sizeof target, "%s", path) >= int32_t(sizeof target) || !SetExtHDP(target, 1)) return 0;
    SplitPath(target, nullptr, folder, name, ext);
    std::strncat(name, ext, sizeof name - std::strlen(name) - 1);
    NewProjectParams np{};
    // The copy starts at the full old length, since the used length is known only after the
    // regions are copied; it is cut further down.
    np.np_Length = pi->pi_Length;
    np.np_Bits = first->si_Bits;
    np.np_Format = first->si_Format & 0x7FFFFF & ~uint32_t(kSfFileExists);
    np.np_Tracks = TrackCount(pi);
    np.np_Rate = pi->pi_Rate;
    np.np_Tempo = pi->pi_Tempo;
    np.np_TicksPerBeat = pi->pi_TicksPerBeat;
    np.np_Kind = kProjektWave;
    np.np_Name = name;
    np.np_Folder = folder;
    // The sample path has to be filled in first, because IsFreeTarget checks it. A refusal at this
    // point has created nothing.
    if (!CopySampleFileName(pi, target, np.np_SourcePath) || !IsFreeTarget(pi, &np, target)) return 0;

    // Set just around the call, so that projects opened later get their windows again.
    ProgramStateFlags |= kNoWindowFlag;
    ProjektInfo* copy = svc::windows::NewDocument(&np, 0);
    ProgramStateFlags &= ~kNoWindowFlag;
    if (!copy || copy == pi) return 0;
    // Ranges and markers are copied at their old positions and must be in place before
    // CompactInto, which shifts them as it closes the gaps.
    bool ok = TrackCount(copy) == TrackCount(pi) && CopyEntryList(&pi->pi_RangeList, &copy->pi_RangeList, &copy->pi_Ranges) &&
              CopyEntryList(&pi->pi_MarkerList, &copy->pi_MarkerList, &copy->pi_Markers);
    for (int32_t t = 0; ok && t < TrackCount(pi); ++t) {
        SampleInfo* from = TrackAt(pi, t);
        SampleInfo* to = TrackAt(copy, t);
        for (size_t e = 0; ok && e < sizeof from->si_RubberBands / sizeof from->si_RubberBands[0]; ++e)
            ok = CopyEnvelope(&to->si_RubberBands[e], &from->si_RubberBands[e]) != 0;
    }
    copy->pi_RangeInfo = pi->pi_RangeInfo;
    copy->pi_Displays = pi->pi_Displays;
    copy->pi_ActiveDisplay = pi->pi_ActiveDisplay;
    copy->pi_DrawMode = pi->pi_DrawMode;

    const int32_t saved = ContinueProcessing;
    ContinueProcessing = 1;
    // Stays -1 when an earlier step failed, so the test after the copy covers that case as well.
    int64_t used = -1;
    if (ok) {
        CollectUnitedMarks(pi);
        const int32_t cancel = CancelEnabled;
        // Cancelling is enabled for the copy alone, and the former value returns afterwards;
        // stopping here is harmless to the old project because only the copy is being written.
        CancelEnabled = 1;
        g_pollEscape = 1;
        used = CompactInto(pi, copy);
        g_pollEscape = 0;
        CancelEnabled = cancel;
    }
    ok = used >= 0 && ContinueProcessing;
    if (ok) {
        // Markers and ranges behind the last region go with the tail.
        if (used < copy->pi_Length)
            ShiftRangesAndMarkers(copy, copy->pi_Length, int32_t(used), copy->pi_Length, kShiftRemove, 0, 1, 1);
        // Follows the shift above, which needs the copy's old length as the end of the removed
        // tail.
        ok = ResizeProject(copy, used) != 0;
        copy->pi_Length = int32_t(used);
    }
    for (ListNode* t = ListFirst(&copy->pi_Tracks); t; t = ListNext(t))
        for (int32_t p = 0; p < 3; ++p) {
            Track(t)->si_Panes[p].pv_VisibleStart = 0;
            Track(t)->si_Panes[p].pv_VisibleEnd = copy->pi_Length;
        }
    KeepViewsInLength(copy);
    ok = ok && WriteAllPagesForProjekt(copy) != 0 && svc::windows::SaveProjekt(copy) != 0;
    // The objects move to the copy only when all of it is written: the old project keeps
    // playing as before otherwise.
    if (ok) {
        // Shifting must come before retargeting: it finds the objects through the old project and
        // reads the marks on the old tracks, which the objects no longer refer to once they have
        // moved to the copy.
        ForObjectsOfChannels(pi, kRegionShiftSources, 1);
        RetargetObjects(pi, copy);
    }
    // Freed on success and failure alike, and not before the objects have been shifted by them.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) FreeRegionMarks(Track(t));
    ContinueProcessing = saved;
    if (!ok) {
        // Up to here no object has been changed, so dropping the copy with its files is enough to
        // undo the attempt.
        RemoveUnusedDiscardCopy(copy);
        return 0;
    }
    CopyAscFile(pi, target);
    CloseProjekt(copy, 1);
    return 1;
}

int32_t SaveUsedParts(ProjektInfo* pi, const char* path) {
    // Every 0 leads to the same message, whether the project or target was refused, the copy was
    // stopped or writing failed.
    if (RemoveUnusedToNewFile(pi, path)) return 1;
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, "%s\n\nThe copy could not be written.", path ? path : "");
    ShowMessage(text, kMbOk);
    return 0;
}
