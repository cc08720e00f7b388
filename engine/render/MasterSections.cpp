/*
 * Holds the realtime state of a project's master section, its tracks, objects and surround
 * channels, and runs the master effects on blocks of interleaved stereo samples. A project is
 * first initialised or reloaded, then made the played one by SetPlayProject, prepared for play,
 * stopped and finally freed. RunMasterStage and the surround pair stages look up the section on
 * each call and test its flags, so a switch takes effect at the next block. Changes to settings
 * raise one flag per engine, which TakeMasterSettingsChanged reads and clears. Multiband engines
 * are costly, so a load may leave a note in g_Owed and the engine is built later.
 */
#include "engine/render/MasterSections.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectTypes.h"
#include "DSP/multiband/OldMultiband.h"
#include "DSP/Dynamics.h"
#include "DSP/room/StereoEnhancer.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEcho.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/RtSectionLinks.h"
#include "engine/render/RtStage.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "mixer/model/SurroundLaw.h"

namespace {

std::atomic<bool> g_Excluded{false};
std::atomic<bool> g_Bouncing{false};
// One flag per engine, so that one engine taking its notice does not swallow the other's.
std::atomic<bool> g_SettingsChanged[2] = {false, false};
bool g_MultibandPrimed = false;
bool g_EnhancerPrimed = false;

MasterSection& IdleMaster() {
    static MasterSection* idle = [] {
        static MasterSection m;
        return InitMasterSection(&m);
    }();
    return *idle;
}

// The active master section; written on the main thread, read by the stages.
std::atomic<MasterSection*> g_Active{nullptr};

// The bits of a float as an integer word, because the settings arrays hold whole numbers and
// floats side by side in int32_t. 1.0f becomes 0x3F800000, not 1.
int32_t WordOf(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

void MarkSettingsChanged() {
    g_SettingsChanged[0] = true;
    g_SettingsChanged[1] = true;
}

bool Surround(ProjektInfo* pi) { return IsSurroundProject(pi); }

int32_t ProjectRate(ProjektInfo* pi) { return pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100; }

// The filter histories of a block's four states; coefficients and the flags word stay.
void ClearEqHistories(EqBlock* eq) {
    for (EqBandFilter& s : eq->eq_States) {
        s.eq_XL1 = s.eq_XL2 = s.eq_XR1 = s.eq_XR2 = 0.0f;
        s.eq_YL1 = s.eq_YL2 = s.eq_YR1 = s.eq_YR2 = 0.0f;
    }
}

// The table pointer is forgotten, not freed, before the working values are computed. A record that
// must keep its table goes straight to UpdateDynamicsCoefficients, as ResetProjectDspState does
// for the tracks.
void RecomputeDynamics(DynamicsRecord* d) {
    d->distortionTable = nullptr;
    UpdateDynamicsCoefficients(d);
}

// Free comes first: the other way round the freshly prepared line would be the one released. The
// new line starts without the old echo tail.
void RenewEcho(EchoLine* line, EchoParams* params) {
    FreeEchoLine(line, params);
    PrepareEchoLine(line, params);
}

// The next link is read after f returns, so f must not unlink or free the track it is given.
template <class F>
void ForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) f(FromNode<SampleInfo>(n));
}

// Track by track, and within a track in playlist order. As with the tracks, f must leave the list
// links alone.
template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    ForEachTrack(pi, [&](SampleInfo* si) {
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) f(FromNode<PlayListEntry>(n));
    });
}

// Every effect of an owner's chains: the chains' own entries (arguments 0, 128).
template <class F>
void ForEachChainEffect(void** chains, int32_t count, F f) {
    if (!chains) return;
    for (int32_t i = 0; i < count; ++i) {
        auto* chain = static_cast<CAudioEffect*>(chains[i]);
        if (!chain) continue;
        // FindNextEffect is given no cursor, so the chain itself keeps the place of the walk. f
        // must not begin another search on the same chain or the loop loses its position.
        for (CAudioEffect* e = chain->FindFirstEffect(0, 128); e; e = chain->FindNextEffect(0, 128)) f(e);
    }
}

// The settings come by value: each effect gets a pointer to its own copy, so what one writes there
// cannot reach the next.
void StartEffect(CAudioEffect* e, AudioEffectPlaySettings settings) { e->GlobalPlayStart(&settings); }

// Local play ends before global play, the reverse of the order in which they are started. With
// onlyPlaying each half is stopped only if its own flag says it runs; without it both calls are
// made regardless.
void StopEffect(CAudioEffect* e, bool onlyPlaying) {
    if (!onlyPlaying || e->TestFlags(EFFECT_LOCAL_PLAYING)) e->LocalPlayStop();
    if (!onlyPlaying || e->TestFlags(EFFECT_GLOBAL_PLAYING)) e->GlobalPlayStop();
}

// Clears what a channel remembers from earlier audio: dynamics state, echo line and filter
// histories. The coefficients are not recomputed here, so a caller that needs new ones does that
// first.
void ResetSurroundChannel(SurroundChannel& sc) {
    sc.sc_Dynamics.distortionTable = nullptr;
    ResetDynamicsState(sc.sc_Dynamics);
    RenewEcho(&sc.sc_Echo, &sc.sc_Reverb);
    ClearEqHistories(&sc.sc_Equalizer);
    RestartSectionEq(&sc.sc_PlayEq);
}

// These buffers belong to the stages, not to one project, so releasing them affects whichever
// project is being rendered.
void ReleaseStageBuffers() {
    ReleaseSpectralBuffers();
    ResetRealtimeStageBuffers();
}

// 16-bit: (x * factor) >> 16 saturated per channel; the clips go to that channel's counter.
template <class T>
void ScaleChannels(MasterSection* ms, T* buffer, int32_t frames) {
    MixClipCounters& clips = ThreadClipCounters();
    const float volumes[2] = {ms->ms_VolumeLeft, ms->ms_VolumeRight};
    for (int32_t c = 0; c < 2; ++c) {
        // Unity gain leaves the samples bit for bit as they are and saves the pass.
        if (volumes[c] == 1.0f) continue;
        // In 16-bit the volume becomes a 16.16 factor: 0.5 gives 32768, and a sample of 1000 gives
        // (1000 * 32768) >> 16 = 500. The offset c and the stride of 2 pick one channel out of the
        // interleaved pairs.
        if constexpr (sizeof(T) == 2)
            ApplyGain16(buffer + c, frames, int32_t(double(volumes[c]) * 65536.0), 2);
        else
            ApplyGainFloat(buffer + c, frames, volumes[c], 2);
        (c == 0 ? clips.left : clips.right) += clips.working;
        // Emptied after each channel, or the left channel's clips would be counted again for the
        // right.
        clips.working = 0;
    }
}

template <class T>
void MonoSum(T* buffer, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        T* f = buffer + 2 * i;
        if constexpr (sizeof(T) == 2) {
            // Added in 32 bits, since 32767 + 32767 = 65534 does not fit in 16; the half always
            // does. The division rounds toward zero, so -3 and 0 give -1, where a shift would give
            // -2.
            const int16_t m = int16_t((int32_t(f[0]) + int32_t(f[1])) / 2);
            f[0] = f[1] = m;
        } else {
            const float m = (f[0] + f[1]) / 2.0f;
            f[0] = f[1] = m;
        }
    }
}

template <class T>
void OutputStage(ProjektInfo* pi, T* buffer, int32_t frames) {
    // The bypass flag is not looked at here, so the mono switch works with the master effects
    // bypassed.
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms || frames <= 0 || !buffer) return;
    const int32_t bytes = frames * int32_t(2 * sizeof(T));
    // The two surround graphs run whether or not mono is on, and come before the mono sum so that
    // it takes in their result.
    if (Surround(pi)) {
        svc::plugins::RunSurroundGraph(pi, 3, buffer, bytes);
        svc::plugins::RunSurroundGraph(pi, 2, buffer + 1, bytes);
    }
    if (!(ms->ms_Flags & kMsMono)) return;
    // A bounce keeps its stereo image even with the mono switch on. The exception is a VIP project
    // in its VIP view, which is summed as in playback.
    if (MasterBouncing() && !(pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView))) return;
    MonoSum(buffer, frames);
}

// The channels of the three surround pairs and their graph slots.
constexpr int32_t kPairChannels[3][2] = {{1, 5}, {0, 2}, {3, 4}};
// Pair 0 has no graph at this place, hence -1: its two channels have a graph each, run right after
// the geomix stage.
constexpr int32_t kPairGraph[3] = {-1, 0, 1};

// One pair of surround channels, interleaved in buffer. The order is geomix (pair 0 only),
// equalizer, echo, graph (pairs 1 and 2), dynamics. Each side uses the settings of its own channel
// from kPairChannels: for pair 2 the left sample belongs to channel 3 and the right to channel 4.
template <class T>
void SurroundPair(ProjektInfo* pi, T* buffer, T* next, int32_t frames, int32_t pair) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms || frames <= 0 || !buffer || !Surround(pi) || (ms->ms_Flags & kMsBypass)) return;
    if (pair < 0 || pair > 2) return;
    constexpr bool k16 = sizeof(T) == 2;
    const int32_t bytes = frames * int32_t(2 * sizeof(T));
    if (pair == 0) {
        if constexpr (k16)
            RunGeomixStage16(ms, buffer, next, frames, 2);
        else
            RunGeomixStageFloat(ms, buffer, next, frames, 2);
        // The stage leaves a single count that does not say which side clipped, so both sides are
        // charged with it. It is then emptied for the next user of the thread's counters.
        MixClipCounters& clips = ThreadClipCounters();
        clips.left += clips.working;
        clips.right += clips.working;
        clips.working = 0;
        svc::plugins::RunSurroundGraph(pi, 3, buffer, bytes);
        svc::plugins::RunSurroundGraph(pi, 2, buffer + 1, bytes);
    }
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t channel = kPairChannels[pair][side];
        if constexpr (k16)
            RunSurroundEq16(pi, buffer + side, frames, 1, channel);
        else
            RunSurroundEqFloat(pi, buffer + side, frames, 1, channel);
    }
    for (int32_t side = 0; side < 2; ++side) {
        SurroundChannel& sc = pi->pi_SurroundChannels[kPairChannels[pair][side]];
        // Without feedback the echo is skipped altogether, and its line is neither read nor fed.
        if (RenderLoad(sc.sc_Echo.el_Feedback) == 0) continue;
        if constexpr (k16)
            RunEcho16(&sc.sc_Echo, buffer + side, frames, 1, &sc.sc_Reverb, 0);
        else
            RunEchoFloat(&sc.sc_Echo, buffer + side, frames, 1, &sc.sc_Reverb, 0);
    }
    if (kPairGraph[pair] >= 0) svc::plugins::RunSurroundGraph(pi, kPairGraph[pair], buffer, bytes);
    for (int32_t side = 0; side < 2; ++side) {
        SurroundChannel& sc = pi->pi_SurroundChannels[kPairChannels[pair][side]];
        // Pending changes are taken before the test, so that the decision to run and the run
        // itself use the same settings.
        TakeDynamicsChanges(&sc.sc_Dynamics);
        if (!IsDynamicsActive(&sc.sc_Dynamics, true)) continue;
        if constexpr (k16)
            RunDynamicsSurround16(&sc.sc_Dynamics, buffer + side, frames);
        else
            RunDynamicsSurroundFloat(&sc.sc_Dynamics, buffer + side, frames);
    }
}

// A load's multiband engine (its crossover designs the dearest part of a load) is made when
// the section may first be heard: at play start, when it becomes the played section, or at
// once when it already is. It is made from what the load left, as the load made it before.
struct OwedMultiband {
    // A key that is compared by address. An entry must be dropped before its section's memory
    // goes, or a later section at the same address would inherit it.
    const MasterSection* section = nullptr;
    OldMultibandSettings settings;
    DynamicsRecord bands[4];
    int32_t rate = 0;
};
// Guards g_Owed. It is held just for work on the list, not while an engine is built.
std::mutex g_OwedLock;
std::vector<OwedMultiband> g_Owed;

void DropOwedMultiband(const MasterSection* ms) {
    std::lock_guard<std::mutex> guard(g_OwedLock);
    std::erase_if(g_Owed, [ms](const OwedMultiband& o) { return o.section == ms; });
}

void OweMultiband(const MasterSection* ms, int32_t rate) {
    OwedMultiband owed;
    owed.section = ms;
    owed.settings = MasterMultibandSettings(*ms);
    for (int32_t k = 0; k < 4; ++k) {
        owed.bands[k] = ms->ms_MultibandBand[k];
        // The section's tables may go before the engine is made; the engine makes its own.
        owed.bands[k].distortionTable = owed.bands[k].pendingTable = owed.bands[k].retiredTable = nullptr;
    }
    owed.rate = rate;
    std::lock_guard<std::mutex> guard(g_OwedLock);
    // A section has at most one entry: a second load replaces the first one's settings instead of
    // queueing another engine.
    for (OwedMultiband& o : g_Owed)
        if (o.section == ms) {
            o = owed;
            return;
        }
    g_Owed.push_back(owed);
}

void MakeOwedMultiband(const MasterSection* ms) {
    OwedMultiband owed;
    {
        // The entry is copied and removed under the lock, and the engine is built after the lock
        // is let go, so the slow design blocks nobody. A second caller finds no entry and returns,
        // so one debt is paid once.
        std::lock_guard<std::mutex> guard(g_OwedLock);
        auto it = std::find_if(g_Owed.begin(), g_Owed.end(), [ms](const OwedMultiband& o) { return o.section == ms; });
        if (it == g_Owed.end()) return;
        owed = *it;
        g_Owed.erase(it);
    }
    PrepareMasterMultibandFrom(ms, owed.settings, owed.bands, owed.rate);
}

} // namespace

// Wipes the whole record, list links and chain pointers included, so whoever resets a section in
// use must save those first, as InitProjectRtState does. Returns its argument, which lets the
// static sections be set up in one expression.
MasterSection* InitMasterSection(MasterSection* ms) {
    if (!ms) return nullptr;
    std::memset(static_cast<void*>(ms), 0, sizeof *ms);
    // The equalizer switch is an off flag, the other switches are on flags: a new section
    // therefore starts with all its optional stages off.
    ms->ms_Flags = kMsEqualizerOff;
    ms->ms_VolumeLeft = ms->ms_VolumeRight = 1.0f;
    ms->ms_PanLeft = ms->ms_PanRight = 90.0f;
    InitEqBands(ms->ms_Equalizer.eq_Bands, 4);
    // Assigned after the memset, so that defaults the record type declares replace the zeros.
    ms->ms_Compressor = DynamicsRecord{};
    ms->ms_Limiter = DynamicsRecord{};
    ms->ms_Limiter.attackMs = 2.0f;
    ms->ms_Limiter.releaseMs = 6.0f;
    ms->ms_Limiter.thresholdDb = -0.2f;
    ms->ms_Limiter.type = 3;
    for (DynamicsRecord& band : ms->ms_MultibandBand) band = DynamicsRecord{};
    // Whole numbers and float bits mixed, so a word's position decides how it is read. Words 12
    // and 13 are the selected band and the link switch of SyncMultibandBands: both are 1, so a new
    // section starts with its bands linked.
    const int32_t multiband[16] = {1, 700, 3000, 10000, WordOf(15.0f), 2, 2, 0, 0, 2, 1, 0, 1, 1, 0, 0};
    std::memcpy(ms->ms_MultibandSettings, multiband, sizeof multiband);
    const int32_t spectral[10] = {20, 2048, 0, 0, 0, 0, 1, WordOf(1.0f), 0, 0};
    std::memcpy(ms->ms_SpectralSettings, spectral, sizeof spectral);
    const int32_t hundred = WordOf(100.0f);
    // Word 14 is the whole number 100 while its neighbours hold the bits of 100.0f. The two are
    // different words and must not be swapped.
    const int32_t enhancer[18] = {1, 500, 11000, WordOf(15.0f), 0, 0, 2, 0, 1, 1,
                                  hundred, hundred, hundred, hundred, 100, hundred, hundred, hundred};
    std::memcpy(ms->ms_EnhancerSettings, enhancer, sizeof enhancer);
    // A flat curve: the master FFT filter passes everything until it is drawn.
    for (int32_t i = 0; i < 1024; ++i) {
        const float one = 1.0f;
        // The curve is addressed in bytes, four per point, so 1024 points fill 4096 bytes. Copying
        // avoids any demand on alignment.
        std::memcpy(ms->ms_FftFilterCurve + 4 * i, &one, 4);
    }
    return ms;
}

// Kept apart from the idle section, which is handed out writable. This one is const, so resets
// copied from it always get the untouched defaults.
const MasterSection& DefaultMasterSection() {
    static const MasterSection* made = [] {
        static MasterSection m;
        return InitMasterSection(&m);
    }();
    return *made;
}

MasterSection* ActiveMasterSection() {
    // Loaded once into a local, so the null test and the returned pointer agree even if the main
    // thread switches in between.
    MasterSection* ms = g_Active.load();
    return ms ? ms : &IdleMaster();
}

void SetMasterEffectsExcluded(bool excluded) { g_Excluded = excluded; }
bool MasterEffectsExcluded() { return g_Excluded; }
void SetMasterBouncing(bool bouncing) { g_Bouncing = bouncing; }
bool MasterBouncing() { return g_Bouncing; }
// Reading and clearing are one atomic step: a change marked meanwhile is either reported now or
// stays for the next call. An engine number other than 0 or 1 gives false.
bool TakeMasterSettingsChanged(int32_t engine) {
    return engine >= 0 && engine < 2 && g_SettingsChanged[engine].exchange(false);
}

void SetPlayProject(ProjektInfo* pi) {
    svc::mixer::MixerFollowPlayProject(pi);
    // A null project reaches the mixer but leaves the former play project in place, and the steps
    // below then work on that one.
    if (pi) PlayProject = pi;
    MasterSection* ms = GetMasterSection(PlayProject, 0);
    // Ahead of the early return, because a section that is already active may still be owed its
    // engine.
    if (ms) MakeOwedMultiband(ms);
    if (!ms || ms == ActiveMasterSection()) return;
    g_Active = ms;
    g_MultibandPrimed = g_EnhancerPrimed = false;
    MarkSettingsChanged();
    // Channels with no feedback are skipped by the echo stage, so their lines need not keep
    // memory.
    for (SurroundChannel& sc : PlayProject->pi_SurroundChannels)
        if (sc.sc_Echo.el_Feedback == 0) FreeEchoLine(&sc.sc_Echo, &sc.sc_Reverb);
    ReleaseStageBuffers();
    // The stage's release took the enhancer's design with it; the new section needs its own.
    EnhancerParamSync(ms, PlayProject);
}

ProjektInfo* GetPlayProject() { return PlayProject; }

namespace {

// The bands take the compressor's ratio as the words say, and their working values.
void SyncMultibandBands(MasterSection* ms) {
    // With the link on, all four bands take the compressor's ratio. With it off only the selected
    // band does, counted from 1: selected 3 changes ms_MultibandBand[2], and 0 changes none.
    const int32_t selected = ms->ms_MultibandSettings[12], linked = ms->ms_MultibandSettings[13];
    if (linked == 1) {
        for (DynamicsRecord& band : ms->ms_MultibandBand) band.ratio = ms->ms_Compressor.ratio;
    } else if (selected >= 1 && selected <= 4) {
        ms->ms_MultibandBand[selected - 1].ratio = ms->ms_Compressor.ratio;
    }
    // All four are recomputed, not just the ones whose ratio changed, since other values of a band
    // may have been edited too.
    for (DynamicsRecord& band : ms->ms_MultibandBand) UpdateDynamicsCoefficients(&band);
}

} // namespace

void MultibandParamSync(MasterSection* ms, ProjektInfo* pi) {
    if (!ms) return;
    // The bands come first because the engine is built from them.
    SyncMultibandBands(ms);
    // The section's own engine, made anew with these bands at the project's rate; one a load
    // still owed stands in only where no new one could be made, as the load's did.
    if (PrepareMasterMultiband(ms, ProjectRate(pi)) || !(ms->ms_Flags & kMsMultiband))
        DropOwedMultiband(ms);
    else
        MakeOwedMultiband(ms);
}

// Does nothing while the enhancer is off, so it has to be called again once the switch is turned
// on.
void EnhancerParamSync(MasterSection* ms, ProjektInfo* pi) {
    if (!ms || !(ms->ms_Flags & kMsEnhancer)) return;
    PrepareMasterEnhancer(ms, ProjectRate(pi));
}

namespace {

// Rebuilds the engines that are switched on; a section with both switches off costs nothing here.
void SyncMasterEngines(MasterSection* ms, ProjektInfo* pi) {
    if (ms->ms_Flags & kMsMultiband) {
        g_MultibandPrimed = false;
        MultibandParamSync(ms, pi);
    }
    if (ms->ms_Flags & kMsEnhancer) {
        g_EnhancerPrimed = false;
        EnhancerParamSync(ms, pi);
    }
}

} // namespace

// Brings tracks, master section and surround channels back to defaults. What must outlive the
// reset, the chains and the list links, is saved before the assignment and put back after it.
void InitProjectRtState(ProjektInfo* pi) {
    if (!pi) return;
    ForEachTrack(pi, [&](SampleInfo* si) {
        TrackRtBlock& rt = si->si_Rt;
        // Chains made before keep their owner.
        void** chains = rt.tr_Chains;
        const int32_t chainCount = rt.tr_ChainCount;
        rt = DefaultTrackRtBlock();
        rt.tr_Chains = chains;
        rt.tr_ChainCount = chainCount;
        // These values differ from the default block on purpose of a project's tracks, so they are
        // written after it has been copied in.
        rt.tr_Flags = 0x40;
        rt.tr_Reverb.ep_ReverbTime = 1500.0f;
        rt.tr_Reverb.ep_BaseDelay = 20.0f;
        rt.tr_Reverb.ep_Damping = 0.75f;
        ResetTrackEq(pi, &rt);
        rt.tr_Words[2] = 0;  // the freeze word
    });
    // The list links stay: the first master section is the list's first node.
    MasterSection& m = pi->pi_Master;
    MasterSection* next = m.ms_Next;
    MasterSection* prev = m.ms_Prev;
    void** chains = m.ms_Chains;
    const int32_t chainCount = m.ms_ChainCount;
    // Must come before the assignment below, which overwrites the pointers to the equalizer state.
    // The owed engine goes too, as it was noted from the old settings.
    DropSectionEq(&m.ms_Equalizer, &m.ms_PlayEq);
    DropOwedMultiband(&m);
    m = DefaultMasterSection();
    m.ms_Next = next;
    m.ms_Prev = prev;
    m.ms_Chains = chains;
    m.ms_ChainCount = chainCount;
    m.ms_Device = PlaySettings.PlayDevice;
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        RecomputeDynamics(&sc.sc_Dynamics);
        sc.sc_Echo.el_Buffer = nullptr;
        sc.sc_Echo.el_BufferBytes = 0;
        PrepareEchoLine(&sc.sc_Echo, &sc.sc_Reverb);
    }
    // The flags must be final before SyncMasterEngines, which reads them to choose the engines to
    // build.
    if (SampleInfo* first = FirstTrack(pi); first && first->si_Channels == 2) m.ms_Flags |= 0x81;
    SyncMasterEngines(&m, pi);
    MarkSettingsChanged();
}

// Used after the records have been filled by a load: settings are kept, while pointers and derived
// values are made anew. freeTracks is for tracks that still own resources.
void ReloadProjectRtState(ProjektInfo* pi, int32_t freeTracks) {
    if (!pi) return;
    ForEachTrack(pi, [&](SampleInfo* si) {
        // Has to precede the clearing of the pointers below, after which there would be nothing
        // left to free by.
        if (freeTracks) FreeTrackRtResources(si, 0);
        TrackRtBlock& rt = si->si_Rt;
        // Buffers named by a loaded record are not this program's.
        rt.tr_Echo.el_Buffer = nullptr;
        rt.tr_Echo.el_BufferBytes = 0;
        rt.tr_Reverb.ep_Buffer = nullptr;
        rt.tr_Reverb.ep_TotalLength = 0;
        PrepareEchoLine(&rt.tr_Echo, &rt.tr_Reverb);
        RecomputeDynamics(&rt.tr_Dynamics);
        ResetTrackEq(pi, &rt);
    });
    // The object records were read with tables of their own (or none).
    ForEachObject(pi, [](PlayListEntry* ple) { UpdateDynamicsCoefficients(&ple->ple_Dynamics); });
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        RecomputeDynamics(&sc.sc_Dynamics);
        RenewEcho(&sc.sc_Echo, &sc.sc_Reverb);
        RepublishSectionEq(&sc.sc_Equalizer, &sc.sc_PlayEq);
    }
    // Its graphs and plug-ins are the host's, made from the file's chunks.
    MasterSection& m = pi->pi_Master;
    RecomputeDynamics(&m.ms_Compressor);
    for (DynamicsRecord& band : m.ms_MultibandBand) RecomputeDynamics(&band);
    RecomputeDynamics(&m.ms_Limiter);
    RepublishSectionEq(&m.ms_Equalizer, &m.ms_PlayEq);
    if (m.ms_Flags & kMsMultiband) {
        g_MultibandPrimed = false;
        // The ratios are settled first, because both branches take their copy of the bands from
        // here.
        SyncMultibandBands(&m);
        // A section that can be heard now gets its engine at once; any other only leaves a note.
        // The older note is dropped so that a later MakeOwedMultiband cannot put outdated settings
        // over the new engine.
        if (GetMasterSection(PlayProject, 0) == &m || ActiveMasterSection() == &m) {
            DropOwedMultiband(&m);
            PrepareMasterMultiband(&m, ProjectRate(pi));
        } else {
            OweMultiband(&m, ProjectRate(pi));
        }
    }
    if (m.ms_Flags & kMsEnhancer) {
        g_EnhancerPrimed = false;
        EnhancerParamSync(&m, pi);
    }
    MarkSettingsChanged();
}

// Gets a project ready for a new run, so no echo tail or filter history of the last one is heard.
// The tracks, limiter and master equalizer are reset in any case; objects, effects, compressor and
// surround channels only when keepEffects is 0.
void PrepareProjectRtState(ProjektInfo* pi, int32_t keepEffects) {
    if (!pi) return;
    ForEachTrack(pi, [&](SampleInfo* si) {
        si->si_State &= ~0x2u;
        si->si_PlayCounter = 0;
        TrackRtBlock& rt = si->si_Rt;
        RenewEcho(&rt.tr_Echo, &rt.tr_Reverb);
        ResetDynamicsState(rt.tr_Dynamics);
        ClearEqHistories(&rt.tr_Equalizer);
        ClearTrackEqHistories(&rt);
    });
    svc::mixer::ResetAdaptiveMeterStep();
    UpdateAllSurroundGains(pi);
    MarkSettingsChanged();
    MasterSection& m = pi->pi_Master;
    if (m.ms_Flags & kMsMultiband) {
        g_MultibandPrimed = false;
        MultibandParamSync(&m, pi);
    } else {
        // A switch turned on while playing hears the engine the load made.
        MakeOwedMultiband(&m);
    }
    ResetDynamicsState(m.ms_Limiter);
    ClearEqHistories(&m.ms_Equalizer);
    RestartSectionEq(&m.ms_PlayEq);
    if (keepEffects) return;
    ResetObjectEqStates(pi);
    // Working values for this engine's format and rate, and a state of its own for this run.
    ForEachObject(pi, [](PlayListEntry* ple) {
        UpdateDynamicsCoefficients(&ple->ple_Dynamics);
        ResetDynamicsState(ple->ple_Dynamics);
    });
    // Filled once for each kind of owner; StartEffect hands every effect its own copy.
    AudioEffectPlaySettings master{}, track{}, object{};
    FillMasterPlaySettings(&master, pi);
    FillTrackPlaySettings(&track, pi);
    FillObjectPlaySettings(&object, pi);
    const int32_t sampleType = FloatEngine() ? 7 : 6;
    for (int32_t i = 0; m.ms_Chains && i < m.ms_ChainCount; ++i) {
        auto* e = static_cast<CAudioEffect*>(m.ms_Chains[i]);
        if (!e) continue;
        // Here the chain itself is started, not its entries one by one as for tracks and objects.
        StartEffect(e, master);
        e->SetFormat(4, sampleType);
        e->SetFormat(5, sampleType);
    }
    // The track effects also start locally here, off the audio thread: their start makes
    // their buffers, which the first block would otherwise make on the audio thread.
    ForEachTrack(pi, [&](SampleInfo* si) {
        ForEachChainEffect(si->si_Rt.tr_Chains, si->si_Rt.tr_ChainCount, [&](CAudioEffect* e) {
            StartEffect(e, track);
            // An effect already in local play is left alone, so it is not started twice. For the
            // others the format is set before LocalPlayStart, which makes its buffers by it.
            if (e->TestFlags(EFFECT_LOCAL_PLAYING)) return;
            e->SetFormat(4, sampleType);
            e->SetFormat(5, sampleType);
            e->LocalPlayStart();
        });
    });
    ForEachObject(pi, [&](PlayListEntry* ple) {
        ForEachChainEffect(ple->ple_Effects, ple->ple_EffectCount, [&](CAudioEffect* e) {
            // Global start only: the local start of an object's effects is left to the render,
            // which reaches the object later.
            StartEffect(e, object);
            e->SetAttributes(1024);
        });
    });
    if (m.ms_Flags & kMsMultiband) ReleaseSpectralBuffers();
    ResetDynamicsState(m.ms_Compressor);
    for (DynamicsRecord& band : m.ms_MultibandBand) ResetDynamicsState(band);
    for (SurroundChannel& sc : pi->pi_SurroundChannels) ResetSurroundChannel(sc);
    if (m.ms_Flags & kMsEnhancer) g_EnhancerPrimed = false;
}

void StopProjectRtEffects(ProjektInfo* pi) {
    if (!pi) return;
    svc::plugins::StopProjectPlugins(pi);
    MasterSection& m = pi->pi_Master;
    for (int32_t i = 0; m.ms_Chains && i < m.ms_ChainCount; ++i) {
        auto* chain = static_cast<CAudioEffect*>(m.ms_Chains[i]);
        if (!chain) continue;
        // Stopped without asking the play flags. Track effects below are stopped only where they
        // are marked playing.
        StopEffect(chain, false);
        if (CAudioEffect* resampler = chain->FindFirstEffect(149, 0)) resampler->ResetToDefaults();
    }
    ForEachTrack(pi, [&](SampleInfo* si) {
        ForEachChainEffect(si->si_Rt.tr_Chains, si->si_Rt.tr_ChainCount,
                           [&](CAudioEffect* e) { StopEffect(e, true); });
    });
    ForEachObject(pi, [&](PlayListEntry* ple) {
        // The render starts an object's chain itself (RenderChainBlock): left marked playing, the
        // next play would find it started and never start its effects again.
        StopObjectChainPlay(ple);
        ForEachChainEffect(ple->ple_Effects, ple->ple_EffectCount, [&](CAudioEffect* e) { StopEffect(e, false); });
    });
}

// Releases what the project's realtime records own. It must not be in render at that time, since
// the stages use these tables, lines and engines directly.
void FreeProjectRtState(ProjektInfo* pi) {
    if (!pi) return;
    ForEachTrack(pi, [&](SampleInfo* si) { FreeTrackRtResources(si, 0); });
    MasterSection& m = pi->pi_Master;
    // Every record a load recomputes may have made a table.
    FreeDistortionTable(&m.ms_Compressor);
    FreeDistortionTable(&m.ms_Limiter);
    for (DynamicsRecord& band : m.ms_MultibandBand) FreeDistortionTable(&band);
    // The note is keyed by the section's address and so has to go before the project does.
    DropOwedMultiband(&m);
    ReleaseMasterMultiband(&m);
    svc::plugins::FreeOwnerPlugins(&m.ms_PreGraph, &m.ms_PostGraph, &m.ms_VstTable, 0);
    DropSectionEq(&m.ms_Equalizer, &m.ms_PlayEq);
    // Cleared only if it points into this project; ActiveMasterSection then falls back to the idle
    // section. Another project's active section is left as it is.
    if (g_Active.load() == &m) g_Active = nullptr;
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        FreeEchoLine(&sc.sc_Echo, &sc.sc_Reverb);
        FreeDistortionTable(&sc.sc_Dynamics);
        DropSectionEq(&sc.sc_Equalizer, &sc.sc_PlayEq);
    }
    ReleaseStageBuffers();
}

// Clears sounding state without starting a new run. masterOnly spares the objects, effects and
// surround channels, but not the tracks' echo, dynamics and equalizer, which are reset before it
// is tested.
void ResetProjectDspState(ProjektInfo* pi, int32_t masterOnly) {
    if (!pi) return;
    ForEachTrack(pi, [&](SampleInfo* si) {
        TrackRtBlock& rt = si->si_Rt;
        RenewEcho(&rt.tr_Echo, &rt.tr_Reverb);
        UpdateDynamicsCoefficients(&rt.tr_Dynamics);
        ResetDynamicsState(rt.tr_Dynamics);
        ClearEqHistories(&rt.tr_Equalizer);
        ClearTrackEqHistories(&rt);
    });
    // The mixer's current section, which need not be pi_Master, the first of the list.
    if (MasterSection* m = svc::mixer::CurrentMasterSection(pi)) {
        for (DynamicsRecord* d : {&m->ms_Compressor, &m->ms_Limiter}) {
            UpdateDynamicsCoefficients(d);
            ResetDynamicsState(*d);
        }
        // Only the bands' state is cleared here. Their coefficients are recomputed through
        // SyncMasterEngines, and only if the multiband is switched on.
        for (DynamicsRecord& band : m->ms_MultibandBand) ResetDynamicsState(band);
        ClearEqHistories(&m->ms_Equalizer);
        RestartSectionEq(&m->ms_PlayEq);
        SyncMasterEngines(m, pi);
    }
    MarkSettingsChanged();
    if (masterOnly) return;
    ResetObjectEqStates(pi);
    ForEachTrack(pi, [&](SampleInfo* si) {
        ForEachChainEffect(si->si_Rt.tr_Chains, si->si_Rt.tr_ChainCount,
                           [&](CAudioEffect* e) { StopEffect(e, true); });
    });
    ForEachObject(pi, [&](PlayListEntry* ple) {
        ForEachChainEffect(ple->ple_Effects, ple->ple_EffectCount, [&](CAudioEffect* e) { StopEffect(e, true); });
    });
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        UpdateDynamicsCoefficients(&sc.sc_Dynamics);
        ResetSurroundChannel(sc);
    }
}

// A surround project answers true whatever its flags. In stereo it takes the multiband, the
// spectral stage or the enhancer's stereo part to be on.
bool MasterHoldsLookAhead(ProjektInfo* pi) {
    if (Surround(pi)) return true;
    const MasterSection* ms = GetMasterSection(pi, 0);
    return ms && ((ms->ms_Flags & (kMsMultiband | kMsSpectral)) || MasterEnhancerStereoOn(ms));
}

void RunMasterStage(int32_t stage, void* buffer, int32_t bytes) {
    if (MasterEffectsExcluded() || !buffer || bytes <= 0) return;
    ProjektInfo* pi = PlayProject;
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms) return;
    const bool k16 = MixFormat() == kMix16;
    // A stereo frame is 4 bytes in 16-bit and 8 in float: 4096 bytes are 1024 or 512 frames. An
    // incomplete frame at the end is left out.
    const int32_t frames = bytes / (k16 ? 4 : 8);
    if (frames <= 0) return;
    const bool surround = Surround(pi), bypass = (ms->ms_Flags & kMsBypass) != 0;
    auto* b16 = static_cast<int16_t*>(buffer);
    auto* bf = static_cast<float*>(buffer);
    switch (stage) {
    case kStageEqualizer:
        if (bypass || surround || (ms->ms_Flags & kMsEqualizerOff)) return;
        if (k16)
            RunMasterEq16(ms, b16, frames, 2);
        else
            RunMasterEqFloat(ms, bf, frames, 2);
        return;
    case kStageDistortion:
        if (bypass || surround || !(ms->ms_Flags & kMsDistortion)) return;
        TakeDynamicsChanges(&ms->ms_Compressor);
        if (!IsDistortionActive(&ms->ms_Compressor)) return;
        if (k16)
            RunDistortion16(&ms->ms_Compressor, b16, frames, 2);
        else
            RunDistortionFloat(&ms->ms_Compressor, bf, frames, 2);
        return;
    // Bypass is not tested, so the master volume keeps working while the effects are bypassed.
    case kStageVolume:
        if (surround) return;
        if (k16)
            ScaleChannels(ms, b16, frames);
        else
            ScaleChannels(ms, bf, frames);
        return;
    case kStagePluginsPre:
    case kStagePluginsPost: {
        if (surround || bypass || !(ms->ms_Flags & kMsPlugins)) return;
        const bool pre = stage == kStagePluginsPre;
        // The filter graph runs before the VST table, each on the other's result in the same
        // buffer.
        if (void* graph = pre ? ms->ms_PreGraph : ms->ms_PostGraph)
            svc::plugins::ProcessFilterGraphBuffer(graph, buffer, frames * (k16 ? 4 : 8));
        // The mode word combines two bits: 0x10000 for the pre stage and 0x20 for 16-bit samples.
        // Pre in 16-bit is 65536 + 32 = 65568, post in 16-bit is 32, and post in float is 0.
        if (ms->ms_VstTable)
            svc::plugins::ProcessVstTable(ms->ms_VstTable, buffer, frames,
                                          k16 ? (pre ? 65568u : 32u) : (pre ? 0x10000u : 0u), nullptr);
        return;
    }
    default:
        return;
    }
}

void RunMasterOutputStage16(ProjektInfo* pi, int16_t* buffer, int32_t frames) { OutputStage(pi, buffer, frames); }
void RunMasterOutputStageFloat(ProjektInfo* pi, float* buffer, int32_t frames) { OutputStage(pi, buffer, frames); }

// next is used by pair 0 alone, in the geomix stage; for pairs 1 and 2 its value does not matter.
void RunSurroundPair16(ProjektInfo* pi, int16_t* buffer, int16_t* next, int32_t frames, int32_t pair) {
    SurroundPair(pi, buffer, next, frames, pair);
}
void RunSurroundPairFloat(ProjektInfo* pi, float* buffer, float* next, int32_t frames, int32_t pair) {
    SurroundPair(pi, buffer, next, frames, pair);
}
