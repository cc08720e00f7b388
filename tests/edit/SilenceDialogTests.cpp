// The silence dialogs driven like a user through the window layer: markers on silence (the
// threshold's edit and bar, the test run taken back by Cancel, names and numbers on OK, the
// marker deletions, the VIP rules), strip silence (the level rules, settings written back) and
// remove silence (Cancel changes nothing). Pictures of each go to the artifacts folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "app/wiring/Wiring.h"
#include "controls/services/AppService.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/UserServices.h"
#include "ui/edit/ProcessDialogs.h"
#include "ui/edit/SilenceDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "DialogTestEnv.h"

using namespace ui;
using namespace edittest;

namespace {

using editdlg::Text;
using editdlg::Enabled;
using editdlg::Click;
using editdlg::Type;
using editdlg::Leave;
using editdlg::Picture;

constexpr int32_t kRate = 8000;

// Takes the place of the settings store: the two functions patched in SetUp read and write it
// under "section/key". Being static it outlives a test, so SetUp has to clear it.
std::map<std::string, double>& Values() {
    static std::map<std::string, double> v;
    return v;
}

int32_t BarPos(HWND dlg, int32_t id) { return int32_t(SendDlgItemMessage(dlg, id, SBM_GETPOS, 0, 0)); }

// Both kinds of box record their text in one list, so an empty list proves that neither was shown.
// MessageBox answers OK whatever `answer` holds.
struct Boxes : UserServices {
    std::vector<std::string> messages;
    int32_t answer = 1;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        messages.emplace_back(text);
        return answer;
    }
};

std::vector<std::string> MarkerNames(ProjektInfo* pi) {
    std::vector<std::string> out;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) out.emplace_back(FromNode<PlayListEntry>(n)->ple_Name);
    return out;
}

class SilenceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        Values().clear();
        // A key that was not set gives the caller's own default, so the dialogs open with their
        // built-in values.
        svc::app::Patch().GetProgramSetting = [](const char* s, const char* k, double d) {
            auto it = Values().find(std::string(s) + "/" + k);
            return it == Values().end() ? d : it->second;
        };
        svc::app::Patch().SetProgramSetting = [](const char* s, const char* k, double v) {
            Values()[std::string(s) + "/" + k] = v;
        };
        InstallUserServices(&boxes_);
        // These defaults live outside the fixture: a level kept by OK in one test would otherwise
        // show in the next one's dialog.
        MarkersOnSilenceDefaults() = {};
        ResetEditFlags();
    }
    // A handler left over from Next holds `this`, and the installed services point at boxes_, so
    // both are withdrawn before the fixture goes.
    void TearDown() override {
        test::OnNextModalDialog(nullptr);
        InstallUserServices(nullptr);
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Arms the next modal dialog, so it has to be called before the function that opens it. fn
    // drives the controls, then `button` ends the dialog; seen_ stays false if no dialog came.
    // What fn captures by reference has to live until then.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        seen_ = false;
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    // Tones of 2 s whose onsets lie at `onsets` seconds, silence between.
    ProjektInfo* Tones(std::vector<double> onsets, double seconds) {
        // Each onset plus its 2 s has to fit into `seconds`, as the index is not checked: an onset
        // at 40 of 45 s ends at frame 336000 of 360000.
        std::vector<float> v(size_t(seconds * kRate), 0);
        // 32 samples a period make 250 Hz at this rate. The quarter period added to the phase
        // starts the tone at its peak of 16000, so the onset is loud from its first frame.
        for (double at : onsets)
            for (int64_t i = 0; i < 2 * kRate; ++i)
                v[size_t(at * kRate) + size_t(i)] = float(16000 * std::sin(2 * M_PI * (double(i) / 32.0 + 0.25)));
        const std::string name = "t" + std::to_string(count_++) + ".RAP";
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, name.c_str(), 16, 1, 1, int64_t(v.size()), true, kRate);
        if (!pi) return nullptr;
        WriteValues(Track(pi, 0), 0, v);
        // The overview has to be built after the samples are written, or it would not describe the
        // tones.
        BuildProjektPeaks(pi, 0, pi->pi_Length);
        return pi;
    }
    Boxes boxes_;
    Folder folder_;
    int32_t count_ = 0;
    bool seen_ = false;
};

TEST_F(SilenceDialogTest, MarkersOnSilenceTestRunIsTakenBackByCancel) {
    ProjektInfo* pi = Tones({2, 40}, 45);
    Next(
        [&](HWND dlg) {
            EXPECT_EQ(Text(dlg, kMsThresholdId), "-30");
            EXPECT_EQ(BarPos(dlg, kMsThresholdBarId), 30) << "dB + 60";
            EXPECT_EQ(Text(dlg, kMsMinTimeId), "500");
            EXPECT_FALSE(Enabled(dlg, kMsSplitId)) << "splitting is for a VIP's objects";
            EXPECT_FALSE(Enabled(dlg, kHelpButtonId));
            Type(dlg, kMsThresholdId, "-42");
            EXPECT_EQ(BarPos(dlg, kMsThresholdBarId), 18);
            // 32767 * 10^(-42/20) is 260.3, cut to 260.
            EXPECT_EQ(pi->pi_RangeInfo.ri_Top, 260) << "the level shown as the range's bounds";
            EXPECT_EQ(pi->pi_RangeInfo.ri_Bottom, -260);
            // From 18 the page leads to 28, and 28 - 60 gives -32.
            ASSERT_TRUE(test::ScrollControl(GetDlgItem(dlg, kMsThresholdBarId), SB_PAGEDOWN));
            EXPECT_EQ(Text(dlg, kMsThresholdId), "-32") << "a page is 10 dB";
            Type(dlg, kMsMinTimeId, "0");
            EXPECT_EQ(BarPos(dlg, kMsMinTimeBarId), 1) << "0 counts as 1 ms";
            // The time's page is 100 ms: 1 + 100 = 101.
            ASSERT_TRUE(test::ScrollControl(GetDlgItem(dlg, kMsMinTimeBarId), SB_PAGEDOWN));
            EXPECT_EQ(Text(dlg, kMsMinTimeId), "101");
            Type(dlg, kMsPrefixId, "T");
            Click(dlg, kMsTestId);
            EXPECT_EQ(MarkerNames(pi), (std::vector<std::string>{"T0", "T1"})) << "the test run sets them";
            Picture(dlg, "markers_on_silence_dialog.png");
        },
        IDCANCEL);
    RunMarkersOnSilence(pi, 0);
    ASSERT_TRUE(seen_);
    EXPECT_TRUE(MarkerNames(pi).empty()) << "Cancel after a test deletes the markers";
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0], "Would you delete all markers ?");
    EXPECT_EQ(MarkersOnSilenceDefaults().threshold, -30) << "Cancel keeps the old level";
}

TEST_F(SilenceDialogTest, MarkersOnSilenceOkSetsNumberedMarkersAndKeepsTheLevel) {
    ProjektInfo* pi = Tones({2, 40}, 45);
    // Both lie before the first onset at frame 16000. One holds the prefix typed below and one
    // does not, so the deletion has something to take and something to spare.
    NewCursorEntry(pi, CursorRequest{100, "Mine", 1});
    NewCursorEntry(pi, CursorRequest{200, "Cut7", 1});
    Next(
        [&](HWND dlg) {
            Type(dlg, kMsThresholdId, "-40");
            Type(dlg, kMsStartNumberId, "5");
            Type(dlg, kMsPrefixId, "Cut");
            Click(dlg, kMsDeleteMatchingId);
            EXPECT_EQ(MarkerNames(pi), std::vector<std::string>{"Mine"}) << "only the names holding the prefix";
        },
        IDOK);
    RunMarkersOnSilence(pi, 0);
    // Cut7 went with the deletion; the two onsets count on from the start number 5.
    EXPECT_EQ(MarkerNames(pi), (std::vector<std::string>{"Mine", "Cut5", "Cut6"}));
    EXPECT_EQ(MarkersOnSilenceDefaults().threshold, -40) << "kept for the next run";
    EXPECT_TRUE(boxes_.messages.empty());
}

TEST_F(SilenceDialogTest, MarkersOnSilenceInAVipNeedsSelectedObjectsAndSplitsThem) {
    ProjektInfo* wave = Tones({2, 40}, 45);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "v.VIP", kProjektVip, 1, 1000 * kRate, kRate);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 0, wave->pi_Length, 0, wave);
    ASSERT_NE(o, nullptr);
    // No dialog handler is armed here: with nothing selected the run ends at the message.
    RunMarkersOnSilence(vip, 0);
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0], "No objects selected");

    o->ple_Flags |= kPleSelected;
    Next([](HWND dlg) {
        EXPECT_TRUE(Enabled(dlg, kMsSplitId));
        Click(dlg, kMsSplitId);
    }, IDOK);
    // The 1 asks for CD track markers, which the count below finds by their flag.
    RunMarkersOnSilence(vip, 1);
    // Cuts near frames 16000 and 320000 turn the one object into three.
    EXPECT_EQ(viptest::TrackOf(vip, 0)->si_Objects, 3);
    int32_t cd = 0;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n))
        cd += (FromNode<PlayListEntry>(n)->ple_Flags & kMarkerCdTrack) != 0;
    EXPECT_EQ(cd, 2) << "track indices";
    EXPECT_EQ(MarkersOnSilenceDefaults().split, 1);
}

TEST_F(SilenceDialogTest, StripSilenceKeepsValidLevelsAndWritesThemBack) {
    // Tone from 0 to 2 s, gap to 4, tone to 6, gap to 8.
    ProjektInfo* wave = Tones({0, 4}, 8);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "s.VIP", kProjektVip, 1, 1000 * kRate, kRate);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 0, wave->pi_Length, 0, wave);
    o->ple_Flags |= kPleSelected;
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kSsSilenceId), "-60.0");
            EXPECT_EQ(Text(dlg, kSsSignalId), "-50.0");
            EXPECT_EQ(Text(dlg, kSsMinLengthId), "100");
            // Leaving the field applies the level rule: -70 lies below the silence level of -60,
            // so the old -50 returns.
            Type(dlg, kSsSignalId, "-70");
            Leave(dlg, kSsSignalId);
            EXPECT_EQ(Text(dlg, kSsSignalId), "-50.0") << "not above the silence level";
            Type(dlg, kSsSilenceId, "3");
            Leave(dlg, kSsSilenceId);
            EXPECT_EQ(Text(dlg, kSsSilenceId), "-60.0") << "only below 0";
            // -55 is below 0 and still under the signal level of -50, so it stands. The field is
            // not left by hand here; OK takes it as typed.
            Type(dlg, kSsSilenceId, "-55");
            Type(dlg, kSsMinLengthId, "250");
            Picture(dlg, "strip_silence_dialog.png");
        },
        IDOK);
    StripSilence(vip);
    ASSERT_TRUE(seen_);
    EXPECT_EQ(Values()["StripSilence/SilenceThreshold"], -55);
    EXPECT_EQ(Values()["StripSilence/SignalThreshold"], -50);
    EXPECT_EQ(Values()["StripSilence/MinLengthMillis"], 250);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    ASSERT_EQ(track->si_Objects, 4) << "tone, gap, tone, trailing gap";
    // The object was selected as a whole; afterwards the gap carries the selection and the tone
    // after it has lost it.
    EXPECT_TRUE(viptest::ObjectOf(track, 1)->ple_Flags & kPleSelected);
    EXPECT_FALSE(viptest::ObjectOf(track, 2)->ple_Flags & kPleSelected);
}

TEST_F(SilenceDialogTest, RemoveSilenceAsksFirst) {
    ProjektInfo* pi = Tones({1, 5}, 9);
    // The search runs over the marked range, so the whole project is marked first.
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    Next([](HWND dlg) { Picture(dlg, "remove_silence_dialog.png"); }, IDCANCEL);
    RemoveSilence(pi);
    ASSERT_TRUE(seen_);
    EXPECT_TRUE(MarkerNames(pi).empty());
    Next([](HWND) {}, IDOK);
    RemoveSilence(pi);
    // The pairs belong to the silences from 0 to 1 s and from 3 to 5 s, which a tone ends; the one
    // from 7 s to the end gets none.
    EXPECT_EQ(MarkerNames(pi), (std::vector<std::string>{"S", "E", "S", "E"}));
}

}  // namespace
