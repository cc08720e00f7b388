// The Range Editor and the value input driven like a user through the window layer: the marked
// range follows each edit that is left, clamped to the project, and Cancel puts it back; the
// value input returns the entered position, relative entries and clamps included. Pictures of
// both go to the artifacts folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "EditTestEnv.h"
#include "app/Startup.h"
#include "app/wiring/Wiring.h"
#include "controls/units/TimeUnits.h"
#include "core/RecordParts.h"
#include "ui/edit/ValueDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "DialogTestEnv.h"

using namespace ui;
using namespace edittest;

namespace {

using editdlg::Text;
using editdlg::Click;
using editdlg::Type;
using editdlg::Leave;
using editdlg::Picture;

// Keys typed into the focused window, character by character.
void Keys(HWND h, const char* text) {
    for (const char* p = text; *p; ++p) {
        const char s[2] = {*p, 0};
        const UINT vk = *p == '+' ? VK_OEM_PLUS : *p == '-' ? VK_OEM_MINUS : UINT(*p);
        const uint32_t mods = *p == '+' ? MK_SHIFT : 0;
        test::SendKey(h, vk, true, mods, s);
        test::SendKey(h, vk, false, mods);
        PumpPendingMessages();
    }
}

class ValueDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        RegisterProgramStrings();
        // Two seconds: one bar of 4/4 at 120 quarter notes per minute, a beat 22050 frames.
        pi_ = wavtest::MakeProject(folder_.path, "range.RAP", 16, 2, 1, 88200, true);
        ASSERT_NE(pi_, nullptr);
        pi_->pi_Tempo = 120.0, pi_->pi_TimeSigNum = 4, pi_->pi_TimeSigDen = 4, pi_->pi_TicksPerBeat = 384;
        pi_->pi_TimeUnit = kTuSamples;
        pi_->pi_RangeInfo.ri_Left = 22050, pi_->pi_RangeInfo.ri_Right = 66150;
        pi_->pi_RangeInfo.ri_StartChannel = 1, pi_->pi_RangeInfo.ri_EndChannel = 1;
        pi_->pi_RangeInfo.ri_Words[2] = 7;
    }
    void TearDown() override {
        test::OnNextModalDialog(nullptr);
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen_ = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    std::pair<int32_t, int32_t> Range() const { return {pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right}; }
    Folder folder_;
    ProjektInfo* pi_ = nullptr;
    bool seen_ = false;
};

TEST_F(ValueDialogTest, RangeEditorShowsEveryRowInFourUnits) {
    Next(
        [](HWND dlg) {
            struct Row {
                int32_t ids[4];
                const char* texts[4];
            };
            const Row rows[] = {
                {{kReStartSamplesId, kReStartMsId, kReStartSmpteId, kReStartBarId},
                 {"22.050", "500", "00:00:00:12", "001:02:000"}},
                // The length counts bars and beats from 0.
                {{kReLengthSamplesId, kReLengthMsId, kReLengthSmpteId, kReLengthBarId},
                 {"44.100", "1.000", "00:00:01:00", "000:02:000"}},
                {{kReEndSamplesId, kReEndMsId, kReEndSmpteId, kReEndBarId},
                 {"66.150", "1.500", "00:00:01:12", "001:04:000"}},
            };
            for (const Row& r : rows)
                for (int u = 0; u < 4; ++u) EXPECT_EQ(Text(dlg, r.ids[u]), r.texts[u]) << r.ids[u];
            Picture(dlg, "range_editor.png");
        },
        IDOK);
    RunRangeEditor(pi_);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(Range(), std::make_pair(22050, 66150));
}

TEST_F(ValueDialogTest, RangeFollowsEachEditClampedAndCancelPutsItBack) {
    const MarkedRange before = pi_->pi_RangeInfo;
    Next(
        [this](HWND dlg) {
            struct Step {
                int32_t id;
                const char* text;
                int32_t left, right;
            };
            const Step steps[] = {
                {kReStartSamplesId, "44100", 44100, 66150},
                {kReStartMsId, "5000", 88200, 88200},  // past the end: an empty range there
                {kReStartBarId, "001:01:000", 0, 88200},
                {kReStartSmpteId, "00:00:01:00", 44100, 88200},
                {kReEndSamplesId, "100", 44100, 44100},  // before the start: empty at the start
                {kReLengthMsId, "3000", 44100, 88200},   // past the end: up to the end
                {kReLengthBarId, "000:01:000", 44100, 66150},
                {kReEndMsId, "1750", 44100, 77175},
            };
            for (const Step& s : steps) {
                SCOPED_TRACE(s.text);
                const auto typedOver = Range();
                Type(dlg, s.id, s.text);
                EXPECT_EQ(Range(), typedOver) << "typing alone moves nothing";
                Leave(dlg, s.id);
                EXPECT_EQ(Range(), std::make_pair(s.left, s.right));
            }
            char length[kTimeTextSize];
            EXPECT_EQ(Text(dlg, kReLengthSamplesId), FormatSampleCount(length, 77175 - 44100));
            EXPECT_EQ(Text(dlg, kReEndSamplesId), "77.175");
            // Leaving every edit without typing changes nothing, rounding of the shown texts included.
            for (int32_t id : {kReStartSamplesId, kReStartMsId, kReStartSmpteId, kReStartBarId, kReLengthSamplesId,
                               kReLengthMsId, kReLengthSmpteId, kReLengthBarId, kReEndSamplesId, kReEndMsId,
                               kReEndSmpteId, kReEndBarId})
                Leave(dlg, id);
            EXPECT_EQ(Range(), std::make_pair(44100, 77175));
        },
        IDCANCEL);
    RunRangeEditor(pi_);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(std::memcmp(&pi_->pi_RangeInfo, &before, sizeof before), 0) << "the whole record comes back";
}

TEST_F(ValueDialogTest, OkKeepsTheRangeWithTheEditStillBeingTyped) {
    Next([](HWND dlg) { Type(dlg, kReEndSamplesId, "70000"); }, IDOK);
    RunRangeEditor(pi_);
    EXPECT_EQ(Range(), std::make_pair(22050, 70000));
}

TEST_F(ValueDialogTest, ValueInputReturnsTheEnteredPosition) {
    struct Case {
        const char* keys;
        int64_t maximum;
        int64_t value;
    };
    // Time code at 25 frames per second (one frame 1764 samples); digits enter from the right.
    const Case cases[] = {
        {"", -1, 44100},                  // OK alone: the value shown
        {"123", -1, 44100 + 23 * 1764},   // 00:00:01:23
        {"+1", -1, 44100 + 1764},         // relative to the shown value
        {"5000", -1, 88200},              // 00:00:50:00: a position stays in the project
        {"5000", 500000, 500000},         // a length up to the maximum given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CUniTimeInput dlg(44100, pi_, "Position:");
        dlg.m_Maximum = c.maximum;
        dlg.m_Unit = kTuSmpte25;
        Next(
            [&](HWND h) {
                EXPECT_EQ(Text(h, kViPromptId), "Position:");
                EXPECT_EQ(Text(h, kViEditId), "00:00:01:00");
                if (!*c.keys) Picture(h, "value_input.png");
                Keys(GetFocus(), c.keys);
            },
            IDOK);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_Value, c.value);
    }
}

TEST_F(ValueDialogTest, AskTimeValueTakesItsPromptFromTheStringsAndCancelKeepsTheValue) {
    int64_t value = 1234;
    Next(
        [](HWND h) {
            EXPECT_EQ(Text(h, kViPromptId), "Insert silence with length:");
            Keys(GetFocus(), "99");
        },
        IDCANCEL);
    EXPECT_EQ(AskTimeValue(pi_, &value, 1112, 1000000), 0);
    EXPECT_EQ(value, 1234);
}

}  // namespace
