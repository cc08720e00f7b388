// ".sur" presets: round trips, the speaker switch, missing keys and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/RtRetire.h"
#include "mixer/model/SurroundLaw.h"
#include "mixer/model/SurroundPreset.h"
#include "MixerModelFixture.h"

namespace {

class SurroundPresetTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        Vip({{}});
        DefaultTrackSurround(T(0));
        dir_ = std::filesystem::temp_directory_path() /
               ("kor_sur_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        ForgetTrackSurround(nullptr);
        RtFreeAllRetired();
        std::filesystem::remove_all(dir_);
        VipFixture::TearDown();
    }
    std::string File(const char* name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(SurroundPresetTest, WrittenAndReadBackGivesTheSameSettings) {
    SurroundLayout& s = pi_->pi_Surround;
    for (int i = 0; i < 32; ++i) s.sl_X[i] = 10 * i, s.sl_Y[i] = 20 * i;
    TrackPannerFields& t = T(0)->si_Panner.tp;
    for (int i = 0; i < 32; ++i) t.TrackOffset[i] = 0.25f * float(i + 1);
    t.SigmaKonstFlag = 1;
    t.FadeCurvePara = 12.5f;
    t.FadeLenght = 77;
    t.SigmaConstLevel = -2.25f;
    t.FadeOffset = 0.5f;
    t.XSourcePositionStatic[0] = 321;
    t.YSourcePositionStatic[0] = 432;
    const std::string path = (dir_ / "a.sur").string();
    ASSERT_EQ(SaveSurroundPreset(pi_.get(), T(0), path.c_str()), 1);
    const TrackPannerFields saved = t;
    const SurroundLayout layout = s;
    DefaultTrackSurround(T(0));
    for (int i = 5; i < 32; ++i) t.TrackOffset[i] = 3.0f;  // not in the file: kept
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
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[SurroundPan]");
}

TEST_F(SurroundPresetTest, SpeakersChangeOnlyWhenAskedAndMissingKeysGiveDefaults) {
    const std::string path = File("b.sur", "[SurroundPan]\nFadeLenght=55\n");
    SurroundLayout& s = pi_->pi_Surround;
    for (int i = 0; i < 32; ++i) s.sl_X[i] = s.sl_Y[i] = 9;
    LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 0);
    EXPECT_EQ(s.sl_X[0], 9) << "speakers untouched";
    const TrackPannerFields& t = T(0)->si_Panner.tp;
    EXPECT_EQ(t.FadeLenght, 55);
    EXPECT_EQ(t.FadeCurvePara, 68.0f);
    EXPECT_EQ(t.SigmaConstLevel, 4.5f);
    EXPECT_EQ(t.XSourcePositionStatic[0], 1) << "a missing position reads as 1, not centred";
    LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 1);
    const int x[5] = {150, 850, 325, 675, 500}, y[5] = {182, 182, 484, 484, 182};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.sl_X[i], x[i]) << i;
        EXPECT_EQ(s.sl_Y[i], y[i]) << i;
    }
    for (int i = 5; i < 32; ++i) EXPECT_EQ(s.sl_X[i] + s.sl_Y[i], 0) << i;
    // An unreadable file is every default.
    LoadSurroundPreset(pi_.get(), T(0), (dir_ / "missing.sur").c_str(), 0);
    EXPECT_EQ(t.FadeLenght, 40);
}

TEST_F(SurroundPresetTest, MalformedValuesAreClampedSoTheLawStaysDefined) {
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"huge", "[SurroundPan]\nFadeLenght=1e30\nFadeCurvePara=-400\nFadeOffset=1e9\nSigmaConstLevel=99\n"
                 "XSourcePositionStatic=5000\nYSourcePositionStatic=-5\nSpeakerX1=1500\nSpeakerY1=-5\nTrackOffset1=-3\n"},
        {"words", "[SurroundPan]\nFadeLenght=abc\nFadeCurvePara=nan\nFadeOffset=inf\nSigmaConstLevel=\n"},
        {"long line", "[SurroundPan]\nFadeLenght=" + std::string(4000, '9') + "\n"},
        {"binary", std::string("[SurroundPan]\nFade\0Lenght=3\n\xff\xfe=\n", 32)},
    };
    for (const Case& c : cases) {
        const std::string path = File("c.sur", c.text);
        ASSERT_EQ(LoadSurroundPreset(pi_.get(), T(0), path.c_str(), 1), 1) << c.name;
        const TrackPannerFields& t = T(0)->si_Panner.tp;
        EXPECT_TRUE(t.FadeLenght >= 0 && t.FadeLenght <= 100) << c.name;
        EXPECT_TRUE(t.FadeCurvePara >= 0 && t.FadeCurvePara <= 100) << c.name;
        EXPECT_TRUE(t.FadeOffset >= 0 && t.FadeOffset <= 3.17f) << c.name;
        EXPECT_TRUE(t.SigmaConstLevel >= -30 && t.SigmaConstLevel <= 10) << c.name;
        EXPECT_TRUE(t.XSourcePositionStatic[0] >= 0 && t.XSourcePositionStatic[0] <= 1000) << c.name;
        EXPECT_TRUE(t.YSourcePositionStatic[0] >= 0 && t.YSourcePositionStatic[0] <= 666) << c.name;
        EXPECT_TRUE(t.TrackOffset[0] >= 0) << c.name;
        EXPECT_TRUE(pi_->pi_Surround.sl_X[0] >= 0 && pi_->pi_Surround.sl_X[0] <= 1000) << c.name;
        EXPECT_TRUE(pi_->pi_Surround.sl_Y[0] >= 0 && pi_->pi_Surround.sl_Y[0] <= 666) << c.name;
        for (float g : SurroundResultsOf(T(0))->SpeakerGain) EXPECT_TRUE(std::isfinite(g)) << c.name;
        if (&c == &cases[0]) {
            EXPECT_EQ(pi_->pi_Surround.sl_X[0], 1000) << "1500 is stored as 1000";
            EXPECT_EQ(pi_->pi_Surround.sl_Y[0], 0) << "-5 as 0";
        }
    }
}

}  // namespace
