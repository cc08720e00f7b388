// The dialogs in front of the sample-data operations, reached through the program's commands on
// a virtual project: "Remove unused Samples" offers the wave projects it plays (the one that
// would lose at least a second checked and first), its margin and check boxes decide what is
// cut; "Save complete VIP" shows the space and stops on Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "dialogs/ProjectDialogs.h"
#include "engine/render/VipObjects.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "platform/ui/Messages.h"
#include "project/ObjectValues.h"
#include "project/ProjectCopy.h"
#include "support/TestPaths.h"
#include "DialogInput.h"

namespace {

using dlgtest::Png;

// Three seconds, 132300 frames, leaves room for one wave that has over a second to spare and one
// that is nearly used up.
constexpr int32_t kRate = 44100, kFrames = 3 * kRate;


// Expected sizes go through the same formatter as the program's own texts, so the tests compare
// strings without fixing units or rounding themselves.
std::string Size(int64_t bytes) {
    char text[64];
    FormatByteSize(text, bytes, sizeof text);
    return text;
}

// Each test gets a new fixture, and so new wave files and a new VIP; samples cut in one test
// cannot shorten the waves of the next.
class ProgramSampleDataDialogTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        apptest::WriteStereoWav(dir_ + "a.wav", kFrames);
        apptest::WriteStereoWav(dir_ + "b.wav", kFrames);
        Start({dir_ + "a.wav", dir_ + "b.wav"});
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            // The project list is searched by name, so the tests don't depend on the order in
            // which the waves were opened.
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            (std::string(pi->pi_Name).rfind("a.", 0) == 0 ? a_ : b_) = pi;
        }
        ASSERT_TRUE(a_ && b_);
        // The VIP plays half a second of a (a keeps a second with the margin: two to cut) and
        // most of b (less than a second to cut).
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kProjektVip, 1, kFrames, uint32_t(kSdkRam) | kSfStereo, name_, folder_);
        p.np_VipType = 4;
        vip_ = apptest::OpenNewWindow(app_, p);
        ASSERT_NE(vip_, nullptr);
        AddObject(a_, 0, kRate / 2, 0);
        // Plays 110250 frames of b. With the 22050 frames of margin that makes 132300, the whole
        // wave, so nothing is left to cut until the margin shrinks.
        AddObject(b_, kRate, kRate + 110250, 0);
        ui::PumpPendingMessages();
    }
    void AddObject(ProjektInfo* source, int32_t start, int32_t end, int32_t sourceStart) {
        PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
        ASSERT_NE(ple, nullptr);
        ple->ple_PI = source;
        ple->ple_SI = FirstTrack(source);
        // The object refers to the sample from here on, so the lock is taken on the sample just
        // stored in ple_SI.
        LockSample(ple->ple_SI);
        ple->ple_StartZeit = start;
        ple->ple_EndZeit = ple->ple_AltEnd = end;
        ple->ple_SourceStart = sourceStart;
        // The source range is as long as the range on the time line: for b, 0 + 154350 - 44100 =
        // 110250.
        ple->ple_SourceEnd = sourceStart + end - start;
        ObjectChanged(ple, 3, 0x20000);
        InsertObjectSorted(ple, FirstTrack(vip_));
    }
    void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    }
    // The warning message before the removal is answered "OK"; then `dialog` runs in the
    // options dialog.
    void RemoveUnused(std::function<void(HWND)> dialog) {
        // Cleared on every call, since one test opens the dialog twice and a leftover true would
        // hide a second dialog that never came.
        ran_ = false;
        ui::test::OnNextModalDialog([this, dialog](HWND box) {
            // The inner handler has to be in place before OK is clicked, because that click brings
            // up the options dialog.
            ui::test::OnNextModalDialog([this, dialog](HWND d) {
                // Set before the callback, so a failed ASSERT that leaves the callback early is
                // not also reported as a dialog that never ran.
                ran_ = true;
                dialog(d);
            });
            ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
        });
        Command(33017);
        EXPECT_TRUE(ran_) << "the options dialog ran";
    }
    // The fallback of -1 matches none of the expected margins, so a missing setting fails the
    // comparison.
    static int32_t Margin() { return int32_t(svc::app::GetProgramSetting("Factors", "AddSamplesForRemoveUnused", -1)); }

    ProjektInfo *a_ = nullptr, *b_ = nullptr, *vip_ = nullptr;
    char name_[260] = "mix.VIP", folder_[260] = "";
    bool ran_ = false;
};

TEST_F(ProgramSampleDataDialogTest, RemoveUnusedOffersTheProjectsAndCutsOnlyTheCheckedOnes) {
    // The sizes below are worked out for this margin, so another starting value stops the test
    // here.
    ASSERT_EQ(Margin(), 22050);
    const std::string aPath = GetProjektFilePath(a_), bPath = GetProjektFilePath(b_);
    // Two channels of two bytes each.
    const int64_t frameBytes = 4;
    RemoveUnused([&](HWND d) {
        HWND list = ui::GetDlgItem(d, kSdFileList);
        ASSERT_EQ(ui::ListView_GetItemCount(list), 2);
        EXPECT_EQ(ui::ListView_GetItemText(list, 0, 1), aPath) << "the checked one first";
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 0));
        EXPECT_EQ(ui::ListView_GetItemText(list, 1, 1), bPath);
        EXPECT_FALSE(ui::ListView_GetCheckState(list, 1)) << "less than a second to cut";
        EXPECT_EQ(ui::ListView_GetItemText(list, 0, 2), Size(kFrames * frameBytes));
        // a plays 22050 frames and keeps 22050 of margin, so 88200 of its 132300 frames can go:
        // 352800 bytes.
        EXPECT_EQ(ui::ListView_GetItemText(list, 0, 3), Size((kFrames - kRate) * frameBytes));
        char totals[200];
        ui::GetDlgItemText(d, kSdTotals, totals, sizeof totals);
        // The total counts whole blocks of 256 frames at 1024 bytes each: 88200 / 256 gives 344
        // blocks, 352256 bytes, slightly less than the row's 352800. Only the checked a is
        // included.
        EXPECT_NE(std::string(totals).find("Size to remove: " + Size((kFrames - kRate) / 256 * 1024)), std::string::npos)
            << totals;
        // A click on the box of one row of a selection of both sets both.
        ui::ListView_SetItemState(list, -1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        // Row 1 was unchecked, so the click turns it on; row 0 is already on and must stay so
        // rather than flip.
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 1));
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 0));
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 1));
        // No margin: larger unused sizes once the edit is left.
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(d, kSdMargin), "0"));
        // Typing alone is not enough: moving the focus away makes the dialog take over the new
        // margin and recompute the list.
        ui::SetFocus(list);
        ui::PumpPendingMessages();
        // The setting already changes while the dialog is open, which is why Cancel has to put it
        // back.
        EXPECT_EQ(Margin(), 0);
        ASSERT_EQ(ui::ListView_GetItemCount(list), 2);
        // Without a margin only the 22050 played frames of a stay, so 110250 frames or 441000
        // bytes can go.
        EXPECT_EQ(ui::ListView_GetItemText(list, 0, 3), Size((kFrames - kRate / 2) * frameBytes));
        Png(d, "remove_unused_dialog.png");
        ui::test::ClickControl(ui::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(Margin(), 22050) << "Cancel restores the margin";
    EXPECT_EQ(a_->pi_Length, kFrames);

    // The boxes are set afresh on opening: b was checked in the cancelled run, yet is left alone
    // here.
    RemoveUnused([](HWND d) { ui::test::ClickControl(ui::GetDlgItem(d, IDOK)); });
    EXPECT_EQ(a_->pi_Length, kRate) << "half a second used and half a second of margin";
    EXPECT_EQ(b_->pi_Length, kFrames) << "unchecked: left alone";
}

TEST_F(ProgramSampleDataDialogTest, TheMarginIsCheckedBeforeTheDialogCloses) {
    RemoveUnused([](HWND d) {
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(d, kSdMargin), "441001"));
        int32_t messages = 0;
        // Registered before OK is clicked, since the message appears during that click and has to
        // be answered before the click returns.
        ui::test::OnNextModalDialog([&messages](HWND box) {
            ++messages;
            ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
        });
        ui::test::ClickControl(ui::GetDlgItem(d, IDOK));
        EXPECT_EQ(messages, 1) << "the range message";
        EXPECT_TRUE(ui::IsWindow(d)) << "the dialog stays open";
        // The refused OK left the dialog open, so it is cancelled here to let the command return.
        ui::test::ClickControl(ui::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(a_->pi_Length, kFrames);
    // The refused value must not remain in the setting.
    EXPECT_EQ(Margin(), 22050);
}

TEST_F(ProgramSampleDataDialogTest, SaveCompleteShowsTheSpaceAndCancelStops) {
    int64_t unused = 0;
    // The return value is the space in use and the third argument receives the unused part; the
    // complete size in the dialog is their sum.
    const int64_t used = GetProjectDiskSize(vip_, 1, &unused);
    // With nothing unused the complete and the used size would be equal, and the check below could
    // not tell them apart.
    ASSERT_GT(unused, 0);
    bool shown = false;
    // The handler captures locals by reference, which works because it runs inside Command, before
    // this test returns.
    ui::test::OnNextModalDialog([&](HWND d) {
        shown = true;
        char text[64];
        ui::GetDlgItemText(d, kScComplete, text, sizeof text);
        EXPECT_EQ(std::string(text), Size(used + unused));
        ui::GetDlgItemText(d, kScUnused, text, sizeof text);
        EXPECT_EQ(std::string(text), Size(unused));
        EXPECT_EQ(ui::IsDlgButtonChecked(d, kScUsedOnly), UINT(BST_UNCHECKED));
        Png(d, "save_complete_dialog.png");
        ui::test::ClickControl(ui::GetDlgItem(d, IDCANCEL));
    });
    Command(33203);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "complete"));

    // Continue leads on to the folder; cancelled there, nothing is written either.
    bool browsed = false;
    ui::test::OnNextModalDialog([&](HWND d) {
        // Set up before OK, which opens the folder dialog. As browsed is set only in there, it
        // also proves that the first dialog was passed.
        ui::test::OnNextModalDialog([&](HWND browser) {
            browsed = true;
            ui::test::ClickControl(ui::GetDlgItem(browser, IDCANCEL));
        });
        // The box starts unchecked, so this click turns it on and the way to the folder is taken
        // with the option set.
        ui::test::ClickControl(ui::GetDlgItem(d, kScUsedOnly));
        ui::test::ClickControl(ui::GetDlgItem(d, IDOK));
    });
    Command(33203);
    EXPECT_TRUE(browsed);
}

}  // namespace
