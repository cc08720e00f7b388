// The skinned windows through the program's start-up: the mixer skin bitmaps are loaded, a
// skinned window is a tool window owned by the main frame and takes real clicks, the engine
// sees the mixer project only as a virtual project, and the exit frees the skin.
#include <gtest/gtest.h>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "controls/SkinFolders.h"
#include "core/ProjektInfo.h"
#include "core/services/MixerService.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"

namespace {

int g_changes = 0;
// Matches the control's change callback signature but ignores its arguments; the test needs only
// the number of calls.
void Changed(mixer::SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++g_changes; }

class ProgramSkinWindowTest : public apptest::ProgramFixture {};

TEST_F(ProgramSkinWindowTest, StartUpLoadsTheSkinAndASkinnedWindowOfTheMainFrameTakesClicks) {
    Start();
    for (int32_t id : {1, 2, 3, 4, 5, 6, 10}) EXPECT_NE(nullptr, mixer::SctrlFindBitmap(id)) << id;
    char folder[1024];
    controls::GetBitmapsFolder(folder, sizeof folder);
    EXPECT_STREQ(folder, mixer::MixerBitmapFolder());

    mixer::SctrlControl* root = mixer::SctrlAlloc(mixer::SctrlConsoleRoot);
    mixer::SctrlInitControl(root, mixer::SctrlConsoleRoot, 0, 0, 200, 100);
    root->rootStyle |= mixer::kSctrlRootCaption;
    // The button covers x 10 to 49 and y 10 to 29 of the root, so the click at (20, 20) further
    // down lands inside it.
    mixer::SctrlControl* button = mixer::SctrlCreateChild(root, mixer::SctrlButton, 10, 10, 40, 20);
    button->onChange = Changed;
    // The entry lives on the stack while the registry knows it, so its kind must be unregistered
    // before the test body returns.
    mixer::SkinWindowEntry entry;
    mixer::SkinWindowRegister(&entry, mixer::kSkinWindowConsole, root);
    HWND hwnd = mixer::CreateSkinnedWindow(root, 0, 0, "Console");
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(GetKorMainFrame()->Handle(), ui::GetParent(hwnd));
    EXPECT_TRUE(ui::GetWindowExStyle(hwnd) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(hwnd, entry.window);
    ui::ShowWindow(hwnd, SW_SHOWNORMAL);
    // Press and release together make one click: the state goes to 1 and the callback runs once,
    // not once per mouse message.
    ui::test::SendMouse(hwnd, ui::test::kLeftDown, 20, 20, 0);
    ui::test::SendMouse(hwnd, ui::test::kLeftUp, 20, 20, 0);
    EXPECT_EQ(1, button->buttonState);
    EXPECT_EQ(1, g_changes);
    // The window goes first, while its control tree still exists; the entry must then hold no
    // stale handle, and the tree is freed last.
    ui::DestroyWindow(hwnd);
    ui::PumpPendingMessages();
    EXPECT_EQ(nullptr, entry.window);
    mixer::SkinWindowUnregisterKind(mixer::kSkinWindowConsole);
    mixer::SctrlFree(root);

    ProjektInfo wave{};
    wave.pi_Kind = 1;
    // A non-null project of kind 1 is set, yet the engine's getter returns null; kind 2 below
    // comes back as the same pointer.
    mixer::SetMixerProject(&wave);
    EXPECT_EQ(nullptr, svc::mixer::GetMixerProject());
    ProjektInfo vip{};
    vip.pi_Kind = 2;
    mixer::SetMixerProject(&vip);
    EXPECT_EQ(&vip, svc::mixer::GetMixerProject());
    // Clears the pointer to the local project before it goes out of scope.
    mixer::SetMixerProject(nullptr);

    // Called in the test body so the lookup can follow it: bitmap 1 was found after start-up, so
    // null now shows the exit released it.
    app_->ExitInstance();
    EXPECT_EQ(nullptr, mixer::SctrlFindBitmap(1));
}

}  // namespace
