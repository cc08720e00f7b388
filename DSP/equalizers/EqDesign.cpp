#include "DSP/equalizers/EqDesign.h"

#include <cmath>
#include <cstring>

#include "DSP/FilterDesign.h"
#include "core/FastMem.h"
#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtHandoff.h"
#include "core/RtRecords.h"
#include "core/services/EngineService.h"

namespace {

constexpr float kTwoPi = 6.28318f;
constexpr float kEqDesignPi = 3.14159f;
constexpr int32_t kImpulsePoints = 256;
constexpr uint32_t kEqFlagCopiedStopped = 0x10;

EqDesignTable g_Table{};
EqBandFilter g_Blocks[kEqDesignBands]{};

int32_t EqDesignPlayRate() {
    const ProjektInfo* p = svc::engine::GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

float FlushMeasure(float v) { return std::fabs(v) < 1e-34f ? 0.0f : v; }

// The peak band's response to the measuring impulse: the all-pass, then the band's mix.
void PeakImpulse(float* out, int32_t n, float c1, float c2, float m) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const float c = c1 * (1.0f + c2);
    for (int32_t i = 0; i < n; ++i) {
        const float x = i == 0 ? 10000.0f : 0.0f;
        const float a = c2 * x + c * x1 + x2 - c * y1 - c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = FlushMeasure(a);
        out[i] = (x - a) * (1.0f - m) + m * (x + a);
    }
    for (int32_t i = n; i < n + 2; ++i) out[i] = 0.0f;
}

void DesignBand(int32_t type, EqBandDesign& d, float fs) {
    const float limit = fs * 0.5f - fs * 0.05f;
    const float g = d.gainDb;
    const float v = std::pow(10.0f, g * 0.05f);
    d.mix = 1.0f / (v + 1.0f);
    d.scale = 10000.0f / 40.0f / float(kImpulsePoints);
    switch (type) {
    case 1:
    case 2: {
        if (d.frequency > limit) d.frequency = limit;
        const float t = std::tan(0.5f * kTwoPi * d.frequency / fs);
        if (type == 1) d.c1 = g > 0.0f ? (t - 1.0f) / (t + 1.0f) : (t - v) / (t + v);
        else d.c1 = g > 0.0f ? (t - 1.0f) / (t + 1.0f) : (v * t - 1.0f) / (v * t + 1.0f);
        d.c2 = v - 1.0f;
        return;
    }
    case 4:
    case 5: {
        const float w = std::tan(kEqDesignPi * d.frequency / fs);
        const double w2 = double(w) * w, r2 = std::sqrt(2.0);
        const double dd = w2 + r2 * w + 1.0;
        float* set = type == 4 ? g_Table.lowPass : g_Table.highPass;
        if (type == 4) {
            set[0] = float(w2 / dd), set[1] = float(2.0 * w2 / dd), set[2] = float(w2 / dd);
        } else {
            set[0] = float(1.0 / dd), set[1] = float(-2.0 / dd), set[2] = float(1.0 / dd);
        }
        set[3] = float(2.0 * (w2 - 1.0) / dd);
        set[4] = float((w2 + 1.0 - r2 * w) / dd);
        return;
    }
    case 3:
        if (d.frequency > limit) d.frequency = limit;
        d.c1 = -std::cos(kTwoPi * d.frequency / fs);
        if (g > 0.0f) {
            const float t = std::tan(0.5f * kTwoPi * d.width / fs);
            d.c2 = (1.0f - t) / (1.0f + t);
        } else {
            const float t = std::tan(0.25f * kTwoPi * d.width / fs);
            d.c2 = (v - t) / (v + t);
        }
        break;
    default:
        d.c1 = -std::cos(kTwoPi * d.frequency / fs);
        d.c2 = std::exp(-kTwoPi * d.width / fs);
        break;
    }
    // A peak has gain 1 away from its centre: measured where the band does not reach.
    float response[kImpulsePoints + 2];
    PeakImpulse(response, kImpulsePoints, d.c1, d.c2, d.mix);
    RealFftMagnitude(response, kImpulsePoints);
    const float r = fs * 0.125f > d.frequency ? response[kImpulsePoints / 2 - 1] : response[0];
    if (r > 0.0f) d.scale = 10000.0f / r / float(kImpulsePoints);
}

// One band as the design table takes it: Q gives the width, doubled for a cut.
void SetTableBand(int32_t i, const EqBand& b) {
    g_Table.types[i] = b.eb_Type;
    EqBandDesign& d = g_Table.bands[i];
    d.gainDb = b.eb_GainDb;
    d.frequency = b.eb_FrequencyHz;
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
        g_Blocks[i] = blocks[i];
        SetTableBand(i, bands[i]);
        g_Table.count = i + 1;
    }
    SetTableVolume(0.0f);
    DesignEqTable(rate);
    LoadEqFilterBlocks(0);
    for (int32_t i = 0; i < n; ++i) blocks[i] = g_Blocks[i];
}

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
constexpr int32_t kSecondStatesWord = 192;
constexpr int32_t kStateWords = 15;

}  // namespace

EqDesignTable& EqTable() { return g_Table; }
EqBandFilter* EqTableBlocks() { return g_Blocks; }

void DesignEqTable(int32_t sampleRate) {
    const float fs = float(sampleRate > 0 ? sampleRate : 44100);
    const int32_t n = g_Table.count < 0 ? 0 : (g_Table.count > kEqDesignBands ? kEqDesignBands : g_Table.count);
    for (int32_t i = 0; i < n; ++i) DesignBand(g_Table.types[i], g_Table.bands[i], fs);
}

void LoadEqFilterBlocks(int32_t reset) {
    const int32_t n = g_Table.count < 0 ? 0 : (g_Table.count > kEqDesignBands ? kEqDesignBands : g_Table.count);
    for (int32_t i = 0; i < n; ++i) {
        EqBandFilter& f = g_Blocks[i];
        const EqBandDesign& d = g_Table.bands[i];
        f.eq_InGain = d.scale;
        f.eq_Unused1 = d.c1;
        f.eq_A = d.c2;
        f.eq_SumWeight = d.mix;
        f.eq_B = (f.eq_A + 1.0f) * f.eq_Unused1;
        f.eq_DiffWeight = 1.0f - d.mix;
        const int32_t type = g_Table.types[i];
        if (type == 4 || type == 5) {
            const float* s = type == 4 ? g_Table.lowPass : g_Table.highPass;
            f.eq_InGain = s[0], f.eq_Unused1 = s[1], f.eq_A = s[2], f.eq_SumWeight = s[3], f.eq_DiffWeight = s[4];
        }
        if (reset || (i == 0 && g_Table.resetPending)) {
            f.eq_XL1 = f.eq_XL2 = f.eq_XR1 = f.eq_XR2 = 0.0f;
            f.eq_YL1 = f.eq_YL2 = f.eq_YR1 = f.eq_YR2 = 0.0f;
        }
    }
    if (n > 0) g_Table.resetPending = 0;
}

void DesignEqBandsAt(const EqBand* bands, EqBandFilter* blocks, int32_t n, int32_t sampleRate) {
    if (!bands || !blocks || n < 1) return;
    int32_t done = 0;
    if (n > kEqDesignBands) {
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
    HandoffBeginWrite(&block->tr_PendingEqState);
    CoefficientsInto(block->tr_PendingEq, designed);
    HandoffPublish(&block->tr_PendingEqState);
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
    CoefficientsFrom(block->tr_Equalizer.eq_States, block->tr_PendingEq);
    HandoffTaken(&block->tr_PendingEqState);
    ClearFlag(*block, kEqFlagRedesign);
}

void ResetTrackEqualizer(ProjektInfo* project, TrackRtBlock* block) {
    if (!block) return;
    static constexpr float kFrequencies[4] = {10.0f, 7000.0f, 10000.0f, 14000.0f};
    static constexpr float kQ[4] = {0.1f, 3.0f, 0.3f, 0.3f};
    PlayLockGuard lock(1);
    uint32_t* words = block->tr_TrackEqualizer;
    EqBand bands[4];
    std::memcpy(bands, words + kSecondBandsWord, sizeof bands);
    for (int32_t i = 0; i < 4; ++i) {
        bands[i].eb_GainDb = -20.0f;
        bands[i].eb_FrequencyHz = kFrequencies[i];
        bands[i].eb_Width = kQ[i];
    }
    std::memcpy(words + kSecondBandsWord, bands, sizeof bands);
    if (!project) return;
    EqBandFilter first[4];
    for (int32_t i = 0; i < 4; ++i)
        std::memcpy(&first[i], words + kSecondStatesWord + 2 * i * kStateWords, sizeof(EqBandFilter));
    DesignEqBandsAt(bands, first, 4, project->pi_Rate > 0 ? project->pi_Rate : 44100);
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t* pair = words + kSecondStatesWord + 2 * i * kStateWords;
        std::memcpy(pair + kStateWords, &first[i], sizeof(EqBandFilter));
        std::memcpy(pair, &first[i], sizeof(EqBandFilter));
    }
}
