/*
 * Copies one track's settings, sends, plug-ins and effect chains over another track's block while
 * the render may be reading the destination. Plain values go across as single 32-bit stores, and
 * the equalizer, the effect order and the dynamics are then handed over by their own calls.
 * Pointers are replaced by atomic exchange or store, and what they pointed to is retired so that a
 * buffer already using it can finish. CopyTrackBlockWhilePlaying picks the parts from copyFlags;
 * the chains are swapped in each case and come last.
 */
#include "engine/render/TrackBlockCopy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectChunks.h"
#include "AudioEffects/ProjectChains.h"
#include "core/IntTable.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "core/SampleInfo.h"
#include "core/services/PluginsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/TrackChain.h"
#include "core/RenderWords.h"

namespace {

// The bits travel through memcpy, so float and integer fields alike go out as one 32-bit store; a
// type of another size does not compile.
template <typename T>
void Word(T* at, T value) {
    static_assert(sizeof(T) == 4);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    RenderStore(*(reinterpret_cast<uint32_t*>(at)), bits);
}

// A record of 32-bit words, word by word.
template <typename R>
void Words(R* to, const R* from) {
    // A size that is not a multiple of four would leave tail bytes uncopied, so it is refused at
    // compile time.
    static_assert(sizeof(R) % 4 == 0);
    const auto* s = reinterpret_cast<const uint32_t*>(from);
    auto* d = reinterpret_cast<uint32_t*>(to);
    for (size_t i = 0; i < sizeof(R) / 4; ++i) RenderStore(*(d + i), s[i]);
}

// Each hand-over call comes after the words it concerns: PublishTrackEq after the bands and the
// output gain, UpdateDynamicsCoefficients after the dynamics settings. Called earlier, they would
// work from the destination's previous values.
void TrackBlockCopySettings(ProjektInfo* pi, TrackRtBlock& d, const TrackRtBlock& s) {
    Word(&d.tr_Flags, s.tr_Flags);
    Words(&d.tr_Words, &s.tr_Words);
    Words(&d.tr_MixValues, &s.tr_MixValues);
    Words(&d.tr_Latency, &s.tr_Latency);
    Word(&d.tr_ChannelMode, s.tr_ChannelMode);
    Word(&d.tr_PanLawAmount, s.tr_PanLawAmount);
    Word(&d.tr_CrossFeed, s.tr_CrossFeed);
    Word(&d.tr_MixFlags, s.tr_MixFlags);
    Words(&d.tr_TrackEqualizer, &s.tr_TrackEqualizer);
    Words(&d.tr_Equalizer.eq_Bands, &s.tr_Equalizer.eq_Bands);
    Word(&d.tr_Equalizer.eq_OutputGainDb, s.tr_Equalizer.eq_OutputGainDb);
    PublishTrackEq(pi, &d);
    SetTrackEffectOrder(&d, s.tr_EffectOrder);

    DynamicsRecord& dy = d.tr_Dynamics;
    const DynamicsRecord& sy = s.tr_Dynamics;
    Word(&dy.attackMs, sy.attackMs);
    Word(&dy.releaseMs, sy.releaseMs);
    Word(&dy.thresholdDb, sy.thresholdDb);
    Word(&dy.ratio, sy.ratio);
    Word(&dy.gateDb, sy.gateDb);
    Word(&dy.distortionOn, sy.distortionOn);
    Word(&dy.distortionAmount, sy.distortionAmount);
    Word(&dy.type, sy.type);
    Word(&dy.outputGainDb, sy.outputGainDb);
    Word(&dy.meterFlags, sy.meterFlags);
    UpdateDynamicsCoefficients(&dy);

    // el_Buffer and el_BufferBytes are left out on purpose: they describe memory that belongs to
    // the destination. With 48000 bytes here and 96000 at the source, el_DelaySamples becomes 0.
    EchoLine& de = d.tr_Echo;
    const EchoLine& se = s.tr_Echo;
    Word(&de.el_DelayMs, se.el_DelayMs);
    Word(&de.el_Feedback, se.el_Feedback);
    Word(&de.el_Mode, se.el_Mode);
    Word(&de.el_Wet, se.el_Wet);
    Word(&de.el_Dry, se.el_Dry);
    Word(&de.el_Flags, se.el_Flags);
    // The line is the destination's: a delay it cannot hold rests until playback starts anew.
    Word(&de.el_DelaySamples, se.el_BufferBytes <= de.el_BufferBytes ? se.el_DelaySamples : 0);
    // As with the echo, ep_Buffer and ep_TotalLength stay the destination's own.
    EchoParams& dr = d.tr_Reverb;
    const EchoParams& sr = s.tr_Reverb;
    Word(&dr.ep_BaseDelay, sr.ep_BaseDelay);
    Word(&dr.ep_ReverbTime, sr.ep_ReverbTime);
    Word(&dr.ep_CrossMix, sr.ep_CrossMix);
    Word(&dr.ep_Damping, sr.ep_Damping);
    Word(&dr.ep_AllPassGain, sr.ep_AllPassGain);
}

// Without copy, or when the clone fails, the new table is null and the destination ends up with no
// sends.
void Sends(TrackRtBlock& d, const TrackRtBlock& s, bool copy) {
    int32_t* table = nullptr;
    if (copy && !IntTableClone(&table, s.tr_Sends)) table = nullptr;
    int32_t* old = __atomic_exchange_n(&d.tr_Sends, table, __ATOMIC_SEQ_CST);
    if (old) IntTableFree(&old);  // retired: a buffer that read it keeps it to its end
}

// The pointers stand in the order FreeOwnerPlugins takes them: pre graph, post graph, VST table.
struct Plugins {
    void* graphs[3];
};
void ReleasePlugins(void* p) {
    auto* old = static_cast<Plugins*>(p);
    svc::plugins::FreeOwnerPlugins(&old->graphs[0], &old->graphs[1], &old->graphs[2], 0);
    delete old;
}

// With copy false the made pointers stay null, so the same exchanges empty the destination. Each
// pointer is exchanged by itself; the three do not change as one unit.
void PluginSwap(TrackRtBlock& d, const TrackRtBlock& s, bool copy, uint32_t copyFlags) {
    void* made[3] = {nullptr, nullptr, nullptr};
    if (copy) {
        void* const source[3] = {s.tr_PreGraph, s.tr_PostGraph, s.tr_VstTable};
        svc::plugins::CloneOwnerPlugins(source, made, copyFlags);
    }
    auto* old = new (std::nothrow) Plugins{};
    if (!old) return;  // no room to keep the old ones until the render is done: both stay
    old->graphs[0] = __atomic_exchange_n(&d.tr_PreGraph, made[0], __ATOMIC_SEQ_CST);
    old->graphs[1] = __atomic_exchange_n(&d.tr_PostGraph, made[1], __ATOMIC_SEQ_CST);
    old->graphs[2] = __atomic_exchange_n(&d.tr_VstTable, made[2], __ATOMIC_SEQ_CST);
    if (old->graphs[0] || old->graphs[1] || old->graphs[2]) RtRetire(old, ReleasePlugins);
    else delete old;
}

// The array travels with its old count because ReleaseEffectChainArray needs both when the retired
// chains are released.
struct Chains {
    CAudioEffect** array;
    int32_t count;
};
void ReleaseChains(void* p) {
    auto* old = static_cast<Chains*>(p);
    ReleaseEffectChainArray(&old->array, &old->count);
    delete old;
}

// The render reads the count before the array, so a new array is never shorter than the count it
// may be read with: fewer chains than before leave empty slots up to the old count.
void ChainSwap(ProjektInfo* pi, SampleInfo* to, const TrackRtBlock& s, uint32_t copyFlags) {
    TrackRtBlock& d = to->si_Rt;
    const int32_t oldCount = d.tr_Chains ? d.tr_ChainCount : 0;
    const int32_t wanted = s.tr_Chains ? std::max(s.tr_ChainCount, 0) : 0;
    // With 3 old chains and 1 wanted, 3 slots are made and slots 1 and 2 stay empty. With 1 old
    // and 3 wanted, a render that still reads count 1 is within the new array.
    const int32_t count = std::max(oldCount, wanted);
    if (count == 0) return;
    auto* old = new (std::nothrow) Chains{reinterpret_cast<CAudioEffect**>(d.tr_Chains), oldCount};
    CAudioEffect** made = AllocEffectChainArray(count);
    // If either allocation is missing, the destination keeps its chains. Deleting old frees just
    // the holder, not the array it points to.
    if (!old || !made) {
        delete old;
        int32_t n = count;
        ReleaseEffectChainArray(&made, &n);
        return;
    }
    AudioEffectPlaySettings settings{};
    FillTrackPlaySettings(&settings, pi);
    const int32_t sampleType = FloatEngine() ? 7 : 6;
    const uint32_t duplicate = (copyFlags & 0x1000) ? 0u : 4u;
    for (int32_t i = 0; i < wanted; ++i) {
        auto* chain = static_cast<CAudioEffect*>(s.tr_Chains[i]);
        // An empty source slot or a failed duplicate leaves a null slot, which RunChain in
        // TrackChain.cpp passes over, so the other chains keep their positions.
        if (!chain || !(made[i] = chain->Duplicate(duplicate))) continue;
        // Started here, so the render does not make their buffers.
        for (CAudioEffect* e = made[i]->FindFirstEffect(0, 128); e; e = made[i]->FindNextEffect(0, 128)) {
            e->GlobalPlayStart(&settings);
            e->SetFormat(4, sampleType);
            e->SetFormat(5, sampleType);
            e->LocalPlayStart();
        }
    }
    // The array must be stored before the count. The other way round, the render could take a
    // larger count and index past the end of the old array.
    __atomic_store_n(&d.tr_Chains, reinterpret_cast<void**>(made), __ATOMIC_SEQ_CST);
    __atomic_store_n(&d.tr_ChainCount, count, __ATOMIC_SEQ_CST);
    if (old->array) {
        DropTrackKeptChainLists(to);
        RtRetire(old, ReleaseChains);
    } else {
        delete old;
    }
}

}  // namespace

// Anything but exactly 0x800000 replaces the whole block: a part whose bit is missing is emptied,
// not kept. So 0x20000 copies the settings, clones the plug-ins and clears the sends.
void CopyTrackBlockWhilePlaying(ProjektInfo* pi, SampleInfo* to, SampleInfo* from, uint32_t copyFlags) {
    if (!to || !from || to == from) return;
    TrackRtBlock& d = to->si_Rt;
    const TrackRtBlock& s = from->si_Rt;
    const bool whole = copyFlags != 0x800000;
    if (whole) TrackBlockCopySettings(pi, d, s);
    if (whole || (copyFlags & 0x80000)) Sends(d, s, (copyFlags & 0x80000) != 0);
    if (whole || (copyFlags & 0x20000)) PluginSwap(d, s, (copyFlags & 0x20000) != 0, copyFlags);
    ChainSwap(pi, to, s, copyFlags);
}
