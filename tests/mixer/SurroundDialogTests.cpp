// The panner's settings dialogs answered with real input: what each change stores at once, the
// limits written back, and what Cancel puts back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "mixer/window/SurroundDialogs.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "model/MixerModelFixture.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"

namespace {

using namespace mixer;
namespace t = ui::test;

// Opens a real panner on a project with one track, five speakers and an LFE. The layout and the
// track's defaults are written before the panner opens, and the tests then run its dialogs and
// read the project's fields directly.
class SurroundDialogTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        RegisterSurroundTemplates();
        ProjektInfo* pi = Vip({{}});
        pi->pi_State |= kPsNoUndo;
        SurroundLayout& s = pi->pi_Surround;
        s.sl_Switch = 1;
        s.sl_SpeakerCount = 5;
        s.sl_LfeActive = 1;
        s.sl_LfeVolume = 1.0f;
        for (int i = 0; i < 32; ++i) s.sl_SpeakerOutputVolume[i] = 1.0f;
        s.sl_X[0] = 220;
        s.sl_Y[0] = 222;
        InitRubberBandLists(T(0));
        DefaultTrackSurround(T(0));
        pi->pi_ViewRecord.pvr_CurrentTrack = 0;
        p_ = OpenSurroundPanner(pi);
        ASSERT_NE(p_, nullptr);
    }
    void TearDown() override {
        // The panner goes first and its pending messages are pumped while the project still
        // exists; the base fixture, which holds the project, is torn down last.
        CloseSurroundPanners(pi_.get());
        ui::PumpPendingMessages();
        ForgetTrackSurround(nullptr);
        RtFreeAllRetired();
        VipFixture::TearDown();
    }
    // Types into an edit and leaves it.
    static void Type(HWND dlg, int32_t id, const char* text) {
        HWND edit = ui::GetDlgItem(dlg, id);
        ASSERT_TRUE(t::TypeText(edit, text)) << id;
        // The notification is sent by hand because typing alone does not move the focus out of the
        // edit.
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), LPARAM(edit));
    }
    // Clicks check boxes and option controls as well as OK and Cancel, so a call does not always
    // close the dialog.
    static void End(HWND dlg, int32_t id) { ASSERT_TRUE(t::ClickControl(ui::GetDlgItem(dlg, id))); }
    TrackPannerFields& F() { return T(0)->si_Panner.tp; }
    CPANSUR* p_ = nullptr;
};

TEST_F(SurroundDialogTest, SpeakerPositionsAreLimitedAndCancelKeepsThemButNotTheVolume) {
    std::string empty;
    // The handler has to be set before the Run call, which is modal and comes back after the
    // handler has ended the dialog.
    t::OnNextModalDialog([&](HWND dlg) {
        Type(dlg, 102, "1500");
        Type(dlg, 530, "-5");
        Type(dlg, 529, "-6");
        Type(dlg, 105, "A name longer than twenty-eight characters");
        End(dlg, IDCANCEL);
    });
    RunSpeakerDialog(p_, 0);
    // The positions were stored as they were typed and outlive the Cancel, at their limits: 1500
    // became 1000 and -5 became 0.
    EXPECT_EQ(pi_->pi_Surround.sl_X[0], 1000);
    EXPECT_EQ(pi_->pi_Surround.sl_Y[0], 0);
    EXPECT_EQ(F().TrackOffset[0], 1.0f) << "Cancel puts the track volume back";
    EXPECT_STREQ(pi_->pi_Surround.sl_SpeakerName[0], "") << "and the name";
    pi_->pi_Surround.sl_X[1] = 0;
    t::OnNextModalDialog([&](HWND dlg) {
        empty = uitest::ItemText(dlg, 102);
        Type(dlg, 529, "-6");
        Type(dlg, 105, "A name longer than twenty-eight characters");
        End(dlg, IDOK);
    });
    RunSpeakerDialog(p_, 1);
    EXPECT_EQ(empty, "") << "a position of 0 shows empty";
    // -6 dB is 10 to the power of -0.3, about 0.501.
    EXPECT_NEAR(F().TrackOffset[1], std::pow(10.0, -6 * 0.05), 1e-6);
    // The typed name has 42 characters, of which 28 are kept.
    EXPECT_EQ(std::string(pi_->pi_Surround.sl_SpeakerName[1]).size(), 28u);
}

TEST_F(SurroundDialogTest, PanSettingsLimitsAndCancelRestoresExactly) {
    F().FadeOffset = float(std::pow(10.0, -6 * 0.05));
    const float before = F().FadeOffset;
    std::string shown;
    t::OnNextModalDialog([&](HWND dlg) {
        Type(dlg, 545, "+20");
        shown = uitest::ItemText(dlg, 545);
        End(dlg, IDCANCEL);
    });
    RunPanSettingsDialog(p_);
    EXPECT_EQ(shown, "10.00");
    // Compared without tolerance: a value worked out again from the shown decibels could differ in
    // its last bits.
    EXPECT_EQ(F().FadeOffset, before) << "-6 dB comes back exactly";
    t::OnNextModalDialog([&](HWND dlg) {
        Type(dlg, 545, "+20");
        End(dlg, 542);
        Type(dlg, 543, "-50");
        shown = uitest::ItemText(dlg, 543);
        End(dlg, IDOK);
    });
    RunPanSettingsDialog(p_);
    // This time OK keeps the limited value: +20 became 10 dB, a factor of about 3.162. In the same
    // way the level of -50 was held at -30.
    EXPECT_NEAR(F().FadeOffset, std::pow(10.0, 10 * 0.05), 1e-5);
    EXPECT_EQ(F().SigmaKonstFlag, 1);
    EXPECT_EQ(F().SigmaConstLevel, -30.0f);
    EXPECT_EQ(shown, "-30.00");
}

TEST_F(SurroundDialogTest, LfeOnlyAndCancel) {
    t::OnNextModalDialog([&](HWND dlg) {
        End(dlg, 548);
        Type(dlg, 532, "30");
        EXPECT_EQ(uitest::ItemText(dlg, 532), "10.00");
        End(dlg, IDOK);
    });
    RunLfeDialog(p_);
    EXPECT_EQ(F().SurroundRouting, kRouteLfeOnly);
    // Nothing here asks for new gains, so the dialog itself must have brought the results up to
    // date. Index 5 is the LFE, after speakers 0 to 4, and 10 dB gives it about 3.162.
    const SurroundResults* r = SurroundResultsOf(T(0));
    EXPECT_EQ(r->SpeakerGain[0], 0.0f);
    EXPECT_NEAR(r->SpeakerGain[5], std::pow(10.0, 0.5), 1e-4);
    // Both switches are clicked before the Cancel, so the routing and the LFE state must each come
    // back to what the first run stored.
    t::OnNextModalDialog([&](HWND dlg) {
        End(dlg, 548);
        End(dlg, 547);
        End(dlg, IDCANCEL);
    });
    RunLfeDialog(p_);
    EXPECT_EQ(F().SurroundRouting, kRouteLfeOnly);
    EXPECT_EQ(F().LfeTrackActive, 1);
}

}  // namespace
