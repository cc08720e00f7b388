// Plug-in latency compensation of a virtual project (track, bus, aux and unit latencies and
// the delays they give), the bus and send inputs, the block mixer and the output-unit rings,
// with hand-made records and the graph latencies answered by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/MasterOutput.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "engine/playback/Transport.h"
#include "support/AllocationCount.h"
#include "support/Services.h"
#include "support/SendTables.h"

namespace {

// Heap calls of this thread while a scope counts them.
thread_local bool t_Counting = false;
thread_local int32_t t_Allocations = 0;
const bool g_Hooked = (kortest::SetAllocationHook([] {
                           if (t_Counting) ++t_Allocations;
                       }),
                       true);
struct AllocationScope {
    AllocationScope() { t_Allocations = 0, t_Counting = true; }
    ~AllocationScope() { t_Counting = false; }
    int32_t Count() const { return t_Allocations; }
};

TrackSend Send(int32_t target, int32_t flags, float level) {
    TrackSend s{target, flags, 0};
    std::memcpy(&s.ts_Value2, &level, sizeof level);
    return s;
}

// A graph's latency is the number its pointer carries.
void* Graph(int32_t latency) { return reinterpret_cast<void*>(intptr_t(latency)); }

class LatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ResetPlaybackSettings();
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        PlaySettings.StudioBuffer = 512;
        PlaySettings.PlayDevice = 0;
        ExcludeMasterEffects = 0;
        svc::plugins::Patch().GetGraphLatency = [](void* g) { return int32_t(intptr_t(g)); };
        pi_ = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi_.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi_->pi_Tracks, &pi_->pi_Mode);
        ListInitUnlocked(&pi_->pi_Masters, &pi_->pi_MasterCount);
        ListPushBack(&pi_->pi_Masters, AsNode(&pi_->pi_Master), &pi_->pi_MasterCount);
        pi_->pi_Kind = kProjektVip;
        pi_->pi_Rate = 44100;
        pi_->pi_OutputMode = 2;  // every track on its own device
        MasterDevice(&pi_->pi_Master) = 0;
        for (PlayUnit& u : PlayUnits) u = PlayUnit{};
    }
    void TearDown() override {
        for (auto& t : tracks_) IntTableFree(&t->si_Rt.tr_Sends);
        FreeTrackInputBuffer(nullptr);
        for (PlayUnit& u : PlayUnits) FreeUnitSegmentMemory(&u);
        ReleaseProjectPlayback(pi_.get());
        ForgetProjectPlayState(pi_.get());
        kortest::ResetServices();
        ResetPlaybackSettings();
    }

    // A track with a stage order and, for codes 70 ('F') and 38 ('&'), graph latencies.
    SampleInfo* AddTrack(const char* order, int32_t pre = 0, int32_t post = 0, int32_t output = 0) {
        tracks_.push_back(std::make_unique<SampleInfo>());
        SampleInfo* si = tracks_.back().get();
        std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
        std::strncpy(reinterpret_cast<char*>(si->si_Rt.tr_EffectOrder), order, kEffectOrderBytes - 1);
        si->si_Rt.tr_Flags = kRtPlugins;
        si->si_Rt.tr_PreGraph = Graph(pre);
        si->si_Rt.tr_PostGraph = Graph(post);
        si->si_Channels = 2;
        TrackOutputTarget(si) = output;
        ListPushBack(&pi_->pi_Tracks, AsNode(si), &pi_->pi_Mode);
        return si;
    }
    SampleInfo* AddBus(const char* order, uint32_t kind, int32_t pre = 0) {
        SampleInfo* si = AddTrack(order, pre);
        TrackBusFlags(si) |= kind;
        return si;
    }
    static void ToBus(SampleInfo* si, int32_t bus) {
        TrackBusFlags(si) |= kBusToBus;
        TrackOutputTarget(si) = bus;
    }
    int32_t Latency() { return GetProjectPlayState(pi_.get())->pps_Latency; }
    static const TrackLatency& L(SampleInfo* si) { return si->si_Rt.tr_Latency; }

    std::unique_ptr<ProjektInfo> pi_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
};

// Order codes as text: 'F' 70 plug-ins before, '&' 38 after, 'G' 71 volume, 'K' 75 pan,
// 'I' 73 sends after the volume, 'J' 74 sends before it.
TEST_F(LatencyTest, WithoutPluginsNothingIsLateAndNoStatusIsShown) {
    AddTrack("FG&K");
    AddTrack("GK");
    ComputePluginLatency(pi_.get());
    EXPECT_EQ(Latency(), 0);
    EXPECT_STREQ(PluginLatencyStatus(nullptr), "");
    EXPECT_EQ(PlayUnits[0].pu_RefLatency, 0);
    EXPECT_EQ(PlayUnits[5].pu_RefLatency, 0) << "units without tracks get the project latency";
}

TEST_F(LatencyTest, TracksLineUpAtTheirUnitsAndTheMaster) {
    struct Case {
        const char* name;
        int32_t pre0, post0, pre1, dev1, masterPre;
        int32_t total, ref0, ref1, delay0, delay1;
        const char* status;
    };
    const Case cases[] = {
        // Two tracks on the master's device: the later one waits for the slower.
        {"one device", 100, 0, 0, 0, 0, 100, 100, 100, 0, 100, "Plugin Latency 100 smpl (2 ms)"},
        {"pre and post add", 300, 141, 0, 0, 0, 441, 441, 441, 0, 441, "Plugin Latency 441 smpl (10 ms)"},
        // The master's own graph: the master device's unit is early by that much.
        {"master graph", 100, 0, 0, 1, 64, 164, 100, 164, 0, 164, "Plugin Latency 164 smpl (3 ms)"},
    };
    for (const Case& c : cases) {
        SetUp();
        SampleInfo* a = AddTrack("FG&K", c.pre0, c.post0, 0);
        SampleInfo* b = AddTrack("FGK", c.pre1, 0, c.dev1);
        if (c.masterPre) {
            pi_->pi_Master.ms_Flags |= kMsPlugins;
            pi_->pi_Master.ms_PreGraph = Graph(c.masterPre);
        }
        ComputePluginLatency(pi_.get());
        EXPECT_EQ(Latency(), c.total) << c.name;
        EXPECT_EQ(PlayUnits[0].pu_RefLatency, c.ref0) << c.name;
        EXPECT_EQ(PlayUnits[c.dev1].pu_RefLatency, c.dev1 ? c.ref1 : c.ref0) << c.name;
        EXPECT_EQ(TrackUnitDelay(pi_.get(), a, &PlayUnits[0]), c.delay0) << c.name;
        EXPECT_EQ(TrackUnitDelay(pi_.get(), b, &PlayUnits[c.dev1]), c.delay1) << c.name;
        EXPECT_EQ(L(a).tl_Own, c.pre0 + c.post0) << c.name;
        EXPECT_EQ(L(a).tl_AtVolume, c.pre0) << c.name;
        EXPECT_EQ(L(a).tl_AtPan, c.pre0 + c.post0) << c.name;
        EXPECT_STREQ(PluginLatencyStatus(nullptr), c.status) << c.name;
        TearDown();
        tracks_.clear();
    }
}

TEST_F(LatencyTest, SwitchesThatTakeLatencyOut) {
    struct Case {
        const char* name;
        void (*apply)(ProjektInfo*, SampleInfo*);
        int32_t total;
    };
    const Case cases[] = {
        {"plug-ins on", [](ProjektInfo*, SampleInfo*) {}, 200},
        {"track plug-ins off", [](ProjektInfo*, SampleInfo* t) { t->si_Rt.tr_Flags &= ~kRtPlugins; }, 0},
        {"DSP bypass", [](ProjektInfo*, SampleInfo* t) { t->si_State |= 0x200; }, 0},
        {"master bypass", [](ProjektInfo* pi, SampleInfo*) { pi->pi_Master.ms_Flags |= kMsBypass; }, 0},
        {"skipped track", [](ProjektInfo*, SampleInfo* t) { t->si_Rt.tr_Flags = 0x80000001u; }, 0},
        {"compensation off", [](ProjektInfo* pi, SampleInfo*) { pi->pi_Flags |= kPfNoLatencyCompensation; }, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        SampleInfo* t = AddTrack("F", 200);
        c.apply(pi_.get(), t);
        ComputePluginLatency(pi_.get());
        EXPECT_EQ(Latency(), c.total) << c.name;
        TearDown();
        tracks_.clear();
    }
}

TEST_F(LatencyTest, SurroundProjectsRoundUpToWholeBuffers) {
    pi_->pi_Surround.sl_Switch = 1;
    for (const auto& [graph, total] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 512}, {512, 512}, {513, 1024}}) {
        tracks_.clear();
        ListInitUnlocked(&pi_->pi_Tracks, &pi_->pi_Mode);
        AddTrack("F", graph);
        ComputePluginLatency(pi_.get());
        EXPECT_EQ(Latency(), total) << graph;
    }
}

TEST_F(LatencyTest, BusesWaitForTheirSlowestSourceAndLineUpWithDirectTracks) {
    // 0 (10) -> bus 2 (40) -> unit; 1 (0) -> bus 2; 3 (100) -> unit.
    SampleInfo* t0 = AddTrack("F", 10);
    SampleInfo* t1 = AddTrack("F", 0);
    SampleInfo* bus = AddBus("F", kBusIsBus, 40);
    SampleInfo* t3 = AddTrack("F", 100);
    ToBus(t0, 2);
    ToBus(t1, 2);
    ComputePluginLatency(pi_.get());
    EXPECT_EQ(Latency(), 100);
    EXPECT_EQ(L(bus).tl_FirstPassInput, 10);
    EXPECT_EQ(L(bus).tl_Input, 60) << "the bus waits as long as its path allows";
    // Every path arrives at 100: source + delay into the bus + the bus's own latency.
    EXPECT_EQ(TrackBusDelay(pi_.get(), t0, bus), 50);
    EXPECT_EQ(TrackBusDelay(pi_.get(), t1, bus), 60);
    EXPECT_EQ(TrackUnitDelay(pi_.get(), bus, &PlayUnits[0]), 0);
    EXPECT_EQ(TrackUnitDelay(pi_.get(), t3, &PlayUnits[0]), 0);
    EXPECT_EQ(10 + TrackBusDelay(pi_.get(), t0, bus) + 40, 100);
}

TEST_F(LatencyTest, OnlyLaterBusesAndAuxTracksReceiveLatency) {
    SampleInfo* early = AddBus("", kBusIsBus | kBusIsAux);
    SampleInfo* t = AddTrack("FJ&I", 30, 20);
    SampleInfo* aux = AddBus("", kBusIsAux);
    SampleInfo* off = AddBus("", kBusIsAux | 0x200);
    ToBus(t, 0);  // a bus before the track
    kortest::SetTrackSends(t, {Send(0, 0, 1.0f), Send(2, kSendPreVolume, 0.5f), Send(2, 0, 0.5f), Send(3, 0, 1.0f)});
    ComputePluginLatency(pi_.get());
    // A bus placed before its source receives nothing (its input is only the second pass's
    // alignment to the project latency).
    EXPECT_EQ(L(early).tl_FirstPassInput, 0);
    EXPECT_EQ(L(off).tl_Input, 0) << "a switched-off aux";
    EXPECT_EQ(L(t).tl_SendPoints[0], 30);
    EXPECT_EQ(L(t).tl_SendPoints[1], 20);
    EXPECT_EQ(L(aux).tl_Input, 50) << "the later send point is the later one";
    EXPECT_EQ(TrackSendDelay(pi_.get(), t, aux, 1, false), 20);  // before the volume: after 30
    EXPECT_EQ(TrackSendDelay(pi_.get(), t, aux, 0, false), 0);   // after the volume: after 50
    EXPECT_EQ(TrackSendDelay(pi_.get(), t, aux, 0, true), 50);   // objects send their source
}

TEST_F(LatencyTest, QuietAndMutedSendsDoNotRaiseTheAux) {
    for (const TrackSend& s : {Send(1, 0, 0.00003f), Send(1, kSendMuted, 1.0f), Send(1, kSendPreVolume, 1.0f)}) {
        SetUp();
        SampleInfo* t = AddTrack("F&I", 30, 20);  // no code 74: the pre-volume send is not served
        SampleInfo* aux = AddBus("", kBusIsAux);
        kortest::SetTrackSends(t, {s});
        ComputePluginLatency(pi_.get());
        EXPECT_EQ(L(aux).tl_FirstPassInput, 0) << s.ts_Value1;
        TearDown();
        tracks_.clear();
    }
}

TEST_F(LatencyTest, MixBlockModes) {
    struct Case {
        int32_t mode;
        std::vector<int16_t> expected;  // 2 frames mixed at frame offset 1
        int32_t clips;
    };
    // destination 1000 each (32600 at sample 2), source 100 ... 800.
    const Case cases[] = {
        {kMixAdd, {1000, 1000, 32767, 1400, 1500, 1600, 1000, 1000}, 1},
        {kMixDestPlain, {1300, 1400, 32767, 1600, 1000, 1000, 1000, 1000}, 1},
        {kMixDestPlain | kMixCopy, {300, 400, 500, 600, 1000, 1000, 1000, 1000}, 0},
        {kMixSourcePlain, {1000, 1000, 32700, 1200, 1300, 1400, 1000, 1000}, 0},
        {kMixSourcePlain | kMixCopy, {1000, 1000, 100, 200, 300, 400, 1000, 1000}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> d(8, 1000), s{100, 200, 300, 400, 500, 600, 700, 800};
        d[2] = 32600;
        ThreadClipCounters().working = 0;
        MixBlock(d.data(), s.data(), 1, 2, 0, c.mode);
        EXPECT_EQ(d, c.expected) << c.mode;
        EXPECT_EQ(ThreadClipCounters().working, c.clips) << c.mode;
    }
    // 16-bit additions saturate at the bottom too.
    int16_t lo[2] = {-32000, -32000}, add[2] = {-1000, 500};
    MixBlock(lo, add, 0, 1, 0, kMixAdd);
    EXPECT_EQ(lo[0], -32768);
    EXPECT_EQ(lo[1], -31500);
    // Float adds plainly, past full scale.
    PlaySettings.Flags = 0;
    float fd[4] = {0.75f, 0.75f, 0, 0}, fs[4] = {0.5f, -2.0f, 0, 0};
    MixBlock(fd, fs, 0, 1, 0, kMixAdd);
    EXPECT_EQ(fd[0], 1.25f);
    EXPECT_EQ(fd[1], -1.25f);
}

class InputTest : public LatencyTest {
protected:
    // Track 0 (graph `late`) feeds bus 1; track 2 (graph 100) plays direct.
    void Build(int32_t late) {
        src_ = AddTrack("F", late);
        bus_ = AddBus("", kBusIsBus);
        AddTrack("F", 100);
        ToBus(src_, 1);
        ComputePluginLatency(pi_.get());
        ASSERT_EQ(PrepareTrackInputBuffers(pi_.get(), 64 * 4), 1);
    }
    SampleInfo* src_ = nullptr;
    SampleInfo* bus_ = nullptr;
};

TEST_F(InputTest, BusInputsAreDelayedAndSummed) {
    Build(40);  // delay into the bus: 100 - 40 = 60
    const TrackInput* in = GetTrackInput(bus_);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->ti_Bytes, 64 * 4 + 100 * 4 + 1000);
    ASSERT_NE(in->ti_Memory, nullptr);
    std::vector<int16_t> block(2 * 16);
    for (int32_t i = 0; i < 16; ++i) block[2 * i] = block[2 * i + 1] = int16_t(10 + i);
    AddToBusTrack(pi_.get(), src_, 1, block.data(), 4, 8);  // frames 4..11 of the block
    EXPECT_EQ(in->ti_Fill, 68);
    EXPECT_TRUE(TrackBusFlags(bus_) & 0x8);
    const auto* got = reinterpret_cast<const int16_t*>(in->ti_Memory);
    for (int32_t f = 0; f < 60; ++f) ASSERT_EQ(got[2 * f], 0) << f;
    for (int32_t f = 0; f < 8; ++f) EXPECT_EQ(got[2 * (60 + f)], 14 + f);
    // A second source adds where frames are and copies behind them.
    AddToBusTrack(pi_.get(), src_, 1, block.data(), 0, 12);
    EXPECT_EQ(in->ti_Fill, 72);
    EXPECT_EQ(got[2 * 60], 14 + 10);
    EXPECT_EQ(got[2 * 67], 21 + 17);
    EXPECT_EQ(got[2 * 68], 18);
    EXPECT_EQ(got[2 * 71], 21);
    // Only later, live bus tracks receive.
    AddToBusTrack(pi_.get(), src_, 0, block.data(), 0, 8);
    TrackBusFlags(bus_) |= 0x200;
    AddToBusTrack(pi_.get(), src_, 1, block.data(), 0, 8);
    EXPECT_EQ(in->ti_Fill, 72);
}

TEST_F(InputTest, SendsReachLaterAuxTracksScaledByTheirLevel) {
    SampleInfo* early = AddBus("", kBusIsAux);
    SampleInfo* t = AddTrack("F&", 30, 20);
    SampleInfo* aux = AddBus("", kBusIsAux);
    kortest::SetTrackSends(t, {Send(2, kSendPreVolume, 0.5f), Send(0, kSendPreVolume, 1.0f), Send(2, 0, 1.0f)});
    ComputePluginLatency(pi_.get());  // no send codes in the order: the aux stays at A 0
    aux->si_Rt.tr_Latency.tl_Input = 30;  // as if a send point had raised it
    ASSERT_EQ(PrepareTrackInputBuffers(pi_.get(), 64 * 4), 1);
    std::vector<int16_t> block(2 * 8);
    for (int32_t i = 0; i < 16; ++i) block[i] = int16_t(i % 2 ? -32768 : 20001);
    TrackStageRecord stage{pi_.get(), t, block.data(), 2, 2, 4, 0, 0, nullptr, 0};
    {
        AllocationScope alloc;
        AddTrackSends(pi_.get(), t, 1, &stage, 1, nullptr);
        EXPECT_EQ(alloc.Count(), 0);
    }
    const TrackInput* in = GetTrackInput(aux);
    // d = aux A - A - S0 = 30 - 0 - 30 = 0: the four frames at 0, x 16383 (Q15).
    EXPECT_EQ(in->ti_Fill, 4);
    const auto* got = reinterpret_cast<const int16_t*>(in->ti_Memory);
    EXPECT_EQ(got[0], int16_t((20001 * 16383) >> 15));
    EXPECT_EQ(got[1], int16_t((-32768 * 16383) >> 15));
    EXPECT_EQ(got[6], int16_t((20001 * 16383) >> 15));
    EXPECT_TRUE(TrackBusFlags(aux) & 0x8);
    EXPECT_EQ(GetTrackInput(early)->ti_Fill, 0) << "the send to an earlier track is ignored";
    EXPECT_FALSE(TrackBusFlags(early) & 0x8);
    // The send after the volume stage (code 73) at full level adds on top, at d = 30 - 50 -> 0.
    AddTrackSends(pi_.get(), t, 1, &stage, 0, nullptr);
    EXPECT_EQ(got[0], int16_t((20001 * 16383 >> 15) + (20001 * 32767 >> 15)));
    EXPECT_EQ(got[1], -32768) << "saturated";
}

// Two units of one project: 0 renders, 1 plays what 0 hands it through its ring.
class RingTest : public LatencyTest {
protected:
    static constexpr int32_t kSpan = 512;
    void Open(int32_t latency) {
        GetProjectPlayState(pi_.get())->pps_Latency = latency;
        for (int32_t k = 0; k < 2; ++k) {
            PlayUnit& u = PlayUnits[k];
            u.pu_Project = pi_.get();
            u.pu_BufferBytes = kSpan * 4;
            ASSERT_EQ(AllocUnitSegmentMemory(&u, latency), 1);
            EXPECT_EQ(u.pu_SegmentMemoryBytes, (4 * latency + 32000 * 2) * 4);
        }
    }
    static std::vector<int16_t> Block(int32_t base) {
        std::vector<int16_t> b(2 * kSpan);
        for (int32_t i = 0; i < kSpan; ++i) b[2 * i] = b[2 * i + 1] = int16_t(base + i);
        return b;
    }
    // One span rendered by unit 0: the track of unit 1 goes there with the delay.
    void Render(int32_t span, int32_t delay, const std::vector<int16_t>& block) {
        const int32_t pos = span * kSpan;
        AdvanceUnitRings(pi_.get(), pos, kSpan, &PlayUnits[0]);
        ReserveUnitSegment(&PlayUnits[0], pos, kSpan, 1);
        ReserveUnitSegment(&PlayUnits[1], pos, kSpan, 0);
        if (!block.empty()) AddToUnitSegment(&PlayUnits[1], block.data(), 0, kSpan, delay, 0);
    }
    // Unit 1's fill of one span: all of it from the ring.
    std::vector<int16_t> Take(int32_t span) {
        std::vector<int16_t> out(2 * kSpan, -1);
        TakeInto(span, out);
        return out;
    }
    void TakeInto(int32_t span, std::vector<int16_t>& out) {
        void* target = out.data();
        int32_t pos = span * kSpan, frames = kSpan, offset = 0;
        EXPECT_EQ(TakeFromUnitRing(&PlayUnits[1], &target, &pos, &frames, &offset), 1) << span;
        EXPECT_EQ(pos, (span + 1) * kSpan);
        EXPECT_EQ(frames, 0);
    }
};

TEST_F(RingTest, AnotherUnitPlaysTheSpansHandedToIt) {
    Open(0);
    for (int32_t span = 0; span < 4; ++span) {
        const std::vector<int16_t> block = Block(100 * span);
        std::vector<int16_t> out(2 * kSpan, -1);
        {
            AllocationScope alloc;
            Render(span, 0, block);
            TakeInto(span, out);
            EXPECT_EQ(alloc.Count(), 0);
        }
        EXPECT_EQ(out, block) << span;
    }
}

TEST_F(RingTest, ADelayBeyondTheSpanMovesTheBlockIntoTheNextSpans) {
    constexpr int32_t kDelay = 600;
    Open(kDelay);
    const std::vector<int16_t> block = Block(1);
    std::vector<int16_t> heard;
    for (int32_t span = 0; span < 4; ++span) {
        Render(span, kDelay, span == 0 ? block : std::vector<int16_t>{});
        const std::vector<int16_t> got = Take(span);
        heard.insert(heard.end(), got.begin(), got.end());
    }
    for (int32_t f = 0; f < 4 * kSpan; ++f) {
        const int32_t want = f >= kDelay && f < kDelay + kSpan ? 1 + f - kDelay : 0;
        ASSERT_EQ(heard[2 * f], want) << "frame " << f;
    }
}

TEST_F(RingTest, TheRenderingUnitGetsItsDelayedFramesBackAtTheNextSpans) {
    constexpr int32_t kDelay = 600;
    Open(kDelay);
    PlayUnit* u = &PlayUnits[0];
    const std::vector<int16_t> block = Block(1);
    std::vector<int16_t> heard;
    for (int32_t span = 0; span < 3; ++span) {
        std::vector<int16_t> out(2 * kSpan, 0);
        void* target = out.data();
        int32_t pos = span * kSpan, frames = kSpan, offset = 0;
        // The ring holds only part of a span: the rest is rendered onto it.
        EXPECT_EQ(TakeFromUnitRing(u, &target, &pos, &frames, &offset), 0);
        EXPECT_EQ(target, out.data());
        AdvanceUnitRings(pi_.get(), span * kSpan, kSpan, u);
        ReserveUnitSegment(u, span * kSpan, kSpan, 1);
        // The own mix with a delay beyond the span: all of the block to the latency entry.
        if (span == 0) AddToUnitSegment(u, block.data(), 0, kSpan, kDelay - kSpan, 1);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (int32_t f = 0; f < 3 * kSpan; ++f) {
        const int32_t want = f >= kDelay && f < kDelay + kSpan ? 1 + f - kDelay : 0;
        ASSERT_EQ(heard[2 * f], want) << "frame " << f;
    }
}

TEST_F(RingTest, UnitsWithoutSegmentMemoryTakeNoPart) {
    PlayUnit& u = PlayUnits[2];
    u.pu_Project = pi_.get();
    EXPECT_EQ(ReserveUnitSegment(&u, 0, kSpan, 0), nullptr);
    std::vector<int16_t> out(2 * kSpan);
    void* target = out.data();
    int32_t pos = 0, frames = kSpan, offset = 0;
    EXPECT_EQ(TakeFromUnitRing(&u, &target, &pos, &frames, &offset), 0);
    EXPECT_EQ(frames, kSpan);
}

// The track input table: a track keeps its entry, a new one takes the first free entry, a
// deleted track's entry is free again and a full table refuses. The entries are those a search
// of the whole table (the table's first form, kept here) gives.
TEST(TrackInputTable, EntriesAreThoseOfAWholeTableSearch) {
    FreeTrackInputBuffer(nullptr);
    // Tracks by address only: the table never reads them.
    const auto track = [](uint64_t k) { return reinterpret_cast<SampleInfo*>(uintptr_t(k + 1) * 64); };
    std::vector<SampleInfo*> whole(kMaxTrackInputs, nullptr);
    const auto wholeGet = [&whole](SampleInfo* t) {
        int32_t free = -1;
        for (int32_t k = 0; k < kMaxTrackInputs; ++k) {
            if (whole[size_t(k)] == t) return k;
            if (free < 0 && !whole[size_t(k)]) free = k;
        }
        if (free >= 0) whole[size_t(free)] = t;
        return free;
    };
    const TrackInput* first = GetTrackInput(track(0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(wholeGet(track(0)), 0);
    uint64_t x = 7;
    int32_t refused = 0;
    for (int32_t step = 0; step < 30000; ++step) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        SampleInfo* t = track((x >> 33) % 1600);
        if ((x >> 20) % 8 == 0) {
            FreeTrackInputBuffer(t);
            std::replace(whole.begin(), whole.end(), t, static_cast<SampleInfo*>(nullptr));
            continue;
        }
        const TrackInput* in = GetTrackInput(t);
        const int32_t want = wholeGet(t);
        refused += want < 0;
        ASSERT_EQ(in ? int32_t(in - first) : -1, want) << "step " << step;
    }
    EXPECT_GT(refused, 0) << "the table was full at times";
    FreeTrackInputBuffer(nullptr);
}

} // namespace
