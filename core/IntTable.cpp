/*
 * Keeps each table as one block behind a pointer that a reader on another thread may follow
 * meanwhile. A change of size builds a new block and swaps it in, while entries change in place,
 * word by word. An entry pointer therefore holds good until the next resize or free, and is looked
 * up again after a call that may grow the table.
 */
#include "core/IntTable.h"

#include <cstring>

#include "core/Memory.h"
#include "core/RtRetire.h"
#include "core/RenderWords.h"

namespace {

// The 4 is the leading count: 4 entries take 4 * 12 + 4 = 52 bytes.
int32_t Bytes(int32_t count) { return count * int32_t(sizeof(IntTableEntry)) + 4; }

void Release(void* block) {
    auto* t = static_cast<int32_t*>(block);
    // The size comes from the block's own count, so that word must not change while the block
    // lives.
    MyGlobalFree(t, Bytes(t[0]), kIntTableMemType);
}

int32_t* Load(int32_t* const* table) { return RenderTake(*table); }

// The new block is complete before any reader can see it.
void Replace(int32_t** table, int32_t* fresh) {
    int32_t* old = __atomic_exchange_n(table, fresh, __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, Release);
}

int32_t Load32(const int32_t* w) { return RenderLoad(*w); }

}  // namespace

int32_t IntTableCount(const int32_t* table) { return table ? table[0] : 0; }

IntTableEntry* IntTableAt(int32_t* table, int32_t n) {
    return table && n >= 0 && n < table[0] ? reinterpret_cast<IntTableEntry*>(table + 1) + n : nullptr;
}

const IntTableEntry* IntTableAt(const int32_t* table, int32_t n) {
    return table && n >= 0 && n < table[0] ? reinterpret_cast<const IntTableEntry*>(table + 1) + n : nullptr;
}

void IntTableFree(int32_t** table) {
    if (table) Replace(table, nullptr);
}

bool IntTableResize(int32_t** table, int32_t n) {
    if (!table || n <= 0) return true;
    // Rounds up: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8.
    n = n < 4 ? 4 : (n + 3) / 4 * 4;
    auto* fresh = static_cast<int32_t*>(MyGlobalAlloc(Bytes(n), kIntTableMemType));
    if (!fresh) {
        Replace(table, nullptr);
        return false;
    }
    fresh[0] = n;
    auto* e = reinterpret_cast<IntTableEntry*>(fresh + 1);
    for (int32_t i = 0; i < n; ++i) e[i] = IntTableEntry{-1, 0, 0};
    if (const int32_t* old = Load(table)) {
        const int32_t keep = old[0] < n ? old[0] : n;
        // Runs over entries already marked free, so those past the copied part are ready for use.
        for (int32_t i = 0; i < keep * 3; ++i) fresh[1 + i] = Load32(old + 1 + i);
    }
    Replace(table, fresh);
    return true;
}

IntTableEntry* IntTableFindOrAdd(int32_t** table, int32_t key, int32_t add, int32_t* index) {
    if (index) *index = -1;
    if (!table) return nullptr;
    int32_t* t = Load(table);
    for (int32_t i = 0; i < IntTableCount(t); ++i) {
        IntTableEntry* e = IntTableAt(t, i);
        if (e->it_Key == key) {
            if (index) *index = i;
            return e;
        }
    }
    if (!add) return nullptr;
    int32_t free = -1;
    for (int32_t i = 0; i < IntTableCount(t) && free < 0; ++i)
        if (IntTableAt(t, i)->it_Key == -1) free = i;
    if (free < 0) {
        free = IntTableCount(t);
        if (!IntTableResize(table, free + 1)) return nullptr;
        // The resize has replaced the block, so the pointer loaded before is stale. A full table
        // of 4 asks for 5, gets 8 and uses entry 4.
        t = Load(table);
    }
    IntTableEntry* e = IntTableAt(t, free);
    SetSendEntryFlags(e, 0);
    RenderStore(e->it_Word2, 0);
    // The key goes last: until then the entry counts as free, and a reader that sees the key finds
    // the cleared words, not those of an earlier send.
    SetSendEntryKey(e, key);
    if (index) *index = free;
    return e;
}

bool IntTableClone(int32_t** out, const int32_t* table) {
    if (!out) return false;
    *out = nullptr;
    if (!table) return true;
    auto* copy = static_cast<int32_t*>(MyGlobalAlloc(Bytes(table[0]), kIntTableMemType));
    if (!copy) return false;
    for (int32_t i = 0; i < 1 + table[0] * 3; ++i) copy[i] = Load32(table + i);
    *out = copy;
    return true;
}

float SendEntryLevel(const IntTableEntry* e) {
    // The level travels as an integer word, 1.0 as 0x3F800000, so the atomic word access fits it.
    const int32_t bits = Load32(&e->it_Word2);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void SetSendEntryLevel(IntTableEntry* e, float level) {
    int32_t bits;
    std::memcpy(&bits, &level, sizeof bits);
    RenderStore(e->it_Word2, bits);
}

void SetSendEntryFlags(IntTableEntry* e, int32_t flags) { RenderStore(e->it_Word1, flags); }

void SetSendEntryKey(IntTableEntry* e, int32_t key) { RenderPublish(e->it_Key, key); }

bool HasActiveAuxSend(const int32_t* table, int32_t preOnly) {
    for (int32_t i = 0; i < IntTableCount(table); ++i) {
        const IntTableEntry* e = IntTableAt(table, i);
        const int32_t flags = Load32(&e->it_Word1);
        if (Load32(&e->it_Key) >= 0 && SendEntryLevel(e) > 0.00001f && !(flags & kSendOff) &&
            (!preOnly || (flags & kSendPre)))
            return true;
    }
    return false;
}
