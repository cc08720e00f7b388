// The read-ahead cache's size table and the largest index a machine offers.
#include <gtest/gtest.h>

#include "engine/CacheSizes.h"

namespace {

TEST(CacheSizesTest, TheLargestIndexReachesHalfThePhysicalMemory) {
    struct Case {
        int64_t bytes;
        int32_t largest;
    };
    constexpr int64_t MB = int64_t(1) << 20;
    const Case cases[] = {
        {0, 0},          {-1, 0},            // unknown
        {8 * MB, 2},     {16 * MB, 4},       // half: 4 MB, 8 MB
        {64 * MB, 8},    {100 * MB, 10},     // 32 MB; 50 MB -> 64
        {512 * MB, 14},  {int64_t(64) << 30, 14},
    };
    for (const Case& c : cases) EXPECT_EQ(LargestCacheSizeIndexFor(c.bytes), c.largest) << c.bytes;
    EXPECT_EQ(CacheSizeMegabytes(0), 2);
    EXPECT_EQ(CacheSizeMegabytes(14), 256);
    EXPECT_EQ(CacheSizeMegabytes(99), 256);
    // The tier defaults keep their distance below the largest index, never below 0.
    const int32_t largest = LargestCacheSizeIndex();
    EXPECT_EQ(DefaultCacheSizeIndex(0), 1);
    EXPECT_EQ(DefaultCacheSizeIndex(1), std::max(0, largest - 6));
    EXPECT_EQ(DefaultCacheSizeIndex(3), std::max(0, largest - 2));
}

}  // namespace
