#pragma once
// The level and gain-reduction meters of the effect editors. Measuring runs wherever a
// block is processed and only stores: the peak goes into the meter record (and the
// program-wide stored values); the editor's timer draws from there on the main thread.
// Nothing here draws, so the audio thread never touches a window.
#include <atomic>
#include <cstdint>

// A level the measuring thread writes and the editor's timer reads: one word, relaxed.
class RelaxedFloat {
public:
    RelaxedFloat(float v = 0.0f) : v_(v) {}
    RelaxedFloat(const RelaxedFloat& o) : v_(float(o)) {}
    RelaxedFloat& operator=(const RelaxedFloat& o) { return *this = float(o); }
    RelaxedFloat& operator=(float v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator float() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> v_;
};

struct EffectMeter {
    int32_t x = 0;         // right edge in the dialog; 0: the meter is not placed
    int32_t y = 0;         // bottom edge
    RelaxedFloat peakDb = -100.0f;  // held peak, raised by every measurement, reset by the owner
    int32_t width = 0;     // 0 means 10
    int32_t height = 0;    // 0 means 100
    RelaxedFloat lastDb = -100.0f;  // the value the next redraw shows
};

// Flags of a measurement.
constexpr int32_t kEffectMeterClip = 0x01;         // cap at 0 dB (not float projects)
constexpr int32_t kMeterMeasureOnly = 0x10;  // store the value only
constexpr int32_t kMeterStoreFirst = 0x20;   // into StoredMeterDb(0) instead of (1)
constexpr int32_t kMeterUseStored = 0x80;    // gain reduction: show the stored value

// thread: any; allocate nothing.
int32_t Peak16(const int16_t* block, int32_t n);
float PeakAbsFloat(const float* block, int32_t n);

// Each returns the level in dB it stored into the meter (and the stored value of flag
// 0x20); a null meter only updates the stored value.
float MeterPeak16(EffectMeter* meter, const int16_t* block, int32_t n, int32_t flags);
float MeterPeakFloat(EffectMeter* meter, const float* block, int32_t n, int32_t flags);
// Floats on the 16-bit scale; mode 1 caps at 0 dB, mode 0 at +2 dB, others leave the value.
float MeterPeakScaled(EffectMeter* meter, const float* block, int32_t n, int32_t mode, float scale);
// Sets peakDb to the measured value; -100 when the meter is not placed.
void SetMeterPeak(EffectMeter* meter, const float* block, int32_t n, int32_t mode, float scale);
// A value on the 16-bit scale, as MeterPeakScaled.
float StoreMeterValue(EffectMeter* meter, float value, int32_t mode);
// Gain reduction: flag 0x10 only stores StoredReductionDb; 0x80 shows the stored value.
float StoreGainReduction(EffectMeter* meter, float db, int32_t flags);

float StoredMeterDb(int32_t which);
float StoredReductionDb();
