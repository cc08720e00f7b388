// The processing commands in the running program: given to the main frame, they reach the
// active wave project through the view's command route, write its file and undo.
#include <gtest/gtest.h>

#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/settings/Settings.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"

namespace {

// Runs two processing commands, halving and fading, inside the started program and checks the
// samples they leave. Each test writes a stereo wave, starts the program on it, finds its project
// by name and copies the track values before sending a command. Undo must then bring back exactly
// that copy. The ramp spans -10000 to 10993, so halving also meets odd negative values.
int16_t Ramp(int i) { return int16_t((i % 3000) * 7 - 10000); }

// Ignores case, skips projects with a nonzero special kind, and gives null when there is no global
// state or no match, so callers must assert before use.
ProjektInfo* Named(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

class ProgramProcessTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        // SendMessage returns only after the frame has handled the command, including any modal
        // dialog it ran; Pump then handles messages left in the queue.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
};

TEST_F(ProgramProcessTest, HalveAmplitudeWritesTheFileAndUndoes) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 20000, Ramp);
    Start({wav});
    Pump();
    ProjektInfo* pi = Named("song.HDP");
    ASSERT_NE(pi, nullptr);
    const std::vector<float> original = wavtest::TrackValues(FirstTrack(pi));

    Command(32868);  // Amplitude / 2
    std::vector<float> halved = original;
    // The shift rounds down where a division would round toward zero: -9993 becomes -4997, not
    // -4996.
    for (float& v : halved) v = float(int32_t(v) >> 1);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi)), halved);
    const wavtest::SndfileView file = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.ints.size(), halved.size());
    // libsndfile's int reads put 16-bit samples in the upper half of 32 bits, hence the shift by
    // 16.
    for (size_t i = 0; i < halved.size(); ++i) ASSERT_EQ(file.ints[i] >> 16, int32_t(halved[i])) << "on disk, " << i;

    Command(32968);  // Undo
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi)), original);
}

TEST_F(ProgramProcessTest, FadeOpensItsDialogAndKeepsTheLevels) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 10000, [](int) { return int16_t(8000); });
    Start({wav});
    Pump();
    ProjektInfo* pi = Named("song.HDP");
    ASSERT_NE(pi, nullptr);
    const std::vector<float> original = wavtest::TrackValues(FirstTrack(pi));
    bool seen = false;
    // Must be registered before the command is sent, because Command does not return until the
    // dialog closes.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        ui::test::ClickControl(ui::GetDlgItem(dlg, kFdFadeOutId));
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Command(32872);  // Fade In/Out
    ASSERT_TRUE(seen) << "the program wires the fade dialog";
    const std::vector<float> v = wavtest::TrackValues(FirstTrack(pi));
    // The right channel holds 8000 throughout.
    EXPECT_NEAR(v[1], 8000, 2) << "100 % is just below unity";
    // Values are interleaved left, right: index 10001 is the right sample of frame 5000 out of
    // 10000.
    EXPECT_NEAR(v[10001], 4000, 2) << "half way down";
    EXPECT_LT(std::abs(v[v.size() - 1]), 10);
    // The default of -1 makes a missing setting fail the check.
    EXPECT_EQ(GetProgramSettingValue("Factors", "FadeStartFaktor", -1), 100) << "kept for the exit";
    EXPECT_EQ(GetProgramSettingValue("Factors", "FadeEndFaktor", -1), 0);
    Command(32968);  // Undo
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi)), original);
}

}  // namespace
