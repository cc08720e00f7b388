// Wait, progress and long-operation windows, driven like a user.
#include <gtest/gtest.h>

#include <string>

#include "app/settings/WaitWindows.h"
#include "core/ProgramState.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "AppTestEnv.h"
#include "support/TestPaths.h"

namespace {

// Drives the wait, abort and long-operation objects through their constructors and destructors and
// reads the outcome from control texts, window handles and program globals. The fixture sets
// AbortRequest, ContinueProcessing and the quiet flag to known values before each of its tests,
// because these globals outlive a test and a pressed abort button changes the first two. The
// long-operation test needs no window and stands outside the fixture.
class WaitWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::App();
        RegisterWaitDialogs();
        AbortRequest = 0;
        ContinueProcessing = 1;
        ProgramStateFlags &= ~kPsfQuiet;
    }
    static std::string Text(HWND dlg, int32_t id) {
        char buf[300];
        ui::GetDlgItemText(dlg, id, buf, sizeof buf);
        return buf;
    }
};

TEST_F(WaitWindowTest, PleaseWaitShowsItsTextUntilDestroyed) {
    HWND h = nullptr;
    {
        CPleaseWait wait("Reading the project");
        h = wait.Handle();
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(ui::IsWindowVisible(h));
        EXPECT_EQ(Text(h, kWaitTextId), "Reading the project");
    }
    // The object ended with the block, and its destructor must have destroyed the window that h
    // still names.
    EXPECT_FALSE(ui::IsWindow(h));
    CPleaseWait plain("");
    EXPECT_EQ(Text(plain.Handle(), kWaitTextId), "Please wait...");
}

TEST_F(WaitWindowTest, NothingIsShownInQuietMode) {
    ProgramStateFlags |= kPsfQuiet;
    CPleaseWait wait("x");
    CAbortWindow abort("y", true);
    EXPECT_EQ(wait.Handle(), nullptr);
    EXPECT_EQ(abort.Handle(), nullptr);
    EXPECT_EQ(RegisteredAbortWindow(), nullptr);
    // Both objects are still alive here, so their destructors run with the quiet flag already off
    // and with null handles.
    ProgramStateFlags &= ~kPsfQuiet;
}

TEST_F(WaitWindowTest, ProgressShowsPercentAndTheAbortButtonAsksToStop) {
    CAbortWindow w("Normalizing", true);
    HWND h = w.Handle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RegisteredAbortWindow(), &w);
    EXPECT_EQ(RegisteredAbortHandle(), h);
    EXPECT_EQ(Text(h, kWaitTextId), "Normalizing");
    EXPECT_EQ(Text(h, kProgressPercentId), "0 %");
    w.SetProgress(0.5f);
    EXPECT_EQ(Text(h, kProgressPercentId), "50 %");
    plat::CreateFolders(kortest::ArtifactsDir());
    ui::PumpPendingMessages();
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/progress_window.png").c_str(), h));
    // The percentage is cut, not rounded: 0.999 is 99.9 percent and must show as 99, not 100.
    w.SetProgress(0.999f);
    EXPECT_EQ(Text(h, kProgressPercentId), "99 %");

    // Each key goes down and up again on the button itself, since a button may act on either half
    // of a key press.
    for (UINT vk : {VK_ESCAPE, VK_RETURN, VK_SPACE}) {
        ui::test::SendKey(ui::GetDlgItem(h, kAbortButtonId), vk, true);
        ui::test::SendKey(ui::GetDlgItem(h, kAbortButtonId), vk, false);
        ui::PumpPendingMessages();
    }
    EXPECT_TRUE(ui::IsWindow(h));
    EXPECT_EQ(AbortRequest, 0) << "keys neither close the window nor press its button";

    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(h, kAbortButtonId)));
    ui::PumpPendingMessages();
    EXPECT_EQ(AbortRequest, 1);
    EXPECT_EQ(ContinueProcessing, 0);
    EXPECT_EQ(Text(h, kWaitTextId), "Action was aborted by the user !");
}

TEST_F(WaitWindowTest, ASecondProgressWindowIsNotMadeAndItsEndClearsTheRegistration) {
    CAbortWindow first("a", true);
    ASSERT_NE(first.Handle(), nullptr);
    {
        CAbortWindow second("b", true);
        EXPECT_EQ(second.Handle(), nullptr);
    }
    EXPECT_EQ(RegisteredAbortWindow(), nullptr);
    EXPECT_EQ(RegisteredAbortHandle(), nullptr);
    EXPECT_TRUE(ui::IsWindow(first.Handle())) << "the first window itself stays";
}

TEST_F(WaitWindowTest, SetTextShortensALongPathToTheTextWidth) {
    CAbortWindow w(nullptr, false);
    // The finished path has 189 characters: 10 for the start, 80 and 90 for the twenty folders, 9
    // for the file name. That fits the 300-byte buffer in Text, so a shorter result comes from
    // SetText and not from reading it back.
    std::string path = "/home/user";
    for (int i = 0; i < 20; ++i) path += "/folder" + std::to_string(i);
    path += "/take.wav";
    w.SetText(path.c_str());
    const std::string shown = Text(w.Handle(), kWaitTextId);
    EXPECT_LT(shown.size(), path.size());
    EXPECT_NE(shown.find("take.wav"), std::string::npos) << shown;
}

TEST(LongOperationTest, TheLastEnteredProjectCountsUntilAllHaveLeft) {
    // The test only compares these addresses. No project stands behind them, so nothing on the way
    // may follow the pointers.
    auto* a = reinterpret_cast<ProjektInfo*>(0x1000);
    auto* b = reinterpret_cast<ProjektInfo*>(0x2000);
    EXPECT_EQ(GetLongOperationProject(), nullptr);
    {
        CLongOperation outer(a);
        {
            CLongOperation inner(b);
            EXPECT_EQ(GetLongOperationProject(), b);
        }
        EXPECT_EQ(GetLongOperationProject(), b) << "leaving does not restore the outer project";
    }
    EXPECT_EQ(GetLongOperationProject(), nullptr);
    CLongOperation none(kLongOperationWithoutProject);
    EXPECT_EQ(GetLongOperationProject(), kLongOperationWithoutProject);
    FlagGuard g;
    EXPECT_EQ(g.m_Word, 1);
    g.Clear();
    EXPECT_EQ(g.m_Word, 0);
    g.Set();
    EXPECT_EQ(g.m_Word, 1);
}

}  // namespace
