// The compressor dialog (effect number 4) in the running program on a WAV range: a mode and a
// typed threshold, the preview heard on the stepped device, OK's processing of the range with
// one undo step and Ctrl+Z; presets saved, chosen from the list, a legacy file from elsewhere,
// the unsaved entry after a changed OK, and a Cancel that processes nothing. Pictures are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "DialogInput.h"
#include "DynamicsMeterProbe.h"
#include "ProgramRangeEffectFixture.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/services/EffectsUiService.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "edit/DynamicsProcess.h"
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
#include "ui/edit/DynamicsDialogs.h"
#include "view/TrackView.h"

namespace {

constexpr int32_t kAmplitude = 16000;
using apptest::Peak;

class ProgramCompressorTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramCompressorTest()
        : ProgramRangeEffectFixture("tone.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {}
    // Effect number 4 as the dispatcher runs it (no menu item names it); fn closes the dialog.
    bool Run(const std::function<void(HWND)>& fn) { return RunEffectDialog(4, fn); }
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, IDCANCEL); }
    static std::string Shown(HWND dlg, int32_t id) {
        const int sel = dlgtest::Selected(dlg, id);
        return sel >= 0 ? dlgtest::ComboItems(dlg, id)[size_t(sel)] : "";
    }
};

// The limiter at -12 dB holds the tone (about -6 dB) at 0.25 of full scale: heard so in the
// preview, written so over the marked range only, and Ctrl+Z gives back every sample.
TEST_F(ProgramCompressorTest, LimiterIsPreviewedProcessedOverTheRangeAndUndone) {
    std::vector<int16_t> preview;
    std::string caption, mode, threshold;
    bool ratioEnabled = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter": -0.2 dB, 2 ms / 6 ms
        ui::PumpPendingMessages();
        TypeValue(dlg, kCoThresholdEdit, "-12");
        mode = Shown(dlg, kCoMode);
        threshold = dlgtest::Text(dlg, kCoThresholdEdit);
        ratioEnabled = dlgtest::Enabled(dlg, kCoRatioFader);
        preview = CapturePreview(dlg, kCoPlay, 8);
        dlgtest::Png(dlg, "compressor_limiter.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Compressor / Expander / Noise Gate / Limiter");
    EXPECT_EQ(mode, "Limiter");
    EXPECT_EQ(threshold, "-12.0");
    EXPECT_FALSE(ratioEnabled) << "the limiter has no ratio";
    const float held = 32767.0f * std::pow(10.0f, -12.0f / 20.0f);
    ASSERT_GT(preview.size(), size_t(4 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()), held, 0.02f * held) << "limited in the preview";

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < size_t(kRangeStart); ++i) ASSERT_EQ(after[i], original_[i]) << "before the range " << i;
    for (size_t i = kRangeEnd; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]) << "after the range " << i;
    EXPECT_NEAR(Peak(after, kRangeStart + 1000, kRangeEnd), held, 0.02f * held) << "the range limited";
    EXPECT_TRUE(UndoEnabled());

    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// A saved preset comes back from the list (its distortion keys left aside); a legacy file from
// another folder is read clamped behind the 149 entry with Delete disabled; a changed OK opens
// next time on the unsaved entry with the values of that OK.
TEST_F(ProgramCompressorTest, PresetsRoundTripAndTheUnsavedEntryFollowsAChangedOk) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string outside = dir_ + "legacy.dyn";
    for (auto [key, value] : {std::pair{"Type", "7"}, {"Threshold", "-80"}, {"Ratio", "4"}, {"Gain", "-35"},
                              {"Gate", "-50"}, {"Attack", "nan"}})
        plat::IniWriteString(outside.c_str(), "Dynamics", key, value);
    std::string fromList, fromListMode, distortionKept, loadedThreshold, loadedGain, loadedGate, loadedAttack,
        loadedMode, shownEntry;
    bool deleteEnabled = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kCoMode, 0);  // "Compr. Max"
        TypeValue(dlg, kCoRatioEdit, "3");
        AnswerFileDialog("", "Wide");
        dlgtest::Click(dlg, kCoSave);
        dlgtest::Choose(dlg, kCoPresets, 0);  // away from the saved entry, which is selected
        dlgtest::Choose(dlg, kCoMode, 2);  // "Expander": other values
        TypeValue(dlg, kCoDistortionEdit, "30");
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kCoPresets);
        const auto it = std::find(items.begin(), items.end(), "Wide");
        ASSERT_NE(it, items.end());
        dlgtest::Choose(dlg, kCoPresets, int(it - items.begin()));
        fromList = dlgtest::Text(dlg, kCoRatioEdit);
        fromListMode = Shown(dlg, kCoMode);
        distortionKept = dlgtest::Text(dlg, kCoDistortionEdit);

        AnswerFileDialog(dir_.substr(0, dir_.size() - 1), "legacy.dyn");
        dlgtest::Click(dlg, kCoLoad);
        loadedThreshold = dlgtest::Text(dlg, kCoThresholdEdit);
        loadedGain = dlgtest::Text(dlg, kCoGainEdit);
        loadedGate = dlgtest::Text(dlg, kCoGateEdit);
        loadedAttack = dlgtest::Text(dlg, kCoAttackEdit);
        loadedMode = Shown(dlg, kCoMode);
        shownEntry = Shown(dlg, kCoPresets);
        deleteEnabled = dlgtest::Enabled(dlg, kCoDelete);
        dlgtest::Png(dlg, "compressor_legacy_preset.png");
        TypeValue(dlg, kCoGainEdit, "3");
        // Through the range: the attack and release are long enough at 44.1 kHz.
        dlgtest::Click(dlg, IDOK);
    }));
    const std::string saved = std::string(folder) + "Wide.dyn";
    char text[64] = "";
    plat::IniGetString(saved.c_str(), "Dynamics", "Type", "", text, sizeof text);
    EXPECT_STREQ(text, "1");
    plat::IniGetString(saved.c_str(), "Dynamics", "Ratio", "", text, sizeof text);
    EXPECT_STREQ(text, "3.000000");
    EXPECT_EQ(fromList, "3.00");
    EXPECT_EQ(fromListMode, "Compr. Max");
    EXPECT_EQ(distortionKept, "30") << "a preset leaves the distortion as it was";
    EXPECT_EQ(loadedThreshold, "-60.0");
    EXPECT_EQ(loadedGain, "-20.0");
    EXPECT_EQ(loadedGate, "-50");
    EXPECT_EQ(loadedAttack, "20.0") << "not a number: the default";
    EXPECT_EQ(loadedMode, "Compressor");
    EXPECT_EQ(shownEntry, "Preset from another directory  (not from \"eff\" directory)");
    EXPECT_FALSE(deleteEnabled);
    EXPECT_TRUE(UndoEnabled()) << "OK processed the range";

    std::string reopened, gain;
    ASSERT_TRUE(Run([&](HWND dlg) {
        reopened = Shown(dlg, kCoPresets);
        gain = dlgtest::Text(dlg, kCoGainEdit);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(reopened, "Unsaved Parameters  (Offline Editing) ");
    EXPECT_EQ(gain, "3.0") << "the values of the last OK";
    plat::DeleteFile(saved.c_str());
}

// "Distortion..." from the menu: -100 % expands low levels to trunc(x^2 / 32768), heard so in
// the preview and written so over the range in one undo step; a saved ".dis" preset keeps only
// the curve's two keys.
TEST_F(ProgramCompressorTest, DistortionSquareLawIsPreviewedProcessedAndItsPresetSaved) {
    constexpr UINT kCmdDistortion = 33867;
    std::vector<int16_t> preview;
    std::string caption, distortion;
    ASSERT_TRUE(RunMenuDialog(kCmdDistortion, [&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        TypeValue(dlg, kDiDistortionEdit, "-100");
        distortion = dlgtest::Text(dlg, kDiDistortionEdit);
        AnswerFileDialog("", "Square");
        dlgtest::Click(dlg, kDiSave);
        preview = CapturePreview(dlg, kDiPlay, 8);
        dlgtest::Png(dlg, "distortion_square.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Distortion");
    EXPECT_EQ(distortion, "-100");
    const float squared = float(kAmplitude) * kAmplitude / 32768.0f;
    ASSERT_GT(preview.size(), size_t(4 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()), squared, 3.0f) << "the square law heard";
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    for (size_t i = 0; i < size_t(kRangeStart); ++i) ASSERT_EQ(after[i], original_[i]) << i;
    EXPECT_NEAR(Peak(after, kRangeStart, kRangeEnd), squared, 3.0f);
    for (size_t i = kRangeStart; i < size_t(kRangeEnd); i += 97) {
        const float x = original_[i];
        ASSERT_NEAR(std::fabs(after[i]), std::trunc(x * x / 32768.0f), 1.5f) << i;
    }
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_);

    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string saved = std::string(folder) + "Square.dis";
    char text[64] = "";
    plat::IniGetString(saved.c_str(), "Dynamics", "Distortion", "", text, sizeof text);
    EXPECT_STREQ(text, "-100");
    plat::IniGetString(saved.c_str(), "Dynamics", "DistDB", "", text, sizeof text);
    EXPECT_STREQ(text, "-20");
    plat::IniGetString(saved.c_str(), "Dynamics", "Type", "<none>", text, sizeof text);
    EXPECT_STREQ(text, "<none>");
    plat::DeleteFile(saved.c_str());
}

// The preview's levels on the meters the dialogs' 30 ms timer draws: "In" the tone's level,
// "Out" the level of what the device played (its bar that high), the compressor's gain meter
// the gain between them; at rest once the preview stopped. The distortion has no gain meter.
TEST_F(ProgramCompressorTest, MetersShowTheLevelsOfThePreviewHeard) {
    constexpr UINT kCmdDistortion = 33867;
    struct Seen {
        apptest::DynamicsMeterReading playing, rest;
        std::vector<int16_t> played;
        bool gainMeter = false;
    };
    auto measure = [&](HWND dlg, int32_t play, Seen* seen) {
        seen->gainMeter = dynui::OpenDynamicsDialog() && dynui::OpenDynamicsDialog()->GainMeterPlaced();
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, play);
        for (int32_t b = 0; b < 8 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        seen->played.resize(bytes.size() / 2);
        std::memcpy(seen->played.data(), bytes.data(), seen->played.size() * 2);
        seen->playing = apptest::TickDynamicsMeters(dlg);
        dlgtest::Png(dlg, "dynamics_meters_playing.png");
        dlgtest::Click(dlg, play);
        apptest::DrainPlayback(kDeviceFrames, false);
        seen->rest = apptest::TickDynamicsMeters(dlg);
        dlgtest::Click(dlg, IDCANCEL);
    };
    Seen compressor, distortion;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
        ui::PumpPendingMessages();
        TypeValue(dlg, kCoThresholdEdit, "-12");
        measure(dlg, kCoPlay, &compressor);
    }));
    ASSERT_TRUE(RunMenuDialog(kCmdDistortion, [&](HWND dlg) {
        TypeValue(dlg, kDiDistortionEdit, "-100");
        measure(dlg, kDiPlay, &distortion);
    }));
    const float tone = 20.0f * std::log10(float(kAmplitude) / 32768.0f);
    for (const auto& [name, seen, gain] : {std::tuple{"compressor", &compressor, true}, std::tuple{"distortion", &distortion, false}}) {
        SCOPED_TRACE(name);
        const apptest::DynamicsMeterReading& r = seen->playing;
        ASSERT_TRUE(r.levelsOpen);
        ASSERT_GE(seen->played.size(), size_t(4 * kDeviceFrames));
        const float heard = apptest::HeardLevelDb(seen->played, 4 * kDeviceFrames);
        EXPECT_NEAR(r.shown.in, tone, 0.05f) << "\"In\": the tone";
        EXPECT_NEAR(r.shown.out, heard, 0.05f) << "\"Out\": what was heard";
        EXPECT_LT(heard, -10.0f) << "a green bar";
        EXPECT_EQ(r.outAtLevel, RGB(0, 255, 0)) << "the \"Out\" bar reaches the level heard";
        EXPECT_NE(r.outAbove, RGB(0, 255, 0)) << "and no higher";
        EXPECT_EQ(seen->gainMeter, gain);
        if (gain) {
            EXPECT_NEAR(r.shown.gain, heard - tone, 0.1f) << "the limiter's gain";
        }
        EXPECT_EQ(seen->rest.shown.in, -100.0f) << "at rest after the preview";
        EXPECT_EQ(seen->rest.shown.out, -100.0f);
        EXPECT_EQ(seen->rest.shown.gain, 0.0f);
    }
    EXPECT_NEAR(apptest::HeardLevelDb(distortion.played, 4 * kDeviceFrames),
                20.0f * std::log10(float(kAmplitude) * kAmplitude / 32768.0f / 32768.0f), 0.05f)
        << "the square law heard";
}

}  // namespace
