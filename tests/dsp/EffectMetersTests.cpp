// The effect meters' measurements: peaks in dB by flag and mode, the held peak and the stored
// values the editors' timers read.
#include <gtest/gtest.h>

#include <cmath>

#include "DSP/EffectMeters.h"

namespace {

TEST(EffectMeters, Measurements) {
    const int16_t low[] = {100, -32768, 5};
    EffectMeter m;
    EXPECT_EQ(Peak16(low, 3), 32767);
    EXPECT_EQ(MeterPeak16(&m, low, 3, kMeterStoreFirst), 0.0f);
    EXPECT_EQ(StoredMeterDb(0), 0.0f);
    const float zeros[4] = {};
    EXPECT_TRUE(std::isinf(MeterPeakFloat(&m, zeros, 4, 0)));
    struct Case {
        float db;
        int32_t flags;
        float shown;
    } cases[] = {{0.5f, kEffectMeterClip, 0.0f}, {3.0f, 0, 2.0f}, {-6.0f, 0, -6.0f}, {1.0f, 0, 1.0f}};
    for (const Case& c : cases) {
        const float v[2] = {0.1f, -std::pow(10.0f, c.db / 20.0f)};
        EffectMeter meter;
        EXPECT_NEAR(MeterPeakFloat(&meter, v, 2, c.flags), c.shown, 1e-5) << c.db;
        EXPECT_NEAR(meter.lastDb, c.shown, 1e-5);
        EXPECT_NEAR(meter.peakDb, c.shown, 1e-5);
    }
    // The held peak stays up; a placed meter's SetMeterPeak sets it.
    const float quiet[1] = {327.67f};
    EffectMeter held;
    const float loud[1] = {32767.0f};
    MeterPeakScaled(&held, loud, 1, 0, 1.0f);
    MeterPeakScaled(&held, quiet, 1, 0, 1.0f);
    EXPECT_NEAR(held.lastDb, -40.0f, 1e-4);
    EXPECT_NEAR(held.peakDb, 0.0f, 1e-5);
    SetMeterPeak(&held, quiet, 1, 0, 1.0f);
    EXPECT_EQ(held.peakDb, -100.0f);  // not placed
    held.x = 40;
    SetMeterPeak(&held, quiet, 1, 0, 1.0f);
    EXPECT_NEAR(held.peakDb, -40.0f, 1e-4);
    StoreGainReduction(nullptr, -6.0f, kMeterMeasureOnly);
    EffectMeter red;
    EXPECT_EQ(StoreGainReduction(&red, 0.0f, kMeterUseStored), -6.0f);
}

}  // namespace
