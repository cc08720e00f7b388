// The processing dialogs driven like a user through the window layer: normalise (edits, fader,
// "off"), fade (clamps, the curve preview), filter (bars and switches) and remove DC offset on
// projects with a known offset, also as the effect dispatcher opens them. Pictures of each go
// to the artifacts folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "app/wiring/Wiring.h"
#include "controls/services/AppService.h"
#include "core/Overview.h"
#include "core/PlayListEntry.h"
#include "core/UserServices.h"
#include "edit/Peak.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "project/VipTestEnv.h"
#include "support/Services.h"
#include "support/WaitUntil.h"
#include "support/TestPaths.h"
#include "DialogTestEnv.h"

using namespace ui;
using namespace edittest;

namespace {

using editdlg::Text;
using editdlg::Checked;
using editdlg::Visible;
using editdlg::Enabled;
using editdlg::Click;
using editdlg::Type;
using editdlg::Leave;
using editdlg::Picture;

// Stands in for the program's settings, keyed "section/key" as in "Factors/NormFaktor". It
// outlives a single test, so SetUp clears it. Reading a missing key with [] inserts a 0, which
// later hides the default a dialog asks for.
std::map<std::string, double>& Values() {
    static std::map<std::string, double> v;
    return v;
}


// Answers for the user: a message box is recorded and confirmed at once, so a test does not wait
// on it and can check the text afterwards.
struct Boxes : UserServices {
    std::vector<std::string> messages;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
};

// Wires the program, sends its settings to Values() and its message boxes to boxes_, then lets a
// test script the next modal dialog with Next and build wave projects with Make.
class ProcessDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::UseWiring([] { WireProgram(nullptr); });
        Values().clear();
        // The settings the dialogs keep their values in.
        svc::app::Patch().GetProgramSetting = [](const char* s, const char* k, double d) {
            // Uses find and not [], so a key nobody has stored gives the caller's default and
            // stays absent.
            auto it = Values().find(std::string(s) + "/" + k);
            return it == Values().end() ? d : it->second;
        };
        svc::app::Patch().SetProgramSetting = [](const char* s, const char* k, double v) {
            Values()[std::string(s) + "/" + k] = v;
        };
        InstallUserServices(&boxes_);
        ResetEditFlags();
    }
    void TearDown() override {
        // The scripted callback captures this fixture and the services point at its boxes_ member,
        // so both are taken away before the fixture is destroyed.
        test::OnNextModalDialog(nullptr);
        InstallUserServices(nullptr);
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // fn runs in the dialog, then the button closes it.
    void Next(std::function<void(HWND)> fn, int32_t button) {
        // Turns true only when a dialog really opens, which lets a test tell "ran with the dialog"
        // from "never asked".
        seen_ = false;
        // fn is captured by copy because it runs later, inside the modal call and after Next has
        // returned. An ASSERT that fails in fn leaves only fn, so the click below still closes the
        // dialog and the test does not hang.
        test::OnNextModalDialog([this, fn, button](HWND dlg) {
            seen_ = true;
            fn(dlg);
            Click(dlg, button);
        });
    }
    // values are interleaved by channel: 20000 values with 2 channels make 10000 frames. Every
    // track gets the same values, and the counter gives each project its own file name. Returns
    // null if the project cannot be made.
    ProjektInfo* Make(int32_t channels, const std::vector<float>& values, int32_t tracks = 1) {
        const std::string name = "d" + std::to_string(count_++) + ".RAP";
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, name.c_str(), 16, channels, tracks,
                                               int64_t(values.size()) / channels, true);
        if (!pi) return nullptr;
        for (int32_t t = 0; t < tracks; ++t) WriteValues(Track(pi, t), 0, values);
        // Comes after the samples are written, since the peaks are built from them.
        BuildProjektPeaks(pi, 0, pi->pi_Length);
        return pi;
    }
    Boxes boxes_;
    Folder folder_;
    int32_t count_ = 0;
    bool seen_ = false;
};

// Drives percent, dB and peak change as three views of one target. With a peak of 16384 against a
// full scale of 32767, a target of 100 % means a change of +6.02 dB.
TEST_F(ProcessDialogTest, NormaliseShowsItsTargetThreeWaysAndHandsTheRangeOn) {
    std::vector<float> v(2000, 100);
    v[700] = 16384;  // -6.02 dB of full scale
    ProjektInfo* pi = Make(1, v);
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kNmPercentId), "100.00");
            EXPECT_EQ(Text(dlg, kNmDbId), "0.00");
            EXPECT_EQ(Text(dlg, kNmPeakChangeId), "+6.02");
            EXPECT_EQ(Text(dlg, kNmPeakMaxId), " -6.02");
            EXPECT_FALSE(Enabled(dlg, kNmVirtualId)) << "a wave project is normalised destructively";
            EXPECT_TRUE(Checked(dlg, kNmDestructiveId));
            EXPECT_FALSE(Enabled(dlg, kNmIndependentId));
            EXPECT_FALSE(Enabled(dlg, kNmExtendedId)) << "no extended options yet";
            EXPECT_TRUE(Visible(dlg, kNmCreateCopyId));
            Picture(dlg, "normalize_dialog.png");
            // 10^(-6/20) is 0.5012, hence 50.12 % and fader position 50.
            Type(dlg, kNmDbId, "-6");
            EXPECT_EQ(Text(dlg, kNmPercentId), "50.12");
            EXPECT_EQ(Text(dlg, kNmDbId), "-6") << "the edit typed in is not rewritten";
            EXPECT_EQ(SendDlgItemMessage(dlg, kNmFaderId, TBM_GETPOS, 0, 0), 50);
            // No change means the target equals the peak: 16384 / 32767 is 50.00 %.
            Type(dlg, kNmPeakChangeId, "0");
            EXPECT_EQ(Text(dlg, kNmPercentId), "50.00") << "no peak change: the target is the peak";
            // Zero has no level in dB, so that field shows "off" and the peak change shows -90.00.
            Type(dlg, kNmPercentId, "0");
            EXPECT_EQ(Text(dlg, kNmDbId), "off");
            EXPECT_EQ(Text(dlg, kNmPeakChangeId), "-90.00");
            // The target stays at the 0 entered before; the refused 500 remains in the field until
            // the focus leaves it.
            Type(dlg, kNmPercentId, "500");
            Leave(dlg, kNmPercentId);
            EXPECT_EQ(Text(dlg, kNmPercentId), "0.00") << "above 400 ignored, leaving rewrites";
            Click(dlg, kNm95Id);
            EXPECT_EQ(Text(dlg, kNmPercentId), "95.00");
            EXPECT_EQ(SendDlgItemMessage(dlg, kNmFaderId, TBM_GETPOS, 0, 0), 95);
            // Which way the fader moves is left open. The test asks only that it moves and that
            // the percent field follows it.
            ASSERT_TRUE(test::ScrollControl(GetDlgItem(dlg, kNmFaderId), SB_LINEUP));
            const double fader = double(SendDlgItemMessage(dlg, kNmFaderId, TBM_GETPOS, 0, 0));
            EXPECT_NE(fader, 95);
            EXPECT_EQ(Text(dlg, kNmPercentId), editui::Format("%4.2lf", fader)) << "the fader sets the target";
            // Back to 100 before Set, so the stored target and the quick-access one are both
            // expected to be 100.
            Click(dlg, kNm100Id);
            Click(dlg, kNmSetId);
        },
        IDOK);
    EXPECT_EQ(1, RunNormalizeDialog(pi, nullptr, 0)) << "the dispatcher processes a wave range";
    EXPECT_TRUE(seen_);
    // A key that was never stored would read as 0 here, so 100 shows that the dialog wrote it.
    EXPECT_EQ(Values()["Factors/NormFaktor"], 100);
    EXPECT_EQ(Values()["Factors/NormFaktorHotKey"], 100);

    // With silence there is no peak to scale from: the call answers 0 and leaves one message
    // instead of a range to process.
    ProjektInfo* silent = Make(1, std::vector<float>(500, 0));
    EXPECT_EQ(0, RunNormalizeDialog(silent, nullptr, 0));
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0], "The marked range contains zero values only!");
}

TEST_F(ProcessDialogTest, NormalisePlayPreviewsTheRangeAtTheTarget) {
    std::vector<float> v(4000, 100);
    v[700] = 16384;
    ProjektInfo* pi = Make(1, v);
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 4000;
    // Play is pressed and the dialog then cancelled, so the answer is 0, yet the preview project
    // must still be there afterwards.
    Next([](HWND dlg) { Click(dlg, kNmPlayId); }, IDCANCEL);
    EXPECT_EQ(0, RunNormalizeDialog(pi, nullptr, 0));
    ProjektInfo* preview = GetPreviewProject();
    ASSERT_NE(preview, nullptr) << "Play makes the preview project";
    ASSERT_NE(preview, pi);
    // The peak of 16384 is raised to 32767 in the preview only; the next check finds the source
    // still at 16384.
    EXPECT_NEAR(TrackPeak(preview, FirstTrack(preview), 0, preview->pi_Length, 0), 32767, 1)
        << "the preview holds the range normalised to 100 %";
    EXPECT_EQ(TrackPeak(pi, FirstTrack(pi), 0, pi->pi_Length, 0), 16384) << "the project is unchanged";
}

TEST_F(ProcessDialogTest, NormaliseOnAVirtualProjectSetsTheObjectVolumes) {
    std::vector<float> v(20000, 0);
    // One peak for each object: a covers source samples 0 to 10000 and b starts at 10000, so 16384
    // belongs to a and 8192 to b.
    v[5000] = 16384, v[15000] = 8192;
    ProjektInfo* wave = Make(1, v);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "n.VIP", kProjektVip, 1, 44100 * 200);
    PlayListEntry* a = viptest::AddObject(viptest::TrackOf(vip, 0), 0, 10000, 0, wave);
    PlayListEntry* b = viptest::AddObject(viptest::TrackOf(vip, 0), 20000, 30000, 10000, wave);
    a->ple_Flags |= kPleSelected, b->ple_Flags |= kPleSelected;
    Next(
        [](HWND dlg) {
            EXPECT_TRUE(Checked(dlg, kNmVirtualId));
            EXPECT_FALSE(Visible(dlg, kNmCreateCopyId)) << "no copy in virtual mode";
            EXPECT_FALSE(Visible(dlg, kNmCrossfadeId));
            // The louder of the two objects sets the peak shown.
            EXPECT_EQ(Text(dlg, kNmPeakMaxId), " -6.02");
            // Independent is set before the trip to destructive and back, and must survive it. One
            // shared factor would give both objects the same volume.
            Click(dlg, kNmIndependentId);
            Click(dlg, kNmDestructiveId);
            EXPECT_TRUE(Visible(dlg, kNmCreateCopyId)) << "shown again for destructive";
            Click(dlg, kNmVirtualId);
        },
        IDOK);
    // Answers 0 although OK was pressed: the volumes are already set on the objects, so no range
    // is left for the caller to process.
    EXPECT_EQ(0, RunNormalizeDialog(vip, nullptr, 0));
    // 65535 stands for a volume of 1. Raising 16384 to 32767 takes a factor of 2, and raising 8192
    // takes 4.
    EXPECT_NEAR(a->ple_Volume / 65535.0, 2, 1e-3) << "each object on its own";
    EXPECT_NEAR(b->ple_Volume / 65535.0, 4, 1e-3);
}

// The y of the curve's pixel in column x of the preview box, -1 when none.
int CurveY(HWND box, int x) {
    // Scans the column downwards inside the one-pixel border and stops at the first pure green
    // pixel, so where the curve is steep it gives the upper end.
    DC* dc = GetDC(box);
    RECT rc{};
    GetClientRect(box, &rc);
    int found = -1;
    for (int y = 1; y < rc.bottom - 1 && found < 0; ++y)
        if (GetPixel(dc, x, y) == RGB(0, 255, 0)) found = y;
    ReleaseDC(box, dc);
    return found;
}

// Checks the typed limits, the two fade buttons and the drawn preview, then what is returned,
// stored and applied to samples.
TEST_F(ProcessDialogTest, FadeClampsTypedLevelsAndDrawsItsCurve) {
    Values()["Factors/FadeStartFaktor"] = 100;
    Values()["Factors/FadeEndFaktor"] = 100;
    int32_t a = -1, b = -1, c = -1;
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kFdStartId), "100");
            EXPECT_EQ(Text(dlg, kFdCurveId), "0");
            // The bar counts from 0 while the curve runs from -100 to 100, so curve 0 sits at 100
            // and the "Exp." setting of 100 at 200.
            EXPECT_EQ(SendDlgItemMessage(dlg, kFdCurveBarId, SBM_GETPOS, 0, 0), 100);
            Type(dlg, kFdStartId, "250");
            EXPECT_EQ(Text(dlg, kFdStartId), "200") << "clamped and written back";
            Type(dlg, kFdCurveId, "-300");
            EXPECT_EQ(Text(dlg, kFdCurveId), "-100");
            Click(dlg, kFdFadeOutId);
            EXPECT_EQ(Text(dlg, kFdStartId), "100");
            EXPECT_EQ(Text(dlg, kFdEndId), "0");
            Click(dlg, kFdExpId);
            EXPECT_EQ(SendDlgItemMessage(dlg, kFdCurveBarId, SBM_GETPOS, 0, 0), 200);
            // Lets the pending repaint run; otherwise the pixels read below could still show the
            // earlier curve.
            PumpPendingMessages();
            // A fade-out with "Exp." runs negated: it starts flat at 100 % (the middle height).
            const HWND box = GetDlgItem(dlg, kFdPreviewId);
            RECT rc{};
            GetClientRect(box, &rc);
            // The drawing area without its border. Levels reach 200 %, so 100 % lies at half the
            // height.
            const int w = rc.right - 2, h = rc.bottom - 2;
            const int y0 = CurveY(box, 2), yq = CurveY(box, 1 + w / 4), yEnd = CurveY(box, rc.right - 3);
            ASSERT_GT(y0, 0);
            EXPECT_NEAR(y0, 1 + h / 2, 2) << "starts at 100 %";
            // A straight fade would drop h/2 over the full width and h/8 by this column; the limit
            // is half of that. With h = 80 the line would fall 10 pixels, and fewer than 5 are
            // allowed.
            EXPECT_LT(yq - y0, h / 2 / 4 / 2) << "flat at first: less than half the linear drop";
            EXPECT_GT(yEnd, rc.bottom - 6) << "ends at 0 %";
            Picture(dlg, "fade_dialog.png");
            ASSERT_TRUE(test::ScrollControl(GetDlgItem(dlg, kFdEndBarId), SB_PAGEDOWN));
            EXPECT_EQ(Text(dlg, kFdEndId), "10") << "the bar's page is 10";
        },
        IDOK);
    // The three values started at -1, so the checks below can only pass if the dialog filled them
    // in.
    ASSERT_TRUE(RunFadeDialog(&a, &b, &c));
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(c, 100);
    EXPECT_EQ(Values()["Factors/FadeStartFaktor"], 100);
    EXPECT_EQ(Values()["Factors/FadeEndFaktor"], 10);
    // The level falls from 100 to 10, so the curve of 100 that the user chose is handed on with
    // its sign turned.
    EXPECT_EQ(MakeFadeParams(a, b, c).fp_Curve, -100) << "the workers get the negated curve";

    // The command's path: the dialog's values fade the range.
    ProjektInfo* pi = Make(1, std::vector<float>(1000, 8000));
    Next([](HWND dlg) { Click(dlg, kFdFadeInId); }, IDOK);
    FadeRange(pi);
    const std::vector<float> faded = TrackValues(Track(pi, 0));
    EXPECT_EQ(faded[0], 0);
    // Halfway through the 1000 samples a straight rise to 100 % gives half of 8000.
    EXPECT_NEAR(faded[500], 4000, 2);
}

TEST_F(ProcessDialogTest, FilterBarsFollowTheirEditsAndTheSwitchesMakeTheFilterWord) {
    // Starts with only the low pass on, so the clicks below show one switch going off and two
    // going on.
    Values()["Factors/PassSelect"] = kPassLow;
    FilterParams p{};
    Next(
        [](HWND dlg) {
            EXPECT_EQ(Text(dlg, kFlLowId), "4000");
            EXPECT_EQ(Text(dlg, kFlHighId), "1000");
            EXPECT_TRUE(Checked(dlg, kFlLowOnId));
            EXPECT_FALSE(Enabled(dlg, kFlPreviewId)) << "no preview yet";
            // The bar holds 20000 minus the frequency, which puts high values at the top: 4000 Hz
            // is at 16000, and 12000 typed in moves it to 8000.
            EXPECT_EQ(SendDlgItemMessage(dlg, kFlLowBarId, SBM_GETPOS, 0, 0), 20000 - 4000) << "inverted";
            Type(dlg, kFlLowId, "12000");
            EXPECT_EQ(SendDlgItemMessage(dlg, kFlLowBarId, SBM_GETPOS, 0, 0), 8000);
            // Because of the inversion a page up raises the frequency, here by 10 from 1000.
            ASSERT_TRUE(test::ScrollControl(GetDlgItem(dlg, kFlHighBarId), SB_PAGEUP));
            EXPECT_EQ(Text(dlg, kFlHighId), "1010") << "up is higher";
            Type(dlg, kFlWidthId, "250");
            Click(dlg, kFlLowOnId);
            Click(dlg, kFlHighOnId);
            Click(dlg, kFlBandOnId);
            Picture(dlg, "filter_dialog.png");
        },
        IDOK);
    ASSERT_TRUE(RunFilterDialog(&p));
    EXPECT_EQ(p.fl_Active, kPassHigh | kPassBand);
    // The low frequency is returned and stored although its switch ended up off.
    EXPECT_EQ(p.fl_Low, 12000);
    EXPECT_EQ(p.fl_High, 1010);
    EXPECT_EQ(p.fl_BandWidth, 250);
    EXPECT_EQ(Values()["Factors/PassSelect"], kPassHigh | kPassBand);
    EXPECT_EQ(Values()["Factors/LowPassCenter"], 12000);

    ProjektInfo* pi = Make(1, std::vector<float>(100, 5));
    FilterRange(pi);
    ASSERT_EQ(boxes_.messages.size(), 1u) << "no range marked: no dialog";
}

TEST_F(ProcessDialogTest, RemoveDcMeasuresKnownOffsets) {
    // Stereo: left 0.4 on average (shown "---"), right 32.767 (-60.0 dB).
    std::vector<float> v(2 * 10000);
    // Left is 1 in two of every five frames, 0.4 on average or about -98.3 dB. Right is 33 in 767
    // of every 1000 frames and 32 in the rest, so 32.767, a thousandth of full scale.
    for (int32_t i = 0; i < 10000; ++i) {
        v[size_t(2 * i)] = (i % 5) < 2 ? 1 : 0;
        v[size_t(2 * i + 1)] = (i % 1000) < 767 ? 33 : 32;
    }
    ProjektInfo* pi = Make(2, v);
    RemoveDcChoice choice{};
    Next(
        [](HWND dlg) {
            // The offset field stays empty until the measurement has finished, so wait for text
            // while pumping messages to keep the dialog working.
            ASSERT_TRUE(kortest::WaitUntil([&] { return !Text(dlg, kDcLeftId).empty(); }, [] { PumpPendingMessages(); }));
            EXPECT_EQ(Text(dlg, kDcLeftId), "---");
            EXPECT_EQ(Text(dlg, kDcRightId), "-60.0 dB");
            EXPECT_FALSE(Visible(dlg, kDcProgressId)) << "hidden when the measurement is done";
            EXPECT_TRUE(Visible(dlg, kDcStereoId));
            EXPECT_EQ(Text(dlg, kDcThresholdId), "-90.0 dB");
            // A positive threshold is refused on leaving the field and the previous one comes
            // back.
            Type(dlg, kDcThresholdId, "3");
            Leave(dlg, kDcThresholdId);
            EXPECT_EQ(Text(dlg, kDcThresholdId), "-90.0 dB") << "only a negative threshold";
            Type(dlg, kDcThresholdId, "-70");
            Leave(dlg, kDcThresholdId);
            EXPECT_EQ(Text(dlg, kDcThresholdId), "-70.0 dB");
            Picture(dlg, "remove_dc_dialog.png");
        },
        IDOK);
    ASSERT_TRUE(RunRemoveDcDialog(pi, 0, pi->pi_Length, &choice));
    EXPECT_NEAR(choice.dc_Left, 0.4, 1e-9);
    EXPECT_NEAR(choice.dc_Right, 32.767, 1e-9);
    EXPECT_EQ(choice.dc_Measured, 1);
    // The threshold typed in stays in the settings, and the run below depends on it without typing
    // it again.
    EXPECT_EQ(Values()["Effects/RemoveDCThreshold"], -70);

    // Removal through the dialog: the right offset lies above -70 dB, the left one below it.
    Next([](HWND dlg) {
        ASSERT_TRUE(kortest::WaitUntil([&] { return !Text(dlg, kDcLeftId).empty(); }, [] { PumpPendingMessages(); }));
    }, IDOK);
    // Command 8 opens the remove DC offset dialog; command 1, used further down, is normalise.
    RunEffectCommand(pi, 8, 0, 0, 0, nullptr);
    EXPECT_TRUE(seen_);
    const std::vector<float> after = TrackValues(Track(pi, 0));
    double left = 0, right = 0;
    // Samples alternate left and right, so even positions are left; each side has 10000 of them.
    for (size_t i = 0; i < after.size(); i += 2) left += after[i], right += after[i + 1];
    EXPECT_NEAR(left / 10000, 0.4, 1e-9) << "below the threshold: kept";
    EXPECT_NEAR(right / 10000, 0, 0.5);

    // One mono track: the left offset only.
    ProjektInfo* mono = Make(1, std::vector<float>(3000, -3));
    Next(
        [](HWND dlg) {
            ASSERT_TRUE(kortest::WaitUntil([&] { return !Text(dlg, kDcLeftId).empty(); }, [] { PumpPendingMessages(); }));
            EXPECT_FALSE(Visible(dlg, kDcRightId));
            EXPECT_FALSE(Visible(dlg, kDcStereoId));
            EXPECT_EQ(Text(dlg, kDcLeftId), editui::Format("%.1f dB", 20 * std::log10(3 / 32767.0)));
        },
        IDCANCEL);
    // The choice may be null here, as Cancel returns false.
    EXPECT_FALSE(RunRemoveDcDialog(mono, 0, mono->pi_Length, nullptr));
}

// The effect dispatcher's normalise and remove DC offset open these dialogs and process with
// what the user chose there; quick normalise asks nothing and takes the quick-access target.
TEST_F(ProcessDialogTest, DispatcherProcessesWithTheDialogsValues) {
    std::vector<float> v(3000, 100);
    v[1200] = 16384;
    ProjektInfo* pi = Make(1, v);
    // Measures the samples themselves and not the stored peaks, so it shows what the processing
    // really wrote.
    auto peak = [](ProjektInfo* p) {
        float m = 0;
        for (float x : TrackValues(Track(p, 0))) m = std::max(m, std::fabs(x));
        return m;
    };
    Next([](HWND dlg) { Type(dlg, kNmPercentId, "25"); }, IDOK);
    RunEffectCommand(pi, 1, 0, 0, 0, nullptr);
    EXPECT_TRUE(seen_);
    EXPECT_NEAR(peak(pi), 0.25 * 32767, 1) << "the dialog's target";
    EXPECT_EQ(Values()["Factors/NormFaktor"], 25);
    // Nothing is typed and the dialog is cancelled, so the peak must stay at the 8192 or so from
    // the run before.
    Next([](HWND) {}, IDCANCEL);
    RunEffectCommand(pi, 1, 0, 0, 0, nullptr);
    EXPECT_NEAR(peak(pi), 0.25 * 32767, 1) << "Cancel processes nothing";
    // Set directly to differ from the 25 in NormFaktor, so the result shows which of the two
    // targets the quick command used.
    Values()["Factors/NormFaktorHotKey"] = 50;
    // Should the dialog open after all, the test fails but still closes it instead of waiting
    // forever.
    test::OnNextModalDialog([](HWND dlg) { ADD_FAILURE() << "quick asks nothing"; Click(dlg, IDCANCEL); });
    RunEffectCommand(pi, 1, 1, 0, 0, nullptr);
    // The quick command did not use up the callback, so it is removed before the next dialog.
    test::OnNextModalDialog(nullptr);
    EXPECT_NEAR(peak(pi), 0.5 * 32767, 1);

    // Left +40 (-58.3 dB), right +4 (-78.3 dB): a threshold of -70 dB typed into the dialog
    // takes off the left offset only; the settings' -90 dB would take both.
    std::vector<float> s(2 * 8000);
    // Left swings between 47 and 33, which averages exactly 40 over the even number of frames;
    // right is a constant 4.
    for (int32_t i = 0; i < 8000; ++i) s[size_t(2 * i)] = 40 + (i & 1 ? 7 : -7), s[size_t(2 * i + 1)] = 4;
    ProjektInfo* stereo = Make(2, s);
    Next(
        [](HWND dlg) {
            ASSERT_TRUE(kortest::WaitUntil([&] { return !Text(dlg, kDcLeftId).empty(); }, [] { PumpPendingMessages(); }));
            EXPECT_EQ(Text(dlg, kDcLeftId), "-58.3 dB");
            Type(dlg, kDcThresholdId, "-70");
            Leave(dlg, kDcThresholdId);
        },
        IDOK);
    RunEffectCommand(stereo, 8, 0, 0, 0, nullptr);
    EXPECT_TRUE(seen_);
    const std::vector<float> after = TrackValues(Track(stereo, 0));
    double left = 0, right = 0;
    for (size_t i = 0; i < after.size(); i += 2) left += after[i], right += after[i + 1];
    // Only the average is taken off: the swing of 7 either way cancels out in the sum.
    EXPECT_NEAR(left / 8000, 0, 1e-9);
    EXPECT_NEAR(right / 8000, 4, 1e-9) << "below the dialog's threshold: kept";
    // Both channels are handled in one processing run, which leaves a single undo step.
    EXPECT_EQ(1, stereo->pi_WaveUndoCount);
}

}  // namespace

// Dialog texts are formatted whole: a question longer than a fixed buffer lost its end.
TEST(DialogFormat, TextsComeOutWholeAtAnyLength) {
    EXPECT_EQ(editui::Format("%d dB", -3), "-3 dB");
    EXPECT_EQ(editui::Format("Impulse response is longer than %d samples.\n\nDo you want to continue?", 1048576),
              "Impulse response is longer than 1048576 samples.\n\nDo you want to continue?");
    // With the "!" the result has 301 characters, more than a 256-byte buffer could hold.
    const std::string long300(300, 'x');
    EXPECT_EQ(editui::Format("%s!", long300.c_str()), long300 + "!");
}
