// The subcode decoder allocates nothing per record buffer (counted through kor_alloc_count,
// so not under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SubcodeStream.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// At file scope because the hook's lambda captures nothing.
int32_t g_Allocations = 0;
bool g_Counting = false;

TEST(SubcodeAllocation, NoAllocationPerBuffer) {
    kortest::ResetServices();
    ResetSubcodeDecoder();
    subcodetest::UserBitStream s;
    s.Zeros(30);
    for (int32_t t = 1; t <= 6; ++t) s.Packet(t, 1, 0, t);
    s.Sync();
    // 0xC0 is the pairs pattern of the DAT start marker tests, so the count covers more than CD
    // packets.
    s.Repeat(0xC0, 8, 2000);
    std::vector<int32_t> words = s.Words(0, s.Frames());
    kortest::SetAllocationHook([] {
        if (g_Counting) ++g_Allocations;
    });
    int32_t packets = 0;
    // 512 words are 256 frames, under a packet's 588, so packets span calls and no call completes
    // two. The 11088 words take 22 calls, the last with 336.
    for (size_t at = 0; at < words.size(); at += 512) {
        const size_t n = std::min<size_t>(512, words.size() - at);
        SubcodeRecord r;
        // Counts only inside the decoder call, leaving out the test's own allocations.
        g_Counting = true;
        DecodeSubcodeBlock(words.data() + at, int32_t(n * 4), &r, 0);
        g_Counting = false;
        packets += r.sc_Packet;
    }
    kortest::SetAllocationHook(nullptr);
    EXPECT_EQ(0, g_Allocations);
    EXPECT_EQ(6, packets);
    ResetSubcodeDecoder();
}

}  // namespace
