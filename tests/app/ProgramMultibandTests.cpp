// The older multiband dynamics over a WAV range through the effect dispatcher (number 37, no
// menu item): the split and summed bands write every sample of the range back in place, its
// end included; an output gain lands on the range alone; Ctrl+Z gives the source back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "ProgramRangeEffectFixture.h"
#include "controls/services/EffectsUiService.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "edit/MultibandProcess.h"
#include "engine/playback/Transport.h"
#include "project/SpecialProjects.h"
#include "ui/edit/MultibandDialog.h"
#include "DSP/DspEngine.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "controls/Presets.h"
#include "platform/base/File.h"
#include "platform/ui/Window.h"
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
        ForgetMultibandDialogState();
        ProgramRangeEffectFixture::TearDown();
    }
    std::vector<float> Values() { return wavtest::TrackValues(FirstTrack(pi_)); }
};

// Layouts chosen in the dialog, every band linear (ratio 1): OK writes every sample of the range
// back as it was (the split and summed bands, their delay made up), with one undo step.
TEST_F(ProgramMultibandTest, SplitAndSummedBandsWriteTheRangeBackSampleForSample) {
    const int32_t layouts[] = {kMbTwoBands, kMbThreeBands, kMbFourBands, kMbOneBand};
    for (int32_t layout : layouts) {
        SCOPED_TRACE(testing::Message() << "layout button " << layout);
        ASSERT_FALSE(UndoEnabled());
        ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
            dlgtest::Click(dlg, layout);
            dlgtest::Click(dlg, kMbSepHigh);
            dlgtest::Click(dlg, kMbLinear);
            dlgtest::Click(dlg, IDOK);
        }));
        ASSERT_TRUE(UndoEnabled()) << "the range was processed, with one undo step";
        const std::vector<float> after = Values();
        ASSERT_EQ(after.size(), original_.size());
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "value " << i;
        UndoWithCtrlZ();
    }
}

// The output gain typed in: Play hears the range through the edited settings (the preview
// starts at the range, four linear bands summed, -6 dB); OK lands the gain on the range alone; Ctrl+Z
// gives back every sample. Cancel after an edit leaves the range untouched.
TEST_F(ProgramMultibandTest, PreviewAndOkHearAndWriteTheEditedGainAndUndoRestores) {
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        TypeValueThenFocus(dlg, kMbVolEdit, "-6", kMbPlay);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(Values(), original_) << "Cancel processes nothing";
    EXPECT_FALSE(UndoEnabled());

    std::vector<int16_t> preview;
    std::string texts[3];
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        dlgtest::Click(dlg, kMbFourBands);
        dlgtest::Click(dlg, kMbLinear);
        TypeValueThenFocus(dlg, kMbVolEdit, "-6", kMbPlay);
        texts[0] = dlgtest::Text(dlg, kMbVolEdit);
        texts[1] = dlgtest::Text(dlg, kMbTextBp2);
        texts[2] = dlgtest::Text(dlg, kMbTextLp);
        preview = CapturePreview(dlg, kMbPlay, 6);
        dlgtest::Png(dlg, "multiband_dialog.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(texts[0], "-6.0");
    EXPECT_NE(texts[1], "-") << "four bands show the second band-pass";
    EXPECT_NE(texts[2], "-");
    const double g = std::pow(10.0, -6.0 / 20.0);
    ASSERT_GT(preview.size(), size_t(2 * 4 * kDeviceFrames));
    for (size_t i = 0; i < size_t(2 * 4 * kDeviceFrames); ++i) {
        const double want = original_[size_t(2 * kRangeStart) + i] * g;
        ASSERT_NEAR(preview[i], want, 2.0) << "preview value " << i;
    }
    const std::vector<float> after = Values();
    ASSERT_EQ(after.size(), original_.size());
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

// The first opening shows the first-use settings; the band layout moves the selection onto a band
// it has and enables only its band buttons and crossover faders; with link on a fader moved on
// band 2 sets every band.
TEST_F(ProgramMultibandTest, FirstOpeningAndLayoutsAsTheUserSeesThem) {
    std::map<int32_t, std::string> text;
    bool three = false, lookAhead = false, link = false, band4AfterTwo = false, band1AfterOne = false;
    bool oneBandEnabled[3] = {true, true, true}, freqEnabled = true, threshLinked = false;
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        for (int32_t id : {kMbThreshEdit, kMbRatioEdit, kMbAttackEdit, kMbReleaseEdit, kMbGateEdit, kMbPrevLen,
                           kMbTextBp2, kMbWidthBp2})
            text[id] = dlgtest::Text(dlg, id);
        three = dlgtest::Checked(dlg, kMbThreeBands);
        lookAhead = dlgtest::Checked(dlg, kMbLookAhead);
        link = dlgtest::Checked(dlg, kMbLink);
        dlgtest::Click(dlg, kMbBand2);
        TypeValueThenFocus(dlg, kMbThreshEdit, "-30", kMbPlay);
        const MultibandWorking& w = OfflineMultibandWorking();
        threshLinked = w.bands[0].thresholdDb == -30.0f && w.bands[3].thresholdDb == -30.0f;
        dlgtest::Click(dlg, kMbFourBands);
        dlgtest::Click(dlg, kMbBand3);
        dlgtest::Click(dlg, kMbTwoBands);
        band4AfterTwo = dlgtest::Checked(dlg, kMbBand4) && !dlgtest::Checked(dlg, kMbBand3);
        dlgtest::Click(dlg, kMbOneBand);
        band1AfterOne = dlgtest::Checked(dlg, kMbBand1);
        oneBandEnabled[0] = dlgtest::Enabled(dlg, kMbBand2);
        oneBandEnabled[1] = dlgtest::Enabled(dlg, kMbBand3);
        oneBandEnabled[2] = dlgtest::Enabled(dlg, kMbBand4);
        freqEnabled = dlgtest::Enabled(dlg, kMbFreq1) || dlgtest::Enabled(dlg, kMbFreq2) || dlgtest::Enabled(dlg, kMbFreq3);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(text[kMbThreshEdit], "-6.0");
    EXPECT_EQ(text[kMbRatioEdit], "2.00");
    EXPECT_EQ(text[kMbAttackEdit], "20.0");
    EXPECT_EQ(text[kMbReleaseEdit], "100.0");
    EXPECT_EQ(text[kMbGateEdit], "-100");
    EXPECT_EQ(text[kMbPrevLen], "20000");
    EXPECT_EQ(text[kMbTextBp2], "-") << "three bands have no second band-pass";
    EXPECT_EQ(text[kMbWidthBp2], "-");
    EXPECT_TRUE(three && lookAhead && link);
    EXPECT_TRUE(threshLinked) << "linked: band 2's threshold went to every band";
    EXPECT_TRUE(band4AfterTwo) << "two bands: band 3 selected becomes band 4";
    EXPECT_TRUE(band1AfterOne);
    EXPECT_FALSE(oneBandEnabled[0] || oneBandEnabled[1] || oneBandEnabled[2]) << "one band: only band 1's button";
    EXPECT_FALSE(freqEnabled) << "one band: no crossover";
    EXPECT_EQ(Values(), original_) << "Cancel processes nothing";
}

// The hidden "&Distortion" gives the selected band (link on: every band) the distortion mode's
// defaults; the transfer curve then draws the band's distortion curve in red across the whole
// input range, and a mode from the list takes it away again.
TEST_F(ProgramMultibandTest, HiddenDistortionDrawsTheBandsDistortionCurve) {
    auto redColumns = [](HWND dlg) {
        HWND area = ui::GetDlgItem(dlg, kMbDynamicGraph);
        ui::InvalidateRect(area, nullptr, false);
        ui::UpdateWindow(area);
        RECT r{};
        ui::GetClientRect(area, &r);
        int columns = 0;
        if (ui::DC* dc = ui::GetDC(area)) {
            for (int x = 0; x < r.right; ++x)
                for (int y = 0; y < r.bottom; ++y)
                    if (ui::GetPixel(dc, x, y) == RGB(255, 0, 0)) {
                        ++columns;
                        break;
                    }
            ui::ReleaseDC(area, dc);
        }
        return std::make_pair(columns, int(r.right));
    };
    std::pair<int, int> distorted, plain;
    std::string thresh, gainEnabled;
    float distortion[2] = {};
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kMbDistortion, BN_CLICKED), LPARAM(ui::GetDlgItem(dlg, kMbDistortion)));
        ui::PumpPendingMessages();
        distorted = redColumns(dlg);
        thresh = dlgtest::Text(dlg, kMbThreshEdit);
        const MultibandWorking& w = OfflineMultibandWorking();
        distortion[0] = float(w.bands[0].distortionOn), distortion[1] = float(w.bands[3].distortionOn);
        dlgtest::Png(dlg, "multiband_distortion_curve.png");
        dlgtest::Choose(dlg, kMbMode, 1);
        plain = redColumns(dlg);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(thresh, "0.0");
    EXPECT_EQ(distortion[0], 50.0f);
    EXPECT_EQ(distortion[1], 50.0f) << "link on: every band";
    EXPECT_GE(distorted.first, distorted.second - 2) << "red across the input range";
    EXPECT_EQ(plain.first, 0);
}

// The band level bars under the filter graph while Play runs: four linear bands, band 1 alone
// gated at 0 dB (link off) applies no gain at all, so its bar reaches the strip's bottom (the
// last 7 of its 45 pixels in the second colour); band 4 at exactly 0 dB draws no bar.
TEST_F(ProgramMultibandTest, BandLevelBarsShowEachBandsGainWhilePlaying) {
    COLORREF band1[4] = {}, band4[2] = {};
    bool selectedRed = false, highGreen = false;
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        dlgtest::Click(dlg, kMbFourBands);
        dlgtest::Click(dlg, kMbLinear);
        dlgtest::Click(dlg, kMbLink);
        dlgtest::Click(dlg, kMbBand1);
        TypeValueThenFocus(dlg, kMbGateEdit, "0", kMbPlay);
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kMbPlay);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
        CapturePreviewRunning(dlg, 6);
        ui::SendMessage(dlg, WM_TIMER, 1694, 0);
        RECT graph{}, anchor{};
        ui::GetWindowRect(ui::GetDlgItem(dlg, kMbFilterGraph), &graph);
        ui::GetWindowRect(ui::GetDlgItem(dlg, kMbBandLevelAnchor), &anchor);
        POINT left{graph.left, graph.top}, right{graph.right, graph.top}, base{anchor.left, anchor.bottom};
        ui::ScreenToClient(dlg, &left), ui::ScreenToClient(dlg, &right), ui::ScreenToClient(dlg, &base);
        if (ui::DC* dc = ui::GetDC(dlg)) {
            const int x1 = left.x + 2, x4 = right.x - 3, y = base.y;
            band1[0] = ui::GetPixel(dc, x1, y - 40), band1[1] = ui::GetPixel(dc, x1, y - 3);
            band1[2] = ui::GetPixel(dc, x1, y - 50), band1[3] = ui::GetPixel(dc, x1, y - 8);
            band4[0] = ui::GetPixel(dc, x4, y - 40), band4[1] = ui::GetPixel(dc, x4, y - 50);
            ui::ReleaseDC(dlg, dc);
        }
        // The filter graph: the selected band 1's low-pass red at its left edge, band 4's high-pass
        // green at its right.
        HWND area = ui::GetDlgItem(dlg, kMbFilterGraph);
        RECT client{};
        ui::GetClientRect(area, &client);
        if (ui::DC* dc = ui::GetDC(area)) {
            for (int y = 0; y < client.bottom; ++y) {
                if (ui::GetPixel(dc, 1, y) == RGB(255, 0, 0)) selectedRed = true;
                if (ui::GetPixel(dc, client.right - 2, y) == RGB(0, 255, 0)) highGreen = true;
            }
            ui::ReleaseDC(area, dc);
        }
        dlgtest::Png(dlg, "multiband_band_levels.png");
        dlgtest::Click(dlg, kMbPlay);
        apptest::DrainPlayback(kDeviceFrames, false);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(band1[0], RGB(0, 128, 0)) << "band 1 down from the middle line";
    EXPECT_EQ(band1[3], RGB(0, 128, 0));
    EXPECT_EQ(band1[1], RGB(0, 128, 128)) << "beyond 38 pixels";
    EXPECT_EQ(band1[2], RGB(0, 0, 0)) << "nothing above the middle";
    EXPECT_EQ(band4[0], RGB(0, 0, 0)) << "0 dB: no bar";
    EXPECT_EQ(band4[1], RGB(0, 0, 0));
    EXPECT_TRUE(selectedRed) << "the selected band's curve is red";
    EXPECT_TRUE(highGreen) << "the others green";
}

// The advanced multiband editor, which nothing in the program opens, run over an engine bound to
// a multiband effect: at most 400 pixels high from its first paint; a layout with fewer bands
// moves the selection (two bands: band 2 to 1; three: band 3 to 2); "L&ink Bands" has no handler;
// its preset has neither "Version" nor "PrevLen", and one without "DisPrev" leaves look-ahead off.
TEST_F(ProgramMultibandTest, AdvancedEditorFirstPaintLayoutsAndPresets) {
    CMultibandDynamics fx;
    CDSPAEngine engine(kDspKindMultiband);
    engine.multibandEffect = &fx;
    const std::string bare = controls::PresetFilePath("NoLookAhead", 3, "mdy");
    int height = 0;
    bool band1AfterTwo = false, band2AfterThree = false, lookAheadShown = true;
    float linkAfterClick = -1, disPrevAfterBare = -1, volAfterBare = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::UpdateWindow(dlg);
        RECT r{};
        ui::GetWindowRect(dlg, &r);
        height = r.bottom - r.top;
        const float link = fx.GetParameterValue(13);
        dlgtest::Click(dlg, kMbLink);
        linkAfterClick = fx.GetParameterValue(13) - link;
        dlgtest::Click(dlg, kMbBand2);
        dlgtest::Click(dlg, kMbTwoBands);
        band1AfterTwo = dlgtest::Checked(dlg, kMbBand1) && !dlgtest::Checked(dlg, kMbBand2);
        dlgtest::Click(dlg, kMbFourBands);
        dlgtest::Click(dlg, kMbBand3);
        dlgtest::Click(dlg, kMbThreeBands);
        band2AfterThree = dlgtest::Checked(dlg, kMbBand2) && !dlgtest::Checked(dlg, kMbBand3);
        AnswerFileDialog("", "AdvSaved");
        dlgtest::Click(dlg, kMbSave);
        std::ofstream(bare) << "[MultiDynamics]\r\nVol=-2.5\r\nFiltertype=3\r\n";
        AnswerFileDialog("", "NoLookAhead.mdy");
        dlgtest::Click(dlg, kMbLoad);
        disPrevAfterBare = fx.GetParameterValue(14);
        volAfterBare = fx.GetParameterValue(11);
        lookAheadShown = dlgtest::Checked(dlg, kMbLookAhead);
        dlgtest::Png(dlg, "multiband_advanced_editor.png");
        dlgtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(RunAdvancedMultibandDialog(&engine, pi_), 1);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 400);
    EXPECT_EQ(linkAfterClick, 0.0f);
    EXPECT_TRUE(band1AfterTwo);
    EXPECT_TRUE(band2AfterThree);
    EXPECT_EQ(disPrevAfterBare, 1.0f) << "no DisPrev: look-ahead off";
    EXPECT_FALSE(lookAheadShown);
    EXPECT_EQ(volAfterBare, -2.5f);
    std::stringstream file;
    file << std::ifstream(controls::PresetFilePath("AdvSaved", 3, "mdy")).rdbuf();
    const std::string saved = file.str();
    EXPECT_NE(saved.find("Filtertype=2"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Version"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("PrevLen"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Gate1=-100.000000"), std::string::npos) << "gates as reals: " << saved;
    plat::DeleteFile(bare.c_str());
    plat::DeleteFile(controls::PresetFilePath("AdvSaved", 3, "mdy").c_str());
}

// A preset saved by name comes back from the list over a changed value; an OK that differs from
// it opens next time on "Unsaved Parameters" with the values of that OK.
TEST_F(ProgramMultibandTest, PresetsComeBackFromTheListAndAChangedOkOpensUnsaved) {
    std::string restored, entry, reopened, reopenedEntry;
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        TypeValueThenFocus(dlg, kMbVolEdit, "-3", kMbPlay);
        AnswerFileDialog("", "Soft");
        dlgtest::Click(dlg, kMbSave);
        TypeValueThenFocus(dlg, kMbVolEdit, "4", kMbPlay);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kMbPresets);
        const auto at = std::find(items.begin(), items.end(), "Soft");
        ASSERT_NE(at, items.end());
        dlgtest::Choose(dlg, kMbPresets, 0);
        dlgtest::Choose(dlg, kMbPresets, int(at - items.begin()));
        restored = dlgtest::Text(dlg, kMbVolEdit);
        TypeValueThenFocus(dlg, kMbVolEdit, "-9", kMbPlay);
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(restored, "-3.0");
    UndoWithCtrlZ();
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        reopened = dlgtest::Text(dlg, kMbVolEdit);
        const int sel = dlgtest::Selected(dlg, kMbPresets);
        reopenedEntry = sel >= 0 ? dlgtest::ComboItems(dlg, kMbPresets)[size_t(sel)] : "";
    }));
    EXPECT_EQ(reopened, "-9.0");
    EXPECT_EQ(reopenedEntry, "Unsaved Parameters  (Offline Editing) ");
}

}  // namespace

namespace {

// Effects > "Multi Band Dynamics" on the range: the real-time multiband effect's editor, OK
// processes the range through the effect with one undo step. Its output gain typed as -6 dB
// gives the range of a 0 dB run at half its level, the rest untouched; Ctrl+Z restores.
TEST_F(ProgramMultibandTest, MenuItemEditsTheRealTimeEffectAndOkProcessesTheRange) {
    constexpr UINT kCmdMultiBandDynamics = 33365;
    // The wave project goes with the view the effect plays in; the one shown again is processed.
    auto run = [&](const char* vol, std::string* caption) {
        const bool ran = RunMenuDialog(kCmdMultiBandDynamics, [&](HWND dlg) {
            *caption = dlgtest::Caption(dlg);
            TypeValueThenFocus(dlg, kMbVolEdit, vol, kMbPlay);
            dlgtest::Click(dlg, IDOK);
        });
        pi_ = CurrentProjekt;
        CKor4Doc* doc = pi_ ? DocOf(pi_) : nullptr;
        view_ = doc ? apptest::ViewOf(doc) : nullptr;
        if (pi_) pi_->pi_RangeInfo.ri_Left = kRangeStart, pi_->pi_RangeInfo.ri_Right = kRangeEnd;
        return ran && pi_ && pi_->pi_Kind == kProjektWave && view_;
    };
    std::string caption;
    ASSERT_TRUE(run("0", &caption));
    EXPECT_EQ(caption.rfind("Multiband Dynamics", 0), 0u) << caption;
    ASSERT_TRUE(UndoEnabled());
    const std::vector<float> flat = Values();
    UndoWithCtrlZ();
    ASSERT_EQ(Values(), original_);
    ASSERT_TRUE(run("-6", &caption));
    const std::vector<float> lower = Values();
    ASSERT_EQ(lower.size(), original_.size());
    const double g = std::pow(10.0, -6.0 / 20.0);
    double loudest = 0;
    for (int32_t i = 0; i < kFrames * 2; ++i) {
        const int32_t frame = i / 2;
        if (frame < kRangeStart || frame >= kRangeEnd) {
            ASSERT_EQ(lower[size_t(i)], original_[size_t(i)]) << "outside the range " << i;
            continue;
        }
        ASSERT_NEAR(lower[size_t(i)], flat[size_t(i)] * g, 1.0) << "value " << i;
        loudest = std::max(loudest, double(std::fabs(flat[size_t(i)])));
    }
    EXPECT_GT(loudest, 0.5 * kAmplitude) << "the range carries the processed chord";
    UndoWithCtrlZ();
    EXPECT_EQ(Values(), original_);
}

// The hidden "Pre&view": the range processed into the preview project with the edited settings
// (-6 dB over four linear bands, exactly as OK writes it) and played; the project keeps its range.
TEST_F(ProgramMultibandTest, HiddenPreviewProcessesTheRangeIntoThePreviewProjectAndPlaysIt) {
    std::vector<float> clip;
    bool playing = false;
    ASSERT_TRUE(RunEffectDialog(37, [&](HWND dlg) {
        dlgtest::Click(dlg, kMbFourBands);
        dlgtest::Click(dlg, kMbLinear);
        TypeValueThenFocus(dlg, kMbVolEdit, "-6", kMbPlay);
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kMbPreview, BN_CLICKED), LPARAM(ui::GetDlgItem(dlg, kMbPreview)));
        ui::PumpPendingMessages();
        playing = PlaybackRunning == 1;
        if (ProjektInfo* preview = GetPreviewProject()) clip = wavtest::TrackValues(FirstTrack(preview));
        StopPlay(1);
        apptest::DrainPlayback(kDeviceFrames, false);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    if (ProjektInfo* preview = GetPreviewProject()) CloseProjectDeleteFiles(preview);
    EXPECT_TRUE(playing) << "the clip plays";
    ASSERT_GE(clip.size(), size_t(2 * 1000));
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (size_t i = 0; i < std::min(clip.size(), size_t(2 * (kRangeEnd - kRangeStart))); ++i)
        ASSERT_NEAR(clip[i], original_[size_t(2 * kRangeStart) + i] * g, 1.0) << "value " << i;
    EXPECT_EQ(Values(), original_) << "the project itself is untouched";
}

}  // namespace
