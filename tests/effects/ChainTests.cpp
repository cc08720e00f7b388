#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <string>
#include <thread>

#include "support/AllocationCount.h"
#include "support/WaitUntil.h"
#include "EffectFixtures.h"

using namespace fxtest;

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
thread_local bool t_Counted = false;
void Count() {
    if (g_Counting.load(std::memory_order_relaxed) && t_Counted) g_Allocations.fetch_add(1);
}
} // namespace

// Every allocation of the program passes the test's count.
namespace {
const bool g_CountHooked = (kortest::SetAllocationHook(Count), true);
}  // namespace

namespace {

std::vector<std::string> g_Log;

// A gain that logs its local stops and may refuse its local start.
template <int Type>
struct Logged : GainFx<Type> {
    int32_t OnLocalInit() override { return this->m_Params[0]->Value == 13.0f ? -2 : 0; }
    int32_t OnLocalExit() override {
        g_Log.push_back(std::to_string(int(this->m_Params[0]->Value)));
        return 0;
    }
};

struct Part : CVirtualAudioEffect {
    Part(CAudioEffect* owner, int32_t type) : CVirtualAudioEffect(owner, kAttrRender | kAttrInPlace), type(type) {
        SetEnabled(true, false, false);
    }
    int32_t GetTypeId() override { return type; }
    int32_t type;
};
struct Compound : CCompoundEffChain {
    Compound() {
        InsertEffect(new Part(this, 520), nullptr, true);
        InsertEffect(new Part(this, 521), nullptr, true);
    }
    int32_t GetTypeId() override { return 203; }
};

struct Fixture : ::testing::Test {
    Registered reg;
    void SetUp() override {
        reg.Add(kGain, Make<Gain>)
            .Add(kGainB, Make<GainFx<kGainB>>)
            .Add(kGainC, Make<GainFx<kGainC>>)
            .Add(510, Make<Logged<510>>)
            .Add(203, Make<Compound>);
    }
    // A chain pulled from a source of float stereo, the way an object's chain runs.
    static constexpr int kFrames = 512;
    std::vector<float> data = [] {
        std::vector<float> v(size_t(kFrames) * 2 * 64);
        for (size_t i = 0; i < v.size(); ++i) v[i] = float(int(i % 997) - 498) / 512.0f;
        return v;
    }();
    FloatSource src{data.data(), data.size()};
    EffectSourceRecord rec = RecordOf(&src);
    std::vector<float> out = std::vector<float>(size_t(kFrames) * 2);
    int32_t Pull(CAudioEffect* chain, int block) {
        return chain->RenderFromSource(out.data(), kFrames * 8, &rec, block * kFrames, 7, 7, FillFromFloatSource);
    }
    void ExpectGain(int block, float g) {
        for (int i = 0; i < kFrames * 2; ++i)
            ASSERT_EQ(out[size_t(i)], data[size_t(block * kFrames * 2 + i)] * g) << "block " << block << " at " << i;
    }
    CAudioEffChain* NewChain(std::initializer_list<float> gains) {
        auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        for (float g : gains) EXPECT_EQ(c->AppendEffect(NewGain(g)), 0);
        AudioEffectPlaySettings s{kPlayPull, kFrames * 8, -1, 0};
        EXPECT_EQ(c->GlobalPlayStart(&s), 0);
        return c;
    }
};

TEST_F(Fixture, PulledChainAppliesEveryChildOnce) {
    CAudioEffChain* c = NewChain({2.0f, 0.5f, 3.0f});
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(Pull(c, b), 0);
        ExpectGain(b, 2.0f * 0.5f * 3.0f);
        EXPECT_EQ(src.reads, b + 1);
    }
    // no heap call on the processing thread once the first block has run
    t_Counted = true;
    g_Counting = true;
    for (int b = 3; b < 1003; ++b) ASSERT_EQ(Pull(c, b), 0);
    g_Counting = false;
    t_Counted = false;
    EXPECT_EQ(g_Allocations.load(), 0);
    EXPECT_EQ(src.reads, 1003);
    c->Release();
}

TEST_F(Fixture, EditingWhilePlaying) {
    CAudioEffChain* c = NewChain({2.0f, 3.0f});
    ASSERT_EQ(Pull(c, 0), 0);
    CAudioEffect* first = c->GetEffectAt(0);
    CAudioEffect* five = NewGain(5.0f);
    ASSERT_EQ(c->InsertEffect(five, first, true), 0);  // insert after the first
    EXPECT_EQ(c->GetEffectAt(1), five);
    EXPECT_TRUE(five->TestFlags(EFFECT_LOCAL_PLAYING));
    ASSERT_EQ(Pull(c, 1), 0);
    ExpectGain(1, 30.0f);
    five->Duplicate(0);  // move: the caller passes a reference of its own
    ASSERT_EQ(c->InsertEffect(five, nullptr, false), 0);
    EXPECT_EQ(c->GetEffectAt(0), five);
    EXPECT_EQ(c->GetEffectCount(), 3);
    EXPECT_EQ(five->GetRefCount(), 1);
    ASSERT_EQ(Pull(c, 2), 0);
    ExpectGain(2, 30.0f);
    CAudioEffect* seven = NewGain(7.0f);
    EXPECT_EQ(c->ReplaceEffect(five, seven, true), seven);
    ASSERT_EQ(Pull(c, 3), 0);
    ExpectGain(3, 42.0f);
    CAudioEffect* last = c->GetEffectAt(2);
    EXPECT_EQ(c->SwapEffects(seven, last), 0);
    EXPECT_EQ(c->GetEffectAt(0), last);
    EXPECT_EQ(c->GetEffectAt(2), seven);
    EXPECT_EQ(c->SwapEffects(seven, seven), kFxNoMemory);  // nothing after the last
    ASSERT_EQ(Pull(c, 4), 0);
    ExpectGain(4, 42.0f);
    EXPECT_EQ(src.reads, 5);
    // a failed insertion leaves the chain as it was, a moved child at its old place
    CAudioEffect* refuses = CreateAudioEffect(510, nullptr);
    refuses->SetParameterValue(0, 13.0f, false, false);
    EXPECT_EQ(c->InsertEffect(refuses, nullptr, true), -2);
    EXPECT_EQ(c->GetEffectCount(), 3);
    EXPECT_FALSE(refuses->TestFlags(EFFECT_GLOBAL_PLAYING));
    refuses->Release();
    ASSERT_EQ(Pull(c, 5), 0);
    ExpectGain(5, 42.0f);
    c->Release();
}

TEST_F(Fixture, FailedStartRollsBackInReverse) {
    auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    for (float g : {1.0f, 2.0f, 13.0f, 4.0f}) {
        CAudioEffect* e = CreateAudioEffect(510, nullptr);
        e->SetParameterValue(0, g, false, false);
        c->AppendEffect(e);
    }
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    ASSERT_EQ(c->GlobalPlayStart(&s), 0);
    g_Log.clear();
    ASSERT_EQ(c->SetSource(&rec, 0, FillFromFloatSource), 0);
    c->SetFormat(4, 7);
    c->SetFormat(5, 7);
    EXPECT_EQ(c->LocalPlayStart(), -2);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"2", "1"}));
    EXPECT_FALSE(c->TestFlags(EFFECT_LOCAL_PLAYING));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(c->GetEffectAt(i)->TestFlags(EFFECT_LOCAL_PLAYING));
    c->Release();
}

TEST_F(Fixture, FindingEffects) {
    auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    CAudioEffect* a = NewGain(1);
    CAudioEffect* comp = CreateAudioEffect(203, nullptr);
    CAudioEffect* b = NewGain(2, kGainB);
    auto* sub = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    CAudioEffect* inner = NewGain(3, kGainC);
    sub->AppendEffect(inner);
    for (CAudioEffect* e : {a, comp, b, static_cast<CAudioEffect*>(sub)}) c->AppendEffect(e);
    auto walk = [&](int32_t type, uint32_t flags) {
        std::vector<CAudioEffect*> found;
        c->LockSubEffects();
        for (CAudioEffect* e = c->FindFirstEffect(type, flags); e; e = c->FindNextEffect(type, flags)) found.push_back(e);
        c->UnlockSubEffects();
        return found;
    };
    EXPECT_EQ(walk(0, 0x80), (std::vector<CAudioEffect*>{a, comp, b, inner}));  // the compound once
    EXPECT_EQ(walk(0, 0).size(), 5u);  // its parts one by one
    EXPECT_EQ(walk(4, 0), (std::vector<CAudioEffect*>{a, comp, b, sub}));
    EXPECT_EQ(walk(kGainC, 0x10), std::vector<CAudioEffect*>{});
    EXPECT_EQ(comp->FindFirstEffect(521, 0)->GetTypeId(), 521);
    EXPECT_EQ(comp->FindFirstEffect(521, 0x80), comp);
    // removing the child under the cursor inside a walk skips nothing
    for (CAudioEffect* victim : {a, b}) {
        std::vector<CAudioEffect*> seen;
        victim->Duplicate(0);
        c->LockSubEffects();
        for (CAudioEffect* e = c->FindFirstEffect(4, 0); e; e = c->FindNextEffect(4, 0)) {
            seen.push_back(e);
            if (e == victim) c->RemoveEffect(e, true);
        }
        c->UnlockSubEffects();
        EXPECT_EQ(seen.size(), 4u);
        if (victim == a) c->InsertEffect(victim, nullptr, false);
        else victim->Release();
    }
    c->Release();
}

TEST_F(Fixture, CopySettingsFromAnotherChain) {
    struct Row {
        uint32_t flags;
        std::vector<int32_t> types;
        std::vector<bool> own;  // this chain's own effect kept at that place
    };
    const Row rows[] = {
        {0, {kGain, kGainB, kGainC}, {true, false, false}},
        {1, {kGain, kGainB}, {true, true}},
        {4, {kGainB, kGainC}, {false, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        auto* mine = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        CAudioEffect* a = NewGain(1, kGain);
        CAudioEffect* b = NewGain(1, kGainB);
        mine->AppendEffect(a);
        mine->AppendEffect(b);
        a->TestModified(true, false);
        b->TestModified(true, false);
        auto* source = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        source->AppendEffect(CreateAudioEffect(kGainB, nullptr));
        source->AppendEffect(CreateAudioEffect(kGainC, nullptr));
        EXPECT_EQ(mine->CopySettingsFromChain(source, r.flags), 0);
        ASSERT_EQ(mine->GetEffectCount(), int32_t(r.types.size()));
        for (size_t i = 0; i < r.types.size(); ++i) {
            CAudioEffect* e = mine->GetEffectAt(int32_t(i));
            EXPECT_EQ(e->GetTypeId(), r.types[i]) << i;
            EXPECT_EQ(e == a || e == b, r.own[i]) << i;
            EXPECT_NE(e, source->GetEffectAt(0));
        }
        source->Release();
        mine->Release();
    }
}

TEST_F(Fixture, ChainStateBlocks) {
    auto* empty = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    int32_t n = 0;
    const int32_t* e = empty->GetStateBlock(&n);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::vector<int32_t>(e, e + 5), (std::vector<int32_t>{5, 1, 0, 0, 0}));
    auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    c->AppendEffect(NewGain(4.0f));
    c->AppendEffect(NewGain(8.0f, kGainB));
    c->GetEffectAt(1)->SetOptions(kOptPaused, false);
    const int32_t* b = c->GetStateBlock(&n);
    ASSERT_EQ(n, 2 + 5 + 2 * 7);
    const std::vector<int32_t> block(b, b + n);
    EXPECT_EQ(empty->SetStateBlock(block.data()), 0);
    ASSERT_EQ(empty->GetEffectCount(), 2);
    EXPECT_EQ(empty->GetEffectAt(0)->GetParameterValue(0), 4.0f);
    EXPECT_EQ(empty->GetEffectAt(1)->GetTypeId(), kGainB);
    EXPECT_EQ(empty->GetEffectAt(1)->GetOptions(), kOptPaused);
    EXPECT_EQ(c->SetStateBlock(block.data()), 0);
    EXPECT_EQ(c->GetEffectCount(), 4);
    std::vector<int32_t> cut = block;
    cut[0] = 14;  // the second entry no longer fits in N
    auto* third = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    EXPECT_EQ(third->SetStateBlock(cut.data()), kFxNoMemory);
    EXPECT_EQ(third->GetEffectCount(), 1);
    // a deep copy keeps children of the same type apart
    CAudioEffect* copy = c->Duplicate(0x4);
    EXPECT_EQ(static_cast<CAudioEffChain*>(copy)->GetEffectCount(), 4);
    const int32_t keep[] = {kGainB};
    EXPECT_EQ(static_cast<CAudioEffChain*>(copy)->KeepEffectsOfTypes(keep, 1), 2);
    EXPECT_EQ(static_cast<CAudioEffChain*>(copy)->KeepEffectsOfTypes(keep, 0), 0);
    copy->Release();
    for (CAudioEffect* x : {static_cast<CAudioEffect*>(empty), static_cast<CAudioEffect*>(c),
                            static_cast<CAudioEffect*>(third)})
        x->Release();
}

} // namespace

namespace {

// A last child that keeps float stereo whatever the chain asks of it.
struct WideOut : GainFx<kGainC> {
    int32_t SetFormat(int32_t item, int32_t value) override { return CAudioEffect::SetFormat(item, item == 5 ? 7 : value); }
};

// A chain whose last child gives wider frames than the chain's output: rendered in room made
// when the chain was prepared, narrowed into the caller's block, with no heap call per block.
TEST_F(Fixture, AWiderLastChildIsNarrowedIntoTheChainsBlock) {
    reg.Add(kGainC, Make<WideOut>);
    auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    ASSERT_EQ(c->AppendEffect(NewGain(2.0f)), 0);
    ASSERT_EQ(c->AppendEffect(NewGain(3.0f, kGainC)), 0);
    AudioEffectPlaySettings s{kPlayPull, kFrames * 4, -1, 0};
    ASSERT_EQ(c->GlobalPlayStart(&s), 0);
    std::vector<float> mono(kFrames);
    for (int b = 0; b < 4; ++b) {
        if (b == 1) g_Allocations = 0, t_Counted = true, g_Counting = true;
        ASSERT_EQ(c->RenderFromSource(mono.data(), kFrames * 4, &rec, b * kFrames, 7, 5, FillFromFloatSource), 0);
        for (int i = 0; i < kFrames; ++i) {
            const size_t k = size_t(b * kFrames + i) * 2;
            ASSERT_FLOAT_EQ(mono[size_t(i)], 0.5f * (data[k] + data[k + 1]) * 6.0f) << "block " << b << " frame " << i;
        }
    }
    g_Counting = false;
    t_Counted = false;
    EXPECT_EQ(g_Allocations.load(), 0);
    c->Release();
}

// Ones in every sample, so that a block's gain is any one of its samples.
int32_t FillOnes(EffectSourceReader* r) {
    auto* d = static_cast<float*>(r->Destination);
    for (int32_t i = 0, n = r->Bytes / 4; i < n; ++i) d[i] = 1.0f;
    return 1;
}

// A chain pulled on an audio thread while the ui thread inserts and removes a child: every
// block is the chain before or after an edit (or, while the edit holds the chain, silence),
// never a block through a child already gone.
TEST_F(Fixture, AChainEditedWhileAnotherThreadPullsIt) {
    CAudioEffChain* c = NewChain({2.0f, 3.0f});
    EffectSourceRecord ones{4, &src, int32_t(sizeof src), 0, nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, wrong{0};
    std::thread audio([&] {
        SetEffectAudioThread(true);
        std::vector<float> block(size_t(kFrames) * 2);
        for (int b = 0; !stop.load(); ++b) {
            const int32_t r = c->RenderFromSource(block.data(), kFrames * 8, &ones, b * kFrames, 7, 7, FillOnes);
            const float g = block[0];
            bool uniform = true;
            for (float v : block) uniform = uniform && v == g;
            if (!uniform || !(g == 6.0f || g == 30.0f || (g == 0.0f && r == kFxWrongState))) ++wrong;
            ++blocks;
        }
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return blocks.load() > 0; }));
    for (int k = 0; k < 200; ++k) {
        CAudioEffect* five = NewGain(5.0f);
        // Appended without a reference: a reference would be locked on this thread, and a
        // block meanwhile would rightly pass through it.
        ASSERT_EQ(c->InsertEffect(five, nullptr, true), 0);
        ASSERT_EQ(c->RemoveEffect(five, true), 0);
    }
    const int seen = blocks.load();
    ASSERT_TRUE(kortest::WaitUntil([&] { return blocks.load() > seen + 2; }));
    stop = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    c->Release();
}

// A gain whose block, once armed, waits until another thread has claimed the effect.
struct Waiting : GainFx<kGainB> {
    std::atomic<bool> armed{false}, inBlock{false}, blockDone{false};
    int32_t CalcBlock(void* buffer, int32_t bytes) override {
        if (!armed) return GainFx<kGainB>::CalcBlock(buffer, bytes);
        inBlock = true;
        kortest::WaitUntil([this] { return __atomic_load_n(&m_LockOwner, __ATOMIC_ACQUIRE) != -1; });
        blockDone = true;
        return GainFx<kGainB>::CalcBlock(buffer, bytes);
    }
};

// A thread that takes a child's lock while the audio thread is inside the child's block gets
// it only once the block has ended.
TEST_F(Fixture, ALockOnAChildWaitsForItsRunningBlock) {
    reg.Add(kGainB, Make<Waiting>);
    CAudioEffChain* c = NewChain({2.0f});
    auto* w = static_cast<Waiting*>(NewGain(3.0f, kGainB));
    ASSERT_EQ(c->AppendEffect(w), 0);
    ASSERT_EQ(Pull(c, 0), 0);  // started, so the next block goes straight to the children
    w->armed = true;
    std::thread audio([&] {
        SetEffectAudioThread(true);
        EXPECT_EQ(Pull(c, 1), 0);
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return w->inBlock.load(); }));
    ASSERT_TRUE(w->Lock(0, false));
    EXPECT_TRUE(w->blockDone.load());
    w->Unlock(0);
    audio.join();
    ExpectGain(1, 6.0f);
    c->Release();
}

}  // namespace
