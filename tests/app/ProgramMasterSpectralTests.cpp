// The master section's spectral stage in the running program, heard on the stepped virtual
// device: a VIP whose section has it on (read back from its file) plays through it, equal to
// the dehisser's filter bank run directly over the tone from the first buffer the stage took;
// "Dehisser / FFT-Filter Mixmaster..." from the master popup while playing: a curve drawn with
// the mouse is heard from the next buffers, ".dhf" presets come back, Cancel puts the section
// back; the LFE channel's filter refuses a VIP buffer below 8000 with message 373.
#include "ProgramMixerFixture.h"

#include <algorithm>

#include "DialogInput.h"
#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/MasterSpectral.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Presets.h"
#include "controls/services/EffectsUiService.h"
#include "mixer/window/MixerMaster.h"
#include "platform/base/File.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "ui/spectral/MasterSpectralDialog.h"

namespace {

using namespace mixertest;

constexpr int32_t kVipBuffer = 8000;

// The file requester's name typed, then OK.
void TypeNextFileName(const char* name) {
    ui::test::OnNextModalDialog([name](HWND files) {
        ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), name);
        ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
    });
}

class ProgramMasterSpectralTest : public ProgramMixerTest {
protected:
    void SetUp() override {
        ProgramMixerTest::SetUp();
        ini("Factors", "StudioBuffer", std::to_string(kVipBuffer).c_str());
    }
    void TearDown() override {
        ProgramMixerTest::TearDown();
        FreeMasterSpectralStage();
    }
    // The first VIP buffer from `from` on whose output is no longer the dry tone: where the
    // stage's stream began. -1 none.
    int32_t FirstProcessedBuffer(int32_t from, int32_t end) const {
        for (int32_t at = from; at + kVipBuffer <= end; at += kVipBuffer)
            for (int32_t i = at; i < at + kVipBuffer; ++i)
                if (std::abs(out_[2 * size_t(i)] - int16_t(A(i))) > 100) return at;
        return -1;
    }
    // The tone from `start` through the dehisser's bank with the section's settings, as the
    // stage runs it (FFT 4096, "Normal"), aligned: value t is the output at start + t.
    static std::vector<double> Direct(const int32_t* words, const float* curve, int32_t start, int32_t frames) {
        WolaGeometry geo;
        EXPECT_TRUE(WolaGeometryFor(4096, 3, &geo));
        WolaFilterBank bank;
        DehisserRule rule;
        EXPECT_TRUE(bank.Start(geo, 2) && rule.Prepare(4096));
        DehissFrameParams p;
        p.absorption = float(words[kMsSpAbsorption]), p.reduction = float(words[kMsSpReduction]);
        p.masterMode = 1, p.bypassDehiss = words[kMsSpBypassDehiss], p.bypassFilter = words[kMsSpBypassFilter];
        p.curve = curve;
        rule.SetParams(p);
        const int32_t lat = bank.Latency(), n = frames + lat;
        std::vector<float> in(2 * size_t(n)), out(in.size());
        // The song's samples as its file holds them.
        for (int32_t i = 0; i < n; ++i) in[2 * size_t(i)] = in[2 * size_t(i) + 1] = float(int16_t(A(start + i)));
        bank.Process(in.data(), out.data(), n, rule);
        std::vector<double> left(static_cast<size_t>(frames));
        for (int32_t t = 0; t < frames; ++t) left[size_t(t)] = out[2 * size_t(t + lat)];
        return left;
    }
    ProjektInfo* vip_ = nullptr;
};

// Saved with the stage on (absorption 50, reduction 20 dB, the curve at 0.5), read back and
// played: from the first buffer the stage took on, both sides are the bank's output, aligned
// with the input (the stage looks into the next buffer), within the 16-bit rounding.
TEST_F(ProgramMasterSpectralTest, VipWithTheStageOnPlaysThroughItAlignedWithItsInput) {
    vip_ = StartVip(0, 2 * kRate);
    ASSERT_NE(vip_, nullptr);
    MasterSection& m = vip_->pi_Master;
    m.ms_Flags |= kMsSpectral;
    m.ms_SpectralSettings[kMsSpAbsorption] = 50;
    m.ms_SpectralSettings[kMsSpReduction] = 20;
    std::vector<float> curve(kDehissCurveBins, 0.5f);
    std::memcpy(m.ms_FftFilterCurve, curve.data(), 4096);
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "master-spectral.VIP");
    ASSERT_NE(back, nullptr);
    vip_ = back;
    ASSERT_TRUE(back->pi_Master.ms_Flags & kMsSpectral) << "the switch came back from the file";
    int32_t words[10];
    std::memcpy(words, back->pi_Master.ms_SpectralSettings, sizeof words);
    ASSERT_EQ(words[kMsSpAbsorption], 50);

    StartPlaying(back);
    if (HasFatalFailure()) return;
    Step(70);
    const int32_t frames = int32_t(out_.size() / 2);
    ASSERT_GT(frames, 8 * kVipBuffer);
    const int32_t first = FirstProcessedBuffer(0, frames);
    ASSERT_GE(first, 0) << "the stage was heard";
    EXPECT_LE(first, 5 * kVipBuffer) << "the engine was made at the first housekeeping, after the buffers rendered ahead";
    for (int32_t i = 0; i < first; ++i) ASSERT_NEAR(out_[2 * size_t(i)], A(i), 1.0) << "dry before " << i;
    const int32_t n = frames - first;
    const std::vector<double> want = Direct(words, curve.data(), first, n);
    double loudest = 0;
    for (int32_t t = 0; t < n; ++t) {
        const double w = std::clamp(want[size_t(t)], -32768.0, 32767.0);
        ASSERT_NEAR(out_[2 * size_t(first + t)], w, 1.0) << "left " << first + t;
        ASSERT_NEAR(out_[2 * size_t(first + t) + 1], w, 1.0) << "right " << first + t;
        if (t > 4096) loudest = std::max(loudest, std::abs(w));
    }
    EXPECT_NEAR(loudest, 6000, 150) << "the tone, far above the threshold, at the curve's half";
    EXPECT_GT(MasterSpectralStageCounts().processed, 5);
}

// The master popup's item while the tone plays: the dialog switches the stage on; a line
// drawn with the mouse across the graph at -20 dB is heard from the next buffers at a tenth;
// a ".dhf" preset of it is written with its 4096-byte curve and read back after Reset Filter;
// Cancel gives the section its words, curve and switch back, and the tone plays dry again.
TEST_F(ProgramMasterSpectralTest, MixmasterFromThePopupIsHeardWhilePlayingAndCancelPutsTheSectionBack) {
    vip_ = StartVipInMixer(0, 2 * kRate);
    ASSERT_NE(vip_, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip_);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_TRUE(root && window);
    static uint32_t now = 0;
    mixer::SetSctrlClock([] { return now += 10000; });
    MasterSection* ms = GetMasterSection(vip_, 0);
    ASSERT_NE(ms, nullptr);
    const uint32_t flagsBefore = ms->ms_Flags;
    std::vector<int32_t> wordsBefore(std::begin(ms->ms_SpectralSettings), std::end(ms->ms_SpectralSettings));
    std::vector<uint8_t> curveBefore(std::begin(ms->ms_FftFilterCurve), std::end(ms->ms_FftFilterCurve));
    StartPlaying(vip_);
    if (HasFatalFailure()) return;
    Step(4);

    const std::string preset = controls::PresetFilePath("Tenth", 3, "dhf");
    bool opened = false, on = false;
    std::string title;
    int32_t drawnAt = 0, heardTo = 0;
    std::vector<float> drawn(kDehissCurveBins), reread(kDehissCurveBins);
    int64_t companion = -1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        title = dlgtest::Caption(dlg);
        on = (ms->ms_Flags & kMsSpectral) != 0;
        HWND graph = ui::GetDlgItem(dlg, kMsdGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int32_t y = int32_t(std::lround(40.0 / 60.0 * (h - 1)));  // -20 dB
        ui::test::SendMouse(graph, ui::test::kLeftDown, 0, y, 0);
        ui::test::SendMouse(graph, ui::test::kMouseMove, w / 2, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, w - 1, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, w - 1, y, 0);
        ui::PumpPendingMessages();
        std::memcpy(drawn.data(), ms->ms_FftFilterCurve, 4096);
        drawnAt = int32_t(out_.size() / 2);
        Step(40);
        heardTo = int32_t(out_.size() / 2);
        dlgtest::Png(dlg, "master_spectral_mixmaster.png");
        // The preset, then the curve reset, then the preset again.
        TypeNextFileName("Tenth");
        dlgtest::Click(dlg, kMsdSaveId);
        companion = plat::FileSize((preset + "x").c_str());
        dlgtest::Click(dlg, kMsdResetFilterId);
        TypeNextFileName("Tenth.dhf");
        dlgtest::Click(dlg, kMsdLoadId);
        std::memcpy(reread.data(), ms->ms_FftFilterCurve, 4096);
        dlgtest::Click(dlg, IDCANCEL);
    });
    ui::test::ChooseNextPopupItem(kCmdMasterSpectral);
    ClickControl(window, root, mixer::SctrlFind(root, mixer::kElMasterDestination, -1, 0));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(opened) << "the master popup's item opened the dialog";
    EXPECT_EQ(title, "Dehisser/ FFT-Filter Mixmaster");
    EXPECT_TRUE(on) << "the dialog switched the stage on";
    for (int32_t b = 0; b < kDehissCurveBins; ++b) ASSERT_NEAR(drawn[size_t(b)], 0.1f, 0.002f) << "bin " << b;
    EXPECT_EQ(companion, 4096);
    EXPECT_EQ(reread, drawn) << "the preset's curve came back";

    // Heard from the buffers rendered after the drawing: the tone at a tenth (the dehisser
    // leaves it alone, far above the threshold).
    const int32_t first = FirstProcessedBuffer(drawnAt - drawnAt % kVipBuffer, heardTo);
    ASSERT_GE(first, 0) << "the drawn curve was heard";
    EXPECT_LE(first, drawnAt + 5 * kVipBuffer) << "from the next buffers the render made";
    double loudest = 0;
    for (int32_t i = first + kVipBuffer; i < heardTo; ++i) loudest = std::max(loudest, std::abs(double(out_[2 * size_t(i)])));
    EXPECT_NEAR(loudest, 1200, 60);

    EXPECT_EQ(ms->ms_Flags & kMsSpectral, flagsBefore & kMsSpectral);
    EXPECT_EQ(std::vector<int32_t>(std::begin(ms->ms_SpectralSettings), std::end(ms->ms_SpectralSettings)), wordsBefore);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(ms->ms_FftFilterCurve), std::end(ms->ms_FftFilterCurve)), curveBefore);
    // The four VIP buffers queued at Cancel still play what the stage made of them.
    Step(40);
    const int32_t played = int32_t(out_.size() / 2);
    for (int32_t i = played - kVipBuffer; i < played; ++i) ASSERT_NEAR(out_[2 * size_t(i)], A(i), 1.0) << "dry again " << i;
    plat::DeleteFile(preset.c_str());
    plat::DeleteFile((preset + "x").c_str());
}

// The LFE channel's filter ("Filter Editing" of the LFE settings) with a VIP buffer of 4000:
// message 373, and the stage stays off.
TEST_F(ProgramMasterSpectralTest, LfeFilterBelowAnEightThousandBufferShowsMessage373) {
    ini("Factors", "StudioBuffer", "4000");
    vip_ = StartVip(0);
    ASSERT_NE(vip_, nullptr);
    vip_->pi_Surround.sl_Switch = 1;
    std::string message;
    ui::test::OnNextModalDialog([&](HWND box) {
        message = dlgtest::Text(box, controls::kBoxTextId);
        ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
    });
    EXPECT_EQ(svc::effectsui::RunSpectralSettingsDialog(vip_, 5), 0);
    EXPECT_EQ(message, "The  LFE Channel FFT filter works with VIP Buffer at least 8000 only.");
    EXPECT_FALSE(vip_->pi_Master.ms_Flags & kMsSpectral);
    vip_->pi_Surround.sl_Switch = 0;
}

}  // namespace
