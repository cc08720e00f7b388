// The named-parameter bridge: names reach the bound effect's ids, fall back to the engine's
// own parameter slots with their types, and missing effects or names change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "core/services/DspHostService.h"
#include "platform/dsp/Fft.h"

namespace {

// An effect with the parameters it is given, each ranged -1000..100000 with default 7.
class ParamFx : public CAudioEffect {
public:
    explicit ParamFx(std::initializer_list<int32_t> ids) : CAudioEffect(0, 0) {
        for (int32_t id : ids) AddParameter(id, "p", -1000, 100000, 7, 0);
    }
};

class ParamBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override { svc::ResetAllServices(); }
    void TearDown() override { svc::ResetAllServices(); }
};

}  // namespace

TEST_F(ParamBridge, DenoiserNamesAndBypass) {
    CDSPAEngine e(kDspKindCompound);
    ParamFx fx{1};
    const CDSPAParamBridge& b = *e.bridge;
    EXPECT_EQ(b.GetParam("mix"), 0.0f);  // no denoiser bound
    e.denoiserEffect = &fx;
    b.SetParam("Mix", 0.25f);
    EXPECT_FLOAT_EQ(b.GetParam("mix"), 0.25f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 0.25f);
    b.SetParam("MIX", 9.0f);
    EXPECT_EQ(b.GetParam("MIX"), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetParameterValue(1), 0.25f);

    EXPECT_EQ(b.GetParam("bypflag"), 0.0f);
    b.SetParam("bypflag", 1.0f);
    EXPECT_TRUE(fx.IsPaused());
    b.SetParam("BypDenoiseFlag", 0.999f);
    EXPECT_FALSE(fx.IsPaused());
    fx.SetEnabled(false, false, false);
    EXPECT_EQ(b.GetParam("bypflag"), 1.0f);

    // Parameters the effect lacks live in the engine's own slots, integers truncated.
    b.SetParam("Length", -2.7f);
    EXPECT_EQ(int32_t(e.denoiseParams[70]), -2);
    EXPECT_EQ(b.GetParam("Length"), -2.0f);
    b.SetParam("SpektrMaxBackup", 3.5f);
    EXPECT_EQ(ParamWordFloat(e.denoiseParams, 7577), 3.5f);

    EXPECT_EQ(b.SetText("other", "print A"), 8);
    char text[4];
    b.GetText("other", text, sizeof text);
    EXPECT_STREQ(text, "pri");
    // Own profiles stand in for buffers the effect lacks; a larger request gets none.
    EXPECT_EQ(b.GetBuffer("NBQKanal2", 100), reinterpret_cast<float*>(e.denoiseParams + kDenoiseProfile2Word));
    EXPECT_EQ(b.GetBuffer("NBQKanal2", kDenoiseCurveFloats * 4 + 1), nullptr);
    EXPECT_EQ(b.GetBuffer("NBQKanal1Backup", 4), nullptr);
}

// Each family's own-slot fallback, by slot and type (values round-trip through the slot).
TEST_F(ParamBridge, OwnSlotsPerFamily) {
    CDSPAEngine e(kDspKindDynamics);
    ParamFx fx{};
    const CDSPAParamBridge& b = *e.bridge;
    e.multibandEffect = e.oldDynamicsEffect = e.dynamicsEffect = &fx;
    struct Case {
        const char* name;
        int32_t family;  // 0 crossover, 1 multiband, 2 old dynamics, 3 dynamics, 4 band 3
        int32_t slot;
        bool integer;
    };
    const Case cases[] = {
        {"MuteFlag", 0, 9, true},       {"MuteChannel", 0, 7, true}, {"scaley1", 0, 11, false},
        {"filterordnung3", 0, 15, false}, {"vol", 1, 1, false},      {"PrevLen", 1, 3, true},
        {"PrevLen", 2, 10, true},       {"volband", 2, 7, false},    {"comp_mode", 3, 10, true},
        {"PrevLen", 3, 12, true},       {"expan_ratio", 3, 16, false}, {"attack", 4, 4 + 34 + 4, false},
        {"expan_ratio", 4, 4 + 34 + 15, false}, {"comp_mode", 4, 4 + 34 + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t* block[] = {e.crossoverParams, e.multibandParams, e.oldDynamicsParams, e.dynamicsParams,
                             e.multibandParams};
        const float v = -5.75f;
        switch (c.family) {
        case 0: b.SetCrossoverParam(c.name, v); break;
        case 1: b.SetMultibandParam(c.name, v, false); break;
        case 2: b.SetOldDynamicsParam(c.name, v, false); break;
        case 3: b.SetDynamicsParam(c.name, v, false); break;
        default: b.SetBandParam(c.name, v, 3, false); break;
        }
        const uint32_t* p = block[c.family];
        if (c.integer)
            EXPECT_EQ(int32_t(p[c.slot]), -5);
        else
            EXPECT_EQ(ParamWordFloat(p, c.slot), v);
        const float back = c.family == 0   ? b.GetCrossoverParam(c.name)
                           : c.family == 1 ? b.GetMultibandParam(c.name)
                           : c.family == 2 ? b.GetOldDynamicsParam(c.name)
                           : c.family == 3 ? b.GetDynamicsParam(c.name)
                                           : b.GetBandParam(c.name, 3);
        EXPECT_EQ(back, c.integer ? -5.0f : v);
    }
    // time_mode keeps the high half of its word.
    e.dynamicsParams[17] = 0xABCD0000u;
    b.SetDynamicsParam("time_mode", -3.0f, false);
    EXPECT_EQ(e.dynamicsParams[17], 0xABCDFFFDu);
    EXPECT_EQ(b.GetDynamicsParam("time_mode"), -3.0f);
    // Makeup factors fall back to the dynamics state.
    b.SetMultibandParam("faktor3", 1.5f, false);
    EXPECT_EQ(e.dynState->faktor3, 1.5f);
}

TEST_F(ParamBridge, BandsIdsAndSetterResults) {
    CDSPAEngine e(kDspKindMultiband);
    const CDSPAParamBridge& b = *e.bridge;
    EXPECT_EQ(b.SetOldDynamicsParam("ratio", 4.0f, false), 4.0f);  // no effect bound
    EXPECT_EQ(b.SetDynamicsParam("ratio", 4.0f, false), 4.0f);
    ParamFx fx{28, 93, 116};
    e.multibandEffect = &fx;
    b.SetBandParam("attack", 12.0f, 2, true);  // 16 + 8 + 4
    EXPECT_EQ(fx.GetParameterValue(28), 12.0f);
    b.SetBandParam("comp_gain", 3.0f, 3, false);  // id 91 is absent: own slot
    EXPECT_EQ(ParamWordFloat(e.multibandParams, 4 + 34 + 13), 3.0f);
    b.SetBandParam("expan_ratio", 6.0f, 3, false);  // 70 + 20 + 3
    EXPECT_EQ(fx.GetParameterValue(93), 6.0f);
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
        for (ParamFx* fx : {&fft, &dehiss, &vocoder})
            EXPECT_EQ(fx->GetParameterValue(7), fx == c.reached ? 2.0f : 1.0f);
        EXPECT_EQ(b.GetCompoundParam(7), c.reached ? 2.0f : 0.0f);
    }
    // FFT-filter ids are kept in the own block too, and read from it when the effect lacks them.
    b.SetFftFilterParamById(19, 33.9f, false);
    EXPECT_EQ(int32_t(e.fftFilterParams[6]), 33);
    EXPECT_EQ(b.GetFftFilterParamById(19), 33.0f);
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
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex("oldvip"), 19);
    EXPECT_EQ(CDSPAParamBridge::EnhancerParamIndex(nullptr), -1);
    b.SetEnhancerParam("freq2", 40.0f, false);
    EXPECT_EQ(b.GetEnhancerParam("freq2"), 40.0f);
    b.SetEnhancerParam("volume", 3.0f, false);  // lacked: dropped
    EXPECT_EQ(b.GetEnhancerParam("volume"), 0.0f);
    b.SetEnhancerParam("bypass", 1.0f, false);
    EXPECT_TRUE(enh.IsPaused());
    EXPECT_EQ(b.GetEnhancerParam("bypass"), 1.0f);

    ParamFx voc{15, 1205};
    voc.SetParameterValue(15, 0, false, false);
    e.vocoderEffect = &voc;
    voc.SetParameterValue(15, 70000.0f, false, false);
    EXPECT_EQ(b.GetVocoderParam("winoverfilt"), float(int16_t(70000 - 65536)));
    EXPECT_EQ(b.GetVocoderParam("SmoothTime"), 0.0f);  // lacked
    EXPECT_EQ(b.GetVocoderParamById(14), 0.0f);

    b.SetSpectrumRange("SpektrMin", -90.0f);
    EXPECT_EQ(b.GetSpectrumRange("SpektrMin"), -90.0f);
    EXPECT_EQ(b.GetSpectrumRange("SpektrMid"), 0.0f);
}
