/*
 * Runs up to four equalizer bands over interleaved 16-bit or float buffers, in place, then applies
 * an output gain. The Publish functions design coefficients on zeroed filters and hand them over
 * as a set; the Run functions take a set's coefficients into the render's filters once, by serial
 * number, and filter with the bands of that same set. Without a published set, and for objects,
 * filtering works directly on the states and bands of the EqBlock. For a section, the block gets
 * its first design through RtRetire, because a buffer already under way may still be reading it.
 */
#include "engine/render/RtEqualizer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "DSP/EffectMeters.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/FastMem.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "engine/render/EffectMeterWindow.h"
#include "engine/render/VipMix.h"
#include "core/RenderWords.h"

// Built on the first call and shared from then on: the meter helpers below write their peaks into
// this one instance.
EffectMeterWindowState& EffectMeterWindow() {
    static EffectMeterWindowState state;
    return state;
}

namespace {

constexpr int32_t kStride = 2;  // interleaved stereo: one frame to the next

// One channel's history words of a band state: 6/7 and 10/11 left, 8/9 and 12/13 right.
struct History {
    float& h1;  // word 6 or 8
    float& h2;  // word 7 or 9
    float& o1;  // word 10 or 12
    float& o2;  // word 11 or 13
};
// Returns references, so what a kernel assigns at its end lands in the filter state and carries
// over to the next buffer. A channel other than 0 gets the right-hand words.
History HistoryOf(EqBandFilter& f, int32_t channel) {
    if (channel == 0) return {f.eq_XL1, f.eq_XL2, f.eq_YL1, f.eq_YL2};
    return {f.eq_XR1, f.eq_XR2, f.eq_YR1, f.eq_YR2};
}

// Values too small to matter would slow the recursion down as denormals.
float FlushTiny(float v) {
    // Tests the exponent bits instead of the value: zero and denormals have exponent 0 and become
    // 0.0, while infinities and NaN have 255 and pass through.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return ((bits >> 23) & 0xFF) < 80 ? 0.0f : v;  // below 2^-47
}
// Used on the value fed back into the shelf recursion, not on the sample written out. A NaN fails
// the comparison and is returned as it is.
float FlushOutput(float v) { return std::fabs(v) <= 1e-30f ? 0.0f : v; }

// Sample access in either format. 16-bit stores saturate; `round` picks nearest over truncation
// and the return value says whether the value was outside the 16-bit range.
inline float Load(const float* p) { return *p; }
inline float Load(const int16_t* p) { return float(*p); }
inline bool Store(float* p, float v, bool) {
    *p = v;
    return false;
}
inline bool Store(int16_t* p, float v, bool round) {
    // The limits are tested before the conversion, since converting a float outside the integer's
    // range is undefined. Exactly 32767.0 is stored without counting as a clip, 32767.4 is stored
    // as 32767 and reported. Within range 2.7 becomes 3 with rounding and 2 without.
    if (v >= 32767.0f) {
        *p = 32767;
        return v > 32767.0f;
    }
    if (v <= -32768.0f) {
        *p = -32768;
        return v < -32768.0f;
    }
    *p = int16_t(round ? std::lrintf(v) : int32_t(v));
    return false;
}

// Returns a reference into the calling thread's counters, so callers add to it directly.
int32_t& ChannelClip(int32_t channel) {
    MixClipCounters& c = ThreadClipCounters();
    return channel == 0 ? c.left : c.right;
}

// The recursion shapes of RunKernel; RunEqBlock picks one from the band type.
enum Kernel { kShelfA, kShelfB, kBiquad, kPeak };

template <typename S>
void RunKernel(Kernel kind, EqBandFilter& f, S* buffer, int32_t frames, int32_t channels) {
    // What a coefficient word means depends on the kernel, so the field names don't hold
    // throughout: eq_Unused1 is the feedback factor of both shelves and a feed-forward factor of
    // the biquad, whose feedback factors are eq_SumWeight and eq_DiffWeight.
    const float c0 = f.eq_InGain, c1 = f.eq_Unused1, c2 = f.eq_A, c3 = f.eq_B, c4 = f.eq_SumWeight,
                c5 = f.eq_DiffWeight;
    const int32_t lanes = channels == 2 ? 2 : 1;
    // One channel is run over the whole buffer before the other, each with its own histories. With
    // channels other than 2, just the even samples are filtered, using the left histories.
    for (int32_t ch = 0; ch < lanes; ++ch) {
        History h = HistoryOf(f, ch);
        S* p = buffer + ch;
        switch (kind) {
        case kShelfA:
        case kShelfB: {
            // Being first order, the shelf needs one past input (after the c0 gain) and one past
            // output.
            float u1 = FlushTiny(h.h1), y1 = FlushTiny(h.o1);
            float a, b;  // y = a·u + b·u1 − c1·y1
            if (kind == kShelfA) {
                // Raises the low end by 1 + c2 and leaves the top alone. With c1 = -0.5 and c2 =
                // 1, t is 0.25, a 1.25 and b -0.25: a constant signal gains (a + b) / (1 + c1) =
                // 2, an alternating one (a - b) / (1 - c1) = 1.
                const float t = (c1 + 1.0f) * c2 / 2.0f;
                a = 1.0f + t;
                b = c1 + t;
            } else {
                // The mirror image, raising the high end by 1 + c2. With c1 = -0.5 and c2 = 1, a
                // is 1.75 and b -1.25: a constant signal gains 0.5 / 0.5 = 1, an alternating one 3
                // / 1.5 = 2.
                a = c2 * (1.0f - c1) / 2.0f + 1.0f;
                b = c1 + c2 * (c1 - 1.0f) / 2.0f;
            }
            for (int32_t i = 0; i < frames; ++i, p += kStride) {
                const float u = c0 * Load(p);
                const float y = a * u + b * u1 - c1 * y1;
                u1 = u;
                y1 = FlushOutput(y);
                Store(p, y, false);
            }
            h.h1 = u1;
            h.o1 = y1;
            // No second past input exists here; the word is zeroed so that a kernel which does
            // read it, should the band change type, finds silence in place of an old value.
            h.h2 = 0.0f;
            break;
        }
        case kBiquad: {
            // One pair of past w values serves both the feedback and the output sum, so the o1 and
            // o2 words are left alone.
            float w1 = FlushTiny(h.h1), w2 = FlushTiny(h.h2);
            for (int32_t i = 0; i < frames; ++i, p += kStride) {
                const float w = Load(p) - f.eq_SumWeight * w1 - f.eq_DiffWeight * w2;
                const float y = c0 * w + c1 * w1 + c2 * w2;
                // The older value moves first; the other way round w2 would receive the new w and
                // the delay would be lost.
                w2 = w1;
                w1 = w;
                Store(p, y, false);
            }
            h.h1 = w1;
            h.h2 = w2;
            break;
        }
        case kPeak: {
            float f1 = FlushTiny(h.h1), f2 = FlushTiny(h.h2), a1 = FlushTiny(h.o1), a2 = FlushTiny(h.o2);
            int32_t clipped = 0;
            for (int32_t i = 0; i < frames; ++i, p += kStride) {
                const float x = c0 * Load(p);
                // A second-order all-pass of x: same level, phase turning with frequency. At both
                // ends of the spectrum a equals x and the output below is 2 * c4 * x; at the
                // band's centre a equals -x and it is 2 * c5 * x. So c4 = 0.5 with c5 = 1 leaves
                // the ends alone and doubles the centre.
                const float a = c2 * x + c3 * f1 + f2 - c3 * a1 - c2 * a2;
                f2 = f1;
                f1 = x;
                a2 = a1;
                a1 = a;
                // This kernel rounds to nearest and counts clipped samples; the shelves and the
                // biquad truncate, and drop the result of Store.
                clipped += Store(p, (x + a) * c4 + (x - a) * c5, true) ? 1 : 0;
            }
            h.h1 = f1;
            h.h2 = f2;
            h.o1 = a1;
            h.o2 = a2;
            // Added once after the loop. A run with a single lane has ch 0 and so counts on the
            // left.
            if (clipped) ChannelClip(ch) += clipped;
            break;
        }
        }
    }
}

// The two overloads let RunEqBlock stay one template: the sample type selects the pair routine,
// which takes two peak bands in one call.
inline void PairKernel(EqBandFilter* a, EqBandFilter* b, float* buffer, int32_t frames) {
    EqPairFloat(a, b, buffer, frames, 2, kStride);
}
inline void PairKernel(EqBandFilter* a, EqBandFilter* b, int16_t* buffer, int32_t frames) {
    EqPair16(a, b, buffer, frames, 2, kStride);
}

// 16.16 fixed point on 16-bit samples, factor / 65535 on float.
void ScaleSamples(int16_t* p, int32_t count, int32_t step, int32_t factor, int32_t& clipCounter) {
    for (int32_t i = 0; i < count; ++i, p += step) {
        // The product needs 64 bits, as 32767 times a factor of about 65535 is already at the edge
        // of 32 and a boost goes past it. After the shift the largest possible magnitude is 2^30,
        // so the narrowing loses nothing. The shift rounds towards minus infinity.
        const int32_t v = int32_t((int64_t(*p) * factor) >> 16);
        if (v > 32767 || v < -32768) {
            *p = v > 0 ? 32767 : -32768;
            ++clipCounter;
        } else {
            *p = int16_t(v);
        }
    }
}
void ScaleSamples(float* p, int32_t count, int32_t step, int32_t factor, int32_t&) {
    // Float samples may exceed full scale, so nothing is saturated and the counter parameter stays
    // unused.
    const float k = float(factor) / 65535.0f;
    for (int32_t i = 0; i < count; ++i, p += step) *p *= k;
}

template <typename S>
void ApplyOutputGain(S* buffer, int32_t frames, int32_t channels, float gainDb) {
    // Gains within 0.0001 dB of zero leave the samples bit for bit as they were. The test is
    // negated so that a NaN gain returns here too.
    if (!(std::fabs(gainDb) > 0.0001f)) return;
    // +6 dB gives 1.99526 * 65535.1, cut to 130759; a 16-bit sample of 10000 then becomes 10000 *
    // 130759 >> 16 = 19952.
    const int32_t factor = int32_t(std::pow(10.0, double(gainDb) * 0.05) * 65535.1);
    if (channels == 2) {
        ScaleSamples(buffer, frames, kStride, factor, ThreadClipCounters().left);
        ScaleSamples(buffer + 1, frames, kStride, factor, ThreadClipCounters().right);
    } else {
        // A single lane counts its clips in the working counter, unlike the peak kernel, which
        // uses the left one.
        ScaleSamples(buffer, frames, kStride, factor, ThreadClipCounters().working);
    }
}

template <typename S>
void RunEqBlock(EqBandFilter* states, const EqBand* bands, int32_t n, S* buffer, int32_t frames, int32_t channels,
                float outputGainDb) {
    if (!states || !bands || !buffer || frames < 1) return;
    // Four is the size of the peaks array below. A count of zero or less runs no band, but the
    // output gain still applies.
    if (n > 4) n = 4;
    // The pair routines are used on stereo alone; for anything else the peak bands go through
    // RunKernel one at a time.
    const bool paired = WidePathsOn() && frames > 2 && channels == 2;
    EqBandFilter* peaks[4];
    int32_t peakCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = bands[i].eb_Type;
        // Types 4 and 5 run whatever their gain. Other bands at exactly 0 dB are skipped, which
        // also leaves their histories standing as they were.
        if (type == 4 || type == 5) {
            RunKernel(kBiquad, states[i], buffer, frames, channels);
        } else if (bands[i].eb_GainDb != 0.0f) {
            if (type == 1) RunKernel(kShelfA, states[i], buffer, frames, channels);
            else if (type == 2) RunKernel(kShelfB, states[i], buffer, frames, channels);
            else if (paired) peaks[peakCount++] = &states[i];
            else RunKernel(kPeak, states[i], buffer, frames, channels);
        }
    }
    // When pairing is on, the peaks collected above run after the other bands, whatever their
    // place in the list. Of three peaks, 0 and 1 go as a pair, k stops at 2 and the last runs
    // alone.
    int32_t k = 0;
    for (; k + 1 < peakCount; k += 2) PairKernel(peaks[k], peaks[k + 1], buffer, frames);
    if (k < peakCount) RunKernel(kPeak, *peaks[k], buffer, frames, channels);
    ApplyOutputGain(buffer, frames, channels, outputGainDb);
}

void MeterInput(const EqBlock& b, const int16_t* buffer, int32_t frames, int32_t mode) {
    // Both the open window and the block's own meter flag are needed. The count is frames * 2, the
    // whole interleaved buffer, whatever the channel count.
    if (EffectMeterWindowOpen() && (EqBlockFlags(b) & kEqFlagMeters))
        MeterPeak16(&EffectMeterWindow().input, buffer, frames * 2, mode);
}
void MeterInput(const EqBlock& b, const float* buffer, int32_t frames, int32_t mode) {
    if (EffectMeterWindowOpen() && (EqBlockFlags(b) & kEqFlagMeters))
        MeterPeakFloat(&EffectMeterWindow().input, buffer, frames * 2, mode);
}
void MeterOutput(const EqBlock& b, const int16_t* buffer, int32_t frames, int32_t mode) {
    if (EffectMeterWindowOpen() && (EqBlockFlags(b) & kEqFlagMeters))
        MeterPeak16(&EffectMeterWindow().output, buffer, frames * 2, mode);
}
void MeterOutput(const EqBlock& b, const float* buffer, int32_t frames, int32_t mode) {
    if (EffectMeterWindowOpen() && (EqBlockFlags(b) & kEqFlagMeters))
        MeterPeakFloat(&EffectMeterWindow().output, buffer, frames * 2, mode);
}

template <typename S>
void RunHostEq(EqBlock& b, S* buffer, int32_t frames, int32_t channels, int32_t before, int32_t after) {
    if (!buffer || frames < 1) return;
    // Filters with the states inside the block itself. The output meter reads after RunEqBlock and
    // so includes the output gain; before and after are the modes passed to the two meters.
    MeterInput(b, buffer, frames, before);
    RunEqBlock(b.eq_States, b.eq_Bands, 4, buffer, frames, channels, b.eq_OutputGainDb);
    MeterOutput(b, buffer, frames, after);
}

// The object's settings pointer is taken once per call, and the caller works on that one result
// for the whole buffer. Null means the object has no equalizer, and its buffer stays untouched.
EqBlock* LoadBlock(PlayListEntry* object) { return RenderTake(object->ple_DspSettings); }

}  // namespace

void RunEqBlock16(EqBandFilter* states, const EqBand* bands, int32_t n, int16_t* buffer, int32_t frames,
                  int32_t channels, float outputGainDb) {
    RunEqBlock(states, bands, n, buffer, frames, channels, outputGainDb);
}

void RunEqBlockFloat(EqBandFilter* states, const EqBand* bands, int32_t n, float* buffer, int32_t frames,
                     int32_t channels, float outputGainDb) {
    RunEqBlock(states, bands, n, buffer, frames, channels, outputGainDb);
}

namespace {

// A published set's coefficients into the filters the first time a buffer meets it (the filters
// keep their histories unless the set clears them).
void TakeEqSet(EqBandFilter* filters, uint32_t* taken, const TrackEqSet& set) {
    // The serial test makes taking a set a one-time step; later buffers with the same set go
    // straight on to filtering.
    if (*taken == set.tes_Serial) return;
    for (int32_t i = 0; i < 4; ++i) {
        EqBandFilter& f = filters[i];
        const float* w = set.tes_Coefficients[i];
        // The word order must match c0 to c5 in RunKernel.
        f.eq_InGain = w[0], f.eq_Unused1 = w[1], f.eq_A = w[2], f.eq_B = w[3], f.eq_SumWeight = w[4],
        f.eq_DiffWeight = w[5];
        // Happens once per set thanks to the test above; done on each buffer it would cut off the
        // filters' memory at every buffer start.
        if (set.tes_Flags & kEqSetClearHistories) {
            f.eq_XL1 = f.eq_XL2 = f.eq_XR1 = f.eq_XR2 = 0.0f;
            f.eq_YL1 = f.eq_YL2 = f.eq_YR1 = f.eq_YR2 = 0.0f;
        }
    }
    *taken = set.tes_Serial;
}

// A published set plays its own bands and gain.
template <typename S>
void RunTrackEq(TrackRtBlock* block, S* buffer, int32_t frames, int32_t channels, int32_t before, int32_t after) {
    EqBlock& b = block->tr_Equalizer;
    const TrackEqSet* set = PlayedEqSet(*block);
    if (!set) {
        // With no set the block's own design plays, so a block flagged for redesign goes through
        // CopyTrackEqBlocks before it filters.
        if (EqBlockFlags(b) & kEqFlagRedesign) CopyTrackEqBlocks(block);
        RunHostEq(b, buffer, frames, channels, before, after);
        return;
    }
    // A track's filters are the states in its block, unlike a section's. The set is taken before
    // the buffer test, so a call with no buffer still takes it.
    TakeEqSet(b.eq_States, &block->tr_EqTaken, *set);
    if (!buffer || frames < 1) return;
    MeterInput(b, buffer, frames, before);
    // Bands come from the set, not from the block: the band type chooses the kernel and has to
    // match the coefficients just taken.
    RunEqBlock(b.eq_States, set->tes_Bands, 4, buffer, frames, channels, set->tes_OutputGainDb);
    MeterOutput(b, buffer, frames, after);
}

// Only the history words: the coefficient words of the block may be taking a design meanwhile.
void TakeHistories(EqBandFilter* filters, const EqBandFilter* block) {
    for (int32_t i = 0; i < 4; ++i) {
        EqBandFilter& f = filters[i];
        const EqBandFilter& h = block[i];
        f.eq_XL1 = h.eq_XL1, f.eq_XL2 = h.eq_XL2, f.eq_XR1 = h.eq_XR1, f.eq_XR2 = h.eq_XR2;
        f.eq_YL1 = h.eq_YL1, f.eq_YL2 = h.eq_YL2, f.eq_YR1 = h.eq_YR1, f.eq_YR2 = h.eq_YR2;
    }
}

// Once a set is published the section's block is the main thread's: the render filters with
// its own states, which take over the block's histories with the first set.
template <typename S>
void RunSectionEq(EqBlock& b, EqPlayback& p, S* buffer, int32_t frames, int32_t channels, int32_t before,
                  int32_t after) {
    const TrackEqSet* set = PlayedEqSet(p);
    if (!set) {
        RunHostEq(b, buffer, frames, channels, before, after);
        return;
    }
    // A taken serial of 0 stands for no set so far. This must come before TakeEqSet, which records
    // the serial and may clear the histories; afterwards the copy would never run, or would undo
    // the clearing.
    if (p.epb_Taken == 0) TakeHistories(p.epb_Filters, b.eq_States);
    TakeEqSet(p.epb_Filters, &p.epb_Taken, *set);
    if (!buffer || frames < 1) return;
    // From here on the block serves for its meter flag alone; states, bands and gain come from the
    // playback record and the set.
    MeterInput(b, buffer, frames, before);
    RunEqBlock(p.epb_Filters, set->tes_Bands, 4, buffer, frames, channels, set->tes_OutputGainDb);
    MeterOutput(b, buffer, frames, after);
}

// The design of a section's first set goes into its block only once no buffer can still be
// filtering with the block (one that began before the set was there); ui thread only.
struct BlockWriteBack {
    EqBlock* block;  // null: the section went away first
    EqBandFilter designed[4];
    EqBand bands[4];  // written with the design, so the block never pairs them apart
    float outputGainDb;
};
// Waiting write-backs at one time; beyond that WriteBackLater writes into the block at once.
constexpr int32_t kWriteBacks = 16;
// Used to find a waiting entry by its block. The table doesn't own the entries: RtRetire holds
// them until WriteBack deletes them.
BlockWriteBack* g_WriteBacks[kWriteBacks];

// Copies the six coefficient words and leaves the histories alone. The designs are made on zeroed
// filters, so copying whole structs would wipe the block's histories.
void CoefficientsInto(EqBlock& b, const EqBandFilter* designed) {
    for (int32_t i = 0; i < 4; ++i) {
        EqBandFilter& f = b.eq_States[i];
        const EqBandFilter& d = designed[i];
        f.eq_InGain = d.eq_InGain, f.eq_Unused1 = d.eq_Unused1, f.eq_A = d.eq_A, f.eq_B = d.eq_B,
        f.eq_SumWeight = d.eq_SumWeight, f.eq_DiffWeight = d.eq_DiffWeight;
    }
}

// The block must not be null, because cancelled entries stay in the table with a null block and
// would match.
BlockWriteBack* WaitingWriteBack(const EqBlock* block) {
    for (BlockWriteBack* w : g_WriteBacks)
        if (w && w->block == block) return w;
    return nullptr;
}

// Detaches the entry without freeing it: RtRetire still holds the pointer, and WriteBack deletes
// it when its turn comes.
void CancelWriteBack(const EqBlock* block) {
    for (BlockWriteBack* w : g_WriteBacks)
        if (w && w->block == block) w->block = nullptr;
}

void WriteBack(void* p) {
    auto* w = static_cast<BlockWriteBack*>(p);
    // The callback given to RtRetire. The slot is given back even for a cancelled entry, which
    // then writes nothing and is simply deleted.
    for (BlockWriteBack*& slot : g_WriteBacks)
        if (slot == w) slot = nullptr;
    if (w->block) {
        CoefficientsInto(*w->block, w->designed);
        std::memcpy(w->block->eq_Bands, w->bands, sizeof w->bands);
        w->block->eq_OutputGainDb = w->outputGainDb;
    }
    delete w;
}

// A later design takes the place of one still waiting: the buffers to wait for are those that
// began before the first set.
void WriteBackLater(EqBlock* block, const EqBandFilter* designed, const EqBand* bands, float outputGainDb) {
    BlockWriteBack* w = WaitingWriteBack(block);
    if (!w) {
        w = new (std::nothrow) BlockWriteBack{block, {}, {}, 0.0f};
        BlockWriteBack** slot = nullptr;
        for (BlockWriteBack*& s : g_WriteBacks)
            if (!s) slot = &s;
        // Either failure leads to the direct write; deleting a null pointer does nothing, so one
        // path covers both.
        if (!w || !slot) {
            delete w;
            // No room: written now, as it always was.
            CoefficientsInto(*block, designed);
            std::memcpy(block->eq_Bands, bands, sizeof block->eq_Bands);
            block->eq_OutputGainDb = outputGainDb;
            return;
        }
        *slot = w;
        // The entry is filled before RtRetire gets it, so WriteBack finds it complete whenever it
        // is called.
        std::memcpy(w->designed, designed, sizeof w->designed);
        std::memcpy(w->bands, bands, sizeof w->bands);
        w->outputGainDb = outputGainDb;
        RtRetire(w, WriteBack);
        return;
    }
    // Already handed to RtRetire, so just the contents change; handing it over a second time would
    // delete it twice.
    std::memcpy(w->designed, designed, sizeof w->designed);
    std::memcpy(w->bands, bands, sizeof w->bands);
    w->outputGainDb = outputGainDb;
}

}  // namespace

void PublishTrackEq(ProjektInfo* project, TrackRtBlock* block) {
    if (!block) return;
    // The design works on local copies, and the block's states, which the render may be filtering
    // with, are not touched here.
    const EqBlock& b = block->tr_Equalizer;
    EqBand bands[4];
    std::memcpy(bands, b.eq_Bands, sizeof bands);
    // Designed from nothing: the filters' histories are the render's.
    EqBandFilter designed[4] = {};
    // Without a project, or with a rate that isn't positive, the design assumes 44100.
    DesignEqBandsAt(bands, designed, 4, project && project->pi_Rate > 0 ? project->pi_Rate : 44100);
    PublishTrackEqSet(block, bands, b.eq_OutputGainDb, designed);
}

void PublishSectionEq(ProjektInfo* project, EqBlock* block, EqPlayback* playback) {
    if (!block) return;
    EqBand bands[4];
    std::memcpy(bands, block->eq_Bands, sizeof bands);
    PublishSectionEqBands(project, block, playback, bands, block->eq_OutputGainDb);
}

void PublishSectionEqBands(ProjektInfo* project, EqBlock* block, EqPlayback* playback, const EqBand* given,
                           float outputGainDb) {
    if (!block || !playback || !given) return;
    EqBand bands[4];
    std::memcpy(bands, given, sizeof bands);
    EqBandFilter designed[4] = {};
    DesignEqBandsAt(bands, designed, 4, project && project->pi_Rate > 0 ? project->pi_Rate : 44100);
    // A buffer that began before the section's first set may still read the block.
    const bool blockFree = playback->epb_Set != nullptr && !WaitingWriteBack(block);
    // blockFree has to be worked out before this call, as it asks whether a set was there
    // beforehand. If publishing fails, the block keeps its old bands and its old design.
    if (!PublishEqSet(playback, bands, outputGainDb, designed, 0)) return;
    // The section keeps the bands and design it is saved with, both or neither.
    if (blockFree) {
        CancelWriteBack(block);
        CoefficientsInto(*block, designed);
        std::memcpy(block->eq_Bands, bands, sizeof bands);
        block->eq_OutputGainDb = outputGainDb;
    } else {
        // The first publish comes here because no set existed yet. Another one while that entry
        // waits comes here too and replaces its contents. Once WriteBack has run, later ones write
        // to the block directly.
        WriteBackLater(block, designed, bands, outputGainDb);
    }
}

void RepublishSectionEq(EqBlock* block, EqPlayback* playback) {
    if (!block || !playback || !playback->epb_Set) return;
    // The loaded design is the one to keep: an older one waiting for the block goes.
    CancelWriteBack(block);
    PublishEqSet(playback, block->eq_Bands, block->eq_OutputGainDb, block->eq_States, 0);
}

// The histories are the render's, so they aren't cleared from here: the flag travels with the
// renewed set and TakeEqSet does the clearing.
void RestartSectionEq(EqPlayback* playback) { RenewEqSet(playback, kEqSetClearHistories); }

void DropSectionEq(EqBlock* block, EqPlayback* playback) {
    if (!block || !playback) return;
    // Must happen before the caller frees or overwrites the section, or a waiting WriteBack would
    // later write into it.
    CancelWriteBack(block);
    DropEqSet(playback);
}

void PublishMasterEq(ProjektInfo* project, MasterSection* ms) {
    if (ms) PublishSectionEq(project, &ms->ms_Equalizer, &ms->ms_PlayEq);
}

void PublishSurroundEq(ProjektInfo* project, int32_t channel) {
    // Six surround channels, 0 to 5; other numbers are ignored.
    if (!project || channel < 0 || channel > 5) return;
    SurroundChannel& sc = project->pi_SurroundChannels[channel];
    PublishSectionEq(project, &sc.sc_Equalizer, &sc.sc_PlayEq);
}

void RunTrackEq16(TrackRtBlock* block, int16_t* buffer, int32_t frames, int32_t channels) {
    // The last two arguments are the meter modes before and after filtering.
    if (block) RunTrackEq(block, buffer, frames, channels, 49, 81);
}

void RunTrackEqFloat(TrackRtBlock* block, float* buffer, int32_t frames, int32_t channels) {
    if (block) RunTrackEq(block, buffer, frames, channels, 48, 80);
}

void RunObjectEq16(PlayListEntry* object, int16_t* buffer, int32_t frames, int32_t channels) {
    if (!object) return;
    // Objects have no published set: their block's own states and bands are used throughout.
    if (EqBlock* b = LoadBlock(object)) RunHostEq(*b, buffer, frames, channels, 49, 81);
}

void RunObjectEqFloat(PlayListEntry* object, float* buffer, int32_t frames, int32_t channels) {
    if (!object) return;
    if (EqBlock* b = LoadBlock(object)) RunHostEq(*b, buffer, frames, channels, 48, 80);
}

void RunMasterEq16(MasterSection* ms, int16_t* buffer, int32_t frames, int32_t channels) {
    if (ms) RunSectionEq(ms->ms_Equalizer, ms->ms_PlayEq, buffer, frames, channels, 49, 81);
}

void RunMasterEqFloat(MasterSection* ms, float* buffer, int32_t frames, int32_t channels) {
    if (ms) RunSectionEq(ms->ms_Equalizer, ms->ms_PlayEq, buffer, frames, channels, 48, 80);
}

void RunSurroundEq16(ProjektInfo* project, int16_t* buffer, int32_t frames, int32_t channels, int32_t channel) {
    if (!project || channel < 0 || channel > 5) return;
    SurroundChannel& sc = project->pi_SurroundChannels[channel];
    RunSectionEq(sc.sc_Equalizer, sc.sc_PlayEq, buffer, frames, channels, 0, 0);
}

void RunSurroundEqFloat(ProjektInfo* project, float* buffer, int32_t frames, int32_t channels, int32_t channel) {
    if (!project || channel < 0 || channel > 5) return;
    SurroundChannel& sc = project->pi_SurroundChannels[channel];
    RunSectionEq(sc.sc_Equalizer, sc.sc_PlayEq, buffer, frames, channels, 48, 80);
}
