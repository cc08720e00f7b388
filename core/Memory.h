#pragma once
// Typed memory: every block the program's own code allocates outside class objects names
// one of 42 memory types, whose byte counters the memory survey shows.
#include <cstdint>

using MemType = int32_t;
constexpr int32_t kMemTypes = 42;

// thread: any; real-time safe only in the sense that the heap is (avoid on audio paths).
// null on failure (size <= 0 is reported; out of memory is logged and shown once).
void* MyGlobalAlloc(int32_t size, MemType type);
// As MyGlobalAlloc, but the contents are undefined whatever the type: for a caller that writes
// every byte it reads (MyGlobalFree frees it).
void* MyGlobalAllocUnfilled(int32_t size, MemType type);
// thread: any. Size and type must be those of the allocation; null does nothing.
void MyGlobalFree(void* block, int32_t size, MemType type);
// thread: any. A block of the type now counts `delta` bytes more (less when negative): for a
// block that keeps room beyond the bytes its owner counts, and so frees with.
void MyGlobalRecount(int32_t delta, MemType type);
// Byte counter of a type (0 for types outside 0..41).
int32_t MemTypeCounter(MemType type);
// True for the types that MyGlobalAlloc hands out zero-filled.
bool IsZeroFilledMemType(MemType type);

// The internal-failure report: message, reporting source file and line and, when
// `counts` is non-zero, the failure counts of the five program locks, to the error log.
// thread: any. Never shown to the user.
void DeadLocksDetected(const char* message, const char* file, int32_t line, intptr_t counts);
