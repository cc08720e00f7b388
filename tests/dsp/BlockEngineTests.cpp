// The block FFT engine of window modes 0 to 2 over two channels held in memory: a rule that
// changes nothing gives the range back and leaves the rest alone, a halving rule halves exactly
// the range, the first written block is the range start, and a cancel keeps the blocks written.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/fftfilter/BlockEngine.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"

namespace blockenginetest {

struct Samples {
    std::vector<float> ch[2];
    std::vector<int64_t> writes;  // first position of each write of channel 0
    int32_t cancelAfter = -1, blocksSeen = 0;
    static int32_t Read(void* c, int32_t channel, int64_t at, float* out, int32_t count) {
        auto* s = static_cast<Samples*>(c);
        const auto& v = s->ch[channel];
        int32_t i = 0;
        for (; i < count && at + i < int64_t(v.size()); ++i) out[i] = v[size_t(at + i)];
        return i;
    }
    static int32_t Write(void* c, int32_t channel, int64_t at, const float* values, int32_t count) {
        auto* s = static_cast<Samples*>(c);
        if (channel == 0) s->writes.push_back(at);
        for (int32_t i = 0; i < count; ++i) s->ch[channel][size_t(at + i)] = values[i];
        return 1;
    }
    static bool Running(void* c) {
        auto* s = static_cast<Samples*>(c);
        return s->cancelAfter < 0 || s->blocksSeen++ < s->cancelAfter;
    }
    BlockEngineIo Io() {
        BlockEngineIo io;
        io.context = this, io.read = Read, io.write = Write, io.running = Running;
        return io;
    }
};

struct Scale : SpectralFrameRule {
    float g = 1;
    void ShapeFrame(float* s, int32_t n, int32_t, float) override {
        for (int32_t i = 0; i < n + 2; ++i) s[i] *= g;
    }
};

Samples Noise(int64_t frames) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-20000.0f, 20000.0f);
    Samples s;
    for (auto& c : s.ch) {
        c.resize(size_t(frames));
        for (float& v : c) v = u(rng);
    }
    return s;
}

TEST(BlockEngine, EveryModeGivesTheRangeBackAndLeavesTheRest) {
    constexpr int64_t total = 30000, start = 2500, length = 20000;
    for (int32_t mode : {0, 1, 2})
        for (float g : {1.0f, 0.5f}) {
            Samples s = Noise(total);
            const Samples before = s;
            Scale rule;
            rule.g = g;
            BlockEngineState st;
            ASSERT_EQ(RunBlockEngine(st, mode, 1024, rule, s.Io(), start, length, total, 2), 1);
            for (int c = 0; c < 2; ++c)
                for (int64_t i = 0; i < total; ++i) {
                    const bool in = i >= start && i < start + length;
                    const float want = in ? g * before.ch[c][size_t(i)] : before.ch[c][size_t(i)];
                    ASSERT_NEAR(s.ch[c][size_t(i)], want, 0.5f) << "mode " << mode << " gain " << g << " channel " << c << " at " << i;
                }
            EXPECT_EQ(st.allocState, 1) << "kept for the next run";
            FreeBlockEngine(st);
        }
}

// Mode 1 at N 4096 from 1000: the first frame starts 3072 earlier, on zeros, and is not written;
// the range's first and last frames are written; a range at the sample's end reads zeros past it.
TEST(BlockEngine, FirstFrameBeforeTheRangeAndTheEnds) {
    constexpr int64_t total = 20000;
    Samples s = Noise(total);
    const Samples before = s;
    Scale rule;
    BlockEngineState st;
    ASSERT_EQ(RunBlockEngine(st, 1, 4096, rule, s.Io(), 1000, total - 1000, total, 1), 1);
    ASSERT_FALSE(s.writes.empty());
    EXPECT_EQ(s.writes.front(), 1000);
    EXPECT_EQ(s.writes[1], 1000 + 3072);
    EXPECT_NEAR(s.ch[0][total - 1], before.ch[0][total - 1], 0.5f) << "the last frame is written";
    EXPECT_EQ(s.ch[1], before.ch[1]) << "one channel asked for";
    EXPECT_EQ(BlockEngineHop(0, 4096), 3584);
    EXPECT_EQ(BlockEngineHop(3, 4096), 0);
    EXPECT_EQ(RunBlockEngine(st, 3, 4096, rule, s.Io(), 0, 100, total, 1), 0);
    EXPECT_EQ(RunBlockEngine(st, 2, 4096, rule, s.Io(), 19000, 2000, total, 1), 0) << "past the sample";
}

// Cancelled after a few blocks: those written stay, the rest of the range is as it was.
TEST(BlockEngine, CancelKeepsTheBlocksWritten) {
    constexpr int64_t total = 20000;
    Samples s = Noise(total);
    const Samples before = s;
    s.cancelAfter = 4;
    Scale rule;
    rule.g = 0.25f;
    BlockEngineState st;
    ASSERT_EQ(RunBlockEngine(st, 2, 1024, rule, s.Io(), 0, total, total, 2), 1);
    ASSERT_EQ(s.writes.size(), 3u) << "the first block only fills the tail";
    EXPECT_NEAR(s.ch[0][1000], 0.25f * before.ch[0][1000], 0.5f);
    EXPECT_EQ(s.ch[0][1600], before.ch[0][1600]);
    EXPECT_EQ(s.ch[1], before.ch[1]);
}

}  // namespace blockenginetest
