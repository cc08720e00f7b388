#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "core/RtRetire.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void* g_LatchTestSlot = nullptr;

// A block read through the slot in one render buffer, then the slot emptied: only the latch
// saw it. The address comes back inverted, which the leak checker takes for no pointer.
__attribute__((noinline)) uintptr_t LatchedThenDropped() {
    void* block = std::malloc(48);
    g_LatchTestSlot = block;
    {
        const RtBufferScope buffer;
        EXPECT_EQ(RtLatchedPointer(&g_LatchTestSlot), block);
        g_LatchTestSlot = nullptr;
        EXPECT_EQ(RtLatchedPointer(&g_LatchTestSlot), block) << "one buffer keeps what it first read";
    }
    EXPECT_EQ(RtLatchedPointer(&g_LatchTestSlot), nullptr);
    return ~reinterpret_cast<uintptr_t>(block);
}

// The stack the helper used, emptied: the check reads stale words of dead frames too.
__attribute__((noinline)) void ClearDeadFrames() {
    [[maybe_unused]] volatile uintptr_t words[4096];
    for (int i = 0; i < 4096; ++i) words[i] = 0;
}

TEST(RtLatchTest, AStaleLatchKeepsNothingAliveForTheLeakCheck) {
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0) GTEST_SKIP() << "something leaked before this case";
    const uintptr_t hidden = LatchedThenDropped();
    ClearDeadFrames();
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "the lost block must show (its report above is expected)";
    std::free(reinterpret_cast<void*>(~hidden));
#else
    GTEST_SKIP() << "needs the leak checker";
#endif
}

}  // namespace
