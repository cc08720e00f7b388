// The record unit table.
#include "engine/devices/RecordUnit.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/Memory.h"
#include "core/RenderWords.h"
#include "core/RtRetire.h"

RecordUnit RecordUnits[kRecordUnits];
uint32_t RecordStateFlags = 0;

// Unit i serves record device i.
RecordUnit* GetRecordUnitForDevice(int32_t device) {
    if (device < 0 || device >= kRecordUnits) return nullptr;
    return &RecordUnits[device];
}

// The remainder test lets only the start of a table element pass; an address inside a unit lies in
// the range but is refused.
bool IsRecordUnit(const void* p) {
    auto* u = static_cast<const RecordUnit*>(p);
    return u >= RecordUnits && u < RecordUnits + kRecordUnits &&
           (reinterpret_cast<const char*>(u) - reinterpret_cast<const char*>(RecordUnits)) % sizeof(RecordUnit) == 0;
}

namespace {
constexpr MemType kLiveMem = 13;

// The copies of a unit live in one block, its size in front, so that a block the render may
// still read goes to the retire list whole.
struct LiveBlock {
    int32_t lb_Bytes;
    int32_t lb_Spare;
};

// The callback gets only the pointer, so the size to free comes from the block's own header.
void ReleaseLiveBlock(void* p) {
    auto* b = static_cast<LiveBlock*>(p);
    MyGlobalFree(b, b->lb_Bytes, kLiveMem);
}
}  // namespace

int32_t AllocLiveCopies(RecordUnit* u, int32_t count, int32_t bytes) {
    if (!u) return 0;
    FreeLiveCopies(u);
    count = std::min(count, kRecordUnitBuffers);
    // One slot of the ring stays empty, so a ring of one could never accept a copy.
    if (count < 2 || bytes <= 0) return 0;
    const int64_t total = int64_t(sizeof(LiveBlock)) + int64_t(count) * bytes;
    if (total > INT32_MAX) return 0;
    auto* b = static_cast<LiveBlock*>(MyGlobalAlloc(int32_t(total), kLiveMem));
    if (!b) return 0;
    std::memset(b, 0, size_t(total));
    b->lb_Bytes = int32_t(total);
    char* data = reinterpret_cast<char*>(b + 1);
    for (int32_t i = 0; i < count; ++i) {
        u->ru_LiveCopy[i] = data + size_t(i) * size_t(bytes);
        u->ru_LiveBytes[i] = 0;
    }
    u->ru_LiveBlock = b;
    u->ru_LiveAlloc = bytes;
    u->ru_LiveIndex = 0;
    RenderStore(u->ru_LiveRead, 0);
    // The count goes out last: below 2, StoreLiveCopy writes nothing and TakeLiveCopies skips the
    // unit, so neither meets a half-built ring.
    RenderPublish(u->ru_LiveCount, count);
    return 1;
}

void FreeLiveCopies(RecordUnit* u) {
    if (!u) return;
    // The count drops to 0 before the pointers go. The block is retired, not freed, because
    // ru_LiveCurrent may still point into it.
    RenderPublish(u->ru_LiveCount, 0);
    for (char*& c : u->ru_LiveCopy) c = nullptr;
    if (u->ru_LiveBlock) RtRetire(u->ru_LiveBlock, ReleaseLiveBlock);
    u->ru_LiveBlock = nullptr;
    u->ru_LiveAlloc = 0;
    u->ru_LiveIndex = 0;
    RenderStore(u->ru_LiveRead, 0);
}

void StoreLiveCopy(RecordUnit* u, const char* data, int32_t bytes) {
    const int32_t count = u ? RenderLoad(u->ru_LiveCount) : 0;
    if (count < 2 || !data || bytes <= 0) return;
    // With 4 slots and the reader at 0, slots 0 to 2 fill and the next buffer is dropped. Once the
    // render takes slot 0 the reader is at 1: slot 3 can be filled, but slot 0 stays closed until
    // the next take.
    const int32_t at = u->ru_LiveIndex, next = (at + 1) % count;
    // The slot before the reader's is the one the render mixes now.
    if (next == RenderLoad(u->ru_LiveRead)) return;
    const int32_t n = std::min(bytes, u->ru_LiveAlloc);
    std::memcpy(u->ru_LiveCopy[at], data, size_t(n));
    u->ru_LiveBytes[at] = n;
    // The index moves only after data and length are in place, since this step makes the slot
    // visible to the render.
    RenderPublish(u->ru_LiveIndex, next);
}

void TakeLiveCopies() {
    for (RecordUnit& u : RecordUnits) {
        const int32_t count = RenderTake(u.ru_LiveCount);
        if (count < 2) {
            u.ru_LiveCurrent = nullptr;
            continue;
        }
        const int32_t read = u.ru_LiveRead;
        // Equal indexes mean empty, as the writer never catches up with the reader.
        if (read == RenderTake(u.ru_LiveIndex)) {
            u.ru_LiveCurrent = nullptr;
            u.ru_LiveCurrentBytes = 0;
            continue;
        }
        u.ru_LiveCurrent = u.ru_LiveCopy[read];
        u.ru_LiveCurrentBytes = u.ru_LiveBytes[read];
        RenderStore(u.ru_LiveRead, (read + 1) % count);
    }
}

RecordUnit* RecordUnitOfDeviceIndex(int32_t deviceIndex) {
    // An index outside the table falls back to entry 0 before mapping; the mapped number is
    // range-checked again and can still give null.
    if (deviceIndex < 0 || deviceIndex >= kRecordUnits) deviceIndex = 0;
    return GetRecordUnitForDevice(MapRecordDeviceIndex(deviceIndex));
}
