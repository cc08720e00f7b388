// Workspaces in the running program: made, renamed, switched and deleted through the menu
// commands and the workspace bar with real keys and mouse; bars and buttons follow the
// workspace, the frame paints nothing half-switched, wave and virtual projects pick their
// workspaces, and everything is back after a restart. The customise dialog edits a bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "app/frame/ToolBars.h"
#include "app/frame/Workspaces.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/ToolBarCustomize.h"
#include "view/TrackView.h"

namespace {

constexpr UINT kCmdNew = 33812, kCmdRename = 33824, kCmdDelete = 33813;
constexpr int32_t kNameEdit = 101;

// Tests act as a user would, through menu commands, dialogs and the workspace bar, and then
// compare three places: the workspace list in memory, what the combo shows, and the buttons and
// bars on the frame. Restart ends and starts the program on the same directory, so state seen
// after it must have been stored there.
class ProgramWorkspaceTest : public apptest::ProgramFixture {
protected:
    std::string Tb() const { return dir_ + "korstudio_TB.ini"; }
    // The frame, combo and main bar are looked up at each call. Restart makes new ones, so a
    // window handle or pointer kept from before must not be used after it.
    CMainFrame* Frame() { return GetKorMainFrame(); }
    HWND Combo() { return Frame()->WorkspaceBar()->Combo(); }
    CUniToolBar* MainBar() { return Frame()->ToolBar(0); }
    // ExitInstance comes first so that the running program can store its workspaces and bars
    // before Start reads them. Start gets no file here, so no project is opened.
    void Restart() {
        app_->ExitInstance();
        Start();
    }
    // Runs the frame command with fn answering its dialog; false when none came.
    bool Run(UINT command, const std::function<void(HWND)>& fn) { return apptest::RunWithDialog(command, fn); }
    // The name typed into the name dialog and taken with the Enter key.
    std::function<void(HWND)> Name(const char* text) {
        // The returned function keeps the pointer, not a copy of the text, and runs later when the
        // dialog comes up. The text must live until then, as the string literals passed here do.
        return [text](HWND dlg) {
            dlgtest::Type(dlg, kNameEdit, text);
            HWND edit = ui::GetDlgItem(dlg, kNameEdit);
            ui::test::SendKey(edit, VK_RETURN, true, 0, "\r");
            ui::test::SendKey(edit, VK_RETURN, false);
        };
    }
    std::vector<std::string> ComboItems() {
        std::vector<std::string> items;
        const int n = int(ui::SendMessage(Combo(), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // CB_GETLBTEXT is not told the buffer's size, so a workspace name may have at most 127
            // characters and its closing zero.
            char text[128] = {};
            ui::SendMessage(Combo(), CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }
    std::string ComboSelection() {
        // CB_GETCURSEL gives -1 when nothing is selected, and the result is then an empty string
        // instead of an access outside the list.
        const int sel = int(ui::SendMessage(Combo(), CB_GETCURSEL, 0, 0));
        const std::vector<std::string> items = ComboItems();
        return sel >= 0 && size_t(sel) < items.size() ? items[size_t(sel)] : std::string();
    }
    // The user's choice in the workspace bar.
    void Choose(const std::string& name) {
        const std::vector<std::string> items = ComboItems();
        const auto it = std::find(items.begin(), items.end(), name);
        // An ASSERT in a helper leaves the helper only. The calling test goes on after a missing
        // name, with the failure recorded.
        ASSERT_NE(it, items.end()) << name;
        ASSERT_TRUE(ui::test::SelectItem(Combo(), int(it - items.begin())));
        ui::PumpPendingMessages();
    }
    bool MenuEnabled(UINT id) {
        bool enabled = false, checked = false;
        std::string text;
        // The state comes from the menu bar as it stands for the user. An id that is not in the
        // menu fails the check here, so a false result alone does not pass for a disabled item.
        EXPECT_TRUE(ui::test::GetMenuBarItemState(Frame()->Handle(), id, &enabled, &checked, &text)) << id;
        return enabled;
    }
    bool BarShown(UINT id) { return ui::IsWindowVisible(Frame()->FindBar(id)->Handle()); }
    struct Snapshot {
        std::vector<std::tuple<int32_t, uint32_t, std::string>> list;
        int32_t active = 0;
        std::vector<UINT> buttons;
        bool mouseBar = false;
        // Compares member by member, so the workspaces must agree in order as well as in id, flags
        // and name. The combo is not part of it and needs its own check.
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take() {
        Snapshot s;
        for (const WorkspaceEntry& e : Workspaces().entries) s.list.emplace_back(e.id, e.flags, e.name);
        s.active = Workspaces().active;
        s.buttons = MainBar()->Commands();
        s.mouseBar = BarShown(kBarMouseMode);
        return s;
    }
};

TEST_F(ProgramWorkspaceTest, MadeSwitchedRenamedAndDeletedAllBackAfterARestart) {
    Start();
    // A fresh start: the one fixed workspace, which can be renamed but not deleted.
    EXPECT_EQ(ComboItems(), std::vector<std::string>{"Power User"});
    EXPECT_EQ(ComboSelection(), "Power User");
    EXPECT_TRUE(MenuEnabled(kCmdRename));
    EXPECT_FALSE(MenuEnabled(kCmdDelete));
    const std::vector<UINT> defaults = MainBar()->Commands();
    ASSERT_EQ(defaults, ToolBarResourceButtons(2));

    // A new workspace takes over what is on screen, then gets its own buttons and bars.
    ASSERT_TRUE(Run(kCmdNew, Name("Mixing")));
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Power User", "Mixing"}));
    EXPECT_EQ(ComboSelection(), "Mixing");
    // Making a workspace also activates it, so its id can be read from active. The id, not the
    // position in the list, is what later switches are checked against.
    const int32_t mixing = Workspaces().active;
    EXPECT_EQ(mixing, 1);
    EXPECT_EQ(FindWorkspace(mixing)->flags, uint32_t(kWsVip)) << "made without a project: a VIP workspace";
    EXPECT_TRUE(MenuEnabled(kCmdDelete));
    std::vector<UINT> mine = defaults;
    // The range is half-open: entries 1 and 2 go and entry 3 moves up to 1. This is the result
    // expected from the dialog below.
    mine.erase(mine.begin() + 1, mine.begin() + 3);
    // Buttons through the customise dialog: two taken away with the mouse.
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        // Entry 1 is chosen both times because the list closes up after a removal: from A B C D
        // the first pass takes B and the second takes C, leaving A D.
        for (int i = 0; i < 2; ++i) {
            dlgtest::Choose(dlg, ui::kTbcCurrent, 1);
            dlgtest::Click(dlg, ui::kTbcRemove);
        }
        dlgtest::Click(dlg, IDOK);
    });
    EXPECT_TRUE(CustomizeToolBar(kBarTools));
    ui::test::OnNextModalDialog(nullptr);
    // The flag shows that the dialog really came up and was answered. Without it a call that
    // returned true without a dialog would look the same up to the comparison of the buttons.
    ASSERT_TRUE(seen);
    EXPECT_EQ(MainBar()->Commands(), mine);
    // The bar's own id is also the command that toggles it. The bar was shown, so one command
    // hides it, and only in the workspace that is active now.
    ui::SendMessage(Frame()->Handle(), WM_COMMAND, MAKEWPARAM(kBarMouseMode, 0), 0);
    ASSERT_FALSE(BarShown(kBarMouseMode));

    // Switching in the bar: the frame paints nothing until the switch is done.
    // The program's own menu step runs, watched on its way.
    static std::vector<bool> lockedDuring;
    // The patched step is a plain function pointer, so the lambda below can capture nothing and
    // has to reach both variables as statics. They outlive one run of the test, which is why the
    // vector is cleared first.
    static void (*applyMenus)(int32_t) = nullptr;
    lockedDuring.clear();
    applyMenus = svc::workspaces::Provider().ApplyMenuLayout;
    ASSERT_NE(applyMenus, nullptr);
    svc::workspaces::Patch().ApplyMenuLayout = [](int32_t workspace) {
        lockedDuring.push_back(ui::IsWindowUpdateLocked(GetKorMainFrame()->Handle()));
        applyMenus(workspace);
    };
    // Changes made in one workspace must not show in another: Power User still has the default
    // buttons and the mouse bar, and Mixing gets its shorter bar back afterwards.
    Choose("Power User");
    EXPECT_EQ(Workspaces().active, 0);
    EXPECT_EQ(MainBar()->Commands(), defaults);
    EXPECT_TRUE(BarShown(kBarMouseMode));
    Choose("Mixing");
    EXPECT_EQ(Workspaces().active, mixing);
    EXPECT_EQ(MainBar()->Commands(), mine);
    EXPECT_FALSE(BarShown(kBarMouseMode));
    // One entry for each of the two switches, both taken while the frame was locked. The next line
    // checks that the lock was released.
    EXPECT_EQ(lockedDuring, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ui::IsWindowUpdateLocked(Frame()->Handle()));
    // The program's own step goes back in place before the rename, restart and delete that follow.
    svc::workspaces::Patch().ApplyMenuLayout = applyMenus;

    // Rename; a name dialog cancelled changes nothing.
    ASSERT_TRUE(Run(kCmdRename, Name("Mix Down")));
    ASSERT_TRUE(Run(kCmdRename, [](HWND dlg) { dlgtest::Click(dlg, IDCANCEL); }));
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Power User", "Mix Down"}));
    EXPECT_EQ(ComboSelection(), "Mix Down");
    dlgtest::Png(Frame()->WorkspaceBar()->Handle(), "workspace_bar.png");

    // Taken after the rename, so the comparison covers the new name together with the active id,
    // the shortened button row and the hidden mouse bar.
    const Snapshot before = Take();
    Restart();
    EXPECT_TRUE(Take() == before) << "workspaces, bars and buttons read back equal";
    EXPECT_EQ(ComboSelection(), "Mix Down");
    Choose("Power User");
    EXPECT_EQ(MainBar()->Commands(), defaults);
    Choose("Mix Down");

    // Deleting the last workspace of the list makes workspace 0 active.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame()->Handle(), kCmdDelete));
    ui::PumpPendingMessages();
    EXPECT_EQ(Workspaces().active, 0);
    EXPECT_EQ(ComboItems(), std::vector<std::string>{"Power User"});
    EXPECT_EQ(MainBar()->Commands(), defaults);
    EXPECT_TRUE(BarShown(kBarMouseMode));
    Restart();
    EXPECT_EQ(Workspaces().entries.size(), 1u);
}

TEST_F(ProgramWorkspaceTest, WaveAndVirtualProjectsPickTheirWorkspaces) {
    // WorkspaceID is separate from the section number: [Workspace1] has id 11, and that id appears
    // in active and lastWave. The two flag values, 12 and 3, share no bit, and the combo lists one
    // workspace for each project kind.
    apptest::WriteAll(Tb(),
                      "[WorkspaceSetup]\nCount=2\nActiveWorkspaceID=0\nLastWaveWorkspaceID=11\n"
                      "[Workspace0]\nName=Virtual\nWorkspaceID=0\nFlags=12\n"
                      "[Workspace1]\nName=Waves\nWorkspaceID=11\nFlags=3\n");
    const std::string wav = dir_ + "tone.wav";
    apptest::WriteWav(wav, 4410);
    Start({wav});
    CKorMultiDocTemplate* t = GetProjectTemplate();
    ASSERT_EQ(t->GetDocuments().size(), 1u);
    auto* doc = static_cast<CKor4Doc*>(t->GetDocuments().front());
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The focus is taken away first so that giving it to the view is a real change even if the
    // view had it already. The workspace follows the focused project.
    ui::SetFocus(nullptr);
    view->SetFocus();
    ui::PumpPendingMessages();
    EXPECT_EQ(Workspaces().active, 11) << "the wave project's workspace";
    EXPECT_EQ(ComboItems(), std::vector<std::string>{"Waves"}) << "the bar lists the wave workspaces";
    EXPECT_EQ(ComboSelection(), "Waves");
    EXPECT_EQ(Workspaces().lastWave, 11);

    // A virtual project takes the last virtual-project workspace.
    char name[64] = "mix.VIP", folder[512] = {};
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    apptest::NewRamVip(app_, name, folder, 2, 44100);
    CKor4Doc* vip = GlobalNewProjekt ? FindProjectDocument(GlobalNewProjekt) : nullptr;
    ASSERT_NE(vip, nullptr);
    auto* vipView = dynamic_cast<CKor4View*>(vip->m_Frame->GetActiveView());
    ASSERT_NE(vipView, nullptr);
    vipView->SetFocus();
    // The switch shows only after the messages have run, so each change of focus is followed by a
    // pump before the checks.
    ui::PumpPendingMessages();
    EXPECT_EQ(Workspaces().active, 0);
    EXPECT_EQ(ComboItems(), std::vector<std::string>{"Virtual"});
    // Back to the wave project's view: focus alone, without opening anything, must bring back
    // workspace 11.
    view->SetFocus();
    ui::PumpPendingMessages();
    EXPECT_EQ(Workspaces().active, 11);
    Restart();
    EXPECT_EQ(Workspaces().lastWave, 11) << "the wave workspace persists";
}

TEST_F(ProgramWorkspaceTest, AWorkspaceAskingForTheViewBringsTheWaveProjectIntoIt) {
    // Both workspaces are offered for a wave project, as the combo check below shows, so choosing
    // between them is up to the user. Choosing the second asks for the project to be shown as a
    // view.
    apptest::WriteAll(Tb(),
                      "[WorkspaceSetup]\nCount=2\nActiveWorkspaceID=0\n"
                      "[Workspace0]\nName=Plain\nWorkspaceID=0\nFlags=29\n"
                      "[Workspace1]\nName=As View\nWorkspaceID=12\nFlags=3\n");
    const std::string wav = dir_ + "stereo.wav";
    apptest::WriteStereoWav(wav, 4410);
    Start({wav});
    CKor4Doc* one = static_cast<CKor4Doc*>(GetProjectTemplate()->GetDocuments().front());
    ProjektInfo* wave = one->m_Projekt;
    ASSERT_EQ(wave->pi_Kind, kProjektWave);
    // A wave project of two tracks has no view: the workspace stays and the bar shows it again.
    char name[64] = "two.HDP", folder[512] = {};
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    NewProjectParams p = apptest::NewParams(kProjektWave, 2, 4410, 65, name, folder);
    CKor4Doc* two = apptest::OpenNewWindow(app_, p) ? FindProjectDocument(GlobalNewProjekt) : nullptr;
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->m_Projekt->pi_Kind, kProjektWave);
    ASSERT_EQ(TrackCount(two->m_Projekt), 2);
    dynamic_cast<CKor4View*>(two->m_Frame->GetActiveView())->SetFocus();
    ui::PumpPendingMessages();
    ASSERT_EQ(ComboItems(), (std::vector<std::string>{"Plain", "As View"}));
    // The choice is refused as a whole: the active workspace stays 0, the combo goes back to
    // Plain, and the project keeps its document and is still shown as a wave project.
    Choose("As View");
    EXPECT_EQ(Workspaces().active, 0);
    EXPECT_EQ(ComboSelection(), "Plain");
    EXPECT_EQ(FindProjectDocument(two->m_Projekt), two);
    EXPECT_EQ(ShownKindOf(GetActiveProject()), ShownProject::kWave);
    ui::SendMessage(two->m_Frame->Handle(), WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();

    // One track: the project goes into its view and the workspace follows.
    ASSERT_EQ(TrackCount(wave), 1);
    dynamic_cast<CKor4View*>(one->m_Frame->GetActiveView())->SetFocus();
    ui::PumpPendingMessages();
    ASSERT_EQ(GetActiveProject(), wave);
    // The same choice as before now succeeds, and both halves must happen together: workspace 12
    // becomes active and the active project is a view of the wave project.
    Choose("As View");
    EXPECT_EQ(Workspaces().active, 12);
    EXPECT_EQ(ComboSelection(), "As View");
    EXPECT_EQ(ShownKindOf(GetActiveProject()), ShownProject::kWaveView);
}

TEST_F(ProgramWorkspaceTest, ADamagedToolBarFileStartsWithDefaultsAndALogLine) {
    // Two separate defects, a count that is not a number and a bad button entry. Each must give
    // its own log line, and neither may stop the start.
    apptest::WriteAll(Tb(), "[WorkspaceSetup]\nCount=lots\n[59392]\n593921=9,1,2,\n");
    Start();
    EXPECT_EQ(ComboItems(), std::vector<std::string>{"Power User"});
    EXPECT_EQ(MainBar()->Commands(), ToolBarResourceButtons(2));
    const std::string log = apptest::ReadAll(CrashLogPath());
    EXPECT_NE(log.find("korstudio_TB.ini\" holds no workspace count"), std::string::npos) << log;
    EXPECT_NE(log.find("[59392] 593921"), std::string::npos) << log;
}

TEST_F(ProgramWorkspaceTest, TheCustomiseDialogWithKeysAndMouse) {
    Start();
    const std::vector<UINT> defaults = MainBar()->Commands();
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        HWND available = ui::GetDlgItem(dlg, ui::kTbcAvailable);
        HWND current = ui::GetDlgItem(dlg, ui::kTbcCurrent);
        EXPECT_EQ(ui::SendMessage(available, LB_GETCOUNT, 0, 0), 1) << "every button is on the bar: a separator only";
        // The last button goes, and comes back first with Move Up pressed six times by key.
        dlgtest::Choose(dlg, ui::kTbcCurrent, int(defaults.size()) - 1);
        dlgtest::Click(dlg, ui::kTbcRemove);
        EXPECT_EQ(ui::SendMessage(available, LB_GETCOUNT, 0, 0), 2);
        dlgtest::Choose(dlg, ui::kTbcAvailable, 1);
        dlgtest::Choose(dlg, ui::kTbcCurrent, 0);
        dlgtest::Click(dlg, ui::kTbcAdd);
        // Adding puts the entry after the selected one and selects it. With entry 0 selected the
        // button lands at index 1, so a single Up makes it first.
        EXPECT_EQ(ui::SendMessage(current, LB_GETCURSEL, 0, 0), 1);
        dlgtest::Click(dlg, ui::kTbcUp);
        EXPECT_FALSE(dlgtest::Enabled(dlg, ui::kTbcUp)) << "first already";
        // A separator after it.
        dlgtest::Choose(dlg, ui::kTbcAvailable, 0);
        // The button is selected at index 0, so the separator goes to index 1, between it and the
        // old first button.
        dlgtest::Click(dlg, ui::kTbcAdd);
        dlgtest::Png(dlg, "toolbar_customise.png");
        HWND ok = ui::GetDlgItem(dlg, IDOK);
        ui::SetFocus(ok);
        ui::test::SendKey(ok, VK_RETURN, true, 0, "\r");
        ui::test::SendKey(ok, VK_RETURN, false);
    });
    EXPECT_TRUE(CustomizeToolBar(kBarTools));
    ASSERT_TRUE(seen);
    std::vector<UINT> want = defaults;
    want.pop_back();
    want.insert(want.begin(), defaults.back());
    // Command 0 stands for a separator in the list. Defaults of A B C thus become C 0 A B, one
    // entry more than before.
    want.insert(want.begin() + 1, 0);
    EXPECT_EQ(MainBar()->Commands(), want);

    // Reset in the dialog, then Escape: the bar keeps what it had.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        dlgtest::Click(dlg, ui::kTbcReset);
        // The reset is seen in the dialog's list at once: the count drops by the added separator.
        // The bar itself must wait for OK, and Escape makes the call return false with the buttons
        // unchanged.
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, ui::kTbcCurrent, LB_GETCOUNT, 0, 0), LRESULT(defaults.size()));
        HWND list = ui::GetDlgItem(dlg, ui::kTbcCurrent);
        ui::SetFocus(list);
        ui::test::SendKey(list, VK_ESCAPE, true);
        ui::test::SendKey(list, VK_ESCAPE, false);
    });
    EXPECT_FALSE(CustomizeToolBar(kBarTools));
    EXPECT_EQ(MainBar()->Commands(), want);
    // This reset works on the bar directly, without the dialog, and takes effect at once.
    EXPECT_TRUE(ResetToolBarButtons(kBarTools, 2));
    EXPECT_EQ(MainBar()->Commands(), defaults);
    dlgtest::Png(MainBar()->Handle(), "toolbar_main.png");
}

}  // namespace
