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
#include "SteppedProgramFixture.h"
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
#include "ui/edit/EqDialogs.h"
#include "view/TrackView.h"

namespace {

constexpr UINT kCmdParaEq = 32998, kCmdUndo = 32968;
constexpr int32_t kFrames = 44100, kAmplitude = 8000;
constexpr int32_t kRangeStart = 10000, kRangeEnd = 30000;

// A 16-bit mono WAVE file of a 1 kHz sine.
void WriteTone(const std::string& path) {
    std::string s = "RIFF";
    auto le = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(uint32_t(36 + 2 * kFrames), 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
    s += "data";
    le(uint32_t(2 * kFrames), 4);
    for (int i = 0; i < kFrames; ++i)
        le(uint32_t(uint16_t(int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * 1000.0 * i / 44100.0))))), 2);
    apptest::WriteAll(path, s);
}

float Peak(const std::vector<float>& v, size_t from, size_t to) {
    float p = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

class ProgramEqualizerTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "tone.wav";
        WriteTone(wav_);
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        view_ = apptest::ViewOf(doc);
        main_ = GetKorMainFrame()->Handle();
        pi_->pi_RangeInfo.ri_Left = kRangeStart;
        pi_->pi_RangeInfo.ri_Right = kRangeEnd;
        original_ = wavtest::TrackValues(FirstTrack(pi_));
        ASSERT_EQ(original_.size(), size_t(kFrames));
    }
    // The dialog from the menu bar; fn runs inside it and closes it.
    bool Run(std::function<void(HWND)> fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
            // A failed step leaves it open: closed so that the test goes on.
            if (ui::IsWindow(dlg)) ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(main_, kCmdParaEq);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    bool UndoEnabled() {
        bool enabled = false, checked = false;
        std::string text;
        ui::test::GetMenuBarItemState(main_, kCmdUndo, &enabled, &checked, &text);
        return enabled;
    }
    // A typed value taken like the user leaves the edit with Tab.
    static void TypeValue(HWND dlg, int32_t id, const char* text) {
        dlgtest::TypeText(dlg, id, text);
        HWND edit = ui::GetDlgItem(dlg, id);
        ui::SetFocus(edit);
        ui::test::SendKey(edit, VK_TAB, true);
        ui::test::SendKey(edit, VK_TAB, false);
        ui::SetFocus(ui::GetDlgItem(dlg, kPeFilter));
        ui::PumpPendingMessages();
    }
    // The file dialog that comes next answers with the folder and name.
    static void AnswerFileDialog(const std::string& folder, const char* name) {
        ui::test::OnNextModalDialog([folder, name](HWND f) {
            if (!folder.empty()) {
                ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileFolderId), folder.c_str()));
            }
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), name));
            ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(f, IDOK)));
        });
    }

    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
    HWND main_ = nullptr;
    std::vector<float> original_;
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
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kPePlay);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
        for (int b = 0; b < 6 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        preview.resize(bytes.size() / 2);
        std::memcpy(preview.data(), bytes.data(), preview.size() * 2);
        dlgtest::Click(dlg, kPePlay);
        apptest::DrainPlayback(kDeviceFrames, false);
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

    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', true, MK_CONTROL));
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', false, MK_CONTROL));
    ui::PumpPendingMessages();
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
    bool opened = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        caption = dlgtest::Caption(dlg);
        TypeValue(dlg, kGeGainEdit[2], "6");
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kGeTest);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
        for (int b = 0; b < 6 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        preview.resize(bytes.size() / 2);
        std::memcpy(preview.data(), bytes.data(), preview.size() * 2);
        dlgtest::Click(dlg, kGeTest);
        apptest::DrainPlayback(kDeviceFrames, false);
        TypeValue(dlg, kGeGainEdit[2], "0");
        TypeValue(dlg, kGeVolumeEdit, "-6");
        dlgtest::Png(dlg, "grapheq_volume.png");
        dlgtest::Click(dlg, IDOK);
        if (ui::IsWindow(dlg)) ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    svc::effectsui::RunEffectCommand(pi_, 3, 0, 0, nullptr);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(opened);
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
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', true, MK_CONTROL));
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), 'Z', false, MK_CONTROL));
    ui::PumpPendingMessages();
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

}  // namespace
