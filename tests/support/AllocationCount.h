#pragma once
// Counting allocations in tests of real-time paths: the test program links kor_alloc_count,
// which wraps malloc, calloc and realloc (linker --wrap) and replaces operator new; each call
// runs the hook the test installed (on the allocating thread; it must not allocate).
namespace kortest {

using AllocationHook = void (*)();
// Adds the hook (once; every installed hook runs on each allocation); null takes back the
// latest one. Call it before the counted work, e.g. at static start-up.
void SetAllocationHook(AllocationHook hook);

// A ready hook (installed by the first call): the allocations of the threads marked as render
// threads, counted while counting is on; on starts the count from 0.
void CountRenderAllocations(bool on);
// thread: the calling one, marked or unmarked.
void MarkRenderThread(bool render);
long long RenderAllocations();

}  // namespace kortest
