/*
 * Moves reading and writing cursors over the values of a sample, which lie in a list of blocks
 * whose memory is taken with AllocPage and given back with FreePage. A cursor holds the page of
 * one block, and vp_Pos runs from vp_PageStart up to, but not including, vp_PageEnd; crossing an
 * edge goes through NextPage or PrevPage. Before a block is left, a kept channel is put back and
 * the peak overview in si_SubSample is renewed from the page, so both must happen while the page
 * is still held. Positions count single values, not frames: frame 10 of a stereo sample begins at
 * position 20.
 */
#include "core/VPointer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Locks.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/services/AnalysisService.h"

namespace {

constexpr const char* kVPointerModule = "VPointer.cpp";
constexpr MemType kVPointerType = 10;
constexpr MemType kVPointerTempBufferType = 12;
// Values per peak in mono, frames per pair of peaks in stereo. BuildOverview finds its place in
// the overview by dividing by this same number, so the two uses must change together.
constexpr int32_t kOverviewRun = 128;

BlockEntry* NextBlock(BlockEntry* be) { return FromNode<BlockEntry>(ListNext(AsNode(be))); }
BlockEntry* PrevBlock(BlockEntry* be) { return FromNode<BlockEntry>(ListPrev(AsNode(be))); }

// Called only after AllocPage has succeeded for vp_Block, because be_Memory is read here. The
// caller must then set vp_Pos itself, since it still points into the memory of the block before.
void TakeBlockMemory(VPointer* vp) {
    BlockEntry* be = vp->vp_Block;
    vp->vp_PageStart = be->be_Memory;
    vp->vp_PageEnd = be->be_Memory + be->be_Bytes;
}

bool ColorWaveformsOn() { return svc::analysis::IsColorWaveformEnabled(nullptr) != 0; }

// Steps 3 to 10 of the creation on a zeroed record; on failure the record is out of the
// sample's cursor list again and 0 is returned. listed false: a record kept out of the list (the
// overview's, set up inside PageAccess, where the list lock would come second).
int32_t SetUpVPointer(VPointer* vp, SampleInfo* si, uint32_t position, uint32_t access, int32_t bytes,
                      const char* file, int32_t line, int32_t tag, bool listed = true) {
    // The record is linked before anything can fail, so each failure below has to unlink it again;
    // the callers free or drop the record afterwards.
    if (listed) ListPushBack(&si->si_VPList, AsNode(vp), &si->si_VPointers);
    BlockEntry* be = FindBlockEntry(si, position);
    if (!be) {
        DeadLocksDetected("No FindBlockEntry for adress in CreateVPointer", file, line, 0);
        if (listed) ListUnlink(AsNode(vp), &si->si_VPointers);
        return 0;
    }
    be->be_Flags &= ~kBeReadError;
    // These fields are filled before AllocPage, which is given nothing but the cursor.
    vp->vp_Block = be;
    vp->vp_SI = si;
    vp->vp_Access = access;
    vp->vp_Bytes = bytes;
    vp->vp_ProgressOn = 0;
    vp->vp_Overruns = 0;
    if (!AllocPage(vp)) {
        if (listed) ListUnlink(AsNode(vp), &si->si_VPointers);
        return 0;
    }
    TakeBlockMemory(vp);
    // The offset is counted from the block's first value: position 1010 in a block starting at
    // 1000 with 2 bytes per value lies 20 bytes into be_Memory.
    vp->vp_Pos = be->be_Memory + int64_t(position - uint32_t(be->be_Start)) * bytes;
    vp->vp_Tag = tag;
    DiscardEscapeState();
    // ReleaseVPointerPage calls FinishColorWaveform for the same two access bits, so the start
    // here has its end there.
    if ((access & kVpWrite) && (access & kVpOverview) && ColorWaveformsOn()) svc::analysis::InitColorWaveform(si, 0);
    si->si_State &= ~kSsIoError;
    return 1;
}

// Step 1 of the creation: the position, possibly moved onto the last value; false when invalid.
bool CheckPosition(SampleInfo* si, uint32_t* position, const char* file, int32_t line) {
    // With a size of 1000, position 999 passes, 1000 and 1001 are moved to 999, and 1002 is
    // refused. Position 0 gets past this line only when the sample is empty, and is then refused
    // too.
    if (int64_t(*position) < si->si_Size) return true;
    if (int64_t(*position) >= si->si_Size + 2 || *position == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "AdressError in CreateVPointer %ld", long(int32_t(*position)));
        DeadLocksDetected(text, file, line, 0);
        return false;
    }
    *position = uint32_t(si->si_Size - 1);
    return true;
}

// What leaving the current block takes for a writing cursor.
void LeaveBlock(VPointer* vp) {
    // The channel comes first: the overview is computed from the page, and would otherwise show
    // peaks of values that are about to be replaced by the file's.
    RestoreUntouchedChannel(vp);
    if (vp->vp_Access & kVpOverview) BuildSubSampleForPage(vp);
}

// The page side of a release, under PageAccess where the caller holds it.
void ReleaseVPointerPage(VPointer* vp) {
    // FreePage has to stay last, since LeaveBlock still reads and may change the page.
    LeaveBlock(vp);
    if ((vp->vp_Access & kVpWrite) && (vp->vp_Access & kVpOverview)) svc::analysis::FinishColorWaveform(vp->vp_SI);
    FreePage(vp);
}


// After a failed page change the cursor goes back to the block it was leaving and stands
// on `last` (its last value) or its first value.
void ReturnToBlock(VPointer* vp, BlockEntry* be, bool last) {
    // The page of this block was already given back when the change was tried, so it must be taken
    // anew, and its memory bounds are read again.
    vp->vp_Block = be;
    if (!AllocPage(vp)) {
        DeadLocksDetected("No page for the block left", kVPointerModule, __LINE__, 0);
        return;
    }
    TakeBlockMemory(vp);
    vp->vp_Pos = last ? vp->vp_PageEnd - vp->vp_Bytes : vp->vp_PageStart;
}

void ReportBlockChange(VPointer* vp) {
    // vp_Block must already be the new block here, as its start is the position reported. A
    // progress record takes precedence over the cursor's own progress bar.
    const int64_t start = vp->vp_Block->be_Start;
    if (vp->vp_Progress)
        ProgressRecordUpdate(vp->vp_Progress, start);
    else if (vp->vp_ProgressOn)
        CursorProgressStep(vp, start);
}

template <int Bytes>
void SkipSamplesOf(VPointer* vp, int32_t count) {
    // Skips forward only; zero or a negative count does nothing. A count equal to what is left
    // also changes the page, so the cursor stands on the next block's first value and not on
    // vp_PageEnd. With 10 values left, a skip of 25 enters the next block with 15 to go. At the
    // end of the sample NextPage puts the cursor on the last value and the rest of the skip is
    // dropped.
    while (count > 0) {
        const int32_t left = int32_t((vp->vp_PageEnd - vp->vp_Pos) / Bytes);
        if (count < left) {
            vp->vp_Pos += int64_t(count) * Bytes;
            return;
        }
        vp->vp_Pos = vp->vp_PageEnd;
        if (!NextPage(vp)) return;
        count -= left;
    }
}

// One run of values inside a block, in native scale, with no call or branch per value.
// Whole groups of eight first: the compiler makes a vector loop of them at -O2 already
// (kept out of line, where it knows that the two buffers do not overlap).
template <class T>
[[gnu::noinline]] void ConvertRun(const uint8_t* __restrict from, float* __restrict out, int32_t n) {
    // Rounds down to a multiple of eight: 21 values give 16 in the first loop and 5 in the second.
    const int32_t whole = n & ~7;
    for (int32_t i = 0; i < whole; ++i) {
        T v;
        // memcpy because the source is a byte pointer: it asks for no alignment and breaks no
        // aliasing rule.
        std::memcpy(&v, from + size_t(i) * sizeof(T), sizeof v);
        out[i] = float(v);
    }
    for (int32_t i = whole; i < n; ++i) {
        T v;
        std::memcpy(&v, from + size_t(i) * sizeof(T), sizeof v);
        out[i] = float(v);
    }
}

// Peak magnitudes of `values` values starting at `data` into the overview cursor, one per
// run of 128 (mono) or two per run of 128 frames (stereo), never past the overview's end.
template <class T>
void WriteOverviewValues(SampleInfo* si, VPointer* out, int64_t index, int64_t limit, const T* data,
                         int32_t values) {
    const float maxValue = float(si->si_MaxValue);
    auto put = [&](float v) {
        // The index goes on counting past the limit while the writes stop, so a last block that
        // reaches beyond the overview does no harm to its final value.
        if (index++ < limit) WriteSampleFwd(out, v);
    };
    if (si->si_Channels == 2) {
        // An odd value at the end has no partner and is left out, which keeps data[at + 1] inside
        // the buffer.
        values &= ~1;
        for (int32_t at = 0; at < values;) {
            // 600 values are 300 frames and give runs of 128, 128 and 44 frames, hence six
            // overview values. The inner loop advances at, so the outer one has no step of its
            // own.
            const int32_t run = values - at < 2 * kOverviewRun ? (values - at) / 2 : kOverviewRun;
            float maxL = 0, minL = 0, maxR = 0, minR = 0;
            for (int32_t i = 0; i < run; ++i, at += 2) {
                const float l = float(data[at]);
                const float r = float(data[at + 1]);
                maxL = l > maxL ? l : maxL;
                minL = l < minL ? l : minL;
                maxR = r > maxR ? r : maxR;
                minR = r < minR ? r : minR;
            }
            // The lowest integer has a magnitude one above the highest: -32768 would become 32768,
            // which a 16-bit value cannot hold. Hence the cap on the negative side.
            const float negL = -minL < maxValue ? -minL : maxValue;
            const float negR = -minR < maxValue ? -minR : maxValue;
            // Left before right, the same interleaving as in the sample; BuildOverview starts at
            // an even index so that the pairs stay in step.
            put(maxL > negL ? maxL : negL);
            put(maxR > negR ? maxR : negR);
        }
        return;
    }
    // The last run may be short: 300 values give runs of 128, 128 and 44, so three overview
    // values.
    for (int32_t at = 0; at < values; at += kOverviewRun) {
        const int32_t run = values - at < kOverviewRun ? values - at : kOverviewRun;
        if constexpr (sizeof(T) == 2) {
            put(float(PeakOf16BitBlock(reinterpret_cast<const int16_t*>(data + at), run)));
        } else {
            float hi = 0, lo = 0;
            for (int32_t i = 0; i < run; ++i) {
                const float v = float(data[at + i]);
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
            }
            float neg = -lo;
            // The same limit for 8 bit, where -128 would give 128 and an int8_t ends at 127.
            if constexpr (sizeof(T) == 1) neg = neg > 127.0f ? 127.0f : neg;
            put(hi > neg ? hi : neg);
        }
    }
}

void BuildOverview(SampleInfo* si, int64_t first, int32_t values, const void* data) {
    SampleInfo* sub = si->si_SubSample;
    // Without an overview the colour waveform below is not touched either.
    if (!sub || sub->si_Size <= 0 || values <= 0) return;
    const bool stereo = si->si_Channels == 2;
    // The division serves stereo too, as 256 values there give two peaks. Clearing the lowest bit
    // then selects the left one: first 640 gives 5, then 4, the pair for frames 256 to 383.
    int64_t index = first / kOverviewRun;
    if (stereo) index &= ~int64_t(1);
    if (index < sub->si_Size) {
        // A record on the stack: the overview of every block left would otherwise cost an
        // allocation per page change.
        VPointer out{};
        const int32_t bytes = si->si_SampleBytes;
        // The overview must have the sample's value width, or it is left as it is. The access is
        // kVpWrite without kVpOverview, so leaving a block of the overview does not try to build
        // an overview of it in turn.
        if (sub->si_SampleBytes == bytes && SetUpVPointer(&out, sub, uint32_t(index), kVpWrite, bytes, kVPointerModule,
                                                          __LINE__, 0, false)) {
            switch (bytes) {
            case 1:
                WriteOverviewValues(si, &out, index, sub->si_Size, static_cast<const int8_t*>(data), values);
                break;
            case 2:
                WriteOverviewValues(si, &out, index, sub->si_Size, static_cast<const int16_t*>(data), values);
                break;
            default:
                WriteOverviewValues(si, &out, index, sub->si_Size, static_cast<const float*>(data), values);
                break;
            }
            ReleaseVPointerPage(&out);
        }
    }
    // This service counts frames, so stereo values are halved: first 512 with 256 values becomes
    // frame 256 with 128 frames.
    if (ColorWaveformsOn())
        svc::analysis::ComputeColorWaveform(si, data, stereo ? first / 2 : first, stereo ? values / 2 : values);
    else
        svc::analysis::FreeColorWaveform(si);
}

template <int Bytes>
void CopyChannel(uint8_t* page, const uint8_t* file, int32_t bytes, int32_t channel, bool flip) {
    // Steps over whole frames, starting at the wanted channel: with 2 bytes and channel 1 the
    // offsets are 2, 6, 10 and so on. A value cut off by the end of the buffer is not copied.
    for (int32_t at = channel * Bytes; at + Bytes <= bytes; at += 2 * Bytes) {
        std::memcpy(page + at, file + at, Bytes);
        // Turns an unsigned byte into a signed one: 0x80 becomes 0 and 0xFF becomes 127. It
        // changes one byte per value, so only the 1-byte form may ask for it.
        if (flip) page[at] ^= 0x80;
    }
}

} // namespace

// Walks the list from the front and takes the first block whose end lies above the position, which
// relies on the blocks being in ascending order. be_End is exclusive: with blocks 0 to 100 and 100
// to 200, position 100 belongs to the second. A position equal to the size gives null.
BlockEntry* FindBlockEntry(SampleInfo* si, uint32_t position) {
    if (!si || int64_t(position) >= si->si_Size) return nullptr;
    int32_t n = si->si_Blocks;
    for (ListNode* node = ListFirst(&si->si_BlockList); node && n > 0; node = ListNext(node), --n) {
        auto* be = FromNode<BlockEntry>(node);
        if (int64_t(be->be_End) > int64_t(position)) return be;
    }
    return nullptr;
}

VPointer* CreateVPointer(SampleInfo* si, uint32_t position, uint32_t access, int32_t bytes, const char* file,
                         int32_t line, int32_t tag) {
    if (!si) {
        DeadLocksDetected("No SI in CreateVPointer", file, line, 0);
        return nullptr;
    }
    // The width has to match the sample's, because all pointer arithmetic of the cursor is done
    // with it.
    if ((bytes != 1 && bytes != 2 && bytes != 4) || bytes != si->si_SampleBytes) {
        DeadLocksDetected("Cannot allocate VPointer for other sample", file, line, 0);
        return nullptr;
    }
    if (!CheckPosition(si, &position, file, line)) return nullptr;
    auto* vp = static_cast<VPointer*>(MyGlobalAlloc(int32_t(sizeof(VPointer)), kVPointerType));
    if (!vp) {
        DeadLocksDetected("No memory for VPointer !", file, line, 0);
        return nullptr;
    }
    if (!SetUpVPointer(vp, si, position, access, bytes, file, line, tag)) {
        // SetUpVPointer has already taken the record out of the cursor list, so no list node is
        // left pointing at freed memory.
        MyGlobalFree(vp, int32_t(sizeof(VPointer)), kVPointerType);
        return nullptr;
    }
    return vp;
}

namespace {
VPointer* CreateTyped(SampleInfo* si, uint32_t position, uint32_t access, int32_t bytes, const char* failure,
                      const char* file, int32_t line, int32_t tag) {
    // CreateVPointer would refuse these too; testing first lets the message name the kind of
    // pointer that was asked for.
    if (!si || si->si_SampleBytes != bytes) {
        DeadLocksDetected(failure, file, line, 0);
        return nullptr;
    }
    return CreateVPointer(si, position, access, bytes, file, line, tag);
}
} // namespace

VPointer* CreateBytePointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                            int32_t tag) {
    return CreateTyped(si, position, access, 1, "Cannot allocate BytePointer for other sample", file, line, tag);
}

VPointer* CreateShortPointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                             int32_t tag) {
    return CreateTyped(si, position, access, 2, "Cannot allocate ShortPointer for other sample", file, line, tag);
}

VPointer* CreateFloatPointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                             int32_t tag) {
    return CreateTyped(si, position, access, 4, "Cannot allocate FloatPointer for other sample", file, line, tag);
}

VPointer* CreateSamplePointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                              int32_t tag) {
    // A null sample returns quietly here, without the message of the other creators, and must be
    // caught before its width is read.
    if (!si) return nullptr;
    return CreateVPointer(si, position, access, si->si_SampleBytes, file, line, tag);
}

int32_t FreeVPointer(VPointer* vp, const char* /*file*/, int32_t /*line*/) {
    if (!vp || !vp->vp_SI) return 0;
    {
        // The guard ends with this block, so PageAccess is released before the cursor list is
        // changed.
        PageAccessGuard guard(1);
        ReleaseVPointerPage(vp);
    }
    // The sample's cursor list after PageAccess: the page readers take ListAccess first and
    // PageAccess inside it, and nothing walks the cursor list for pages.
    ListUnlink(AsNode(vp), &vp->vp_SI->si_VPointers);
    // Only the cursor's own progress bar is ended; a record in vp_Progress is not touched.
    if (vp->vp_ProgressOn) EndProgress();
    MyGlobalFree(vp, int32_t(sizeof(VPointer)), kVPointerType);
    return 1;
}

// Returns 1 with the cursor on the first value of the next block. On 0 it stands on the last value
// of the block it was in, either at the end of the sample, which counts an overrun, or because no
// page could be had, which does not.
int32_t NextPage(VPointer* vp) {
    if (!vp) {
        DeadLocksDetected("No BP in NextPage", kVPointerModule, __LINE__, 0);
        return 0;
    }
    // Before the lock: the question may stay open for a while.
    CheckEscapeInCursor(vp);
    PageAccessGuard guard(1);
    BlockEntry* be = vp->vp_Block;
    BlockEntry* next = NextBlock(be);
    // At the end of the sample the block is kept and LeaveBlock does not run; its overview is
    // built when the cursor is freed or moves to the previous block.
    if (!next) {
        vp->vp_Pos = vp->vp_PageEnd - vp->vp_Bytes;
        vp->vp_Overruns += 1;
        return 0;
    }
    LeaveBlock(vp);
    FreePage(vp);
    vp->vp_Block = next;
    if (!AllocPage(vp)) {
        ReturnToBlock(vp, be, true);
        return 0;
    }
    // Reported only once the new page is held, so a failed change moves no progress display.
    ReportBlockChange(vp);
    TakeBlockMemory(vp);
    vp->vp_Pos = vp->vp_PageStart;
    return 1;
}

// The mirror of NextPage: success puts the cursor on the last value of the previous block, and
// both kinds of failure put it on the first value of the current one.
int32_t PrevPage(VPointer* vp) {
    if (!vp) {
        DeadLocksDetected("No BP in PrevPage", kVPointerModule, __LINE__, 0);
        return 0;
    }
    CheckEscapeInCursor(vp);
    PageAccessGuard guard(1);
    BlockEntry* be = vp->vp_Block;
    BlockEntry* prev = PrevBlock(be);
    if (!prev) {
        vp->vp_Pos = vp->vp_PageStart;
        vp->vp_Overruns += 1;
        return 0;
    }
    LeaveBlock(vp);
    FreePage(vp);
    vp->vp_Block = prev;
    if (!AllocPage(vp)) {
        ReturnToBlock(vp, be, false);
        return 0;
    }
    ReportBlockChange(vp);
    TakeBlockMemory(vp);
    vp->vp_Pos = vp->vp_PageEnd - vp->vp_Bytes;
    return 1;
}

int32_t MovePointer(VPointer* vp, uint32_t position) {
    if (!vp || !vp->vp_SI) return 0;
    SampleInfo* si = vp->vp_SI;
    // A position equal to the size passes this test but is refused by FindBlockEntry just below,
    // so the highest position that can be reached is the size minus one.
    if (int64_t(position) > si->si_Size) {
        DeadLocksDetected("AdressError in MovePointer", kVPointerModule, __LINE__, 0);
        return 0;
    }
    BlockEntry* be = FindBlockEntry(si, position);
    if (!be) {
        DeadLocksDetected("No BlockEntry for adress in MovePointer", kVPointerModule, __LINE__, 0);
        return 0;
    }
    PageAccessGuard guard(1);
    BlockEntry* old = vp->vp_Block;
    // Kept as an offset, not as a pointer, because ReturnToBlock reads the page's address anew and
    // puts the cursor at its start.
    const int64_t oldOffset = vp->vp_Pos - vp->vp_PageStart;
    FreePage(vp);
    vp->vp_Block = be;
    if (!AllocPage(vp)) {
        ReturnToBlock(vp, old, false);
        vp->vp_Pos += oldOffset;
        return 0;
    }
    TakeBlockMemory(vp);
    vp->vp_Pos = be->be_Memory + int64_t(position - uint32_t(be->be_Start)) * vp->vp_Bytes;
    return 1;
}

void SkipSamples(VPointer* vp, int32_t count) {
    if (!vp || !vp->vp_SI) return;
    switch (vp->vp_SI->si_SampleBytes) {
    case 1:
        SkipSamplesOf<1>(vp, count);
        break;
    case 2:
        SkipSamplesOf<2>(vp, count);
        break;
    default:
        SkipSamplesOf<4>(vp, count);
        break;
    }
}

// Converts whole stretches up to the end of each page: with 300 values left, a request for 1000
// takes 300, changes the page and goes on with 700. Integers keep their native scale, so a 16-bit
// 16384 becomes 16384.0. The page is changed even when the request ends exactly at its edge; at
// the end of the sample that puts the cursor back on the last value and counts an overrun.
void ReadSamplesFwd(VPointer* vp, float* out, int32_t count) {
    while (count > 0) {
        const int32_t bytes = vp->vp_Bytes;
        const int32_t n = std::min<int64_t>(count, (vp->vp_PageEnd - vp->vp_Pos) / bytes);
        if (n <= 0) break;
        if (bytes == 2)
            ConvertRun<int16_t>(vp->vp_Pos, out, n);
        else if (bytes == 1)
            ConvertRun<int8_t>(vp->vp_Pos, out, n);
        else
            std::memcpy(out, vp->vp_Pos, size_t(n) * sizeof(float));
        out += n;
        count -= n;
        vp->vp_Pos += int64_t(n) * bytes;
        // At the end of the sample, or without a page, the cursor stands on a block's last
        // value: the rest value by value, with their overruns.
        if (vp->vp_Pos >= vp->vp_PageEnd && !NextPage(vp)) break;
    }
    // Fills the remaining places, so out receives count floats in every case.
    for (; count > 0; --count) *out++ = ReadSampleFwd(vp);
}

void MarkBlocksNotOnDisk(SampleInfo* si, int64_t first, int64_t last) {
    if (!si) return;
    PageAccessGuard guard(1);
    int32_t n = si->si_Blocks;
    for (ListNode* node = ListFirst(&si->si_BlockList); node && n > 0; node = ListNext(node), --n) {
        auto* be = FromNode<BlockEntry>(node);
        // Only blocks lying wholly inside the range are marked: of blocks 0 to 100 and 100 to 200,
        // a range from 50 to 200 marks the second alone.
        if (be->be_Start >= first && be->be_End <= last) be->be_Flags |= kBeNotOnDisk;
    }
}

void MarkRangeNotOnDisk(ProjektInfo* pi, int64_t firstFrame, int64_t lastFrame) {
    if (!pi) return;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        auto* si = FromNode<SampleInfo>(t);
        // Blocks count values, so frames are multiplied by each track's own channel count.
        MarkBlocksNotOnDisk(si, firstFrame * si->si_Channels, lastFrame * si->si_Channels);
    }
}

void MarkRangeOnDisk(SampleInfo* si, int64_t first, int64_t last) {
    if (!si) return;
    PageAccessGuard guard(1);
    int32_t n = si->si_Blocks;
    for (ListNode* node = ListFirst(&si->si_BlockList); node && n > 0; node = ListNext(node), --n) {
        auto* be = FromNode<BlockEntry>(node);
        if (be->be_End >= first && be->be_Start <= last) be->be_Flags &= ~kBeNotOnDisk;
    }
}

void BuildSubSampleForBuffer(SampleInfo* si, int64_t first, int32_t count, const void* data) {
    if (!si || !data) return;
    // BuildOverview sets up its cursor on the overview without locking, so PageAccess has to be
    // taken here.
    PageAccessGuard guard(1);
    BuildOverview(si, first, count, data);
}

void BuildSubSampleForPage(VPointer* vp) {
    BlockEntry* be = vp->vp_Block;
    const void* data;
    int64_t first, phys;
    int32_t values;
    if (be->be_Flags & kBeRam) {
        data = be->be_Memory;
        first = be->be_Start;
        values = be->be_End - be->be_Start;
        phys = be->be_PhysStart;
    } else {
        const PageEntry* pe = be->be_Page;
        if (!pe) return;
        data = pe->pe_Memory;
        first = pe->pe_Start;
        values = pe->pe_End - pe->pe_Start;
        phys = pe->pe_PhysStart;
    }
    // BuildOverview drops the remainder when it divides the start by 128, so it counts on data
    // that begins where a run begins. A page off the grid gets no overview.
    if (phys % kPageSize != 0) {
        DeadLocksDetected("PE->pe_PhysStart not aligned in BuildSubSampleForPage", kVPointerModule, __LINE__, 0);
        return;
    }
    BuildOverview(vp->vp_SI, first, values, data);
}

// Lets a writer go over interleaved stereo while one channel stays as it is in the file: the
// page's stretch is read from the file again and the kept channel copied over what was written.
// Blocks in RAM have no file page to reread and are passed over.
void RestoreUntouchedChannel(VPointer* vp) {
    SampleInfo* si = vp->vp_SI;
    BlockEntry* be = vp->vp_Block;
    // Only a writing cursor changes the page; a reader would copy back what is there.
    if (!(si->si_State & (kSsKeepRight | kSsKeepLeft)) || si->si_Channels != 2 || (be->be_Flags & kBeRam) ||
        !(vp->vp_Access & kVpWrite))
        return;
    PageEntry* pe = be->be_Page;
    if (!pe) return;
    const int32_t bytes = be->be_Bytes;
    auto* buffer = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kVPointerTempBufferType));
    if (!buffer) return;
    // The bit's earlier state is put back after the read, so a caller that had set it itself still
    // finds it set.
    const uint32_t quiet = si->si_State & kSsQuietReread;
    si->si_State |= kSsQuietReread;
    const int32_t ok = ReadPosition(si, buffer, bytes, pe->pe_PhysStart);
    si->si_State = (si->si_State & ~kSsQuietReread) | quiet;
    // Without the file's values the page's own stay: better than writing garbage there.
    if (ok) {
        // If both bits are set, the right channel is the one kept.
        const int32_t channel = (si->si_State & kSsKeepRight) ? 1 : 0;
        const bool flip = IsByteSample(si);
        switch (vp->vp_Bytes) {
        case 1:
            CopyChannel<1>(pe->pe_Memory, buffer, bytes, channel, flip);
            break;
        case 2:
            CopyChannel<2>(pe->pe_Memory, buffer, bytes, channel, false);
            break;
        default:
            CopyChannel<4>(pe->pe_Memory, buffer, bytes, channel, false);
            break;
        }
    }
    MyGlobalFree(buffer, bytes, kVPointerTempBufferType);
}
