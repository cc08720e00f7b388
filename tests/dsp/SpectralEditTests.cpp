// The real-time spectral editor's rules on the effects themselves: the output level's law and
// its bookkeeping in the user curve, the curve exponent, the dehisser's display curve, the
// overlap codes, and the presets read back from their bytes (refusals and clamps included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectTypes.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "DSP/filterbank/Vocoder.h"
#include "platform/base/Ini.h"
#include "support/TestPaths.h"

namespace {

// A compound whose parts the cases edit.
struct Compound {
    // Creation may leave this null, so the destructor checks it and the tests assert it before
    // use. Filter() and Dehisser() dereference it without a check.
    CCompoundDenoisDehiss* fx = Make();
    // Releases the effect before the type is registered back to null, and does the second even
    // when creation failed. With two of these alive in one test, the first one destroyed clears
    // the type for both, which does no harm because both effects exist by then.
    ~Compound() {
        if (fx) fx->Release();
        RegisterAudioEffectType(kEffectTypeCompound, nullptr);
    }
    // The type must be registered before the factory is asked for it. The static_cast does no
    // check at run time and relies on the factory returning a compound for this type.
    static CCompoundDenoisDehiss* Make() {
        RegisterCompoundEffectType();
        return static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
    }
    // The part is reached through the compound and the tests never release it on its own, so the
    // pointer is to be used only while the Compound object lives.
    CAudioEffect* Filter() { return fx->Part(kEffectTypeFftFilter); }
    CAudioEffect* Dehisser() { return fx->Part(kEffectTypeDehisser); }
};

// Gives the effect's own curve and not a copy: the tests draw by writing through this pointer and
// then see UpdateFilterCurve change the same floats in place.
float* Curve(CAudioEffect* fx) { return static_cast<float*>(fx->GetParameterBufferData(kSeUserCurve, 8192)); }

TEST(SpectralEditTest, LevelLawClampsAndRescalesTheCurveOnce) {
    struct Case {
        // The level asked for in dB, the level the effect holds after clamping, and the linear
        // factor 10^(stored / 20). Asking for 25 stores 20 and gives 10; asking for -45 stores -40
        // and gives 0.01.
        float level, stored, gain;
    };
    // 0 dB leaves the curve as drawn; the range is -40..+20.
    const Case cases[] = {{0, 0, 1.0f},    {-6, -6, std::pow(10.0f, -6.0f / 20)}, {-0.5f, -0.5f, std::pow(10.0f, -0.5f / 20)},
                          {25, 20, 10.0f}, {-45, -40, 0.01f}};
    for (const Case& c : cases) {
        // Each case needs a new effect. The curve is rescaled relative to the gain already
        // applied, so a level left by the previous case would make the factor differ from c.gain.
        CVocoder fx;
        float* u = Curve(&fx);
        ASSERT_NE(u, nullptr);
        // The values repeat every 7 bins, from 0.5 to 1.1. The checks below step by 97, which is 6
        // modulo 7, so successive samples run through all seven values.
        for (int i = 0; i < kSeCurveFloats; ++i) u[i] = 0.5f + float(i % 7) * 0.1f;
        const std::vector<float> before(u, u + kSeCurveFloats);
        fx.SetParameterValue(kSeLevel, c.level, false, false);
        std::vector<float> a(kSeCurveFloats / 2, 2.0f), w(kSeCurveFloats / 2, -1.0f);
        // The result tells whether the user curve was rescaled, not whether the working curve was
        // written. At 0 dB it is false, yet the forced call still fills w, as the check on w below
        // shows.
        EXPECT_EQ(UpdateFilterCurve(&fx, kSeCurveFloats, a.data(), w.data(), true, false), c.gain != 1.0f) << c.level;
        EXPECT_FLOAT_EQ(fx.GetParameterValue(kSeLevel), c.stored) << c.level;
        // The bookkeeping value is the linear gain now contained in the curve, not a level in dB.
        // It is what lets a later call see that nothing is left to apply.
        EXPECT_FLOAT_EQ(fx.GetParameterValue(kSeLevelOld), c.gain) << c.level;
        for (int i = 0; i < kSeCurveFloats; i += 97) ASSERT_FLOAT_EQ(u[i], before[size_t(i)] * c.gain) << c.level << " " << i;
        // The working curve is the product of a and the user curve after rescaling. With a at 2,
        // it must be twice the new u and not twice the drawn one.
        for (int i = 0; i < kSeCurveFloats / 2; i += 97) ASSERT_FLOAT_EQ(w[size_t(i)], 2.0f * u[i]) << c.level;
        // The same level again: nothing is rescaled, and without force the working curve stays.
        std::fill(w.begin(), w.end(), -1.0f);
        // The level still matches the recorded gain, so the curve must not be multiplied again. At
        // -6 dB a second pass would bring the factor from about 0.501 to about 0.251. The -1 in w
        // shows that an unforced call with no change leaves it unwritten.
        EXPECT_FALSE(UpdateFilterCurve(&fx, kSeCurveFloats, a.data(), w.data(), false, false));
        EXPECT_FLOAT_EQ(u[5], before[5] * c.gain);
        EXPECT_EQ(w[3], -1.0f);
        // Forcing rebuilds the working curve from the unchanged user curve, so it can be refreshed
        // without applying the gain a second time.
        UpdateFilterCurve(&fx, kSeCurveFloats, a.data(), w.data(), true, false);
        EXPECT_FLOAT_EQ(w[3], 2.0f * u[3]);
    }
}

TEST(SpectralEditTest, ExponentOnlyWithTheSpectralSimulationAndKeepsTheGain) {
    Compound c;
    ASSERT_TRUE(c.fx && c.Filter());
    CAudioEffect* f = c.Filter();
    float* u = Curve(f);
    // The five values from 0.25 to 2.25 lie on both sides of 1, so an exponent below 1 has to
    // raise some of them and lower others.
    for (int i = 0; i < kSeCurveFloats; ++i) u[i] = 0.25f + float(i % 5) * 0.5f;
    const std::vector<float> before(u, u + kSeCurveFloats);
    // Mix 0 calls for the exponent 0.05, which would visibly change the curve. That it stays the
    // same shows that the simulation flag, and not the mix value, decides whether an exponent is
    // applied.
    f->SetParameterValue(kSeMix, 0, false, false);
    // Without the simulation flag, no exponent.
    UpdateFilterCurve(f, kSeCurveFloats, nullptr, nullptr, false, true);
    EXPECT_EQ(u[3], before[3]);
    f->SetParameterValue(kSeSpecSim, 1, false, false);
    f->SetParameterValue(kSeMix, 20, false, false);
    UpdateFilterCurve(f, kSeCurveFloats, nullptr, nullptr, false, true);
    EXPECT_EQ(u[3], before[3]) << "20 with the marker at 20 changes nothing";
    f->SetParameterValue(kSeMix, 0, false, false);
    // With exponent 0.05 all values move close to 1: 0.25 becomes about 0.933 and 2.25 about
    // 1.041. The level was never touched, so no gain may be mixed into the result.
    EXPECT_TRUE(UpdateFilterCurve(f, kSeCurveFloats, nullptr, nullptr, false, true));
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(u[i], std::pow(before[size_t(i)], 0.05f)) << i;
    // After the call this parameter holds the exponent that was applied, 0.05, and not the mix
    // value 0 that led to it.
    EXPECT_FLOAT_EQ(f->GetParameterValue(kSeMixOld), 0.05f);
    EXPECT_FLOAT_EQ(SpectralCurveExponent(40), 2.0f);
    // Between mix 0 and 20 the exponent rises in a straight line from 0.05 to 1, so 10 gives
    // 0.525. Mix 20 is therefore the setting that leaves a curve unchanged.
    EXPECT_FLOAT_EQ(SpectralCurveExponent(10), 0.05f + 10 * 0.95f / 20);
}

TEST(SpectralEditTest, DehisserCurveAndOverlapCodes) {
    const float a[6] = {5.0f, 0.0f, -1.0f, 100.0f, 0.5f, 2.0f};
    float w[6], t[6];
    // Absorption 0 subtracts nothing, so w is the input with a floor of 0.0001 that catches both 0
    // and -1. The last output is the offset 10 plus the threshold, here 10 + 0.
    BuildDehisserCurve(0, a, 6, 10.0f, w, t);
    const float want[6] = {5.0f, 0.0001f, 0.0001f, 100.0f, 0.5f, 2.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(w[i], want[i]) << i;
    EXPECT_FLOAT_EQ(t[0], 10.0f);
    // At absorption 100 the threshold is subtracted from the input: 100 - 99 leaves 1, while 5 -
    // 99 falls to the floor of 0.0001. The second curve becomes 10 + 99 = 109.
    BuildDehisserCurve(100, a, 6, 10.0f, w, t);  // t = 99
    EXPECT_FLOAT_EQ(w[3], 1.0f);
    EXPECT_FLOAT_EQ(w[0], 0.0001f);
    EXPECT_FLOAT_EQ(t[5], 109.0f);
    // The codes follow no formula, so each pair is listed. The modes 5 and 0 have none and must
    // give -1.
    const int32_t codes[][2] = {{1, 8}, {2, 3}, {3, 7}, {4, 4}, {6, 6}, {8, 9}, {5, -1}, {0, -1}};
    for (const auto& c : codes) EXPECT_EQ(SpectralOverlapCode(c[0]), c[1]) << c[0];
}

TEST(SpectralEditTest, PresetsRoundTripEveryMode) {
    for (int32_t mode : {kSpectralEditDehisser, kSpectralEditFftFilter, kSpectralEditVocoder}) {
        // Source and target are separate objects, so a value can reach the target only through the
        // preset and cannot match because both sides share state.
        Compound from, to;
        CVocoder vFrom, vTo;
        CAudioEffect* a = mode == kSpectralEditDehisser ? from.Dehisser() : mode == kSpectralEditVocoder ? &vFrom : from.Filter();
        CAudioEffect* b = mode == kSpectralEditDehisser ? to.Dehisser() : mode == kSpectralEditVocoder ? &vTo : to.Filter();
        ASSERT_TRUE(a && b);
        if (mode == kSpectralEditDehisser) {
            a->SetParameterValue(kSeAbsorption, 77, false, false);
            a->SetParameterValue(kSeMix, 12, false, false);
            a->SetParameterValue(kSeInverse, 1, false, false);
        } else {
            a->SetParameterValue(kSeLevel, -4.5f, false, false);
            // This gain deliberately does not belong to the level: -4.5 dB would be about 0.596.
            // The preset must carry both values, since deriving one from the other would fail the
            // comparison below.
            a->SetParameterValue(kSeLevelOld, 0.5f, false, false);
            a->SetParameterValue(kSeZoomX, 7, false, false);
            a->SetPaused(true, false, false);
            // 1024 floats are exactly the 4096 bytes of the companion. Most of these values have
            // no exact short decimal, and the curve is later compared byte by byte.
            for (int i = 0; i < 1024; ++i) Curve(a)[i] = 0.001f * float(i);
        }
        if (mode == kSpectralEditVocoder) {
            a->SetParameterValue(1205, -3.5f, false, false);  // "Formant"
            a->SetParameterValue(1207, 1, false, false);
            a->SetParameterValue(kSeOverlapMode, 3, false, false);
        }
        // Set in every mode. 1 differs from the 2 that the FFT filter reader gives when the key is
        // absent, so a lost key would show there.
        a->SetParameterValue(kSeFreqScale, 1, false, false);
        const std::string text = FormatSpectralEffectPreset(mode, a);
        const std::string companion = SpectralPresetCompanion(a);
        ASSERT_EQ(companion.size(), 4096u);
        EXPECT_NE(text.find("Resolution=2048"), std::string::npos) << text;
        SpectralEffectPreset p;
        // The dehisser is read from its text alone, so it gets no companion, although
        // SpectralPresetCompanion returns 4096 bytes for it as well.
        ASSERT_EQ(ParseSpectralEffectPreset(mode, false, text, mode == kSpectralEditDehisser ? nullptr : &companion, &p),
                  kSpectralPresetRead)
            << text;
        ApplySpectralEffectPreset(b, p);
        // The whole list is compared in each mode, including ids the mode did not set, so applying
        // a preset must not disturb them either. Exact equality is fair because values such as
        // -4.5 and 0.5 are exact both in binary and in short decimals.
        for (int32_t id : {kSeAbsorption, kSeMix, kSeInverse, kSeLevel, kSeLevelOld, kSeZoomX, kSeFreqScale,
                           kSeOverlapMode, 1205, 1207})
            EXPECT_EQ(b->GetParameterValue(id), a->GetParameterValue(id)) << mode << " id " << id;
        EXPECT_EQ(b->IsPaused(), a->IsPaused()) << mode;
        if (mode != kSpectralEditDehisser) {
            EXPECT_EQ(std::memcmp(Curve(a), Curve(b), 4096), 0) << mode;
        }
    }
}

TEST(SpectralEditTest, PresetReadersRefuseAndClamp) {
    SpectralEffectPreset p;
    const std::string good(4096, '\0');
    // A companion of another size, one holding a value that is not finite, a simulator preset.
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, "", &good, &p), kSpectralPresetRead);
    // One byte too few and one whole float too many. 4100 is still divisible by 4, so the reader
    // has to test for the exact size and not only for complete floats.
    const std::string shorter(4095, '\0'), longer(4100, '\0');
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, "", &shorter, &p), kSpectralPresetBadCompanion);
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditVocoder, false, "", &longer, &p), kSpectralPresetBadCompanion);
    std::string nan = good;
    const float q = std::nanf("");
    // Byte 400 is the start of float 100, well inside the curve, so looking at the first values
    // alone would miss it. Copying the bytes avoids writing a float through a char pointer.
    std::memcpy(nan.data() + 400, &q, 4);
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, "", &nan, &p), kSpectralPresetBadCompanion);
    EXPECT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, "[FFT-Filter-Parameter]\nSpectralSim=1\n", &good, &p),
              kSpectralPresetSimulator);
    // Looks up an id in the parsed list as applying it in order would leave it. The result -999
    // means that the reader gave no entry for the id, which differs from an entry with a default.
    const auto value = [&p](int32_t id) {
        float v = -999;
        for (const auto& kv : p.params)
            if (kv.first == id) v = kv.second;  // the last one applied counts
        return v;
    };
    // The keys' defaults; Range 2; a ".dhf" reads its own section; values clamped.
    ASSERT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, "[FFT-Filter-Parameter]\nRange=2\nLevelFigure=55\n", nullptr, &p),
              kSpectralPresetRead);
    // There is no ZoomX key in the text. Range=2 adds its own zoom and scroll entries after the
    // plain ones, and the later entry wins, hence 69 and 1.
    EXPECT_EQ(value(kSeZoomX), 69.0f);
    EXPECT_EQ(value(kSeScrollX), 1.0f);
    EXPECT_EQ(value(kSeLevel), 20.0f);
    EXPECT_EQ(value(kSeLevelOld), 1.0f);
    EXPECT_EQ(value(kSeScrollY), 500.0f);
    EXPECT_EQ(value(kSeFreqScale), 2.0f);
    // Both sections stand in one text with different levels, so only the flag decides which is
    // read: -9 with it set, -3 without.
    const std::string both = "[FFT-Filter-Parameter]\nLevelFigure=-3\n[Spektral-Filter-Parameter]\nLevelFigure=-9\n";
    ASSERT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, true, both, nullptr, &p), kSpectralPresetRead);
    EXPECT_EQ(value(kSeLevel), -9.0f);
    ASSERT_EQ(ParseSpectralEffectPreset(kSpectralEditFftFilter, false, both, nullptr, &p), kSpectralPresetRead);
    EXPECT_EQ(value(kSeLevel), -3.0f);
    struct Deh {
        const char* text;
        float absorption, mode;
    };
    // Each row settles the mode from competing keys. Filter_Precision_Realtime=3 gives mode 2 over
    // ModeFilter=1, Filter_Precision=8 gives mode 1, and SmoothIfPossible=1 gives mode 1 over
    // ModeFilter=2. The 8 and 3 are the codes SpectralOverlapCode returns for modes 1 and 2. Out
    // of range values are clamped: absorption 500 to 100, mode 9 to 2.
    const Deh dehs[] = {{"[Dehisser]\n", 20, 2},
                        {"[dehisser]\nAbsorption=500\nModeFilter=1\n", 100, 1},
                        {"[Dehisser]\nFilter_Precision=8\n", 20, 1},
                        {"[Dehisser]\nModeFilter=1\nFilter_Precision_Realtime=3\n", 20, 2},
                        {"[Dehisser]\nSmoothIfPossible=1\nModeFilter=2\n", 20, 1},
                        {"[Dehisser]\nModeFilter=9\n", 20, 2}};
    for (const Deh& d : dehs) {
        ASSERT_EQ(ParseSpectralEffectPreset(kSpectralEditDehisser, false, d.text, nullptr, &p), kSpectralPresetRead);
        EXPECT_EQ(value(kSeAbsorption), d.absorption) << d.text;
        EXPECT_EQ(value(kSeOverlapMode), d.mode) << d.text;
    }
    // The extension is matched without regard to case, and something must stand before it: a bare
    // ".dhf" is refused.
    EXPECT_TRUE(IsGlobalSpectralPresetPath("/x/Setup.DHF"));
    EXPECT_TRUE(IsGlobalSpectralPresetPath("a.fff"));
    EXPECT_FALSE(IsGlobalSpectralPresetPath(".dhf"));
}

}  // namespace

namespace {

// Folds bytes into a running digest by xor and then multiply, so their order matters. Unsigned
// overflow wraps by definition. Passing the previous result as h chains several values into one
// digest.
uint64_t Mix(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}
// Id and value are mixed one after the other, each as 4 bytes. The closing mark separates lists,
// so an entry moving from the end of one list to the start of the next changes the digest.
uint64_t MixParams(uint64_t h, const std::vector<std::pair<int32_t, float>>& params) {
    for (const auto& kv : params) h = Mix(Mix(h, &kv.first, 4), &kv.second, 4);
    return Mix(h, "|", 1);
}

// Preset-like texts: every section and key the readers know, in mixed case and spacing, with
// duplicates, stray lines, carriage returns, zero bytes and values that read as no number.
std::string RandomPresetText(uint32_t& seed) {
    // Steps the caller's seed, so successive texts continue one sequence. The low 8 bits are
    // dropped because in a generator modulo a power of two they repeat after short periods, which
    // the small remainders taken below would expose.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    // The draws below use the literals 6, 18 and 5 for the sections, values and spaces, so these
    // must follow the lengths of the tables; only the key table is measured with sizeof. Any edit
    // to a table also changes the texts and with them the expected digest.
    static const char* const kSections[] = {"FFT-Filter-Parameter", "Spektral-Filter-Parameter", "Dehisser",
                                            "Vocoder-Parameter", "fft-filter-PARAMETER", "Other"};
    static const char* const kKeys[] = {
        "Absorption", "BypDehiss", "BypFilter", "Drawmode", "FlagDehissInvers", "Freq_lin_vs_log", "LevelFigure",
        "Mix", "Mixold", "ModeFilter", "Range", "ScrollX", "ScrollY", "ScrollYFilter", "ShowNotes",
        "SmoothIfPossible", "SpectralSim", "Vol2old", "ZoomX", "dB_lin_vs_log", "SmoothTime", "SampleDB",
        "NoiseDB", "AmpSmooth", "GlaettungFilter", "Formant", "StereoZuTraeger", "TauscheTraeger", "ShiftFilter",
        "Filter_Precision_Realtime", "Filter_Precision", "zoomx", "MIX", "Unknown"};
    static const char* const kValues[] = {"0", "1", "2", "3", "8", "-5", "12.5", "1e3", "inf", "nan", "abc", "",
                                          "999999999999", "0x10", " 7 ", "-0.25", "40.000001", "20"};
    static const char* const kSpace[] = {"", " ", "\t", "  ", "\r"};
    std::string t;
    const uint32_t lines = next() % 40;
    for (uint32_t i = 0; i < lines; ++i) {
        // Of ten kinds, 0 is a section line, 1 a stray line and the other eight are key lines, so
        // most sections contain some keys.
        const uint32_t kind = next() % 10;
        t += kSpace[next() % 5];
        if (kind == 0) {
            t += std::string("[") + kSpace[next() % 5] + kSections[next() % 6] + kSpace[next() % 5] + "]";
        } else if (kind == 1) {
            // A header without its closing bracket, or a line without an equals sign. Neither may
            // yield a key.
            t += next() % 2 ? "[FFT-Filter-Parameter" : "no equals here";
        } else {
            std::string key = kKeys[next() % (sizeof kKeys / sizeof *kKeys)];
            // Upper case with bit 0x20 flipped is lower case, so a key starting with either case
            // ends up with a small first letter: "Mix" becomes "mix".
            if (next() % 8 == 0) key[0] = char(std::toupper(static_cast<unsigned char>(key[0])) ^ 0x20);
            // The zero byte is built as a string of length 1 because a literal would end there.
            // The key then holds more than the known name and must not be taken for it.
            if (next() % 16 == 0) key += std::string(1, '\0') + "x";
            t += key + kSpace[next() % 5] + "=" + kSpace[next() % 5] + kValues[next() % 18];
            if (next() % 16 == 0) t += std::string(1, '\0') + "5";
        }
        t += kSpace[next() % 5];
        t += next() % 6 ? "\n" : "\r\n";
    }
    return t;
}

}  // namespace

// Every reader of the preset texts gives, over many texts, what it gave when each line was
// copied out of the text (a digest taken from that reader).
TEST(SpectralEditTest, PresetTextReadersGiveWhatTheCopyingReaderGave) {
    uint32_t seed = 12345;
    uint64_t h = 1469598103934665603ull;
    for (int32_t n = 0; n < 3000; ++n) {
        std::string text = RandomPresetText(seed);
        // Random text may go on for many lines before its first section. Putting a header in front
        // makes those leading keys count. When n is divisible by 28 both headers are added, which
        // leaves an empty dehisser section ahead of the filter one.
        if (n % 4 == 0) text = "[FFT-Filter-Parameter]\n" + text;
        if (n % 7 == 0) text = "[Dehisser]\n" + text;
        for (bool dhf : {false, true}) {
            const FftFilterPresetKeys k = ReadFftFilterPresetKeys(text, dhf);
            h = MixParams(h, k.params);
            h = Mix(Mix(Mix(h, &k.spectralSim, 4), &k.mix, 4), &k.mixOld, 4);
            for (int32_t mode : {kSpectralEditDehisser, kSpectralEditFftFilter, kSpectralEditVocoder}) {
                SpectralEffectPreset p;
                const int32_t r = ParseSpectralEffectPreset(mode, dhf, text, nullptr, &p);
                h = Mix(h, &r, 4);
                // The status is already in the digest. The contents of a refused preset are left
                // out, so the readers are not bound to any state of p after a refusal.
                if (r != kSpectralPresetRead) continue;
                h = MixParams(h, p.params);
                for (const auto& kv : p.named) h = Mix(Mix(h, kv.first.data(), kv.first.size()), &kv.second, 4);
                h = Mix(h, &p.reinit, 1);
            }
        }
        MasterDehissPreset m;
        const int32_t r = ParseMasterDehisserPreset(text, nullptr, &m);
        h = Mix(h, &r, 4);
        // The fields are copied to a plain int32_t array, so padding or a new order in the struct
        // cannot alter the digest. Unlike above, they are mixed in whatever the status is, so the
        // values left by a refusal count too.
        const int32_t ints[] = {m.range, m.absorption, m.reduction, m.bypassDehiss, m.bypassFilter, m.smooth};
        h = Mix(Mix(Mix(h, ints, sizeof ints), &m.level, 4), &m.lastGain, 4);
    }
    // A mismatch says only that some result changed, not which text or reader. The digest also
    // depends on the generator, the tables and the order of mixing, so changing any of these needs
    // a new value.
    EXPECT_EQ(h, 0x3186ef629c194995ull);
}

// A text with many keys: the first of each name counts wherever it lies among the others (keys of
// the same length, zero bytes, case), before or after the room a preset's keys usually take.
TEST(SpectralEditTest, ManyKeysFindTheFirstOfEachName) {
    // The counts lie just below, at and just above 32, the number of entries listform::PresetText
    // below holds without its vector, together with none at all and far more.
    for (int32_t junk : {0, 30, 31, 32, 33, 300}) {
        std::string t = "[FFT-Filter-Parameter]\n";
        // The fillers are near misses for Mix: "Mxx" has the same length, and "Mix" with a zero
        // byte is a four-byte key. That last string is given its length of 7 because the zero byte
        // would otherwise end it.
        for (int32_t i = 0; i < junk; ++i)
            t += i % 3 == 0 ? "Mxx=9\n" : i % 3 == 1 ? "K" + std::to_string(i) + "=7\n" : std::string("Mix\0=5\n", 7);
        t += "mIx=12\nMix=30\n LevelFigure = -7.5\nlevelfigure=-2\nSpectralSim=1\nAVeryLongKeyThatNobodyAsksFor0=1\n";
        for (bool dhf : {false, true}) {
            // With the flag set, the requested section is present but empty, as the filter header
            // follows at once. The reader must stop there and give the defaults: 20 for the mix, 0
            // for the flag and 0 for the level.
            const FftFilterPresetKeys k = ReadFftFilterPresetKeys(dhf ? "[Spektral-Filter-Parameter]\n" + t : t, dhf);
            EXPECT_EQ(k.mix, dhf ? 20.0f : 12.0f) << junk;
            EXPECT_EQ(k.spectralSim, dhf ? 0 : 1) << junk;
            float level = 99;
            for (const auto& kv : k.params)
                if (kv.first == kSeLevel) level = kv.second;
            EXPECT_EQ(level, dhf ? 0.0f : -7.5f) << junk;
        }
    }
}

namespace {
namespace listform {

// The FFT filter preset reader as it was before its case compare skipped equal bytes and its
// clamp found a range by id: the reference of the test below.
bool SameNoCase(std::string_view a, std::string_view b) {
    // Lengths are compared first, so the loop may index both views. The casts matter because
    // tolower is undefined for a negative char, which bytes past 127 can be.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Narrows the view without copying. Carriage returns count as space, so lines ending in "\r\n"
// need no other care. A view of spaces alone comes back empty.
std::string_view TrimView(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The keys and values are views into the text, which outlives the reader.
class PresetText {
public:
    // Goes through the text once and files each key of the wanted section into a chain by its
    // length, in text order. Int and Real then look keys up through Find, where the first match
    // wins. A section that occurs twice is read as one, its later keys following the earlier.
    PresetText(std::string_view all, const char* section) {
        const std::string_view want(section);
        // The two arrays have no initial values of their own, and the loop takes any entry other
        // than kNone as a stored index, so they must be filled first.
        std::fill(std::begin(first_), std::end(first_), kNone);
        std::fill(std::begin(last_), std::end(last_), kNone);
        bool in = false;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            std::string_view line = all.substr(at, end - at);
            // Stepping past the newline also ends the loop after a last line without one: end is
            // then the text's size, and at becomes one more than it.
            at = end + 1;
            // Leading space first: a line outside the section is done once it opens none.
            size_t lead = 0;
            while (lead < line.size() && std::isspace(static_cast<unsigned char>(line[lead]))) ++lead;
            line.remove_prefix(lead);
            if (!line.empty() && line[0] == '[') {
                // A header line always decides anew whether keys count. Another name closes the
                // section, and so does a header with no closing bracket. For "[ab]" close is 3, so
                // substr(1, 2) takes "ab"; text after the bracket is ignored.
                const size_t close = line.find(']');
                in = close != std::string_view::npos && SameNoCase(TrimView(line.substr(1, close - 1)), want);
                found_ = found_ || in;
                continue;
            }
            if (!in) continue;
            // The split is at the first equals sign, so a value may contain further ones.
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            // Every key is kept: the first of a name is the one found, as when later ones were
            // passed over (a key with a zero byte is never asked for, so it hides none).
            // Keys of one length are chained in their order: only they can match a key asked for.
            const Entry e{TrimView(line.substr(0, eq)), TrimView(line.substr(eq + 1)), kNone};
            // Taken before the entry is stored, so it equals the place the entry is about to get:
            // 0 to 31 in own_keys_, and from 32 on in more_ at index - 32. At() relies on the
            // array being full before the vector is used.
            const uint32_t index = uint32_t(own_ + more_.size());
            const size_t chain = std::min(e.key.size(), kChains - 1);
            if (own_ < kOwn) own_keys_[own_++] = e;
            else more_.push_back(e);
            // The old tail must be linked before last_ is overwritten below. Links are indices and
            // not pointers because more_ may move its entries when it grows.
            if (last_[chain] == kNone) first_[chain] = index;
            else At(last_[chain]).next = index;
            last_[chain] = index;
        }
    }
    bool Found() const { return found_; }
    // Walks only the chain for the name's length, so "Mix" is compared with three-byte keys alone.
    // Null means the key is absent, while a key with nothing after its equals sign gives an empty
    // view. The pointer leads into this object and ends with it.
    const std::string_view* Find(const char* key) const {
        const std::string_view want(key);
        for (uint32_t i = first_[std::min(want.size(), kChains - 1)]; i != kNone; i = At(i).next)
            if (SameNoCase(At(i).key, want)) return &At(i).value;
        return nullptr;
    }
    int32_t Int(const char* key, int32_t def) const {
        const std::string_view* v = Find(key);
        int32_t r = def;
        // Read where it lies, up to a zero byte as its copy was cut: the same bytes, no copy.
        const std::string_view c = v ? v->substr(0, v->find('\0')) : std::string_view();
        // A failed parse sets the default again, so whatever it may have left in r does not
        // matter. An absent key skips the parse and keeps the default from above.
        if (v && !plat::ParseIniInt(c.data(), c.size(), &r)) r = def;
        return r;
    }
    // A decimal, its default the text the writer's reader falls back to; a value that reads as
    // no finite number gives the default.
    float Real(const char* key, float def) const {
        const std::string_view* v = Find(key);
        if (!v) return def;
        // "inf" and "nan" give the default, as does an absent key. strtod returns 0 when it finds
        // no number, so "abc" or an empty value gives 0 instead. It also stops at the first
        // unusable character and accepts hexadecimal, so "0x10" gives 16.
        const double d = std::strtod(Text(*v).c_str(), nullptr);
        return std::isfinite(d) ? float(d) : def;
    }

private:
    // A value as a C string (cut at a zero byte as before); a short one needs no allocation.
    struct Text {
        // Up to 63 bytes fit beside the terminator in small_. Longer values go to long_, which is
        // then never empty, and c_str() relies on that to choose between the two.
        explicit Text(std::string_view v) {
            if (v.size() < sizeof small_) {
                std::memcpy(small_, v.data(), v.size());
                small_[v.size()] = 0;
            } else {
                long_.assign(v);
            }
        }
        const char* c_str() const { return long_.empty() ? small_ : long_.c_str(); }
        char small_[64];
        std::string long_;
    };
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Entry {
        std::string_view key, value;
        uint32_t next;  // the next key of this one's length (the last chain: of 31 or more)
    };
    Entry& At(uint32_t i) { return i < kOwn ? own_keys_[i] : more_[i - kOwn]; }
    const Entry& At(uint32_t i) const { return i < kOwn ? own_keys_[i] : more_[i - kOwn]; }
    // A preset's keys fit here; a longer text's go on in more_.
    static constexpr size_t kOwn = 32;
    static constexpr size_t kChains = 32;
    Entry own_keys_[kOwn];
    size_t own_ = 0;
    std::vector<Entry> more_;
    uint32_t first_[kChains], last_[kChains];
    bool found_ = false;
};

struct Range {
    int32_t id;
    float lo, hi;
};
constexpr Range kRanges[] = {
    {kSeAbsorption, 0, 100}, {kSeDehissBypass, 0, 1}, {kSeLevel, kSeLevelMin, kSeLevelMax}, {kSeLevelOld, 0, 10},
    {kSeInverse, 0, 1},      {kSeFilterBypass, 0, 1}, {kSeScrollX, 0, 10000},  {kSeScrollY, 0, 1000},
    {kSeScrollYFilter, 0, 1000}, {kSeZoomX, 0, 1000}, {kSeDrawmode, 1, 2},     {kSeNotes, 1, 2},
    {kSeFreqScale, 1, 2},    {kSeLevelScale, 1, 2},
};

// Mix and overlap mode are handled ahead of the table, which has no rows for them. Both ends of a
// range are allowed values, and an id without a range passes through unchanged.
float Clamped(int32_t id, float v) {
    if (id == kSeMix) return std::clamp(v, 0.0f, 40.0f);
    if (id == kSeOverlapMode) return std::clamp(v, 1.0f, 2.0f);
    for (const Range& r : kRanges)
        if (r.id == id) return std::clamp(v, r.lo, r.hi);
    return v;
}

// Builds the reference result. The order and the repeats in params are part of it, since
// SameFftFilterKeys compares the lists entry by entry. Mix, its old value and the simulation flag
// are returned beside the list and not in it.
FftFilterPresetKeys Read(std::string_view text, bool dhf) {
    FftFilterPresetKeys k;
    const PresetText t(text, dhf ? "Spektral-Filter-Parameter" : "FFT-Filter-Parameter");
    k.spectralSim = t.Int("SpectralSim", 0);
    k.mix = std::clamp(t.Real("Mix", 20.0f), 0.0f, 40.0f);
    k.mixOld = std::clamp(t.Real("Mixold", 20.0f), 0.0f, 40.0f);
    auto& p = k.params;
    p.emplace_back(kSeLevel, t.Real("LevelFigure", 0.0f));
    p.emplace_back(kSeLevelOld, t.Real("Vol2old", 1.0f));
    p.emplace_back(kSeFilterBypass, float(t.Int("BypFilter", 0)));
    p.emplace_back(kSeScrollY, float(t.Int("ScrollY", 500)));
    p.emplace_back(kSeScrollX, float(t.Int("ScrollX", 1)));
    p.emplace_back(kSeScrollYFilter, float(t.Int("ScrollYFilter", 500)));
    p.emplace_back(kSeZoomX, float(t.Int("ZoomX", 0)));
    p.emplace_back(kSeNotes, float(t.Int("ShowNotes", 1)));
    // A preset range appends zoom and scroll again after the entries from their own keys. When the
    // list is applied in order, the later pair wins: Range=3 ends with zoom 26 and scroll 1000
    // whatever ZoomX and ScrollX say.
    switch (t.Int("Range", 0)) {
    case 1: p.emplace_back(kSeZoomX, 1.0f), p.emplace_back(kSeScrollX, 1.0f); break;
    case 2: p.emplace_back(kSeZoomX, 69.0f), p.emplace_back(kSeScrollX, 1.0f); break;
    case 3: p.emplace_back(kSeZoomX, 26.0f), p.emplace_back(kSeScrollX, 1000.0f); break;
    default: break;
    }
    p.emplace_back(kSeDrawmode, float(t.Int("Drawmode", 1)));
    p.emplace_back(kSeFreqScale, float(t.Int("Freq_lin_vs_log", 2)));
    p.emplace_back(kSeLevelScale, float(t.Int("dB_lin_vs_log", 2)));
    // The second entry for the notes repeats the one above. It must stay, because the lists are
    // compared by length and position.
    p.emplace_back(kSeNotes, float(t.Int("ShowNotes", 1)));
    // Clamping comes last, so it covers the entries added for a range as well. Drawmode=-3, for
    // instance, ends as 1.
    for (auto& kv : p) kv.second = Clamped(kv.first, kv.second);
    return k;
}

}  // namespace listform

// Compares bits and not values, so -0 and 0 count as different: "Mix=-0" passes the clamp as -0
// and both readers must keep the sign. Sizes are checked first so that memcmp stays within both
// lists. An entry is two 4-byte members, which leaves no padding to compare.
bool SameFftFilterKeys(const FftFilterPresetKeys& a, const FftFilterPresetKeys& b) {
    return a.params.size() == b.params.size() &&
           std::memcmp(a.params.data(), b.params.data(), a.params.size() * sizeof a.params[0]) == 0 &&
           a.spectralSim == b.spectralSim && std::memcmp(&a.mix, &b.mix, 4) == 0 &&
           std::memcmp(&a.mixOld, &b.mixOld, 4) == 0;
}

}  // namespace

// The FFT filter preset reader gives, bit for bit, what the reader above gave: over the fuzz
// seeds' texts, generated texts, and keys whose bytes differ from the asked name only in case
// (bytes past 127 and the case of '@' and '[' among them), at each place of the name, with every
// value past both ends of its range.
TEST(SpectralEditTest, FftFilterPresetKeysAreThoseOfTheListSearchingReader) {
    std::vector<std::string> texts;
    for (const char* seed : {"long.cut4096", "nocompanion", "simshort", "user.cut4096"}) {
        std::ifstream in(std::string(kortest::SourceDir()) + "/fuzz/corpus/frfpreset/" + seed, std::ios::binary);
        const std::string all(std::istreambuf_iterator<char>(in), {});
        // Two bytes must be present, both for the length read below and because all.size() - 2
        // would wrap round to a huge number otherwise.
        ASSERT_GE(all.size(), 2u) << seed;
        // The seed starts with the length of its text, low byte first: 0x10 0x02 means 0x0210 =
        // 528 bytes. It is cut to what the file holds, so a shortened seed still gives a text.
        const size_t head = std::min<size_t>(all.size() - 2, size_t(uint8_t(all[0])) | size_t(uint8_t(all[1])) << 8);
        texts.push_back(all.substr(2, head));
    }
    uint32_t seed = 8087;
    for (int32_t n = 0; n < 3000; ++n) {
        std::string t = RandomPresetText(seed);
        texts.push_back(n % 3 ? "[FFT-Filter-Parameter]\n" + t : n % 3 == 1 ? "[Spektral-Filter-Parameter]\n" + t : t);
    }
    const char* const kNames[] = {"SpectralSim", "Mix", "Mixold", "LevelFigure", "Vol2old", "BypFilter", "ScrollY",
                                  "ScrollX", "ScrollYFilter", "ZoomX", "ShowNotes", "Range", "Drawmode",
                                  "Freq_lin_vs_log", "dB_lin_vs_log"};
    const char* const kValues[] = {"-1e9", "1e9", "-3", "0.5", "1", "2", "3", "15000", "nan", "-0"};
    for (const char* name : kNames) {
        const std::string key(name);
        for (size_t at = 0; at < key.size(); ++at) {
            // For 'M' (0x4D) the four bytes are 'm', 0xCD, 0xC0 and '@'. Only the flipped case
            // still spells the same name; the others must count as different keys.
            for (unsigned char b : {uint8_t(key[at] ^ 0x20), uint8_t(key[at] | 0x80), uint8_t(0xC0), uint8_t('@')}) {
                std::string odd = key;
                odd[at] = char(b);
                for (const char* v : kValues) {
                    // In the first text the altered key comes first, so v counts if the names
                    // match and 7 if they do not. In the second the true key comes first and v
                    // counts either way, under a section name in mixed case.
                    texts.push_back("[FFT-Filter-Parameter]\n" + odd + "=" + v + "\n" + key + "=7\n");
                    texts.push_back("[fft-FILTER-parameter]\n" + key + "=" + v + "\n" + odd + "=3\n");
                }
            }
        }
    }
    std::string sections = "[FFT-Filter-Parameter]\n";
    // Each key is followed by a header bearing its own name, which closes the filter section. Only
    // the very first line, SpectralSim=-1e9, lies inside it; all later keys must be passed over.
    for (const char* v : kValues)
        for (const char* name : kNames) sections += std::string(name) + "=" + v + "\n[" + name + "]\n";
    texts.push_back(sections);
    size_t differ = 0;
    // Mismatches are counted instead of stopping at the first, so a failure shows how widespread
    // the difference is. Each text is read with both flags, so a text lacking the wanted section
    // also checks that the defaults agree.
    for (const std::string& t : texts)
        for (bool dhf : {false, true})
            if (!SameFftFilterKeys(ReadFftFilterPresetKeys(t, dhf), listform::Read(t, dhf))) ++differ;
    EXPECT_EQ(differ, 0u) << "of " << 2 * texts.size() << " reads";
}
