// The crossfade editor driven like a user through the window layer: the preset's length on an
// empty view, a typed shape clamped and applied, "Crossfade off", Cancel putting the objects
// back and OK keeping one undo step. Pictures go to the artifacts folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "EditTestEnv.h"
#include "app/wiring/Wiring.h"
#include "core/CrossfadePreset.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "edit/Crossfade.h"
#include "ui/edit/CrossfadeEditor.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "DialogTestEnv.h"

using namespace ui;

namespace {

using editdlg::Text;
using editdlg::Click;
using editdlg::Type;
using editdlg::Picture;


// The preset the editor saved last. It is a function-local static because the settings hook is a
// lambda without captures and cannot reach the fixture. It outlives a single test, so SetUp clears
// it.
CrossfadePreset& Stored() {
    static CrossfadePreset p;
    return p;
}
// Stands in for the settings read. The struct is cleared first, so both lengths are 35 and the
// remaining fields keep their defaults.
int32_t ThirtyFiveMs(int32_t, CrossfadePreset* p) {
    *p = CrossfadePreset{};
    p->cp_FadeInMs = p->cp_FadeOutMs = 35;
    return 1;
}

// Answers the program's questions without opening a window that would wait for a user, and keeps
// the message texts so a test can check what was reported.
struct Boxes : UserServices {
    std::vector<std::string> messages;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
};

class CrossfadeEditorTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but gtest still runs TearDown, so the hooks and
    // projects are released in that case too.
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        svc::settings::Patch().GetCrossfadePreset = ThirtyFiveMs;
        svc::settings::Patch().SetCrossfadePreset = [](int32_t, const CrossfadePreset* p) { Stored() = *p; };
        Stored() = CrossfadePreset{};
        // The program now holds a pointer into this fixture. TearDown has to take it out again
        // before boxes_ is destroyed.
        InstallUserServices(&boxes_);
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = viptest::MakeProjekt(folder_.path, "xf.VIP", kProjektVip, 2, 44100 * 240);
        ASSERT_NE(source_, nullptr);
        ASSERT_NE(vip_, nullptr);
        vip_->pi_AutoFades = 0;
        vip_->pi_TimeUnit = 1;
    }
    void TearDown() override {
        // A handler that did not fire still captures this fixture, so it is cleared before the
        // fixture goes away.
        test::OnNextModalDialog(nullptr);
        InstallUserServices(nullptr);
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Arms the handler for the next dialog, so it has to be called before RunCrossfadeEditor. fn
    // is captured by copy because the handler runs after Next has returned. The final click on
    // button ends the dialog, and seen_ tells the test whether a dialog opened at all.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen_ = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    // The earlier object fades out over [5000, 6000) into the later one.
    void MakeCrossfade() {
        // Objects at [0, 6000) and [5000, 10000) share 1000 frames, which is the length of both
        // fades. The source starts of 1000 and 20000 differ, so a mixed-up source position would
        // show.
        a_ = viptest::AddObject(viptest::TrackOf(vip_, 0), 0, 6000, 1000, source_);
        b_ = viptest::AddObject(viptest::TrackOf(vip_, 0), 5000, 10000, 20000, source_);
        a_->ple_FadeOut = 1000;
        b_->ple_FadeIn = 1000;
        ObjectChanged(a_, 0x30, 0x20000);
        ObjectChanged(b_, 0x30, 0x20000);
        // The marked range lies inside the overlap on track 0, which is how the editor finds this
        // pair.
        vip_->pi_RangeInfo.ri_Left = 5200, vip_->pi_RangeInfo.ri_Right = 5800;
        vip_->pi_RangeInfo.ri_StartChannel = vip_->pi_RangeInfo.ri_EndChannel = 0;
        // Taken after the objects are complete, so this undo copy already holds the crossfade. The
        // tests count their undo steps from here.
        CreateUndoProjekt(vip_, 562, 1, 0);
    }
    Boxes boxes_;
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    PlayListEntry* a_ = nullptr;
    PlayListEntry* b_ = nullptr;
    bool seen_ = false;
};

TEST_F(CrossfadeEditorTest, EmptyViewStartsWithThePresetLength) {
    Next(
        [](HWND dlg) {
            // 35 * 44.1 is 1543.5. The field shows whole samples with the fraction dropped, and
            // the dot groups thousands.
            EXPECT_EQ(Text(dlg, kXeSamplesId), "1.543") << "35 ms at 44100 Hz";
            EXPECT_EQ(Text(dlg, kXeInShapeId), "0");
            // The fader has no negative positions: it stands at shape + 100, so a straight shape
            // of 0 sits at 100.
            EXPECT_EQ(SendDlgItemMessage(dlg, kXeInFaderId, TBM_GETPOS, 0, 0), 100);
            Click(dlg, kXeSetId);
            Picture(dlg, "crossfade_editor_empty.png");
        },
        IDCANCEL);
    RunCrossfadeEditor(vip_);
    EXPECT_TRUE(seen_);
    // The dialog was cancelled, yet the preset stays stored, because Set writes it at once. 1543
    // samples are 34.99 ms, so cutting off the fraction on the way back would give 34.
    EXPECT_EQ(Stored().cp_FadeInMs, 35) << "Set stores the length back in milliseconds";
    EXPECT_EQ(Stored().cp_FadeOutMs, 35);
}

TEST_F(CrossfadeEditorTest, TypedShapeClampsAndCrossfadeOffButtsTheObjects) {
    MakeCrossfade();
    const int32_t undo = vip_->pi_UndoCount;
    Next(
        [this](HWND dlg) {
            // The length comes from the existing crossfade here, not from the 35 ms preset, which
            // would show 1.543.
            EXPECT_EQ(Text(dlg, kXeSamplesId), "1.000");
            Type(dlg, kXeInShapeId, "150");
            EXPECT_EQ(Text(dlg, kXeInShapeId), "100") << "clamped and written back";
            EXPECT_EQ(SendDlgItemMessage(dlg, kXeInFaderId, TBM_GETPOS, 0, 0), 200);
            EXPECT_EQ(b_->ple_FadeInShape, 100) << "applied at once";
            // One click sets three things: the shape to 100, the cosine switch, and the flag on
            // the earlier object, which owns the fade-out side.
            Click(dlg, kXeOutCosineId);
            EXPECT_EQ(Text(dlg, kXeOutShapeId), "100");
            EXPECT_EQ(IsDlgButtonChecked(dlg, kXeOutSwitchId), UINT(BST_CHECKED));
            EXPECT_TRUE(a_->ple_Flags & kXfOutCosine);
            Type(dlg, kXeInOffsetId, "120");
            EXPECT_EQ(Text(dlg, kXeInOffsetId), "100.0000") << "clamped, written back, not applied";
            EXPECT_EQ(b_->ple_Ratio1, 0.0);
            Picture(dlg, "crossfade_editor_pair.png");
            Click(dlg, kXeOffId);
            EXPECT_EQ(Text(dlg, kXeSamplesId), "0");
        },
        IDOK);
    RunCrossfadeEditor(vip_);
    EXPECT_TRUE(seen_);
    // The cut falls in the middle of the former overlap: 5000 + 1000 / 2 = 5500. Both objects meet
    // there, with no gap and no fades left.
    EXPECT_EQ(a_->ple_EndZeit, 5500);
    EXPECT_EQ(b_->ple_StartZeit, 5500);
    EXPECT_EQ(a_->ple_FadeOut, 0);
    EXPECT_EQ(b_->ple_FadeIn, 0);
    EXPECT_EQ(CrossfadeEdges(a_) | CrossfadeEdges(b_), 0u) << "the edge selection ends with the editor";
    // Fatal on failure, because the next line dereferences the newest undo copy, the one at index
    // 0.
    ASSERT_EQ(vip_->pi_UndoCount, undo + 1) << "one undo step for the run";
    // Compares just the 20 characters of the name itself, so text following it does not matter.
    EXPECT_EQ(std::strncmp(GetUndoCopy(vip_, 0)->pi_UndoName, "Use Crossfade Editor", 20), 0) << GetUndoCopy(vip_, 0)->pi_UndoName;
    EXPECT_TRUE(boxes_.messages.empty());
}

TEST_F(CrossfadeEditorTest, TypedLengthAppliesWhenTheFieldIsLeft) {
    MakeCrossfade();
    Next(
        [this](HWND dlg) {
            Type(dlg, kXeSamplesId, "1500");
            // Typing alone leaves the objects untouched, unlike the shape field, which applies
            // while it is being typed into.
            EXPECT_EQ(b_->ple_FadeIn, 1000) << "nothing before the field is left";
            // Type does not move the focus away, so the notification that makes the editor take
            // over the length is sent by hand.
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(uint32_t(kXeSamplesId), EN_KILLFOCUS),
                        reinterpret_cast<LPARAM>(GetDlgItem(dlg, kXeSamplesId)));
            EXPECT_EQ(Text(dlg, kXeSamplesId), "1.500");
            // 1500 samples at 44100 Hz are 34.01 ms.
            EXPECT_EQ(Text(dlg, kXeMsId), "34");
            EXPECT_EQ(b_->ple_FadeIn, 1500);
            EXPECT_EQ(a_->ple_EndZeit, 6500) << "the earlier object reaches the fade-in's end";
        },
        IDOK);
    RunCrossfadeEditor(vip_);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(b_->ple_StartZeit, 5000);
    // The later object stays at 5000 and the earlier one now ends at 6500, so its fade-out covers
    // the whole overlap of 1500 frames.
    EXPECT_EQ(a_->ple_FadeOut, 1500);
}

TEST_F(CrossfadeEditorTest, NextStepsToTheFollowingCrossfade) {
    MakeCrossfade();
    // A second, shorter crossfade from the later object into a third one.
    b_->ple_EndZeit = b_->ple_AltEnd = 12000;
    // The object now runs from 5000 to 12000, so its source end has to move along: 7000 frames
    // after the source start of 20000.
    b_->ple_SourceEnd = 20000 + 7000;
    b_->ple_FadeOut = 500;
    ObjectChanged(b_, 0x30, 0x20000);
    PlayListEntry* c = viptest::AddObject(viptest::TrackOf(vip_, 0), 11500, 16000, 0, source_);
    c->ple_FadeIn = 500;
    ObjectChanged(c, 0x30, 0x20000);
    const int32_t undo = vip_->pi_UndoCount;
    bool second = false;
    seen_ = false;
    // Next is not used here because this dialog is left through its own Next button, not through
    // OK or Cancel. The locals captured by reference stay alive until RunCrossfadeEditor returns.
    test::OnNextModalDialog([&](HWND dlg) {
        seen_ = true;
        EXPECT_EQ(Text(dlg, kXeSamplesId), "1.000");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kXeNextId)));
        // Armed before the click on Next, since that click leads to the second dialog and its
        // handler must already be waiting.
        test::OnNextModalDialog([&](HWND next) {
            second = true;
            EXPECT_EQ(Text(next, kXeSamplesId), "500") << "the crossfade into the third object";
            Click(next, kXeInLogId);
            EXPECT_EQ(c->ple_FadeInShape, -100);
            EXPECT_EQ(b_->ple_FadeInShape, 0) << "the first crossfade's fade-in is no longer edited";
            Click(next, IDCANCEL);
        });
        Click(dlg, kXeNextId);
    });
    RunCrossfadeEditor(vip_);
    EXPECT_TRUE(seen_);
    EXPECT_TRUE(second) << "the editor opened again on the next crossfade";
    EXPECT_EQ(vip_->pi_UndoCount, undo + 1) << "the first run was kept, the second cancelled";
    // Cancelling the second run put the objects back from an undo copy, so the object is looked up
    // again by its index instead of using the earlier pointer.
    c = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ple_FadeInShape, 0);
}

TEST_F(CrossfadeEditorTest, CancelPutsTheObjectsBack) {
    MakeCrossfade();
    const int32_t undo = vip_->pi_UndoCount;
    Next(
        [](HWND dlg) {
            // Both clicks change the objects while the dialog is open: the fade-in shape, then the
            // cut at 5500. Cancel therefore has real edits to take back.
            Click(dlg, kXeInExpId);
            Click(dlg, kXeOffId);
        },
        IDCANCEL);
    RunCrossfadeEditor(vip_);
    EXPECT_TRUE(seen_);
    EXPECT_EQ(vip_->pi_UndoCount, undo);
    PlayListEntry* a = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0);
    PlayListEntry* b = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ple_EndZeit, 6000);
    EXPECT_EQ(b->ple_StartZeit, 5000);
    EXPECT_EQ(b->ple_FadeIn, 1000);
    EXPECT_EQ(b->ple_FadeInShape, 0);
}

TEST_F(CrossfadeEditorTest, ShortSourceRefusesTheEditor) {
    // Ends at its source's end, 1000 frames short of the later object.
    PlayListEntry* a = viptest::AddObject(viptest::TrackOf(vip_, 0), 0, 4000, source_->pi_Length - 4000, source_);
    // The earlier object would have to play on beyond 4000 to reach this one at 5000, but its
    // source has no frames left.
    PlayListEntry* b = viptest::AddObject(viptest::TrackOf(vip_, 0), 5000, 10000, 0, source_);
    a->ple_FadeOut = 1000;
    b->ple_FadeIn = 1000;
    vip_->pi_RangeInfo.ri_Left = 3500, vip_->pi_RangeInfo.ri_Right = 5500;
    vip_->pi_RangeInfo.ri_StartChannel = vip_->pi_RangeInfo.ri_EndChannel = 0;
    // A dialog is not expected, but the handler is armed anyway: should the editor open, it is
    // cancelled and seen_ reports it, instead of the test waiting for input.
    Next([](HWND) {}, IDCANCEL);
    RunCrossfadeEditor(vip_);
    EXPECT_FALSE(seen_) << "no editor";
    test::OnNextModalDialog(nullptr);
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0], "A Crossfade with this selected Objects is not possible.");
    a = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0);
    ASSERT_NE(a, nullptr);
    // A refused run has to clean up too, so no edge may stay selected.
    EXPECT_EQ(CrossfadeEdges(a), 0u);
}

}  // namespace
