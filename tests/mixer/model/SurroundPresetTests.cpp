// ".sur" presets: round trips, the speaker switch, missing keys and malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RtRetire.h"
#include "platform/base/Ini.h"
#include "mixer/model/SurroundLaw.h"
#include "mixer/model/SurroundPreset.h"
#include "MixerModelFixture.h"
#include "support/TestPaths.h"

namespace {

// The readers and writers as they were, one call into the settings layer a key: what the file
// holds and what a load gives must not move.
namespace before {

// Starting places of the first five speakers, X within 0 to 1000 and Y within 0 to 666. Load gives
// 0 to speakers six and up, so these tables are never indexed past 4.
constexpr int32_t kDefaultX[5] = {150, 850, 325, 675, 500};
constexpr int32_t kDefaultY[5] = {182, 182, 484, 484, 182};

// strtod takes the longest numeric start of the text, so "2.5e-1x" reads as 0.25 and "abc" as 0,
// not as the default. Only a result that is not finite, such as "nan" or "-inf", falls back to
// def.
double ReadReal(const plat::IniSection& keys, const char* key, const char* def) {
    // The size is part of the behaviour being pinned: a value is cut to 99 characters before it is
    // parsed, so a larger buffer would change what very long values read as.
    char text[100];
    keys.GetString(key, def, text, sizeof text);
    const double v = std::strtod(text, nullptr);
    // A NaN must stop here. std::clamp would pass it through, because each comparison with NaN is
    // false, and ToInt would then cast it to an integer, which is undefined.
    return std::isfinite(v) ? v : std::strtod(def, nullptr);
}

// Clamps while still a double, since casting something like 1e30 straight to int32_t is undefined.
// The cast then drops the fraction, so 3.25 becomes 3.
int32_t ToInt(double v, int32_t lo, int32_t hi) { return int32_t(std::clamp(v, double(lo), double(hi))); }

// When integer is set, format is ignored and the value goes out through "%ld". An int32_t passes
// through the double parameter without loss.
bool WriteKey(const plat::IniSection& keys, const std::string& key, const char* format, double v, bool integer) {
    char text[64];
    if (integer) std::snprintf(text, sizeof text, "%ld", long(v));
    else std::snprintf(text, sizeof text, format, v);
    return keys.WriteString(key.c_str(), text);
}

// Keys in the file count from 1, so callers pass the array index plus one: index 0 of sl_X is
// "SpeakerX1".
std::string Key(const char* name, int32_t n) { return name + std::to_string(n); }

// Reference reader. Each key is looked up on its own and clamped, and a missing key sets its field
// to the default instead of leaving the old value. Speaker positions are touched only when
// loadSpeakers is nonzero.
void Load(ProjektInfo* project, SampleInfo* track, const char* path, int32_t loadSpeakers) {
    const plat::IniHold hold(path);
    const plat::IniSection keys(path, kSurroundPresetSection);
    if (loadSpeakers) {
        SurroundLayout& s = project->pi_Surround;
        for (int32_t i = 0; i < kMaxSpeakers; ++i) {
            s.sl_X[i] = std::clamp(keys.GetInt(Key("SpeakerX", i + 1).c_str(), i < 5 ? kDefaultX[i] : 0), 0, 1000);
            s.sl_Y[i] = std::clamp(keys.GetInt(Key("SpeakerY", i + 1).c_str(), i < 5 ? kDefaultY[i] : 0), 0, 666);
        }
    }
    TrackPannerFields& t = track->si_Panner.tp;
    // Only the first five offsets have keys. The later elements of TrackOffset keep whatever they
    // held before the load, which the tests check.
    for (int32_t i = 0; i < 5; ++i)
        t.TrackOffset[i] = float(std::clamp(ReadReal(keys, Key("TrackOffset", i + 1).c_str(), "1.0"), 0.0, 5.6234131));
    t.SigmaKonstFlag = keys.GetInt("SigmaKonstFlag", 0) ? 1 : 0;
    t.FadeCurvePara = float(std::clamp(ReadReal(keys, "FadeCurvePara", "68"), 0.0, 100.0));
    // Read as a real although the field is an integer, because Save writes it with "%lf", for
    // example "40.000000".
    t.FadeLenght = ToInt(ReadReal(keys, "FadeLenght", "40"), 0, 100);
    t.SigmaConstLevel = float(std::clamp(ReadReal(keys, "SigmaConstLevel", "4.5"), -30.0, 10.0));
    t.FadeOffset = float(std::clamp(ReadReal(keys, "FadeOffset", "1.0"), 0.0, 3.1622777));
    // Only element 0 of each position array is stored. The default "1.0" truncates to 1.
    t.XSourcePositionStatic[0] = ToInt(ReadReal(keys, "XSourcePositionStatic", "1.0"), 0, 1000);
    t.YSourcePositionStatic[0] = ToInt(ReadReal(keys, "YSourcePositionStatic", "1.0"), 0, 666);
    // Comes last, once all the fields and any speaker positions are in place. The comparison test
    // copies SpeakerGain straight after the load.
    UpdateTrackSurroundGains(project, track, 0, 1);
}

// Reference writer. The order of the WriteKey calls matters as well as the values, since the
// result is compared byte for byte with the file SaveSurroundPreset writes. All the writes fall
// between the two IniHoldWrites calls.
void Save(ProjektInfo* project, SampleInfo* track, const char* path) {
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, kSurroundPresetSection);
    const SurroundLayout& s = project->pi_Surround;
    for (int32_t i = 0; i < kMaxSpeakers; ++i) WriteKey(keys, Key("SpeakerX", i + 1), "%ld", s.sl_X[i], true);
    // A second loop, not one shared with X: merging them would write X1, Y1, X2, Y2 instead of all
    // X followed by all Y.
    for (int32_t i = 0; i < kMaxSpeakers; ++i) WriteKey(keys, Key("SpeakerY", i + 1), "%ld", s.sl_Y[i], true);
    const TrackPannerFields& t = track->si_Panner.tp;
    // "%lf" keeps six decimals, so 0.25 is stored as "0.250000" and a float that needs more digits
    // comes back slightly changed.
    for (int32_t i = 0; i < 5; ++i) WriteKey(keys, Key("TrackOffset", i + 1), "%lf", t.TrackOffset[i], false);
    WriteKey(keys, "SigmaKonstFlag", "%ld", t.SigmaKonstFlag, true);
    WriteKey(keys, "FadeCurvePara", "%lf", t.FadeCurvePara, false);
    WriteKey(keys, "FadeLenght", "%lf", t.FadeLenght, false);
    WriteKey(keys, "SigmaConstLevel", "%lf", t.SigmaConstLevel, false);
    WriteKey(keys, "FadeOffset", "%lf", t.FadeOffset, false);
    WriteKey(keys, "XSourcePositionStatic", "%ld", t.XSourcePositionStatic[0], true);
    WriteKey(keys, "YSourcePositionStatic", "%ld", t.YSourcePositionStatic[0], true);
    plat::IniHoldWrites(path, false);
}

}  // namespace before

// Gives each test a track with default panner settings and a directory of its own. The project pi_
// and the tracks behind T come from the base fixture, so the base is set up first and torn down
// last.
class SurroundPresetTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        Vip({{}});
        DefaultTrackSurround(T(0));
        // The process id and the test name keep test processes that run side by side from sharing
        // or deleting each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("kor_sur_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // The surround state is dropped first and the retired objects are freed after it, both while
    // the base fixture still holds the project.
    void TearDown() override {
        ForgetTrackSurround(nullptr);
        RtFreeAllRetired();
        std::filesystem::remove_all(dir_);
        VipFixture::TearDown();
    }
    // Replaces a file of the same name. The stream is a temporary, so it is flushed and closed by
    // the end of its statement and the path can be loaded at once. Zero bytes inside text are
    // written too, because the string carries its own length.
    std::string File(const char* name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(SurroundPresetTest, WrittenAndReadBackGivesTheSameSettings) {
    SurroundLayout& s = pi_->pi_Surround;
    // The largest values are 310 for X and 620 for Y, inside the limits of 1000 and 666, so
    // clamping cannot alter them on the way back.
    for (int i = 0; i < 32; ++i) s.sl_X[i] = 10 * i, s.sl_Y[i] = 20 * i;
    TrackPannerFields& t = T(0)->si_Panner.tp;
    // Multiples of a quarter are exact both in binary and in six decimals, so the test can compare
    // floats with ==. The five that are saved run from 0.25 to 1.25.
    for (int i = 0; i < 32; ++i) t.TrackOffset[i] = 0.25f * float(i + 1);
    // This and the fields below all differ from what a missing key gives (0, 68, 40, 4.5, 1, 1,
    // 1), so a key that is not written or not read shows up as a failure.
    t.SigmaKonstFlag = 1;
    t.FadeCurvePara = 12.5f;
    t.FadeLenght = 77;
    t.SigmaConstLevel = -2.25f;
    t.FadeOffset = 0.5f;
    t.XSourcePositionStatic[0] = 321;
    t.YSourcePositionStatic[0] = 432;
    const std::string path = (dir_ / "a.sur").string();
    ASSERT_EQ(SaveSurroundPreset(pi_.get(), T(0), path.c_str()), 1);
    // Copies, because s and t refer to the live state that the next lines overwrite.
    const TrackPannerFields saved = t;
    const SurroundLayout layout = s;
    DefaultTrackSurround(T(0));
    for (int i = 5; i < 32; ++i) t.TrackOffset[i] = 3.0f;  // not in the file: kept
    // None of the saved positions is 1, so a speaker the load skips cannot pass by accident.
    for (int i = 0; i < 32; ++i) s.sl_X[i] = s.sl_Y[i] = 1;
    ASSERT_EQ(LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 1), 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(s.sl_X[i], layout.sl_X[i]) << i;
        EXPECT_EQ(s.sl_Y[i], std::min(layout.sl_Y[i], 666)) << i;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.TrackOffset[i], saved.TrackOffset[i]) << i;
    for (int i = 5; i < 32; ++i) EXPECT_EQ(t.TrackOffset[i], 3.0f) << i;
    EXPECT_EQ(t.SigmaKonstFlag, 1);
    EXPECT_EQ(t.FadeCurvePara, 12.5f);
    EXPECT_EQ(t.FadeLenght, 77);
    EXPECT_EQ(t.SigmaConstLevel, -2.25f);
    EXPECT_EQ(t.FadeOffset, 0.5f);
    EXPECT_EQ(t.XSourcePositionStatic[0], 321);
    EXPECT_EQ(t.YSourcePositionStatic[0], 432);
    // Checks the section heading as literal text, so that a change to the shared constant would
    // not go unnoticed by a reader and writer that still agree with each other.
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[SurroundPan]");
}

TEST_F(SurroundPresetTest, SpeakersChangeOnlyWhenAskedAndMissingKeysGiveDefaults) {
    const std::string path = File("b.sur", "[SurroundPan]\nFadeLenght=55\n");
    SurroundLayout& s = pi_->pi_Surround;
    // 9 is neither a default position nor 0, so untouched speakers can be told from speakers reset
    // to defaults.
    for (int i = 0; i < 32; ++i) s.sl_X[i] = s.sl_Y[i] = 9;
    LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 0);
    EXPECT_EQ(s.sl_X[0], 9) << "speakers untouched";
    // A reference, so the checks further down see the results of the later loads as well.
    const TrackPannerFields& t = T(0)->si_Panner.tp;
    EXPECT_EQ(t.FadeLenght, 55);
    EXPECT_EQ(t.FadeCurvePara, 68.0f);
    EXPECT_EQ(t.SigmaConstLevel, 4.5f);
    EXPECT_EQ(t.XSourcePositionStatic[0], 1) << "a missing position reads as 1, not centred";
    // The same file, now with speakers. It holds no speaker keys, so the positions come entirely
    // from the defaults.
    LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 1);
    const int x[5] = {150, 850, 325, 675, 500}, y[5] = {182, 182, 484, 484, 182};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.sl_X[i], x[i]) << i;
        EXPECT_EQ(s.sl_Y[i], y[i]) << i;
    }
    // Positions are clamped to zero or more, so a sum of 0 means both are 0.
    for (int i = 5; i < 32; ++i) EXPECT_EQ(s.sl_X[i] + s.sl_Y[i], 0) << i;
    // An unreadable file is every default.
    LoadSurroundPreset(pi_.get(), T(0), (dir_ / "missing.sur").c_str(), 0);
    // The field held 55 from the loads before, so 40 shows that the default was stored and not
    // that the field was left alone.
    EXPECT_EQ(t.FadeLenght, 40);
}

TEST_F(SurroundPresetTest, MalformedValuesAreClampedSoTheLawStaysDefined) {
    // text is a std::string because the "binary" case contains a zero byte. That case passes its
    // length of 32 explicitly, as a plain literal would end at the zero.
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"huge", "[SurroundPan]\nFadeLenght=1e30\nFadeCurvePara=-400\nFadeOffset=1e9\nSigmaConstLevel=99\n"
                 "XSourcePositionStatic=5000\nYSourcePositionStatic=-5\nSpeakerX1=1500\nSpeakerY1=-5\nTrackOffset1=-3\n"},
        {"words", "[SurroundPan]\nFadeLenght=abc\nFadeCurvePara=nan\nFadeOffset=inf\nSigmaConstLevel=\n"},
        {"long line", "[SurroundPan]\nFadeLenght=" + std::string(4000, '9') + "\n"},
        {"binary", std::string("[SurroundPan]\nFade\0Lenght=3\n\xff\xfe=\n", 32)},
    };
    for (const Case& c : cases) {
        // The file is rewritten for each case and the state is not reset in between. That works
        // because a load sets each field checked here, from the file or from its default.
        const std::string path = File("c.sur", c.text);
        ASSERT_EQ(LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 1), 1) << c.name;
        const TrackPannerFields& t = T(0)->si_Panner.tp;
        // By the reference rules, 1e30 becomes 100, "abc" becomes 0, and the long run of nines is
        // cut to 99 digits, which is still finite and becomes 100.
        EXPECT_TRUE(t.FadeLenght >= 0 && t.FadeLenght <= 100) << c.name;
        EXPECT_TRUE(t.FadeCurvePara >= 0 && t.FadeCurvePara <= 100) << c.name;
        // The bound is a little above the real limit of 3.1622777, which leaves room for float
        // rounding.
        EXPECT_TRUE(t.FadeOffset >= 0 && t.FadeOffset <= 3.17f) << c.name;
        EXPECT_TRUE(t.SigmaConstLevel >= -30 && t.SigmaConstLevel <= 10) << c.name;
        EXPECT_TRUE(t.XSourcePositionStatic[0] >= 0 && t.XSourcePositionStatic[0] <= 1000) << c.name;
        EXPECT_TRUE(t.YSourcePositionStatic[0] >= 0 && t.YSourcePositionStatic[0] <= 666) << c.name;
        EXPECT_TRUE(t.TrackOffset[0] >= 0) << c.name;
        EXPECT_TRUE(pi_->pi_Surround.sl_X[0] >= 0 && pi_->pi_Surround.sl_X[0] <= 1000) << c.name;
        EXPECT_TRUE(pi_->pi_Surround.sl_Y[0] >= 0 && pi_->pi_Surround.sl_Y[0] <= 666) << c.name;
        for (float g : SurroundResultsOf(T(0))->SpeakerGain) EXPECT_TRUE(std::isfinite(g)) << c.name;
        // c is a reference into cases, so its address identifies the first case. Only that one has
        // speaker keys with exact results to check.
        if (&c == &cases[0]) {
            EXPECT_EQ(pi_->pi_Surround.sl_X[0], 1000) << "1500 is stored as 1000";
            EXPECT_EQ(pi_->pi_Surround.sl_Y[0], 0) << "-5 as 0";
        }
    }
}

// Files of every shape (keys in any order, twice, spaced, in other case, in another section,
// CR LF, values a reader cuts, refuses or clamps), each loaded with and without the speakers
// into the same starting state, then saved anew and over the file: the state and the bytes
// are those of the one-call-a-key reader and writer.
TEST_F(SurroundPresetTest, LoadsAndSavesAsTheOneKeyAtATimeCalls) {
    std::vector<std::string> names;
    // Number 33 lies one past the last speaker, and TrackOffset6 below one past the last stored
    // offset, so keys that no reader should pick up are in the mix. The order matters: the 66
    // speaker names take indexes 0 to 65.
    for (int i = 1; i <= 33; ++i) names.push_back("SpeakerX" + std::to_string(i)), names.push_back("SpeakerY" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) names.push_back("TrackOffset" + std::to_string(i));
    for (const char* n : {"SigmaKonstFlag", "FadeCurvePara", "FadeLenght", "SigmaConstLevel", "FadeOffset",
                          "XSourcePositionStatic", "YSourcePositionStatic", " fadelenght ", "SPEAKERX1", "Other"})
        names.push_back(n);
    // Includes hexadecimal, a number too large for 32 bits, text after a number, a second equals
    // sign and values longer than the 99 characters a read keeps.
    const std::vector<std::string> values = {"", "0", "12", " 7", "0x1F", "-5", "99999999999", "1e30", "nan", "-inf",
                                             "abc", "3.25", "2.5e-1x", "1.5" + std::string(150, '7'), "=4", "40.000000",
                                             std::string(97, '0') + "1234"};  // 12 as cut to 99 bytes
    // The fixed seed makes a failing file index lead to the same file on the next run of the same
    // build.
    std::mt19937 rng(83);
    std::vector<std::string> files;
    // These take indexes 0 to 2 of files, so the generated file f is reported as f + 3 when a
    // check fails.
    for (const char* seed : {"sections.sur", "setup.sur", "wild.sur"}) {
        std::ifstream in(std::string(kortest::SourceDir()) + "/fuzz/corpus/surpreset/" + seed, std::ios::binary);
        files.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The variations depend on f modulo 7, 5, 3 and 11, which share no factor, so they also meet
    // in one file. For f = 66 the file has CR LF, a leading [Other] section and the layout of a
    // save.
    for (int f = 0; f < 120; ++f) {
        const char* eol = f % 7 == 3 ? "\r\n" : "\n";
        std::string text = f % 5 == 1 ? std::string("[Other]") + eol + "FadeLenght=9" + eol : "";
        text += std::string("[SurroundPan]") + eol;
        if (f % 3 == 0) {  // a file a save wrote, then changed here and there
            // 76 keys are 32 X, 32 Y, 5 offsets and 7 track keys. The index k maps them into
            // names: i = 33 gives 3, "SpeakerY2"; i = 64 gives 66, "TrackOffset1"; i = 69 gives
            // 72, "SigmaKonstFlag".
            for (int i = 0; i < 76; ++i) {
                // In a save's order: every X, every Y, the offsets, the track's keys.
                const int k = i < 32 ? 2 * i : i < 64 ? 2 * (i - 32) + 1 : i < 69 ? 66 + (i - 64) : 72 + (i - 69);
                // About one value in eight is an odd one from the list. The others run from 0 to
                // 1199, past the limits of both X and Y, so clamping is exercised too.
                const std::string& value = rng() % 8 ? std::to_string(int(rng() % 1200)) : values[rng() % values.size()];
                text += names[size_t(k)] + "=" + value + eol;
            }
        }
        // Up to 89 further lines. After a save's layout they repeat keys already present, and a
        // repeated [SurroundPan] heading splits the section.
        const int lines = int(rng() % 90);
        for (int i = 0; i < lines; ++i) {
            if (rng() % 40 == 0) text += std::string("[SurroundPan]") + eol;
            if (rng() % 30 == 0) text += eol;
            text += names[rng() % names.size()] + "=" + values[rng() % values.size()] + eol;
        }
        // Removes a single character. With CR LF, as for f = 38, a lone carriage return stays at
        // the end of the file.
        if (f % 11 == 5) text.pop_back();  // no final line break
        files.push_back(text);
    }
    SampleInfo* track = T(0);
    // Run before each of the two loads so that both start alike. The offsets are set after
    // DefaultTrackSurround, and fields a load leaves alone must still match at the end.
    const auto start = [&] {
        DefaultTrackSurround(track);
        for (int i = 0; i < 32; ++i) pi_->pi_Surround.sl_X[i] = pi_->pi_Surround.sl_Y[i] = 3 * i + 1;
        for (int i = 0; i < 32; ++i) track->si_Panner.tp.TrackOffset[i] = 0.5f;
    };
    // Holds copies, gains included, because the second load overwrites the live results the first
    // one left.
    struct State {
        TrackPannerFields t;
        SurroundLayout s;
        std::vector<float> gains;
    };
    const auto state = [&] {
        return State{track->si_Panner.tp, pi_->pi_Surround,
                     std::vector<float>(std::begin(SurroundResultsOf(track)->SpeakerGain), std::end(SurroundResultsOf(track)->SpeakerGain))};
    };
    // Binary mode, so line endings and a missing final break count in the comparison.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string path = File("in.sur", files[f]);
        for (int speakers = 0; speakers < 2; ++speakers) {
            start();
            before::Load(pi_.get(), track, path.c_str(), speakers);
            const State want = state();
            start();
            ASSERT_EQ(LoadSurroundPreset(pi_.get(), track, path.c_str(), speakers), 1);
            const State got = state();
            for (int i = 0; i < 32; ++i) {
                ASSERT_EQ(got.s.sl_X[i], want.s.sl_X[i]) << f << " " << speakers << " speaker " << i;
                ASSERT_EQ(got.s.sl_Y[i], want.s.sl_Y[i]) << f << " " << speakers << " speaker " << i;
                ASSERT_EQ(got.t.TrackOffset[i], want.t.TrackOffset[i]) << f << " " << speakers << " offset " << i;
            }
            ASSERT_EQ(got.t.SigmaKonstFlag, want.t.SigmaKonstFlag) << f;
            ASSERT_EQ(got.t.FadeCurvePara, want.t.FadeCurvePara) << f;
            ASSERT_EQ(got.t.FadeLenght, want.t.FadeLenght) << f;
            ASSERT_EQ(got.t.SigmaConstLevel, want.t.SigmaConstLevel) << f;
            ASSERT_EQ(got.t.FadeOffset, want.t.FadeOffset) << f;
            ASSERT_EQ(got.t.XSourcePositionStatic[0], want.t.XSourcePositionStatic[0]) << f;
            ASSERT_EQ(got.t.YSourcePositionStatic[0], want.t.YSourcePositionStatic[0]) << f;
            // Exact equality of floats is intended: both sides must reach the same gains from the
            // same inputs. A NaN would fail even if both sides had it.
            ASSERT_EQ(got.gains, want.gains) << f;
        }
        // Saved to a new file and over a copy of the one read.
        const std::string fresh[2] = {(dir_ / "new1.sur").string(), (dir_ / "new2.sur").string()};
        // Both writers save the state left by the last load, the one with speakers. Neither save
        // is followed by a reset, so they work from the same values.
        before::Save(pi_.get(), track, fresh[0].c_str());
        ASSERT_EQ(SaveSurroundPreset(pi_.get(), track, fresh[1].c_str()), 1);
        ASSERT_EQ(read(fresh[1]), read(fresh[0])) << f;
        // Each writer gets its own copy, since saving over a file changes it.
        const std::string over[2] = {File("over1.sur", files[f]), File("over2.sur", files[f])};
        before::Save(pi_.get(), track, over[0].c_str());
        ASSERT_EQ(SaveSurroundPreset(pi_.get(), track, over[1].c_str()), 1);
        ASSERT_EQ(read(over[1]), read(over[0])) << f;
        // Without this the next round would find new1.sur and new2.sur in place, and the save to a
        // new file would become another save over an old one.
        for (const auto* p : {&fresh, &over})
            for (const std::string& q : *p) std::filesystem::remove(q);
    }
}

}  // namespace
