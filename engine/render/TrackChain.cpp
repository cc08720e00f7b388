/*
 * Runs a track's effect stages over a block of samples in the order of a zero-ended byte string,
 * and manages the block of settings behind them: defaults, copying and freeing. RunTrackChain16
 * and RunTrackChainFloat share the template RunChain, which takes the stages one by one and
 * gathers clip counts in the thread's counters. CopyTrackSettings takes one of two paths: during
 * playback it goes through CopyTrackBlockWhilePlaying, otherwise it frees the destination's
 * resources, copies the block, clears the borrowed pointers and then clones what the flags ask
 * for. The remaining functions fill play settings for effects and do gain, cross-feed, muting and
 * peak metering on raw buffers.
 */
#include "engine/render/TrackChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectTypes.h"
#include "AudioEffects/ProjectChains.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/RtRecords.h"
#include "core/RtTrackSets.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEcho.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/RtSectionLinks.h"
#include "engine/render/TrackBlockCopy.h"
#include "engine/render/TrackPan.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"

namespace {

// The order a new block starts with; RunChain stops at the first zero byte, so no stage code here
// may be 0.
constexpr uint8_t kDefaultOrder[] = {kStageGain,      kStagePan,      kStagePluginsPre, kStageDynamics,
                                     kStageDistortion, kStageEqualizer, kStageInserts,   kStageEcho,
                                     kStageSendPre,   kStageVolume,   kStagePluginsPost, kStageSendPost};
// Strictly smaller, so that at least one zero byte from the cleared block remains behind the codes
// as the end mark.
static_assert(sizeof kDefaultOrder < kEffectOrderBytes);

void PutWord(uint32_t* words, int32_t at, int32_t v) { words[at] = uint32_t(v); }
// Stores the float's bit pattern, where an assignment would convert the value to an integer.
void PutFloat(uint32_t* words, int32_t at, float v) { std::memcpy(&words[at], &v, 4); }

// Fills the equalizer as numbered words, so each index is part of the layout and cannot be moved
// alone. Words not set here keep what they held; InitTrackRtBlock has zeroed them before.
void DefaultTrackEqualizer(uint32_t* w) {
    const int32_t positions[10] = {500, 400, 600, 300, 700, 220, 220, 220, 220, 220};
    PutWord(w, 2, 2);
    // The ten positions are stored three times, at words 3 to 12, 13 to 22 and 312 to 321.
    for (int32_t i = 0; i < 10; ++i) {
        PutWord(w, 3 + i, positions[i]);
        PutWord(w, 13 + i, positions[i]);
        PutWord(w, 312 + i, positions[i]);
    }
    PutFloat(w, 23, 1.0f);
    PutFloat(w, 24, 68.0f);
    PutWord(w, 25, 40);
    PutFloat(w, 27, 4.5f);
    PutFloat(w, 29, 1.0f);
    for (int32_t at : {30, 32, 35, 37, 38, 43}) PutWord(w, at, 1);
    for (int32_t at = 48; at <= 143; ++at) PutFloat(w, at, 1.0f);
    const float bands[4][3] = {{-20.0f, 10.0f, 0.1f}, {-20.0f, 7000.0f, 3.0f}, {-20.0f, 10000.0f, 0.3f},
                               {-20.0f, 14000.0f, 0.3f}};
    // Each band takes four words, three floats and an integer 0, so band 2 starts at word 184.
    for (int32_t b = 0; b < 4; ++b) {
        for (int32_t k = 0; k < 3; ++k) PutFloat(w, 176 + 4 * b + k, bands[b][k]);
        PutWord(w, 176 + 4 * b + 3, 0);
    }
    const float states[4][6] = {{0.550017f, -0.999999f, 0.971907f, -1.9719f, 0.909091f, 0.0909091f},
                                {0.55f, -0.542547f, 0.514332f, -0.821596f, 0.909091f, 0.0909091f},
                                {0.55f, -0.14552f, 0.000074973f, -0.145531f, 0.909091f, 0.0909091f},
                                {0.55f, 0.411286f, 0.00000167829f, 0.411286f, 0.909091f, 0.0909091f}};
    // Eight states of 15 words fill 192 to 311, right up to the third copy of the positions. s / 2
    // gives neighbouring states the same row: states 2 and 3 both take row 1. The first six words
    // of each are set here; ClearTrackEqHistories relies on that split.
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t k = 0; k < 6; ++k) PutFloat(w, 192 + 15 * s + k, states[s / 2][k]);
}

// The resources a block owns; a copied block must not name the source's.
void ClearResourcePointers(TrackRtBlock* b) {
    // After a struct copy both blocks hold the same pointers, and freeing one would take the
    // memory from under the other. Lengths and counts are zeroed with the pointers so that no size
    // outlives its buffer.
    b->tr_Echo.el_Buffer = nullptr;
    b->tr_Echo.el_BufferBytes = 0;
    b->tr_Reverb.ep_Buffer = nullptr;
    b->tr_Reverb.ep_TotalLength = 0;
    b->tr_Dynamics.distortionTable = nullptr;
    b->tr_PreGraph = b->tr_PostGraph = b->tr_VstTable = nullptr;
    b->tr_Sends = nullptr;
    b->tr_Routes = nullptr;
    b->tr_Chains = nullptr;
    b->tr_ChainCount = 0;
    ForgetTrackSets(b);
}

// Zeroes the past inputs and outputs of each band for both channels and leaves the coefficients
// alone, so the filter setting is unchanged.
void TrackChainClearEqHistories(EqBlock* eq) {
    for (EqBandFilter& s : eq->eq_States) {
        s.eq_XL1 = s.eq_XL2 = s.eq_XR1 = s.eq_XR2 = 0.0f;
        s.eq_YL1 = s.eq_YL2 = s.eq_YR1 = s.eq_YR2 = 0.0f;
    }
}

template <class T>
constexpr int32_t TrackChainFrameBytes() {
    // One stereo frame: 4 bytes for int16_t samples, 8 for float.
    return int32_t(2 * sizeof(T));
}

// The effects of one chain over the block: started lazily, the chain locked meanwhile.
template <class T>
void RunChainEffects(ProjektInfo* pi, CAudioEffect* chain, T* buffer, int32_t frames) {
    // The result is kept so that the chain is unlocked just when this call locked it.
    const bool locked = chain->Lock(0, true);
    // An exception from an effect is swallowed here so that control still reaches the unlock. The
    // rest of this chain is then skipped for the block.
    try {
        for (CAudioEffect* e = chain->FindFirstEffect(0, 128); e; e = chain->FindNextEffect(0, 128)) {
            if (!e->TestFlags(EFFECT_GLOBAL_PLAYING)) {
                AudioEffectPlaySettings settings{};
                FillTrackPlaySettings(&settings, pi);
                e->GlobalPlayStart(&settings);
            }
            bool playing = e->TestFlags(EFFECT_LOCAL_PLAYING);
            if (!playing) {
                const int32_t type = sizeof(T) == 2 ? 6 : 7;
                // The formats are set before the local start, with the same codes ChainSwap uses:
                // 6 for 16-bit samples and 7 for float.
                e->SetFormat(4, type);
                e->SetFormat(5, type);
                playing = e->LocalPlayStart() == 0 && e->TestFlags(EFFECT_LOCAL_PLAYING);
            }
            // An effect that did not start is passed over and leaves the buffer as it is; the
            // start is tried again with the next block.
            if (!playing) continue;
            EffectSourceRecord source{};
            source.Kind = 3;
            e->ProcessBuffer(buffer, frames * TrackChainFrameBytes<T>(), -1, &source);
        }
    } catch (...) {
    }
    if (locked) chain->Unlock(0);
}

// With channels equal to 2 the buffer is processed as interleaved stereo; any other value means
// one channel of such a buffer, picked by the lowest bit of channel. The optional stage record
// carries what gain, volume, pan and sends need, and without it those stages do nothing.
template <class T>
void RunChain(ProjektInfo* pi, SampleInfo* si, int32_t channel, int32_t channels, T* buffer, int32_t frames,
              TrackStageRecord* stage) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms || !si || !buffer || frames < 1) return;
    constexpr bool k16 = sizeof(T) == 2;
    TrackRtBlock& rt = si->si_Rt;
    // Backward play skips the effects but still feeds the sends, bypass stops both, and ts_NoSends
    // stops the sends alone. Gain, volume and pan run in all three cases.
    bool skip = stage && stage->ts_Backwards;
    bool skipSends = false;
    if (ms->ms_Flags & kMsBypass) skip = skipSends = true;
    if (stage && stage->ts_NoSends) skipSends = true;

    MixClipCounters& clips = ThreadClipCounters();
    const bool oneChannel = channels != 2;
    const bool odd = oneChannel && (channel & 1);
    int32_t savedLeft = 0;
    // Stages that take the whole stereo frame (plug-ins, inserts) run on the base buffer.
    T* base = buffer;
    // Stereo starts from cleared counters. A single channel counts into clips.left from zero; for
    // an odd channel the count already there is saved first and put back at the end.
    if (!oneChannel) {
        clips = MixClipCounters{};
    } else {
        // Channel 3, for example, starts at the second sample of the frame, while base stays on
        // the first.
        buffer += channel & 1;
        if (odd) savedLeft = clips.left;
        clips.left = 0;
    }
    const int32_t chanArg = oneChannel ? 1 : 2;

    // One order for the whole buffer; at most 19 codes: the last byte of the string is its end.
    const uint8_t* order = PlayedEffectOrder(rt);
    for (int32_t i = 0; i < kEffectOrderBytes - 1 && order[i]; ++i) {
        // The flags are read again for each stage, so a switch flipped during the block takes
        // effect from the next stage on.
        const uint32_t flags = RenderLoad(rt.tr_Flags);
        switch (order[i]) {
        case kStageEqualizer:
            // This flag has the opposite sense of the others: a set bit turns the stage off.
            if (skip || (flags & kRtEqualizerOff)) break;
            if constexpr (k16)
                RunTrackEq16(&rt, buffer, frames, chanArg);
            else
                RunTrackEqFloat(&rt, buffer, frames, chanArg);
            break;
        case kStageDynamics:
            if (skip || !(flags & kRtDynamicsOn)) break;
            // Pending changes are taken before the activity test, so that the test judges the
            // settings about to be used.
            TakeDynamicsChanges(&rt.tr_Dynamics);
            if (!IsDynamicsActive(&rt.tr_Dynamics, false)) break;
            if (!oneChannel) {
                if constexpr (k16)
                    RunDynamicsStereo16(&rt.tr_Dynamics, buffer, frames);
                else
                    RunDynamicsStereoFloat(&rt.tr_Dynamics, buffer, frames);
                // The stereo clips are counted in working; they are moved to left and working is
                // zeroed, or a later pass would add them again.
                clips.left += clips.working;
                clips.working = 0;
            } else {
                if constexpr (k16)
                    RunDynamicsChannel16(&rt.tr_Dynamics, buffer, frames);
                else
                    RunDynamicsChannelFloat(&rt.tr_Dynamics, buffer, frames);
            }
            break;
        case kStagePluginsPre:
        case kStagePluginsPost: {
            if (skip || !(flags & kRtPlugins)) break;
            // One VST table serves both plug-in stages, and the flags tell them apart: 0x10000
            // marks the pre stage and 32 marks 16-bit samples, so 65568 is both together.
            const bool pre = order[i] == kStagePluginsPre;
            // Swapped whole by the main thread; what it replaces waits for the buffer's end.
            if (void* graph = RenderTake(*(pre ? &rt.tr_PreGraph : &rt.tr_PostGraph)))
                svc::plugins::ProcessFilterGraphBuffer(graph, base, frames * TrackChainFrameBytes<T>());
            if (void* vst = RenderTake(rt.tr_VstTable))
                svc::plugins::ProcessVstTable(vst, base, frames,
                                              k16 ? (pre ? 65568u : 32u) : (pre ? 0x10000u : 0u), stage);
            break;
        }
        case kStageEcho:
            // A feedback of 0 turns the stage off even when the echo flag is set.
            if (skip || RenderLoad(rt.tr_Echo.el_Feedback) == 0 || !(flags & kRtEchoOn)) break;
            if constexpr (k16)
                RunEcho16(&rt.tr_Echo, buffer, frames, chanArg, &rt.tr_Reverb, oneChannel ? 1 : 0);
            else
                RunEchoFloat(&rt.tr_Echo, buffer, frames, chanArg, &rt.tr_Reverb, oneChannel ? 1 : 0);
            break;
        case kStageDistortion:
            if (skip || !(flags & kRtDistortionOn)) break;
            // Distortion keeps its settings in the dynamics record and may run while the dynamics
            // stage is switched off, so it has to take the changes itself.
            TakeDynamicsChanges(&rt.tr_Dynamics);
            if (!IsDistortionActive(&rt.tr_Dynamics)) break;
            if constexpr (k16)
                RunDistortion16(&rt.tr_Dynamics, buffer, frames, chanArg);
            else
                RunDistortionFloat(&rt.tr_Dynamics, buffer, frames, chanArg);
            break;
        case kStageVolume:
        case kStageGain:
            if (stage) TrackVolumeStage(stage, order[i] == kStageGain ? 1 : 0);
            break;
        case kStageSendPost:
        case kStageSendPre:
            if (!skipSends && stage)
                AddTrackSends(pi, si, si_TrackIndex(si), stage, order[i] == kStageSendPre ? 1 : 0,
                              nullptr);
            break;
        case kStagePan:
            // Panning can leave its result in the stage's own buffer. Both pointers must then move
            // there, or the later stages would process samples that are no longer used. The offset
            // counts stereo frames: 100 frames are 200 samples.
            if (stage && TrackPanStage(stage) && stage->ts_Buffer) {
                base = buffer = static_cast<T*>(stage->ts_Buffer) + 2 * stage->ts_FrameOffset;
            }
            break;
        case kStageInserts: {
            if (skip) break;
            // The count before the array: an array the main thread swaps in is never shorter
            // than the count it replaces (engine/render/TrackBlockCopy.h).
            const int32_t count = __atomic_load_n(&rt.tr_ChainCount, __ATOMIC_SEQ_CST);
            void** chains = __atomic_load_n(&rt.tr_Chains, __ATOMIC_SEQ_CST);
            // The array is tested apart from the count because the two are separate loads, and
            // single slots may be empty after a swap to fewer chains.
            for (int32_t c = 0; chains && c < count; ++c)
                if (auto* chain = static_cast<CAudioEffect*>(chains[c])) RunChainEffects(pi, chain, base, frames);
            break;
        }
        default:
            break;
        }
    }
    // The odd channel's clips were counted in left and belong to the right side. If left held 3
    // before and this run counted 2, right grows by 2 and left returns to 3.
    if (odd) {
        clips.right += clips.left;
        clips.left = savedLeft;
    }
}

} // namespace

// The sample pointer's type selects the RunChain instance, so its 16-bit and float branches are
// settled at compile time.
void RunTrackChain16(ProjektInfo* pi, SampleInfo* si, int32_t channel, int32_t channels, int16_t* buffer,
                     int32_t frames, TrackStageRecord* stage) {
    RunChain(pi, si, channel, channels, buffer, frames, stage);
}

void RunTrackChainFloat(ProjektInfo* pi, SampleInfo* si, int32_t channel, int32_t channels, float* buffer,
                        int32_t frames, TrackStageRecord* stage) {
    RunChain(pi, si, channel, channels, buffer, frames, stage);
}

TrackRtBlock* InitTrackRtBlock(TrackRtBlock* b) {
    if (!b) return nullptr;
    // Wipes the pointers without freeing anything, so a block that owns resources must go through
    // FreeTrackRtResources first.
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    InitEqBands(b->tr_Equalizer.eq_Bands, 4);
    // As the sole bit set, this leaves dynamics, distortion, echo and plug-ins switched off; the
    // values filled in below wait until their flag is set.
    b->tr_Flags = kRtEqualizerOff;
    std::memcpy(b->tr_EffectOrder, kDefaultOrder, sizeof kDefaultOrder);
    b->tr_Dynamics = DynamicsRecord{};
    EchoLine& e = b->tr_Echo;
    e.el_DelayMs = 250.0f;
    e.el_Feedback = 9830;
    e.el_Mode = 1;
    e.el_Dry = 32767;
    DefaultTrackEqualizer(b->tr_TrackEqualizer);
    b->tr_Reverb.ep_BaseDelay = 20.0f;
    b->tr_Reverb.ep_ReverbTime = 1500.0f;
    b->tr_Reverb.ep_Damping = 0.75f;
    return b;
}

// Built on the first call and shared by later callers, hence const. Initialising the function's
// static is thread-safe in C++.
const TrackRtBlock& DefaultTrackRtBlock() {
    static const TrackRtBlock* made = [] {
        static TrackRtBlock block;
        return InitTrackRtBlock(&block);
    }();
    return *made;
}

// Meant for a block just copied from another: the pointers are dropped, not freed. They must be
// cleared before the prepare calls, which would otherwise work on the source's buffers. With
// prepare 0 the block stays without an echo line.
void ResetTrackRtBlockCopy(ProjektInfo* pi, TrackRtBlock* b, int32_t prepare) {
    if (!b) return;
    ClearResourcePointers(b);
    if (!prepare) return;
    PrepareEchoLine(&b->tr_Echo, &b->tr_Reverb);
    UpdateDynamicsCoefficients(&b->tr_Dynamics);
    ResetTrackEq(pi, b);
}

namespace {

// The source's chains duplicated into a new array; empty slots stay empty.
void RebuildChains(SampleInfo* to, SampleInfo* from, uint32_t copyFlags) {
    TrackRtBlock& d = to->si_Rt;
    const TrackRtBlock& s = from->si_Rt;
    // The old array is overwritten without being released. Both branches of CopyTrackSettings have
    // released the destination's chains by then; another caller would have to do the same.
    d.tr_Chains = nullptr;
    d.tr_ChainCount = 0;
    if (!s.tr_Chains || s.tr_ChainCount <= 0) return;
    CAudioEffect** copy = DuplicateEffectArray(reinterpret_cast<CAudioEffect* const*>(s.tr_Chains), s.tr_ChainCount,
                                               (copyFlags & 0x1000) ? 0u : 4u);
    // When duplication fails, the destination is left with no chains and a count of 0, so the pair
    // stays consistent.
    if (!copy) return;
    d.tr_Chains = reinterpret_cast<void**>(copy);
    d.tr_ChainCount = s.tr_ChainCount;
}

// The routing words and the strip group the flags ask for.
void CopyTrackWords(SampleInfo* to, SampleInfo* from, uint32_t copyFlags) {
    // The range includes both end words.
    if (copyFlags & 0x800000)
        for (int32_t w = kTsSetting92; w <= kTsOutputDevice; ++w) to->si_TrackSettings[w] = from->si_TrackSettings[w];
    // 0x1000 wins over 0x2000. The first takes the source's whole word, the second takes it
    // without the bits 0x178, so 0x1FF arrives as 0x87. With neither, the destination loses flag
    // 0x100 unless 0x1000000 is set.
    if (copyFlags & 0x400000) {
        // One store: the render changes bits of the word meanwhile (engine/render/TrackRouting.h).
        if (copyFlags & 0x1000)
            RenderStore(to->si_StripGroup.sg_Kind, LoadBusFlags(from));
        else if (copyFlags & 0x2000)
            RenderStore(to->si_StripGroup.sg_Kind, LoadBusFlags(from) & ~0x178u);
        else if (!(copyFlags & 0x1000000))
            to->si_Flags &= ~0x100u;
    }
}

} // namespace

void CopyTrackSettings(ProjektInfo* pi, SampleInfo* to, SampleInfo* from, uint32_t copyFlags) {
    if (!to || !from || to == from) return;
    // The path below frees and overwrites the block in place, which a running render could be
    // reading; during playback the swapping copy does the work instead.
    if (PlaybackRunning) {
        CopyTrackBlockWhilePlaying(pi, to, from, copyFlags);
        CopyTrackWords(to, from, copyFlags);
        return;
    }
    if (copyFlags == 0x800000) {
        // The destination keeps its settings; its own chains go before the copies come.
        ReleaseTrackEffectChains(to);
    } else {
        // The copy replaces the destination's block and with it what that block owned.
        FreeTrackRtResources(to, 0);
        // For a moment this block holds the source's pointers. The reset must follow directly,
        // before anything can free or use them through the destination.
        to->si_Rt = from->si_Rt;
        ResetTrackRtBlockCopy(pi, &to->si_Rt, (copyFlags & 0x40000) ? 1 : 0);
        // The destination may be playing: its new order and equalizer go out whole.
        SetTrackEffectOrder(&to->si_Rt, nullptr);
        PublishTrackEq(pi, &to->si_Rt);
    }
    TrackRtBlock& d = to->si_Rt;
    // In a whole copy the plug-in pointers are null here, so nothing is lost by assigning. The
    // chains-only value 0x800000 lacks this bit and the sends bit, so the destination keeps both.
    if (copyFlags & 0x20000) {
        void* const source[3] = {from->si_Rt.tr_PreGraph, from->si_Rt.tr_PostGraph, from->si_Rt.tr_VstTable};
        void* made[3] = {nullptr, nullptr, nullptr};
        svc::plugins::CloneOwnerPlugins(source, made, copyFlags);
        d.tr_PreGraph = made[0];
        d.tr_PostGraph = made[1];
        d.tr_VstTable = made[2];
    }
    if (copyFlags & 0x80000) IntTableClone(&d.tr_Sends, from->si_Rt.tr_Sends);
    // The instrument goes with the plug-ins it shares.
    if (copyFlags != 0x800000) {
        // tr_Instrument came over with the block copy, so it is reset when the plug-ins are not
        // taken along; the routes then stay null from the clearing.
        if (copyFlags & 0x20000) IntTableClone(&d.tr_Routes, from->si_Rt.tr_Routes);
        else d.tr_Instrument = 0;
    }
    // Runs for each combination of flags; whichever branch was taken above, the destination's old
    // chains are gone.
    RebuildChains(to, from, copyFlags);
    CopyTrackWords(to, from, copyFlags);
}

// Releases what the block owns, while the SampleInfo stays with its caller. type is passed on to
// the plug-in release and affects nothing else here.
void FreeTrackRtResources(SampleInfo* si, int32_t type) {
    if (!si) return;
    TrackRtBlock& b = si->si_Rt;
    FreeEchoLine(&b.tr_Echo, &b.tr_Reverb);
    FreeDistortionTable(&b.tr_Dynamics);
    svc::plugins::FreeOwnerPlugins(&b.tr_PreGraph, &b.tr_PostGraph, &b.tr_VstTable, type);
    IntTableFree(&b.tr_Sends);
    IntTableFree(&b.tr_Routes);
    RetireTrackSets(&b);
    if (b.tr_Chains) ReleaseTrackEffectChains(si);
}

// Visits each play list entry of each track; entries for which PeekObjectDspSettings returns null
// are passed over.
void ResetObjectEqStates(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (EqBlock* eq = PeekObjectDspSettings(FromNode<PlayListEntry>(n))) TrackChainClearEqHistories(eq);
}

void ClearTrackEqHistories(TrackRtBlock* b) {
    if (!b) return;
    // Covers the four-band equalizer; the loop after it covers the word-based one. For state 0 it
    // zeroes words 198 to 205, and the coefficients in 192 to 197 stay.
    TrackChainClearEqHistories(&b->tr_Equalizer);
    // The eight filter states of the track equalizer: words 6..13 of each are its history.
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t k = 6; k < 14; ++k) b->tr_TrackEqualizer[192 + 15 * s + k] = 0;
}

namespace {

// A negative buffer setting counts as 0, so block sizes derived from it cannot go negative.
int32_t TrackChainStudioFrames() { return std::max(PlaySettings.StudioBuffer, 0); }
// Bytes of a stereo frame: two floats or two 16-bit samples.
int32_t MixBytesPerFrame() { return FloatEngine() ? 8 : 4; }
int32_t RateOf(ProjektInfo* pi) { return pi ? pi->pi_Rate : 0; }

} // namespace

void FillMasterPlaySettings(AudioEffectPlaySettings* s, ProjektInfo* pi) {
    if (!s) return;
    s->Flags = kPlayPull;
    s->MaximumBlock = TrackChainStudioFrames() * MixBytesPerFrame();
    // Sizes are in bytes. A studio buffer of 1000 frames in float gives a maximum of 8000 and a
    // minimum of 1600; below 500 frames the minimum is 0.
    s->MinimumBlock = TrackChainStudioFrames() >= 500 ? 200 * MixBytesPerFrame() : 0;
    s->SampleRate = RateOf(pi);
}

void FillTrackPlaySettings(AudioEffectPlaySettings* s, ProjektInfo* pi) {
    if (!s) return;
    s->Flags = kPlayAsyncFifo;
    // The largest block is known, so the effect's fifo is made at its start and the blocks
    // themselves allocate nothing.
    s->MaximumBlock = TrackChainStudioFrames() * MixBytesPerFrame();
    s->MinimumBlock = -1;
    s->SampleRate = RateOf(pi);
}

// Differs from the master settings just in the minimum, which is 0 for any buffer size.
void FillObjectPlaySettings(AudioEffectPlaySettings* s, ProjektInfo* pi) {
    if (!s) return;
    s->Flags = kPlayPull;
    s->MaximumBlock = TrackChainStudioFrames() * MixBytesPerFrame();
    s->MinimumBlock = 0;
    s->SampleRate = RateOf(pi);
}

// factor is 16.16 fixed point, so 65536 leaves samples unchanged. A sample of 20000 with 131072
// gives 40000, is limited to 32767 and adds one to clips.working. step is the distance in samples:
// 2 reaches one channel of interleaved stereo.
void ApplyGain16(int16_t* samples, int32_t count, int32_t factor, int32_t step) {
    if (!samples || count <= 0) return;
    MixClipCounters& clips = ThreadClipCounters();
    for (int32_t i = 0; i < count; ++i) {
        int16_t& x = samples[int64_t(i) * step];
        // The product is formed in 64 bits because a large factor would overflow 32. The shift
        // rounds down, so -1 at half gain stays -1.
        const int64_t y = (int64_t(x) * factor) >> 16;
        if (y > 32767 || y < -32768) ++clips.working;
        x = int16_t(std::clamp<int64_t>(y, -32768, 32767));
    }
}

// Unlike the 16-bit version this neither limits nor counts clips; values beyond 1.0 pass on
// unchanged.
void ApplyGainFloat(float* samples, int32_t count, float factor, int32_t step) {
    if (!samples || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) samples[int64_t(i) * step] *= factor;
}

// amount is a fraction of 32768 and is limited to the 16-bit range. With 16384, left 10000 and
// right 20000 become 20000 and 25000. Overshoots are limited and counted for each side separately.
void CrossFeed16(int16_t* samples, int32_t frames, int32_t amount, int32_t step) {
    if (!samples || frames <= 0) return;
    MixClipCounters& clips = ThreadClipCounters();
    const int64_t b = std::clamp(amount, -32768, 32767);
    auto saturate = [](int64_t v, int32_t& counter) {
        if (v > 32767 || v < -32768) ++counter;
        return int16_t(std::clamp<int64_t>(v, -32768, 32767));
    };
    for (int32_t i = 0; i < frames; ++i) {
        int16_t* f = samples + int64_t(i) * step;
        // Both samples are read before either is written; otherwise the right side would be fed
        // with the already mixed left.
        const int64_t left = f[0], right = f[1];
        f[0] = saturate(left + ((right * b) >> 15), clips.left);
        f[1] = saturate(right + ((left * b) >> 15), clips.right);
    }
}

void CrossFeedFloat(float* samples, int32_t frames, float percent, int32_t step) {
    if (!samples || frames <= 0) return;
    const float e = percent * 0.01f;
    for (int32_t i = 0; i < frames; ++i) {
        float* f = samples + int64_t(i) * step;
        // The original left is kept because f[0] is overwritten before the right side needs it.
        // With 50 percent, 0.2 and 0.4 become 0.4 and 0.5.
        const float left = f[0];
        f[0] = left + e * f[1];
        f[1] = f[1] + e * left;
    }
}

// strideBytes is given for 16-bit samples and doubled for float: a stereo stride of 4 steps 8
// bytes there. channel counts samples within the frame, so channel 1 starts at byte 2 or byte 4.
void ZeroChannel(void* buffer, int32_t channel, int32_t frames, int32_t strideBytes) {
    if (!buffer || frames <= 0) return;
    auto* p = static_cast<uint8_t*>(buffer);
    if (MixFormat() == kMix16) {
        p += 2 * channel;
        for (int32_t i = 0; i < frames; ++i, p += strideBytes) std::memset(p, 0, 2);
    } else {
        p += 4 * channel;
        for (int32_t i = 0; i < frames; ++i, p += 2 * strideBytes) std::memset(p, 0, 4);
    }
}

// The peaks passed in are the starting values and can only rise, so a caller can run several
// blocks into one reading. gapBytes is the space between stereo pairs in 16-bit terms and is
// doubled for float.
void StereoPeaks(const void* buffer, int32_t frames, int32_t* leftPeak, int32_t* rightPeak, int32_t gapBytes) {
    if (!buffer || frames <= 0 || !leftPeak || !rightPeak) return;
    auto* p = static_cast<const uint8_t*>(buffer);
    if (MixFormat() == kMix16) {
        for (int32_t i = 0; i < frames; ++i, p += 4 + gapBytes) {
            int16_t s[2];
            std::memcpy(s, p, 4);
            // The magnitude of -32768 would be 32768, one above the largest 16-bit value, so it is
            // reported as 32767.
            const int32_t l = s[0] == -32768 ? 32767 : std::abs(int32_t(s[0]));
            const int32_t r = s[1] == -32768 ? 32767 : std::abs(int32_t(s[1]));
            *leftPeak = std::max(*leftPeak, l);
            *rightPeak = std::max(*rightPeak, r);
        }
        return;
    }
    if (frames < 2) return;
    // The earlier peaks are brought to the float scale for comparison, 16384 becoming 0.5, and
    // scaled back at the end. Float peaks are not limited: a sample of 1.5 is reported as 49152.
    float l = float(*leftPeak) / 32768.0f, r = float(*rightPeak) / 32768.0f;
    for (int32_t i = 0; i < frames; ++i, p += 8 + 2 * gapBytes) {
        float s[2];
        std::memcpy(s, p, 8);
        l = std::max(l, std::fabs(s[0]));
        r = std::max(r, std::fabs(s[1]));
    }
    *leftPeak = int32_t(l * 32768.0f);
    *rightPeak = int32_t(r * 32768.0f);
}
