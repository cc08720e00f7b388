// The project window's menus, popups and keys in the running program: every item is disabled
// or answered, snapping and time units through the menu bar, Undo and Redo after an edit, the
// recording refusals and digits typed into an edit control. Pictures are kept as artifacts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "AppTestEnv.h"
#include "app/doc/DocCommands.h"
#include "app/doc/FrameMenus.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/RecordUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "midi/Smpte.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "view/TrackView.h"
#include "view/ViewCommands.h"
#include "support/TestPaths.h"

namespace {

// Opens a wave file in the running program, sends commands through the menu bar, popups, keys and
// window messages, and checks the project's data and the state of the menu items. The fixture
// keeps the document, its project, the active view and the main frame's handle, and its helpers
// read an item, press a key or save a picture. Keys are sent after the focus has been set, since
// it decides whether a shortcut fires. Settings, the frame rate and the service callbacks live
// outside the fixture, so whoever changes them puts them back.
constexpr UINT kCmdSnapBars = 33980, kCmdSnapRange = 33979, kCmdSnapToggle = 33048;
constexpr UINT kCmdUndo = 32968, kCmdRedo = 32969, kCmdDelete = 32804;
constexpr UINT kCmdImportAudio = 32803, kCmdSetMarker1 = 32843;

// Creates the folder first, so the returned path can be written to at once.
std::string Artifact(const char* name) {
    std::string dir = kortest::ArtifactsDir();
    plat::CreateFolders(dir.c_str());
    return dir + "/" + name;
}

class ProgramDocCommandTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        wav_ = dir_ + "take.wav";
        apptest::WriteWav(wav_, 88200);
        doc_ = OpenOnCommandLine(wav_);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests use these
        // pointers without checking them again.
        ASSERT_NE(doc_, nullptr);
        pi_ = doc_->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        view_ = dynamic_cast<CKor4View*>(doc_->m_Frame->GetActiveView());
        ASSERT_NE(view_, nullptr);
        frame_ = GetKorMainFrame()->Handle();
    }
    void TearDown() override {
        // Done here because TearDown also runs after a failed assertion; the faked recording state
        // is gone before the base class takes the program down.
        svc::recordui::Patch().GetRecordState = nullptr;
        ProgramFixture::TearDown();
    }
    struct ItemState {
        bool found, enabled, checked;
    };
    ItemState Menu(UINT id) {
        // All fields start false, so whatever the lookup leaves untouched reads as not found,
        // disabled and unchecked.
        ItemState s{};
        std::string text;
        s.found = ui::test::GetMenuBarItemState(frame_, id, &s.enabled, &s.checked, &text);
        return s;
    }
    // The frame as drawn now, kept under the build's artifacts.
    void Picture(const char* name) {
        // The repaint is forced and the remaining messages are handled before the capture, so the
        // picture shows the state after the last command.
        view_->InvalidateRect(nullptr);
        view_->UpdateWindow();
        ui::PumpPendingMessages();
        EXPECT_TRUE(ui::WriteWindowPng(Artifact(name).c_str(), frame_));
    }
    void Key(UINT vk, uint32_t mods = 0) {
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, true, mods));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, false, mods));
    }
    std::string wav_;
    // These pointers are borrowed from the running program and are not freed here.
    CKor4Doc* doc_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
    HWND frame_ = nullptr;
};

TEST_F(ProgramDocCommandTest, EveryItemOfTheMenusPopupsAndKeysIsDisabledOrAnswered) {
    // The menu bar through the frame's route, the popups through the view's, as they show.
    size_t walked = 0;
    std::set<UINT> popupIds;
    for (const std::string& name : ProjectPopupNames()) {
        const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu(name.c_str()));
        ASSERT_TRUE(menu && !menu->empty()) << name << " is registered";
        // A std::function, because the lambda calls itself for submenus. Entries with id 0 are not
        // collected, but their children are still visited.
        std::function<void(const std::vector<ui::MenuItem>&)> collect = [&](const std::vector<ui::MenuItem>& items) {
            for (const ui::MenuItem& m : items) {
                if (m.id) popupIds.insert(m.id);
                collect(m.items);
            }
        };
        collect(*menu);
    }
    // Taken once before the loop, so a change made by any disabled command shows up at that
    // command's id.
    const int32_t edits = pi_->pi_EditCount, length = pi_->pi_Length;
    for (UINT id : MenuAndKeyCommandIds()) {
        ui::CmdUI cmd;
        cmd.id = id;
        GetKorMainFrame()->UpdateCommand(&cmd);
        // Enabled: its update answered, or the view runs it (the view's moves have no update).
        EXPECT_TRUE(cmd.handled || !cmd.enabled || TrackViewCommand(nullptr, id))
            << id << " is enabled with nobody answering it";
        if (popupIds.count(id)) {
            // A fresh object, since the first already carries the answer from the frame's route
            // and would hide a missing one from the view.
            ui::CmdUI pop;
            pop.id = id;
            const bool answered = view_->OnCmdMsg(id, ui::kCommandUpdate, &pop) || TrackViewCommand(nullptr, id);
            EXPECT_TRUE(answered || !pop.enabled) << id << " (popup) is enabled with nobody answering it";
        }
        if (!cmd.enabled) {
            // A disabled command sent anyway (a stale key) changes nothing; what it says is
            // closed unanswered.
            ui::test::OnNextModalDialog([](HWND dlg) { ui::SendMessage(dlg, WM_CLOSE, 0, 0); });
            // Sent straight to the frame, past the greyed menu item.
            ui::SendMessage(frame_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            // Must come before the two checks below and stop the test, as they read through pi_,
            // which would be dangling if the command had closed the project.
            ASSERT_TRUE(doc_ == FindProjectDocument(pi_)) << id << " closed the project";
            EXPECT_EQ(pi_->pi_EditCount, edits) << id;
            EXPECT_EQ(pi_->pi_Length, length) << id;
        }
        ++walked;
    }
    ui::test::OnNextModalDialog(nullptr);
    // Guards against an empty or shortened id list, with which the loop would pass without testing
    // much.
    EXPECT_GT(walked, 200u);
    // Items of Parts still to come show disabled.
    for (UINT id : {32960u, 33556u}) EXPECT_FALSE(Menu(id).enabled) << id;
    EXPECT_TRUE(Menu(33007u).enabled) << "Synchronization Setup...";
}

TEST_F(ProgramDocCommandTest, GridBarsAndRangeSnapFromTheMenuBar) {
    // At 120 beats per minute a beat lasts half a second, which is 22050 samples at 44100 per
    // second, the spacing expected below.
    pi_->pi_Tempo = 120.0;
    EXPECT_FALSE(Menu(kCmdSnapToggle).checked);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, kCmdSnapBars));
    EXPECT_EQ(pi_->pi_Snap.ps_GridSpacing, 22050.0);
    EXPECT_TRUE(Menu(kCmdSnapBars).checked);
    // Choosing a grid also switches snapping on; it was off before.
    EXPECT_TRUE(Menu(kCmdSnapToggle).checked);
    view_->SetFocus();
    Key('R', MK_CONTROL);  // Ctrl+R: snap off
    EXPECT_FALSE(Menu(kCmdSnapToggle).checked);
    // Bit 0 of the options is the on/off switch.
    EXPECT_EQ(pi_->pi_Snap.ps_GridOptions & 1, 0u);

    // The length of the range becomes the spacing, 1500 - 1000 = 500, while the origin is expected
    // at 0 and not at the range's start.
    pi_->pi_RangeInfo.ri_Left = 1000, pi_->pi_RangeInfo.ri_Right = 1500;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, kCmdSnapRange));
    EXPECT_EQ(pi_->pi_Snap.ps_GridSpacing, 500.0);
    EXPECT_EQ(pi_->pi_Snap.ps_GridOrigin, 0);
    EXPECT_TRUE(Menu(kCmdSnapRange).checked);
    EXPECT_FALSE(Menu(kCmdSnapBars).checked);
    // The choice is set up first because the popup call returns only after the menu has closed.
    ui::test::ChooseNextPopupItem(kCmdSnapBars);  // the grid popup offers the same switches
    EXPECT_TRUE(ui::TrackPopupMenu("POPUP_GRID", ui::TPM_RIGHTBUTTON, 0, 0, view_->Handle()) >= 0);
    EXPECT_EQ(pi_->pi_Snap.ps_SnapMode, 3);
    // The grid of that spacing, in bars and beats.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, 32889));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, 32882));
    Picture("doccmd_grid_snap.png");
}

TEST_F(ProgramDocCommandTest, UndoAndRedoFollowAnEditThroughTheKeys) {
    EXPECT_FALSE(Menu(kCmdUndo).enabled);
    EXPECT_FALSE(Menu(kCmdRedo).enabled);
    pi_->pi_RangeInfo.ri_Left = 1000, pi_->pi_RangeInfo.ri_Right = 2000;
    // Both channel ends name the first track. The range covers 1000 samples, so deleting it must
    // shorten the project by exactly that.
    pi_->pi_RangeInfo.ri_StartChannel = pi_->pi_RangeInfo.ri_EndChannel = 0;
    const int32_t length = pi_->pi_Length;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, kCmdDelete));
    // Fatal, because undo and redo below have nothing to show without this edit.
    ASSERT_EQ(pi_->pi_Length, length - 1000);
    EXPECT_TRUE(Menu(kCmdUndo).enabled);
    EXPECT_FALSE(Menu(kCmdRedo).enabled);
    view_->SetFocus();
    Key('Z', MK_CONTROL);
    EXPECT_EQ(pi_->pi_Length, length);
    EXPECT_TRUE(Menu(kCmdRedo).enabled);
    // Ctrl+A is Redo here: the same 1000 samples go again.
    Key('A', MK_CONTROL);
    EXPECT_EQ(pi_->pi_Length, length - 1000);
    Picture("doccmd_undo_redo.png");
}

TEST_F(ProgramDocCommandTest, TimeUnitsFromTheMenuBar) {
    // A program-wide setting, saved here and written back at the end of the test.
    const int32_t savedType = Settings.SyncSMPTEType;
    Settings.SyncSMPTEType = 5;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, 32887));  // "SMPTE 25" at a 24-frame sync
    EXPECT_EQ(pi_->pi_TimeUnit, 12);
    // The rate follows the sync type set above, not the 25 in the item's label.
    EXPECT_EQ(SmpteFrameRate, 24);
    // Choosing one of the three is expected to check them all.
    for (UINT id : {32886u, 32887u, 32888u}) EXPECT_TRUE(Menu(id).checked) << id;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, 33505));
    EXPECT_EQ(SmpteFrameRate, 1000);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(frame_, 32884));
    // Going to this unit moves the check mark but leaves the frame rate as the previous item set
    // it.
    EXPECT_EQ(SmpteFrameRate, 1000);
    EXPECT_TRUE(Menu(32884).checked);
    EXPECT_FALSE(Menu(32886).checked);
    Picture("doccmd_time_units.png");
    Settings.SyncSMPTEType = savedType;
    SmpteFrameRate = 25;
}

TEST_F(ProgramDocCommandTest, RecordingGreysTheRecordTimeListAndSwallowsItsKeys) {
    EXPECT_TRUE(Menu(kCmdImportAudio).enabled);
    // Makes the program believe it is recording; TearDown removes the callback.
    svc::recordui::Patch().GetRecordState = [] { return 1u; };
    EXPECT_FALSE(Menu(kCmdImportAudio).enabled);
    EXPECT_TRUE(Menu(kCmdSaveProject).enabled) << "Save Project is not on the list";
    int32_t dialogs = 0;
    // Counts a dialog that should not appear and closes it, so a failure ends in a wrong count
    // instead of a test stuck in a modal loop.
    ui::test::OnNextModalDialog([&dialogs](HWND dlg) {
        ++dialogs;
        ui::SendMessage(dlg, WM_CLOSE, 0, 0);
    });
    view_->SetFocus();
    Key('I', MK_CONTROL);  // "&Import Audio...\tCtrl+i"
    // The hook refers to the local counter and is normally still unused, so it is removed before
    // the test ends.
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(dialogs, 0);
    Picture("doccmd_recording.png");
}

TEST_F(ProgramDocCommandTest, DigitsTypedIntoAnEditFireNoShortcut) {
    // A real edit control inside the view, because the shortcuts are held back according to which
    // window has the focus.
    auto edit = std::make_unique<ui::Control>(ui::ControlKind::kEdit);
    ASSERT_TRUE(edit->CreateControl("", WS_VISIBLE, RECT{10, 10, 110, 30}, view_->Handle(), 4711));
    ui::SetFocus(edit->Handle());
    ASSERT_EQ(ui::GetFocus(), edit->Handle());
    const int32_t markers = pi_->pi_Markers;
    Key(VK_OEM_PLUS, MK_SHIFT);  // "=" with Shift: a marker with the next number
    Key('1', MK_SHIFT);          // marker 1
    Key(VK_OEM_MINUS);
    EXPECT_EQ(pi_->pi_Markers, markers);
    edit.reset();
    view_->SetFocus();
    ASSERT_EQ(ui::GetFocus(), view_->Handle());
    Key(VK_OEM_PLUS, MK_SHIFT);
    // The counterpart to the check above: it shows that the key does work, so the unchanged count
    // came from the edit having the focus.
    EXPECT_EQ(pi_->pi_Markers, markers + 1) << "the same key away from the edit sets the marker";
    (void)kCmdSetMarker1;
}

// At file level because the callback below captures nothing.
std::vector<UINT> g_mixerMessages;

TEST_F(ProgramDocCommandTest, MixerAndPluginMessagesReachTheMixer) {
    svc::mixerui::Patch().FrameMessage = [](uint32_t message, uintptr_t, intptr_t) { g_mixerMessages.push_back(message); };
    for (UINT m : {0x400u + 117, 0x400u + 119, 0x400u + 123, 0x400u + 127})
        EXPECT_EQ(ui::SendMessage(frame_, m, 1, 0), 1) << m;
    ui::SendMessage(frame_, 0x400 + 145, 3, 0);
    // The numbers are 0x400, or 1024, plus each offset: 1024 + 117 = 1141, and so on up to 1024 +
    // 145 = 1169. Order and count are checked too, so a message delivered twice would fail.
    EXPECT_EQ(g_mixerMessages, (std::vector<UINT>{1141, 1143, 1147, 1151, 1169}));
    svc::mixerui::Patch().FrameMessage = nullptr;
}

TEST_F(ProgramDocCommandTest, AMinimisedProjectWindowFollowsTheClientsBottomEdge) {
    HWND child = doc_->m_Frame->Handle();
    ui::SendMessage(child, WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    ASSERT_TRUE(doc_->m_Frame->IsMinimized());
    HWND client = GetKorMainFrame()->GetMdiClient();
    // Measured in the client's coordinates, so it can be compared directly with the client's
    // height wherever the main window stands on the screen.
    auto top = [&] {
        RECT r{};
        ui::GetWindowRect(child, &r);
        POINT p{r.left, r.top};
        ui::ScreenToClient(client, &p);
        return p.y;
    };
    auto clientBottom = [&] {
        RECT r{};
        ui::GetClientRect(client, &r);
        return r.bottom;
    };
    RECT frame{};
    ui::GetWindowRect(frame_, &frame);
    const int before = top(), bottom = clientBottom();
    // A minimised window is expected to be 28 pixels high, so its top lies that far above the
    // client's bottom.
    ASSERT_EQ(before + 28, bottom) << "minimised at the bottom edge";
    ui::MoveWindow(frame_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top - 100);
    ui::PumpPendingMessages();
    // Without a change in height the next comparison would hold as 0 = 0 and prove nothing.
    ASSERT_NE(clientBottom(), bottom) << "the client changed its height";
    // Compares the two shifts: if the client loses 100 pixels, the window must move up by 100.
    EXPECT_EQ(top() - before, clientBottom() - bottom);
    ui::MoveWindow(frame_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    ui::PumpPendingMessages();
    // Growing back must move it down again; the formula allows for a client height that differs
    // from the first one.
    EXPECT_EQ(top(), before + clientBottom() - bottom);
}

}  // namespace
