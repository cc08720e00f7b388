// The track order, equalizer and dynamics handed to a running render whole: the main thread
// swaps them while another thread renders buffers without pause; every buffer sees one published
// set (never a mix of two orders, never bands with another set's coefficients, never dynamics
// settings apart from their working values), the same one to its end, and the render thread
// allocates nothing while the main thread publishes and frees the old sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/ProjectChains.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/EffectOrder.h"
#include "core/GlobalInfo.h"
#include "core/IntTable.h"
#include "core/ProgramState.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRender.h"
#include "engine/render/VipTrackMix.h"
#include "engine/playback/Transport.h"
#include "support/AllocationCount.h"
#include "support/HeldBuffer.h"
#include "support/Services.h"

namespace {

constexpr uint8_t kOrderA[kEffectOrderBytes] = {72, 75, 2, 200, 74, 71, 73};
constexpr uint8_t kOrderB[kEffectOrderBytes] = {73, 71, 74, 200, 2, 75, 72, 39};
constexpr float kGains[2] = {6.0f, -9.0f};
float g_Coefficients[2][4][6];  // the design of each gain, made before the render starts

std::atomic<int64_t> g_Reads{0}, g_Torn{0}, g_Moved{0}, g_EqReads{0};

bool SameOrder(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kEffectOrderBytes) == 0; }

// Called by the render for every track of every buffer: what the buffer plays, read twice.
int32_t Source(PlayUnit*, RenderCursor*, SampleInfo* track, void*, void* trackBuffer, int32_t frames, int32_t spanStart,
               int32_t frameOffset, int32_t) {
    const int32_t bpf = MixFrameBytes();
    std::memset(static_cast<char*>(trackBuffer) + size_t(frameOffset) * bpf, (spanStart & 0x3F) + 1, size_t(frames) * bpf);
    const uint8_t* first = PlayedEffectOrder(track->si_Rt);
    const TrackEqSet* eq = PlayedEqSet(track->si_Rt);
    uint8_t copy[kEffectOrderBytes];
    std::memcpy(copy, first, sizeof copy);
    if (!SameOrder(copy, kOrderA) && !SameOrder(copy, kOrderB)) g_Torn.fetch_add(1);
    // The dynamics' settings and working values come as one set: the law's low gain is the ratio.
    const DynamicsRecord& d = track->si_Rt.tr_Dynamics;
    if (d.workRatio != d.lowGain) g_Torn.fetch_add(1);
    if (eq) {
        const int32_t k = eq->tes_Bands[0].eb_GainDb == kGains[0] ? 0 : eq->tes_Bands[0].eb_GainDb == kGains[1] ? 1 : -1;
        if (k < 0 || std::memcmp(eq->tes_Coefficients, g_Coefficients[k], sizeof g_Coefficients[k]) != 0)
            g_Torn.fetch_add(1);
        g_EqReads.fetch_add(1);
    }
    // A while between the two reads of the sets, which no optimiser removes.
    for (int spin = 0; spin < 2000; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
    if (PlayedEffectOrder(track->si_Rt) != first || PlayedEqSet(track->si_Rt) != eq) g_Moved.fetch_add(1);
    g_Reads.fetch_add(1);
    return 1;
}

void Add(void* destination, const void* source, int32_t, int32_t frames, int32_t, int32_t) {
    std::memcpy(destination, source, size_t(frames) * MixFrameBytes());
}

// A track made for the render: stereo, one object, equalizer and dynamics on.
SampleInfo* NewTrack(std::vector<std::unique_ptr<SampleInfo>>& into) {
    into.push_back(std::make_unique<SampleInfo>());
    SampleInfo* t = into.back().get();
    std::memset(static_cast<void*>(t), 0, sizeof(SampleInfo));
    InitTrackRtBlock(&t->si_Rt);
    t->si_Channels = 2;
    t->si_Objects = 1;
    t->si_Rt.tr_Flags = (t->si_Rt.tr_Flags & ~kRtEqualizerOff) | kRtDynamicsOn;
    return t;
}

// Band `band` at `gain`, the others at their defaults, designed: the coefficient words of a set.
void DesignBand(int32_t band, float gain, int32_t rate, EqBand* bands, float (*words)[6]) {
    EqBand own[4];
    if (!bands) bands = own;
    InitEqBands(bands, 4);
    bands[band].eb_GainDb = gain;
    EqBandFilter designed[4] = {};
    DesignEqBandsAt(bands, designed, 4, rate);
    for (int32_t b = 0; b < 4; ++b) {
        const EqBandFilter& f = designed[b];
        const float w[6] = {f.eq_InGain, f.eq_Unused1, f.eq_A, f.eq_B, f.eq_SumWeight, f.eq_DiffWeight};
        std::memcpy(words[b], w, sizeof w);
    }
}

// The design of band 0 at kGains[k] into g_Coefficients[k]; the bands into bands when given.
void DesignGain(int32_t k, int32_t rate, EqBand* bands) { DesignBand(0, kGains[k], rate, bands, g_Coefficients[k]); }

// At least `rounds` publishes, and on until the render made as many buffers; what the render
// passed is freed as it goes. The last round's number.
int32_t PublishWhileRendering(int32_t rounds, const std::atomic<int64_t>& buffers,
                              const std::function<void(int32_t)>& publish) {
    int32_t i = 1;
    while (buffers.load() < rounds || i < rounds) {
        publish(i++);
        RtCollectRetired();
        if ((i & 15) == 0) std::this_thread::yield();
    }
    return i - 1;
}

// A VIP of `count` tracks playing on a unit whose buffers a render thread fills without pause
// while the main thread publishes; the render's allocations are counted.
class PlayingVip {
public:
    explicit PlayingVip(int32_t count) {
        kortest::ResetServices();
        ResetPlaybackSettings();
        PlaySettings.StudioBuffer = 256;
        TrackMixTestSeam.RenderObjects = Source;
        TrackMixTestSeam.MixBlock = Add;
        pi_ = std::make_unique<ProjektInfo>();
        ProjektInfo* pi = pi_.get();
        std::memset(static_cast<void*>(pi), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        for (int32_t k = 0; k < count; ++k) ListPushBack(&pi->pi_Tracks, AsNode(NewTrack(tracks)), &pi->pi_Mode);
        pi->pi_Kind = kProjektVip;
        pi->pi_Length = 1 << 30;
        pi->pi_Rate = 44100;
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi), &Global->sb_PLProjekts);
        g_Torn = g_Moved = g_Reads = g_EqReads = 0;
    }
    ~PlayingVip() {
        CloseAOU(&PlayUnits[0]);
        for (auto& t : tracks) FreeTrackRtResources(t.get(), 0);
        RtCollectRetired();
        ListUnlink(AsNode(pi_.get()), &Global->sb_PLProjekts);
        ReleaseProjectPlayback(pi_.get());
        ForgetProjectPlayState(pi_.get());
        kortest::ResetServices();
        ResetPlaybackSettings();
    }
    ProjektInfo* pi() { return pi_.get(); }
    // The unit opened and its first buffer made, then `rounds` publishes (at least) while the
    // render thread fills buffers, playback running throughout; false when the unit did not open.
    bool Play(int32_t rounds, const std::function<void(int32_t)>& publish) {
        PlaybackRunning = 1;
        publish(0);
        PlayUnit* u = &PlayUnits[0];
        if (OpenAOU(u, pi_.get(), -1, nullptr) != 1) return false;
        u->pu_Ring = 0;
        u->pu_ReadPos = u->pu_FillPos = 0;
        if (FillPlayUnitBuffer(u, 1, 0, 0, 0) != 1) return false;  // set-up on the first buffer
        std::atomic<bool> stop{false};
        std::atomic<int64_t> buffers{0};
        kortest::CountRenderAllocations(true);
        std::thread render([&] {
            kortest::MarkRenderThread(true);
            int32_t b = 0;
            while (!stop.load()) {
                FillPlayUnitBuffer(u, 1, b++ % 3, 0, 0);
                buffers.fetch_add(1);
            }
            kortest::MarkRenderThread(false);
        });
        last_ = PublishWhileRendering(rounds, buffers, publish);
        stop = true;
        render.join();
        kortest::CountRenderAllocations(false);
        PlaybackRunning = 0;
        return true;
    }
    int32_t Last() const { return last_; }
    std::vector<std::unique_ptr<SampleInfo>> tracks;

private:
    kortest::GlobalScope global_;
    std::unique_ptr<ProjektInfo> pi_;
    int32_t last_ = 0;
};

void ExpectWholeSetsAndNoAllocation(int64_t rounds) {
    EXPECT_GT(g_Reads.load(), rounds);
    EXPECT_GT(g_EqReads.load(), rounds);
    EXPECT_EQ(g_Torn.load(), 0) << "a buffer saw a set that was never published";
    EXPECT_EQ(g_Moved.load(), 0) << "a set changed within a buffer";
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    EXPECT_EQ(RtCollectRetired(), 0) << "with the render stopped every old set is freed";
}

TEST(TrackSetsTest, SetsSwappedDuringPlaybackArriveWholeAndTheRenderAllocatesNothing) {
    PlayingVip vip(4);
    for (int32_t k = 0; k < 2; ++k) DesignGain(k, vip.pi()->pi_Rate, nullptr);
    ASSERT_TRUE(vip.Play(3000, [&](int32_t i) {
        for (auto& t : vip.tracks) {
            SetTrackEffectOrder(&t->si_Rt, (i & 1) ? kOrderB : kOrderA);
            InitEqBands(t->si_Rt.tr_Equalizer.eq_Bands, 4);
            t->si_Rt.tr_Equalizer.eq_Bands[0].eb_GainDb = kGains[(i >> 1) & 1];
            PublishTrackEq(vip.pi(), &t->si_Rt);
            t->si_Rt.tr_Dynamics.ratio = (i & 1) ? 2.0f : 3.0f;
            UpdateDynamicsCoefficients(&t->si_Rt.tr_Dynamics);
        }
    }));
    ExpectWholeSetsAndNoAllocation(3000);
    for (auto& t : vip.tracks) EXPECT_NE(t->si_Rt.tr_EqTaken, 0u) << "the render filtered with a published set";
}

// A track's settings pasted over it while it plays (orders, equalizers, dynamics, sends and the
// insert chains of two sources, in turn): every buffer plays one source's sets whole, the tables
// and chains it holds stay until its end, and the render allocates nothing.
TEST(TrackSetsTest, SettingsCopiedOverPlayingTracksArriveWhole) {
    PlayingVip vip(3);
    std::vector<std::unique_ptr<SampleInfo>> sources;
    for (int32_t k = 0; k < 2; ++k) {
        SampleInfo* src = NewTrack(sources);
        std::memcpy(src->si_Rt.tr_EffectOrder, k ? kOrderB : kOrderA, kEffectOrderBytes);
        DesignGain(k, vip.pi()->pi_Rate, src->si_Rt.tr_Equalizer.eq_Bands);
        src->si_Rt.tr_Dynamics.ratio = k ? 2.0f : 3.0f;
        UpdateDynamicsCoefficients(&src->si_Rt.tr_Dynamics);
        // Source 0 has one chain and a send, source 1 two chains and none.
        CAudioEffect* chain = new CAudioEffChain();
        CAudioEffect* chains[2] = {chain, chain};
        src->si_Rt.tr_Chains = reinterpret_cast<void**>(DuplicateEffectArray(chains, k + 1, 4));
        src->si_Rt.tr_ChainCount = k + 1;
        chain->Release();
        int32_t at = -1;
        if (k == 0) { ASSERT_NE(IntTableFindOrAdd(&src->si_Rt.tr_Sends, 2, 1, &at), nullptr); }
    }
    ASSERT_TRUE(vip.Play(2000, [&](int32_t i) {
        for (auto& t : vip.tracks) CopyTrackSettings(vip.pi(), t.get(), sources[size_t(i & 1)].get(), 0x2E0000);
    }));
    ExpectWholeSetsAndNoAllocation(2000);
    const SampleInfo* last = sources[size_t(vip.Last() & 1)].get();
    for (auto& t : vip.tracks) {
        EXPECT_EQ(IntTableCount(t->si_Rt.tr_Sends), IntTableCount(last->si_Rt.tr_Sends));
        ASSERT_GE(t->si_Rt.tr_ChainCount, last->si_Rt.tr_ChainCount) << "never fewer slots than the render may read";
        for (int32_t c = 0; c < last->si_Rt.tr_ChainCount; ++c) EXPECT_NE(t->si_Rt.tr_Chains[c], nullptr);
    }
    for (auto& t : sources) FreeTrackRtResources(t.get(), 0);
}

// The master equalizer the same way: the render filters each buffer with one published design
// (bands and coefficients of the same set, in its own filters), the section's block keeps the
// design it is saved with, and every replaced set is freed once the render is done with it.
TEST(TrackSetsTest, MasterEqualizerSetsArriveWholeWhileTheRenderRuns) {
    kortest::GlobalScope global;
    ResetPlaybackSettings();
    auto pi = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
    pi->pi_Rate = 44100;
    MasterSection* ms = &pi->pi_Master;
    InitMasterSection(ms);
    constexpr float kMasterGains[2] = {9.0f, -6.0f};
    float designs[2][4][6];
    for (int32_t k = 0; k < 2; ++k) DesignBand(2, kMasterGains[k], pi->pi_Rate, nullptr, designs[k]);
    auto publish = [&](int32_t i) {
        ms->ms_Equalizer.eq_Bands[2].eb_GainDb = kMasterGains[i & 1];
        PublishMasterEq(pi.get(), ms);
    };
    auto which = [&](const TrackEqSet* set) {
        for (int32_t k = 0; k < 2; ++k)
            if (set->tes_Bands[2].eb_GainDb == kMasterGains[k] &&
                std::memcmp(set->tes_Coefficients, designs[k], sizeof designs[k]) == 0)
                return k;
        return -1;
    };
    publish(0);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> buffers{0}, torn{0}, moved{0}, unloaded{0};
    kortest::CountRenderAllocations(true);
    std::thread render([&] {
        kortest::MarkRenderThread(true);
        int16_t block[2 * 64];
        while (!stop.load()) {
            const RtBufferScope buffer;
            const TrackEqSet* set = PlayedEqSet(ms->ms_PlayEq);
            if (!set || which(set) < 0) torn.fetch_add(1);
            for (int32_t i = 0; i < 128; ++i) block[i] = int16_t((i * 977) % 20000 - 10000);
            RunMasterEq16(ms, block, 64, 2);
            if (set && (ms->ms_PlayEq.epb_Taken != set->tes_Serial || ms->ms_PlayEq.epb_Filters[2].eq_A != set->tes_Coefficients[2][2]))
                unloaded.fetch_add(1);
            if (PlayedEqSet(ms->ms_PlayEq) != set) moved.fetch_add(1);
            buffers.fetch_add(1);
        }
        kortest::MarkRenderThread(false);
    });
    const int32_t last = PublishWhileRendering(3000, buffers, publish);
    stop = true;
    render.join();
    kortest::CountRenderAllocations(false);

    EXPECT_EQ(torn.load(), 0) << "a buffer saw a set that was never published";
    EXPECT_EQ(moved.load(), 0) << "a set changed within a buffer";
    EXPECT_EQ(unloaded.load(), 0) << "the render filtered with other coefficients than its set's";
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    EXPECT_EQ(RtCollectRetired(), 0) << "with the render stopped every old set is freed";
    EXPECT_EQ(ms->ms_Equalizer.eq_States[2].eq_A, designs[last & 1][2][2]) << "the block holds the last design";
    DropSectionEq(&ms->ms_Equalizer, &ms->ms_PlayEq);
    EXPECT_EQ(ms->ms_PlayEq.epb_Set, nullptr);
    ResetPlaybackSettings();
}

// A buffer that began before the master had a set reads the section's own block: the designs
// published meanwhile reach the block only once that buffer ended, the last one standing.
TEST(TrackSetsTest, TheMastersBlockTakesItsDesignOnlyAfterTheBuffersThatReadIt) {
    kortest::GlobalScope global;
    auto pi = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
    pi->pi_Rate = 44100;
    MasterSection* ms = &pi->pi_Master;
    InitMasterSection(ms);
    const float before = ms->ms_Equalizer.eq_States[1].eq_A;
    kortest::HeldRenderBuffer render;
    for (float gain : {8.0f, -4.0f}) {
        ms->ms_Equalizer.eq_Bands[1].eb_GainDb = gain;
        PublishMasterEq(pi.get(), ms);
        EXPECT_EQ(ms->ms_Equalizer.eq_States[1].eq_A, before) << "the open buffer may be filtering with it";
    }
    const float wanted = PlayedEqSet(ms->ms_PlayEq)->tes_Coefficients[1][2];
    EXPECT_NE(wanted, before);
    render.Release();
    EXPECT_EQ(RtCollectRetired(), 0);
    EXPECT_EQ(ms->ms_Equalizer.eq_States[1].eq_A, wanted) << "the last design, once the buffer ended";
    DropSectionEq(&ms->ms_Equalizer, &ms->ms_PlayEq);
}

}  // namespace
