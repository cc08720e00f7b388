/*
 * Runs every installed hook before an allocation made through the wrapped C functions or the
 * replaced operator new, then passes the request to the real allocator. Hooks sit in a fixed array
 * of atomics, so walking them takes no lock and allocates nothing itself. One hook defined here
 * counts allocations of marked threads while counting is on; the mark is per thread, the switch
 * and total are shared.
 */
#include "support/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// A test program holds several suites' hooks (most install theirs at static start-up): each
// allocation runs all of them.
constexpr int kMaxHooks = 32;
std::atomic<kortest::AllocationHook> g_hooks[kMaxHooks];
std::atomic<int> g_hookCount{0};
void Count() {
    const int n = g_hookCount.load(std::memory_order_acquire);
    // A slot can read null when a hook is taken back after n was loaded, hence the test.
    for (int i = 0; i < n; ++i)
        if (kortest::AllocationHook h = g_hooks[i].load(std::memory_order_relaxed)) h();
}
}  // namespace

void kortest::SetAllocationHook(AllocationHook hook) {
    const int n = g_hookCount.load();
    if (!hook) {
        // Takes back the latest hook: a test that installs one for its own span.
        if (n > 0) {
            g_hooks[n - 1].store(nullptr);
            g_hookCount.store(n - 1);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        if (g_hooks[i].load() == hook) return;
    if (n == kMaxHooks) std::abort();
    g_hooks[n].store(hook);
    // The slot is filled before the count grows; release pairs with the acquire in Count(), so a
    // reader that sees n + 1 also sees the hook.
    g_hookCount.store(n + 1, std::memory_order_release);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_renderAllocations{0};
thread_local bool t_render = false;
void CountRender() {
    if (t_render && g_counting.load(std::memory_order_relaxed)) g_renderAllocations.fetch_add(1);
}
}  // namespace

void kortest::CountRenderAllocations(bool on) {
    if (on) {
        // Repeated calls add no second entry, so an allocation is not counted twice.
        SetAllocationHook(CountRender);
        g_renderAllocations = 0;
    }
    g_counting = on;
}
void kortest::MarkRenderThread(bool render) { t_render = render; }
long long kortest::RenderAllocations() { return g_renderAllocations.load(); }

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t n, size_t size);
extern "C" void* __real_realloc(void* p, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    Count();
    return __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t n, size_t size) {
    Count();
    return __real_calloc(n, size);
}
extern "C" void* __wrap_realloc(void* p, size_t size) {
    Count();
    return __real_realloc(p, size);
}

void* operator new(size_t size) {
    Count();
    // malloc(0) may return null, which would look like failure here, so 0 becomes 1. Calling
    // __real_malloc keeps the hooks from running twice.
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Count();
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
