// Master sections and the track real-time chain: the lookup and defaults, the master stages
// under bypass and surround, the output stage's mono sum, the surround pairs, the order the
// track chain walks (observed through the plug-in seams, which record each call), copying
// and freeing a track's block, and the sample routines of the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectTypes.h"
#include "AudioEffects/ProjectChains.h"
#include "DSP/multiband/OldMultiband.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipMix.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

thread_local bool t_Counting = false;
thread_local int64_t t_Allocations = 0;
void CountAllocation() {
    if (t_Counting) ++t_Allocations;
}
const bool g_CountHooked = (kortest::SetAllocationHook(CountAllocation), true);

// What the plug-in seams were asked to do, in order.
std::vector<std::string> g_Calls;
int32_t g_ClipsPerCall = 0;
int64_t g_Quiet = -1;  // counting calls only (the recording allocates)

void RecordGraph(void* graph, void*, int32_t bytes) {
    if (g_Quiet >= 0) {
        ++g_Quiet;
        return;
    }
    g_Calls.push_back("graph" + std::to_string(reinterpret_cast<intptr_t>(graph)) + ":" + std::to_string(bytes));
}
void RecordVst(void*, void*, int32_t frames, uint32_t flags, void* stage) {
    if (g_Quiet >= 0) {
        ++g_Quiet;
        return;
    }
    g_Calls.push_back("vst" + std::to_string(flags) + ":" + std::to_string(frames) + (stage ? "+stage" : ""));
    ThreadClipCounters().left += g_ClipsPerCall;
}
int16_t* g_Base16 = nullptr;
void RecordSurroundGraph(ProjektInfo*, int32_t slot, void* start, int32_t bytes) {
    if (g_Quiet >= 0) {
        ++g_Quiet;
        return;
    }
    const auto offset = static_cast<int16_t*>(start) - g_Base16;
    g_Calls.push_back("slot" + std::to_string(slot) + "@" + std::to_string(offset) + ":" + std::to_string(bytes));
}

std::string Joined() {
    std::string s;
    for (const std::string& c : g_Calls) s += (s.empty() ? "" : " ") + c;
    return s;
}

class RtSections : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPlaybackSettings();
        kortest::ResetServices();
        svc::plugins::Patch().ProcessFilterGraphBuffer = RecordGraph;
        svc::plugins::Patch().ProcessVstTable = RecordVst;
        svc::plugins::Patch().RunSurroundGraph = RecordSurroundGraph;
        g_Calls.clear();
        g_ClipsPerCall = 0;
        g_Quiet = -1;
        ThreadClipCounters() = MixClipCounters{};
        Use16Bit(true);
    }
    void TearDown() override {
        PlayProject = nullptr;
        for (auto& t : tracks_) FreeTrackRtResources(t.get(), 0);
        kortest::ResetServices();
        ResetPlaybackSettings();
    }

    static void Use16Bit(bool on) {
        if (on)
            PlaySettings.Flags |= kFlagsSixteenBitEngine;
        else
            PlaySettings.Flags &= ~kFlagsSixteenBitEngine;
    }

    ProjektInfo* MakeVip(int32_t tracks, int32_t channels = 2) {
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        for (int32_t i = 0; i < tracks; ++i) {
            tracks_.push_back(std::make_unique<SampleInfo>());
            SampleInfo* si = tracks_.back().get();
            std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
            si->si_Channels = channels;
            ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        }
        pi->pi_Kind = kProjektVip;
        pi->pi_Rate = 44100;
        InitProjectRtState(pi.get());
        vips_.push_back(std::move(pi));
        return vips_.back().get();
    }

    MasterSection* AddMaster(ProjektInfo* pi, int32_t device) {
        masters_.push_back(std::make_unique<MasterSection>());
        MasterSection* ms = InitMasterSection(masters_.back().get());
        ms->ms_Device = device;
        ListPushBack(&pi->pi_Masters, AsNode(ms), &pi->pi_MasterCount);
        return ms;
    }

    static SampleInfo* Track(ProjektInfo* pi, int32_t n) {
        ListNode* node = ListFirst(&pi->pi_Tracks);
        while (node && n-- > 0) node = ListNext(node);
        return FromNode<SampleInfo>(node);
    }

    // A chain array of the effect framework holding one empty chain.
    static void GiveChain(SampleInfo* si) {
        CAudioEffect* chain = new CAudioEffChain();
        CAudioEffect* one[1] = {chain};
        si->si_Rt.tr_Chains = reinterpret_cast<void**>(DuplicateEffectArray(one, 1, 4));
        si->si_Rt.tr_ChainCount = 1;
        chain->Release();
    }

    static void SetOrder(SampleInfo* si, std::initializer_list<int> codes) {
        std::memset(si->si_Rt.tr_EffectOrder, 0, kEffectOrderBytes);
        int32_t i = 0;
        for (int c : codes) si->si_Rt.tr_EffectOrder[i++] = uint8_t(c);
    }

    std::vector<std::unique_ptr<ProjektInfo>> vips_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
    std::vector<std::unique_ptr<MasterSection>> masters_;
};

TEST_F(RtSections, LookupAndTheDefaultsOfANewProject) {
    ProjektInfo* pi = MakeVip(2);
    MasterSection* second = AddMaster(pi, 3);
    EXPECT_EQ(&pi->pi_Master, GetMasterSection(pi, 0));
    EXPECT_EQ(&pi->pi_Master, GetMasterSection(pi, 65535));
    EXPECT_EQ(second, GetMasterSection(pi, 1));
    EXPECT_EQ(nullptr, GetMasterSection(pi, 2));
    EXPECT_EQ(nullptr, GetMasterSection(pi, -1));
    EXPECT_EQ(nullptr, GetMasterSection(nullptr, 0));
    EXPECT_EQ(2, MasterSectionCount(pi));
    EXPECT_EQ(second, FindMasterSectionByDevice(pi, 3));
    EXPECT_EQ(nullptr, FindMasterSectionByDevice(pi, -1));
    EXPECT_EQ(nullptr, FindMasterSectionByDevice(pi, 7));

    // The first master section: the template's values, the list links kept, stereo bits.
    const MasterSection& m = pi->pi_Master;
    EXPECT_EQ(kMsEqualizerOff | 0x81u, m.ms_Flags);
    EXPECT_EQ(1.0f, m.ms_VolumeLeft);
    EXPECT_EQ(90.0f, m.ms_PanRight);
    EXPECT_EQ(3, m.ms_Limiter.type);
    EXPECT_EQ(-0.2f, m.ms_Limiter.thresholdDb);
    EXPECT_EQ(-10.0f, m.ms_MultibandBand[3].thresholdDb);
    float f;
    std::memcpy(&f, &m.ms_MultibandSettings[4], 4);
    EXPECT_EQ(15.0f, f);
    EXPECT_EQ(2048, m.ms_SpectralSettings[1]);
    EXPECT_EQ(100, m.ms_EnhancerSettings[14]);  // widthPercent, an integer among floats
    EXPECT_EQ(PlaySettings.PlayDevice, m.ms_Device);
    EXPECT_EQ(second, FromNode<MasterSection>(ListNext(AsNode(&pi->pi_Master))));

    // Each track: the default block with flags 0x40.
    const TrackRtBlock& rt = Track(pi, 1)->si_Rt;
    EXPECT_EQ(0x40u, rt.tr_Flags);
    const uint8_t order[] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73, 0};
    EXPECT_EQ(0, std::memcmp(order, rt.tr_EffectOrder, sizeof order));
    EXPECT_EQ(250.0f, rt.tr_Echo.el_DelayMs);
    EXPECT_EQ(9830, rt.tr_Echo.el_Feedback);
    EXPECT_EQ(32767, rt.tr_Echo.el_Dry);
    EXPECT_EQ(1500.0f, rt.tr_Reverb.ep_ReverbTime);
    EXPECT_EQ(-20, rt.tr_Dynamics.distortionAmount);
    EXPECT_EQ(2u, rt.tr_TrackEqualizer[2]);
    EXPECT_EQ(700u, rt.tr_TrackEqualizer[316]);
    std::memcpy(&f, &rt.tr_TrackEqualizer[176 + 4 + 1], 4);
    EXPECT_EQ(7000.0f, f);  // the second band's frequency
    std::memcpy(&f, &rt.tr_TrackEqualizer[192 + 15 * 7 + 3], 4);
    EXPECT_NEAR(0.411286f, f, 1e-6);  // the design may refine the last digits
}

// Stage 71 (the master volume) in both engines: exactly 1.0 leaves the block alone, other
// gains scale (16-bit in 16.16 fixed point, saturated and counted per channel); surround
// stops it, bypass does not; the plug-in stages need the switch and no bypass or surround.
TEST_F(RtSections, MasterStagesUnderBypassAndSurround) {
    ProjektInfo* pi = MakeVip(1);
    PlayProject = pi;
    MasterSection& m = pi->pi_Master;
    m.ms_PreGraph = reinterpret_cast<void*>(intptr_t(1));
    m.ms_PostGraph = reinterpret_cast<void*>(intptr_t(2));
    m.ms_VstTable = reinterpret_cast<void*>(intptr_t(3));
    const struct {
        float left, right;
        uint32_t flags;
        int32_t surround;
        int16_t wantLeft, wantRight;  // of 30000 / -30001 through stage 71
        int32_t clipsLeft, clipsRight;
        const char* plugins;  // stages 70 then 38
    } cases[] = {
        {1.0f, 1.0f, 0, 0, 30000, -30001, 0, 0, ""},
        {0.5f, 1.0f, kMsPlugins, 0, 15000, -30001, 0, 0,
         "graph1:16 vst65568:4 graph2:16 vst32:4"},
        {2.0f, 0.5f, kMsPlugins | kMsBypass, 0, 32767, -15001, 4, 0, ""},
        {0.5f, 0.5f, kMsPlugins, 1, 30000, -30001, 0, 0, ""},
        {1.0f, -1.5f, 0, 0, 30000, 32767, 0, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.flags << " " << c.surround);
        m.ms_VolumeLeft = c.left;
        m.ms_VolumeRight = c.right;
        m.ms_Flags = c.flags;
        pi->pi_Surround.sl_Switch = c.surround;
        g_Calls.clear();
        ThreadClipCounters() = MixClipCounters{};
        int16_t block[8] = {30000, -30001, 30000, -30001, 30000, -30001, 30000, -30001};
        RunMasterStage(kStageVolume, block, sizeof block);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.wantLeft, block[2 * i]);
            EXPECT_EQ(c.wantRight, block[2 * i + 1]);
        }
        EXPECT_EQ(c.clipsLeft, ThreadClipCounters().left);
        EXPECT_EQ(c.clipsRight, ThreadClipCounters().right);
        EXPECT_EQ(0, ThreadClipCounters().working);
        RunMasterStage(kStagePluginsPre, block, sizeof block);
        RunMasterStage(kStagePluginsPost, block, sizeof block + 3);  // part frames are left out
        EXPECT_EQ(c.plugins, Joined());
    }

    // Float: plain multiplies; float passes of the VST table.
    Use16Bit(false);
    m.ms_Flags = kMsPlugins;
    pi->pi_Surround.sl_Switch = 0;
    m.ms_VolumeLeft = 0.25f;
    m.ms_VolumeRight = 3.0f;
    float fb[4] = {0.5f, 0.5f, -2.0f, 1.0f};
    RunMasterStage(kStageVolume, fb, sizeof fb);
    EXPECT_EQ(0.125f, fb[0]);
    EXPECT_EQ(1.5f, fb[1]);
    EXPECT_EQ(-0.5f, fb[2]);
    EXPECT_EQ(3.0f, fb[3]);
    g_Calls.clear();
    RunMasterStage(kStagePluginsPre, fb, sizeof fb);
    RunMasterStage(kStagePluginsPost, fb, sizeof fb);
    EXPECT_EQ("graph1:16 vst65536:2 graph2:16 vst0:2", Joined());

    // Excluded master effects, other codes and no play project: nothing.
    g_Calls.clear();
    SetMasterEffectsExcluded(true);
    RunMasterStage(kStagePluginsPre, fb, sizeof fb);
    RunMasterStage(kStageVolume, fb, sizeof fb);
    SetMasterEffectsExcluded(false);
    RunMasterStage(kStageInserts, fb, sizeof fb);
    PlayProject = nullptr;
    RunMasterStage(kStagePluginsPre, fb, sizeof fb);
    EXPECT_EQ("", Joined());
    EXPECT_EQ(0.125f, fb[0]);
}

TEST_F(RtSections, OutputStageMonoSumAndSurroundGraphs) {
    ProjektInfo* pi = MakeVip(1);
    MasterSection& m = pi->pi_Master;
    int16_t block[4] = {3, -4, 32767, 32767};
    g_Base16 = block;
    m.ms_Flags = kMsMono | kMsBypass;  // bypass leaves the mono sum alone
    RunMasterOutputStage16(pi, block, 2);
    EXPECT_EQ((std::vector<int16_t>{0, 0, 32767, 32767}), std::vector<int16_t>(block, block + 4));
    float fb[2] = {0.25f, -1.0f};
    RunMasterOutputStageFloat(pi, fb, 1);
    EXPECT_EQ(-0.375f, fb[0]);
    EXPECT_EQ(-0.375f, fb[1]);

    // While bouncing only a VIP view of a wave project is summed.
    SetMasterBouncing(true);
    int16_t bounce[2] = {10, 20};
    RunMasterOutputStage16(pi, bounce, 1);
    EXPECT_EQ(10, bounce[0]);
    pi->pi_State |= kPsVipView;
    RunMasterOutputStage16(pi, bounce, 1);
    EXPECT_EQ(15, bounce[1]);
    SetMasterBouncing(false);

    // Surround: graph slot 3 over the left, slot 2 over the right; frames <= 0 nothing.
    pi->pi_Surround.sl_Switch = 1;
    m.ms_Flags = 0;
    g_Base16 = block;
    RunMasterOutputStage16(pi, block, 2);
    RunMasterOutputStage16(pi, block, 0);
    EXPECT_EQ("slot3@0:8 slot2@1:8", Joined());
}

// The pairs run only in surround mode without bypass; pair 0 runs its two graphs first,
// pairs 1 and 2 their whole-pair graph after the echoes; other pairs nothing.
TEST_F(RtSections, SurroundPairs) {
    ProjektInfo* pi = MakeVip(1);
    int16_t block[8] = {};
    int16_t next[8] = {};
    g_Base16 = block;
    const struct {
        int32_t surround;
        uint32_t flags;
        int32_t pair;
        const char* calls;
    } cases[] = {
        {1, 0, 0, "slot3@0:16 slot2@1:16"}, {1, 0, 1, "slot0@0:16"}, {1, 0, 2, "slot1@0:16"},
        {1, 0, 3, ""},                      {1, kMsBypass, 1, ""},   {0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        pi->pi_Surround.sl_Switch = c.surround;
        pi->pi_Master.ms_Flags = c.flags;
        g_Calls.clear();
        RunSurroundPair16(pi, block, next, 4, c.pair);
        EXPECT_EQ(c.calls, Joined());
    }
    // The working clips of pair 0's stage reach both channel counters.
    pi->pi_Surround.sl_Switch = 1;
    pi->pi_Master.ms_Flags = 0;
    ThreadClipCounters() = MixClipCounters{2, 1, 1};
    Use16Bit(false);
    float fb[8] = {};
    g_Base16 = reinterpret_cast<int16_t*>(fb);
    RunSurroundPairFloat(pi, fb, fb, 4, 0);
    EXPECT_EQ(3, ThreadClipCounters().left);
    EXPECT_EQ(3, ThreadClipCounters().right);
    EXPECT_EQ(0, ThreadClipCounters().working);
}

// The track chain walks its order string: each plug-in stage is a graph call then a VST
// call, so the sequence of seam calls shows which stages ran in which order.
TEST_F(RtSections, TrackChainOrders) {
    ProjektInfo* pi = MakeVip(1);
    SampleInfo* si = Track(pi, 0);
    TrackRtBlock& rt = si->si_Rt;
    rt.tr_PreGraph = reinterpret_cast<void*>(intptr_t(1));
    rt.tr_PostGraph = reinterpret_cast<void*>(intptr_t(2));
    rt.tr_VstTable = reinterpret_cast<void*>(intptr_t(3));
    // 16-bit tables get the stage too: their curves automate them.
    const std::string pre = "graph1:32 vst65568:8+stage", post = "graph2:32 vst32:8+stage";
    const struct {
        std::initializer_list<int> order;
        uint32_t flags;
        uint32_t master;
        int32_t backwards;
        std::string calls;
    } cases[] = {
        {{70, 38}, kRtPlugins, 0, 0, pre + " " + post},
        {{38, 11, 99, 70}, kRtPlugins, 0, 0, post + " " + pre},  // unknown codes do nothing
        {{0, 70}, kRtPlugins, 0, 0, ""},                          // an empty string runs nothing
        {{70, 0, 38}, kRtPlugins, 0, 0, pre},                     // the end ends the walk
        {{70, 38}, 0, 0, 0, ""},                                  // plug-ins switched off
        {{70, 38}, kRtPlugins, kMsBypass, 0, ""},
        {{70, 38}, kRtPlugins, 0, 1, ""},                         // playing backwards
        {{72, 70, 75, 71, 73, 74, 2, 4, 39, 69, 200, 38}, ~0u, kMsBypass, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        SetOrder(si, c.order);
        rt.tr_Flags = c.flags;
        pi->pi_Master.ms_Flags = c.master;
        TrackStageRecord stage{};
        stage.ts_Project = pi;
        stage.ts_Track = si;
        stage.ts_Backwards = c.backwards;
        int16_t block[16] = {};
        g_Calls.clear();
        RunTrackChain16(pi, si, 0, 2, block, 8, &stage);
        EXPECT_EQ(c.calls, Joined());
    }

    // At most 19 codes are read: the twentieth byte is the string's end.
    std::memset(rt.tr_EffectOrder, kStagePluginsPre, kEffectOrderBytes);
    rt.tr_Flags = kRtPlugins;
    pi->pi_Master.ms_Flags = 0;
    rt.tr_VstTable = nullptr;
    g_Calls.clear();
    int16_t block[16] = {};
    RunTrackChain16(pi, si, 0, 2, block, 8, nullptr);
    EXPECT_EQ(19u, g_Calls.size());

    // The float chain hands its stage record to the VST table; no master section, no frames: nothing.
    Use16Bit(false);
    rt.tr_VstTable = reinterpret_cast<void*>(intptr_t(3));
    SetOrder(si, {70});
    TrackStageRecord stage{};
    float fb[16] = {};
    g_Calls.clear();
    RunTrackChainFloat(pi, si, 0, 2, fb, 8, &stage);
    RunTrackChainFloat(pi, si, 0, 2, fb, 0, &stage);
    EXPECT_EQ("graph1:64 vst65536:8+stage", Joined());
}

// A one-channel track on the right reports the clips of its stages in the right counter and
// leaves the left one as it was; on the left they stay left; stereo starts from clear counters.
TEST_F(RtSections, OneChannelClipsGoToTheirSide) {
    ProjektInfo* pi = MakeVip(1, 1);
    SampleInfo* si = Track(pi, 0);
    si->si_Rt.tr_VstTable = reinterpret_cast<void*>(intptr_t(3));
    si->si_Rt.tr_Flags = kRtPlugins;
    SetOrder(si, {70, 38});
    g_ClipsPerCall = 3;
    const struct {
        int32_t channel, channels;
        int32_t left, right;
    } cases[] = {{1, 1, 7, 11}, {0, 1, 6, 5}, {0, 2, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel * 10 + c.channels);
        ThreadClipCounters() = MixClipCounters{0, 7, 5};
        int16_t block[8] = {};
        RunTrackChain16(pi, si, c.channel, c.channels, block, 4, nullptr);
        EXPECT_EQ(c.left, ThreadClipCounters().left);
        EXPECT_EQ(c.right, ThreadClipCounters().right);
    }
}

TEST_F(RtSections, CopyTrackSettingsAndFree) {
    ProjektInfo* pi = MakeVip(2);
    SampleInfo* from = Track(pi, 0);
    SampleInfo* to = Track(pi, 1);
    GiveChain(from);
    GiveChain(to);
    from->si_Rt.tr_Flags = kRtEchoOn;
    from->si_Rt.tr_Echo.el_Feedback = 1234;
    for (int32_t w = kTsSetting92; w <= kTsOutputDevice; ++w) from->si_TrackSettings[w] = 40 + w;
    to->si_Rt.tr_Flags = kRtDynamicsOn;

    // Exactly 0x800000: the destination keeps its settings, its old chains go (the address
    // sanitizer sees a leak otherwise), the chains are duplicates of the source's, the
    // routing words come along.
    CopyTrackSettings(pi, to, from, 0x800000);
    EXPECT_EQ(kRtDynamicsOn, to->si_Rt.tr_Flags);
    ASSERT_EQ(1, to->si_Rt.tr_ChainCount);
    ASSERT_NE(nullptr, to->si_Rt.tr_Chains);
    EXPECT_NE(from->si_Rt.tr_Chains[0], to->si_Rt.tr_Chains[0]);
    for (int32_t w = kTsSetting92; w <= kTsOutputDevice; ++w) EXPECT_EQ(40 + w, to->si_TrackSettings[w]);

    // A whole copy: the settings of the source, none of its resources.
    to->si_StripGroup.sg_Kind = 0;
    from->si_StripGroup.sg_Kind = 0x17F;
    CopyTrackSettings(pi, to, from, 0x400000 | 0x2000);
    EXPECT_EQ(kRtEchoOn, to->si_Rt.tr_Flags);
    EXPECT_EQ(1234, to->si_Rt.tr_Echo.el_Feedback);
    EXPECT_EQ(1, to->si_Rt.tr_ChainCount);
    EXPECT_NE(from->si_Rt.tr_Chains[0], to->si_Rt.tr_Chains[0]);
    EXPECT_EQ(0x7u, to->si_StripGroup.sg_Kind);
    to->si_Flags = 0x100;
    CopyTrackSettings(pi, to, from, 0x400000);
    EXPECT_EQ(0u, to->si_Flags & 0x100);

    FreeTrackRtResources(to, 0);
    EXPECT_EQ(nullptr, to->si_Rt.tr_Chains);
    EXPECT_EQ(0, to->si_Rt.tr_ChainCount);
}

// Effects of the chains start at preparation with the play settings of their owner and stop
// when playback of the project ends.
TEST_F(RtSections, ChainEffectsStartAndStopWithThePlayback) {
    ProjektInfo* pi = MakeVip(1);
    SampleInfo* si = Track(pi, 0);
    GiveChain(si);
    auto* chain = static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(si->si_Rt.tr_Chains[0]));
    struct Plain : CAudioEffect {
        Plain() : CAudioEffect(0, 0) {}
    };
    auto* inner = new Plain();
    ASSERT_EQ(0, chain->AppendEffect(inner));
    ASSERT_EQ(inner, chain->FindFirstEffect(0, 128));
    PlaySettings.StudioBuffer = 1000;
    AudioEffectPlaySettings s{};
    FillMasterPlaySettings(&s, pi);
    EXPECT_EQ(kPlayPull, s.Flags);
    EXPECT_EQ(4000, s.MaximumBlock);
    EXPECT_EQ(800, s.MinimumBlock);
    EXPECT_EQ(44100, s.SampleRate);
    FillTrackPlaySettings(&s, pi);
    EXPECT_EQ(kPlayAsyncFifo, s.Flags);
    EXPECT_EQ(4000, s.MaximumBlock);  // the fifo is made at the start
    EXPECT_EQ(-1, s.MinimumBlock);
    FillObjectPlaySettings(&s, pi);
    EXPECT_EQ(0, s.MinimumBlock);

    EXPECT_FALSE(inner->TestFlags(EFFECT_GLOBAL_PLAYING));
    PrepareProjectRtState(pi, 0);
    EXPECT_TRUE(inner->TestFlags(EFFECT_GLOBAL_PLAYING));
    StopProjectRtEffects(pi);
    EXPECT_FALSE(inner->TestFlags(EFFECT_GLOBAL_PLAYING));
}

// A loaded section's multiband engine is made where the section may first be heard, and what
// is heard is what the load's own engine played before: one made from the words the load left
// (the reference, made here right after the load's end), though the words changed since;
// except at a play start with the switch on, which made it anew from the words of then.
TEST_F(RtSections, LoadedMultibandEngineIsHeardAsTheLoadMadeIt) {
    enum Need { kPlayStart, kPlayStartSwitchOffThenOn, kBecomesPlayed, kPlayedDuringLoad };
    struct Case {
        const char* name;
        Need need;
        bool fromLoadWords;
    };
    const Case cases[] = {
        {"play start, switch on", kPlayStart, false},
        {"play start with the switch off, on while playing", kPlayStartSwitchOffThenOn, true},
        {"becomes the played section", kBecomesPlayed, true},
        {"the played section when its load ends", kPlayedDuringLoad, true},
    };
    auto heard = [](OldMultibandEngine* e) {
        constexpr int32_t kFrames = 6000;
        std::vector<float> in(2 * kFrames), out(2 * kFrames);
        for (int32_t i = 0; i < kFrames; ++i)
            in[2 * size_t(i)] = in[2 * size_t(i) + 1] =
                float(8000.0 * std::sin(i * 0.031) + 6000.0 * std::sin(i * 0.47));
        RunOldMultiband(*e, in.data(), out.data(), kFrames);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = MakeVip(2);
        MasterSection& m = pi->pi_Master;
        m.ms_Flags |= kMsMultiband;
        const int32_t words[][2] = {{0, 3}, {1, 150}, {2, 1500}, {3, 9000}, {6, 3}, {11, -6}, {13, 0}};
        for (const auto& w : words) m.ms_MultibandSettings[w[0]] = w[1];
        m.ms_MultibandBand[0].type = 1;
        m.ms_MultibandBand[0].ratio = 4.0f;
        m.ms_MultibandBand[0].thresholdDb = -30.0f;
        if (c.need == kPlayedDuringLoad) PlayProject = pi;
        ReloadProjectRtState(pi, 0);
        OldMultibandEngine* atLoad = MakeOldMultiband(MasterMultibandSettings(m), m.ms_MultibandBand, 44100, 8000);
        ASSERT_NE(atLoad, nullptr);
        // Words changed after the load (a recall, an undo): a crossover and a band's threshold.
        m.ms_MultibandSettings[1] = 400;
        m.ms_MultibandBand[0].thresholdDb = -12.0f;
        if (c.need == kPlayStartSwitchOffThenOn) m.ms_Flags &= ~kMsMultiband;
        if (c.need == kPlayStart || c.need == kPlayStartSwitchOffThenOn) PrepareProjectRtState(pi, 0);
        if (c.need == kBecomesPlayed) SetPlayProject(pi);
        m.ms_Flags |= kMsMultiband;
        OldMultibandEngine* now = MakeOldMultiband(MasterMultibandSettings(m), m.ms_MultibandBand, 44100, 8000);
        ASSERT_NE(now, nullptr);
        OldMultibandEngine* played = MasterMultibandEngine(&m);
        ASSERT_NE(played, nullptr);
        const std::vector<float> want = heard(c.fromLoadWords ? atLoad : now), got = heard(played);
        ASSERT_NE(heard(c.fromLoadWords ? now : atLoad), want) << "the changed words are heard";
        EXPECT_EQ(OldMultibandLatency(*played), OldMultibandLatency(c.fromLoadWords ? *atLoad : *now));
        EXPECT_EQ(got, want);
        FreeOldMultiband(atLoad);
        FreeOldMultiband(now);
        PlayProject = nullptr;
        FreeProjectRtState(pi);
        EXPECT_EQ(MasterMultibandEngine(&m), nullptr);
    }
}

// Once prepared, 300 buffers through every stage of a track chain (its inserts holding an
// effect), every master stage, the output stage and the surround pairs allocate nothing.
TEST_F(RtSections, BuffersAllocateNothing) {
    ProjektInfo* pi = MakeVip(1);
    PlayProject = pi;
    SampleInfo* si = Track(pi, 0);
    GiveChain(si);
    struct Plain : CAudioEffect {
        Plain() : CAudioEffect(0, 0) {}
    };
    static_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(si->si_Rt.tr_Chains[0]))->AppendEffect(new Plain());
    TrackRtBlock& rt = si->si_Rt;
    rt.tr_Flags = kRtPlugins | kRtDynamicsOn | kRtEchoOn | kRtDistortionOn;
    rt.tr_PreGraph = rt.tr_VstTable = reinterpret_cast<void*>(intptr_t(1));
    MasterSection& m = pi->pi_Master;
    m.ms_Flags = kMsPlugins | kMsMono | kMsDistortion;
    m.ms_VolumeLeft = 0.5f;
    for (const bool k16 : {true, false}) {
        Use16Bit(k16);
        PrepareProjectRtState(pi, 0);
        std::vector<int16_t> b16(1024);
        std::vector<float> bf(1024);
        TrackStageRecord stage{};
        stage.ts_Project = pi;
        stage.ts_Track = si;
        g_Quiet = 0;
        t_Allocations = 0;
        t_Counting = true;
        for (int32_t n = 0; n < 300; ++n) {
            pi->pi_Surround.sl_Switch = n & 1;
            if (k16) {
                RunTrackChain16(pi, si, 0, 2, b16.data(), 256, &stage);
                for (int32_t code : {2, 69, 70, 71, 38}) RunMasterStage(code, b16.data(), 1024);
                RunMasterOutputStage16(pi, b16.data(), 256);
                for (int32_t pair = 0; pair < 3; ++pair) RunSurroundPair16(pi, b16.data(), b16.data() + 512, 256, pair);
            } else {
                RunTrackChainFloat(pi, si, 1, 1, bf.data(), 256, &stage);
                for (int32_t code : {2, 69, 70, 71, 38}) RunMasterStage(code, bf.data(), 2048);
                RunMasterOutputStageFloat(pi, bf.data(), 256);
                for (int32_t pair = 0; pair < 3; ++pair) RunSurroundPairFloat(pi, bf.data(), bf.data() + 512, 256, pair);
            }
        }
        t_Counting = false;
        EXPECT_EQ(0, t_Allocations) << (k16 ? "16-bit" : "float");
        EXPECT_GT(g_Quiet, 300);  // the stages did run
        g_Quiet = -1;
        StopProjectRtEffects(pi);
    }
}

TEST(TrackSampleRoutines, GainCrossFeedZeroAndPeaks) {
    ResetPlaybackSettings();
    PlaySettings.Flags |= kFlagsSixteenBitEngine;
    ThreadClipCounters() = MixClipCounters{};
    int16_t g[4] = {1000, -7, 30000, -30000};
    ApplyGain16(g, 4, 0x18000, 1);  // 1.5
    EXPECT_EQ((std::vector<int16_t>{1500, -11, 32767, -32768}), std::vector<int16_t>(g, g + 4));
    EXPECT_EQ(2, ThreadClipCounters().working);

    const struct {
        int32_t amount;
        int16_t l, r, wantL, wantR;
        int32_t clipsL, clipsR;
    } feeds[] = {
        {16384, 1000, -2000, 0, -1500, 0, 0},
        {40000, 30000, 30000, 32767, 32767, 1, 1},  // amount limited to 32767
        {-32768, 100, 0, 100, -100, 0, 0},
    };
    for (const auto& c : feeds) {
        SCOPED_TRACE(c.amount);
        ThreadClipCounters() = MixClipCounters{};
        int16_t s[2] = {c.l, c.r};
        CrossFeed16(s, 1, c.amount, 2);
        EXPECT_EQ(c.wantL, s[0]);
        EXPECT_EQ(c.wantR, s[1]);
        EXPECT_EQ(c.clipsL, ThreadClipCounters().left);
        EXPECT_EQ(c.clipsR, ThreadClipCounters().right);
    }
    float cf[2] = {0.5f, -1.0f};
    CrossFeedFloat(cf, 1, 50.0f, 2);
    EXPECT_FLOAT_EQ(0.0f, cf[0]);
    EXPECT_FLOAT_EQ(-0.75f, cf[1]);

    int16_t z[6] = {1, 2, 3, 4, 5, 6};
    ZeroChannel(z, 1, 3, 4);
    EXPECT_EQ((std::vector<int16_t>{1, 0, 3, 0, 5, 0}), std::vector<int16_t>(z, z + 6));
    int32_t left = 5, right = 0;
    const int16_t peaks[4] = {-32768, 12, -40, 9};
    StereoPeaks(peaks, 2, &left, &right, 0);
    EXPECT_EQ(32767, left);
    EXPECT_EQ(12, right);

    PlaySettings.Flags &= ~kFlagsSixteenBitEngine;
    float zf[4] = {1, 2, 3, 4};
    ZeroChannel(zf, 0, 2, 4);  // the stride doubles for floats
    EXPECT_EQ((std::vector<float>{0, 2, 0, 4}), std::vector<float>(zf, zf + 4));
    const float fp[4] = {0.5f, -0.25f, -0.75f, 0.0f};
    left = right = 16384;  // 0.5
    StereoPeaks(fp, 2, &left, &right, 0);
    EXPECT_EQ(24576, left);
    EXPECT_EQ(16384, right);
    StereoPeaks(fp, 1, &left, &right, 0);  // one frame: not measured
    EXPECT_EQ(24576, left);
    ResetPlaybackSettings();
}

}  // namespace
