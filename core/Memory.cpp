#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/ZeroedMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sanitizer/asan_interface.h>
#include <vector>

#include "core/ErrorLog.h"
#include "core/FastMem.h"
#include "core/Locks.h"
#include "core/TextCopy.h"
#include "core/UserServices.h"
#include "platform/base/Atomic.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Untraced.h"

namespace {
int32_t g_MemCounters[kMemTypes];

bool ValidType(MemType t) { return t >= 0 && t < kMemTypes; }

void ReportOutOfMemory() {
    WriteErrorLog("************* No Memory in MyGlobalAlloc *************", 1);
    char line[96];
    for (int t = 0; t < kMemTypes; ++t) {
        std::snprintf(line, sizeof line, "  MemType %02d:  %d Bytes\n", t, plat::AtomicLoad(g_MemCounters[t]));
        WriteErrorLog(line, 0);
    }
    CpuInfo ci;
    GetCpuInfo(&ci);
    const std::string system = plat::SystemDescription();
    const int64_t freeMem = plat::FreeVirtualMemoryBytes();
    char text[512];
    const std::string model = plat::CpuModelName();
    std::snprintf(text, sizeof text, "\r\n%s (%s)  %s%s\r\n%s\r%cFree Virtual Memory: %d MB\r\n",
                  model.empty() ? ci.ci_Name : model.c_str(),
                  ci.ci_Vendor, ci.ci_MMX ? "MMX " : "", ci.ci_SIMD ? "SIMD" : "", system.c_str(), 10,
                  int(freeMem >> 20));
    WriteErrorLog(text, 0);
    ShowMessage("Memory Allocation failed !\n\nPlease check your system settings for Virtual Memory and restart the program",
                kMbOk);
}
} // namespace

bool IsZeroFilledMemType(MemType t) {
    switch (t) {
    case 0: case 5: case 7: case 8: case 9: case 10: case 12: case 13: case 17: case 26: case 33: case 34: case 35:
        return true;
    default:
        return false;
    }
}

int32_t MemTypeCounter(MemType t) { return ValidType(t) ? plat::AtomicLoad(g_MemCounters[t]) : 0; }

namespace {
void* Allocate(int32_t size, MemType type, bool zeroed) {
    if (size <= 0) {
        DeadLocksDetected("Negative memory allocation!", __FILE__, __LINE__, 0);
        return nullptr;
    }
    void* block = zeroed ? std::calloc(1, size_t(size)) : std::malloc(size_t(size));
    if (!block) {
        ReportOutOfMemory();
        return nullptr;
    }
    if (!ValidType(type)) {
        DeadLocksDetected("Bad MemType", __FILE__, __LINE__, 0);
        return block;
    }
    plat::AtomicAdd(g_MemCounters[type], size);
    return block;
}
}  // namespace

void* MyGlobalAlloc(int32_t size, MemType type) {
    // calloc zeroes once, and not at all for memory fresh from the system.
    return Allocate(size, type, ValidType(type) && IsZeroFilledMemType(type));
}

void* MyGlobalAllocUnfilled(int32_t size, MemType type) { return Allocate(size, type, false); }

void MyGlobalFree(void* block, int32_t size, MemType type) {
    if (!block) return;
    if (size < 0) {
        DeadLocksDetected("Negative memory free!", __FILE__, __LINE__, 0);
        return;
    }
    std::free(block);
    if (!ValidType(type)) {
        DeadLocksDetected("Bad MemType", __FILE__, __LINE__, 0);
        return;
    }
    plat::AtomicAdd(g_MemCounters[type], -size);
}

void MyGlobalRecount(int32_t delta, MemType type) {
    if (ValidType(type)) plat::AtomicAdd(g_MemCounters[type], delta);
}

namespace {

// Freed records kept for reuse, by size. Reusing them touches memory that is mapped and
// cached already instead of fresh pages; the bytes kept are capped. A block is cleared when it
// is handed out again, as its new owner starts writing it: cleared when kept, each of its lines
// was fetched once for the clear and again, long after, for the writes. While kept it is
// poisoned under the address sanitizer, so that a stale pointer into it is caught, and the
// leak checker takes no pointer left in poisoned memory for a reference: what the record
// held is still reported if nothing else holds it.
constexpr size_t kKeptRecordBytes = size_t(32) << 20;

// The leak checker alone (no address sanitizer to poison with) would take a kept block's stale
// pointers for references: there the block is cleared as it is kept.
#if defined(__SANITIZE_LEAK__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kClearWhenKept = true;
#elif defined(__has_feature)
#if __has_feature(leak_sanitizer) && !__has_feature(address_sanitizer)
constexpr bool kClearWhenKept = true;
#else
constexpr bool kClearWhenKept = false;
#endif
#else
constexpr bool kClearWhenKept = false;
#endif

// Whether a kept block is there depends on what earlier inputs left, not on the input: traced,
// those edges would make a fuzzer prize whatever input outgrows the blocks kept so far.
constexpr int kRecordSizes = 4;

struct KeptRecords {
    std::mutex lock;
    int32_t sizes[kRecordSizes] = {};
    std::vector<void*> blocks[kRecordSizes];
    size_t bytes = 0;
};

KeptRecords& Kept() {
    static KeptRecords* kept = new KeptRecords;  // never destroyed: records go at any exit
    return *kept;
}

KOR_UNTRACED int RecordSlot(KeptRecords& k, int32_t size, bool add) {
    for (int i = 0; i < kRecordSizes; ++i)
        if (k.sizes[i] == size) return i;
    if (!add) return -1;
    for (int i = 0; i < kRecordSizes; ++i)
        if (k.sizes[i] == 0) {
            k.sizes[i] = size;
            // Room for all it may keep: no growth later, whose path would be traced.
            k.blocks[i].reserve(kKeptRecordBytes / size_t(size));
            return i;
        }
    return -1;
}

}  // namespace

KOR_UNTRACED void* MyRecordAlloc(int32_t size, MemType type) {
    if (size > 0 && ValidType(type)) {
        void* block = nullptr;
        {
            KeptRecords& k = Kept();
            std::lock_guard<std::mutex> guard(k.lock);
            const int slot = RecordSlot(k, size, false);
            if (slot >= 0 && !k.blocks[slot].empty()) {
                block = k.blocks[slot].back();
                k.blocks[slot].pop_back();
                k.bytes -= size_t(size);
            }
        }
        if (block) {
            ASAN_UNPOISON_MEMORY_REGION(block, size_t(size));
            std::memset(block, 0, size_t(size));
            plat::AtomicAdd(g_MemCounters[type], size);
            return block;
        }
    }
    return Allocate(size, type, true);
}

KOR_UNTRACED void MyRecordFree(void* block, int32_t size, MemType type) {
    if (!block) return;
    // Only a block known to hold the size asked for again is kept.
    if (size > 0 && ValidType(type) && malloc_usable_size(block) >= size_t(size)) {
        KeptRecords& k = Kept();
        std::lock_guard<std::mutex> guard(k.lock);
        const int slot = RecordSlot(k, size, true);
        if (slot >= 0 && k.bytes + size_t(size) <= kKeptRecordBytes) {
            if (kClearWhenKept) std::memset(block, 0, size_t(size));
            ASAN_POISON_MEMORY_REGION(block, size_t(size));
            k.blocks[slot].push_back(block);
            k.bytes += size_t(size);
            plat::AtomicAdd(g_MemCounters[type], -size);
            return;
        }
    }
    MyGlobalFree(block, size, type);
}

namespace {
// Below this, the heap's own zeroing of a reused block costs less than a map and unmap.
constexpr int32_t kPageBlockBytes = 64 * 1024;
}  // namespace

void* MyGlobalAllocZeroed(int32_t size, MemType type) {
    if (size < kPageBlockBytes || !ValidType(type)) {
        void* block = MyGlobalAlloc(size, type);
        if (block && !(ValidType(type) && IsZeroFilledMemType(type))) std::memset(block, 0, size_t(size));
        return block;
    }
    void* block = plat::AllocZeroedPages(size_t(size));
    if (!block) {
        ReportOutOfMemory();
        return nullptr;
    }
    plat::AtomicAdd(g_MemCounters[type], size);
    return block;
}

void MyGlobalFreeZeroed(void* block, int32_t size, MemType type) {
    if (!block) return;
    if (size < kPageBlockBytes || !ValidType(type)) {
        MyGlobalFree(block, size, type);
        return;
    }
    plat::FreePages(block, size_t(size));
    plat::AtomicAdd(g_MemCounters[type], -size);
}

void DeadLocksDetected(const char* message, const char* file, int32_t line, intptr_t counts) {
    // Put together as "Internal Failure !\n\n%s\n" and "File: %s\nLine: %ld\r\n" format it, without
    // the format machinery: a refused file logs a line, and formats were most of its cost.
    char text[512];
    size_t n = JoinTexts(text, sizeof text, {"Internal Failure !\n\n", message ? message : "", "\n"});
    if (file && n < sizeof text) {
        char number[24];
        n += JoinTexts(text + n, sizeof text - n, {"File: ", file, "\nLine: ", DecimalText(number, long(line)), "\r\n"});
    }
    if (counts && n < sizeof text) {
        LockFailureCounts c = GetLockFailureCounts();
        std::snprintf(text + n, sizeof text - size_t(n),
                      "DeadLocksDetected:  ListAccess %d   DSPLock %d   PageAccess %d   PlayLock %d   PlayBufferLock %d\r\n",
                      c.listAccess, c.dspLock, c.pageAccess, c.playLock, c.playBufferLock);
    }
    WriteErrorLog(text, 1);
}
