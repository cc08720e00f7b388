// Effects > "Advanced Dynamics..." (the advanced real-time dynamics, 237, applied offline) in
// the running program on a stereo WAV range: curve points dragged with the mouse, the level
// dots drawn while the preview is heard through the effect on the stepped device, OK's range
// equal to the effect run directly with the same settings, outside it unchanged, Ctrl+Z giving
// everything back; Cancel processing nothing and putting the effect back. Pictures are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "DynamicsMeterProbe.h"
#include "ProgramRangeEffectFixture.h"
#include "AudioEffects/EffChain.h"
#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/dynamics/AdvancedDynamicsEffect.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "edit/EffectProcess.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "project/WavTestEnv.h"
#include "ui/edit/AdvancedDynamicsDialog.h"

namespace {

constexpr UINT kCmdAdvancedDynamics = 33982;
constexpr int32_t kAmplitude = 16000;
constexpr uintptr_t kDotTimer = 568;

class ProgramAdvancedDynamicsTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramAdvancedDynamicsTest()
        : ProgramRangeEffectFixture("stereo.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {
        channels_ = 2;
    }
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialogFollowingTheProject(kCmdAdvancedDynamics, fn); }
    static void Drag(HWND dlg, float x0, float y0, float x1, float y1) {
        HWND field = ui::GetDlgItem(dlg, kAdField);
        const POINT a = AdvancedDynamicsFieldPixel(dlg, x0, y0), b = AdvancedDynamicsFieldPixel(dlg, x1, y1);
        ASSERT_GE(a.x, 0);
        ui::test::SendMouse(field, ui::test::kLeftDown, a.x, a.y, 0);
        ui::test::SendMouse(field, ui::test::kMouseMove, b.x, b.y, MK_LBUTTON);
        ui::test::SendMouse(field, ui::test::kLeftUp, b.x, b.y, 0);
        ui::PumpPendingMessages();
    }
    static CAudioEffect* SlotEffect() {
        auto* chain = GetRtEffectChain(76, 0);
        return chain && chain->GetEffectCount() > 0 ? chain->GetEffectAt(0) : nullptr;
    }
    // The source range through a fresh effect with the slot effect's settings, as the range
    // run feeds it: float blocks, the latency taken out. A first run lets the engine ask for
    // what it lacks, which the main thread makes; the second is the result.
    void RunDirectly(std::vector<float>* result) {
        CKorDynamics fx;
        fx.SetEnabled(true, false, false);
        CAudioEffect* slot = SlotEffect();
        ASSERT_NE(slot, nullptr);
        for (int32_t i = 0; i < slot->GetParameterCount(); ++i)
            fx.SetParameterValueAt(i, slot->GetParameterValueAt(i), false, false);
        for (int32_t run = 0; run < 2; ++run) {
            FrameworkEffectProcessor p(fx.GetRef(true), true);
            EffectRunInfo info{pi_, 200, kRangeStart, kRangeEnd, 2, 1, 44100, 16};
            ASSERT_EQ(p.Prepare(info), kRangeEnd - kRangeStart);
            ASSERT_NE(fx.GetAdapter(), nullptr);
            CDSPAEngine* engine = fx.GetAdapter()->Engine();
            ASSERT_NE(engine, nullptr);
            const int32_t passedBefore = engine->passedThrough;
            std::vector<float> out, in(2 * kEffectBlockFrames), block(2 * kEffectBlockFrames);
            // In the engine's play blocks, as the slot's chain hands them to its effect.
            const int32_t step = DspPlayBlock();
            for (int64_t f = kRangeStart; f < kRangeEnd; f += step) {
                const int32_t n = int32_t(std::min<int64_t>(step, kRangeEnd - f));
                for (int32_t i = 0; i < 2 * n; ++i) in[size_t(i)] = original_[size_t(2 * f + i)] / 32768.0f;
                const int32_t got = p.Process(in.data(), n, block.data(), kEffectBlockFrames);
                out.insert(out.end(), block.begin(), block.begin() + 2 * std::max(got, 0));
            }
            for (int32_t got; (got = p.Flush(block.data(), step)) > 0;)
                out.insert(out.end(), block.begin(), block.begin() + 2 * got);
            p.Finish();
            if (run == 0) {
                ReallocatePassedEngine(engine);
                continue;
            }
            EXPECT_EQ(engine->passedThrough, passedBefore) << "every block processed";
            for (float& v : out) v *= 32768.0f;
            *result = out;
        }
    }
};

// "Limiter", its output point dragged to -12 dB, the gate dragged in and out again: the tone
// (about -6 dB) is held at -12 dB in the preview and over the range, sample for sample the
// effect run directly; the hard limiter's peak never passes the ceiling; Ctrl+Z restores.
TEST_F(ProgramAdvancedDynamicsTest, DraggedCurveIsHeardProcessedOverTheRangeAndUndone) {
    std::vector<int16_t> preview;
    std::string caption, limit, gateIn, gateOut, firstEntry;
    bool hard = false;
    int32_t dots = 0;
    apptest::DynamicsMeterReading meters;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kAdPresets);
        firstEntry = items.empty() ? "" : items[0];
        dlgtest::Click(dlg, kAdLimiter);
        Drag(dlg, 0.0f, -0.1f, 0.0f, -12.0f);  // the output point: the ceiling
        limit = dlgtest::Text(dlg, kAdLimitEdit);
        Drag(dlg, -80.0f, -80.0f, -50.0f, -80.0f);  // the gate point in ...
        gateIn = dlgtest::Text(dlg, kAdGateEdit);
        Drag(dlg, -50.0f, -80.0f, -80.0f, -80.0f);  // ... and below -79 dB: off
        gateOut = dlgtest::Text(dlg, kAdGateEdit);
        hard = dlgtest::Checked(dlg, kAdHard);
        // Played through the effect: the meters' timer draws what the block measured.
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kAdPlay);
        for (int32_t b = 0; b < 8 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        meters = apptest::TickDynamicsMeters(dlg);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        preview.resize(bytes.size() / 2);
        std::memcpy(preview.data(), bytes.data(), preview.size() * 2);
        dlgtest::Click(dlg, kAdPlay);
        apptest::DrainPlayback(kDeviceFrames, false);
        ui::SendMessage(dlg, WM_TIMER, kDotTimer, 0);
        ui::PumpPendingMessages();
        dots = AdvancedDynamicsDotsDrawn(dlg);
        dlgtest::Png(dlg, "advanced_dynamics_limiter.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Advanced Dynamics");
    EXPECT_EQ(firstEntry, "Parameters from Mixer or from Object Editor ");
    ASSERT_FALSE(limit.empty());
    const float limitDb = std::stof(limit);
    EXPECT_NEAR(limitDb, -12.0f, 0.5f) << "the output point dragged to the ceiling";
    EXPECT_EQ(gateIn, "-50");
    EXPECT_EQ(gateOut, "-100") << "a gate dragged below -79 dB is off";
    EXPECT_TRUE(hard);
    EXPECT_GT(dots, 100) << "the engine's level dots drawn in the field";
    ASSERT_TRUE(meters.levelsOpen);
    EXPECT_NEAR(meters.shown.in, 20.0f * std::log10(kAmplitude / 32767.0f), 0.3f) << "In: the tone";
    EXPECT_NEAR(meters.shown.out, limitDb, 0.5f) << "Out: held at the ceiling";
    EXPECT_NE(meters.inAtLevel, meters.inAbove) << "the In bar drawn to its level";
    EXPECT_NE(meters.outAtLevel, meters.outAbove) << "the Out bar drawn to its level";

    ASSERT_NE(SlotEffect(), nullptr);
    const float ceiling = 32767.0f * std::pow(10.0f, SlotEffect()->GetParameterValue(10) / 20.0f);
    ASSERT_GT(preview.size(), size_t(8 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(apptest::Peak(heard, heard.size() / 2, heard.size()), ceiling, 0.03f * ceiling) << "heard limited";

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < size_t(2 * kRangeStart); ++i) ASSERT_EQ(after[i], original_[i]) << "before the range " << i;
    for (size_t i = 2 * kRangeEnd; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "after the range " << i;
    std::vector<float> direct;
    ASSERT_NO_FATAL_FAILURE(RunDirectly(&direct));
    ASSERT_EQ(direct.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    for (size_t i = 0; i < direct.size(); ++i) {
        ASSERT_NEAR(after[2 * kRangeStart + i], direct[i], 1.0f) << "the range as the effect run directly, " << i;
        ASSERT_LE(std::fabs(after[2 * kRangeStart + i]), std::ceil(ceiling)) << "the ceiling at " << i;
    }
    EXPECT_NEAR(apptest::Peak(after, 2 * (kRangeStart + 5000), 2 * kRangeEnd), ceiling, 0.03f * ceiling);
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// Cancel processes nothing and puts back what the effect had; a compressor knee dragged so far
// that its ratio would leave 0.1..10 changes nothing; typed values are clamped.
TEST_F(ProgramAdvancedDynamicsTest, CancelRefusedDragsAndClampedEdits) {
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Click(dlg, kAdCompressor);  // -20 dB, ratio 2
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    std::string ratioBefore, ratioAfter, attack, gain;
    ASSERT_TRUE(Run([&](HWND dlg) {
        ratioBefore = dlgtest::Text(dlg, kAdRatioEdit);
        // The knee pulled far up: the slope to the next point would be below 0.1.
        Drag(dlg, -20.0f, -20.0f, -20.0f, -0.5f);
        ratioAfter = dlgtest::Text(dlg, kAdRatioEdit);
        dlgtest::Click(dlg, kAdPageEnvelope);
        TypeValueThenFocus(dlg, kAdAttackEdit, "20000", IDCANCEL);
        attack = dlgtest::Text(dlg, kAdAttackEdit);
        dlgtest::Click(dlg, kAdPageCurve);
        TypeValueThenFocus(dlg, kAdGainEdit, "35", IDCANCEL);
        gain = dlgtest::Text(dlg, kAdGainEdit);
        dlgtest::Click(dlg, kAdExpander);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(ratioBefore, "2.00");
    EXPECT_EQ(ratioAfter, "2.00") << "a drag whose ratio leaves 0.1..10 is refused";
    EXPECT_EQ(attack, "10000.0");
    EXPECT_EQ(gain, "20.0");
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    std::string ratio;
    int setup = -1;
    ASSERT_TRUE(Run([&](HWND dlg) {
        ratio = dlgtest::Text(dlg, kAdRatioEdit);
        setup = dlgtest::Selected(dlg, kAdSetup);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(ratio, "2.00") << "the effect kept the values of the last OK";
    EXPECT_EQ(setup, 1) << "Compressor";
}

}  // namespace
