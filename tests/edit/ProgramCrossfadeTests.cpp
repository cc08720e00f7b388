// The crossfade editor in the running program: a VIP of two overlapping objects made from an
// arrangement, the editor opened by its command over the marked crossfade, a shape changed,
// OK, and Undo taking it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "ui/edit/CrossfadeEditor.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"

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

}  // namespace
