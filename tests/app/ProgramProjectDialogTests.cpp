// The resampling quality, destructive effect and bar definitions dialogs in the running
// program, opened from their menu commands and driven like a user. Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/InfoDialogs.h"
#include "app/settings/ProgramSettings.h"
#include "controls/MessageBoxes.h"
#include "controls/units/TimeUnits.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"

namespace {

using namespace dlgtest;


class ProgramProjectDialogTest : public apptest::ProgramFixture {
protected:
    void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    }
    // Runs the command with fn answering its dialog; false when no dialog came.
    bool Run(UINT id, const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        Command(id);
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
};

TEST_F(ProgramProjectDialogTest, QualityDialogShowsAndStoresTheBits) {
    Start();
    // Stored flags -> shown indices (record, playback, objects) -> chosen -> stored on OK.
    struct Case {
        int32_t stored;
        int shown[3];
        int chosen[3];
        int32_t result;
    } cases[] = {
        {5, {1, 0, 1}, {1, 0, 1}, 5},
        {8, {0, 0, 0}, {0, 0, 0}, 0},  // "Very high" needs "High": bit 3 alone is "Normal" and goes
        {0xF, {2, 1, 1}, {2, 1, 1}, 0xF},
        {5 | 0x100, {1, 0, 1}, {2, 1, 0}, 0xB | 0x100},  // other bits stay
    };
    for (const Case& c : cases) {
        Settings.Resampling_HighQualityFlags = c.stored;
        ASSERT_TRUE(Run(kCmdResamplingQuality, [&](HWND dlg) {
            EXPECT_EQ(Selected(dlg, kQdRecord), c.shown[0]) << c.stored;
            EXPECT_EQ(Selected(dlg, kQdPlayback), c.shown[1]) << c.stored;
            EXPECT_EQ(Selected(dlg, kQdObjects), c.shown[2]) << c.stored;
            if (c.stored == 0xF) Png(dlg, "resampling_quality.png");
            Choose(dlg, kQdRecord, c.chosen[0]);
            Choose(dlg, kQdPlayback, c.chosen[1]);
            Choose(dlg, kQdObjects, c.chosen[2]);
            Click(dlg, IDOK);
        }));
        EXPECT_EQ(Settings.Resampling_HighQualityFlags, c.result) << c.stored;
    }
    Settings.Resampling_HighQualityFlags = 5;
    ASSERT_TRUE(Run(kCmdResamplingQuality, [&](HWND dlg) {
        Choose(dlg, kQdRecord, 2);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(Settings.Resampling_HighQualityFlags, 5);
}

TEST_F(ProgramProjectDialogTest, DestructiveOptionsFollowTheFileChoice) {
    Start();
    constexpr int32_t kFloat = 1 << 22, kExtended = 1 << 26, kFile = 1 << 20, kEach = 1 << 21;
    // Both boxes stored on, the choice "append": both off and disabled, OK stores them off.
    Settings.Flags5 = kFloat | kExtended | 0x1;
    Settings.EffectCrossfadeLen = 200;
    ASSERT_TRUE(Run(kCmdDestructiveOptions, [&](HWND dlg) {
        EXPECT_EQ(Selected(dlg, kDoFileHandling), 0);
        EXPECT_FALSE(Enabled(dlg, kDoFloat));
        EXPECT_FALSE(Checked(dlg, kDoFloat));
        EXPECT_FALSE(Enabled(dlg, kDoExtendedName));
        EXPECT_EQ(Text(dlg, kDoCrossfade), "200");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(Settings.Flags5, 0x1);

    // "A new FX file for each effect" shows both; going to "a FX file" drops the name box.
    Settings.Flags5 = kEach | kFloat | kExtended;
    ASSERT_TRUE(Run(kCmdDestructiveOptions, [&](HWND dlg) {
        EXPECT_EQ(Selected(dlg, kDoFileHandling), 2);
        EXPECT_TRUE(Checked(dlg, kDoFloat));
        EXPECT_TRUE(Checked(dlg, kDoExtendedName));
        Png(dlg, "destructive_effect_options.png");
        Choose(dlg, kDoFileHandling, 1);
        EXPECT_TRUE(Checked(dlg, kDoFloat));
        EXPECT_FALSE(Checked(dlg, kDoExtendedName));
        EXPECT_FALSE(Enabled(dlg, kDoExtendedName));
        // A length outside 1..10000 is refused and the dialog stays; 500 goes through.
        std::string message;
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Type(dlg, kDoCrossfade, "20000");
        Click(dlg, IDOK);
        EXPECT_NE(message.find("between 1 and 10000"), std::string::npos) << message;
        EXPECT_TRUE(ui::IsWindow(dlg));
        Type(dlg, kDoCrossfade, "500");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(Settings.Flags5, kFile | kFloat);
    EXPECT_EQ(Settings.EffectCrossfadeLen, 500);
}

TEST_F(ProgramProjectDialogTest, BarDefinitionsChangeTheProjectOnOkOnly) {
    Start();
    char name[64], folder[512];
    CKor4Doc* doc = apptest::NewRamProject(app_, "bars", dir_, name, folder, sizeof name);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    pi->pi_Tempo = 120.5;
    pi->pi_TimeSigNum = 3, pi->pi_TimeSigDen = 4, pi->pi_TicksPerBeat = 384;

    // OK unchanged keeps 120.5; a typed tempo and meter go in with the beat grid.
    ASSERT_TRUE(Run(kCmdBarDefinitions, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kBdBpm), "120.5");
        EXPECT_EQ(Text(dlg, kBdNumerator), "3");
        Png(dlg, "bar_definitions.png");
        Click(dlg, IDOK);
    }));
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 120.5);
    ASSERT_TRUE(Run(kCmdBarDefinitions, [&](HWND dlg) {
        Type(dlg, kBdBpm, "90");
        Type(dlg, kBdNumerator, "7");
        Type(dlg, kBdDenominator, "8");
        Type(dlg, kBdPpq, "960");
        Click(dlg, IDOK);
    }));
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 90.0);
    EXPECT_EQ(pi->pi_TimeSigNum, 7);
    EXPECT_EQ(pi->pi_TimeSigDen, 8);
    EXPECT_EQ(pi->pi_TicksPerBeat, 960);
    EXPECT_DOUBLE_EQ(pi->pi_SamplesPerBeat, pi->pi_Rate * 60.0 / 90.0);

    // Text that is no number, or a value the project cannot live with, keeps the dialog open
    // with the message; Cancel then changes nothing.
    struct Bad {
        int32_t id;
        const char* text;
    } bad[] = {{kBdNumerator, "x"}, {kBdNumerator, "100"}, {kBdDenominator, "0"}, {kBdBpm, "1"}, {kBdPpq, "-5"}};
    for (const Bad& b : bad) {
        std::string message;
        ASSERT_TRUE(Run(kCmdBarDefinitions, [&](HWND dlg) {
            ui::test::OnNextModalDialog([&](HWND box) {
                message = Text(box, controls::kBoxTextId);
                Click(box, IDOK);
            });
            Type(dlg, b.id, b.text);
            Click(dlg, IDOK);
            EXPECT_TRUE(ui::IsWindow(dlg)) << b.text;
            EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(dlg, b.id)) << b.text;
            Click(dlg, IDCANCEL);
        }));
        EXPECT_NE(message.find("Please enter"), std::string::npos) << b.text;
    }
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 90.0);
    EXPECT_EQ(pi->pi_TimeSigNum, 7);
}

// The about box, the memory survey and the system information show this program and this
// machine; the two switches of the first two are stored on OK.
TEST_F(ProgramProjectDialogTest, InformationWindowsShowTheProgramAndTheMachine) {
    Start();
    Settings.Flags2 = 0x800;
    ASSERT_TRUE(Run(kCmdAboutBox, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kAboutTitleId), "Koravant");
        EXPECT_FALSE(Checked(dlg, kAboutSplashId));
        Png(dlg, "about_box.png");
        Click(dlg, kAboutSplashId);
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(Settings.Flags2 & 0x800, 0);

    void* block = MyGlobalAlloc(100000, 13);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(Run(kCmdMemorySurvey, [&](HWND dlg) {
        char expected[64];
        EXPECT_EQ(Text(dlg, 215), FormatSampleCount64(expected, MemTypeCounter(13))) << "Temporär";
        EXPECT_GE(MemTypeCounter(13), 100000);
        EXPECT_GT(ui::SendDlgItemMessage(dlg, kInfoDrivesId, LB_GETCOUNT, 0, 0), 0);
        Png(dlg, "memory_survey.png");
        Click(dlg, IDOK);
    }));
    MyGlobalFree(block, 100000, 13);

    ASSERT_TRUE(Run(kCmdSystemInfo, [&](HWND dlg) {
        EXPECT_NE(Text(dlg, kInfoVersionId).find("Linux"), std::string::npos) << Text(dlg, kInfoVersionId);
        EXPECT_NE(Text(dlg, kInfoSystemMemoryId), "");
        EXPECT_GT(ui::SendDlgItemMessage(dlg, kInfoDrivesId, LB_GETCOUNT, 0, 0), 0);
        Png(dlg, "system_information.png");
        Click(dlg, IDOK);
    }));
}

}  // namespace
