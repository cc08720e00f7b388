/*
 * Copies, shifts, converts and clears sample values through paged cursors. The copying routines
 * clip the span to both tracks, open a read and a write cursor, run their loop, and free both
 * before the overview over the written span is rebuilt. All loops share ContinueProcessing: once
 * it is cleared they stop with 0 and leave in place what was already written. EditProgressActive
 * outlasts a polled copy, so ResetEditFlags has to close the operation before another can start
 * with a fresh continue flag.
 */
#include "edit/SampleCopy.h"

#include <algorithm>
#include <cstring>

#include "core/Overview.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

int32_t EditProgressActive = 0;
int32_t EditProgressMode = 0;
int64_t EditValuesDone = 0;

namespace {

constexpr const char* kSampleCopyModule = "EDIT";
constexpr int32_t kTextClearing = 21304;

// Values left in the cursor's page from its position on, and below it including it.
int64_t LeftAbove(const VPointer* vp) { return (vp->vp_PageEnd - vp->vp_Pos) / vp->vp_Bytes; }
// Counts the value under the cursor too: at byte 6 of a page of 2-byte values this gives 6 / 2 + 1
// = 4.
int64_t LeftBelow(const VPointer* vp) { return (vp->vp_Pos - vp->vp_PageStart) / vp->vp_Bytes + 1; }

// The abort state at the start of a copy: a running multi-step display keeps its state and
// always polls; otherwise the continue flag is set and polling arms the display.
bool EnterAbortState(int32_t pollEscape, bool setContinue) {
    // An earlier stop stays in force here, since ContinueProcessing is not set again; the caller's
    // pollEscape is ignored.
    if (EditProgressActive) return true;
    if (setContinue) ContinueProcessing = 1;
    if (pollEscape) EditProgressActive = 1;
    return pollEscape != 0;
}

// Escape reaches the cursors only while a cancellable operation runs.
struct SampleCopyCancelScope {
    int32_t saved;
    explicit SampleCopyCancelScope(bool poll) : saved(CancelEnabled) {
        if (poll) CancelEnabled = 1;
    }
    // Restores the caller's setting on each way out, so an inner copy does not switch Escape off
    // for the outer operation.
    ~SampleCopyCancelScope() { CancelEnabled = saved; }
};

// A negative start gives 0, which the callers report as done. With 1000 values in the source, a
// start of 950 and a count of 100, 50 remain.
int64_t Clip(SampleInfo* s, SampleInfo* t, int64_t sp, int64_t tp, int64_t count) {
    if (sp < 0 || tp < 0) return 0;
    return std::max<int64_t>(0, std::min({count, s->si_Size - sp, t->si_Size - tp}));
}

void Free(VPointer* vp) {
    if (vp) FreeVPointer(vp, kSampleCopyModule, __LINE__);
}

// Same width: runs of whole pages, each the smallest of what is left in either page.
int32_t CopySame(VPointer* r, VPointer* w, int64_t count) {
    const int32_t bytes = w->vp_Bytes;
    while (count > 0) {
        if (!ContinueProcessing) return 0;
        // The run ends at the nearer page end: with 300 values left in the read page, 200 in the
        // write page and 1000 to go, 200 are copied and only the write cursor turns its page.
        const int64_t n = std::min({LeftAbove(r), LeftAbove(w), count});
        std::memmove(w->vp_Pos, r->vp_Pos, size_t(n) * size_t(bytes));
        r->vp_Pos += n * bytes;
        w->vp_Pos += n * bytes;
        count -= n;
        EditValuesDone += n;
        // Leaves before turning a page: there may be none behind the last value, and a failed
        // NextPage would make a complete copy return 0.
        if (count == 0) break;
        if (r->vp_Pos >= r->vp_PageEnd && !NextPage(r)) return 0;
        if (w->vp_Pos >= w->vp_PageEnd && !NextPage(w)) return 0;
    }
    return ContinueProcessing ? 1 : 0;
}

// Goes value by value through the 16-bit scale, so the two widths may differ. A stop that arrives
// at the last value still returns 1, which is why the callers test ContinueProcessing again.
int32_t CopyConverting(VPointer* r, VPointer* w, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (!ContinueProcessing) return 0;
        ++EditValuesDone;
        // The step off the last value would count an overrun.
        const float v = PeekSample16(r);
        if (i + 1 < count) SkipSampleFwd(r);
        vpdetail::Store(w, vpdetail::From16Scale(w, v));
        if (i + 1 < count) SkipSampleFwd(w);
    }
    return 1;
}

} // namespace

void ResetEditFlags() {
    EditProgressActive = 0;
    ContinueProcessing = 1;
    EditProgressMode = 0;
}

void MarkBlocksOverwritten(SampleInfo* si, int64_t start, int64_t end) {
    if (si && end > start) MarkBlocksNotOnDisk(si, start, end);
}

int32_t CopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                       int32_t textId, int32_t pollEscape) {
    EditValuesDone = 0;
    if (count <= 0) return 1;
    if (!source || !target) return 0;
    const bool poll = EnterAbortState(pollEscape, true);
    count = Clip(source, target, sourcePos, targetPos, count);
    if (count <= 0) return 1;
    SampleCopyCancelScope cancel(poll);
    VPointer* r = CreateSamplePointer(source, uint32_t(sourcePos), kVpRead, kSampleCopyModule, __LINE__, 0);
    VPointer* w = r ? CreateSamplePointer(target, uint32_t(targetPos), kVpWrite | kVpOverview, kSampleCopyModule, __LINE__, 0)
                    : nullptr;
    if (!r || !w) {
        Free(r);
        return 0;
    }
    StartProgress(w, targetPos, targetPos + count, textId, 0, 0, 0);
    const int32_t ok = source->si_SampleBytes == target->si_SampleBytes ? CopySame(r, w, count)
                                                                         : CopyConverting(r, w, count);
    Free(r);
    Free(w);
    // Also runs after a stop, because part of the span may already hold new values that the
    // overview must show.
    if (target->si_SubSample) BuildSubPeaks(target, targetPos, count, 0);
    return ok && ContinueProcessing ? 1 : 0;
}

int32_t MoveSampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                       int32_t textId, int32_t pollEscape) {
    EditValuesDone = 0;
    if (count <= 0) return 1;
    if (!source || !target || source->si_SampleBytes != target->si_SampleBytes) return 0;
    // Unlike the forward copy this does not set ContinueProcessing, so a flag cleared earlier
    // makes the move end at once with 0.
    const bool poll = EnterAbortState(pollEscape, false);
    count = Clip(source, target, sourcePos, targetPos, count);
    if (count <= 0) return 1;
    SampleCopyCancelScope cancel(poll);
    // Both cursors start on the last value of their span: moving 10 values from 0 to 5 begins by
    // reading 9 and writing 14, so source values are read before the move overwrites them.
    VPointer* r = CreateSamplePointer(source, uint32_t(sourcePos + count - 1), kVpRead, kSampleCopyModule, __LINE__, 0);
    VPointer* w = r ? CreateSamplePointer(target, uint32_t(targetPos + count - 1), kVpWrite | kVpOverview, kSampleCopyModule,
                                          __LINE__, 0)
                    : nullptr;
    if (!r || !w) {
        Free(r);
        return 0;
    }
    StartProgress(w, targetPos + count, targetPos, textId, 0, 0, 0);
    const int32_t bytes = w->vp_Bytes;
    int32_t ok = 1;
    for (int64_t left = count; left > 0;) {
        if (!ContinueProcessing) {
            ok = 0;
            break;
        }
        const int64_t ra = LeftBelow(r), wa = LeftBelow(w);
        const int64_t n = std::min({ra, wa, left});
        // vp_Pos is on the last value of the run, so the first one lies n - 1 values lower;
        // memmove copes with the two runs overlapping.
        std::memmove(w->vp_Pos - (n - 1) * bytes, r->vp_Pos - (n - 1) * bytes, size_t(n) * size_t(bytes));
        left -= n;
        EditValuesDone += n;
        if (left == 0) break;
        // A cursor that used up its page goes on at the end of the previous one.
        if (n == ra) {
            r->vp_Pos = r->vp_PageStart;
            if (!PrevPage(r)) ok = 0;
        } else {
            r->vp_Pos -= n * bytes;
        }
        if (n == wa) {
            w->vp_Pos = w->vp_PageStart;
            if (ok && !PrevPage(w)) ok = 0;
        } else {
            w->vp_Pos -= n * bytes;
        }
        if (!ok) break;
    }
    Free(r);
    Free(w);
    if (target->si_SubSample) BuildSubPeaks(target, targetPos, count, 0);
    return ok && ContinueProcessing ? 1 : 0;
}

int32_t ZeroSamples(SampleInfo* si, int64_t pos, int64_t count, int32_t trackIndex, int32_t trackCount,
                    int32_t channelMode) {
    if (!si || count <= 0) return 1;
    count = std::min(count, si->si_Size - pos);
    if (pos < 0 || count <= 0) return 1;
    const bool oneChannel = channelMode != 0 && si->si_Channels == 2;
    // Only a full clear may mark the blocks: with one channel spared, the other channel's values
    // must still be read from disk.
    if (!oneChannel) MarkBlocksOverwritten(si, pos, pos + count);
    VPointer* w = CreateSamplePointer(si, uint32_t(pos), kVpWrite | kVpOverview, kSampleCopyModule, __LINE__, 0);
    if (!w) return 0;
    StartProgress(w, pos, pos + count, kTextClearing, trackIndex, trackCount, 0);
    const int32_t bytes = w->vp_Bytes;
    // Odd: the second value of each frame; even: the first.
    const int64_t skip = (channelMode & 1) ? 1 : 0;
    int32_t ok = 1;
    for (int64_t done = 0; done < count;) {
        if (!ContinueProcessing) {
            ok = 0;
            break;
        }
        const int64_t n = std::min(LeftAbove(w), count - done);
        if (!oneChannel) {
            std::memset(w->vp_Pos, 0, size_t(n) * size_t(bytes));
        } else {
            // Frames may straddle pages only in RAM blocks of odd sizes: go by value index.
            for (int64_t i = 0; i < n; ++i)
                if (((pos + done + i) & 1) == skip) std::memset(w->vp_Pos + i * bytes, 0, size_t(bytes));
        }
        w->vp_Pos += n * bytes;
        done += n;
        if (done < count && !NextPage(w)) {
            ok = 0;
            break;
        }
    }
    Free(w);
    if (si->si_SubSample) BuildSubPeaks(si, 0, 0, 0);
    return ok && ContinueProcessing ? 1 : 0;
}

// Neither sets ContinueProcessing nor enables Escape; both are left to the caller. Null tracks
// give 0 even for a count of 0, and equal widths take the converting path as well.
int32_t ConvertCopy(SampleInfo* target, SampleInfo* source, int64_t sourcePos, int64_t targetPos, int64_t count,
                    int32_t trackIndex, int32_t trackCount) {
    EditValuesDone = 0;
    if (!source || !target) return 0;
    count = Clip(source, target, sourcePos, targetPos, count);
    if (count <= 0) return 1;
    VPointer* r = CreateSamplePointer(source, uint32_t(sourcePos), kVpRead, kSampleCopyModule, __LINE__, 0);
    VPointer* w = r ? CreateSamplePointer(target, uint32_t(targetPos), kVpWrite | kVpOverview, kSampleCopyModule, __LINE__, 0)
                    : nullptr;
    if (!r || !w) {
        Free(r);
        return 0;
    }
    StartProgress(w, targetPos, targetPos + count, 21375, trackIndex, trackCount, 0);
    const int32_t ok = CopyConverting(r, w, count);
    Free(r);
    Free(w);
    if (target->si_SubSample) BuildSubPeaks(target, targetPos, count, 0);
    return ok && ContinueProcessing ? 1 : 0;
}
