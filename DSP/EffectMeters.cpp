/*
 * Turns the peak of a sample block into decibels and leaves the result where an editor can pick it
 * up. The largest magnitude is found first, set against full scale, capped where the path asks for
 * it, and written to the meter record. Some paths also write a program-wide word, which works
 * without a meter. The shared values are relaxed atomics: a reader gets each one whole, but no
 * order between two of them.
 */
#include "DSP/EffectMeters.h"

#include <atomic>
#include <cmath>

namespace {
// Single words written by the measuring thread and read by the editors' timers.
std::atomic<float> g_StoredMeter[2] = {-100.0f, -100.0f};
std::atomic<float> g_StoredReduction{0.0f};

float Show(EffectMeter* meter, float db) {
    if (meter) {
        meter->lastDb = db;
        if (db > meter->peakDb) meter->peakDb = db;
    }
    return db;
}

float CapByMode(float db, int32_t mode) {
    if (mode == 1 && db > 0.0f) return 0.0f;
    if (mode == 0 && db > 2.0f) return 2.0f;
    return db;
}
}  // namespace

int32_t Peak16(const int16_t* block, int32_t n) {
    if (!block || n < 1) return 0;
    int32_t mx = block[0], mn = block[0];
    for (int32_t i = 1; i < n; ++i) {
        if (block[i] > mx) mx = block[i];
        if (block[i] < mn) mn = block[i];
    }
    // -32768 has no positive 16-bit counterpart, so it counts as 32767, which MeterPeak16 turns
    // into 0 dB.
    if (mn == -32768) return 32767;
    return mx > -mn ? mx : -mn;
}

float PeakAbsFloat(const float* block, int32_t n) {
    float p = 0.0f;
    // fmax returns the other operand when one is NaN, so a NaN sample leaves the peak as it was.
    for (int32_t i = 0; block && i < n; ++i) p = std::fmax(p, std::fabs(block[i]));
    return p;
}

float MeterPeak16(EffectMeter* meter, const int16_t* block, int32_t n, int32_t flags) {
    const int32_t peak = Peak16(block, n);
    // A silent block has peak 0 and gives minus infinity, which reaches lastDb but cannot raise
    // the held peak. A peak of 16384 gives about -6 dB.
    const float db = peak > 32766 ? 0.0f : 20.0f * std::log10(float(peak) / 32767.0f);
    g_StoredMeter[(flags & kMeterStoreFirst) ? 0 : 1].store(db, std::memory_order_relaxed);
    return Show(meter, db);
}

float MeterPeakFloat(EffectMeter* meter, const float* block, int32_t n, int32_t flags) {
    float db = 20.0f * std::log10(PeakAbsFloat(block, n));
    // Without the clip flag the level still stops at +2 dB, as the flag chooses between modes 1
    // and 0.
    db = CapByMode(db, (flags & kEffectMeterClip) ? 1 : 0);
    g_StoredMeter[(flags & kMeterStoreFirst) ? 0 : 1].store(db, std::memory_order_relaxed);
    return Show(meter, db);
}

float MeterPeakScaled(EffectMeter* meter, const float* block, int32_t n, int32_t mode, float scale) {
    const float db = CapByMode(20.0f * std::log10(PeakAbsFloat(block, n) * scale / 32767.0f), mode);
    return Show(meter, db);
}

void SetMeterPeak(EffectMeter* meter, const float* block, int32_t n, int32_t mode, float scale) {
    if (!meter) return;
    if (meter->x == 0) {
        meter->peakDb = -100.0f;
        return;
    }
    meter->peakDb = CapByMode(20.0f * std::log10(PeakAbsFloat(block, n) * scale / 32767.0f), mode);
}

float StoreMeterValue(EffectMeter* meter, float value, int32_t mode) {
    return Show(meter, CapByMode(20.0f * std::log10(value / 32767.0f), mode));
}

float StoreGainReduction(EffectMeter* meter, float db, int32_t flags) {
    if (flags & kMeterMeasureOnly) {
        g_StoredReduction.store(db, std::memory_order_relaxed);
        return db;
    }
    if (flags & kMeterUseStored) db = g_StoredReduction.load(std::memory_order_relaxed);
    g_StoredReduction.store(db, std::memory_order_relaxed);
    // Unlike Show, this leaves the held peak alone.
    if (meter) meter->lastDb = db;
    return db;
}

float StoredMeterDb(int32_t which) { return g_StoredMeter[which ? 1 : 0].load(std::memory_order_relaxed); }
float StoredReductionDb() { return g_StoredReduction.load(std::memory_order_relaxed); }
