// The master's real-time stage rules: which buffer lengths run whole or in 32000-frame pieces,
// the sub-blocks and look-ahead each engine sees, when an engine is primed or let go, the
// spectral filter's FFT length and hop, and the enhancer's mode-0 cross-feed (also of the
// spectral filter's look-ahead). The engines are recording stand-ins behind svc::dsphost.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RtRecords.h"
#include "core/services/DspHostService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/RtStage.h"
#include "engine/render/TrackChain.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
void CountAllocation() {
    if (g_Counting.load(std::memory_order_relaxed)) g_Allocations.fetch_add(1);
}
const bool g_Hooked = (kortest::SetAllocationHook(CountAllocation), true);

struct Call {
    int kind;  // 1 multiband, 2 enhancer, 3 spectral, -1.. -3 release
    const void* block;
    const void* lookahead;
    int32_t frames, prime, fft, hop;
};
std::vector<Call> g_Calls;

class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        g_Calls.clear();
        g_Calls.reserve(4096);
        svc::dsphost::Patch().MasterMultibandBlock = [](MasterSection*, int32_t, void* b, const void* la, int32_t n,
                                                        int32_t prime) { g_Calls.push_back({1, b, la, n, prime, 0, 0}); };
        svc::dsphost::Patch().MasterEnhancerBlock = [](MasterSection*, int32_t, void* b, const void* la, int32_t n,
                                                       int32_t prime) { g_Calls.push_back({2, b, la, n, prime, 0, 0}); };
        svc::dsphost::Patch().MasterSpectralBlock = [](MasterSection*, int32_t, void* b, const void* la, int32_t n,
                                                       int32_t fft, int32_t hop, int32_t) {
            g_Calls.push_back({3, b, la, n, 0, fft, hop});
        };
        svc::dsphost::Patch().ReleaseMasterEngine = [](int32_t which) {
            g_Calls.push_back({-which, nullptr, nullptr, 0, 0, 0, 0});
        };
        RealtimeStage() = {};
        ms = std::make_unique<MasterSection>();
        ms->ms_EnhancerSettings[14] = 100;
        saved = PlaySettings;
    }
    void TearDown() override {
        PlaySettings = saved;
        RealtimeStage() = {};
        kortest::ResetServices();
    }
    std::vector<Call> CallsOf(int kind) const {
        std::vector<Call> out;
        for (const Call& c : g_Calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    // frames of a buffer run through the stage, the play-buffer setting at the same length.
    template <class S>
    void Run(int32_t frames, std::vector<S>& buffer, std::vector<S>& next, int32_t studio = 0) {
        PlaySettings.StudioBuffer = studio ? studio : frames;
        buffer.assign(size_t(frames) * 2, S(1));
        next.assign(size_t(frames) * 2, S(2));
        if constexpr (sizeof(S) == 2) RunGeomixStage16(ms.get(), buffer.data(), next.data(), frames, 2);
        else RunGeomixStageFloat(ms.get(), buffer.data(), next.data(), frames, 2);
    }

    std::unique_ptr<MasterSection> ms;
    PlaybackSettings saved{};
};

// The engine's calls tile the buffer; each sees the following block as look-ahead, the last
// one the next buffer.
template <class S>
void ExpectTiling(const std::vector<Call>& calls, const std::vector<S>& buffer, const std::vector<S>& next,
                  int32_t sub) {
    ASSERT_FALSE(calls.empty());
    const S* at = buffer.data();
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].block, at);
        EXPECT_EQ(calls[i].frames, sub);
        at += 2 * sub;
        EXPECT_EQ(calls[i].lookahead, i + 1 < calls.size() ? static_cast<const void*>(at) : next.data());
    }
    EXPECT_EQ(at, buffer.data() + buffer.size());
}

struct PieceCase {
    const char* name;
    int32_t frames, studio;
    int32_t multibandBlock, enhancerBlock;  // 0: the stage does not run
};
const PieceCase kPieces[] = {
    {"B1000", 1000, 0, 500, 500},          {"B4000", 4000, 0, 2000, 2000},
    {"B8000", 8000, 0, 1000, 200},         {"B16000", 16000, 0, 4000, 400},
    {"B32000", 32000, 0, 8000, 800},       {"B64000TwoPieces", 64000, 0, 8000, 800},
    {"B512000", 512000, 0, 8000, 800},     {"B6000NotAtAll", 6000, 0, 0, 0},
    {"B3000NotAtAll", 3000, 0, 0, 0},      {"Studio995RefusesTheEngines", 1000, 995, 0, 0},
};

TEST_F(StageTest, LengthsPiecesAndSubBlocks) {
    ms->ms_Flags = kMsMultiband | kMsEnhancer;
    ms->ms_EnhancerSettings[4] = 1;
    for (const PieceCase& c : kPieces) {
        SCOPED_TRACE(c.name);
        g_Calls.clear();
        RealtimeStage() = {};
        std::vector<float> buffer, next;
        Run(c.frames, buffer, next, c.studio);
        if (c.multibandBlock == 0) {
            EXPECT_TRUE(CallsOf(1).empty());
            EXPECT_TRUE(CallsOf(2).empty());
            continue;
        }
        ExpectTiling(CallsOf(1), buffer, next, c.multibandBlock);
        ExpectTiling(CallsOf(2), buffer, next, c.enhancerBlock);
        // Primed once after a reset: the first block of each engine only.
        for (int kind : {1, 2}) {
            const std::vector<Call> calls = CallsOf(kind);
            for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].prime, i == 0 ? 1 : 0) << kind << " " << i;
        }
    }
}

TEST_F(StageTest, SixteenBitTakesTheSameRulesWithoutAllocating) {
    ms->ms_Flags = kMsMultiband | kMsEnhancer | kMsSpectral;
    ms->ms_EnhancerSettings[4] = 1;
    std::vector<int16_t> buffer, next;
    Run(8000, buffer, next);  // the first buffer primes; the counted ones run steady
    g_Calls.clear();
    g_Counting = true;
    for (int i = 0; i < 300; ++i) {
        g_Calls.clear();
        RunGeomixStage16(ms.get(), buffer.data(), next.data(), 8000, 2);
    }
    g_Counting = false;
    EXPECT_EQ(g_Allocations.load(), 0);
    g_Calls.clear();
    RunGeomixStage16(ms.get(), buffer.data(), next.data(), 8000, 2);
    ExpectTiling(CallsOf(1), buffer, next, 1000);
    ExpectTiling(CallsOf(2), buffer, next, 200);
    ASSERT_EQ(CallsOf(3).size(), 1u);
    EXPECT_EQ(CallsOf(1)[0].prime, 0);
}

struct SpectralCase {
    const char* name;
    int32_t word8, studio, frames;
    int32_t calls, fft, hop;
};
const SpectralCase kSpectral[] = {
    {"Short8000", 0, 8000, 8000, 1, 4096, 2000},
    {"LongWantedBufferTooShort", 1, 8000, 8000, 1, 4096, 2000},
    {"Long16000", 1, 16000, 16000, 1, 8192, 3000},
    {"Short16000", 0, 16000, 16000, 1, 4096, 3000},
    {"Long32000", 1, 32000, 32000, 1, 8192, 6000},
    {"Pieces64000", 1, 64000, 64000, 2, 8192, 6000},
    {"Buffer4000NeverRuns", 1, 4000, 4000, 0, 0, 0},
    {"Studio12345NotAMultipleOf10", 1, 12345, 16000, 0, 0, 0},
};

TEST_F(StageTest, SpectralFftLengthAndHop) {
    ms->ms_Flags = kMsSpectral;
    ms->ms_SpectralSettings[1] = 2048;
    for (const SpectralCase& c : kSpectral) {
        SCOPED_TRACE(c.name);
        g_Calls.clear();
        ms->ms_SpectralSettings[8] = c.word8;
        std::vector<float> buffer, next;
        Run(c.frames, buffer, next, c.studio);
        const std::vector<Call> calls = CallsOf(3);
        ASSERT_EQ(int32_t(calls.size()), c.calls);
        for (const Call& call : calls) {
            EXPECT_EQ(call.fft, c.fft);
            EXPECT_EQ(call.hop, c.hop);
        }
        if (c.calls) ExpectTiling(calls, buffer, next, c.frames / c.calls);
        // The stored FFT length word is the engine's, the stage leaves it as it was.
        EXPECT_EQ(ms->ms_SpectralSettings[1], 2048);
    }
    // Switched off: the buffers are released once, not while the dialog is open.
    ms->ms_Flags = kMsEnhancer;
    ms->ms_EnhancerSettings[4] = 2;
    RealtimeStage().spectralDialogOpen = 1;
    RealtimeStage().spectralAllocated = 1;
    g_Calls.clear();
    std::vector<float> buffer, next;
    Run(8000, buffer, next);
    EXPECT_TRUE(CallsOf(-3).empty());
    RealtimeStage().spectralDialogOpen = 0;
    Run(8000, buffer, next);
    Run(8000, buffer, next);
    EXPECT_EQ(CallsOf(-3).size(), 1u);
}

// Mode 0: a cross-feed by 32700 - width x 327 (16-bit) or 100 - width percent (float) of the
// whole buffer; 100 % leaves it bit-identical. The spectral filter then sees its look-ahead
// cross-fed in a copy, the next buffer itself stays for its own turn.
TEST_F(StageTest, EnhancerModeZeroCrossFeeds) {
    ASSERT_TRUE(PrepareRealtimeStageBuffers(8000));
    struct WidthCase { const char* name; int32_t width; };
    for (const WidthCase& c : {WidthCase{"Width100", 100}, WidthCase{"Width40", 40}, WidthCase{"Width0", 0}}) {
        SCOPED_TRACE(c.name);
        g_Calls.clear();
        ms->ms_Flags = kMsEnhancer | kMsSpectral;
        ms->ms_EnhancerSettings[4] = 0;
        ms->ms_EnhancerSettings[14] = c.width;
        PlaySettings.StudioBuffer = 8000;
        std::vector<int16_t> buffer(16000), next(16000);
        for (size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = int16_t(i % 2 ? -7000 : 9000 + int(i % 97));
            next[i] = int16_t(i % 2 ? 5000 : -300);
        }
        std::vector<int16_t> wantBuffer = buffer, wantNext = next;
        const std::vector<int16_t> nextBefore = next;
        if (c.width != 100) {
            CrossFeed16(wantBuffer.data(), 8000, 32700 - c.width * 327, 2);
            CrossFeed16(wantNext.data(), 8000, 32700 - c.width * 327, 2);
        }
        RunGeomixStage16(ms.get(), buffer.data(), next.data(), 8000, 2);
        EXPECT_EQ(buffer, wantBuffer);
        EXPECT_EQ(next, nextBefore);
        EXPECT_TRUE(CallsOf(2).empty());
        const std::vector<Call> spectral = CallsOf(3);
        ASSERT_EQ(spectral.size(), 1u);
        const auto* lookahead = static_cast<const int16_t*>(spectral[0].lookahead);
        if (c.width == 100) {
            EXPECT_EQ(lookahead, next.data());
        } else {
            ASSERT_NE(lookahead, next.data());
            EXPECT_EQ(std::vector<int16_t>(lookahead, lookahead + 16000), wantNext);
        }
    }
    // Float: the percentage; 100 % bit-identical.
    ms->ms_Flags = kMsEnhancer;
    for (int32_t width : {100, 25}) {
        ms->ms_EnhancerSettings[14] = width;
        std::vector<float> buffer(2000), next(2000, 0.0f);
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = float(i % 2 ? -0.25 : 0.5);
        std::vector<float> want = buffer;
        if (width != 100) CrossFeedFloat(want.data(), 1000, float(100 - width), 2);
        PlaySettings.StudioBuffer = 1000;
        RunGeomixStageFloat(ms.get(), buffer.data(), next.data(), 1000, 2);
        EXPECT_EQ(buffer, want) << width;
    }
}

TEST_F(StageTest, EnginesLetGoWhenSwitchedOff) {
    ms->ms_Flags = kMsMultiband | kMsEnhancer | kMsSpectral;
    ms->ms_EnhancerSettings[4] = 1;
    std::vector<float> buffer, next;
    Run(8000, buffer, next);
    EXPECT_EQ(RealtimeStage().multibandPrimed, 1);
    EXPECT_EQ(RealtimeStage().enhancerPrimed, 1);

    // The enhancer in a mode that is neither: released, and primed anew when it returns.
    ms->ms_EnhancerSettings[4] = 2;
    g_Calls.clear();
    Run(8000, buffer, next);
    EXPECT_EQ(CallsOf(-2).size(), 1u);
    EXPECT_EQ(RealtimeStage().enhancerPrimed, 0);

    // Nothing on: every engine lets go and the buffer passes as it was.
    ms->ms_Flags = 0;
    g_Calls.clear();
    Run(8000, buffer, next);
    EXPECT_EQ(CallsOf(-1).size(), 1u);
    EXPECT_EQ(CallsOf(-3).size(), 1u);
    EXPECT_EQ(RealtimeStage().multibandPrimed, 0);
    EXPECT_EQ(g_Calls.size(), 2u);
    for (float v : buffer) ASSERT_EQ(v, 1.0f);

    ms->ms_Flags = kMsMultiband;
    g_Calls.clear();
    Run(8000, buffer, next);
    EXPECT_EQ(CallsOf(1).front().prime, 1);
}

}  // namespace
