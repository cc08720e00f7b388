// "Echo / Delay / Reverb" in the running program on a WAV range: the echo typed and heard in
// the preview on the stepped device, OK's processing with its one undo step, the feedback
// bounded, the presets with the entry from another folder. Pictures are kept.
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
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "edit/EchoProcess.h"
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
#include "ui/edit/EchoDialogs.h"
#include "view/TrackView.h"

namespace {

constexpr UINT kCmdEcho = 32919;
constexpr int32_t kClick = 12000, kClickLevel = 16000;
// 100 ms: a line of trunc(44100 x 100 x 2 x 0.001) = 8820 samples, heard (8820 - 2) / 2 frames on.
constexpr int32_t kEchoFrames = 4409;

// Frames whose value is not silence.
template <class T>
std::vector<std::pair<int32_t, int32_t>> Taps(const std::vector<T>& v) {
    std::vector<std::pair<int32_t, int32_t>> taps;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::lround(double(v[i])) != 0) taps.push_back({int32_t(i), int32_t(std::lround(double(v[i])))});
    return taps;
}

// Silence but for one click.
class ProgramEchoTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramEchoTest()
        : ProgramRangeEffectFixture("click.wav", [](int32_t i) { return int16_t(i == kClick ? kClickLevel : 0); }) {}
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialog(kCmdEcho, fn); }
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, kEcPlay); }
    // The "1 Delay" echo of 100 ms at 50 %, wet and dry full.
    static void TypeSingleEcho(HWND dlg) {
        dlgtest::Click(dlg, kEcModeButtons[0]);
        TypeValue(dlg, kEcDelayEdit, "100");
        TypeValue(dlg, kEcFeedbackEdit, "50");
        TypeValue(dlg, kEcWetEdit, "100");
        TypeValue(dlg, kEcDryEdit, "100");
    }
};

// The click and its echo 4409 frames on at half its level: heard in the preview, written over
// the range by OK (one undo step), and taken back by Ctrl+Z.
TEST_F(ProgramEchoTest, TypedEchoIsPreviewedProcessedOverTheRangeAndUndone) {
    EXPECT_FALSE(UndoEnabled());
    std::vector<int16_t> preview;
    std::string caption, bpm;
    bool bypassShown = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        bypassShown = dlgtest::Visible(dlg, kEcBypass);
        TypeSingleEcho(dlg);
        bpm = dlgtest::Text(dlg, kEcBpmEdit);
        preview = CapturePreview(dlg, kEcPlay, 12);
        dlgtest::Png(dlg, "echo_single_100ms.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Echo / Delay / Reverb - destructive");
    EXPECT_FALSE(bypassShown) << "no Bypass offline";
    EXPECT_EQ(bpm, "600.00");
    const auto heard = Taps(preview);
    ASSERT_EQ(heard.size(), 2u) << "the click and one echo";
    EXPECT_EQ(heard[0].second, kClickLevel);
    EXPECT_EQ(heard[1].first - heard[0].first, kEchoFrames);
    EXPECT_NEAR(heard[1].second, kClickLevel / 2, 1);

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    const auto written = Taps(after);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::make_pair(kClick, kClickLevel));
    EXPECT_EQ(written[1].first, kClick + kEchoFrames);
    EXPECT_NEAR(written[1].second, kClickLevel / 2, 1);
    EXPECT_TRUE(UndoEnabled());

    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// "Extended options..." opens the destructive effects' options over the echo dialog; the
// mixer hosts do not show it.
TEST_F(ProgramEchoTest, ExtendedOptionsOpenTheDestructiveEffectOptions) {
    std::string inner;
    bool shown = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        shown = ui::IsWindowVisible(ui::GetDlgItem(dlg, kEcExtended)) &&
                ui::IsWindowEnabled(ui::GetDlgItem(dlg, kEcExtended));
        ui::test::OnNextModalDialog([&](HWND options) {
            inner = dlgtest::Caption(options);
            dlgtest::Click(options, IDCANCEL);
        });
        dlgtest::Click(dlg, kEcExtended);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(inner, "Destructive effect calculation");
}

// Feedback typed past 100 % stops at 100; the link moves dry with wet; a preset saved in the
// folder comes back from the list, one from elsewhere shows as such and cannot be deleted;
// Cancel processes nothing.
TEST_F(ProgramEchoTest, BoundsLinkAndPresetsAndCancelKeepsTheSamples) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string outside = dir_ + "old.ech";
    plat::IniWriteString(outside.c_str(), "ECHO", "Delay", "700");
    plat::IniWriteString(outside.c_str(), "ECHO", "Feedback", "3");
    plat::IniWriteString(outside.c_str(), "ECHO", "Decay", "60");
    std::string feedback, linkedDry, fromList, oldMode, oldWet, oldDry, shownEntry, hallTime;
    bool deleteEnabled = true, hallDamping = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Click(dlg, kEcModeButtons[1]);
        TypeValue(dlg, kEcFeedbackEdit, "200");
        feedback = dlgtest::Text(dlg, kEcFeedbackEdit);
        dlgtest::Click(dlg, kEcLink);
        TypeValue(dlg, kEcWetEdit, "70");
        linkedDry = dlgtest::Text(dlg, kEcDryEdit);
        dlgtest::Click(dlg, kEcLink);
        AnswerFileDialog("", "Slap");
        dlgtest::Click(dlg, kEcSave);
        TypeValue(dlg, kEcWetEdit, "10");
        AnswerFileDialog("", "Dull");
        dlgtest::Click(dlg, kEcSave);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kEcPresets);
        const auto it = std::find(items.begin(), items.end(), "Slap");
        ASSERT_NE(it, items.end());
        dlgtest::Choose(dlg, kEcPresets, int(it - items.begin()));
        fromList = dlgtest::Text(dlg, kEcWetEdit);

        AnswerFileDialog(dir_.substr(0, dir_.size() - 1), "old.ech");
        dlgtest::Click(dlg, kEcLoad);
        oldMode = dlgtest::Checked(dlg, kEcModeButtons[1]) ? "Feedback" : "other";
        oldWet = dlgtest::Text(dlg, kEcWetEdit);
        oldDry = dlgtest::Text(dlg, kEcDryEdit);
        const int sel = dlgtest::Selected(dlg, kEcPresets);
        shownEntry = sel >= 0 ? dlgtest::ComboItems(dlg, kEcPresets)[size_t(sel)] : "";
        deleteEnabled = dlgtest::Enabled(dlg, kEcDelete);

        dlgtest::Click(dlg, kEcModeButtons[4]);
        TypeValue(dlg, kEcDelayEdit, "3000");
        hallTime = dlgtest::Text(dlg, kEcReverbTimeEdit);
        hallDamping = dlgtest::Enabled(dlg, kEcDampingEdit);
        dlgtest::Png(dlg, "echo_hall.png");
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(feedback, "100") << "feedback at most 100 %";
    EXPECT_EQ(linkedDry, "30");
    EXPECT_EQ(fromList, "70");
    char text[64] = "";
    plat::IniGetString((std::string(folder) + "Slap.ech").c_str(), "ECHO", "Decay", "", text, sizeof text);
    EXPECT_STREQ(text, "100");
    EXPECT_EQ(oldMode, "Feedback") << "an older track-delay preset reads as a feedback echo";
    EXPECT_EQ(oldWet, "100");
    EXPECT_EQ(oldDry, "0");
    EXPECT_EQ(shownEntry, "Preset from another directory  (not from \"eff\" directory)");
    EXPECT_FALSE(deleteEnabled);
    EXPECT_EQ(hallTime, "3000");
    EXPECT_TRUE(hallDamping);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    EXPECT_FALSE(UndoEnabled());
    plat::DeleteFile((std::string(folder) + "Slap.ech").c_str());
    plat::DeleteFile((std::string(folder) + "Dull.ech").c_str());
}

}  // namespace
