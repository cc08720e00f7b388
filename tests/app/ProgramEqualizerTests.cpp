// "Parametric Equalizer..." in the running program on a WAV range: typed and dragged bands,
// the preview heard on the stepped device, OK's processing with its one undo step, OK that
// would change nothing, the setups and the presets with their clamps. Pictures are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "ProgramRangeEffectFixture.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/services/EffectsUiService.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/WavTestEnv.h"
#include "DSP/EffectMeters.h"
#include "DSP/equalizers/EqDesign.h"
#include "edit/EqProcess.h"
#include "platform/ui/Gdi.h"
#include "ui/edit/EqDialogs.h"
#include "view/TrackView.h"

namespace {

constexpr UINT kCmdParaEq = 32998;
constexpr int32_t kAmplitude = 8000;
using apptest::Peak;

// A 1 kHz sine.
class ProgramEqualizerTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramEqualizerTest()
        : ProgramRangeEffectFixture("tone.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {}
    // The dialog from the menu bar; fn runs inside it and closes it.
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialog(kCmdParaEq, fn); }
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, kPeFilter); }
};

// Band 2 raised by 6 dB at 1 kHz: the preview plays the tone twice as loud, OK processes only
// the marked range (one undo step) and Ctrl+Z gives back every sample.
TEST_F(ProgramEqualizerTest, TypedBandIsPreviewedProcessedOverTheRangeAndUndone) {
    EXPECT_FALSE(UndoEnabled());
    std::vector<int16_t> preview;
    std::string caption, gainText, volumeText;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        TypeValue(dlg, kPeGainEdit[1], "6");
        gainText = dlgtest::Text(dlg, kPeGainEdit[1]);
        volumeText = dlgtest::Text(dlg, kPeVolumeEdit);
        preview = CapturePreview(dlg, kPePlay, 6);
        dlgtest::Png(dlg, "paraeq_band2_plus6.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption.rfind("Parametric Equalizer", 0), 0u) << caption;
    EXPECT_EQ(gainText, "6.0");
    EXPECT_EQ(volumeText, "0.0 dB");
    ASSERT_GT(preview.size(), size_t(4 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()) / kAmplitude, 2.0, 0.07) << "+6 dB heard";

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < size_t(kRangeStart); ++i) ASSERT_EQ(after[i], original_[i]) << "before the range " << i;
    for (size_t i = kRangeEnd; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "after the range " << i;
    EXPECT_NEAR(Peak(after, kRangeStart + 5000, kRangeEnd) / kAmplitude, 2.0, 0.07);
    EXPECT_TRUE(UndoEnabled());
    EXPECT_EQ(LastParaEqValues().bands[1].eb_GainDb, 6.0f) << "remembered for the next opening";

    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// A point dragged on the graph changes its band like the edits do; Reset and OK then change
// nothing, so OK closes like Cancel: no samples, no undo step.
TEST_F(ProgramEqualizerTest, DraggedPointMovesItsBandAndANeutralOkProcessesNothing) {
    std::string freqBefore, freqAfter, gainAfter;
    ASSERT_TRUE(Run([&](HWND dlg) {
        HWND graph = ui::GetDlgItem(dlg, kPeGraph);
        ASSERT_NE(graph, nullptr);
        RECT r{};
        ui::GetClientRect(graph, &r);
        // Band 2 sits at 1000 Hz, 0 dB: its share of the logarithmic axis up to 22050 Hz, y at
        // 198 of 400 from the bottom.
        const double fx = GraphXOfFrequency(1000, 44100) / GraphXOfFrequency(22050, 44100);
        const int x = int(std::lround(fx * (r.right - 1))), y = int(std::lround((1 - 198.0 / 400) * (r.bottom - 1)));
        dlgtest::Click(dlg, kPeReset);  // what an earlier OK left is not where the drag starts
        freqBefore = dlgtest::Text(dlg, kPeFreqEdit[1]);
        ui::test::SendMouse(graph, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(graph, ui::test::kMouseMove, x + 20, y - 20, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, x + 20, y - 20, 0);
        ui::PumpPendingMessages();
        freqAfter = dlgtest::Text(dlg, kPeFreqEdit[1]);
        gainAfter = dlgtest::Text(dlg, kPeGainEdit[1]);
        dlgtest::Png(dlg, "paraeq_dragged_point.png");
        dlgtest::Click(dlg, kPeReset);
        EXPECT_EQ(dlgtest::Text(dlg, kPeGainEdit[1]), "0.0");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(freqBefore, "1000.0");
    EXPECT_GT(std::stod(freqAfter), 1000.0) << "dragged right";
    EXPECT_GT(std::stod(gainAfter), 0.0) << "dragged up";
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_);
    EXPECT_FALSE(UndoEnabled()) << "OK without a change acts as Cancel";
}

// Setups keep what was shown when switched away from; with Shift a setup only becomes current.
// A saved preset comes back from the list; a preset from elsewhere is read clamped and shown
// as the entry from another folder.
TEST_F(ProgramEqualizerTest, SetupsAndPresetsRoundTripAndOutsideValuesAreClamped) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string outside = dir_ + "odd.peq";
    plat::IniWriteString(outside.c_str(), "Para-EQ", "Level_1", "50");
    plat::IniWriteString(outside.c_str(), "Para-EQ", "Q_1", "nan");
    plat::IniWriteString(outside.c_str(), "Para-EQ", "Function_1", "9");
    plat::IniWriteString(outside.c_str(), "Para-EQ", "Freq_3", "250000");
    std::string loadedGain, loadedQ, loadedType, loadedFreq3, shownEntry, fromList, setupBack, shiftKept;
    bool deleteEnabled = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        TypeValue(dlg, kPeGainEdit[1], "4.5");
        dlgtest::Click(dlg, kPeSetup[1]);  // setup 1 keeps +4.5, setup 2 starts from it too
        TypeValue(dlg, kPeGainEdit[1], "-3");
        dlgtest::Click(dlg, kPeSetup[0]);
        setupBack = dlgtest::Text(dlg, kPeGainEdit[1]);
        ui::test::SendKey(dlg, VK_SHIFT, true);
        dlgtest::Click(dlg, kPeSetup[1]);
        ui::test::SendKey(dlg, VK_SHIFT, false);
        shiftKept = dlgtest::Text(dlg, kPeGainEdit[1]);

        TypeValue(dlg, kPeGainEdit[1], "6");
        AnswerFileDialog("", "Bright");
        dlgtest::Click(dlg, kPeSave);
        TypeValue(dlg, kPeGainEdit[1], "-2");
        AnswerFileDialog("", "Dull");
        dlgtest::Click(dlg, kPeSave);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kPePresets);
        const auto it = std::find(items.begin(), items.end(), "Bright");
        ASSERT_NE(it, items.end());
        dlgtest::Choose(dlg, kPePresets, int(it - items.begin()));
        fromList = dlgtest::Text(dlg, kPeGainEdit[1]);

        AnswerFileDialog(dir_.substr(0, dir_.size() - 1), "odd.peq");
        dlgtest::Click(dlg, kPeLoad);
        loadedGain = dlgtest::Text(dlg, kPeGainEdit[0]);
        loadedQ = dlgtest::Text(dlg, kPeQEdit[0]);
        loadedType = dlgtest::Text(dlg, kPeType1);
        loadedFreq3 = dlgtest::Text(dlg, kPeFreqEdit[2]);
        const int sel = dlgtest::Selected(dlg, kPePresets);
        shownEntry = sel >= 0 ? dlgtest::ComboItems(dlg, kPePresets)[size_t(sel)] : "";
        deleteEnabled = dlgtest::Enabled(dlg, kPeDelete);
        dlgtest::Png(dlg, "paraeq_outside_preset.png");
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(setupBack, "4.5") << "setup 1 as it was left";
    EXPECT_EQ(shiftKept, "4.5") << "Shift switches without loading";
    const std::string saved = std::string(folder) + "Bright.peq";
    char text[64] = "";
    plat::IniGetString(saved.c_str(), "Para-EQ", "Level_2", "", text, sizeof text);
    EXPECT_STREQ(text, "6.000000");
    plat::IniGetString(saved.c_str(), "Para-EQ", "Volume", "", text, sizeof text);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(fromList, "6.0");
    EXPECT_EQ(loadedGain, "20.0");
    EXPECT_EQ(loadedQ, "1.00") << "a value that is no number takes its default";
    EXPECT_EQ(loadedType, "5");
    EXPECT_EQ(loadedFreq3, "22050.0") << "at most half the project's rate";
    EXPECT_EQ(shownEntry, "Preset from another directory  (not from \"eff\" directory)");
    EXPECT_FALSE(deleteEnabled);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    plat::DeleteFile(saved.c_str());
    plat::DeleteFile((std::string(folder) + "Dull.peq").c_str());
}

// The graphic equalizer through the effect dispatcher (no menu item names number 3): band 3
// at +6 dB is heard twice as loud in the preview; a volume of -6 dB alone is processed by OK
// (one undo step) and Ctrl+Z gives back every sample.
TEST_F(ProgramEqualizerTest, GraphicEqualizerPreviewsABandAndOkProcessesAVolumeAlone) {
    std::vector<int16_t> preview;
    std::string caption;
    ASSERT_TRUE(RunEffectDialog(3, [&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        TypeValue(dlg, kGeGainEdit[2], "6");
        preview = CapturePreview(dlg, kGeTest, 6);
        TypeValue(dlg, kGeGainEdit[2], "0");
        TypeValue(dlg, kGeVolumeEdit, "-6");
        dlgtest::Png(dlg, "grapheq_volume.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "5 Band Equalizer");
    ASSERT_GT(preview.size(), size_t(4 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()) / kAmplitude, 2.0, 0.07) << "+6 dB heard";
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    EXPECT_EQ(after[size_t(kRangeStart) - 1], original_[size_t(kRangeStart) - 1]);
    EXPECT_NEAR(Peak(after, kRangeStart, kRangeEnd) / kAmplitude, 0.501, 0.01) << "the volume alone was processed";
    EXPECT_EQ(LastGraphEqValues().volumeDb, -6);
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// While the preview plays, the meters' timer draws the levels it left: the tone's peak of
// 8000 is 20 log10(8000 / 32768) = -12.2472 dB on "In", a green bar 111 of the meter's 200
// pixels high. "FFT" and "FFT-3D" draw the spectrum views in the graph; "Extended options..."
// opens the destructive effects' options. Pictures are kept.
TEST_F(ProgramEqualizerTest, MetersShowThePreviewLevelsAndTheSpectrumViewsDraw) {
    const float expected = 20.0f * std::log10(8000.0f / 32768.0f);
    float stored = 0;
    COLORREF inBar = 0, aboveBar = 0;
    bool fftEnabled = false;
    int32_t running = 0;
    std::string optionsCaption;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Click(dlg, kPeReset);
        fftEnabled = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kPeFft));
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kPePlay);
        plat::VirtualStep(kDeviceFrames);
        WaitPlaybackThreadIdle(10000);
        stored = LastEqPreviewLevels().inputDb;
        running = PlaybackRunning;
        ui::SendMessage(dlg, WM_TIMER, kMeterTimer, 0);
        RECT anchor{};
        ui::GetWindowRect(ui::GetDlgItem(dlg, kPeMeterAnchor), &anchor);
        POINT bottomLeft{anchor.left, anchor.bottom};
        ui::ScreenToClient(dlg, &bottomLeft);
        if (ui::DC* dc = ui::GetDC(dlg)) {
            // The "In" meter: 10 pixels right of the anchor's left edge - 1, bottom on its bottom.
            const int x = bottomLeft.x + 4, bar = bottomLeft.y - 111;
            inBar = ui::GetPixel(dc, x, bar + 2);
            aboveBar = ui::GetPixel(dc, x, bar - 8);  // above the held peak's tick
            ui::ReleaseDC(dlg, dc);
        }
        dlgtest::Png(dlg, "paraeq_meters_playing.png");
        dlgtest::Click(dlg, kPePlay);
        dlgtest::Click(dlg, kPeFft);
        ui::PumpPendingMessages();
        dlgtest::Png(dlg, "paraeq_fft.png");
        dlgtest::Click(dlg, kPeFft3d);
        ui::PumpPendingMessages();
        dlgtest::Png(dlg, "paraeq_fft3d.png");
        ui::test::OnNextModalDialog([&](HWND options) {
            optionsCaption = dlgtest::Caption(options);
            dlgtest::Click(options, IDCANCEL);
        });
        dlgtest::Click(dlg, kPeExtended);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(fftEnabled);
    EXPECT_EQ(optionsCaption, "Destructive effect calculation") << "Extended options...";
    EXPECT_EQ(running, 1) << "the preview plays while the timer draws";
    EXPECT_EQ(stored, expected) << "-12.2472 dB";
    EXPECT_EQ(StoredMeterDb(0), expected);
    EXPECT_EQ(inBar, RGB(0, 255, 0)) << "the bar reaches 111 pixels";
    EXPECT_NE(aboveBar, RGB(0, 255, 0)) << "and no higher";
}

}  // namespace
