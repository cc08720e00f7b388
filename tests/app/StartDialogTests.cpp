// The start dialog: tips read line by line with their position kept, the show-at-start
// setting written only by the buttons that confirm, and the missing tips file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/frame/StartDialog.h"
#include "app/Startup.h"
#include "controls/services/AppService.h"
#include "controls/services/RecordUiService.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"

using apptest::AppFixture;

namespace {

void Press(HWND button) {
    if (ui::test::ClickControl(button)) return;
    ui::test::SendMouse(button, ui::test::kLeftDown, 5, 5, 0);
    ui::test::SendMouse(button, ui::test::kLeftUp, 5, 5, 0);
}

std::string Tip(HWND dlg) {
    char buf[1200] = {};
    ui::GetDlgItemText(dlg, kTipText, buf, sizeof buf);
    return buf;
}

class StartDialogTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        InstallAppWindowHooks();
        // The tutorial project where the program looks for it, beside the test program. It
        // stays: the cases run in parallel processes that all see it.
        const std::string tutorial = plat::ProgramFolder() + "Audio/tutorial/";
        plat::CreateFolders(tutorial.c_str());
        if (!plat::FileExists((tutorial + kTutorialProject).c_str())) apptest::WriteAll(tutorial + kTutorialProject, "");
        app_->m_Args = {"-e"};  // nothing opens, no start dialog
        // The default settings' new project with its record dialog is the start-up's business.
        svc::recordui::Patch().CreateVipForRecording = [](int32_t) {};
        ASSERT_TRUE(app_->InitInstance());
        tips_ = dir_ + "tips.txt";
        SetTipsFilePath(tips_.c_str());
        apptest::WriteAll(tips_, "; comment\nFirst tip\n\n  indented is skipped\nSecond tip\n");
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        SetTipsFilePath(nullptr);
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
        std::filesystem::remove_all(dir_);
    }
    int32_t StartUp() { return app_->IniGetInt("Tip", "StartUp", -1); }
    std::string tips_;
};

TEST_F(StartDialogTest, TipsFollowTheFileSkippingCommentsAndBlankLines) {
    std::vector<std::string> seen;
    ui::test::OnNextModalDialog([&seen](HWND dlg) {
        seen.push_back(Tip(dlg));
        Press(ui::GetDlgItem(dlg, kTipPreviousArrow));  // "<<" on the first tip keeps it
        seen.push_back(Tip(dlg));
        Press(ui::GetDlgItem(dlg, kTipNextArrow));
        seen.push_back(Tip(dlg));
        Press(ui::GetDlgItem(dlg, kTipNext));  // wraps to the first
        seen.push_back(Tip(dlg));
        Press(ui::GetDlgItem(dlg, kTipPreviousArrow));
        seen.push_back(Tip(dlg));
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    int32_t choice = -1;
    EXPECT_EQ(ShowStartDialog(&choice), 1);
    EXPECT_EQ(choice, kChoiceNone);
    const std::vector<std::string> want = {"First tip\n", "First tip\n", "Second tip\n", "First tip\n",
                                           "First tip\n"};
    EXPECT_EQ(seen, want);
    // The next dialog starts with the tip after the one shown last.
    std::string next;
    ui::test::OnNextModalDialog([&next](HWND dlg) {
        next = Tip(dlg);
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    ShowStartDialog(nullptr);
    EXPECT_EQ(next, "Second tip\n");
}

TEST_F(StartDialogTest, OnlyConfirmingButtonsStoreTheStartSetting) {
    struct Case {
        int32_t button;
        int32_t choice;
        int32_t startUp;  // -1: not written
    } cases[] = {
        {kTipTutorialProject, kChoiceTutorialProject, -1},
        {kTipEmptyAndRecord, kChoiceEmptyAndRecord, -1},
        {IDOK, kChoiceNone, 1},
    };
    for (const Case& c : cases) {
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", nullptr);
        bool reverted = false;
        ui::test::OnNextModalDialog([&c, &reverted](HWND dlg) {
            Press(ui::GetDlgItem(dlg, kTipShowAtStart));  // off
            if (c.button == IDOK) {
                // ">>" refreshes the controls from the members: the box is on again.
                Press(ui::GetDlgItem(dlg, kTipNextArrow));
                reverted = ui::IsDlgButtonChecked(dlg, kTipShowAtStart) == BST_CHECKED;
                Press(ui::GetDlgItem(dlg, kTipShowAtStart));
            }
            Press(ui::GetDlgItem(dlg, c.button));
        });
        int32_t choice = -1;
        EXPECT_EQ(ShowStartDialog(&choice), 1) << c.button;
        EXPECT_EQ(choice, c.choice) << c.button;
        EXPECT_EQ(StartUp(), c.startUp) << c.button;
        if (c.button == IDOK) {
            EXPECT_TRUE(reverted);
        }
    }
    // Switched off: nothing shows, yet one tip is read and its position stored each time.
    const int32_t before = app_->IniGetInt("Tip", "FilePos", -1);
    bool shown = false;
    ui::test::OnNextModalDialog([&shown](HWND) { shown = true; });
    EXPECT_EQ(ShowStartDialog(nullptr), 0);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(shown);
    EXPECT_NE(app_->IniGetInt("Tip", "FilePos", -1), before);
}

TEST_F(StartDialogTest, WithoutTipsFileTheDialogSaysSoAndCannotAdvance) {
    std::filesystem::remove(tips_);
    std::string text;
    bool nextEnabled = true;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        text = Tip(dlg);
        nextEnabled = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kTipNext));
        Press(ui::GetDlgItem(dlg, kTipNextArrow));
        EXPECT_EQ(Tip(dlg), text);
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    ShowStartDialog(nullptr);
    EXPECT_EQ(text, "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(nextEnabled);
    EXPECT_EQ(app_->IniGetInt("Tip", "FilePos", -1), -1) << "no position without a file";
}


// A static's letter in the running program's start dialog: Alt+P reaches the recent projects'
// list that " Recent &projects:" names, though the main frame's keys hold Alt+P.
TEST_F(StartDialogTest, RecentProjectsLetterReachesTheList) {
    ASSERT_TRUE(GetKorMainFrame() && GetKorMainFrame()->HasKey('P', ui::FALT));
    bool took = false, reached = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::SetFocus(ui::GetDlgItem(dlg, IDOK));
        took = ui::test::SendShortcutKey(dlg, 'P', ui::test::kAltKey, "p");
        reached = ui::GetFocus() == ui::GetDlgItem(dlg, kTipRecentList);
        Press(ui::GetDlgItem(dlg, IDOK));
    });
    ShowStartDialog(nullptr);
    EXPECT_TRUE(took);
    EXPECT_TRUE(reached);
}

}  // namespace
