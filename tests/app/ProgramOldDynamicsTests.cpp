// Effects > "Dynamics..." (the classic real-time dynamics, 236, applied offline) in the running
// program on a stereo WAV range: the editor over the effect's parameters, the preview heard on
// the stepped device through the effect, OK's processing with one undo step and Ctrl+Z, the
// look-ahead length clamped, a Cancel that processes nothing and puts the effect back. Pictures
// are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/dynamics/OldDynamics.h"
#include "DialogInput.h"
#include "DynamicsMeterProbe.h"
#include "ProgramRangeEffectFixture.h"
#include "core/Paths.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/DspHostService.h"
#include "edit/EffectProcess.h"
#include "platform/ui/Loop.h"
#include "project/WavTestEnv.h"
#include "ui/edit/DynamicsDialogs.h"

namespace {

constexpr UINT kCmdDynamics = 33053;
constexpr int32_t kAmplitude = 16000;
using apptest::Peak;

// The limiter the cases set (-12 dB, the "Limiter" entry's times, the longest look-ahead) run
// directly over the source range as the processing runs it (pulled, its latency dropped at the
// start, silence fed at the end), by an engine made for the range's block: the reference of
// what OK must write. 16-bit units.
std::vector<float> LimiterDirect(const std::vector<float>& source, int64_t start, int64_t end, int32_t channels,
                                 int32_t rate) {
    auto make = []() -> CAudioEffect* {
        auto* fx = new CKorOldDynamics();
        const struct { int32_t id; float value; } values[] = {{0, -12.0f}, {1, 10.0f}, {2, -100.0f}, {3, 100.0f}, {4, 2.0f},
                                                              {5, 6.0f}, {6, 3.0f}, {7, 0.0f}, {16, 0.0f}, {30, 12000.0f}};
        for (const auto& v : values) fx->SetParameterValue(v.id, v.value, false, false);
        fx->SetEnabled(true, false, false);
        return fx;
    };
    return apptest::PullEffectOverRange(make, source, start, end, channels, rate);
}

class ProgramOldDynamicsTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramOldDynamicsTest()
        : ProgramRangeEffectFixture("stereo.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {
        channels_ = 2;
    }
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialogFollowingTheProject(kCmdDynamics, fn); }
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

// OK without a preview writes every block of the range as the effect gives it run directly:
// after a virtual project played with a play block smaller than the range's blocks (the
// effect's engine made then), and again.
TEST_F(ProgramOldDynamicsTest, OkWithoutPreviewLimitsEveryBlockOfTheRange) {
    for (const bool afterVip : {true, false}) {
        SCOPED_TRACE(afterVip ? "after a virtual project played" : "again");
        if (afterVip) {
            ProjektInfo* vip = NewVip(1, 44100);
            ASSERT_NE(vip, nullptr);
            apptest::PlayWithSpaceBar(DocOf(vip), 4, kDeviceFrames);
            apptest::DrainPlayback(kDeviceFrames, true);
            ASSERT_EQ(svc::dsphost::GetPlayBlockSize(), kDeviceFrames) << "the VIP's play block";
            vip->pi_EditCount = 0;
            DocOf(vip)->OnCloseDocument();
            ui::PumpPendingMessages();
            view_->SetFocus();
            ASSERT_EQ(CurrentProjekt, pi_) << "the wave project is current again";
        }
        ASSERT_TRUE(Run([&](HWND dlg) {
            dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
            ui::PumpPendingMessages();
            TypeValue(dlg, kCoThresholdEdit, "-12");
            TypeValue(dlg, kCoLookAheadEdit, "12000");
            dlgtest::Click(dlg, IDOK);
        }));
        const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
        ASSERT_EQ(after.size(), original_.size());
        const std::vector<float> direct = LimiterDirect(original_, kRangeStart, kRangeEnd, 2, pi_->pi_Rate);
        ASSERT_EQ(direct.size(), size_t(2 * (kRangeEnd - kRangeStart)));
        size_t limited = 0;
        for (size_t k = 0; k < direct.size(); ++k) {
            ASSERT_NEAR(after[size_t(2 * kRangeStart) + k], direct[k], 1.0) << "as the effect runs directly at " << k;
            if (std::fabs(direct[k] - original_[size_t(2 * kRangeStart) + k]) > 100.0f) ++limited;
        }
        EXPECT_GT(limited, direct.size() / 2) << "the direct run limits";
        ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
        ASSERT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_);
    }
}

// While the editor plays the range through the effect, its meters (the 30 ms timer) show what
// the effect's block measured: "In" the tone, "Out" the level the device played (its bar that
// high), the gain meter the limiter's gain between them; at rest once playback stopped.
TEST_F(ProgramOldDynamicsTest, MetersShowTheLevelsHeardThroughTheEffect) {
    apptest::DynamicsMeterReading playing, rest;
    std::vector<int16_t> played;
    bool gainMeter = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
        ui::PumpPendingMessages();
        TypeValue(dlg, kCoThresholdEdit, "-12");
        gainMeter = dynui::OpenDynamicsDialog() && dynui::OpenDynamicsDialog()->GainMeterPlaced();
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kCoPlay);
        for (int32_t b = 0; b < 12 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        played.resize(bytes.size() / 2);
        std::memcpy(played.data(), bytes.data(), played.size() * 2);
        playing = apptest::TickDynamicsMeters(dlg);
        dlgtest::Png(dlg, "old_dynamics_meters.png");
        apptest::DrainPlayback(kDeviceFrames, true);
        rest = apptest::TickDynamicsMeters(dlg);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(playing.levelsOpen);
    ASSERT_GT(played.size(), size_t(8 * kDeviceFrames));
    const float tone = 20.0f * std::log10(float(kAmplitude) / 32768.0f);
    const float heard = apptest::HeardLevelDb(played, 4 * kDeviceFrames);
    EXPECT_NEAR(heard, -12.0f, 0.3f) << "limited";
    EXPECT_NEAR(playing.shown.in, tone, 0.05f) << "\"In\": the tone";
    EXPECT_NEAR(playing.shown.out, heard, 0.05f) << "\"Out\": what was heard";
    EXPECT_EQ(playing.outAtLevel, RGB(0, 255, 0)) << "the \"Out\" bar reaches the level heard";
    EXPECT_NE(playing.outAbove, RGB(0, 255, 0)) << "and no higher";
    EXPECT_TRUE(gainMeter);
    EXPECT_NEAR(playing.shown.gain, heard - tone, 0.1f) << "the limiter's gain";
    EXPECT_EQ(rest.shown.in, -100.0f) << "at rest once stopped";
    EXPECT_EQ(rest.shown.out, -100.0f);
    EXPECT_EQ(rest.shown.gain, 0.0f);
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
