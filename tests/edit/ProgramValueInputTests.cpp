// Insert Silence and the Range Editor in the running program: the commands reach the active
// wave project through the view's command route and ask through the value dialogs.
#include <gtest/gtest.h>

#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "ui/edit/ValueDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"
#include "view/MarkedRange.h"

namespace {

// Opens a stereo wave project in the running program, sends it commands that ask for a value, and
// checks the dialog's fields, the project's range and the samples. A test first queues a handler
// with Next and then calls Command, which returns once the dialog is closed; seen_ tells whether
// the dialog came up at all. The samples come from a ramp, so a block inserted at the wrong place
// shows up in the comparison.
int16_t Ramp(int i) { return int16_t((i % 3000) * 7 - 10000); }

// Null while Global is not set or when no ordinary project has the name; case is ignored.
ProjektInfo* Named(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// The buffer starts zeroed, so the result is a valid string even if nothing is written to it.
// Longer texts are cut to fit its 128 bytes.
std::string Text(HWND dlg, int32_t id) {
    char buf[128] = {};
    ui::GetWindowText(ui::GetDlgItem(dlg, id), buf, sizeof buf);
    return buf;
}

class ProgramValueInputTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    ProjektInfo* Open(int frames) {
        UseVirtualDevice();
        const std::string wav = dir_ + "song.wav";
        apptest::WriteStereoWav(wav, frames, Ramp);
        Start({wav});
        Pump();
        return Named("song.HDP");
    }
    // fn runs in the next dialog, then the button closes it.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        // Cleared here and set in the handler, so a flag left by an earlier dialog cannot pass for
        // this one. fn and button are captured by value because the handler runs after Next has
        // returned.
        seen_ = false;
        ui::test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            // Clicked whatever fn found: a failed ASSERT in fn leaves fn alone, so the dialog
            // still closes and Command can return.
            ui::test::ClickControl(ui::GetDlgItem(dlg, button));
        });
    }
    bool seen_ = false;
};

TEST_F(ProgramValueInputTest, InsertSilenceAsksItsLengthAndCancelInsertsNothing) {
    ProjektInfo* pi = Open(20000);
    ASSERT_NE(pi, nullptr);
    pi->pi_TimeUnit = kTuSamples;
    // The arguments after the project are the left and right edges, not a length: 1300 - 1000
    // gives the 300 offered below.
    SetMarkedRange(pi, 1000, 1300);
    const std::vector<float> original = wavtest::TrackValues(FirstTrack(pi));

    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kViPromptId), "Insert silence with length:");
            EXPECT_EQ(Text(dlg, kViEditId), "300") << "the marked range's length";
        },
        IDCANCEL);
    Command(32807);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(pi->pi_Length, 20000);

    // At 25 frames a second, 44100 / 25 = 1764 samples make one frame.
    pi->pi_TimeUnit = kTuSmpte25;  // one frame 1764 samples
    Next(
        [](HWND dlg) {
            for (const char* k : {"1", "0"}) {
                // The keys go to whichever control has the focus, so the edit field must have it
                // when the dialog opens. A digit's key code equals its character, hence
                // UINT(k[0]).
                ui::test::SendKey(ui::GetFocus(), UINT(k[0]), true, 0, k);
                ui::test::SendKey(ui::GetFocus(), UINT(k[0]), false, 0);
                ui::PumpPendingMessages();
            }
            EXPECT_EQ(Text(dlg, kViEditId), "00:00:00:10");
        },
        IDOK);
    Command(32807);
    EXPECT_TRUE(seen_);
    // The typed digits fill the field from the right, so 1 and 0 mean ten frames: 10 * 1764 =
    // 17640 samples.
    ASSERT_EQ(pi->pi_Length, 20000 + 17640);
    // TrackValues holds two values per frame, so frame 1000 begins at index 2000 and the silence
    // takes 2 * 17640 zeros. It goes in at the left edge, and the marked 300 frames are kept
    // behind it.
    std::vector<float> expected(original.begin(), original.begin() + 2000);
    expected.insert(expected.end(), 2 * 17640, 0.0f);
    expected.insert(expected.end(), original.begin() + 2000, original.end());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi)), expected);

    Command(32968);  // Undo
    EXPECT_EQ(pi->pi_Length, 20000);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi)), original);
}

TEST_F(ProgramValueInputTest, InsertSilenceAtACursorOffersOneSecond) {
    ProjektInfo* pi = Open(5000);
    ASSERT_NE(pi, nullptr);
    pi->pi_TimeUnit = kTuSamples;
    // A right edge of 0 makes this a cursor at 4000 with no length to offer.
    SetMarkedRange(pi, 4000, 0);
    // The dot groups thousands: 44100 samples, one second at the file's rate.
    Next([](HWND dlg) { EXPECT_EQ(Text(dlg, kViEditId), "44.100"); }, IDOK);
    Command(32807);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(pi->pi_Length, 5000 + 44100);
}

TEST_F(ProgramValueInputTest, RangeEditorMovesTheRangeLiveAndCancelPutsItBack) {
    ProjektInfo* pi = Open(20000);
    ASSERT_NE(pi, nullptr);
    SetMarkedRange(pi, 1000, 3000);
    Next(
        [pi](HWND dlg) {
            EXPECT_EQ(Text(dlg, kReLengthSamplesId), "2.000");
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, kReStartSamplesId), "2500"));
            // Typing alone is not enough here: the test sends the focus-loss notification itself
            // so that the dialog takes over the new value.
            ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(uint32_t(kReStartSamplesId), EN_KILLFOCUS),
                            reinterpret_cast<LPARAM>(ui::GetDlgItem(dlg, kReStartSamplesId)));
            // Checked while the dialog is still open. Just the left edge moves, so the range is
            // now 500 long.
            EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 2500);
            EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 3000);
        },
        IDCANCEL);
    Command(32937);
    EXPECT_TRUE(seen_);
    // Cancel has to restore the edge that was already changed in the project.
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 3000);
}

}  // namespace
