// "Format Settings" driven like a user through the program's wiring of the dialogs service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "app/wiring/Wiring.h"
#include "controls/BitrateDialog.h"
#include "core/services/DialogsService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/ProjectTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"

using namespace ui;
using namespace controls;

namespace {

bool Checked(HWND dlg, int32_t id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
bool Visible(HWND dlg, int32_t id) { return IsWindowVisible(GetDlgItem(dlg, id)); }
LRESULT Sel(HWND dlg, int32_t id, UINT msg) { return SendDlgItemMessage(dlg, id, msg, 0, 0); }
// A failing ASSERT_TRUE leaves Click alone, so a control that can't be clicked is reported with
// its id while the calling handler runs on.
void Click(HWND dlg, int32_t id) { ASSERT_TRUE(test::ClickControl(GetDlgItem(dlg, id))) << id; }

// The tests pick and check rates by position: 64 is item 0, 192 is item 5 and 320 is item 8. A
// rate inserted between them shifts these numbers, and listing 144 would spoil the case of a rate
// that is not in the list.
const int32_t kRates[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};

class BitrateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
    }
    void TearDown() override { kortest::ResetServices(); }
    // Call this before RunBitrateDialog, which is modal: the handler plays the user from inside
    // that call. It runs after Next has returned, so it holds fn and button by value.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            // Set before fn runs, so the test can tell that a dialog came up at all. An ASSERT
            // failing in fn leaves just fn, and the closing button is still clicked, which lets
            // the modal call return.
            seen = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    bool seen = false;
};

TEST_F(BitrateDialogTest, ExtraSettingsChosenLikeAUser) {
    ASSERT_NE(svc::dialogs::Provider().RunBitrateDialog, nullptr) << "the program wires the dialog";
    // Start values the dialog has to show: fast 1 checks the fast button and not high quality,
    // mode 3 checks mono, and emphasis 2 selects entry 2 of its box.
    int32_t fast = 1, encoder = 0, mode = 3, emphasis = 2;
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Sel(dlg, kBrRateListId, LB_GETCOUNT), 10);
            EXPECT_EQ(Sel(dlg, kBrRateListId, LB_GETCURSEL), 5) << "192 selected";
            EXPECT_TRUE(Visible(dlg, kBrFastId));
            EXPECT_TRUE(Visible(dlg, kBrEmphasisId));
            // The call passes an encoder pointer, yet its control stays hidden and the value comes
            // back as the 0 it went in with.
            EXPECT_FALSE(Visible(dlg, kBrEncoderId));
            EXPECT_TRUE(Checked(dlg, kBrFastId));
            EXPECT_FALSE(Checked(dlg, kBrHighQualityId));
            EXPECT_TRUE(Checked(dlg, kBrMonoId));
            EXPECT_EQ(Sel(dlg, kBrEmphasisId, CB_GETCURSEL), 2);
            mkdir(kortest::ArtifactsDir(), 0755);
            PumpPendingMessages();
            EXPECT_TRUE(WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/bitrate_dialog.png").c_str(), dlg));
            ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, kBrRateListId), 8));
            Click(dlg, kBrHighQualityId);
            Click(dlg, kBrJointStereoId);
            ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, kBrEmphasisId), 1));
        },
        IDOK);
    EXPECT_EQ(svc::dialogs::RunBitrateDialog(kRates, 10, 192, &fast, &encoder, &mode, &emphasis), 320);
    EXPECT_TRUE(seen);
    EXPECT_EQ(fast, 0);
    EXPECT_EQ(encoder, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(emphasis, 1);

    // Cancel gives the current rate and leaves every value.
    Next([](HWND dlg) { ASSERT_TRUE(test::SelectItem(GetDlgItem(dlg, kBrRateListId), 0)); Click(dlg, kBrStereoId); },
         IDCANCEL);
    // Rate 64 and stereo (mode 0) were picked before Cancel, so a result of 64 or a mode of 0
    // would show that a cancelled choice got through.
    EXPECT_EQ(svc::dialogs::RunBitrateDialog(kRates, 10, 224, &fast, &encoder, &mode, &emphasis), 224);
    EXPECT_EQ(mode, 1);
}

TEST_F(BitrateDialogTest, RateAndStereoOnlyWithoutExtraSettings) {
    int32_t mode = 7;  // no button for it: none set, and unchanged when none is chosen
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Sel(dlg, kBrRateListId, LB_GETCURSEL), 0) << "144 is not listed: the first";
            for (int32_t id : {kBrFastId, kBrHighQualityId, kBrEncoderId, kBrEmphasisId, kBrAlgorithmGroupId})
                EXPECT_FALSE(Visible(dlg, id)) << id;
            EXPECT_FALSE(Checked(dlg, kBrStereoId) || Checked(dlg, kBrJointStereoId) || Checked(dlg, kBrMonoId));
        },
        IDOK);
    // OK returns the selected item, here 64, and not the 144 that was passed in.
    EXPECT_EQ(svc::dialogs::RunBitrateDialog(kRates, 10, 144, nullptr, nullptr, &mode, nullptr), 64);
    EXPECT_EQ(mode, 7);
    Next([](HWND dlg) { Click(dlg, kBrStereoId); }, IDOK);
    // Mode still holds 7 from the first call, so the 0 checked below can only come from the click
    // on stereo.
    EXPECT_EQ(svc::dialogs::RunBitrateDialog(kRates, 10, 128, nullptr, nullptr, &mode, nullptr), 128);
    EXPECT_EQ(mode, 0);
}

}  // namespace
