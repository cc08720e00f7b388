/*
 * Builds whole sets of effect order or equalizer values on the main thread and swaps them into a
 * pointer the render reads. A published set is not written again: each change makes a new one, and
 * the replaced set goes to RtRetire, which frees it once no render buffer can still hold it. The
 * Played functions read through the per-buffer latch, so a buffer normally keeps the set it first
 * saw.
 */
#include "core/RtTrackSets.h"

#include <cstring>
#include <new>

#include "core/RtRetire.h"

namespace {

uint32_t g_EqSerial = 0;  // main thread only

// A block's pointer field as the latch's slot (a pointer the render only reads).
template <class T>
void* const* SlotOf(const T* const* field) {
    return reinterpret_cast<void* const*>(static_cast<const void*>(field));
}

void ReleaseOrder(void* p) { delete static_cast<TrackOrderSet*>(p); }
void ReleaseEq(void* p) { delete static_cast<TrackEqSet*>(p); }

template <class T>
void Swap(const T** slot, const T* next, void (*release)(void*)) {
    // The exchange must come before the retire: a buffer that begins later can then only find the
    // new pointer, and Passed waits for the earlier ones.
    const T* old = __atomic_exchange_n(slot, next, __ATOMIC_SEQ_CST);
    if (old) RtRetire(const_cast<T*>(old), release);
}

}  // namespace

void SetTrackEffectOrder(TrackRtBlock* block, const uint8_t* codes) {
    if (!block) return;
    auto* set = new (std::nothrow) TrackOrderSet{};
    // Null publishes the block's own bytes again; the pointer comparisons below then skip copying
    // the array onto itself.
    if (!codes) codes = block->tr_EffectOrder;
    if (set) {
        std::memcpy(set->tos_Codes, codes, kEffectOrderBytes);
        // The last byte is forced to zero, so a reader finds an end after at most 19 codes.
        set->tos_Codes[kEffectOrderBytes - 1] = 0;
        // Published before the block's bytes change, so the render never reads them mid-write.
        Swap(&block->tr_PlayOrder, static_cast<const TrackOrderSet*>(set), ReleaseOrder);
        if (codes != block->tr_EffectOrder) std::memcpy(block->tr_EffectOrder, set->tos_Codes, kEffectOrderBytes);
    } else if (codes != block->tr_EffectOrder) {
        std::memcpy(block->tr_EffectOrder, codes, kEffectOrderBytes);
    }
    block->tr_EffectOrder[kEffectOrderBytes - 1] = 0;
}

namespace {

TrackEqSet* MakeEqSet(const EqBand* bands, float outputGainDb, const EqBandFilter* designed, uint32_t flags) {
    if (!bands || !designed) return nullptr;
    auto* set = new (std::nothrow) TrackEqSet{};
    if (!set) return nullptr;
    // Serial 0 stands for no set taken, so the wrap skips it: after 4294967295 the first increment
    // gives 0 and the second gives 1.
    set->tes_Serial = ++g_EqSerial ? g_EqSerial : ++g_EqSerial;
    set->tes_Flags = flags;
    std::memcpy(set->tes_Bands, bands, sizeof set->tes_Bands);
    set->tes_OutputGainDb = outputGainDb;
    for (int32_t i = 0; i < 4; ++i) {
        const EqBandFilter& f = designed[i];
        // Only the coefficients travel in a set; the histories stay with the filters that run, so
        // a new design does not reset them.
        const float w[6] = {f.eq_InGain, f.eq_Unused1, f.eq_A, f.eq_B, f.eq_SumWeight, f.eq_DiffWeight};
        std::memcpy(set->tes_Coefficients[i], w, sizeof w);
    }
    return set;
}

}  // namespace

void PublishTrackEqSet(TrackRtBlock* block, const EqBand* bands, float outputGainDb, const EqBandFilter* designed) {
    if (!block) return;
    if (TrackEqSet* set = MakeEqSet(bands, outputGainDb, designed, 0))
        Swap(&block->tr_PlayEq, static_cast<const TrackEqSet*>(set), ReleaseEq);
}

bool PublishEqSet(EqPlayback* playback, const EqBand* bands, float outputGainDb, const EqBandFilter* designed,
                  uint32_t flags) {
    if (!playback) return false;
    TrackEqSet* set = MakeEqSet(bands, outputGainDb, designed, flags);
    // On false nothing was swapped, and the set published before stays in place.
    if (!set) return false;
    Swap(&playback->epb_Set, static_cast<const TrackEqSet*>(set), ReleaseEq);
    return true;
}

void RenewEqSet(EqPlayback* playback, uint32_t flags) {
    const TrackEqSet* current = playback ? playback->epb_Set : nullptr;
    if (!current) return;
    // The flags change on a copy, because the render may be reading the current set. Without a
    // current set there is nothing to renew.
    auto* set = new (std::nothrow) TrackEqSet(*current);
    if (!set) return;
    set->tes_Serial = ++g_EqSerial ? g_EqSerial : ++g_EqSerial;
    set->tes_Flags = flags;
    Swap(&playback->epb_Set, static_cast<const TrackEqSet*>(set), ReleaseEq);
}

void DropEqSet(EqPlayback* playback) {
    if (!playback) return;
    Swap(&playback->epb_Set, static_cast<const TrackEqSet*>(nullptr), ReleaseEq);
    // The next set's render takes the block's histories over again.
    playback->epb_Taken = 0;
}

void DropTrackEqSet(TrackRtBlock* block) {
    if (block) Swap(&block->tr_PlayEq, static_cast<const TrackEqSet*>(nullptr), ReleaseEq);
}

void RetireTrackSets(TrackRtBlock* block) {
    if (!block) return;
    // With the pointers null, readers fall back to the block's own order bytes and find no
    // equalizer set.
    Swap(&block->tr_PlayOrder, static_cast<const TrackOrderSet*>(nullptr), ReleaseOrder);
    DropTrackEqSet(block);
}

// For a block copied by value: its pointers still name sets the original owns, so they are cleared
// without retiring. Retiring them here would free the same sets twice.
void ForgetTrackSets(TrackRtBlock* copy) {
    if (!copy) return;
    copy->tr_PlayOrder = nullptr;
    copy->tr_PlayEq = nullptr;
    copy->tr_EqTaken = 0;
}

// The result is for use within the current render buffer; the set behind it may be freed after
// that.
const uint8_t* PlayedEffectOrder(const TrackRtBlock& block) {
    const auto* set = static_cast<const TrackOrderSet*>(RtLatchedPointer(SlotOf(&block.tr_PlayOrder)));
    return set ? set->tos_Codes : block.tr_EffectOrder;
}

const TrackEqSet* PlayedEqSet(const TrackRtBlock& block) {
    return static_cast<const TrackEqSet*>(RtLatchedPointer(SlotOf(&block.tr_PlayEq)));
}

const TrackEqSet* PlayedEqSet(const EqPlayback& playback) {
    return static_cast<const TrackEqSet*>(RtLatchedPointer(SlotOf(&playback.epb_Set)));
}
