#include "core/PageCache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/AudioReader.h"
#include "core/GlobalInfo.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/WaveHeader.h"
#include "platform/base/Thread.h"

void (*PageIoObserver)(const PageEntry* page, int32_t kind, int32_t ok) = nullptr;

namespace {

constexpr const char* kModule = "PageCache.cpp";
constexpr MemType kPageEntryType = 5;
constexpr MemType kPageMemoryType = 6;
constexpr MemType kTempBufferType = 12;

// The dither start is drawn from the run-time generator's 0..32767 range; a private
// generator of the same range keeps the draw lock-free and the same on every platform.
uint32_t g_DitherSeed = 1;
int32_t DitherRandom() {
    g_DitherSeed = g_DitherSeed * 214013u + 2531011u;
    return int32_t((g_DitherSeed >> 16) & 0x7FFF);
}

// The wake of busy pages: a reader that clears kPeBusy counts one up and wakes every
// waiter, who then looks for its page again. Counted under PageAccess by the reader, and
// read under it by the waiter before it lets go, so no wake falls between look and wait.
struct PageWake {
    std::mutex m;
    std::condition_variable cv;
    uint64_t count = 0;
};
PageWake& Wake() {
    static PageWake* wake = new PageWake;  // never destroyed: readers may run during exit
    return *wake;
}
uint64_t WakeCount() {
    std::lock_guard<std::mutex> lock(Wake().m);
    return Wake().count;
}
void WakePageWaiters() {
    {
        std::lock_guard<std::mutex> lock(Wake().m);
        ++Wake().count;
    }
    Wake().cv.notify_all();
}
void WaitForPageWake(uint64_t seen) {
    std::unique_lock<std::mutex> lock(Wake().m);
    Wake().cv.wait(lock, [seen] { return Wake().count != seen; });
}

PageEntry* FirstPage() { return Global ? FromNode<PageEntry>(ListFirst(&Global->sb_PageList)) : nullptr; }
PageEntry* NextPageOf(PageEntry* pe) { return FromNode<PageEntry>(ListNext(AsNode(pe))); }

bool IsDirty(const PageEntry* pe) { return (pe->pe_Flags & kPeDirty) != 0; }

// Samples of 8 bits or fewer are unsigned in files and signed in memory; +128 both ways.
void FlipBytes(uint8_t* p, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= 0x8080808080808080ull;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) p[i] ^= 0x80;
}

void Observe(const PageEntry* pe, int32_t kind, int32_t ok) {
    if (PageIoObserver) PageIoObserver(pe, kind, ok);
}

// The page's recorded range must still be its block's, or its data would land on
// another block's place in the file.
bool MatchesBlock(const PageEntry* pe) {
    const BlockEntry* be = pe->pe_Block;
    const int64_t bytes = pe->pe_PhysEnd - pe->pe_PhysStart;
    return be && bytes > 0 && bytes <= pe->pe_Size && be->be_Start == pe->pe_Start && be->be_End == pe->pe_End &&
           be->be_PhysStart == pe->pe_PhysStart && be->be_PhysEnd == pe->pe_PhysEnd;
}

// Once per sample: `state` is si_State from before the write, as the file layer marks the
// sample itself when a transfer fails.
void ReportWriteFailure(SampleInfo* si, uint32_t state) {
    if (!(state & (kSsIoError | kSsQuietReread))) DeadLocksDetected("WritePosition in WritePage", kModule, __LINE__, 0);
    si->si_State |= kSsIoError;
}

// Writes a page that cursors stand on. Its memory is not touched (its users may read it
// on other threads), so 8-bit data is turned unsigned in a copy. The page stays dirty.
int32_t WriteUsedPage(PageEntry* pe) {
    SampleInfo* si = pe->pe_SI;
    if (!MatchesBlock(pe)) {
        DeadLocksDetected("Page does not match its block in WritePage", kModule, __LINE__, 0);
        return 0;
    }
    const int32_t bytes = int32_t(pe->pe_PhysEnd - pe->pe_PhysStart);
    uint8_t* source = pe->pe_Memory;
    uint8_t* copy = nullptr;
    if (IsByteSample(si)) {
        copy = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kTempBufferType));
        if (!copy) return 0;
        std::memcpy(copy, source, size_t(bytes));
        FlipBytes(copy, bytes);
        source = copy;
    }
    const uint32_t state = si->si_State;
    const int32_t ok = WritePosition(si, source, bytes, pe->pe_PhysStart);
    if (copy) MyGlobalFree(copy, bytes, kTempBufferType);
    Observe(pe, 2, ok);
    if (!ok) {
        ReportWriteFailure(si, state);
        return 0;
    }
    pe->pe_Block->be_Flags &= ~kBeNotOnDisk;
    return 1;
}

// The sample's block that starts at `start`, walking at most si_Blocks blocks.
BlockEntry* BlockStartingAt(SampleInfo* si, int32_t start) {
    int32_t n = si->si_Blocks;
    for (ListNode* node = ListFirst(&si->si_BlockList); node && n > 0; node = ListNext(node), --n) {
        auto* be = FromNode<BlockEntry>(node);
        if (be->be_Start == start) return be;
        if (be->be_Start > start) break;
    }
    return nullptr;
}

bool SourcesReadOnly(const ProjektInfo* pi) { return (pi->pi_State & kPsReadOnlySources) != 0; }

// The block's bytes from the file. A plain file is read positionally with PageAccess
// released (the page is busy meanwhile), unless the caller holds the lock deeper than a
// cursor move does; readers, part files and memory files are read under the lock.
int32_t ReadPageData(SampleInfo* si, PageEntry* pe, BlockEntry* be) {
    SIExtension* e = si->si_Extension;
    const int64_t end = int64_t(si->si_FileSampleBytes) * si->si_Size;
    const int32_t length = int32_t(std::clamp<int64_t>(end - be->be_PhysStart, 0, be->be_Bytes));
    int32_t fd = -1;
    int64_t offset = 0;
    if (e && !e->sie_Reader && !(si->si_Format & kSfReader) && length > 0) {
        plat::MmioHandle h = e->FilePointer;
        int64_t partStart = 0;
        if (e->LargeWaveCount > 0) {
            // The block must lie in one part whose file is open.
            h = nullptr;
            for (int32_t i = 0; i < std::min(e->LargeWaveCount, kMaxLargeWaveParts); ++i) {
                const LargeWavePart& p = e->sie_Parts[i];
                if (be->be_PhysStart < p.lwp_Start || be->be_PhysStart + length > p.lwp_End) continue;
                h = i == 0 ? e->FilePointer : p.lwp_Handle;
                partStart = p.lwp_Start;
                break;
            }
        }
        fd = h ? plat::MmioFd(h) : -1;
        offset = e->sie_DataOffset + be->be_PhysStart - partStart;
    }
    if (fd < 0 || GetProgramLock(kPageAccess).Depth > 2) {
        const int32_t ok = ReadPosition(si, pe->pe_Memory, be->be_Bytes, be->be_PhysStart);
        Observe(pe, 1, ok);
        return ok;
    }
    const int32_t depth = SuspendProgramLock(kPageAccess);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, pe->pe_Memory + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const int32_t ok = done == length ? 1 : 0;
    Observe(pe, 1, ok);
    ResumeProgramLock(kPageAccess, depth);
    if (!ok) si->si_State |= kSsIoError;
    return ok;
}

} // namespace

PageEntry* CreatePageEntry(int32_t force) {
    if (!Global) return nullptr;
    if (!force && Global->sb_Pages >= Global->sb_MaxPages) return nullptr;
    auto* pe = static_cast<PageEntry*>(MyGlobalAlloc(int32_t(sizeof(PageEntry)), kPageEntryType));
    if (!pe) {
        DeadLocksDetected("No memory for PE", kModule, __LINE__, 0);
        return nullptr;
    }
    pe->pe_Memory = static_cast<uint8_t*>(MyGlobalAlloc(kPageSize, kPageMemoryType));
    if (!pe->pe_Memory) {
        if (force) DeadLocksDetected("No memory for PageMemory!", kModule, __LINE__, 0);
        MyGlobalFree(pe, int32_t(sizeof(PageEntry)), kPageEntryType);
        return nullptr;
    }
    ListPushBackUnlocked(&Global->sb_PageList, AsNode(pe), &Global->sb_Pages);
    pe->pe_Size = kPageSize;
    pe->pe_SI = nullptr;
    return pe;
}

void FreePageEntry(PageEntry* page) {
    if (!page) {
        DeadLocksDetected("No Page", kModule, __LINE__, 0);
        return;
    }
    if (Global) Global->sb_Pages -= 1;
    if (page->pe_Memory)
        MyGlobalFree(page->pe_Memory, page->pe_Size, kPageMemoryType);
    else
        DeadLocksDetected("Page has no memory", kModule, __LINE__, 0);
    MyGlobalFree(page, int32_t(sizeof(PageEntry)), kPageEntryType);
}

PageEntry* FindthisPage(VPointer* vp) {
    if (!vp) {
        DeadLocksDetected("No BP in FindthisPage", kModule, __LINE__, 0);
        return nullptr;
    }
    const BlockEntry* be = vp->vp_Block;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe))
        if (pe->pe_SI == vp->vp_SI && pe->pe_Start == be->be_Start && pe->pe_End == be->be_End) return pe;
    return nullptr;
}

PageEntry* FindUnusedPage() {
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe))
        if (pe->pe_Users == 0 && !pe->pe_SI) return pe;
    return nullptr;
}

PageEntry* FindLruPage() {
    if (!Global) return nullptr;
    PageEntry* best = nullptr;
    uint32_t bestStamp = Global->sb_PageClock;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe)) {
        if (pe->pe_Users != 0 || pe->pe_Stamp >= bestStamp) continue;
        best = pe;
        bestStamp = pe->pe_Stamp;
    }
    return best;
}

PageEntry* GetFreePage() {
    if (PageEntry* pe = FindUnusedPage()) return pe;
    if (PageEntry* pe = CreatePageEntry(0)) return pe;
    PageEntry* lru = FindLruPage();
    if (lru && IsDirty(lru)) WritePageRun(lru);
    // A page whose own write failed keeps its data; a new page is made beyond the limit.
    if (lru && !IsDirty(lru)) return lru;
    return CreatePageEntry(1);
}

int32_t AllocPage(VPointer* vp) {
    PageAccessGuard guard(1);
    if (!vp) {
        DeadLocksDetected("No BP in AllocPage", kModule, __LINE__, 0);
        return 0;
    }
    vp->vp_Dither = (DitherRandom() * (65536 / 4)) / 32767;
    BlockEntry* be = vp->vp_Block;
    if (be->be_Flags & kBeRam) return 1;
    PageEntry* pe = FindthisPage(vp);
    // Another thread reads this block: only its users wait, with the lock released.
    while (pe && (pe->pe_Flags & kPeBusy)) {
        const uint64_t seen = WakeCount();
        const int32_t depth = SuspendProgramLock(kPageAccess);
        WaitForPageWake(seen);
        ResumeProgramLock(kPageAccess, depth);
        pe = FindthisPage(vp);
    }
    if (!pe) {
        pe = GetFreePage();
        if (!pe) {
            DeadLocksDetected("No GetPage in AllocPage", kModule, __LINE__, 0);
            return 0;
        }
        SampleInfo* si = vp->vp_SI;
        pe->pe_SI = si;
        pe->pe_Start = be->be_Start;
        pe->pe_End = be->be_End;
        pe->pe_PhysStart = be->be_PhysStart;
        pe->pe_PhysEnd = be->be_PhysEnd;
        pe->pe_Block = be;
        if (!(be->be_Flags & kBeNotOnDisk)) {
            pe->pe_Flags |= kPeBusy;
            pe->pe_Users += 1;  // not handed out again meanwhile
            const int32_t ok = ReadPageData(si, pe, be);
            pe->pe_Users -= 1;
            pe->pe_Flags &= ~kPeBusy;
            WakePageWaiters();
            if (ok) {
                if (IsByteSample(si)) FlipBytes(pe->pe_Memory, be->be_Bytes);
            } else {
                // Silence rather than another block's data, which a writing cursor
                // would otherwise carry into this block's place in the file.
                be->be_Flags |= kBeReadError;
                std::memset(pe->pe_Memory, 0, size_t(pe->pe_Size));
            }
        }
    }
    be->be_Memory = pe->pe_Memory;
    be->be_Page = pe;
    pe->pe_Users += 1;
    pe->pe_Flags |= vp->vp_Access;
    return 1;
}

void FreePage(VPointer* vp) {
    PageAccessGuard guard(1);
    if (!vp) {
        DeadLocksDetected("No BP in FreePage", kModule, __LINE__, 0);
        return;
    }
    BlockEntry* be = vp->vp_Block;
    if (!be) {
        DeadLocksDetected("FreePage: BlockEntry Pointer is Zero", kModule, __LINE__, 0);
        return;
    }
    if (be->be_Flags & kBeRam) return;
    PageEntry* pe = be->be_Page;
    if (!pe) return;
    pe->pe_Users -= 1;
    if (pe->pe_Users == 0 && Global) {
        pe->pe_Stamp = Global->sb_PageClock;
        Global->sb_PageClock += 1;
    }
}

int32_t WritePage(PageEntry* page) {
    if (!page) {
        DeadLocksDetected("No PageEntry in WritePage", kModule, __LINE__, 0);
        return 0;
    }
    if (!MatchesBlock(page)) {
        DeadLocksDetected("Page does not match its block in WritePage", kModule, __LINE__, 0);
        return 0;
    }
    SampleInfo* si = page->pe_SI;
    const int32_t bytes = int32_t(page->pe_PhysEnd - page->pe_PhysStart);
    const bool flip = IsByteSample(si);
    const uint32_t state = si->si_State;
    if (flip) FlipBytes(page->pe_Memory, bytes);
    const int32_t ok = WritePosition(si, page->pe_Memory, bytes, page->pe_PhysStart);
    if (flip) FlipBytes(page->pe_Memory, bytes);
    Observe(page, 2, ok);
    if (!ok) {
        ReportWriteFailure(si, state);
        return 0;
    }
    page->pe_Flags &= ~kPeDirty;
    page->pe_Block->be_Flags &= ~kBeNotOnDisk;
    return 1;
}

PageEntry* FindNextDirtyPage(PageEntry* page) {
    if (!page) return nullptr;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe))
        if (pe != page && pe->pe_SI == page->pe_SI && pe->pe_Users == 0 && IsDirty(pe) &&
            pe->pe_PhysStart == page->pe_PhysEnd)
            return pe;
    return nullptr;
}

PageEntry* FindPrevDirtyPage(PageEntry* page) {
    if (!page) return nullptr;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe))
        if (pe != page && pe->pe_SI == page->pe_SI && pe->pe_Users == 0 && IsDirty(pe) &&
            pe->pe_PhysEnd == page->pe_PhysStart)
            return pe;
    return nullptr;
}

int32_t WritePageAfterPrev(PageEntry* page) {
    if (PageEntry* prev = FindPrevDirtyPage(page))
        if (!WritePageAfterPrev(prev)) return 0;
    return WritePage(page);
}

int32_t WritePageRun(PageEntry* page) {
    if (!WritePageAfterPrev(page)) return 0;
    for (PageEntry* last = page; (last = FindNextDirtyPage(last));)
        if (!WritePage(last)) return 0;
    return 1;
}

int32_t FreeAllPagesForSI(SampleInfo* si) {
    if (!si) {
        DeadLocksDetected("No SI in FreeAllPagesForSI", kModule, __LINE__, 0);
        return 0;
    }
    PageAccessGuard guard(1);
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe)) {
        if (pe->pe_SI != si) continue;
        // Checked before users: a dirty page that is detached would never reach its file.
        if (IsDirty(pe)) {
            DeadLocksDetected("Page not written in FreeAllPagesForSI", kModule, __LINE__, 0);
            return 0;
        }
        if (pe->pe_Users != 0) DeadLocksDetected("Page used in FreeAllPagesForSI", kModule, __LINE__, 0);
        pe->pe_SI = nullptr;
    }
    return 1;
}

void FreeAllPagesForProjekt(ProjektInfo* pi) {
    if (!pi || SourcesReadOnly(pi)) return;
    PageAccessGuard guard(1);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        auto* si = FromNode<SampleInfo>(t);
        FreeAllPagesForSI(si);
        if (si->si_SubSample) FreeAllPagesForSI(si->si_SubSample);
    }
}

int32_t WriteAllPagesForSI(ProjektInfo* pi, SampleInfo* si, int32_t finish) {
    if (!si) {
        DeadLocksDetected("No SI in WriteAllPagesForSI", kModule, __LINE__, 0);
        return 0;
    }
    if (!(si->si_Format & kSfFile)) return 1;
    PageAccessGuard guard(1);
    int32_t result = 1;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe)) {
        if (pe->pe_SI != si || !IsDirty(pe)) continue;
        // Pages in use are written too, or a save would report success with their data
        // still in memory only.
        const int32_t ok = pe->pe_Users == 0 ? WritePageRun(pe) : WriteUsedPage(pe);
        if (!ok) result = 0;
    }
    if (finish) {
        SIExtension* ext = si->si_Extension;
        if ((si->si_Format & kSfReader) && !(si->si_Flags & kTfReadOnly)) {
            if (ext && ext->sie_Reader) ext->sie_Reader->UpdateHeader();
        } else {
            FinishWaveFile(si, pi, -1);
        }
        CompleteLargeWaveParts(si, pi);
    }
    return result;
}

int32_t WriteAllPagesForProjekt(ProjektInfo* pi) {
    if (!pi || SourcesReadOnly(pi)) return 0;
    PageAccessGuard guard(1);
    int32_t tracks = 0;
    bool allWritten = true;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        auto* si = FromNode<SampleInfo>(t);
        si->si_Rate = pi->pi_Rate;
        if (!WriteAllPagesForSI(pi, si, 1)) allWritten = false;
        if (si->si_SubSample && !WriteAllPagesForSI(pi, si->si_SubSample, 1)) allWritten = false;
        ++tracks;
    }
    return allWritten ? tracks : 0;
}

int32_t ReReadAllPagesForSI(SampleInfo* si, int64_t newLength) {
    if (!si) {
        DeadLocksDetected("No SI in ReReadAllPagesForSI", kModule, __LINE__, 0);
        return 0;
    }
    PageAccessGuard guard(1);
    FreeAllPagesForSI(si);
    if (!(si->si_Format & kSfFile)) return 1;
    si->si_Size = newLength;
    int32_t result = 1;
    for (PageEntry* pe = FirstPage(); pe; pe = NextPageOf(pe)) {
        if (pe->pe_SI != si) continue;
        if (pe->pe_Users != 0) DeadLocksDetected("Page used in ReReadAllPagesForSI", kModule, __LINE__, 0);
        // The page takes the range of the block now at its place, so that it is never
        // written over a neighbour; a page beyond the new length is dropped.
        BlockEntry* be = BlockStartingAt(si, pe->pe_Start);
        pe->pe_Flags &= ~kPeDirty;
        if (!be) {
            pe->pe_SI = nullptr;
            continue;
        }
        pe->pe_Block = be;
        pe->pe_End = be->be_End;
        pe->pe_PhysStart = be->be_PhysStart;
        pe->pe_PhysEnd = be->be_PhysEnd;
        const int32_t ok = ReadPosition(si, pe->pe_Memory, be->be_Bytes, pe->pe_PhysStart);
        Observe(pe, 1, ok);
        if (ok) {
            if (IsByteSample(si)) FlipBytes(pe->pe_Memory, be->be_Bytes);
        } else {
            std::memset(pe->pe_Memory, 0, size_t(pe->pe_Size));
            if (pe->pe_Users == 0) pe->pe_SI = nullptr;
            result = 0;
        }
    }
    return result;
}

void FreeAllPages() {
    if (!Global) return;
    PageAccessGuard guard(1);
    while (ListNode* node = ListTakeFirstUnlocked(&Global->sb_PageList, nullptr)) FreePageEntry(FromNode<PageEntry>(node));
}
