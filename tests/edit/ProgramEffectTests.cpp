// The Effects menu in the running program: a WAV opened through the start-up, items chosen
// from the menu bar reach the effect dispatcher; an item without a handler is disabled and,
// sent anyway, says so in a message box; "Remove DC Offset..." measures in its dialog and takes
// the offsets off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/MessageBoxes.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/TestDialog.h"
#include "support/WaitUntil.h"

namespace {

// The left channel 1000 above the right one, both under 8000.
int16_t Right(int i) { return int16_t((i * 7) % 7000 - 3500); }

// Reads si_Size samples in order from position 0, so stereo data comes out interleaved: even
// indexes hold the left channel, odd ones the right. If no sample pointer can be created, the
// result is empty.
std::vector<float> Values(SampleInfo* si) {
    std::vector<float> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

constexpr UINT kNormalize = 32873, kQuickNormalize = 33266, kSwitchChannels = 33257, kNoiseReductionOld = 33241,
               kEditCopy = 33964, kRemoveDc = 33197;

class ProgramEffectTest : public apptest::ProgramFixture {
protected:
    // The WAV has to be on disk before Start, which gets its path as a command-line argument. The
    // check for exactly one document stands before front(), which needs a non-empty list.
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
        const std::string wav = dir_ + "take.wav";
        apptest::WriteStereoWav(wav, 20000, Right);
        Start({wav});
        CKorMultiDocTemplate* t = GetProjectTemplate();
        ASSERT_TRUE(t && t->GetDocuments().size() == 1);
        pi_ = static_cast<CKor4Doc*>(t->GetDocuments().front())->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        Pump();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // An item that is not found records a failure with its id and also returns false, so an
    // EXPECT_FALSE on a missing item still fails the test.
    static bool Enabled(UINT id) {
        bool enabled = false, checked = false;
        std::string text;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), id, &enabled, &checked, &text)) << id;
        return enabled;
    }
    ProjektInfo* pi_ = nullptr;
};

TEST_F(ProgramEffectTest, EffectsMenuRunsTheDispatcher) {
    EXPECT_TRUE(Enabled(kNormalize));
    EXPECT_TRUE(Enabled(kSwitchChannels));
    EXPECT_FALSE(Enabled(kNoiseReductionOld)) << "no handler in this version";
    EXPECT_FALSE(Enabled(kEditCopy)) << "only for a virtual project's object";

    SampleInfo* si = FirstTrack(pi_);
    const std::vector<float> before = Values(si);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kSwitchChannels));
    Pump();
    const std::vector<float> swapped = Values(si);
    ASSERT_EQ(before.size(), swapped.size());
    // Each sample is compared with its neighbour in the same frame: frame 0 goes in as -2500,
    // -3500 and has to come out as -3500, -2500.
    for (size_t i = 0; i + 1 < before.size(); i += 2) {
        ASSERT_EQ(before[i], swapped[i + 1]) << i;
        ASSERT_EQ(before[i + 1], swapped[i]) << i;
    }
    EXPECT_EQ(1, pi_->pi_WaveUndoCount);
    // The test sets no range itself, so these bounds come from the program.
    EXPECT_EQ(0, pi_->pi_RangeInfo.ri_Left);
    EXPECT_EQ(pi_->pi_Length, pi_->pi_RangeInfo.ri_Right) << "the whole project, marked";

    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kQuickNormalize));
    Pump();
    // The samples are on the 16-bit scale. The loudest one written is 4493 (6993 - 3500 + 1000, on
    // the left), so a peak of 32767 shows that the level was raised.
    float peak = 0;
    for (float v : Values(si)) peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(32767.0f, peak);

    std::string shown;
    // The handler is installed before the command, because SendMessage returns only after the
    // modal box has closed. OK is posted rather than sent, so the handler finishes before the box
    // acts on it.
    ui::test::OnNextModalDialog([&shown](HWND box) {
        char text[200] = {};
        ui::GetWindowText(ui::GetDlgItem(box, controls::kBoxTextId), text, sizeof text);
        shown = text;
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kNoiseReductionOld, 0), 0);
    Pump();
    EXPECT_EQ("Noise Reduction is not available in this version.", shown);
}

// The left channel's mean is 996.5, the right's -3.5: both lie above the -90 dB threshold.
TEST_F(ProgramEffectTest, RemoveDcOffsetOpensItsDialogAndProcesses) {
    bool measured = false;
    ui::test::OnNextModalDialog([&measured](HWND dlg) {
        // The wait pumps messages so that the dialog can go on working, and ends once the left
        // offset field has text. If the wait gives up, OK is still sent so that the dialog closes,
        // and the check of measured fails afterwards.
        measured = kortest::WaitUntil(
            [&] {
                char text[64] = {};
                ui::GetWindowText(ui::GetDlgItem(dlg, kDcLeftId), text, sizeof text);
                return text[0] != 0;
            },
            [] { ui::PumpPendingMessages(); });
        ui::SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kRemoveDc));
    Pump();
    EXPECT_TRUE(measured);
    const std::vector<float> after = Values(FirstTrack(pi_));
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < after.size(); i += 2) left += after[i], right += after[i + 1];
    // 20000 frames are twenty whole periods of the 1000-frame ramp, so no partial period shifts
    // the means. The right channel's original mean of -3.5 would miss the 0.5 tolerance, so both
    // channels must have been corrected.
    EXPECT_NEAR(left / 20000, 0, 0.5);
    EXPECT_NEAR(right / 20000, 0, 0.5);
    EXPECT_EQ(1, pi_->pi_WaveUndoCount);
}

} // namespace
