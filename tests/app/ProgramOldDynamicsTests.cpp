// Effects > "Dynamics..." (the classic real-time dynamics, 236, applied offline) in the running
// program on a stereo WAV range: the editor over the effect's parameters, the preview heard on
// the stepped device through the effect, OK's processing with one undo step and Ctrl+Z, the
// look-ahead length clamped, a Cancel that processes nothing and puts the effect back. Pictures
// are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "ProgramRangeEffectFixture.h"
#include "core/Paths.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "platform/ui/Loop.h"
#include "project/WavTestEnv.h"
#include "ui/edit/DynamicsDialogs.h"

namespace {

constexpr UINT kCmdDynamics = 33053;
constexpr int32_t kAmplitude = 16000;
using apptest::Peak;

class ProgramOldDynamicsTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramOldDynamicsTest()
        : ProgramRangeEffectFixture("stereo.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {
        channels_ = 2;
    }
    // The wave project goes into its view for the dialog and comes back as a new project in
    // a new window: the fixture follows it.
    bool Run(const std::function<void(HWND)>& fn) {
        const bool ran = RunMenuDialog(kCmdDynamics, fn);
        pi_ = CurrentProjekt;
        CKor4Doc* doc = pi_ ? DocOf(pi_) : nullptr;
        view_ = doc ? apptest::ViewOf(doc) : nullptr;
        EXPECT_TRUE(pi_ && pi_->pi_Kind == kProjektWave && view_) << "the wave project shown again";
        if (pi_) pi_->pi_RangeInfo.ri_Left = kRangeStart, pi_->pi_RangeInfo.ri_Right = kRangeEnd;
        return ran && pi_ && view_;
    }
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, IDCANCEL); }
};

// The limiter at -12 dB holds the tone (about -6 dB) at 0.25 of full scale: heard so through
// the effect while the editor is open, written so over the marked range in step with the source
// (the look-ahead's latency taken out), and Ctrl+Z gives back every sample.
TEST_F(ProgramOldDynamicsTest, LimiterIsHeardProcessedOverTheRangeAndUndone) {
    std::vector<int16_t> preview;
    std::string caption, mode, threshold, firstEntry, lookAhead;
    bool ratioEnabled = true, lookAheadOn = false, distortionShown = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kCoPresets);
        firstEntry = items.empty() ? "" : items[0];
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter": -0.2 dB, 2 ms / 6 ms
        ui::PumpPendingMessages();
        TypeValue(dlg, kCoThresholdEdit, "-12");
        TypeValue(dlg, kCoLookAheadEdit, "20000");
        const int sel = dlgtest::Selected(dlg, kCoMode);
        mode = sel >= 0 ? dlgtest::ComboItems(dlg, kCoMode)[size_t(sel)] : "";
        threshold = dlgtest::Text(dlg, kCoThresholdEdit);
        lookAhead = dlgtest::Text(dlg, kCoLookAheadEdit);
        lookAheadOn = dlgtest::Checked(dlg, kCoLookAhead);
        ratioEnabled = dlgtest::Enabled(dlg, kCoRatioFader);
        distortionShown = ui::IsWindowVisible(ui::GetDlgItem(dlg, kCoDistortionEdit));
        preview = CapturePreview(dlg, kCoPlay, 8);
        dlgtest::Png(dlg, "old_dynamics_limiter.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Compressor / Expander / Noise Gate / Limiter");
    EXPECT_EQ(firstEntry, "Parameters from Mixer or from Object Editor ");
    EXPECT_EQ(mode, "Limiter");
    EXPECT_EQ(threshold, "-12.0");
    EXPECT_EQ(lookAhead, "12000") << "the look-ahead length is at most 12000";
    EXPECT_TRUE(lookAheadOn);
    EXPECT_FALSE(ratioEnabled) << "the limiter has no ratio";
    EXPECT_FALSE(distortionShown) << "no distortion group in this editor";

    const float held = 32767.0f * std::pow(10.0f, -12.0f / 20.0f);
    ASSERT_GT(preview.size(), size_t(8 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()), held, 0.03f * held) << "limited in the preview";

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < size_t(2 * kRangeStart); ++i) ASSERT_EQ(after[i], original_[i]) << "before the range " << i;
    for (size_t i = 2 * kRangeEnd; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "after the range " << i;
    EXPECT_NEAR(Peak(after, 2 * (kRangeStart + 2000), 2 * kRangeEnd), held, 0.03f * held) << "the range limited";
    // A steady tone through a settled limiter is the tone scaled: in step with the source.
    const float g = held / float(kAmplitude);
    for (size_t i = 2 * (kRangeStart + 5000); i < size_t(2 * (kRangeStart + 6000)); ++i)
        ASSERT_NEAR(after[i], g * original_[i], 0.03f * held) << "in step with the source at " << i;
    EXPECT_TRUE(UndoEnabled());

    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// Cancel processes nothing and puts back what the effect had: the next opening shows the
// values of the last OK, not those changed before the Cancel. "Linear" gives ratio 1, 0 dB;
// an output gain typed below -20 dB becomes -20 dB; commands 144 and 143 set the ratio to 3
// and 0.3.
TEST_F(ProgramOldDynamicsTest, CancelKeepsTheRangeAndTheEffectsValues) {
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kCoMode, 1);  // "Compressor": -20 dB, ratio 2
        ui::PumpPendingMessages();
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    std::string ratio, gain, linearRatio, linearGain, high, low;
    ASSERT_TRUE(Run([&](HWND dlg) {
        TypeValue(dlg, kCoGainEdit, "-35");
        gain = dlgtest::Text(dlg, kCoGainEdit);
        // The commands a replaced template may offer: the ratio as they give it.
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kCoRatioHighCommand, BN_CLICKED), 0);
        high = dlgtest::Text(dlg, kCoRatioEdit);
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kCoRatioLowCommand, BN_CLICKED), 0);
        low = dlgtest::Text(dlg, kCoRatioEdit);
        dlgtest::Click(dlg, kCoLinear);
        linearRatio = dlgtest::Text(dlg, kCoRatioEdit);
        linearGain = dlgtest::Text(dlg, kCoGainEdit);
        dlgtest::Choose(dlg, kCoMode, 2);  // "Expander", then Cancel
        ui::PumpPendingMessages();
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(gain, "-20.0");
    EXPECT_EQ(high, "3.00");
    EXPECT_EQ(low, "0.30");
    EXPECT_EQ(linearRatio, "1.00");
    EXPECT_EQ(linearGain, "0.0");
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    std::string mode;
    ASSERT_TRUE(Run([&](HWND dlg) {
        ratio = dlgtest::Text(dlg, kCoRatioEdit);
        const int sel = dlgtest::Selected(dlg, kCoMode);
        mode = sel >= 0 ? dlgtest::ComboItems(dlg, kCoMode)[size_t(sel)] : "";
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(mode, "Compressor") << "the effect kept the values of the last OK";
    EXPECT_EQ(ratio, "2.00");
}

// The real-time dynamics are stereo: a mono range runs through them as an equal pair, so it
// is limited too (not left as it was behind an undo step).
class ProgramOldDynamicsMonoTest : public ProgramOldDynamicsTest {
protected:
    ProgramOldDynamicsMonoTest() { channels_ = 1; }
};

TEST_F(ProgramOldDynamicsMonoTest, AMonoRangeIsLimitedInStep) {
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
        ui::PumpPendingMessages();
        TypeValue(dlg, kCoThresholdEdit, "-12");
        dlgtest::Click(dlg, IDOK);
    }));
    const float held = 32767.0f * std::pow(10.0f, -12.0f / 20.0f);
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    EXPECT_NEAR(Peak(after, kRangeStart + 2000, kRangeEnd), held, 0.03f * held) << "the range limited";
    const float g = held / float(kAmplitude);
    for (size_t i = kRangeStart + 5000; i < size_t(kRangeStart + 6000); ++i)
        ASSERT_NEAR(after[i], g * original_[i], 0.03f * held) << "in step with the source at " << i;
    for (size_t i = kRangeEnd; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "after the range " << i;
}

}  // namespace
