#pragma once
// The counted table of small integer-keyed entries {key, word1, word2} the mixer keeps its aux
// sends in (and other lists keyed by small integers): one block, a 32-bit count (a multiple of 4,
// at least 4) and the entries; key -1 marks a free entry; no table is a null pointer.
//
// As a track's send table: key the destination track index, word1 the flags, word2 the level as
// a float bit pattern (linear gain 0..2). The render reads a table while the main thread owns it:
// words change by single atomic stores, and a resize or free replaces the pointer first and
// retires the old block (core/RtRetire.h), so a buffer that read it keeps it to its end.
//
// thread: main unless told otherwise; none of these allocate on the render's side.
#include <cstdint>

constexpr int32_t kIntTableMemType = 18;
enum : int32_t { kSendOff = 0x1, kSendPre = 0x2 };

struct IntTableEntry {
    int32_t it_Key;
    int32_t it_Word1;
    int32_t it_Word2;
};

// thread: any. The count of a table (0 for none) and entry n (null beyond the count).
int32_t IntTableCount(const int32_t* table);
IntTableEntry* IntTableAt(int32_t* table, int32_t n);
const IntTableEntry* IntTableAt(const int32_t* table, int32_t n);

void IntTableFree(int32_t** table);
// n <= 0 does nothing; else n is raised to 4 and to a multiple of 4, the old entries (at most n)
// kept. False when the block could not be made: the table is then gone (null).
bool IntTableResize(int32_t** table, int32_t n);
// The first entry with the key; otherwise with add the first free one (the table grown or
// made) holding the key and two cleared words. index -1 when none.
IntTableEntry* IntTableFindOrAdd(int32_t** table, int32_t key, int32_t add, int32_t* index);
// An exact copy (null for none). False when the block could not be made.
bool IntTableClone(int32_t** out, const int32_t* table);

// thread: any. The send level of an entry, and its atomic store.
float SendEntryLevel(const IntTableEntry* e);
void SetSendEntryLevel(IntTableEntry* e, float level);
void SetSendEntryFlags(IntTableEntry* e, int32_t flags);
void SetSendEntryKey(IntTableEntry* e, int32_t key);
// thread: any. An entry with a destination, a level above 0.00001, not off (and pre with preOnly).
bool HasActiveAuxSend(const int32_t* table, int32_t preOnly);
