// The crossfade editor in the running program: a VIP of two overlapping objects made from an
// arrangement, the editor opened by its command over the marked crossfade, a shape changed,
// OK, and Undo taking it back; the marks it keeps on the edited edges, the project redrawn by
// its timer, and its placement kept in the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "../app/ProgramVipFixture.h"
#include "app/frame/MainFrame.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "ui/edit/CrossfadeEditor.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"

namespace {

ProjektInfo* OpenVip(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

PlayListEntry* Object(ProjektInfo* pi, int32_t n) {
    ListNode* o = ListFirst(&FirstTrack(pi)->si_PlayList);
    while (o && n-- > 0) o = ListNext(o);
    return o ? FromNode<PlayListEntry>(o) : nullptr;
}

std::string Text(HWND dlg, int32_t id) {
    char buf[128] = {};
    ui::GetWindowText(ui::GetDlgItem(dlg, id), buf, sizeof buf);
    return buf;
}

class ProgramCrossfadeTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
};

TEST_F(ProgramCrossfadeTest, EditorOpensOnTheMarkedCrossfadeAndUndoTakesItBack) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 44100);
    // Two objects on track 1 crossfading over [5000, 6000).
    apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                        "Source Table Entries:\n\"" + wav + "\"\nTrack 1 \"Lead\"\n"
                                        "1 1 0 6000 0 6000 0.0 0 0 0 0 *default 1000 0 *default a\n"
                                        "1 1 5000 10000 20000 25000 0.0 0 0 1000 0 *default 0 0 *default b\n");
    Start({dir_ + "arr.edl"});
    Pump();
    ProjektInfo* pi = OpenVip("arr.VIP");
    ASSERT_NE(pi, nullptr);
    PlayListEntry* b = Object(pi, 1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->ple_StartZeit, 5000);
    ASSERT_EQ(b->ple_FadeIn, 1000);
    pi->pi_RangeInfo.ri_Left = 5200, pi->pi_RangeInfo.ri_Right = 5800;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = 0;
    ASSERT_EQ(pi->pi_UndoCount, 1) << "the arrangement opens with its first state";
    const int32_t undo = pi->pi_UndoCount;

    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        EXPECT_EQ(Text(dlg, kXeSamplesId), "1.000") << "the crossfade's own length";
        ui::test::ClickControl(ui::GetDlgItem(dlg, kXeInExpId));
        EXPECT_EQ(Text(dlg, kXeInShapeId), "100");
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Command(32921);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen) << "the command opened the editor";
    b = Object(pi, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ple_FadeInShape, 100);
    ASSERT_EQ(pi->pi_UndoCount, undo + 1);
    EXPECT_EQ(std::strncmp(GetUndoCopy(pi, 0)->pi_UndoName, "Use Crossfade Editor", 20), 0);

    Command(32968);  // Undo
    b = Object(pi, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ple_FadeInShape, 0);
}

// The same two objects through a saved project, so that the test holds the view.
class ProgramCrossfadeViewTest : public apptest::ProgramVipFixture {
protected:
    static constexpr int32_t kStart = 5000, kEnd = 6000;
    void SetUp() override {
        ProgramVipFixture::SetUp();
        OpenVip("Track 1 \"Lead\"\n1 1 0 6000 0 6000 0.0 0 0 0 0 *default 1000 0 *default a\n"
                "1 1 5000 10000 20000 25000 0.0 0 0 1000 0 *default 0 0 *default b\n",
                kVipRate);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
        pv_ = &FirstTrack(pi_)->si_Panes[0];
        ASSERT_GT(pv_->pv_Height, 20);
        // The editor finds the crossfade in the marked range on track 1.
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = 5200, r.ri_Right = 5800;
        r.ri_StartChannel = r.ri_EndChannel = 0;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
        Pump();
    }
    // Column x over the track's pane.
    std::vector<COLORREF> Column(int x) const {
        std::vector<COLORREF> c;
        ui::DC* dc = ui::GetDC(view_->Handle());
        for (int y = pv_->pv_Top; y < pv_->pv_Top + pv_->pv_Height; ++y) c.push_back(ui::GetPixel(dc, x, y));
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    }
    static std::vector<COLORREF> Inverted(std::vector<COLORREF> c) {
        for (COLORREF& p : c) p ^= 0xFFFFFF;
        return c;
    }
    bool Invalid() const {
        RECT r{};
        return ui::GetUpdateRect(view_->Handle(), &r, false);
    }
    PaneView* pv_ = nullptr;
};

// The edges being edited are inverted columns over the track (the fade-in object's first, the
// fade-out object's last column) while the editor is open, through repaints too; OK takes them away.
TEST_F(ProgramCrossfadeViewTest, EditedEdgesAreMarkedWhileTheEditorIsOpen) {
    const int xIn = SamplePosToPixel(pv_, kStart), xOut = SamplePosToPixel(pv_, kEnd) - 1;
    ASSERT_LT(xIn + 2, xOut);
    const auto in0 = Column(xIn), out0 = Column(xOut), between0 = Column(xIn + 1);
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Pump();
        EXPECT_EQ(Column(xIn), Inverted(in0));
        EXPECT_EQ(Column(xOut), Inverted(out0));
        EXPECT_EQ(Column(xIn + 1), between0) << "only the edges";
        view_->InvalidateRect(nullptr, false);
        Pump();
        EXPECT_EQ(Column(xIn), Inverted(in0)) << "a repaint keeps the marks";
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    SendCommand(32921);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    Pump();
    EXPECT_EQ(Column(xIn), in0);
    EXPECT_EQ(Column(xOut), out0);
}

// A shape change is written into the object at once but the project is redrawn only when the
// editor's timer fires: a dot painted over the view stays until the tick and is gone after it.
TEST_F(ProgramCrossfadeViewTest, ShapeChangesRedrawTheProjectWhenTheTimerFires) {
    const int x = SamplePosToPixel(pv_, 8000), y = pv_->pv_Top + pv_->pv_Height / 2;
    constexpr COLORREF kDot = RGB(1, 2, 3);
    auto pixel = [&] {
        ui::DC* dc = ui::GetDC(view_->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    };
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Pump();
        const COLORREF drawn = pixel();
        ASSERT_NE(drawn, kDot);
        ui::DC* dc = ui::GetDC(view_->Handle());
        ui::SetPixel(dc, x, y, kDot);
        ui::ReleaseDC(view_->Handle(), dc);
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, kXeInExpId)));
        EXPECT_EQ(apptest::ObjectAt(FirstTrack(pi_), 1)->ple_FadeInShape, 100) << "applied at once";
        EXPECT_FALSE(Invalid()) << "no redraw asked before the tick";
        EXPECT_EQ(pixel(), kDot);
        ui::SendMessage(dlg, WM_TIMER, kCrossfadeRedrawTimer, 0);
        Pump();
        EXPECT_EQ(pixel(), drawn) << "the tick redrew the project";
        EXPECT_FALSE(ui::KillTimer(dlg, kCrossfadeRedrawTimer)) << "one tick per change";
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    SendCommand(32921);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
}

// The editor opens where "CrossFade" was left (its size its own) and OK keeps where it is now.
TEST_F(ProgramCrossfadeViewTest, EditorKeepsItsPlacement) {
    app_->IniWriteInt("Windows", "CrossFadeLeftEdge", 123);
    app_->IniWriteInt("Windows", "CrossFadeTopEdge", 77);
    RECT opened{};
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        ui::GetWindowRect(dlg, &opened);
        ui::MoveWindow(dlg, 210, 150, opened.right - opened.left, opened.bottom - opened.top);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    SendCommand(32921);
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(opened.left, 123);
    EXPECT_EQ(opened.top, 77);
    EXPECT_GT(opened.right - opened.left, 300) << "the template's size";
    EXPECT_EQ(app_->IniGetInt("Windows", "CrossFadeLeftEdge", -1), 210);
    EXPECT_EQ(app_->IniGetInt("Windows", "CrossFadeTopEdge", -1), 150);
    EXPECT_EQ(app_->IniGetInt("Windows", "CrossFadeRightEdge", -1), 210 + opened.right - opened.left);
}

}  // namespace
