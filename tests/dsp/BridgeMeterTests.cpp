// The named-parameter bridge over fixture effects, and the meter measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectMeters.h"
#include "../support/Services.h"

namespace {

// An effect with the parameters a test declares; switched on and not paused.
struct ParamFx : CAudioEffect {
    ParamFx() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    // Adds a parameter that starts at 0 and returns the effect, so that calls can be chained. The
    // wide default range holds the values the tests set.
    ParamFx& With(int32_t id, const char* name, float mn = -1000, float mx = 1000) {
        AddParameter(id, name, mn, mx, 0, 0);
        return *this;
    }
};

struct BridgeTest : ::testing::Test {
    void SetUp() override { kortest::ResetServices(); }
};

TEST_F(BridgeTest, DenoiserNamesReachTheEffectOrTheOwnSlots) {
    CDSPAEngine e(kDspKindCompound);
    ParamFx fx;
    fx.With(1, "mix").With(0, "ampfaktor");
    const CDSPAParamBridge& b = *e.bridge;
    EXPECT_EQ(b.GetParam("mix"), 0.0f);  // no denoiser bound yet
    b.SetParam("mix", 0.5f);
    EXPECT_EQ(fx.GetParameterValue(1), 0.0f);
    // The bridge looks up the bound effect at each call, so binding it after the engine was made
    // is enough.
    e.denoiserEffect = &fx;
    b.SetParam("Mix", 0.25f);
    EXPECT_EQ(fx.GetParameterValue(1), 0.25f);
    EXPECT_EQ(b.GetParam("mix"), 0.25f);
    // Only listed spellings count: "Mix" and "mix" reach the same parameter, while "MIX" is
    // unknown and reads 0.
    EXPECT_EQ(b.GetParam("MIX"), 0.0f);
    // The effect lacks these: integer and float slots of the own block.
    b.SetParam("Length", 3.7f);
    b.SetParam("HumNoiseRatio", 3.7f);
    b.SetParam("inversflag", -2.9f);
    EXPECT_EQ(b.GetParam("Length"), 3.0f);
    EXPECT_EQ(b.GetParam("HumNoiseRatio"), 3.7f);
    // Integer slots cut toward zero, so -2.9 is kept as -2.
    EXPECT_EQ(b.GetParam("inversflag"), -2.0f);
    EXPECT_EQ(int32_t(e.denoiseParams[70]), 3);
    EXPECT_EQ(ParamWordFloat(e.denoiseParams, 73), 3.7f);
    // Bypass: paused exactly at 1.0; read through NeedsProcessing.
    EXPECT_EQ(b.GetParam("bypflag"), 0.0f);
    b.SetParam("bypflag", 1.0f);
    EXPECT_TRUE(fx.IsPaused());
    // The bypass reads 1 whenever the effect has nothing to process, so a switched-off effect
    // counts as bypassed too.
    fx.SetEnabled(false, false, false);
    EXPECT_EQ(b.GetParam("BypDenoiseFlag"), 1.0f);  // read as "needs no processing"
    fx.SetEnabled(true, false, false);
    b.SetParam("bypflag", 0.999f);
    // Any value other than exactly 1.0 lifts the pause, even 0.999.
    EXPECT_FALSE(fx.IsPaused());
    // Own noise-print text and curves.
    char text[16];
    // The answer counts the closing zero: five letters and one more.
    EXPECT_EQ(b.SetText("other", "print"), 6);
    b.GetText("other", text, sizeof text);
    EXPECT_STREQ(text, "print");
    EXPECT_EQ(b.GetBuffer("Analysebuffer", 4 * 2500), reinterpret_cast<float*>(e.denoiseParams + 76));
    // Sizes are in bytes and a curve has room for 2500 floats; 5076 is 76 + 2 * 2500. Asking for
    // one float more than the room gives nullptr.
    EXPECT_EQ(b.GetBuffer("NBQKanal2", 0), reinterpret_cast<float*>(e.denoiseParams + 5076));
    EXPECT_EQ(b.GetBuffer("Analysebuffer", 4 * 2501), nullptr);
}

TEST_F(BridgeTest, FamiliesByTable) {
    CDSPAEngine e(kDspKindDynamics);
    ParamFx multi, dyn;
    // The ids are those the bridge works out from name and band: "attack" in band 2 is 28,
    // "comp_mode" in band 4 is 106. The id decides, not the effect's name for it: "comp_mode" in
    // band 1 finds no such id here and goes to the engine's own slots.
    multi.With(16 + 8 + 4, "attack").With(70 + 30 + 6, "comp_mode");
    dyn.With(0, "center");
    e.multibandEffect = &multi;
    e.dynamicsEffect = &dyn;
    const CDSPAParamBridge& b = *e.bridge;
    struct Case {
        const char* name;
        int32_t band;
        float value;
        int32_t id;    // the effect's id, or -1 for an own slot
        // Bands lie 17 words apart, starting at word 4: "center" of band 3 is at 4 + 34 = 38 and
        // "time_mode", 16 words into band 2, at 37.
        int32_t slot;  // own slot of multibandParams
        bool isInt;
    } cases[] = {
        {"attack", 2, 12.5f, 28, 0, false},
        {"comp_mode", 4, 2.0f, 106, 0, false},
        {"center", 3, -7.5f, -1, 4 + 34, false},
        {"comp_mode", 1, 2.9f, -1, 4 + 10, true},
        {"time_mode", 2, 5.0f, -1, 4 + 17 + 16, true},
    };
    for (const Case& c : cases) {
        b.SetBandParam(c.name, c.value, c.band, false);
        // Own integer slots drop the fraction, 2.9 to 2, while values held by the effect stay as
        // given.
        const float expect = c.isInt ? std::trunc(c.value) : c.value;
        EXPECT_EQ(b.GetBandParam(c.name, c.band), expect) << c.name << " band " << c.band;
        if (c.id >= 0) EXPECT_EQ(multi.GetParameterValue(c.id), c.value) << c.name;
        if (c.id < 0 && !c.isInt) EXPECT_EQ(ParamWordFloat(e.multibandParams, c.slot), c.value) << c.name;
    }
    // Only the low 16 bits of this word are compared.
    EXPECT_EQ(uint32_t(e.multibandParams[4 + 17 + 16] & 0xFFFF), 5u);
    // Bands run from 1 to 4; a number outside that reads 0.
    EXPECT_EQ(b.GetBandParam("center", 5), 0.0f);
    EXPECT_EQ(b.GetBandParam("center", 0), 0.0f);
    // Dynamics: effect first, own slots second; without an effect the setter answers the value.
    b.SetDynamicsParam("center", -12.0f, false);
    b.SetDynamicsParam("PrevLen", 900.6f, false);
    EXPECT_EQ(dyn.GetParameterValue(0), -12.0f);
    // The effect has no "PrevLen", so the value went to an own integer slot and lost its fraction.
    EXPECT_EQ(b.GetDynamicsParam("PrevLen"), 900.0f);
    EXPECT_EQ(b.SetOldDynamicsParam("center", 4.0f, false), 4.0f);
    // The setter answered 4 but kept nothing, as no effect is bound for this family.
    EXPECT_EQ(b.GetOldDynamicsParam("center"), 0.0f);
    b.SetDynamicsParam("bypass", 1.0f, false);
    EXPECT_TRUE(dyn.IsPaused());
    EXPECT_EQ(b.GetDynamicsParam("bypass"), 1.0f);
    // The spectrum range is always the engine's own.
    b.SetSpectrumRange("SpektrMax", 3.0f);
    EXPECT_EQ(e.spectrumRange->max, 3.0f);
    EXPECT_EQ(b.GetSpectrumRange("SpektrMax"), 3.0f);
}

TEST_F(BridgeTest, CompoundDispatchAndEnhancer) {
    CDSPAEngine e(kDspKindCompound);
    ParamFx fft, dehiss;
    fft.With(7, "gain");
    dehiss.With(7, "gain");
    // Both effects declare id 7 with different values, so the number read tells which one
    // answered.
    fft.SetParameterValue(7, 2.0f, false, false);
    dehiss.SetParameterValue(7, 3.0f, false, false);
    e.fftFilterEffect = &fft;
    e.dehisserEffect = &dehiss;
    const CDSPAParamBridge& b = *e.bridge;
    // The control words choose the effect that answers, and exactly one mode may be set: with both
    // on, the read gives 0 instead of preferring one.
    e.controlWords[kCwFftFilterMode] = 1;
    EXPECT_EQ(b.GetCompoundParam(7), 2.0f);
    e.controlWords[kCwDehisserMode] = 1;
    EXPECT_EQ(b.GetCompoundParam(7), 0.0f);  // two modes set
    e.controlWords[kCwFftFilterMode] = 0;
    EXPECT_EQ(b.GetCompoundParam(7), 3.0f);
    // FFT-filter ids with a slot keep the value there too; the bypass switches around 0.5.
    b.SetFftFilterParamById(9, 4.5f, false);
    // The effect never declared id 9, so this value comes from the engine's own slot.
    EXPECT_EQ(b.GetFftFilterParamById(9), 4.5f);
    b.SetFftFilterParamById(14, 0.6f, false);
    EXPECT_TRUE(fft.IsPaused());
    fft.SetEnabled(false, false, false);
    // Lifting the bypass does two things: it ends the pause and switches the effect back on,
    // although it was disabled just before.
    b.SetFftFilterParamById(14, 0.4f, false);
    EXPECT_FALSE(fft.IsPaused());
    EXPECT_TRUE(fft.IsEnabled());

    CDSPAEngine en(kDspKindEnhancer);
    ParamFx enh;
    enh.With(2, "freq1");
    en.enhancerEffect = &enh;
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex("freq1"), 1);
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex(nullptr), -1);
    en.bridge->SetEnhancerParam("freq2", 900.0f, false);
    // The enhancer goes by the position in its name table, not by the effect's own names: "freq2"
    // is position 2 and so reaches id 2, which this effect calls "freq1".
    EXPECT_EQ(enh.GetParameterValue(2), 900.0f);
    en.bridge->SetEnhancerParam("volume", 3.0f, false);  // lacking: dropped
    EXPECT_EQ(en.bridge->GetEnhancerParam("volume"), 0.0f);
    en.bridge->SetEnhancerParam("bypass", 1.0f, false);
    EXPECT_TRUE(enh.IsPaused());
    EXPECT_EQ(en.bridge->GetEnhancerParam("bypass"), 1.0f);
}

TEST(EffectMeters, Measurements) {
    const int16_t low[] = {100, -32768, 5};
    EffectMeter m;
    // The size of -32768 is limited to 32767, so full scale reads as exactly 0 dB in the next
    // check.
    EXPECT_EQ(Peak16(low, 3), 32767);
    EXPECT_EQ(MeterPeak16(&m, low, 3, kMeterStoreFirst), 0.0f);
    // kMeterStoreFirst also left the measured level in store 0, where it is read back without the
    // meter.
    EXPECT_EQ(StoredMeterDb(0), 0.0f);
    const float zeros[4] = {};
    // Silence is not replaced by a floor: the logarithm of 0 is passed on as infinity.
    EXPECT_TRUE(std::isinf(MeterPeakFloat(&m, zeros, 4, 0)));
    // Levels are shown up to +2 dB, so 3 dB reads 2; with kMeterClip the top is 0 dB.
    struct Case {
        float db;
        int32_t flags;
        float shown;
    } cases[] = {{0.5f, kMeterClip, 0.0f}, {3.0f, 0, 2.0f}, {-6.0f, 0, -6.0f}, {1.0f, 0, 1.0f}};
    for (const Case& c : cases) {
        // The louder value is negative, so the peak has to be taken by magnitude.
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
    // Without a position the held peak falls to -100 whatever the signal is. Once x is set, the
    // same call puts it at the measured -40 dB, lower than the 0 dB held before.
    SetMeterPeak(&held, quiet, 1, 0, 1.0f);
    EXPECT_EQ(held.peakDb, -100.0f);  // not placed
    held.x = 40;
    SetMeterPeak(&held, quiet, 1, 0, 1.0f);
    EXPECT_NEAR(held.peakDb, -40.0f, 1e-4);
    StoreGainReduction(nullptr, -6.0f, kMeterMeasureOnly);
    EffectMeter red;
    // The 0.0f passed here is ignored: the answer is the -6 dB left by the call before, which
    // needed no meter, so the order of the two matters.
    EXPECT_EQ(StoreGainReduction(&red, 0.0f, kMeterUseStored), -6.0f);
}

}  // namespace
