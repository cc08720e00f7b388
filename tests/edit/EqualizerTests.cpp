// The parametric equalizer's values: the laws of its knobs, fader and graph, its preset files
// with their clamps, the design it leaves in the program's table, and four peaks run by its
// processor on white noise against sox's equalizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DSP/equalizers/EqDesign.h"
#include "EditTestEnv.h"
#include "edit/EffectProcess.h"
#include "edit/EqProcess.h"
#include "edit/GraphEq.h"
#include "edit/ParaEq.h"
#include "DSP/EffectMeters.h"
#include "engine/devices/PlayUnit.h"
#include "platform/base/Ini.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Png.h"
#include "support/AllocationCount.h"
#include "support/TestPaths.h"
#include "ui/edit/EqSpectrumView.h"
#include "project/VipTestEnv.h"
#include "project/WavTestEnv.h"
#include <sndfile.h>

namespace {

using edittest::Folder;

TEST(ParaEqLaws, KnobsFaderAndGraphMapBothWays) {
    // A tolerance of 0 asks for the exact value, used for whole knob steps and for limits.
    struct Case {
        const char* what;
        double got, want, tolerance;
    };
    // The frequency knob has 235 steps a decade from 10 Hz: 1 kHz is two decades, 470, and 22050
    // Hz is 3.343 decades, 785.7, given as 786. The Q knob has 100 steps a decade from 0.1. The
    // gain knob has ten steps a dB from -20, so 6.55 dB is 265.5 and is cut to 265. The fader has
    // three steps a dB around 60, and the graph ten a dB around 198, with the volume added to the
    // gain.
    const Case cases[] = {
        {"frequency knob 0", FrequencyOfKnob(0), 10, 1e-4},
        {"frequency knob of 1 kHz", double(FrequencyKnobOf(1000)), 470, 0},
        {"frequency knob at 22050 Hz", double(FrequencyKnobOf(22050)), 786, 0},
        {"Q knob 100", QOfKnob(100), 1, 1e-6},
        {"Q knob 200", QOfKnob(200), 10, 1e-4},
        {"Q knob of 0.1", double(QKnobOf(0.1f)), 0, 0},
        {"gain knob 400", GainOfKnob(400), 20, 1e-5},
        {"gain knob of -20 dB", double(GainKnobOf(-20)), 0, 0},
        {"gain knob of 6.55 dB truncated", double(GainKnobOf(6.55f)), 265, 0},
        {"fader 60", VolumeOfFader(60), 0, 0},
        {"fader 0", VolumeOfFader(0), -20, 0},
        {"fader 120", VolumeOfFader(120), 20, 0},
        {"fader beyond its top", VolumeOfFader(500), 20, 0},
        {"fader of +6 dB", double(FaderOfVolume(6)), 78, 0},
        // The axis counts in bins of floor(22050 / 2048) = 10 Hz: the top lies a little past 552.
        {"graph x at half the rate", GraphXOfFrequency(22050, 44100), (std::log10(2214.0) - 1) * 552 / (std::log10(2048.0) - 1), 0.01},
        {"graph x at 10 Hz", GraphXOfFrequency(10, 44100), 0, 1e-3},
        {"graph x without a rate is at 22000 Hz at most", GraphXOfFrequency(30000, 0), GraphXOfFrequency(22000, 0), 0},
        {"graph y of +6 dB at volume 0", GraphYOfGain(6, 0), 258, 0},
        {"graph y of 0 dB at volume -2", GraphYOfGain(0, -2), 178, 0},
        {"gain of graph y 258", GainOfGraphY(258, 0), 6, 1e-5},
        {"graph width of Q 1", double(GraphWidthOfQ(1)), 1, 0},
        {"Q of a huge width", QOfGraphWidth(100000), 10, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
    // There and back again through the graph's axis; the tolerance is a thousandth of the
    // frequency, since the axis is logarithmic.
    for (float f : {20.0f, 100.0f, 1000.0f, 5000.0f, 15000.0f})
        EXPECT_NEAR(FrequencyOfGraphX(GraphXOfFrequency(f, 44100), 44100), f, f * 1e-3) << f;
    for (float q : {0.1f, 0.5f, 1.0f, 3.0f, 10.0f}) EXPECT_NEAR(QOfGraphWidth(GraphWidthOfQ(q)), q, q * 2e-3) << q;
}

TEST(ParaEqValues, ClampsDefaultsAndNeutrality) {
    ParaEqValues v = DefaultParaEqValues();
    EXPECT_TRUE(ParaEqIsNeutral(v));
    // The band still has gain 0, so it is the type that makes the difference here.
    v.bands[2].eb_Type = 4;
    EXPECT_FALSE(ParaEqIsNeutral(v)) << "a cut always changes the signal";
    v = DefaultParaEqValues();
    // A volume this close to 0 dB counts as none.
    v.volumeDb = 0.00005f;
    EXPECT_TRUE(ParaEqIsNeutral(v));
    // The fields are gain, frequency, width and type, each beyond a limit: 35 dB goes to 20, 90000
    // Hz to half the rate, 0 to the least width 0.1, type 9 to 5.
    v.bands[0] = EqBand{35.0f, 90000.0f, 0.0f, 9};
    // NaN and infinity have no nearest limit to go to, so they take the band's default. The type
    // is a whole number and is clamped from -3 to 0.
    v.bands[1] = EqBand{NAN, INFINITY, NAN, -3};
    v.volumeDb = -40;
    // The rate sets the upper limit of the frequencies: 22050 / 2 = 11025 Hz.
    ClampParaEqValues(&v, 22050);
    EXPECT_EQ(v.bands[0].eb_GainDb, 20.0f);
    EXPECT_EQ(v.bands[0].eb_FrequencyHz, 11025.0f);
    EXPECT_FLOAT_EQ(v.bands[0].eb_Width, 0.1f);
    EXPECT_EQ(v.bands[0].eb_Type, 5);
    EXPECT_EQ(v.bands[1].eb_GainDb, 0.0f) << "not a number: its default";
    EXPECT_EQ(v.bands[1].eb_FrequencyHz, 1000.0f);
    EXPECT_EQ(v.bands[1].eb_Width, 1.0f);
    EXPECT_EQ(v.bands[1].eb_Type, 0);
    EXPECT_EQ(v.volumeDb, -20.0f);
}

TEST(ParaEqPresets, RoundTripMissingKeysAndClampedValues) {
    Folder folder;
    const std::string path = folder.path + "/a.peq";
    ParaEqValues v = DefaultParaEqValues();
    // These values survive being written with six decimals, so the round trip can be compared for
    // equality.
    v.bands[0] = EqBand{-12.5f, 40000.0f, 0.7f, 5};
    v.bands[3] = EqBand{3.25f, 7000.5f, 2.5f, 0};
    v.volumeDb = -3.0f;
    ASSERT_TRUE(WriteParaEqPreset(path.c_str(), v));
    char text[64] = "";
    // Read past the preset reader to see the text itself. Keys count from 1, so Freq_1 belongs to
    // bands[0].
    plat::IniGetString(path.c_str(), "Para-EQ", "Freq_1", "", text, sizeof text);
    EXPECT_STREQ(text, "40000.000000") << "whole frequencies above 32767 Hz stay";
    // Starts zeroed, not with defaults, so what is compared below must have been filled in by the
    // reader.
    ParaEqValues back{};
    ASSERT_TRUE(ReadParaEqPreset(path.c_str(), &back));
    EXPECT_TRUE(SameParaEqValues(back, v));

    const std::string odd = folder.path + "/b.peq";
    struct Key {
        const char* key;
        const char* value;
    };
    // Each key has one kind of bad value: outside its limits, not finite, or no number at all. The
    // keys not listed are missing from the file and show the defaults.
    for (const Key& k : {Key{"Freq_2", "-5"}, Key{"Q_2", "99"}, Key{"Level_3", "-1e30"}, Key{"Function_4", "-2"},
                         Key{"Volume", "inf"}, Key{"Level_1", "abc"}})
        plat::IniWriteString(odd.c_str(), "Para-EQ", k.key, k.value);
    ASSERT_TRUE(ReadParaEqPreset(odd.c_str(), &back));
    EXPECT_EQ(back.bands[0].eb_GainDb, 0.0f) << "no number: the default";
    EXPECT_EQ(back.bands[1].eb_FrequencyHz, 1.0f);
    EXPECT_EQ(back.bands[1].eb_Width, 10.0f);
    EXPECT_EQ(back.bands[2].eb_GainDb, -20.0f);
    EXPECT_EQ(back.bands[2].eb_FrequencyHz, 10000.0f) << "missing: the default";
    EXPECT_EQ(back.bands[3].eb_Type, 0);
    EXPECT_EQ(back.volumeDb, 0.0f) << "not finite: the default";

    // A missing file gives false but still fills in the defaults, so the values of the earlier
    // read do not remain.
    EXPECT_FALSE(ReadParaEqPreset((folder.path + "/none.peq").c_str(), &back));
    EXPECT_TRUE(SameParaEqValues(back, DefaultParaEqValues()));
}

// The reader and writer as they were, one call into the settings layer a key, against files
// of every shape (keys in any order, twice, spaced, CR LF, values cut at 63 bytes, words) and
// against a save to a new file and over one: the values and the bytes must not move.
TEST(ParaEqPresets, ReadAndWrittenAsTheOneKeyAtATimeCalls) {
    // `fallback` stands in for a missing key, `def` for text that does not begin with a number.
    // Text after a number is ignored: 4e-1x reads as 0.4. The buffer cuts longer values at 63
    // characters.
    const auto readFloat = [](const plat::IniSection& keys, const std::string& key, const char* fallback, float def) {
        char text[64];
        keys.GetString(key.c_str(), fallback, text, sizeof text);
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        return end == text ? def : float(d);
    };
    // Finiteness is tested first, because a NaN compares false with both limits and would come
    // through the clamp.
    const auto clamped = [](float x, float lo, float hi, float fallback) { return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback; };
    const float kFreq[4] = {100.0f, 1000.0f, 10000.0f, 5000.0f};
    const char* kFreqText[4] = {"100", "1000", "10000", "5000"};
    // The reference reader. It must keep its own limits and defaults and not borrow those of the
    // code under test, or both could go wrong together.
    const auto oldRead = [&](const std::string& path) {
        ParaEqValues v = DefaultParaEqValues();
        const plat::IniHold hold(path.c_str());
        const plat::IniSection keys(path.c_str(), "Para-EQ");
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i + 1);
            EqBand& b = v.bands[i];
            // The default is given as text and as a number, for the two ways a value can fail;
            // both must say the same.
            b.eb_FrequencyHz = clamped(readFloat(keys, "Freq_" + n, kFreqText[i], kFreq[i]), 1.0f, 100000.0f, kFreq[i]);
            b.eb_Width = clamped(readFloat(keys, "Q_" + n, "1.0", 1.0f), 0.1f, 10.0f, 1.0f);
            b.eb_GainDb = clamped(readFloat(keys, "Level_" + n, "0.0", 0.0f), -20.0f, 20.0f, 0.0f);
            b.eb_Type = std::clamp(keys.GetInt(("Function_" + n).c_str(), 0), 0, 5);
        }
        v.volumeDb = clamped(readFloat(keys, "Volume", "0", 0.0f), -20.0f, 20.0f, 0.0f);
        return v;
    };
    // The reference writer. The order of the keys matters, since whole files are compared, and a
    // new file takes its order from the calls.
    const auto oldWrite = [](const std::string& path, const ParaEqValues& v) {
        plat::IniHoldWrites(path.c_str(), true);
        const plat::IniSection keys(path.c_str(), "Para-EQ");
        char text[64];
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i + 1);
            std::snprintf(text, sizeof text, "%lf", double(v.bands[i].eb_FrequencyHz));
            keys.WriteString(("Freq_" + n).c_str(), text);
            std::snprintf(text, sizeof text, "%lf", double(v.bands[i].eb_Width));
            keys.WriteString(("Q_" + n).c_str(), text);
            std::snprintf(text, sizeof text, "%lf", double(v.bands[i].eb_GainDb));
            keys.WriteString(("Level_" + n).c_str(), text);
            // The cast is needed because %ld expects a long, and the type is a narrower integer on
            // some platforms.
            std::snprintf(text, sizeof text, "%ld", long(v.bands[i].eb_Type));
            keys.WriteString(("Function_" + n).c_str(), text);
        }
        // The volume is stored as a whole number, unlike the bands: -3.4 dB becomes -3.
        std::snprintf(text, sizeof text, "%.0f", double(v.volumeDb));
        keys.WriteString("Volume", text);
        plat::IniHoldWrites(path.c_str(), false);
    };
    // Binary, so line ends are compared as they are on disk.
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Besides the right keys there are some in other case or with a leading blank, a foreign one,
    // and a fifth band, which the format does not have. The two readers must agree on all of
    // these.
    std::vector<std::string> names = {"Volume", " volume", "FREQ_1", "Other"};
    for (const char* n : {"Freq_", "Q_", "Level_", "Function_"})
        for (int i = 1; i <= 5; ++i) names.push_back(n + std::to_string(i));
    const std::vector<std::string> values = {"", "0", "3", " 7", "0x3", "-5", "99999", "1e30", "nan", "-inf", "abc", "2.5",
                                             "4e-1x", std::string(61, '0') + "1234", "=1"};  // 12 as cut to 63 bytes
    // A fixed seed, so a failing file number can be produced again.
    std::mt19937 rng(83);
    Folder folder;
    for (int f = 0; f < 150; ++f) {
        // One file in seven has CR LF. One in five begins with another section that holds its own
        // Volume, which must not be mistaken for the preset's.
        const char* eol = f % 7 == 3 ? "\r\n" : "\n";
        std::string text = f % 5 == 1 ? std::string("[Other]") + eol + "Volume=9" + eol : "";
        text += std::string("[Para-EQ]") + eol;
        // From none to 39 lines, so empty sections and repeated keys both occur.
        for (int i = int(rng() % 40); i > 0; --i) {
            // Now and then the section header comes again, which splits the keys over two sections
            // of the same name.
            if (rng() % 30 == 0) text += std::string("[Para-EQ]") + eol;
            text += names[rng() % names.size()] + "=" + values[rng() % values.size()] + eol;
        }
        const std::string path = folder.path + "/in.peq";
        std::ofstream(path, std::ios::binary) << text;
        const ParaEqValues want = oldRead(path);
        ParaEqValues got{};
        ASSERT_TRUE(ReadParaEqPreset(path.c_str(), &got));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(got.bands[i].eb_FrequencyHz, want.bands[i].eb_FrequencyHz) << f << " band " << i;
            ASSERT_EQ(got.bands[i].eb_Width, want.bands[i].eb_Width) << f << " band " << i;
            ASSERT_EQ(got.bands[i].eb_GainDb, want.bands[i].eb_GainDb) << f << " band " << i;
            ASSERT_EQ(got.bands[i].eb_Type, want.bands[i].eb_Type) << f << " band " << i;
        }
        ASSERT_EQ(got.volumeDb, want.volumeDb) << f;
        // First without a file, so the writers create it, then over the odd file just read, where
        // existing lines have to be replaced or kept in the same way.
        for (const std::string& start : {std::string(), text}) {
            const std::string a = folder.path + "/old.peq", b = folder.path + "/new.peq";
            std::filesystem::remove(a), std::filesystem::remove(b);
            // Both files start with the same bytes; any difference afterwards comes from the
            // writers.
            if (!start.empty()) std::ofstream(a, std::ios::binary) << start, std::ofstream(b, std::ios::binary) << start;
            oldWrite(a, got);
            ASSERT_TRUE(WriteParaEqPreset(b.c_str(), got));
            ASSERT_EQ(slurp(b), slurp(a)) << f;
        }
    }
}

TEST(ParaEqDesign, BandsTakenCutsAlwaysAndTheRateRefusedAtZero) {
    ParaEqValues v = DefaultParaEqValues();
    // The bands differ in why they count: the first is flat and drops out, the second is boosted,
    // the third is a cut filter without gain, and the fourth lies above half the rate.
    v.bands[1].eb_GainDb = 6;
    v.bands[2].eb_Type = 4;  // high cut at 0 dB
    v.bands[3] = EqBand{-4, 30000, 2, 0};
    EqDesignTable& t = EqTable();
    // A mark that no design here would leave, to show that the refused call did not touch the
    // table.
    t.count = 7;
    EXPECT_FALSE(DesignParaEqTable(v, 0, nullptr));
    EXPECT_EQ(t.count, 7) << "nothing changed";
    ASSERT_TRUE(DesignParaEqTable(v, 44100, nullptr));
    // The remaining bands close up, so table index 0 is the preset's second band and index 2 its
    // fourth.
    ASSERT_EQ(t.count, 3) << "band 1 at 0 dB left out";
    EXPECT_EQ(t.bands[0].frequency, 1000.0f);
    EXPECT_EQ(t.bands[0].width, 1000.0f) << "f / Q";
    EXPECT_EQ(t.types[1], 4);
    // 10000 Hz at the default Q of 1 is a width of 10000, taken twice.
    EXPECT_EQ(t.bands[1].width, 20000.0f) << "doubled for a gain not above 0";
    // 30000 Hz comes down to 0.49 * 44100 = 21609 Hz.
    EXPECT_FLOAT_EQ(t.bands[2].frequency, 0.49f * 44100) << "below the Nyquist frequency";
    // The width follows from the lowered frequency: 21609 / 2 for the Q, times 2 because the gain
    // is negative.
    EXPECT_EQ(t.bands[2].width, std::min(30000.0f, 0.49f * 44100) / 2 * 2);
    v.volumeDb = 6;
    ASSERT_TRUE(DesignParaEqTable(v, 44100, nullptr));
    // The table holds a factor, not dB: 10 to the power 6 / 20.
    EXPECT_NEAR(t.volume, 1.9953, 1e-4);
}

// The complex spectrum of x at frequency f (Hz) over the whole signal.
std::complex<double> Dft(const std::vector<float>& x, int channels, int channel, double f, double rate) {
    // A plain sum without window or scaling. It serves for ratios of two signals of the same
    // length, in which a common factor cancels.
    std::complex<double> s = 0;
    for (size_t i = 0; i * channels + channel < x.size(); ++i)
        s += double(x[i * channels + channel]) * std::polar(1.0, -2 * M_PI * f * double(i) / rate);
    return s;
}

TEST(ParaEqProcessor, FourPeaksOnWhiteNoiseMeetSoxEqualizerAtTheirCentres) {
    // The comparison needs the command line tool; without it the test is skipped, not failed.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    Folder folder;
    constexpr int kRate = 44100, kFrames = 3 * 44100;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    std::vector<float> in(size_t(kFrames) * 2);
    // Put on whole 16-bit steps, so the file that sox reads holds exactly the values our processor
    // is given.
    for (float& s : in) s = std::round(noise(rng) * 32768.0f) / 32768.0f;
    const std::string src = folder.path + "/noise.wav", out = folder.path + "/sox.wav";
    ASSERT_TRUE(wavtest::WriteWithSndfile(src, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate,
                                          std::vector<double>(in.begin(), in.end())));
    struct Band {
        float f, q, gain;
    };
    const Band bands[4] = {{100, 2, 6}, {1000, 2, -6}, {4000, 3, 4}, {12000, 2, -8}};
    ParaEqValues v = DefaultParaEqValues();
    std::string effects;
    for (int i = 0; i < 4; ++i) {
        v.bands[i] = EqBand{bands[i].gain, bands[i].f, bands[i].q, 0};
        // Our width: f / Q Hz, doubled for a cut.
        const double width = bands[i].f / bands[i].q * (bands[i].gain > 0 ? 1 : 2);
        // The h tells sox that the width is in Hz. For the boost at 100 Hz with Q 2 it is 50 Hz,
        // for the cut at 1000 Hz with Q 2 it is 2 * 500 = 1000 Hz.
        effects += " equalizer " + std::to_string(bands[i].f) + " " + std::to_string(width) + "h " +
                   std::to_string(bands[i].gain);
    }
    // -D turns dither off, which would add random noise, and the float output avoids a second
    // rounding and clipping.
    ASSERT_EQ(0, std::system(("sox -D '" + src + "' -e floating-point '" + out + "'" + effects).c_str()));
    const wavtest::SndfileView sox = wavtest::ReadWithSndfile(out);
    ASSERT_TRUE(sox.opened);

    ASSERT_TRUE(DesignParaEqTable(v, kRate, nullptr));
    // The table is shared by the whole program, so bypass is set here and not taken as found.
    EqTable().bypass = 0;
    std::unique_ptr<EffectProcessor> p(NewEqTableProcessor());
    EffectRunInfo info{nullptr, 2, 0, kFrames, 2, 1, kRate, 16};
    ASSERT_EQ(p->Prepare(info), kFrames);
    std::vector<float> ours(in.size());
    // The signal goes through in blocks as in a real run, so filter histories must carry over; the
    // last block may be shorter.
    for (int at = 0; at < kFrames; at += kEffectBlockFrames) {
        const int n = std::min(kEffectBlockFrames, kFrames - at);
        ASSERT_EQ(p->Process(in.data() + size_t(at) * 2, n, ours.data() + size_t(at) * 2, n), n);
    }
    std::vector<float> theirs(sox.floats.begin(), sox.floats.end());
    ASSERT_EQ(theirs.size(), ours.size());
    for (const Band& b : bands)
        for (int ch = 0; ch < 2; ++ch) {
            const std::complex<double> x = Dft(in, 2, ch, b.f, kRate);
            // The gain at the centre is output over input at that frequency. White noise has a
            // different level at each frequency, and dividing by the input removes it.
            const double a = 20 * std::log10(std::abs(Dft(ours, 2, ch, b.f, kRate)) / std::abs(x));
            const double s = 20 * std::log10(std::abs(Dft(theirs, 2, ch, b.f, kRate)) / std::abs(x));
            // Half a dB is allowed, as the two filters need not be the same design.
            EXPECT_NEAR(a, s, 0.5) << b.f << " Hz, channel " << ch;
        }
}

namespace {

// The table's bands as they ran value by value, every band in turn on each value.
float FirstFormChainValue(const int32_t* types, EqBandFilter* blocks, float x, int32_t lane, int32_t n) {
    // The bands are in series: the result of one is the input of the next, so their order matters,
    // and with n = 0 the value passes unchanged.
    for (int32_t i = 0; i < n; ++i) {
        EqBandFilter& f = blocks[i];
        // References into the block, so the histories carry on from call to call. Lane 1 is the
        // right channel; mono runs in lane 0.
        float& x1 = lane ? f.eq_XR1 : f.eq_XL1;
        float& x2 = lane ? f.eq_XR2 : f.eq_XL2;
        float& y1 = lane ? f.eq_YR1 : f.eq_YL1;
        float& y2 = lane ? f.eq_YR2 : f.eq_YL2;
        // The field is read as a coefficient here in spite of its name, so it has to be filled for
        // the types that use c1.
        const float c1 = f.eq_Unused1, c2 = f.eq_A;
        float y;
        switch (types[i]) {
        case 4:
        case 5: {
            // Here the history holds the intermediate value d and not the input, so two values are
            // enough and the Y fields stay untouched. The two weights act as feedback factors.
            const float d = x - f.eq_SumWeight * x1 - f.eq_DiffWeight * x2;
            y = f.eq_InGain * d + c1 * x1 + c2 * x2;
            x2 = x1;
            x1 = d;
            break;
        }
        // A first-order step: it uses one earlier input and one earlier output.
        case 2: {
            const float u = f.eq_InGain * x;
            y = (c1 + (c1 - 1.0f) * c2 / 2.0f) * x1 + (1.0f + (1.0f - c1) * c2 / 2.0f) * u - c1 * y1;
            x1 = u;
            // Tiny values become 0 in the history, so a decaying tail does not run on in very
            // small numbers, while y itself is returned unchanged. A NaN compares false and stays.
            y1 = std::fabs(y) <= 1e-30f ? 0.0f : y;
            break;
        }
        // Built like type 2, but with its own terms in c1 and c2.
        case 1: {
            const float u = f.eq_InGain * x;
            const float h = (c1 + 1.0f) * c2 / 2.0f;
            y = (c1 + h) * x1 + (1.0f + h) * u - c1 * y1;
            x1 = u;
            y1 = std::fabs(y) <= 1e-30f ? 0.0f : y;
            break;
        }
        // Second order: `a` is the filtered value, and the output mixes the difference and the sum
        // of u and a. Types without a case of their own, 3 and 6 in the test below, also come
        // here.
        default: {
            const float u = f.eq_InGain * x;
            const float a = c2 * u + f.eq_B * x1 + x2 - f.eq_B * y1 - c2 * y2;
            // The older value moves on before the newer is overwritten; the other way round both
            // would hold u.
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = std::fabs(a) <= 1e-30f ? 0.0f : a;
            y = (u - a) * f.eq_DiffWeight + (u + a) * f.eq_SumWeight;
            break;
        }
        }
        x = y;
    }
    return x;
}

// Bit for bit, but a NaN for a NaN: which NaN an operation on two of them gives depends on the
// order the compiler puts the operands in, in either form.
bool SameFloats(const void* a, const void* b, size_t n) {
    // The floats are copied out byte by byte, as the arguments may point to filter blocks as well
    // as to plain floats. Comparing bytes also tells -0 from +0, which == would not.
    for (size_t i = 0; i < n; ++i) {
        float x, y;
        std::memcpy(&x, static_cast<const char*>(a) + 4 * i, 4);
        std::memcpy(&y, static_cast<const char*>(b) + 4 * i, 4);
        if (std::memcmp(&x, &y, 4) != 0 && !(std::isnan(x) && std::isnan(y))) return false;
    }
    return true;
}

}  // namespace

// Random band types, coefficients and histories (tiny ones that flush, NaN and infinities
// among the values), mono and stereo, several blocks a run, in place, into another buffer
// and into one overlapping the input: the values and histories of the value-by-value form,
// bit for bit (any NaN for a NaN).
TEST(ParaEqProcessor, TableRunsGiveTheValuesOfTheValueByValueForm) {
    std::mt19937 rng(86);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // Nine values, the number pick(9) chooses from. Those around 1e-30 lie on and below the limit
    // at which histories are flushed.
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, 1e-31f, -1e-31f, 1e-30f, 3e38f};
    EqDesignTable& table = EqTable();
    // The table and its blocks belong to the whole program, so they are saved here and put back at
    // the end.
    const EqDesignTable kept = table;
    EqBandFilter* blocks = EqTableBlocks();
    EqBandFilter keptBlocks[kEqDesignBands];
    std::copy(blocks, blocks + kEqDesignBands, keptBlocks);
    for (int run = 0; run < 400; ++run) {
        table.count = pick(kEqDesignBands + 2) - 1;  // -1 and past the last band: clamped
        // Types run from 0 to 6, which includes two that have no case of their own.
        for (int32_t& t : table.types) t = pick(7);
        table.bypass = pick(6) == 0;
        table.volume = pick(8) == 0 ? specials[pick(9)] : uniform(0.1f, 4.0f);
        // Every fifth run quiet, near where histories are flushed to 0.
        const float quiet = run % 5 == 4 ? 3e-31f : 1.0f;
        for (int k = 0; k < kEqDesignBands; ++k) {
            EqBandFilter& f = blocks[k];
            for (float* c : {&f.eq_InGain, &f.eq_Unused1, &f.eq_A, &f.eq_B, &f.eq_SumWeight, &f.eq_DiffWeight})
                *c = uniform(-1.0f, 1.0f);
            // Each history is special in about a quarter of the cases; the factor 1e-40 makes
            // finite specials vanishingly small.
            for (float* h : {&f.eq_XL1, &f.eq_XL2, &f.eq_XR1, &f.eq_XR2, &f.eq_YL1, &f.eq_YL2, &f.eq_YR1, &f.eq_YR2})
                *h = pick(4) == 0 ? specials[pick(9)] * (pick(2) ? 1.0f : 1e-40f) : uniform(-2.0f, 2.0f) * quiet;
        }
        EqBandFilter theirs[kEqDesignBands];
        // Both forms start from the same blocks. The program's own are then advanced by
        // RunEqTableFrames and `theirs` by the reference.
        std::copy(blocks, blocks + kEqDesignBands, theirs);
        const int32_t channels = 1 + pick(2);
        // 0 in place, 1 into another buffer, 2 and 3 overlapping the input one value on or back
        const int32_t place = pick(4);
        // The histories are not reset between blocks, so an error at the end of one shows in the
        // next.
        for (int block = 0; block < 3; ++block) {
            // May be 0, in which case neither form may change anything.
            const int32_t frames = pick(300);
            const int32_t count = frames * channels;
            // One value more than needed, so that a start shifted by one still has `count` values
            // in the buffer.
            std::vector<float> in(size_t(count) + 1);
            for (float& x : in) x = pick(40) == 0 ? specials[pick(9)] : uniform(-1.0f, 1.0f) * (pick(5) ? quiet : 1e-32f);
            // The reference repeats the rules for bypass, which means no band and gain 1, and for
            // a count outside the table.
            const int32_t n = table.bypass ? 0 : std::clamp(table.count, 0, kEqDesignBands);
            const float gain = table.bypass ? 1.0f : table.volume;
            std::vector<float> a(in), b(in.size()), c(in), d(in.size());
            const auto from = [&](std::vector<float>& v) { return v.data() + (place == 3 ? 1 : 0); };
            // Place 2 writes one value ahead of the reading position and place 3 one behind it.
            const auto to = [&](std::vector<float>& v, std::vector<float>& other) {
                return place == 1 ? other.data() : v.data() + (place == 2 ? 1 : 0);
            };
            const float* rf = from(a);
            float* rt = to(a, b);
            // With place 2, writing result i replaces input i + 1 before it is read, so each value
            // feeds the next. The run under test must therefore read and write in the same order,
            // not load several values ahead.
            for (int32_t i = 0; i < count; ++i)
                rt[i] = gain * FirstFormChainValue(table.types, theirs, rf[i], channels == 2 ? (i & 1) : 0, n);
            float* ot = to(c, d);
            RunEqTableFrames(from(c), ot, frames, channels);
            ASSERT_TRUE(SameFloats(ot, rt, size_t(count))) << "run " << run << " block " << block;
            // The whole blocks are compared, coefficients included, so a run that altered a
            // coefficient would be noticed too.
            ASSERT_TRUE(SameFloats(blocks, theirs, sizeof theirs / 4)) << "run " << run << " block " << block;
        }
    }
    table = kept;
    std::copy(keptBlocks, keptBlocks + kEqDesignBands, blocks);
}

// The graphic equalizer: a volume alone is not neutral (OK processes it), bands of gain 0 are
// left out of the design, presets round-trip and outside values are clamped.
TEST(GraphEqValues, NeutralityDesignAndPresets) {
    GraphEqValues v = DefaultGraphEqValues();
    EXPECT_TRUE(GraphEqIsNeutral(v));
    v.volumeDb = -6;
    EXPECT_FALSE(GraphEqIsNeutral(v)) << "the volume counts";
    // Two of five bands get a gain, and one of them a Q other than the default.
    v.gainDb[2] = 6, v.gainDb[4] = -3, v.q[4] = 2;
    ASSERT_TRUE(DesignGraphEqTable(v, 44100, nullptr));
    const EqDesignTable& t = EqTable();
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.bands[0].frequency, 1000.0f);
    EXPECT_EQ(t.bands[0].width, 1000.0f);
    EXPECT_EQ(t.bands[1].frequency, 10000.0f);
    // 10000 / 2 is 5000, taken twice for the negative gain.
    EXPECT_EQ(t.bands[1].width, 10000.0f) << "f / Q, doubled for a cut";
    EXPECT_NEAR(t.volume, 0.50119, 1e-4);
    EXPECT_FALSE(DesignGraphEqTable(v, 0, nullptr));

    Folder folder;
    const std::string path = folder.path + "/a.geq";
    // A fraction, to show that the preset keeps it although WholeGraphEqFrequencies drops it:
    // 440.5 becomes 440.
    v.frequencyHz[1] = 440.5f;
    ASSERT_TRUE(WriteGraphEqPreset(path.c_str(), v));
    GraphEqValues back;
    ASSERT_TRUE(ReadGraphEqPreset(path.c_str(), &back));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(back.frequencyHz[i], v.frequencyHz[i]) << i;
        EXPECT_FLOAT_EQ(back.q[i], v.q[i]) << i;
        EXPECT_FLOAT_EQ(back.gainDb[i], v.gainDb[i]) << i;
    }
    EXPECT_EQ(back.volumeDb, -6);
    EXPECT_FLOAT_EQ(WholeGraphEqFrequencies(v).frequencyHz[1], 440.0f);

    const std::string odd = folder.path + "/odd.geq";
    // The upper limit here is 25000 Hz, lower than the 100000 Hz of the parametric equalizer's
    // presets.
    plat::IniWriteString(odd.c_str(), "Graf-EQ", "Freq_1", "90000");
    plat::IniWriteString(odd.c_str(), "Graf-EQ", "Q_2", "nan");
    plat::IniWriteString(odd.c_str(), "Graf-EQ", "Level_3", "-45");
    plat::IniWriteString(odd.c_str(), "Graf-EQ", "Volume", "33");
    ASSERT_TRUE(ReadGraphEqPreset(odd.c_str(), &back));
    EXPECT_EQ(back.frequencyHz[0], 25000.0f);
    EXPECT_EQ(back.q[1], 1.0f) << "not a number: its default";
    EXPECT_EQ(back.gainDb[2], -20.0f);
    EXPECT_EQ(back.volumeDb, 20);
    EXPECT_EQ(back.frequencyHz[4], 10000.0f) << "a missing key: its default";
    EXPECT_FALSE(ReadGraphEqPreset((folder.path + "/none.geq").c_str(), &back));
}

}  // namespace

namespace {

// A mono 16-bit RAM project of a sine at the frequency, peak 8000.
ProjektInfo* ToneProject(const std::string& folder, double frequency, int64_t frames) {
    // The tests that use this have no fixture, so the process is set up here; they delete the
    // projects themselves at their end.
    projtest::SetUpProcess();
    ProjektInfo* pi = wavtest::MakeProject(folder, "tone", 16, 1, 1, frames, true);
    if (!pi) return nullptr;
    std::vector<float> v(static_cast<size_t>(frames));
    // Rounded to whole numbers, as a 16-bit track holds them, so the peak read back is 8000 and
    // not a value beside it.
    for (int64_t i = 0; i < frames; ++i)
        v[size_t(i)] = float(std::lround(8000 * std::sin(2 * M_PI * frequency * double(i) / 44100.0)));
    edittest::WriteValues(FirstTrack(pi), 0, v);
    return pi;
}

}  // namespace

// The preview fill over a thousand buffers allocates nothing, plays each design the ui thread
// publishes from its next buffer and leaves the levels the meters show: a 16-bit peak of 8000
// is 20 log10(8000 / 32768) dB exactly.
TEST(EqPreview, FillAllocatesNothingPlaysEachPublishedDesignAndStoresItsLevels) {
    Folder folder;
    ProjektInfo* pi = ToneProject(folder.path, 1000.0, 44100);
    ASSERT_NE(pi, nullptr);
    ParaEqValues v = DefaultParaEqValues();
    // All bands are flat, so the first half of the run must give out what it reads.
    ASSERT_TRUE(DesignParaEqTable(v, 44100, nullptr));
    EqTable().bypass = 0;
    ASSERT_TRUE(PrepareEqPreview(pi));
    constexpr int32_t kFrames = 512;
    std::vector<int16_t> buffer(kFrames);
    // Zeroed, so reading starts at frame 0; the fields set below describe a single buffer of mono
    // 16-bit frames, two bytes each.
    PlayUnit u{};
    u.pu_Project = pi;
    u.pu_Buffer[0] = reinterpret_cast<char*>(buffer.data());
    u.pu_BufferBytes = kFrames * 2;
    u.pu_Frames = kFrames;
    // A buffer holds 11.6 periods of 44.1 frames, and the crests shift by a tenth of a frame each
    // time. Some frame thus lies within 0.05 of a crest, where the sine is about 7999.8 and was
    // rounded to 8000, whichever buffer is looked at.
    auto peak = [&] {
        int32_t p = 0;
        for (int16_t x : buffer) p = std::max(p, std::abs(int32_t(x)));
        return p;
    };
    const float expectedIn = 20.0f * std::log10(8000.0f / 32768.0f);
    // This thread plays the part of the render thread, so its allocations are the ones counted.
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    long long allocations = 0;
    int32_t flatPeak = 0, loudPeak = 0;
    EqPreviewLevels flat, loud;
    for (int32_t b = 0; b < 1000; ++b) {
        // Goes back to the start before a buffer that would pass the end; 86 whole buffers fit
        // into 44100 frames.
        if (u.pu_ReadPos + kFrames > 44100) u.pu_ReadPos = 0;
        if (b == 500) {
            // The ui thread's next design, taken whole by the next buffer.
            kortest::CountRenderAllocations(false);
            // The first half's count is taken while counting is off; the second half's is added
            // after the loop. The design in between belongs to the ui thread and may allocate.
            allocations += kortest::RenderAllocations();
            v.volumeDb = 6.0f;
            ASSERT_TRUE(DesignParaEqTable(v, 44100, nullptr));
            kortest::CountRenderAllocations(true);
        }
        ASSERT_EQ(FillEqPreview(&u), 1);
        // Buffers 499 and 500 are neighbours on either side of the new design, so a change that
        // came one buffer late would show.
        if (b == 499) flatPeak = peak(), flat = LastEqPreviewLevels();
        if (b == 500) loudPeak = peak(), loud = LastEqPreviewLevels();
    }
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    allocations += kortest::RenderAllocations();
    EXPECT_EQ(allocations, 0) << "1000 preview buffers";
    EndEqPreview();
    EXPECT_EQ(flatPeak, 8000);
    // 8000 * 1.99526 is 15962.1, cut to 15962.
    EXPECT_EQ(loudPeak, int32_t(8000 * std::pow(10.0f, 6.0f / 20.0f))) << "+6 dB from the next buffer";
    EXPECT_EQ(flat.inputDb, expectedIn) << "-12.2472 dB";
    EXPECT_EQ(flat.outputDb, expectedIn);
    EXPECT_EQ(StoredMeterDb(0), expectedIn) << "the program's input level, as the meter shows it";
    EXPECT_EQ(loud.inputDb, expectedIn);
    // Worked out from the whole-number peak in the buffer, as the output level is measured on what
    // is played.
    EXPECT_FLOAT_EQ(loud.outputDb, 20.0f * std::log10(float(loudPeak) / 32768.0f));
    viptest::DeleteAllProjekts();
}

// The spectrum view headless on a surface: a tone on bin 12 of the 4096-point spectrum
// (129.2 Hz, peak 8000, so |X| / n = 4000) draws its highest point at that bin's column, 4000
// of the full scale 5000 above the middle. The picture is kept.
TEST(EqSpectrumView, ToneOnABinPeaksAtItsColumnAndLevel) {
    Folder folder;
    // Twelve whole periods fit into 4096 points, so the tone falls on one bin and does not spread
    // between two columns.
    ProjektInfo* pi = ToneProject(folder.path, 12.0 * 44100.0 / 4096.0, 44100);
    ASSERT_NE(pi, nullptr);
    // The range covers the whole project, so there is more than enough tone for one spectrum.
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = 44100;
    // An empty table leaves no band that could change the level being checked.
    EqTable().count = 0;  // the spectrum as read
    ui::DC* dc = ui::test::CreateSurfaceDC(620, 300);
    ASSERT_NE(dc, nullptr);
    const RECT frame{10, 10, 570, 250};
    ASSERT_TRUE(ShowEqSpectrum(dc, frame, pi, 256, 5000.0f, 44100, 1));
    std::filesystem::create_directories(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WritePng((std::string(kortest::ArtifactsDir()) + "/eq_spectrum_bin12.png").c_str(), dc, nullptr));
    EqGridState g = EqGrid();
    g.offsetX = g.offsetY = 0;  // the state ends past the curve drawn
    EXPECT_EQ(g.left, 40);
    EXPECT_EQ(g.top, 26);
    int topX = -1, topY = 100000;
    // Looks for the highest pixel of pure green, the curve's colour. A column replaces the best so
    // far when it is strictly higher, so among equal ones the leftmost counts.
    for (int x = g.left; x < g.right; ++x)
        for (int y = g.top; y < g.bottom && y < topY; ++y)
            if (ui::GetPixel(dc, x, y) == COLORREF(65280)) topY = y, topX = x;
    const int height = g.bottom - g.top;
    EXPECT_EQ(topX, EqGridXOfBin(g, 12));
    // 4000 of 5000 is 0.8 of the upper half, or 0.4 of the height. It is subtracted because y
    // grows downwards; one pixel is allowed for rounding.
    EXPECT_NEAR(topY, g.top + height / 2.0 - height * 0.4, 1.0);
    // Looked up near the bottom edge, well away from the middle line and the peak, in the darker
    // green of the grid.
    EXPECT_EQ(ui::GetPixel(dc, EqGridXOfFrequency(g, 1000), g.bottom - 2), COLORREF(0x8000)) << "the 1 kHz grid line";
    ui::test::DeleteSurfaceDC(dc);
    viptest::DeleteAllProjekts();
}
