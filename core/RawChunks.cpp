/*
 * Keeps chunks in a singly linked chain, each record and its bytes in one heap block. Appending
 * and dropping work on a pointer to a link, not to a record, so the head of the chain needs no
 * special case.
 */
#include "core/RawChunks.h"

#include <cstring>

#include "core/Memory.h"

namespace {

constexpr MemType kRawChunkType = 7;

// The block is freed by this size, so rc_Size must stay as AppendRawChunk set it.
int32_t BlockSize(const RawChunk* rc) { return int32_t(sizeof(RawChunk)) + rc->rc_Size; }

} // namespace

RawChunk* AppendRawChunk(RawChunk** chain, uint32_t id, uint32_t listType, int32_t place, const void* data,
                         int32_t size) {
    if (!chain || size < 0 || size > kMaxRawChunkBytes || (size && !data)) return nullptr;
    auto* rc = static_cast<RawChunk*>(MyGlobalAlloc(int32_t(sizeof(RawChunk)) + size, kRawChunkType));
    if (!rc) return nullptr;
    rc->rc_Next = nullptr;
    rc->rc_Id = id;
    rc->rc_ListType = listType;
    rc->rc_Place = place;
    rc->rc_Size = size;
    if (size) std::memcpy(RawChunkData(rc), data, size_t(size));
    RawChunk** end = chain;
    while (*end) end = &(*end)->rc_Next;
    *end = rc;
    return rc;
}

RawChunk* FindRawChunk(RawChunk* chain, int32_t place, uint32_t id) {
    for (RawChunk* rc = chain; rc; rc = rc->rc_Next)
        if (rc->rc_Place == place && (id == 0 || rc->rc_Id == id)) return rc;
    return nullptr;
}

void DropRawChunks(RawChunk** chain, int32_t place) {
    if (!chain) return;
    // `at` advances only past a kept record; after an unlink it already leads to the next.
    // Dropping place 1 from places 1, 2, 1 leaves 2.
    for (RawChunk** at = chain; *at;) {
        RawChunk* rc = *at;
        if (place >= 0 && rc->rc_Place != place) {
            at = &rc->rc_Next;
            continue;
        }
        *at = rc->rc_Next;
        MyGlobalFree(rc, BlockSize(rc), kRawChunkType);
    }
}

void FreeRawChunks(RawChunk** chain) { DropRawChunks(chain, -1); }

int32_t CopyRawChunks(const RawChunk* from, RawChunk** to) {
    if (!to) return 0;
    // The old chain is freed first, so `from` must not be part of it.
    FreeRawChunks(to);
    for (const RawChunk* rc = from; rc; rc = rc->rc_Next)
        if (!AppendRawChunk(to, rc->rc_Id, rc->rc_ListType, rc->rc_Place, RawChunkData(rc), rc->rc_Size)) {
            FreeRawChunks(to);
            return 0;
        }
    return 1;
}
