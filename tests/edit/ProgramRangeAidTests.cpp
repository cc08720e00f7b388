// In the running program: range borders to zero crossings and stored range lengths by their
// keys, Split Range from the menu, the undo history popup and the undo dialogs, the object
// commands of a virtual project by their keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../app/ProgramVipFixture.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "controls/services/UndoUiService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/SpecialProjects.h"
#include "view/MarkedRange.h"
#include "view/TrackView.h"

namespace {

struct Span {
    int32_t start, end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(SampleInfo* si) {
    std::vector<Span> v;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
        v.push_back({FromNode<PlayListEntry>(n)->ple_StartZeit, FromNode<PlayListEntry>(n)->ple_EndZeit});
    return v;
}

class ProgramRangeAidTest : public apptest::ProgramVipFixture {
protected:
    void Key(UINT vk, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, false, keys));
        Pump();
    }
    // Started on `path`: the one project window it opened and its view.
    void Open(const std::string& path) {
        StartWith(path);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
    }
    void Range(int32_t a, int32_t b) {
        pi_->pi_RangeInfo.ri_Left = a;
        pi_->pi_RangeInfo.ri_Right = b;
    }
};

// The left channel of the test file is 20000 sin(0.05 i): it turns negative at frame 63 and
// positive again at frame 126.
TEST_F(ProgramRangeAidTest, ZeroCrossingsRangeLengthsAndSplitRangeOnAWaveProject) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100 * 2);
    Open(wav);

    Range(10, 10);
    Key(VK_PRIOR, MK_CONTROL);  // Beginning of Range -> 0: the cursor moves
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 63);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 63);
    Range(10, 100);
    Key(VK_NEXT, MK_CONTROL);  // End of Range -> 0
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 10);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 126);
    Range(70, 120);
    Key(VK_NEXT, MK_SHIFT);  // End of Range <- 0: just after the last positive frame
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 63) << "ordered: the end came before the start";
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 70);

    Range(100, 1100);
    Key(VK_F1 + 2, MK_SHIFT);  // store F3
    Range(5000, 5000);
    Key(VK_F1 + 2, MK_SHIFT | MK_CONTROL);  // its length at the range start
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 5000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 6000);

    Range(30000, 60000);
    Menu(32890);  // Split Range
    EXPECT_EQ(PaneCount(pi_), 3);
    const PaneView* p = FirstTrack(pi_)->si_Panes;
    EXPECT_EQ(p[0].pv_VisibleStart, 0);
    EXPECT_EQ(p[0].pv_VisibleEnd, pi_->pi_Length);
    EXPECT_EQ(p[1].pv_VisibleStart, 30000 - p[1].pv_Width / 2);
    EXPECT_EQ(p[2].pv_VisibleEnd, 60000 + p[2].pv_Width / 2);
}

TEST_F(ProgramRangeAidTest, TheUndoHistoryPopupRunsSeveralSteps) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100 * 2);
    Open(wav);
    const int32_t length = pi_->pi_Length;
    Range(1000, 2000);
    Key(VK_DELETE);
    Range(5000, 8000);
    Key(VK_DELETE, MK_SHIFT);  // Cut by its second key
    ASSERT_EQ(pi_->pi_Length, length - 4000);
    ASSERT_NE(GetClipProject(1), nullptr);
    EXPECT_EQ(GetClipProject(1)->pi_Length, 3000);

    ui::test::ChooseNextPopupItem(34601);  // the second entry of the undo menu: two steps
    svc::undoui::ShowHistoryMenu(0, 10, 10);
    EXPECT_EQ(pi_->pi_Length, length);
    bool undo = true, redo = false, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 32968, &undo, &checked, &text));
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 32969, &redo, &checked, &text));
    EXPECT_FALSE(undo) << "the oldest step is undone";
    EXPECT_TRUE(redo);
    ui::test::ChooseNextPopupItem(34600);  // the top of the redo menu: one step
    svc::undoui::ShowHistoryMenu(1, 10, 10);
    EXPECT_EQ(pi_->pi_Length, length - 1000);
}

TEST_F(ProgramRangeAidTest, UndoOptionsAreWrittenAndRefusedOutOfRange) {
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100);
    Open(wav);
    bool refused = false;
    ui::test::OnNextModalDialog([&refused](HWND dlg) {
        ui::test::TypeText(ui::GetDlgItem(dlg, 178), "0");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
        refused = ui::IsWindow(dlg);  // a step count of 0 keeps the dialog open
        ui::test::TypeText(ui::GetDlgItem(dlg, 178), "7");
        ui::test::ClickControl(ui::GetDlgItem(dlg, 176));  // wave undo off
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Menu(32970);
    EXPECT_TRUE(refused);
    EXPECT_EQ(GetSettingInt("Factors", "PhysicalUndoLevels", 10), 7);
    const int32_t flags = GetSettingInt("Factors", "UndoFlags", 3);
    EXPECT_EQ(flags & 0x2, 0);
    EXPECT_EQ(flags & 0x1, 0x1) << "the other switches stay";
}

TEST_F(ProgramRangeAidTest, ObjectCommandsByTheirKeysAndTheUndoHistoryDialog) {
    plat::IniWriteString(ini_.c_str(), "Factors", "ObjectMode", "1");
    OpenVip("Track 1 \"Lead\"\n1 1 0 40000 0 40000\n", 44100 * 2);
    ASSERT_NE(view_, nullptr);
    SampleInfo* lead = FirstTrack(pi_);
    ASSERT_EQ((std::vector<Span>{{0, 40000}}), Spans(lead));

    Range(20000, 30000);
    pi_->pi_RangeInfo.ri_StartChannel = pi_->pi_RangeInfo.ri_EndChannel = 0;
    Key('T');  // Split Objects at both borders
    ASSERT_EQ((std::vector<Span>{{0, 20000}, {20000, 30000}, {30000, 40000}}), Spans(lead));
    Key(VK_DELETE, MK_CONTROL);  // Delete Objects: the selected middle part
    ASSERT_EQ((std::vector<Span>{{0, 20000}, {30000, 40000}}), Spans(lead));

    // The dialog restores each line it selects; Cancel goes back to where it began.
    ASSERT_GE(pi_->pi_UndoCount, 3);
    std::vector<Span> shown;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::SelectItem(ui::GetDlgItem(dlg, 486), 2);
        shown = Spans(lead);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    });
    Menu(33383);
    EXPECT_EQ((std::vector<Span>{{0, 40000}}), shown) << "the state before the split";
    EXPECT_EQ((std::vector<Span>{{0, 20000}, {30000, 40000}}), Spans(lead)) << "Cancel";
    ui::test::OnNextModalDialog([](HWND dlg) {
        ui::test::SelectItem(ui::GetDlgItem(dlg, 486), 1);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Menu(33383);
    EXPECT_EQ((std::vector<Span>{{0, 20000}, {20000, 30000}, {30000, 40000}}), Spans(lead)) << "OK keeps the split";
    EXPECT_EQ(pi_->pi_UndoIndex, 1);

    // Select next Object: the one after the range end alone.
    Range(10000, 10000);
    Menu(33954);
    std::vector<bool> selected;
    for (ListNode* n = ListFirst(&lead->si_PlayList); n; n = ListNext(n))
        selected.push_back((FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) != 0);
    EXPECT_EQ((std::vector<bool>{false, true, false}), selected);
}

}  // namespace
