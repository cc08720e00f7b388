#pragma once
// The program's large records of a fixed size (projects, tracks, undo copies) are made and
// freed by the dozen per load, edit and undo step: a few freed blocks are kept, by size, and
// handed out again cleared before the heap is asked, so making a record touches memory that
// is mapped and cached already instead of fresh pages.
#include <cstdint>

#include "core/Memory.h"

// A zero-filled block of `size` bytes, counted under `type` as MyGlobalAlloc counts it.
// thread: any. null on failure, as MyGlobalAlloc.
void* MyRecordAlloc(int32_t size, MemType type);
// Frees a block of exactly `size` bytes from MyRecordAlloc or MyGlobalAlloc (kept for
// MyRecordAlloc up to a cap). thread: any; null does nothing.
void MyRecordFree(void* block, int32_t size, MemType type);
