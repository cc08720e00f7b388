// The named-parameter bridge: names reach the bound effect's ids, fall back to the engine's
// own parameter slots with their types, bypass names switch the effect, and missing effects
// or names change nothing.
#include <gtest/gtest.h>

#include <initializer_list>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/multiband/MultibandEngine.h"
#include "support/Services.h"

namespace {

// An effect with the parameter ids it is given, each ranged -1000..100000 with default 7.
class ParamFx : public CAudioEffect {
public:
    explicit ParamFx(std::initializer_list<int32_t> ids) : CAudioEffect(0, 0) {
        for (int32_t id : ids) AddParameter(id, "p", -1000, 100000, 7, 0);
    }
};

struct ParamBridge : ::testing::Test {
    void SetUp() override { kortest::ResetServices(); }
};

TEST_F(ParamBridge, DenoiserNamesOwnSlotsAndBypass) {
    CDSPAEngine e(kDspKindCompound);
    ParamFx fx{1};
    const CDSPAParamBridge& b = *e.bridge;
    b.SetParam("mix", 0.5f);  // no denoiser bound: nothing reaches the effect
    EXPECT_EQ(b.GetParam("mix"), 0.0f);
    EXPECT_EQ(fx.GetParameterValue(1), 7.0f);
    e.denoiserEffect = &fx;
    b.SetParam("Mix", 0.25f);
    EXPECT_FLOAT_EQ(b.GetParam("mix"), 0.25f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 0.25f);
    b.SetParam("MIX", 9.0f);
    EXPECT_EQ(b.GetParam("MIX"), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 0.25f);

    // Parameters the effect lacks live in the engine's own slots, integers truncated.
    struct Slot {
        const char* name;
        float value;
        int32_t word;
        bool integer;
    } slots[] = {{"Length", -2.7f, 70, true},
                 {"inversflag", -2.9f, 65, true},
                 {"HumNoiseRatio", 3.7f, 73, false},
                 {"SpektrMaxBackup", 3.5f, 7577, false}};
    for (const Slot& s : slots) {
        b.SetParam(s.name, s.value);
        const float want = s.integer ? float(int32_t(s.value)) : s.value;
        EXPECT_EQ(b.GetParam(s.name), want) << s.name;
        if (s.integer) {
            EXPECT_EQ(int32_t(e.denoiseParams[s.word]), int32_t(s.value)) << s.name;
        } else {
            EXPECT_EQ(ParamWordFloat(e.denoiseParams, s.word), s.value) << s.name;
        }
    }

    // Bypass: paused exactly at 1.0; a switched-off effect reads as bypassed.
    EXPECT_EQ(b.GetParam("bypflag"), 0.0f);
    b.SetParam("bypflag", 1.0f);
    EXPECT_TRUE(fx.IsPaused());
    b.SetParam("BypDenoiseFlag", 0.999f);
    EXPECT_FALSE(fx.IsPaused());
    fx.SetEnabled(false, false, false);
    EXPECT_EQ(b.GetParam("bypflag"), 1.0f);
    EXPECT_EQ(b.GetParam("BypDenoiseFlag"), 1.0f);

    // The noise-print name and curves.
    EXPECT_EQ(b.SetText("other", "print A"), 8);
    char text[4];
    b.GetText("other", text, sizeof text);
    EXPECT_STREQ(text, "pri");
    EXPECT_EQ(b.GetBuffer("Analysebuffer", 4 * kDenoiseCurveFloats),
              reinterpret_cast<float*>(e.denoiseParams + kDenoiseAnalysisWord));
    EXPECT_EQ(b.GetBuffer("Analysebuffer", 4 * kDenoiseCurveFloats + 1), nullptr);
    EXPECT_EQ(b.GetBuffer("NBQKanal2", 100), reinterpret_cast<float*>(e.denoiseParams + kDenoiseProfile2Word));
    EXPECT_EQ(b.GetBuffer("NBQKanal1Backup", 4), nullptr);
}

// Each family's ids and own-slot fallback, by slot and type (values round-trip).
TEST_F(ParamBridge, FamiliesIdsAndOwnSlots) {
    CDSPAEngine e(kDspKindDynamics);
    ParamFx none{};
    const CDSPAParamBridge& b = *e.bridge;
    e.multibandEffect = e.oldDynamicsEffect = e.dynamicsEffect = &none;
    enum Family { kCross, kMulti, kOld, kDyn, kBand3 };
    struct Case {
        const char* name;
        Family family;
        int32_t slot;
        bool integer;
    };
    const Case cases[] = {
        {"MuteFlag", kCross, 9, true},          {"MuteChannel", kCross, 7, true},
        {"scaley1", kCross, 11, false},         {"filterordnung3", kCross, 15, false},
        {"vol", kMulti, 1, false},              {"PrevLen", kMulti, 3, true},
        {"PrevLen", kOld, 10, true},            {"volband", kOld, 7, false},
        {"comp_mode", kDyn, 10, true},          {"PrevLen", kDyn, 12, true},
        {"expan_ratio", kDyn, 16, false},       {"attack", kBand3, 4 + 34 + 4, false},
        {"center", kBand3, 4 + 34, false},      {"comp_gain", kBand3, 4 + 34 + 13, false},
        {"expan_ratio", kBand3, 4 + 34 + 15, false}, {"comp_mode", kBand3, 4 + 34 + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t* block[] = {e.crossoverParams, e.multibandParams, e.oldDynamicsParams, e.dynamicsParams,
                             e.multibandParams};
        const float v = -5.75f;
        switch (c.family) {
        case kCross: b.SetCrossoverParam(c.name, v); break;
        case kMulti: b.SetMultibandParam(c.name, v, false); break;
        case kOld: b.SetOldDynamicsParam(c.name, v, false); break;
        case kDyn: b.SetDynamicsParam(c.name, v, false); break;
        case kBand3: b.SetBandParam(c.name, v, 3, false); break;
        }
        const uint32_t* p = block[c.family];
        if (c.integer) {
            EXPECT_EQ(int32_t(p[c.slot]), -5);
        } else {
            EXPECT_EQ(ParamWordFloat(p, c.slot), v);
        }
        const float back = c.family == kCross  ? b.GetCrossoverParam(c.name)
                           : c.family == kMulti ? b.GetMultibandParam(c.name)
                           : c.family == kOld   ? b.GetOldDynamicsParam(c.name)
                           : c.family == kDyn   ? b.GetDynamicsParam(c.name)
                                                : b.GetBandParam(c.name, 3);
        EXPECT_EQ(back, c.integer ? -5.0f : v);
    }
    // Low-half words keep their high half: the dynamics' and band 2's "time_mode".
    e.dynamicsParams[17] = 0xABCD0000u;
    b.SetDynamicsParam("time_mode", -3.0f, false);
    EXPECT_EQ(e.dynamicsParams[17], 0xABCDFFFDu);
    EXPECT_EQ(b.GetDynamicsParam("time_mode"), -3.0f);
    b.SetBandParam("time_mode", 5.0f, 2, false);
    EXPECT_EQ(e.multibandParams[4 + 17 + 16] & 0xFFFFu, 5u);
    EXPECT_EQ(b.GetBandParam("time_mode", 2), 5.0f);
    // Makeup factors fall back to the dynamics state.
    b.SetMultibandParam("faktor3", 1.5f, false);
    EXPECT_EQ(e.dynState->faktor3, 1.5f);
}

TEST_F(ParamBridge, BandIdsEffectsAndSetterResults) {
    CDSPAEngine e(kDspKindMultiband);
    const CDSPAParamBridge& b = *e.bridge;
    // Without an effect the dynamics setters answer the value and the getters 0.
    EXPECT_EQ(b.SetOldDynamicsParam("ratio", 4.0f, false), 4.0f);
    EXPECT_EQ(b.SetDynamicsParam("ratio", 4.0f, false), 4.0f);
    EXPECT_EQ(b.GetOldDynamicsParam("center"), 0.0f);
    ParamFx fx{28, 93, 106, 116};
    e.multibandEffect = &fx;
    struct Case {
        const char* name;
        int32_t band, id;
    } ids[] = {{"attack", 2, 28}, {"expan_ratio", 3, 93}, {"comp_mode", 4, 106}};  // family + 4 x band + slot
    for (const Case& c : ids) {
        b.SetBandParam(c.name, 2.0f, c.band, true);
        EXPECT_EQ(fx.GetParameterValue(c.id), 2.0f) << c.name;
        EXPECT_EQ(b.GetBandParam(c.name, c.band), 2.0f) << c.name;
    }
    EXPECT_EQ(b.GetBandParam("attack", 5), 0.0f);
    EXPECT_EQ(b.GetBandParam("attack", 0), 0.0f);
    EXPECT_EQ(b.GetBandParam("preset_loading_flag", 9), 7.0f);
    // By id: the setter limits to the range; an id the effect lacks answers 0.
    b.SetMultibandParamById(28, 200000.0f, false);
    EXPECT_EQ(b.GetMultibandParamById(28), 100000.0f);
    EXPECT_EQ(b.GetMultibandParamById(29), 0.0f);
    // An explicit effect wins over the engine's.
    ParamFx other{28};
    e.bridge->effect = &other;
    EXPECT_EQ(b.GetBandParam("attack", 2), 7.0f);
    e.bridge->effect = nullptr;
    // The dynamics: the effect first; its bypass name pauses it.
    CDSPAEngine d(kDspKindDynamics);
    ParamFx dyn{0};
    d.dynamicsEffect = &dyn;
    d.bridge->SetDynamicsParam("center", -12.0f, false);
    EXPECT_EQ(dyn.GetParameterValue(0), -12.0f);
    d.bridge->SetDynamicsParam("bypass", 1.0f, false);
    EXPECT_TRUE(dyn.IsPaused());
    EXPECT_EQ(d.bridge->GetDynamicsParam("bypass"), 1.0f);
}

TEST_F(ParamBridge, CompoundDispatchAndFftFilterSlots) {
    CDSPAEngine e(kDspKindCompound);
    const CDSPAParamBridge& b = *e.bridge;
    ParamFx fft{7}, dehiss{7}, vocoder{7};
    e.fftFilterEffect = &fft;
    e.dehisserEffect = &dehiss;
    e.vocoderEffect = &vocoder;
    struct Case {
        bool f, d, v;
        CAudioEffect* reached;
    };
    const Case cases[] = {{true, false, false, &fft}, {false, true, false, &dehiss}, {false, false, true, &vocoder},
                          {true, true, false, nullptr}, {false, true, true, nullptr}, {false, false, false, nullptr}};
    for (const Case& c : cases) {
        e.controlWords[kCwFftFilterMode] = c.f;
        e.controlWords[kCwDehisserMode] = c.d;
        e.controlWords[kCwVocoderMode] = c.v;
        for (ParamFx* fx : {&fft, &dehiss, &vocoder}) fx->SetParameterValue(7, 1.0f, false, false);
        b.SetCompoundParam(7, 2.0f, false);
        for (ParamFx* fx : {&fft, &dehiss, &vocoder}) EXPECT_EQ(fx->GetParameterValue(7), fx == c.reached ? 2.0f : 1.0f);
        EXPECT_EQ(b.GetCompoundParam(7), c.reached ? 2.0f : 0.0f);
    }
    // FFT-filter ids are kept in the own block too (with their types), and read from it when
    // the effect lacks them.
    b.SetFftFilterParamById(19, 33.9f, false);
    EXPECT_EQ(int32_t(e.fftFilterParams[6]), 33);
    EXPECT_EQ(b.GetFftFilterParamById(19), 33.0f);
    b.SetFftFilterParamById(9, 4.5f, false);
    EXPECT_EQ(b.GetFftFilterParamById(9), 4.5f);
    b.SetFftFilterParamById(7, 0.0f, true);  // the default
    EXPECT_EQ(fft.GetParameterValue(7), 7.0f);
    // Its bypass switches around one half, switching an off effect on.
    b.SetFftFilterParamById(14, 0.6f, false);
    EXPECT_TRUE(fft.IsPaused());
    fft.SetEnabled(false, false, false);
    b.SetFftFilterParamById(14, 0.5f, false);
    EXPECT_TRUE(fft.IsPaused());
    b.SetFftFilterParamById(14, 0.4f, false);
    EXPECT_FALSE(fft.IsPaused());
    EXPECT_TRUE(fft.IsEnabled());
    EXPECT_EQ(b.GetFftFilterParamById(-1), 0.0f);
}

TEST_F(ParamBridge, EnhancerVocoderAndSpectrumRange) {
    CDSPAEngine e(kDspKindEnhancer);
    const CDSPAParamBridge& b = *e.bridge;
    ParamFx enh{2};
    e.enhancerEffect = &enh;
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex("freq1"), 1);
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex("oldvip"), 19);
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex(nullptr), -1);
    b.SetEnhancerParam("freq2", 40.0f, false);
    EXPECT_EQ(enh.GetParameterValue(2), 40.0f);
    EXPECT_EQ(b.GetEnhancerParam("freq2"), 40.0f);
    b.SetEnhancerParam("volume", 3.0f, false);  // lacked: dropped
    EXPECT_EQ(b.GetEnhancerParam("volume"), 0.0f);
    b.SetEnhancerParam("bypass", 1.0f, false);
    EXPECT_TRUE(enh.IsPaused());
    EXPECT_EQ(b.GetEnhancerParam("bypass"), 1.0f);

    ParamFx voc{15, 1205};
    e.vocoderEffect = &voc;
    voc.SetParameterValue(15, 70000.0f, false, false);
    EXPECT_EQ(b.GetVocoderParam("winoverfilt"), float(int16_t(70000 - 65536)));
    EXPECT_EQ(b.GetVocoderParam("SmoothTime"), 0.0f);  // lacked
    EXPECT_EQ(b.GetVocoderParamById(14), 0.0f);

    // The spectrum range is always the engine's own.
    b.SetSpectrumRange("SpektrMin", -90.0f);
    b.SetSpectrumRange("SpektrMax", 3.0f);
    EXPECT_EQ(e.spectrumRange->min, -90.0f);
    EXPECT_EQ(e.spectrumRange->max, 3.0f);
    EXPECT_EQ(b.GetSpectrumRange("SpektrMin"), -90.0f);
    EXPECT_EQ(b.GetSpectrumRange("SpektrMid"), 0.0f);
}

// The advanced multiband editor's push: the bands chosen go through their records (an attack
// of 0 set up to 0.1 ms, the classic law fitted: comp_mode 1 becomes 2) and back to the effect; the
// others, and everything while a preset loads, stay as they were.
TEST_F(ParamBridge, AdvancedBandPushTouchesTheChosenBandsOnly) {
    struct BandFx : CAudioEffect {
        BandFx() : CAudioEffect(0, 0) {
            for (int32_t id = 16; id < 48; ++id) AddParameter(id, "p", -1000, 100000, 0, 0);
            AddParameter(116, "loading", 0, 1, 0, 0);
        }
    };
    auto attack = [](CAudioEffect& fx, int32_t band) { return fx.GetParameterValue(20 + 8 * (band - 1)); };
    struct Case {
        int32_t band, loading, pushed;
        bool touched[4];
    } cases[] = {
        {3, 0, 1, {false, false, true, false}},
        {0, 0, 4, {true, true, true, true}},
        {5, 0, 4, {true, true, true, true}},
        {0, 1, 0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " loading " << c.loading);
        CDSPAEngine e(kDspKindMultiband);
        BandFx fx;
        e.multibandEffect = &fx;
        EXPECT_EQ(PushAdvancedBandDynamics(e, c.band), 0) << "no records before they are made";
        ASSERT_EQ(AllocAdvancedMultibandBuffers(e), 1);
        for (int32_t band = 1; band <= 4; ++band) e.bridge->SetBandParam("comp_mode", 1.0f, band, false);
        fx.SetParameterValue(116, float(c.loading), false, true);
        EXPECT_EQ(PushAdvancedBandDynamics(e, c.band), c.pushed);
        for (int32_t band = 1; band <= 4; ++band) {
            const bool t = c.touched[band - 1];
            EXPECT_FLOAT_EQ(attack(fx, band), t ? 0.1f : 0.0f) << band;
            EXPECT_EQ(e.bridge->GetBandParam("comp_mode", band), t ? 2.0f : 1.0f) << band;
            EXPECT_EQ(AdvancedBandState(e, band)->settings.comp_mode, t ? 2 : AdvancedDynamicsSettings{}.comp_mode) << band;
        }
    }
}

}  // namespace
