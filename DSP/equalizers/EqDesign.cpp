/*
 * Turns equalizer bands into filter coefficients and runs sample values through them. A design
 * fills the shared table, computes each band's coefficients, measures its level from the spectrum
 * of its impulse response and loads the result into the shared filter blocks. Track designs work
 * on copies and reach the render through a pending set, while object designs are written back
 * under PlayLock. The preview, offline and frame runners use the table and blocks as the last
 * design left them, and the blocks carry the filter history from one run to the next.
 */
#include "DSP/equalizers/EqDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "DSP/EffectMeters.h"
#include "DSP/FilterDesign.h"
#include "core/FastMem.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/Progress.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtHandoff.h"
#include "core/RtRecords.h"
#include "core/RtTrackSets.h"
#include "core/services/EngineService.h"

namespace {

constexpr float kTwoPi = 6.28318f;
constexpr float kEqDesignPi = 3.14159f;
constexpr int32_t kImpulsePoints = 256;
constexpr int32_t kResponsePoints = 4096;  // when a response is drawn
constexpr MemType kDesignMemType = 12;
constexpr int32_t kTextFiltering = 21313;
constexpr uint32_t kEqFlagCopiedStopped = 0x10;

EqDesignTable g_Table{};
// Block i belongs to band i of the table. Designs start again at index 0, so results have to be
// copied out before the next design.
EqBandFilter g_Blocks[kEqDesignBands]{};

int32_t EqDesignPlayRate() {
    const ProjektInfo* p = svc::engine::GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

// Decaying feedback would otherwise run into denormal floats, which many processors handle slowly.
float FlushMeasure(float v) { return std::fabs(v) < 1e-34f ? 0.0f : v; }

// The band's response to the measuring impulse (10000 at index 0), n points and two of room
// for the spectrum.
void BandImpulse(float* out, int32_t n, int32_t type, const EqBandDesign& d, const float* passSet) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // This is the product that LoadEqFilterBlocksOf stores as eq_B, so the measured filter matches
    // the one that runs.
    const float c = d.c1 * (1.0f + d.c2);
    BiquadStepState biquad;
    ShelfStepState shelf;
    for (int32_t i = 0; i < n; ++i) {
        const float x = i == 0 ? 10000.0f : 0.0f;
        switch (type) {
        case 1: out[i] = LowShelfStep(shelf, i, x, 1.0f, 0.0f, d.c1, d.c2); break;
        case 2: out[i] = HighShelfStep(shelf, i, x, 1.0f, 0.0f, d.c1, d.c2); break;
        case 4:
        case 5:
            // passSet is null for the other types; DesignBand sets it for types 4 and 5 only.
            out[i] = BiquadStep(biquad, i, x, passSet[0], passSet[1], passSet[2], passSet[3], passSet[4]);
            break;
        default: {
            const float a = d.c2 * x + c * x1 + x2 - c * y1 - d.c2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = FlushMeasure(a);
            // The recursive part a is an all-pass: equal to x far from the centre and to -x at it.
            // The output is therefore 2 * mix * x far away and 2 * (1 - mix) * x at the centre, a
            // ratio of v when mix is 1 / (v + 1).
            out[i] = (x - a) * (1.0f - d.mix) + d.mix * (x + a);
        }
        }
    }
    for (int32_t i = n; i < n + 2; ++i) out[i] = 0.0f;
}

// The band's coefficients; work (points + 2 floats) holds its magnitude spectrum afterwards.
void DesignBand(int32_t type, EqBandDesign& d, float fs, int32_t points, float* work) {
    // This is 0.45 of the rate, 19845 Hz at 44100. The tangents below grow without bound towards
    // half the rate, and the limited frequency is written back into the design record.
    const float limit = fs * 0.5f - fs * 0.05f;
    const float g = d.gainDb;
    // v is the linear gain: +6 dB gives v of about 1.995 and a mix of 0.334, -20 dB gives 0.1 and
    // 0.909.
    const float v = std::pow(10.0f, g * 0.05f);
    d.mix = 1.0f / (v + 1.0f);
    const float* passSet = nullptr;
    switch (type) {
    case 1:
    case 2: {
        if (d.frequency > limit) d.frequency = limit;
        const float t = std::tan(0.5f * kTwoPi * d.frequency / fs);
        // For a cut, v moves the corner so that the shelf is the exact inverse of the boost by the
        // same number of dB. The high shelf does the same with v on the other side.
        if (type == 1) d.c1 = g > 0.0f ? (t - 1.0f) / (t + 1.0f) : (t - v) / (t + v);
        else d.c1 = g > 0.0f ? (t - 1.0f) / (t + 1.0f) : (v * t - 1.0f) / (v * t + 1.0f);
        d.c2 = v - 1.0f;
        break;
    }
    case 4:
    case 5: {
        // A second-order Butterworth pass by the bilinear transform, hence the square root of 2.
        // The low-pass has gain 1 at 0 Hz and the high-pass at half the rate; the band's gain does
        // not enter.
        const float w = std::tan(kEqDesignPi * d.frequency / fs);
        const double w2 = double(w) * w, r2 = std::sqrt(2.0);
        const double dd = w2 + r2 * w + 1.0;
        // The table holds one set for each pass type, so bands of the same type in one table share
        // the set designed last.
        float* set = type == 4 ? g_Table.lowPass : g_Table.highPass;
        if (type == 4) {
            set[0] = float(w2 / dd), set[1] = float(2.0 * w2 / dd), set[2] = float(w2 / dd);
        } else {
            set[0] = float(1.0 / dd), set[1] = float(-2.0 / dd), set[2] = float(1.0 / dd);
        }
        set[3] = float(2.0 * (w2 - 1.0) / dd);
        set[4] = float((w2 + 1.0 - r2 * w) / dd);
        passSet = set;
        break;
    }
    case 3:
        if (d.frequency > limit) d.frequency = limit;
        d.c1 = -std::cos(kTwoPi * d.frequency / fs);
        if (g > 0.0f) {
            const float t = std::tan(0.5f * kTwoPi * d.width / fs);
            d.c2 = (1.0f - t) / (1.0f + t);
        } else {
            // SetTableBand doubles the width for a cut and the factor 0.25 halves it again. At
            // 1000 Hz and Q 1, a boost takes tan(pi * 1000 / fs) and a cut with width 2000 takes
            // the same, so cut and boost mirror each other.
            const float t = std::tan(0.25f * kTwoPi * d.width / fs);
            d.c2 = (v - t) / (v + t);
        }
        break;
    default:
        d.c1 = -std::cos(kTwoPi * d.frequency / fs);
        d.c2 = std::exp(-kTwoPi * d.width / fs);
        break;
    }
    BandImpulse(work, points, type, d, passSet);
    RealFftMagnitude(work, points);
    // A peak has gain 1 away from its centre: measured where the band does not reach.
    const bool peak = type == 0 || type == 3;
    // A gain of 1 reads as 10000 / points in the spectrum, 39.06 for 256 points. The fixed 40 and
    // 2.5 both give the bands that are not peaks a scale of about 0.977.
    const float flat = points == kImpulsePoints ? 40.0f : 2.5f;
    // At 44100 Hz a peak below 5512.5 Hz is measured next to half the rate, and a higher one at 0
    // Hz.
    const float r = !peak ? flat : (fs * 0.125f > d.frequency ? work[points / 2 - 1] : work[0]);
    // If the reading is zero, the scale of the previous design stays. This is one way in which a
    // design depends on the table before it.
    if (r > 0.0f) d.scale = 10000.0f / r / float(points);
}

float MagnitudeToDb(float m) {
    // The floor keeps the logarithm finite and ends the curve at about -47.8 dB. The reference is
    // fixed to kResponsePoints, so the result holds only for spectra of that length.
    if (m < 0.01f) m = 0.01f;
    return 20.0f * std::log10(m / (10000.0f / float(kResponsePoints)));
}

// One band as the design table takes it: Q gives the width, doubled for a cut.
void SetTableBand(int32_t i, const EqBand& b) {
    g_Table.types[i] = b.eb_Type;
    EqBandDesign& d = g_Table.bands[i];
    d.gainDb = b.eb_GainDb;
    d.frequency = b.eb_FrequencyHz;
    // A stored Q of 0 counts as 1, which avoids the division by zero. At 1000 Hz with Q 2 a boost
    // gets a width of 500 and a cut 1000; a gain of exactly 0 is treated as a cut.
    const float q = b.eb_Width != 0.0f ? b.eb_Width : 1.0f;
    d.width = b.eb_GainDb > 0.0f ? b.eb_FrequencyHz / q : 2.0f * b.eb_FrequencyHz / q;
}

void SetTableVolume(float db) {
    g_Table.volumeDb = db;
    g_Table.volume = std::pow(10.0f, db / 20.0f);
}

// Designs n (at most five) bands with their blocks through the table.
void DesignPass(const EqBand* bands, EqBandFilter* blocks, int32_t n, int32_t rate) {
    g_Table.count = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The whole block is copied in and later out again, so its history and tag survive a
        // design that replaces only coefficients.
        g_Blocks[i] = blocks[i];
        SetTableBand(i, bands[i]);
        g_Table.count = i + 1;
    }
    // Output gain is not part of the blocks, so the table is left at 0 dB here. DesignObjectEq
    // sets the object's own gain instead.
    SetTableVolume(0.0f);
    DesignEqTable(rate);
    LoadEqFilterBlocks(0);
    for (int32_t i = 0; i < n; ++i) blocks[i] = g_Blocks[i];
}

// Only the six coefficient words travel. Histories and the tag stay with the block that is
// running, and the order must match CoefficientsFrom.
void CoefficientsInto(float (*to)[6], const EqBandFilter* from) {
    for (int32_t i = 0; i < 4; ++i) {
        const EqBandFilter& f = from[i];
        const float w[6] = {f.eq_InGain, f.eq_Unused1, f.eq_A, f.eq_B, f.eq_SumWeight, f.eq_DiffWeight};
        std::memcpy(to[i], w, sizeof w);
    }
}
void CoefficientsFrom(EqBandFilter* to, const float (*from)[6]) {
    for (int32_t i = 0; i < 4; ++i) {
        EqBandFilter& f = to[i];
        f.eq_InGain = from[i][0], f.eq_Unused1 = from[i][1], f.eq_A = from[i][2];
        f.eq_B = from[i][3], f.eq_SumWeight = from[i][4], f.eq_DiffWeight = from[i][5];
    }
}

// The tag of the first state doubles as the track's flag word. Bits are changed with atomic
// read-modify-write, so setting one does not lose another thread's change to a different bit.
uint32_t Flags(const TrackRtBlock& b) {
    return uint32_t(__atomic_load_n(&b.tr_Equalizer.eq_States[0].eq_Tag, __ATOMIC_ACQUIRE));
}
void SetFlag(TrackRtBlock& b, uint32_t bit) {
    __atomic_fetch_or(&b.tr_Equalizer.eq_States[0].eq_Tag, int32_t(bit), __ATOMIC_ACQ_REL);
}
void ClearFlag(TrackRtBlock& b, uint32_t bit) {
    __atomic_fetch_and(&b.tr_Equalizer.eq_States[0].eq_Tag, int32_t(~bit), __ATOMIC_ACQ_REL);
}

// The second band set of a track block: four bands at word 176, then a pair of filter
// states per band at word 192.
constexpr int32_t kSecondBandsWord = 176;
// The four bands of four words fill 176 to 191. The pair of band i starts at word 192 + 30 * i:
// band 2 has its first state at 252 and its second at 267.
constexpr int32_t kSecondStatesWord = 192;
constexpr int32_t kStateWords = 15;

}  // namespace

EqDesignTable& EqTable() { return g_Table; }
EqBandFilter* EqTableBlocks() { return g_Blocks; }

void DesignEqTable(int32_t sampleRate, float* responseDb) {
    const float fs = float(sampleRate > 0 ? sampleRate : 44100);
    const int32_t n = g_Table.count < 0 ? 0 : (g_Table.count > kEqDesignBands ? kEqDesignBands : g_Table.count);
    // Asking for a response also changes the measurement: the band scales then come from 4096
    // points instead of 256.
    const int32_t points = responseDb ? kResponsePoints : kImpulsePoints;
    const int32_t bytes = int32_t(sizeof(float)) * (points + 2);
    auto* work = static_cast<float*>(MyGlobalAlloc(bytes, kDesignMemType));
    if (!work) return;  // the design records keep what they had
    if (responseDb)
        for (int32_t k = 0; k < kEqResponseBins; ++k) responseDb[k] = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        DesignBand(g_Table.types[i], g_Table.bands[i], fs, points, work);
        // The bands run in series, so their gains multiply and their dB values add: two bands of
        // +3 dB at one bin draw +6. The table's volume is not included.
        if (responseDb)
            for (int32_t k = 0; k < kEqResponseBins; ++k) responseDb[k] += MagnitudeToDb(work[k] * g_Table.bands[i].scale);
    }
    MyGlobalFree(work, bytes, kDesignMemType);
}

void LoadEqFilterBlocksOf(EqDesignTable& table, EqBandFilter* blocks, int32_t reset) {
    const int32_t n = table.count < 0 ? 0 : (table.count > kEqDesignBands ? kEqDesignBands : table.count);
    for (int32_t i = 0; i < n; ++i) {
        EqBandFilter& f = blocks[i];
        const EqBandDesign& d = table.bands[i];
        f.eq_InGain = d.scale;
        // Despite its name, eq_Unused1 carries c1 and the runners read it.
        f.eq_Unused1 = d.c1;
        f.eq_A = d.c2;
        f.eq_SumWeight = d.mix;
        f.eq_B = (f.eq_A + 1.0f) * f.eq_Unused1;
        f.eq_DiffWeight = 1.0f - d.mix;
        const int32_t type = table.types[i];
        // The pass types reuse these words for their five coefficients. The eq_B computed above
        // stays in the block, but the runners do not read it for types 4 and 5.
        if (type == 4 || type == 5) {
            const float* s = type == 4 ? table.lowPass : table.highPass;
            f.eq_InGain = s[0], f.eq_Unused1 = s[1], f.eq_A = s[2], f.eq_SumWeight = s[3], f.eq_DiffWeight = s[4];
        }
        // A nonzero reset clears the history of each loaded block, while a pending reset reaches
        // block 0 alone. Without either, filtering continues from its old history across a change
        // of coefficients.
        if (reset || (i == 0 && table.resetPending)) {
            f.eq_XL1 = f.eq_XL2 = f.eq_XR1 = f.eq_XR2 = 0.0f;
            f.eq_YL1 = f.eq_YL2 = f.eq_YR1 = f.eq_YR2 = 0.0f;
        }
    }
    if (n > 0) table.resetPending = 0;
}

void LoadEqFilterBlocks(int32_t reset) { LoadEqFilterBlocksOf(g_Table, g_Blocks, reset); }

void DesignEqBandsAt(const EqBand* bands, EqBandFilter* blocks, int32_t n, int32_t sampleRate) {
    if (!bands || !blocks || n < 1) return;
    int32_t done = 0;
    if (n > kEqDesignBands) {
        // The n - 1 keeps the last pass from being empty. With five bands a pass, 10 bands make
        // one pass here and leave five, while 12 make two and leave two. The table ends up holding
        // the last pass only.
        const int32_t q = (n - 1) / kEqDesignBands;
        for (; done < kEqDesignBands * q; done += kEqDesignBands)
            DesignPass(bands + done, blocks + done, kEqDesignBands, sampleRate);
    }
    DesignPass(bands + done, blocks + done, n - done, sampleRate);
}

void DesignEqBands(const EqBand* bands, EqBandFilter* blocks, int32_t n) {
    DesignEqBandsAt(bands, blocks, n, EqDesignPlayRate());
}

void DesignEqBands(const EqBandRequest* bands, ShelfBand* records, int32_t n) {
    // Only the sizes are checked here. The records pass through memcpy, so the two block layouts
    // must also agree word for word.
    static_assert(sizeof(EqBandRequest) == sizeof(EqBand) && sizeof(ShelfBand) == sizeof(EqBandFilter));
    for (int32_t i = 0; bands && records && i < n; ++i) {
        const EqBand band{bands[i].gainDb, bands[i].frequency, bands[i].width, bands[i].type};
        EqBandFilter block;
        std::memcpy(&block, &records[i], sizeof block);
        DesignEqBands(&band, &block, 1);
        std::memcpy(static_cast<void*>(&records[i]), &block, sizeof block);
    }
}

void DesignTrackEq(TrackRtBlock* block) {
    if (!block) return;
    // Designed on a copy: the render may be filtering with the block meanwhile.
    EqBandFilter designed[4];
    std::memcpy(designed, block->tr_Equalizer.eq_States, sizeof designed);
    DesignEqBands(block->tr_Equalizer.eq_Bands, designed, 4);
    // The begin and publish calls bracket the copy, so CopyTrackEqBlocks takes a whole set or
    // none.
    HandoffBeginWrite(&block->tr_PendingEqState);
    CoefficientsInto(block->tr_PendingEq, designed);
    HandoffPublish(&block->tr_PendingEqState);
    // Once a knob has published a set the render plays sets, not the block: this design
    // must become the played set too, or a recall is never heard.
    if (__atomic_load_n(&block->tr_PlayEq, __ATOMIC_ACQUIRE))
        PublishTrackEqSet(block, block->tr_Equalizer.eq_Bands, block->tr_Equalizer.eq_OutputGainDb, designed);
    // With playback running, or once a stopped copy has been flagged, the set waits for a later
    // CopyTrackEqBlocks call and the redesign flag announces it. Otherwise it is copied here under
    // PlayLock.
    if (PlaybackRunning || (Flags(*block) & kEqFlagCopiedStopped)) {
        SetFlag(*block, kEqFlagRedesign);
        return;
    }
    PlayLockGuard lock(1);
    CopyTrackEqBlocks(block);
}

void CopyTrackEqBlocks(TrackRtBlock* block) {
    if (!block) return;
    if (!PlaybackRunning) SetFlag(*block, kEqFlagCopiedStopped);
    if (!HandoffBeginTake(&block->tr_PendingEqState)) {
        // Nothing waits any more, or the main thread is still writing: then the next buffer.
        if (__atomic_load_n(&block->tr_PendingEqState, __ATOMIC_ACQUIRE) == kHandoffIdle)
            ClearFlag(*block, kEqFlagRedesign);
        return;
    }
    // The copy has to be complete before HandoffTaken gives the pending set back to the writer.
    // Only coefficients change, so the filter history runs on.
    CoefficientsFrom(block->tr_Equalizer.eq_States, block->tr_PendingEq);
    HandoffTaken(&block->tr_PendingEqState);
    ClearFlag(*block, kEqFlagRedesign);
}

namespace {

// The last reset's design: a VIP's tracks are reset one after another (on every load and
// close), all alike, and a design is an FFT a band. The design gives the same coefficients and
// leaves the same table for the same bands, rate and table before it, whatever histories and
// words the blocks held: those are kept, as the design keeps them.
struct ResetDesign {
    bool valid = false;
    int32_t rate = 0;
    EqBand bands[4];
    EqDesignTable before, after;
    EqBandFilter designed[4];
};

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, which costs no more than
// a fresh design.
bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// What of the table a design of four bands reads or leaves: the first four slots and the pass sets.
bool SameTableSlots(const EqDesignTable& a, const EqDesignTable& b) {
    return SameBytes(a.types, b.types, 4 * sizeof a.types[0]) && SameBytes(a.bands, b.bands, 4 * sizeof a.bands[0]) &&
           SameBytes(a.lowPass, b.lowPass, sizeof a.lowPass) && SameBytes(a.highPass, b.highPass, sizeof a.highPass);
}

void TakeTableSlots(EqDesignTable& to, const EqDesignTable& from) {
    // Count and volume are taken although SameTableSlots does not compare them, because DesignPass
    // sets both anew. The fifth slot, bypass and the preview fields stay as they are.
    to.count = from.count;
    std::memcpy(to.types, from.types, 4 * sizeof to.types[0]);
    std::memcpy(to.bands, from.bands, 4 * sizeof to.bands[0]);
    std::memcpy(to.lowPass, from.lowPass, sizeof to.lowPass);
    std::memcpy(to.highPass, from.highPass, sizeof to.highPass);
    to.volumeDb = from.volumeDb;
    to.volume = from.volume;
}

// The coefficient words a design writes into a block (LoadEqFilterBlocksOf).
void TakeCoefficients(EqBandFilter& to, const EqBandFilter& from) {
    to.eq_InGain = from.eq_InGain;
    to.eq_Unused1 = from.eq_Unused1;
    to.eq_A = from.eq_A;
    to.eq_B = from.eq_B;
    to.eq_SumWeight = from.eq_SumWeight;
    to.eq_DiffWeight = from.eq_DiffWeight;
}

}  // namespace

void ResetTrackEqualizer(ProjektInfo* project, TrackRtBlock* block) {
    if (!block) return;
    static constexpr float kFrequencies[4] = {10.0f, 7000.0f, 10000.0f, 14000.0f};
    static constexpr float kQ[4] = {0.1f, 3.0f, 0.3f, 0.3f};
    PlayLockGuard lock(1);
    uint32_t* words = block->tr_TrackEqualizer;
    EqBand bands[4];
    std::memcpy(bands, words + kSecondBandsWord, sizeof bands);
    // The band types come from the stored words and are kept; only gain, frequency and width are
    // replaced.
    for (int32_t i = 0; i < 4; ++i) {
        bands[i].eb_GainDb = -20.0f;
        bands[i].eb_FrequencyHz = kFrequencies[i];
        bands[i].eb_Width = kQ[i];
    }
    std::memcpy(words + kSecondBandsWord, bands, sizeof bands);
    // Without a project there is no rate to design for: the band settings are reset, but the
    // filter states keep their coefficients.
    if (!project) return;
    EqBandFilter first[4];
    for (int32_t i = 0; i < 4; ++i)
        std::memcpy(&first[i], words + kSecondStatesWord + 2 * i * kStateWords, sizeof(EqBandFilter));
    const int32_t rate = project->pi_Rate > 0 ? project->pi_Rate : 44100;
    static std::mutex memoLock;
    static ResetDesign memo;
    {
        std::lock_guard<std::mutex> guard(memoLock);
        // A pending table reset rules out a hit, because the design would then clear the history
        // of block 0, which the memo does not reproduce.
        const bool hit = memo.valid && memo.rate == rate && !g_Table.resetPending && SameBytes(memo.bands, bands, sizeof bands) &&
                         SameTableSlots(memo.before, g_Table);
        if (hit) {
            for (int32_t i = 0; i < 4; ++i) {
                TakeCoefficients(first[i], memo.designed[i]);
                // DesignPass leaves its blocks in g_Blocks, so a hit has to do the same.
                g_Blocks[i] = first[i];
            }
            TakeTableSlots(g_Table, memo.after);
        } else {
            const bool keep = !g_Table.resetPending;
            // The memo is invalid while its parts are being replaced and becomes valid only once
            // both the input and the result are stored.
            memo.valid = false;
            if (keep) {
                memo.rate = rate;
                std::memcpy(memo.bands, bands, sizeof bands);
                // This must be copied before the design, which overwrites the table it starts
                // from.
                memo.before = g_Table;
            }
            DesignEqBandsAt(bands, first, 4, rate);
            if (keep) {
                std::memcpy(memo.designed, first, sizeof first);
                memo.after = g_Table;
                memo.valid = true;
            }
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t* pair = words + kSecondStatesWord + 2 * i * kStateWords;
        // Both states of a pair receive the same block, including the history and tag of the
        // first, so whatever the second held is replaced.
        std::memcpy(pair + kStateWords, &first[i], sizeof(EqBandFilter));
        std::memcpy(pair, &first[i], sizeof(EqBandFilter));
    }
}

void DesignObjectEq(PlayListEntry* object, float* responseDb) {
    if (!object) return;
    PlayLockGuard lock(1);
    EqBlock* host = object->ple_DspSettings;
    if (!host) return;
    g_Table.count = 0;
    for (int32_t i = 0; i < 4; ++i) {
        SetTableBand(i, host->eq_Bands[i]);
        // The states are loaded with their histories, and the load below runs without a reset, so
        // a design during playback does not restart the filters.
        g_Blocks[i] = host->eq_States[i];
        g_Table.count = i + 1;
    }
    SetTableVolume(host->eq_OutputGainDb);
    DesignEqTable(EqDesignPlayRate(), responseDb);
    LoadEqFilterBlocks(0);
    // The flag word rides in the first block; the design must not take an older one back.
    const int32_t tag = host->eq_States[0].eq_Tag;
    for (int32_t i = 0; i < 4; ++i) host->eq_States[i] = g_Blocks[i];
    // The design is done, so its request bit is dropped while the other flag bits stay as they
    // were just before the write-back.
    host->eq_States[0].eq_Tag = int32_t(uint32_t(tag) & ~kEqFlagRedesign);
}

namespace {

// One value through the pass's bands; lane 0 is channel 1, lane 1 channel 2.
float RunChainValue(const int32_t* types, EqBandFilter* blocks, float x, int32_t lane, int32_t n) {
    // Each band's output becomes the next band's input, so the order of the bands fixes which
    // history goes with which values.
    for (int32_t i = 0; i < n; ++i) {
        EqBandFilter& f = blocks[i];
        float& x1 = lane ? f.eq_XR1 : f.eq_XL1;
        float& x2 = lane ? f.eq_XR2 : f.eq_XL2;
        float& y1 = lane ? f.eq_YR1 : f.eq_YL1;
        float& y2 = lane ? f.eq_YR2 : f.eq_YL2;
        const float c1 = f.eq_Unused1, c2 = f.eq_A;
        float y;
        switch (types[i]) {
        case 4:
        case 5: {
            // Types 4 and 5 keep the internal value d in x1 and x2, where the other types keep the
            // scaled input. A history therefore only fits the kind of filter that produced it.
            const float d = x - f.eq_SumWeight * x1 - f.eq_DiffWeight * x2;
            y = f.eq_InGain * d + c1 * x1 + c2 * x2;
            x2 = x1;
            x1 = d;
            break;
        }
        case 2: {
            const float u = f.eq_InGain * x;
            y = (c1 + (c1 - 1.0f) * c2 / 2.0f) * x1 + (1.0f + (1.0f - c1) * c2 / 2.0f) * u - c1 * y1;
            x1 = u;
            // Only the stored history is flushed; the output keeps its tiny value. RunBandLane has
            // to do the same to give equal results.
            y1 = std::fabs(y) <= 1e-30f ? 0.0f : y;
            break;
        }
        case 1: {
            const float u = f.eq_InGain * x;
            const float h = (c1 + 1.0f) * c2 / 2.0f;
            y = (c1 + h) * x1 + (1.0f + h) * u - c1 * y1;
            x1 = u;
            y1 = std::fabs(y) <= 1e-30f ? 0.0f : y;
            break;
        }
        default: {
            const float u = f.eq_InGain * x;
            const float a = c2 * u + f.eq_B * x1 + x2 - f.eq_B * y1 - c2 * y2;
            x2 = x1;
            x1 = u;
            y2 = y1;
            // The feedback history holds the all-pass output a, not the band's result y.
            y1 = std::fabs(a) <= 1e-30f ? 0.0f : a;
            y = (u - a) * f.eq_DiffWeight + (u + a) * f.eq_SumWeight;
            break;
        }
        }
        x = y;
    }
    return x;
}

int32_t TableBands() {
    return g_Table.count < 0 ? 0 : (g_Table.count > kEqDesignBands ? kEqDesignBands : g_Table.count);
}

int32_t RunPreview(SampleInfo* source, int16_t* out, float gain) {
    const int32_t count = g_Table.previewCount;
    if (count <= 0) return 0;
    VPointer* in = CreateSamplePointer(source, uint32_t(g_Table.previewPosition), kVpRead, "EqDesign", __LINE__, 0);
    if (!in) return 0;
    const EqPreviewPass pass{g_Table.types, g_Blocks, TableBands(), g_Table.bypass, gain};
    RunEqPreviewValues(in, source, pass, count, out, nullptr);
    FreeVPointer(in, "EqDesign", __LINE__);
    return count;
}

int32_t RunOffline(SampleInfo* source, SampleInfo* destination, int64_t start, int64_t end, int64_t destStart,
                   int32_t progress1, int32_t progress2, float gain, int32_t lanes) {
    const int32_t n = TableBands();
    // With no bands and a gain of 1 nothing is written, not even a plain copy, and the caller gets
    // 0.
    if ((n == 0 && gain == 1.0f) || end <= start) return 0;
    VPointer* in = CreateSamplePointer(source, uint32_t(start), kVpRead, "EqDesign", __LINE__, 0);
    VPointer* out = in ? CreateSamplePointer(destination, uint32_t(destStart), kVpWrite | kVpOverview, "EqDesign",
                                             __LINE__, 0)
                       : nullptr;
    int32_t written = 0;
    if (in && out) {
        StartProgress(in, start, end, kTextFiltering, progress1, progress2, 0);
        // Clearing ContinueProcessing ends the run early, and the return value counts the values
        // written up to then.
        for (int64_t i = 0; i < end - start && ContinueProcessing; ++i, ++written) {
            const float x = ReadSampleFwd(in);
            // Positions count single values, not frames. The lane follows the distance from start,
            // so a stereo range has to begin on a channel 1 value.
            const int32_t lane = lanes == 2 ? int32_t(i & 1) : 0;
            WriteSampleFwdDither(out, gain * (g_Table.bypass ? x : RunChainValue(g_Table.types, g_Blocks, x, lane, n)));
        }
    }
    if (out) FreeVPointer(out, "EqDesign", __LINE__);
    if (in) FreeVPointer(in, "EqDesign", __LINE__);
    return written;
}

}  // namespace

void RunEqPreviewValues(VPointer* in, const SampleInfo* source, const EqPreviewPass& pass, int32_t count, int16_t* out,
                        EqPreviewLevels* levels) {
    const bool isFloat = source->si_SampleBytes == 4;
    float gain = pass.gain;
    float lo = -32767.0f, hi = 32767.0f;
    if (isFloat) {
        lo = -32768.0f;
        // A 32-bit float source is scaled up to 16-bit units: 0.5 becomes 16384, and a full 1.0
        // becomes 32768 and is limited to 32767.
        if (source->si_Bits == 32) gain *= 32768.0f;
    } else if (source->si_MaxValue > 32768) {
        lo = -1.0f, hi = 1.0f;
    }
    const int32_t n = pass.bypass ? 0 : pass.bands;
    // The test comes after the scaling, so a 32-bit float source with a volume of 1 still goes
    // through the multiplication.
    const bool plain = n == 0 && gain == 1.0f;
    const int32_t lanes = source->si_Channels == 2 ? 2 : 1;
    float inPeak = 0.0f, outPeak = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float x = ReadSampleFwd(in);
        float y = plain ? x : gain * RunChainValue(pass.types, pass.blocks, x, lanes == 2 ? (i & 1) : 0, n);
        // The limit must come before the conversion, since a float outside the range of int16_t
        // has no defined result there. The conversion then truncates towards zero.
        y = std::clamp(y, lo, hi);
        out[i] = int16_t(y);
        inPeak = std::fmax(inPeak, std::fabs(x));
        // The output peak is taken from the converted value, so it shows what the listener gets
        // after limiting.
        outPeak = std::fmax(outPeak, std::fabs(float(out[i])));
    }
    if (!levels || count <= 0) return;
    // As the meters take them: 16-bit sources on 1/32768, float output on 1/32767, capped
    // at 0 dB for 16-bit sources and at +2 dB for float ones.
    const float inScale = isFloat ? 1.0f : 1.0f / 32768.0f;
    const float outScale = isFloat ? 1.0f / 32767.0f : 1.0f / 32768.0f;
    const int32_t clip = isFloat ? 0 : 1;
    const float inValue = inPeak * inScale, outValue = outPeak * outScale;
    levels->inputDb = MeterPeakFloat(nullptr, &inValue, 1, 0x30 | clip);
    levels->outputDb = MeterPeakFloat(nullptr, &outValue, 1, 0x50 | clip);
}

int32_t RunEqBands(SampleInfo* source, SampleInfo* destination, int64_t start, int64_t end, int64_t destStart,
                   int32_t progress1, int32_t progress2, int16_t* preview, int32_t reset) {
    if (!source) return 0;
    const float gain = g_Table.bypass ? 1.0f : g_Table.volume;
    // Coefficients are loaded before either route, so a design made since the last run takes
    // effect here. A preview buffer takes precedence, and start, end and destination are then
    // ignored.
    LoadEqFilterBlocks(reset);
    const int32_t lanes = source->si_Channels == 2 ? 2 : 1;
    if (preview) return RunPreview(source, preview, gain);
    if (!destination) return 0;
    return RunOffline(source, destination, start, end, destStart, progress1, progress2, gain, lanes);
}

namespace {

// y, or +0 where |y| <= 1e-30 (a NaN kept), by a mask: a branch here would be traced at every
// value in the fuzz builds.
inline float FlushTiny(float y) {
    // The mask is all ones to keep the value and 0 to drop it: 0.5 passes unchanged, while 1e-31
    // and -1e-31 both become +0. A NaN fails the comparison and is therefore kept.
    const uint32_t keep = 0 - uint32_t(!(std::fabs(y) <= 1e-30f));
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    bits &= keep;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}

// One band over one lane's values (every step-th), in place: RunChainValue's arithmetic for
// that band, with its state in registers and its type chosen once.
void RunBandLane(int32_t type, EqBandFilter& f, float* v, int32_t count, int32_t step, int32_t lane) {
    float& x1r = lane ? f.eq_XR1 : f.eq_XL1;
    float& x2r = lane ? f.eq_XR2 : f.eq_XL2;
    float& y1r = lane ? f.eq_YR1 : f.eq_YL1;
    float& y2r = lane ? f.eq_YR2 : f.eq_YL2;
    float x1 = x1r, x2 = x2r, y1 = y1r, y2 = y2r;
    const float c1 = f.eq_Unused1, c2 = f.eq_A, b = f.eq_B, in = f.eq_InGain;
    const float sum = f.eq_SumWeight, diff = f.eq_DiffWeight;
    switch (type) {
    case 4:
    case 5:
        // Starting at lane and moving by step touches one channel: in stereo, lane 1 visits 1, 3,
        // 5 and so on.
        for (int32_t i = lane; i < count; i += step) {
            const float x = v[i];
            const float d = x - sum * x1 - diff * x2;
            v[i] = in * d + c1 * x1 + c2 * x2;
            x2 = x1;
            x1 = d;
        }
        break;
    case 1:
    case 2: {
        // Types 1 and 2 differ only in their two weights.
        const float h = (c1 + 1.0f) * c2 / 2.0f;
        // p weights the previous scaled input and q the current one. Both are constant over the
        // block, so they are worked out once instead of at each value.
        const float p = type == 2 ? c1 + (c1 - 1.0f) * c2 / 2.0f : c1 + h;
        const float q = type == 2 ? 1.0f + (1.0f - c1) * c2 / 2.0f : 1.0f + h;
        for (int32_t i = lane; i < count; i += step) {
            const float u = in * v[i];
            const float y = p * x1 + q * u - c1 * y1;
            x1 = u;
            y1 = FlushTiny(y);
            v[i] = y;
        }
        break;
    }
    default:
        for (int32_t i = lane; i < count; i += step) {
            const float u = in * v[i];
            const float a = c2 * u + b * x1 + x2 - b * y1 - c2 * y2;
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = FlushTiny(a);
            v[i] = (u - a) * diff + (u + a) * sum;
        }
        break;
    }
    // The locals must go back into the block, or the next call would continue from the history of
    // the one before.
    x1r = x1, x2r = x2, y1r = y1, y2r = y2;
}

}  // namespace

void RunEqTableFrames(const float* in, float* out, int32_t frames, int32_t channels) {
    // The coefficients are not loaded here: the blocks must already hold the design, and their
    // histories continue from the previous call.
    const float gain = g_Table.bypass ? 1.0f : g_Table.volume;
    const int32_t n = g_Table.bypass ? 0 : TableBands();
    const int32_t lanes = channels == 2 ? 2 : 1;
    const int32_t count = frames * lanes;
    if (count <= 0) return;
    // Band after band over the whole block gives each band the values it took value by value:
    // a band's state sees only its own lane's values, in their order. Not where the output
    // overlaps the input but starts elsewhere: there the value-by-value run reads values it
    // has written.
    const auto at = [](const float* p) { return reinterpret_cast<uintptr_t>(p); };
    const uintptr_t bytes = uintptr_t(count) * sizeof(float);
    // Two ranges overlap when each begins before the other ends. Equal pointers are left to the
    // in-place path below.
    if (in != out && at(out) < at(in) + bytes && at(in) < at(out) + bytes) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = gain * RunChainValue(g_Table.types, g_Blocks, in[i], lanes == 2 ? (i & 1) : 0, n);
        return;
    }
    // memcpy is allowed here because the branch above has already dealt with partly overlapping
    // buffers.
    if (in != out) std::memcpy(out, in, size_t(bytes));
    for (int32_t k = 0; k < n; ++k)
        for (int32_t lane = 0; lane < lanes; ++lane) RunBandLane(g_Table.types[k], g_Blocks[k], out, count, lanes, lane);
    // The volume comes after the last band, as in the value-by-value run, so it never enters a
    // filter history. With bypass on, n is 0 and the gain 1, which leaves a plain copy.
    for (int32_t i = 0; i < count; ++i) out[i] = gain * out[i];
}
