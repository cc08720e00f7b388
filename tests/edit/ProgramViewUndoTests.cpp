// Fade, inversion and reverse given to a wave project's virtual view in the running program:
// they change the source's samples in the range the view's range resolves to, and the view's
// Undo and Redo take the samples back and forth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/VipViewService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/ViewService.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/VipTestEnv.h"
#include "project/WavTestEnv.h"

namespace {

int16_t Ramp(int i) { return int16_t((i % 3000) * 7 - 10000); }

ProjektInfo* Named(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

ProjektInfo*& TheView() {
    static ProjektInfo* v = nullptr;
    return v;
}

class ProgramViewUndoTest : public apptest::ProgramFixture {
protected:
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    // A virtual view over the whole wave project, its window in front.
    ProjektInfo* MakeView(ProjektInfo* wave) {
        std::snprintf(name_, sizeof name_, "song view.VIP");
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p{};
        p.np_Length = wave->pi_Length;
        p.np_Bits = 16;
        p.np_Format = 1;
        p.np_Tracks = 1;
        p.np_Name = name_;
        p.np_Folder = folder_;
        p.np_Kind = kProjektVip;
        p.np_Options = kNpVipView;
        p.np_Rate = 44100;
        GlobalNewProjectParams = &p;
        app_->OpenNewProjectWindow();
        GlobalNewProjectParams = nullptr;
        ProjektInfo* view = GlobalNewProjekt;
        if (!view || !(view->pi_State & kPsVipView)) return nullptr;
        viptest::AddObject(viptest::TrackOf(view, 0), 0, wave->pi_Length, 0, wave);
        CreateUndoProjekt(view, 0, 0, 0);  // the state it opened with
        return view;
    }
    char name_[kMaxPath] = {}, folder_[kMaxPath] = {};
};

TEST_F(ProgramViewUndoTest, EditsThroughAViewUndoAndRedoOnTheSource) {
    UseVirtualDevice();
    const std::string wav = dir_ + "song.wav";
    apptest::WriteStereoWav(wav, 20000, Ramp);
    Start({wav});
    Pump();
    ProjektInfo* wave = Named("song.HDP");
    ASSERT_NE(wave, nullptr);
    const std::vector<float> original = wavtest::TrackValues(FirstTrack(wave));
    ProjektInfo* view = MakeView(wave);
    ASSERT_NE(view, nullptr);
    TheView() = view;
    // The document commands' range resolution is not built: a stand-in takes the view's one
    // object and marks the same range in its source.
    svc::vipviews::Patch().ResolveVipRangeToSource = [](ProjektInfo* v, int32_t, PlayListEntry** object) {
        PlayListEntry* o = viptest::ObjectOf(viptest::TrackOf(v, 0), 0);
        if (!o) return 0;
        o->ple_PI->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Left;
        o->ple_PI->pi_RangeInfo.ri_Right = v->pi_RangeInfo.ri_Right;
        *object = o;
        return 1;
    };
    // The view shows the wave project: its own edits would record no wave step.
    svc::view::Patch().FindVIPOfWaveProjekt = [](ProjektInfo*) { return TheView(); };
    view->pi_RangeInfo.ri_Left = 1000, view->pi_RangeInfo.ri_Right = 5000;

    Command(32871);  // Reverse
    std::vector<float> reversed = original;
    for (int f = 1000; f < 5000; ++f)
        for (int c = 0; c < 2; ++c) reversed[size_t(2 * f + c)] = original[size_t(2 * (5999 - f) + c)];
    ASSERT_EQ(wavtest::TrackValues(FirstTrack(wave)), reversed) << "the source's range reversed";
    ASSERT_EQ(view->pi_UndoCount, 2) << "an Effect copy of the view";
    Command(32870);  // Invert
    const std::vector<float> inverted = wavtest::TrackValues(FirstTrack(wave));
    EXPECT_EQ(inverted[2 * 1000], -reversed[2 * 1000]);
    EXPECT_EQ(inverted[2 * 999], reversed[2 * 999]) << "outside the range unchanged";

    bool faded = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        faded = true;
        ui::test::ClickControl(ui::GetDlgItem(dlg, kFdFadeOutId));
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    });
    Command(32872);  // Fade In/Out
    ASSERT_TRUE(faded);
    EXPECT_NE(wavtest::TrackValues(FirstTrack(wave)), inverted);

    Command(32968);  // Undo, on the view
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), inverted) << "the fade undone";
    Command(32968);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), reversed);
    Command(32968);
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), original) << "the view's undo restores the samples";
    Command(32969);  // Redo
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(wave)), reversed);
    TheView() = nullptr;
}

}  // namespace
