// The older multiband dynamics over a WAV range through the effect dispatcher (number 37, no
// menu item): the split and summed bands write every sample of the range back in place, its
// end included; an output gain lands on the range alone; Ctrl+Z gives the source back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProgramRangeEffectFixture.h"
#include "controls/services/EffectsUiService.h"
#include "core/SampleInfo.h"
#include "edit/MultibandProcess.h"
#include "project/WavTestEnv.h"

namespace {

constexpr int32_t kAmplitude = 9000;

// A chord of a low and a high tone, so that every band carries signal.
int16_t Chord(int32_t i) {
    return int16_t(std::lrint(kAmplitude * (0.5 * std::sin(i * 0.011) + 0.4 * std::sin(i * 0.9))));
}

class ProgramMultibandTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramMultibandTest() : ProgramRangeEffectFixture("chord.wav", Chord) { channels_ = 2; }
    void TearDown() override {
        OfflineMultibandWorking() = MultibandWorking{};
        ProgramRangeEffectFixture::TearDown();
    }
    std::vector<float> Values() { return wavtest::TrackValues(FirstTrack(pi_)); }
};

TEST_F(ProgramMultibandTest, SplitAndSummedBandsWriteTheRangeBackSampleForSample) {
    for (int32_t type : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "layout " << type);
        MultibandWorking& w = OfflineMultibandWorking();
        w.settings.Filtertype = type;
        w.settings.Quality = 4;
        w.settings.Freq_1 = 120;
        w.settings.BypassDynamics = 1;
        ASSERT_FALSE(UndoEnabled());
        svc::effectsui::RunEffectCommand(pi_, 37, 0, 0, nullptr);
        ASSERT_TRUE(UndoEnabled()) << "the range was processed, with one undo step";
        const std::vector<float> after = Values();
        ASSERT_EQ(after.size(), original_.size());
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "value " << i;
        UndoWithCtrlZ();
    }
}

TEST_F(ProgramMultibandTest, OutputGainLandsOnTheRangeAloneAndUndoRestores) {
    MultibandWorking& w = OfflineMultibandWorking();
    w.settings.Filtertype = 3;
    w.settings.BypassDynamics = 1;
    w.settings.Vol = -6.0f;
    svc::effectsui::RunEffectCommand(pi_, 37, 0, 0, nullptr);
    const std::vector<float> after = Values();
    ASSERT_EQ(after.size(), original_.size());
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (int32_t i = 0; i < kFrames * 2; ++i) {
        const int32_t frame = i / 2;
        const bool inside = frame >= kRangeStart && frame < kRangeEnd;
        const double want = inside ? original_[size_t(i)] * g : original_[size_t(i)];
        ASSERT_NEAR(after[size_t(i)], want, inside ? 1.0 : 0.0) << "value " << i;
    }
    EXPECT_TRUE(UndoEnabled());
    UndoWithCtrlZ();
    EXPECT_EQ(Values(), original_);
}

}  // namespace
