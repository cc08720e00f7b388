#pragma once
// Chunks of project files that no record of this program holds yet (effect chains, plug-in
// states, filter graphs, send tables, older blocks), kept as read on their owner - project,
// track or object - so that a save writes them back unchanged where they stood. Also the
// stored images of fixed records whose unnamed fields are written back as they were read.
//
// A chain is owned by exactly one record and freed with it; copies of a record copy it.
// thread: ui (with the owner's list access). Not real-time safe.
#include <cstdint>

struct RawChunk {
    RawChunk* rc_Next;
    uint32_t rc_Id;        // chunk id; "LIST" for a list
    uint32_t rc_ListType;  // a list's type, else 0
    int32_t rc_Place;      // where the owner's writer puts it back
    int32_t rc_Size;       // bytes after the header (a list's: after its type)
};

// The bytes of the chunk, right behind its record.
inline uint8_t* RawChunkData(RawChunk* rc) { return reinterpret_cast<uint8_t*>(rc + 1); }
inline const uint8_t* RawChunkData(const RawChunk* rc) { return reinterpret_cast<const uint8_t*>(rc + 1); }

// Chunks larger than this are not kept.
constexpr int32_t kMaxRawChunkBytes = 64 << 20;

// Appends a copy of the bytes at the end of the chain (file order). The new record, or null
// (size out of range, memory).
RawChunk* AppendRawChunk(RawChunk** chain, uint32_t id, uint32_t listType, int32_t place, const void* data,
                         int32_t size);
// The first record of the place (with id when id != 0), or null.
RawChunk* FindRawChunk(RawChunk* chain, int32_t place, uint32_t id);
// Frees the records of one place (place < 0: all).
void DropRawChunks(RawChunk** chain, int32_t place);
void FreeRawChunks(RawChunk** chain);
// Replaces *to with a copy of the chain. 1, or 0 when memory ran out (*to then empty).
int32_t CopyRawChunks(const RawChunk* from, RawChunk** to);
