/*
 * Hands out fixed-size records for four kinds of list entry from pools of kPoolRecords each, and
 * takes them back for reuse. A PoolKind tells the shared code which lists, counters and memory
 * types to use: TakeRecord takes the first free record and has MakePool add a pool when there is
 * none, and GiveBack returns one. Giving a record back does not release pool memory; FreeAllPools
 * does that. Play list entries also own curves, texts and an extension made on demand, so they are
 * emptied before their record goes back. The list lock is held across nested calls, so
 * ListAccessGuard has to nest on one thread.
 */
#include <cstring>
#include <initializer_list>

#include "core/GlobalInfo.h"
#include "core/IntTable.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleInfo.h"
#include "core/services/RecordsService.h"
#include "platform/base/Untraced.h"

int32_t ObjectCounter = 0;

namespace {

constexpr const char* kPoolsModule = "INTERN";

// Pointers to members of GlobalInfo let one set of functions work on the lists of every kind.
// headerType goes with the PoolInfo block and memoryType with the records; both are MemType, so
// the compiler does not notice a swap.
struct PoolKind {
    ListHeader GlobalInfo::*pools;
    int32_t GlobalInfo::*poolCount;
    ListHeader GlobalInfo::*free;
    int32_t GlobalInfo::*freeCount;
    int32_t recordSize;
    MemType headerType;
    MemType memoryType;
    const char* headerFailure;
    const char* memoryFailure;
};

const PoolKind kBlockPool{&GlobalInfo::sb_BEPools, &GlobalInfo::sb_BEPoolCount, &GlobalInfo::sb_BEFree,
                          &GlobalInfo::sb_BEFreeCount, int32_t(sizeof(BlockEntry)), 4, 3,
                          "No memory for poolinfo", "No memory for poolmemory"};
const PoolKind kPlayListPool{&GlobalInfo::sb_PLPools, &GlobalInfo::sb_PLPoolCount, &GlobalInfo::sb_PLFree,
                             &GlobalInfo::sb_PLFreeCount, int32_t(sizeof(PlayListEntry)), 2, 1,
                             "No memory for PLPoolInfo ", "No memory for PLPoolMemory "};
const PoolKind kRubberPool{&GlobalInfo::sb_RLPools, &GlobalInfo::sb_RLPoolCount, &GlobalInfo::sb_RLFree,
                           &GlobalInfo::sb_RLFreeCount, int32_t(sizeof(RubberListEntry)), 20, 19,
                           "No memory for RLPoolInfo ", "No memory for RLPoolMemory "};
// The header type is the lower number here, 28 against 29, the reverse of the other three kinds.
const PoolKind kPeakPool{&GlobalInfo::sb_PPPools, &GlobalInfo::sb_PPPoolCount, &GlobalInfo::sb_PPFree,
                         &GlobalInfo::sb_PPFreeCount, int32_t(sizeof(PeakPositionListEntry)), 28, 29,
                         "No memory for PPPoolInfo ", "No memory for PPPoolMemory"};

// Whether a pool has a free record depends on what earlier inputs left, not on the input (as
// with the kept records of MyRecordAlloc): taking and giving back are untraced.
KOR_UNTRACED PoolInfo* MakePool(const PoolKind& k) {
    if (!Global) return nullptr;
    auto* pool = static_cast<PoolInfo*>(MyGlobalAlloc(int32_t(sizeof(PoolInfo)), k.headerType));
    if (!pool) {
        DeadLocksDetected(k.headerFailure, kPoolsModule, __LINE__, 0);
        return nullptr;
    }
    const int32_t bytes = k.recordSize * kPoolRecords;
    auto* memory = static_cast<uint8_t*>(MyGlobalAlloc(bytes, k.memoryType));
    if (!memory) {
        DeadLocksDetected(k.memoryFailure, kPoolsModule, __LINE__, 0);
        // Nothing is on a list yet, so giving back the header undoes the whole attempt.
        MyGlobalFree(pool, int32_t(sizeof(PoolInfo)), k.headerType);
        return nullptr;
    }
    pool->pool_Memory = memory;
    pool->pool_End = memory + bytes;
    // TakeRecord already holds the lock when it gets here, but the public pool creators call
    // without it.
    ListAccessGuard guard(1);
    ListPushBack(&(Global->*k.pools), AsNode(pool), &(Global->*k.poolCount));
    // The free list runs through the records themselves: the first bytes of a free record serve as
    // its ListNode. With a record size of 64, for example, record 3 would start at offset 192.
    for (int i = 0; i < kPoolRecords; ++i)
        ListPushBack(&(Global->*k.free), reinterpret_cast<ListNode*>(memory + i * k.recordSize), &(Global->*k.freeCount));
    return pool;
}

// A record from the free list, making a pool when it is empty. `poolFailure` null: the
// pool's own report stands; `takeFailure` is reported with the lock counters.
KOR_UNTRACED ListNode* TakeRecord(const PoolKind& k, const char* poolFailure, const char* takeFailure, const char* file,
                     int32_t line) {
    if (!Global) return nullptr;
    // The test for an empty list and the take share one hold; otherwise another thread could take
    // the last record in between.
    ListAccessGuard guard(1);
    if (ListIsEmpty(&(Global->*k.free)) && !MakePool(k)) {
        if (poolFailure) DeadLocksDetected(poolFailure, file, line, 0);
        return nullptr;
    }
    ListNode* node = ListTakeFirstUnlocked(&(Global->*k.free), &(Global->*k.freeCount));
    if (!node) DeadLocksDetected(takeFailure, file, line, 1);
    return node;
}

// The record goes to the front, so the one given back last is reused first. Its first bytes are
// overwritten with list links, so the caller must be done with it and have it off its own list.
// Global must be set.
KOR_UNTRACED void GiveBack(const PoolKind& k, void* record) {
    ListPushFront(&(Global->*k.free), reinterpret_cast<ListNode*>(record), &(Global->*k.freeCount));
}

// Nine values are given; the other eleven bytes are zero by aggregate initialisation. The copy in
// CreatePlayListEntry takes all 20.
constexpr uint8_t kMixStateDefault[20] = {0x48, 0xC8, 0x4B, 0x04, 0x45, 0x02, 0x46, 0x47, 0x49};

} // namespace

// Records still in use lie in the freed blocks too, so no pointer to a pool record may be used
// after this. Things owned by play list entries are not released here; those entries have to be
// freed first.
void FreeAllPools() {
    if (!Global) return;
    for (const PoolKind* k : {&kBlockPool, &kPlayListPool, &kRubberPool, &kPeakPool}) {
        while (ListNode* n = ListTakeFirst(&(Global->*k->pools), &(Global->*k->poolCount))) {
            auto* pool = reinterpret_cast<PoolInfo*>(n);
            MyGlobalFree(pool->pool_Memory, k->recordSize * kPoolRecords, k->memoryType);
            MyGlobalFree(pool, int32_t(sizeof(PoolInfo)), k->headerType);
        }
        // The free list's nodes were inside the memory just freed, so it is reset without being
        // walked.
        ListInitUnlocked(&(Global->*k->free), &(Global->*k->freeCount));
    }
}

PoolInfo* CreatePool() { return MakePool(kBlockPool); }
PoolInfo* CreatePLPool() { return MakePool(kPlayListPool); }
PoolInfo* CreateRLPool() { return MakePool(kRubberPool); }
PoolInfo* CreatePPPool() { return MakePool(kPeakPool); }

// No field is set here: the record still holds what its last user and the list links left in it,
// and the caller fills it in.
BlockEntry* CreateBlockEntry() {
    return reinterpret_cast<BlockEntry*>(TakeRecord(kBlockPool, nullptr, "List error CreateBlockEntry", kPoolsModule, __LINE__));
}

void FreeBlockEntry(BlockEntry* be) {
    if (!be) {
        DeadLocksDetected("No BlockEntry in FreeBlockEntry", kPoolsModule, __LINE__, 0);
        return;
    }
    GiveBack(kBlockPool, be);
}

void FreeBlockList(ListHeader* list, int32_t* count) {
    ListAccessGuard guard(1);
    while (ListNode* n = ListTakeFirstUnlocked(list, count)) FreeBlockEntry(FromNode<BlockEntry>(n));
}

PlayListEntry* CreatePlayListEntry(const char* file, int32_t line) {
    ListNode* node = nullptr;
    int32_t id = 0;
    {
        // One hold for the record and its number.
        ListAccessGuard guard(1);
        node = TakeRecord(kPlayListPool, "Error in CreatePLPool", "List error in CreatePlayListEntry", file, line);
        if (!node) return nullptr;
        const int32_t old = ObjectCounter;
        // Numbers go up by one, 7 to 8, but -1 is followed by 1, so 0 is not given out as an id.
        ObjectCounter = id = old == -1 ? 1 : old + 1;
    }
    auto* ple = FromNode<PlayListEntry>(node);
    // Clears the leftovers of the record's last use, including its list links. It has to come
    // before the defaults below, and the lists inside the entry then need their own
    // initialisation.
    std::memset(static_cast<void*>(ple), 0, sizeof *ple);
    ple->ple_Id = id;
    ple->ple_Top = -30000;
    ple->ple_Bottom = 30000;
    ple->ple_BackColor = 0xFFFFFF;
    ple->ple_Volume = 65535;
    ple->ple_Level2 = 65535;
    ple->ple_Value3 = -1;
    ple->ple_Dynamics = DynamicsRecord{};
    ple->ple_EditState = 24;
    ple->ple_Stretch = 1.0f;
    ListInitUnlocked(&ple->ple_Resampler.rs_Queue, &ple->ple_Resampler.rs_QueueCount);
    for (ObjectCurve& c : ple->ple_Envelopes) ListInitUnlocked(&c.oc_Points, &c.oc_Count);
    std::memcpy(ple->ple_MixState, kMixStateDefault, sizeof kMixStateDefault);
    return ple;
}

// Releases what the entry owns but keeps the record itself. The final memset also wipes the
// entry's list links, so it must already be off its list. The embedded lists end up zeroed, not
// initialised. Returns 0 for null, otherwise 1.
int32_t ClearPlayListEntry(PlayListEntry* ple) {
    if (!ple) return 0;
    svc::records::ReleaseObjectResources(ple);
    // An empty curve has nothing to free: no list lock for it.
    for (ObjectCurve& c : ple->ple_Envelopes)
        if (c.oc_Points.lh_Head && c.oc_Count > 0) FreeRubberList(&c);
    if (ple->ple_CdText) MyGlobalFree(ple->ple_CdText, kCdTextBytes, 1);
    delete ple->ple_Object;
    if (ple->ple_FileName) MyGlobalFree(ple->ple_FileName, kFileNameBytes, 1);
    FreeRawChunks(&ple->ple_RawChunks);
    IntTableFree(&ple->ple_LoopTable);
    // Must run before the memset, which would lose the pointer to the extension.
    FreeObjectExtension(ple);
    std::memset(static_cast<void*>(ple), 0, sizeof *ple);
    return 1;
}

namespace {
// The size and type given to MyGlobalFree must match those of the allocation, so both sides use
// these constants.
constexpr MemType kMemExtension = 23;
constexpr MemType kMemExtraCurves = 12;
constexpr int32_t kExtraCurveBytes = int32_t(sizeof(ObjectCurve)) * kExtraCurveLists;
}  // namespace

// Made at the first request and kept until FreeObjectExtension. When memory runs out the entry
// stays unchanged and a later call tries again.
ObjectExtension* GetObjectExtension(PlayListEntry* ple) {
    if (!ple) return nullptr;
    if (ple->ple_Extension) return ple->ple_Extension;
    auto* ext = static_cast<ObjectExtension*>(MyGlobalAlloc(int32_t(sizeof(ObjectExtension)), kMemExtension));
    if (!ext) return nullptr;
    std::memset(ext, 0, sizeof *ext);
    ext->oe_MidiPlayIndex = -1;
    // Sets all bits of the handles, so that unlike the other fields they do not start as zero.
    std::memset(&ext->oe_Handles, 0xFF, sizeof ext->oe_Handles);
    ple->ple_Extension = ext;
    return ext;
}

ObjectCurve* GetExtraCurveLists(ObjectExtension* ext) {
    if (!ext) return nullptr;
    if (ext->oe_ExtraCurves) return ext->oe_ExtraCurves;
    auto* curves = static_cast<ObjectCurve*>(MyGlobalAlloc(kExtraCurveBytes, kMemExtraCurves));
    if (!curves) return nullptr;
    std::memset(curves, 0, size_t(kExtraCurveBytes));
    for (int32_t i = 0; i < kExtraCurveLists; ++i) ListInitUnlocked(&curves[i].oc_Points, &curves[i].oc_Count);
    // Attached only once every list is initialised, so a failed allocation leaves no half-made
    // array behind.
    ext->oe_ExtraCurves = curves;
    return curves;
}

// Works from the inside out: the points of each curve, the curve array, then the extension.
// Clearing ple_Extension makes a second call harmless and lets GetObjectExtension make a new one.
void FreeObjectExtension(PlayListEntry* ple) {
    if (!ple || !ple->ple_Extension) return;
    ObjectExtension* ext = ple->ple_Extension;
    if (ObjectCurve* curves = ext->oe_ExtraCurves) {
        for (int32_t i = 0; i < kExtraCurveLists; ++i)
            if (curves[i].oc_Points.lh_Head) FreeRubberList(&curves[i]);
        MyGlobalFree(curves, kExtraCurveBytes, kMemExtraCurves);
    }
    MyGlobalFree(ext, int32_t(sizeof(ObjectExtension)), kMemExtension);
    ple->ple_Extension = nullptr;
}

void FreePlayListEntry(PlayListEntry* ple) {
    if (!ple) {
        DeadLocksDetected("No PlayListEntry in FreePlayListEntry", kPoolsModule, __LINE__, 0);
        return;
    }
    // Clearing comes first: after GiveBack another caller may take the record, and the memset
    // would destroy its free-list links.
    ClearPlayListEntry(ple);
    GiveBack(kPlayListPool, ple);
}

void FreePlayList(ListHeader* list, int32_t* count) {
    ListAccessGuard guard(1);
    // The caller's count may be null, so the loop counts in a dummy and the real count is set to 0
    // once the list is empty.
    int32_t dummy = 0;
    while (ListNode* n = ListTakeFirstUnlocked(list, &dummy)) {
        auto* ple = FromNode<PlayListEntry>(n);
        // Has to happen before the entry is freed, because clearing it also clears ple_SI.
        if (ple->ple_SI && IsTrackOfOpenWaveProjekt(ple->ple_SI)) UnLockSample(ple->ple_SI);
        FreePlayListEntry(ple);
    }
    if (count) *count = 0;
}

RubberListEntry* CreateRubberListEntry(const char* file, int32_t line) {
    ListNode* node = TakeRecord(kRubberPool, "Error in CreateRLPool", "List error in CreateRubberListEntry", file, line);
    if (!node) return nullptr;
    auto* rle = FromNode<RubberListEntry>(node);
    // Only these four fields are set; anything else in the record keeps what its last user left.
    rle->rle_Flags = 0;
    rle->rle_Value = 30000;
    rle->rle_Word1 = 0;
    rle->rle_Word2 = 0;
    return rle;
}

void FreeRubberListEntry(RubberListEntry* rle) {
    if (!rle) {
        DeadLocksDetected("No RubberListEntry in FreeRubberListEntry", kPoolsModule, __LINE__, 0);
        return;
    }
    GiveBack(kRubberPool, rle);
}

namespace {
void FreePoints(ListHeader* points, int32_t* count) {
    ListAccessGuard guard(1);
    // Ends at a count of 0 or when the list gives no node, so a count that is too high cannot keep
    // it running. A count of 0 frees nothing, whatever the list holds.
    while (*count > 0) {
        ListNode* n = ListTakeFirstUnlocked(points, count);
        if (!n) break;
        FreeRubberListEntry(FromNode<RubberListEntry>(n));
    }
}
} // namespace

void FreeRubberList(ObjectCurve* curve) { FreePoints(&curve->oc_Points, &curve->oc_Count); }
void FreeRubberList(RubberBand* band) { FreePoints(&band->rb_Points, &band->rb_Count); }

// Follows the same steps as TakeRecord, but also resets the free list when the take fails.
PeakPositionListEntry* CreatePeakPositionListEntry(const char* file, int32_t line) {
    if (!Global) return nullptr;
    ListAccessGuard guard(1);
    if (ListIsEmpty(&Global->sb_PPFree) && !CreatePPPool()) {
        DeadLocksDetected("Error in CreatePPPool", file, line, 0);
        return nullptr;
    }
    ListNode* node = ListTakeFirstUnlocked(&Global->sb_PPFree, &Global->sb_PPFreeCount);
    if (!node) {
        DeadLocksDetected("List error in PeakPositionListEntry", file, line, 1);
        // Starts again from an empty list, so the next call makes a new pool. Records dropped from
        // the list still belong to their pools and are released with them.
        ListInitUnlocked(&Global->sb_PPFree, &Global->sb_PPFreeCount);
        return nullptr;
    }
    auto* ppe = FromNode<PeakPositionListEntry>(node);
    std::memset(ppe->ppe_Values, 0, sizeof ppe->ppe_Values);
    ppe->ppe_Words[0] = -1;
    ppe->ppe_Words[1] = -1;
    return ppe;
}

void FreePeakPositionListEntry(PeakPositionListEntry* ppe) {
    if (!ppe) {
        DeadLocksDetected("No PeakPositionListEntry in FreePeakPositionListEntry", kPoolsModule, __LINE__, 0);
        return;
    }
    GiveBack(kPeakPool, ppe);
}

// Counts one more user and returns the same pointer, null included, so the call can stand inside
// an assignment. Each lock needs one UnLockSample.
SampleInfo* LockSample(SampleInfo* si) {
    if (si) ++si->si_Users;
    return si;
}

// Only lowers the count; reaching 0 frees nothing here. Going from 0 to -1 means more unlocks than
// locks and is reported.
void UnLockSample(SampleInfo* si) {
    if (!si) return;
    if (--si->si_Users < 0) DeadLocksDetected("Negative SI->si_Users in UnLockSample", kPoolsModule, __LINE__, 0);
}
