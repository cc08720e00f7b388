// Record fill buffers, the overflow list and the wave-in worker.
#include "engine/devices/RecordFill.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/CrashGuard.h"
#include "core/ErrorLog.h"
#include "core/FastMem.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/services/CommandsService.h"
#include "core/services/RecordingService.h"
#include "core/services/SyncService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Atomic.h"
#include "platform/base/CellRing.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Thread.h"
#include "platform/base/Wake.h"

int32_t RecordOverflowMemSize = 0;
int32_t WaveInHeadersOwned = 0;

namespace {

constexpr MemType kFillMem = 13;
constexpr int32_t kCurrentNode = 10;
constexpr int32_t kOverflowSoftLimit = 0x800000;
constexpr int32_t kOverflowHardLimit = 0x2000000;
constexpr int64_t kPageFileReserve = 0x2000000;

const char* const kRecordFillModule = "IO_Interface";

// The fill state is guarded by the device lock, so the lists are changed without ListAccess
// (which the main thread may hold across slow work).
void PushBack(ListHeader* h, ListNode* n, int32_t* count) {
    ListNode* last = h->lh_TailPred;
    n->ln_Succ = ListEnd(h);
    n->ln_Pred = last;
    last->ln_Succ = n;
    h->lh_TailPred = n;
    if (count) ++*count;
}
void Unlink(ListNode* n, int32_t* count) {
    n->ln_Pred->ln_Succ = n->ln_Succ;
    n->ln_Succ->ln_Pred = n->ln_Pred;
    n->ln_Succ = n->ln_Pred = nullptr;
    if (count) --*count;
}
RecordOverflowNode* NodeOf(ListNode* n) { return reinterpret_cast<RecordOverflowNode*>(n); }
bool ListHolds(ListHeader* h, const RecordOverflowNode* node) {
    for (ListNode* n = h->lh_Head; n && n != ListEnd(h); n = n->ln_Succ)
        if (NodeOf(n) == node) return true;
    return false;
}
bool ListReady(const RecordUnit* u) { return u->ru_Overflow.lh_Head != nullptr; }

// A unit buffer the main thread handed back while a device thread fills the unit: the device
// side takes it at its next fill, so the main thread never waits for the device lock the
// driver's callback needs.
constexpr int32_t kFillReturned = -2;

// The offsets pass buffers between the main thread and the device side without the lock.
int32_t Offset(const RecordUnit* u, int32_t k) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(u->ru_FillOffset[k])).load(std::memory_order_acquire);
}
void SetOffset(RecordUnit* u, int32_t k, int32_t value) {
    std::atomic_ref<int32_t>(u->ru_FillOffset[k]).store(value, std::memory_order_release);
}

// The main thread's view: a device thread fills the unit now, and only the device side changes
// its fill state.
bool DeviceFills(const RecordUnit* u) {
    return u->ru_State == kRuRunning && !(u->ru_UnitFlags & (kRuStopping | kRuResetting));
}

// Overflow nodes of a recording come from this pool, which the main thread fills, so the device
// threads neither allocate nor free. Without a pool (nodeBytes 0) nodes are allocated as needed.
// The free nodes form a stack that any thread pushes onto without a lock; only holders of the
// device lock pop (one at a time, so a popped node cannot come back in between).
struct OverflowPool {
    std::atomic<RecordOverflowNode*> top{nullptr};
    std::atomic<int32_t> count{0};
    int32_t nodeBytes = 0;  // changed by the main thread under the device lock
};
OverflowPool gPool;

RecordOverflowNode* NextFree(const RecordOverflowNode* n) { return NodeOf(n->ron_Link.ln_Succ); }
ListNode* LinkOf(RecordOverflowNode* n) { return n ? &n->ron_Link : nullptr; }

void PoolPut(RecordOverflowNode* node) {
    RecordOverflowNode* top = gPool.top.load(std::memory_order_relaxed);
    do {
        node->ron_Link.ln_Pred = nullptr;
        node->ron_Link.ln_Succ = LinkOf(top);
    } while (!gPool.top.compare_exchange_weak(top, node, std::memory_order_release, std::memory_order_relaxed));
    gPool.count.fetch_add(1, std::memory_order_relaxed);
}

// Under the device lock.
RecordOverflowNode* PoolTake(int32_t bytes) {
    if (gPool.nodeBytes < bytes) return nullptr;
    RecordOverflowNode* top = gPool.top.load(std::memory_order_acquire);
    while (top && !gPool.top.compare_exchange_weak(top, NextFree(top), std::memory_order_acquire,
                                                   std::memory_order_acquire)) {
    }
    if (!top) return nullptr;
    gPool.count.fetch_sub(1, std::memory_order_relaxed);
    top->ron_Link.ln_Succ = nullptr;
    return top;
}

// Takes every free node (under the device lock) and frees them after the lock is left.
void FreePoolNodes(int32_t newNodeBytes) {
    RecordOverflowNode* chain = nullptr;
    {
        DeviceLockGuard lock;
        while (RecordOverflowNode* node = PoolTake(0)) {
            node->ron_Link.ln_Succ = LinkOf(chain);
            chain = node;
        }
        gPool.nodeBytes = newNodeBytes;
    }
    while (chain) {
        RecordOverflowNode* next = NextFree(chain);
        MyGlobalFree(chain, chain->ron_Bytes, kFillMem);
        chain = next;
    }
}

void ReleaseNodeMemory(RecordOverflowNode* node) {
    if (gPool.nodeBytes > 0 && node->ron_Bytes == gPool.nodeBytes)
        PoolPut(node);
    else
        MyGlobalFree(node, node->ron_Bytes, kFillMem);
}

void FreeNode(RecordUnit* u, RecordOverflowNode* node) {
    Unlink(&node->ron_Link, &u->ru_OverflowCount);
    RecordOverflowMemSize -= node->ron_Bytes;
    if (RecordOverflowMemSize < 0) RecordOverflowMemSize = 0;
    ReleaseNodeMemory(node);
}

void FreeUnitNodes(RecordUnit* u) {
    if (!ListReady(u)) return;
    while (ListNode* n = ListFirst(&u->ru_Overflow)) {
        RecordOverflowNode* node = NodeOf(n);
        Unlink(n, &u->ru_OverflowCount);
        ReleaseNodeMemory(node);
    }
    if (u->ru_FillIndex == kCurrentNode) u->ru_FillIndex = -1;
    u->ru_FillNode = nullptr;
}

int32_t NodeBytes(const RecordUnit* u) {
    return static_cast<int32_t>(offsetof(RecordOverflowNode, ron_Data)) + u->ru_BufferBytes;
}

void Report(const char* message, int32_t line) { DeadLocksDetected(message, kRecordFillModule, line, 0); }

// A complete buffer goes to the main thread.
void PostBuffer(RecordUnit* u, int32_t i, int32_t bytes) {
    plat::WaveHeader* h = &u->ru_Header[i];
    h->wh_Flags = (h->wh_Flags & ~plat::kWhdrInQueue) | plat::kWhdrDone;
    h->wh_BytesRecorded = static_cast<uint32_t>(bytes);
    svc::recording::PostRecordBuffer(u->ru_NotifyWindow, u->ru_Handle, h);
}

// Device side: the oldest full overflow node into buffer k, posted; false when no node is full.
bool DeliverOldestNode(RecordUnit* u, int32_t k) {
    if (!ListReady(u) || !u->ru_Buffer[k]) return false;
    for (ListNode* n = u->ru_Overflow.lh_Head; n && n != ListEnd(&u->ru_Overflow); n = n->ln_Succ) {
        RecordOverflowNode* node = NodeOf(n);
        if (node->ron_Filled < u->ru_BufferBytes) continue;
        if (node == u->ru_FillNode) {
            Report("ASIO: IO_AddRecordBuffer OverflowBuffer", 389);
            u->ru_FillNode = nullptr;
            u->ru_FillIndex = -1;
        }
        u->ru_BufferRecord[k].rbr_Sequence = node->ron_Sequence;
        FastMemCopy(u->ru_Buffer[k], node->ron_Data, u->ru_BufferBytes);
        FreeNode(u, node);
        SetOffset(u, k, -1);
        PostBuffer(u, k, u->ru_BufferBytes);
        return true;
    }
    return false;
}

// Device side: each buffer the main thread handed back takes the oldest full overflow node, or
// is free for the fill.
void TakeReturnedBuffers(RecordUnit* u) {
    const int32_t count = std::clamp(u->ru_BufferCount, 0, kRecordUnitBuffers);
    for (int32_t k = 0; k < count; ++k)
        if (Offset(u, k) == kFillReturned && !DeliverOldestNode(u, k)) SetOffset(u, k, 0);
}

void TrackSync(RecordUnit* u) {
    if (!u->ru_Main || !(svc::sync::SyncWord() & 0x903)) return;
    plat::WaveTime t = {plat::kTimeSamples, 0};
    IO_WaveInGetPosition(u, u->ru_Handle, &t);
    svc::sync::TrackRecordSync(t.wt_Value);
}

bool MemoryForNode(const RecordUnit* u, int32_t nodeBytes) {
    if (RecordOverflowMemSize <= kOverflowSoftLimit) return true;
    const int64_t avail = plat::FreeVirtualMemoryBytes();
    if (avail >= 0 && (avail <= 2 * int64_t(nodeBytes) || avail <= kPageFileReserve)) return false;
    if (u->ru_LostBuffers >= 3 || RecordOverflowMemSize >= kOverflowHardLimit) return false;
    if (svc::commands::EscapeHeld()) return false;
    return true;
}

void AbortRecording() {
    char line[160];
    std::snprintf(line, sizeof line,
                  "IO_GetRecordFillBuffer - Abort Recording, No Memory for OverflowBuffer, RecordOverflowMemSize: %d KB",
                  RecordOverflowMemSize / 1024);
    WriteErrorLog(line, 0);
    for (RecordUnit& u : RecordUnits) FreeUnitNodes(&u);
    RecordOverflowMemSize = 0;
    RecordStateFlags |= kRecordStateAbort1 | kRecordStateAbort2;
}

// ---------------------------------------------------------------------------------------
// The wave-in queue and its worker.
constexpr int32_t kQueueEntries = 32;
struct WaveInQueueEntry {
    RecordUnit* unit;
    plat::WaveHeader* header;
};
// The wave-in callbacks push without a lock; the worker, the purge and the start take entries
// off in turns under `take`.
struct WaveInQueue {
    plat::CellRing<WaveInQueueEntry, uint32_t(kQueueEntries)> entries;
    std::mutex take;
    plat::WakeEvent wake{false, false};
    plat::Event idle{true, true};
    plat::Thread* thread = nullptr;
    int32_t stop = 0;
    int32_t running = 0;
};
WaveInQueue gQueue;

} // namespace

WaveInQueueTurn::WaveInQueueTurn() { gQueue.take.lock(); }
WaveInQueueTurn::~WaveInQueueTurn() { gQueue.take.unlock(); }

namespace {

bool OwnsHeader(const RecordUnit* u, const plat::WaveHeader* h) {
    const RecordHeaderBlock* b = u->ru_HeaderBlock;
    return b && h >= b->rhb_Header && h < b->rhb_Header + kWaveInHeaders;
}

// A unit that opened a shared device and closed before the others handed its headers to one
// of them; the device still reports them under the opener's name.
RecordUnit* HeaderOwner(RecordUnit* u, const plat::WaveHeader* h) {
    if (OwnsHeader(u, h)) return u;
    for (RecordUnit& o : RecordUnits)
        if (OwnsHeader(&o, h)) return &o;
    return u;
}

void HandleHeader(RecordUnit* u, plat::WaveHeader* h) {
    DeviceLockGuard lock;
    u = HeaderOwner(u, h);
    const bool usable = u->ru_State == kRuRunning && !(u->ru_UnitFlags & (kRuStopping | kRuResetting)) &&
                        !plat::AtomicLoad(gQueue.stop);
    if (!usable) {
        plat::WaveInUnprepareHeader(u->ru_Handle, h);
        return;
    }
    if (u->ru_UnitFlags & kRuMultiFrames) {
        IO_SplitMultiChannelInput(u, h);
    } else {
        svc::recording::FeedRecordLevels(u, h->wh_Data, static_cast<int32_t>(h->wh_BytesRecorded));
        int32_t left = static_cast<int32_t>(h->wh_BytesRecorded);
        const char* from = h->wh_Data;
        while (left > 0) {
            int32_t room = 0;
            char* to = IO_GetRecordFillBuffer(u, &room);
            if (!to || room <= 0) break;  // the rest is dropped
            const int32_t n = std::min(room, left);
            FastMemCopy(to, from, n);
            IO_ReturnRecordFillBuffer(u, to, n);
            from += n;
            left -= n;
        }
    }
    h->wh_BytesRecorded = 0;
    h->wh_Flags &= ~plat::kWhdrDone;
    h->wh_Loops = 0;
    plat::AtomicAdd(WaveInHeadersOwned, 1);
    if (plat::WaveInAddBuffer(u->ru_Handle, h) != plat::kWaveOk) plat::AtomicAdd(WaveInHeadersOwned, -1);
}

void WorkerProc(void*) {
    CrashGuardScope guard(kCrashRoleWorker);
    while (!plat::AtomicLoad(gQueue.stop)) {
        gQueue.idle.Set();
        gQueue.wake.Wait();
        gQueue.idle.Reset();
        for (;;) {
            WaveInQueueEntry e;
            {
                const WaveInQueueTurn turn;
                if (!gQueue.entries.Pop(&e)) break;
            }
            if (e.unit) HandleHeader(e.unit, e.header);  // null: purged
        }
    }
    gQueue.idle.Set();
}

} // namespace

// ---------------------------------------------------------------------------------------
char* IO_GetRecordFillBuffer(RecordUnit* u, int32_t* freeBytes) {
    if (freeBytes) *freeBytes = 0;
    if (!u || u->ru_BufferBytes <= 0) return nullptr;
    const int32_t size = u->ru_BufferBytes;
    const int32_t count = std::clamp(u->ru_BufferCount, 0, kRecordUnitBuffers);
    TakeReturnedBuffers(u);
    int32_t i = u->ru_FillIndex;
    if (i == -1) {
        for (int32_t k = 0; k < count; ++k)
            if (const int32_t o = Offset(u, k); o >= 0 && o < size && u->ru_Buffer[k]) {
                i = k;
                u->ru_FillIndex = k;
                u->ru_BufferRecord[k].rbr_Sequence = ++u->ru_FillSequence;
                break;
            }
    }
    if (i >= 0 && i < count) {
        const int32_t o = Offset(u, i);
        if (!u->ru_Buffer[i] || o < 0) return nullptr;
        if (freeBytes) *freeBytes = size - o;
        return u->ru_Buffer[i] + o;
    }
    if (i == kCurrentNode) {
        RecordOverflowNode* node = u->ru_FillNode;
        if (node && ListReady(u) && ListHolds(&u->ru_Overflow, node)) {
            if (freeBytes) *freeBytes = size - node->ron_Filled;
            return node->ron_Data + node->ron_Filled;
        }
        u->ru_FillIndex = -1;
        u->ru_FillNode = nullptr;
    }
    // No unit buffer free: the overflow list, while a recording runs.
    if (!RecordingRunning) return nullptr;
    if (!ListReady(u)) ListInitUnlocked(&u->ru_Overflow, &u->ru_OverflowCount);
    const int32_t bytes = NodeBytes(u);
    RecordOverflowNode* node = nullptr;
    if (gPool.nodeBytes > 0) {
        node = PoolTake(bytes);
        if (!node) {
            // The pool ran out: the recording stops, and what the overflow holds is still
            // delivered as the buffers come back.
            RecordStateFlags |= kRecordStateAbort1 | kRecordStateAbort2;
            return nullptr;
        }
        node->ron_Bytes = gPool.nodeBytes;
    } else {
        if (MemoryForNode(u, bytes)) node = static_cast<RecordOverflowNode*>(MyGlobalAlloc(bytes, kFillMem));
        if (!node) {
            AbortRecording();
            return nullptr;
        }
        node->ron_Bytes = bytes;
    }
    RecordOverflowMemSize += node->ron_Bytes;
    node->ron_Filled = 0;
    node->ron_Sequence = ++u->ru_FillSequence;
    PushBack(&u->ru_Overflow, &node->ron_Link, &u->ru_OverflowCount);
    u->ru_FillIndex = kCurrentNode;
    u->ru_FillNode = node;
    if (freeBytes) *freeBytes = u->ru_BufferBytes;
    return node->ron_Data;
}

void IO_ReturnRecordFillBuffer(RecordUnit* u, char* pointer, int32_t bytes) {
    if (!u) return;
    const int32_t size = u->ru_BufferBytes;
    const int32_t count = std::clamp(u->ru_BufferCount, 0, kRecordUnitBuffers);
    const int32_t i = u->ru_FillIndex;
    if (i >= 0 && i < count) {
        char* data = u->ru_Buffer[i];
        const int32_t offset = Offset(u, i);
        if (!data || pointer < data || offset < 0) {
            Report("ASIO: IO_ReturnRecordFillBuffer", 347);
            return;
        }
        const int64_t end = int64_t(offset) + bytes;
        if (end < 0 || end > size || pointer != data + offset) {
            Report("ASIO: IO_ReturnRecordFillBuffer", 347);
            return;
        }
        SetOffset(u, i, static_cast<int32_t>(end));
        if (end == size) {
            u->ru_FillIndex = -1;
            u->ru_FillNode = nullptr;
            SetOffset(u, i, -1);
            TrackSync(u);
            PostBuffer(u, i, size);
        }
        return;
    }
    if (i == kCurrentNode) {
        RecordOverflowNode* node = u->ru_FillNode;
        if (!node || pointer != node->ron_Data + node->ron_Filled) {
            Report("ASIO: IO_ReturnRecordFillBuffer", 347);
            return;
        }
        const int64_t end = int64_t(node->ron_Filled) + bytes;
        if (end < 0 || end > size) {
            Report("ASIO: IO_ReturnRecordFillBuffer", 347);
            return;
        }
        node->ron_Filled = static_cast<int32_t>(end);
        if (end < size) return;
        u->ru_FillIndex = -1;
        u->ru_FillNode = nullptr;
        // Oldest first: buffers handed back meanwhile take the older nodes, a free one the rest.
        TakeReturnedBuffers(u);
        for (int32_t k = 0; k < count; ++k) {
            if (Offset(u, k) != 0 || !u->ru_Buffer[k]) continue;
            if (!DeliverOldestNode(u, k)) break;
            TrackSync(u);
        }
        return;  // what is left stays in the list until a buffer comes back
    }
    Report("ASIO: IO_ReturnRecordFillBuffer", 347);
}

void IO_AddRecordBuffer(RecordUnit* u, int32_t index) {
    if (!u || index < 0 || index >= std::min(u->ru_BufferCount, kRecordUnitBuffers)) return;
    plat::WaveHeader* h = &u->ru_Header[index];
    u->ru_BufferRecord[index].rbr_Sequence = 0;
    h->wh_Flags = (h->wh_Flags & ~plat::kWhdrDone) | plat::kWhdrInQueue;
    if (DeviceFills(u)) {
        SetOffset(u, index, kFillReturned);
        return;
    }
    // Nobody fills the unit: what the overflow holds moves into the buffer now.
    DeviceLockGuard lock;
    SetOffset(u, index, kFillReturned);
    TakeReturnedBuffers(u);
}

void IO_AsioFlushRecordBuffers(RecordUnit* u) {
    if (!u) return;
    DeviceLockGuard lock;
    TakeReturnedBuffers(u);
    const int32_t count = std::clamp(u->ru_BufferCount, 0, kRecordUnitBuffers);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t bytes = Offset(u, k);
        if (bytes < 0) continue;
        u->ru_FillIndex = -1;
        u->ru_FillNode = nullptr;
        SetOffset(u, k, -1);
        PostBuffer(u, k, bytes);
    }
}

void IO_InitRecordFill(RecordUnit* u) {
    if (!u) return;
    u->ru_FillIndex = -1;
    u->ru_FillNode = nullptr;
    u->ru_FillSequence = 0;
    for (int32_t k = 0; k < kRecordUnitBuffers; ++k) SetOffset(u, k, -1);
    ListInitUnlocked(&u->ru_Overflow, &u->ru_OverflowCount);
    u->ru_HeaderBlock = nullptr;
}

void IO_ResetRecordFill(RecordUnit* u) {
    if (!u) return;
    DeviceLockGuard lock;
    FreeUnitNodes(u);
    RecordOverflowMemSize = 0;
    u->ru_FillIndex = -1;
    u->ru_FillNode = nullptr;
    u->ru_FillSequence = 0;
    for (int32_t k = 0; k < kRecordUnitBuffers; ++k) SetOffset(u, k, -1);
    ListInitUnlocked(&u->ru_Overflow, &u->ru_OverflowCount);
}

// ---------------------------------------------------------------------------------------
void IO_StartWaveInThread() {
    plat::AtomicStore(gQueue.stop, 0);
    if (!gQueue.thread) {
        gQueue.thread = new plat::Thread;
        gQueue.idle.Reset();
        if (gQueue.thread->Start(WorkerProc, nullptr, "wave-in")) {
            gQueue.thread->SetPriority(plat::ThreadPriority::TimeCritical);
            gQueue.running = 1;
        } else {
            delete gQueue.thread;
            gQueue.thread = nullptr;
            gQueue.idle.Set();
        }
    }
    const WaveInQueueTurn turn;
    WaveInQueueEntry e;
    while (gQueue.entries.Pop(&e)) {
    }
}

void IO_StopWaveInThread() {
    if (gQueue.thread) {
        plat::AtomicStore(gQueue.stop, 1);
        gQueue.wake.Set();
        gQueue.thread->Join();
        delete gQueue.thread;
        gQueue.thread = nullptr;
        gQueue.running = 0;
        plat::AtomicStore(gQueue.stop, 0);
    }
    if (!RecordingRunning) {
        for (RecordUnit& u : RecordUnits) {
            if (!u.ru_Handle) continue;
            IO_WaveInStop(&u);
            IO_WaveInReset(&u);
            IO_WaveInClose(&u);
            u.ru_Handle = 0;
            u.ru_State = kRuClosed;
        }
    }
}

bool IO_WaveInThreadRunning() { return gQueue.thread != nullptr; }

bool IO_WaitWaveInIdle(uint32_t ms) { return !gQueue.thread || gQueue.idle.Wait(ms); }

bool IO_PushWaveIn(RecordUnit* unit, plat::WaveHeader* header) {
    if (!gQueue.thread) return false;
    if (!gQueue.entries.Push({unit, header})) return false;
    gQueue.wake.Set();
    return true;
}

void IO_PurgeWaveIn(RecordUnit* unit) {
    const WaveInQueueTurn turn;
    gQueue.entries.ForEachReady([unit](WaveInQueueEntry& e) {
        // Headers handed to a unit still using the device are its to handle.
        if (e.unit == unit && HeaderOwner(unit, e.header) == unit) e.unit = nullptr;
    });
}

// ---------------------------------------------------------------------------------------
void IO_ExtractInputChannel(RecordUnit* u, const char* source, char* destination, int32_t frames, int32_t channel,
                            int32_t slot, int32_t pairCount) {
    const int32_t bps = u->ru_BytesPerSample;
    if (bps != 2 && bps != 3 && bps != 4) return;
    const int32_t srcStride = bps * (2 * pairCount + 2), dstStride = bps * u->ru_Channels;
    const char* s = source + channel * bps;
    char* d = destination + slot * bps;
    for (int32_t i = 0; i < frames; ++i, s += srcStride, d += dstStride) std::memcpy(d, s, static_cast<size_t>(bps));
}

void IO_DeliverPairToUnit(RecordUnit* u, plat::WaveHeader* h, int32_t firstChannel, int32_t pairCount) {
    const int32_t bps = u->ru_BytesPerSample;
    const int32_t groupFrame = bps * (2 * pairCount + 2), unitFrame = bps * u->ru_Channels;
    if (groupFrame <= 0 || unitFrame <= 0) return;
    int32_t left = static_cast<int32_t>(h->wh_BytesRecorded) / groupFrame;
    const char* src = h->wh_Data;
    while (left > 0) {
        int32_t room = 0;
        char* to = IO_GetRecordFillBuffer(u, &room);
        if (!to) break;
        const int32_t n = std::min(room / unitFrame, left);
        if (n <= 0) break;  // a fill buffer smaller than one frame would never fill
        IO_ExtractInputChannel(u, src, to, n, firstChannel, 0, pairCount);
        if (u->ru_Channels == 2) IO_ExtractInputChannel(u, src, to, n, firstChannel + 1, 1, pairCount);
        svc::recording::FeedRecordLevels(u, to, n * unitFrame);
        IO_ReturnRecordFillBuffer(u, to, n * unitFrame);
        src += static_cast<size_t>(n) * groupFrame;
        left -= n;
    }
}

void IO_SplitMultiChannelInput(RecordUnit* u, plat::WaveHeader* h) {
    AudioDeviceEntry* e = GetAudioInDeviceEntry(u->ru_Device);
    if (!e) return;
    const int32_t baseDevice = (e->ade_GroupFlags & kAdeGroupExtra) ? e->ade_Link : u->ru_Device;
    AudioDeviceEntry* base = GetAudioInDeviceEntry(baseDevice);
    RecordUnit* baseUnit = GetRecordUnitForDevice(baseDevice);
    if (!base || !baseUnit || !(base->ade_GroupFlags & kAdeGroupBase)) return;
    const int32_t pairs = std::clamp(base->ade_PairCount, 1, 3);
    RecordUnit* extra[3] = {};
    for (int32_t k = 0; k < pairs; ++k) {
        extra[k] = GetRecordUnitForDevice(base->ade_Link + k);
        if (!extra[k]) return;
    }
    auto inGroup = [](int32_t device) {
        AudioDeviceEntry* x = GetAudioInDeviceEntry(device);
        return x && (x->ade_GroupFlags & kAdeGroupOpen);
    };
    RecordUnit* owner = nullptr;
    if (inGroup(baseDevice) && (baseUnit->ru_UnitFlags & kRuOpenedShared)) owner = baseUnit;
    for (int32_t k = 0; !owner && k < pairs; ++k)
        if (inGroup(base->ade_Link + k) && (extra[k]->ru_UnitFlags & kRuOpenedShared)) owner = extra[k];
    if (!owner) return;
    if (inGroup(baseDevice)) IO_DeliverPairToUnit(baseUnit, h, 0, pairs);
    for (int32_t k = 0; k < pairs; ++k)
        if (inGroup(base->ade_Link + k)) IO_DeliverPairToUnit(extra[k], h, 2 * k + 2, pairs);
}

// ---------------------------------------------------------------------------------------
int32_t IO_FillRecordOverflowPool(int32_t bufferBytes, int32_t nodes) {
    const int32_t bytes = static_cast<int32_t>(offsetof(RecordOverflowNode, ron_Data)) + std::max(0, bufferBytes);
    // Smaller nodes no longer fit: they go, and nodes in use return to the heap. Only this
    // change takes the device lock; the top-up of the record timer pushes without it.
    if (gPool.nodeBytes < bytes) FreePoolNodes(bytes);
    for (int32_t have = gPool.count.load(std::memory_order_relaxed); have < nodes; ++have) {
        auto* node = static_cast<RecordOverflowNode*>(MyGlobalAlloc(gPool.nodeBytes, kFillMem));
        if (!node) return 0;
        node->ron_Bytes = gPool.nodeBytes;
        PoolPut(node);
    }
    return 1;
}

void IO_FreeRecordOverflowPool() { FreePoolNodes(0); }

int32_t IO_RecordOverflowPoolCount() { return gPool.count.load(std::memory_order_relaxed); }
