#pragma once
// Zero-filled typed blocks (core/Memory.h's types and counters). Blocks of 64 KB and more are
// fresh pages from the system, which cost nothing until touched: a delay line nobody plays.
#include "core/Memory.h"

// thread: any, off the audio path. null on failure.
void* MyGlobalAllocZeroed(int32_t size, MemType type);
// thread: any. Size and type must be those of the allocation; null does nothing.
void MyGlobalFreeZeroed(void* block, int32_t size, MemType type);
