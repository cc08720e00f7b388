// "&Resample / Timestretching..." in the running program, from its menu item over a marked
// range of a wave project: the dialog's values (new length, rate, pitch of a resampling factor,
// the limits per operation), and OK processing the range with one undo step: a Standard stretch
// keeps the tone's pitch at the new length, resampling lowers it by the factor, a pitch shift
// changes it and keeps the length; undo gives the samples back exactly. Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/ProjectWindows.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "edit/MarkerDelete.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "controls/services/AppService.h"
#include "DSP/stretch/BeatTracker.h"
#include "edit/StretchProcess.h"
#include "engine/render/ObjectStretcher.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "support/Shell.h"
#include "ui/edit/ResamDialog.h"

namespace {

using dlgtest::Choose;
using dlgtest::Click;
using dlgtest::Enabled;
using dlgtest::Png;
using dlgtest::Text;
using dlgtest::TypeText;
using dlgtest::Visible;
using kortest::Sh;

constexpr UINT kCmdResample = 32918, kCmdUndo = 32968;
constexpr int32_t kFrames = 88200, kStart = 22050, kEnd = 66150;

class ProgramStretchTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        source_ = dir_ + "tone.wav";
        ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + source_ + "' synth 2 sine 440 gain -6"));
    }
    // The program with the file open, its range [start, end) marked (end -1: the whole file).
    void OpenMarked(const std::string& path, int32_t start = kStart, int32_t end = kEnd) {
        CKor4Doc* doc = OpenOnCommandLine(path);
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        pi_->pi_RangeInfo.ri_Left = start;
        pi_->pi_RangeInfo.ri_Right = end < 0 ? int32_t(pi_->pi_Length) : end;
        original_ = Values(0, int32_t(pi_->pi_Length) * 2);
    }
    // The command from its menu item; fn drives the dialog. False when no dialog came.
    bool Run(const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdResample);
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    // The project's interleaved values from value `at` on.
    std::vector<float> Values(int32_t at, int32_t n) {
        std::vector<float> v;
        VPointer* vp = CreateSamplePointer(FirstTrack(pi_), uint32_t(at), kVpRead, __FILE__, __LINE__, 0);
        for (int32_t i = 0; vp && i < n; ++i) v.push_back(ReadSampleFwd(vp));
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
        return v;
    }
    // The left channel's period (frames) over [from, to) from its rising zero crossings.
    double Period(int32_t from, int32_t to) {
        const std::vector<float> v = Values(2 * from, 2 * (to - from));
        std::vector<double> ups;
        for (size_t i = 1; 2 * i < v.size(); ++i) {
            const float a = v[2 * (i - 1)], b = v[2 * i];
            if (a < 0 && b >= 0) ups.push_back(double(i - 1) + a / (a - b));
        }
        return ups.size() < 3 ? 0.0 : (ups.back() - ups.front()) / double(ups.size() - 1);
    }
    // Undo gives back every value of the file.
    void ExpectUndoRestores() {
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdUndo));
        EXPECT_EQ(pi_->pi_Length, kFrames);
        EXPECT_TRUE(Values(0, kFrames * 2) == original_) << "undo restores the samples exactly";
    }
    std::string source_;
    ProjektInfo* pi_ = nullptr;
    std::vector<float> original_;
};

constexpr double kPeriod440 = 44100.0 / 440.0;

// Standard at 1.5: the range a half longer, the tone at its pitch there and outside, one undo
// step.
TEST_F(ProgramStretchTest, StandardStretchKeepsThePitchAtTheNewLength) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Run([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRsOldRate), "44100");
        EXPECT_EQ(Text(dlg, kRsFactor), "1") << "the kept factor of a fresh settings file";
        Choose(dlg, kRsAlgorithm, kRsItemStandard);
        EXPECT_FALSE(Enabled(dlg, kRsNewRate)) << "only resampling changes the rate";
        TypeText(dlg, kRsFactor, "1.5");
        EXPECT_EQ(Text(dlg, kRsNewLength), std::to_string(int64_t((kEnd - kStart) * 1.5 + 0.1)));
        Png(dlg, "resample_dialog.png");
        Click(dlg, IDOK);
    }));
    const int32_t stretched = int32_t((kEnd - kStart) * 1.5);
    EXPECT_EQ(pi_->pi_Length, kFrames - (kEnd - kStart) + stretched);
    EXPECT_EQ(pi_->pi_WaveUndoCount, 1);
    // 2 cents.
    EXPECT_NEAR(Period(kStart + 2000, kStart + stretched - 2000), kPeriod440, kPeriod440 * 0.0012);
    EXPECT_TRUE(Values(0, 2 * kStart) == std::vector<float>(original_.begin(), original_.begin() + 2 * kStart))
        << "before the range nothing changes";
    EXPECT_EQ(GlobalStretchParams().sp_Operation, kStretchOpTime);
    ExpectUndoRestores();
}

// Resampling by 2: the dialog shows -12.00 and twice the rate; the range plays an octave down
// at twice its length. A pitch shift of +12 through the Standard stretch at factor 1: the same
// length an octave up.
TEST_F(ProgramStretchTest, ResamplingAndPitchShiftingChangeThePitch) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        int item;
        const char* factor;
        const char* pitch;  // null: not typed
        double lengthFactor, period;
    };
    const Case cases[] = {
        {"resample_by_2", kRsItemResample, "2", nullptr, 2.0, kPeriod440 * 2},
        {"octave_up", kRsItemStandard, "1", "12", 1.0, kPeriod440 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Run([&](HWND dlg) {
            Choose(dlg, kRsAlgorithm, c.item);
            TypeText(dlg, kRsFactor, c.factor);
            if (c.item == kRsItemResample) {
                EXPECT_EQ(Text(dlg, kRsPitch), "-12.00");
                EXPECT_EQ(Text(dlg, kRsNewRate), "88200");
            }
            if (c.pitch) TypeText(dlg, kRsPitch, c.pitch);
            Click(dlg, IDOK);
        }));
        const int32_t made = int32_t((kEnd - kStart) * c.lengthFactor);
        EXPECT_EQ(pi_->pi_Length, kFrames - (kEnd - kStart) + made);
        EXPECT_NEAR(Period(kStart + 3000, kStart + made - 3000), c.period, c.period * 0.0012);
        ExpectUndoRestores();
        pi_->pi_RangeInfo.ri_Left = kStart;
        pi_->pi_RangeInfo.ri_Right = kEnd;
    }
}

// Smooth at 1.5 and 0.8 (smoothness 4 and 0): the range at its new length, the tone at its pitch
// and level, one undo step.
TEST_F(ProgramStretchTest, SmoothStretchKeepsThePitchAtTheNewLength) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* factor;
        double f;
        int quality;
    };
    for (const Case& c : {Case{"1.5", 1.5, 4}, Case{"0.8", 0.8, 0}}) {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(Run([&](HWND dlg) {
            Choose(dlg, kRsAlgorithm, kRsItemSmooth);
            EXPECT_TRUE(Enabled(dlg, kRsSmoothness));
            EXPECT_FALSE(Enabled(dlg, kRsCrossfade)) << "the crossfade is the Standard stretch's";
            EXPECT_FALSE(Enabled(dlg, kRsFindBeats));
            Choose(dlg, kRsSmoothness, c.quality);
            TypeText(dlg, kRsFactor, c.factor);
            if (c.quality == 4) Png(dlg, "resample_dialog_smooth.png");
            Click(dlg, IDOK);
        }));
        EXPECT_EQ(GlobalStretchParams().sp_Mode, kStretchModeSmooth);
        EXPECT_EQ(GlobalStretchParams().sp_Quality, c.quality);
        const int32_t made = int32_t((kEnd - kStart) * c.f);
        EXPECT_EQ(pi_->pi_Length, kFrames - (kEnd - kStart) + made);
        EXPECT_NEAR(Period(kStart + 3000, kStart + made - 3000), kPeriod440, kPeriod440 * 0.0012);
        // -6 dB of full scale: the peaks in the middle of the range keep the level within 1 dB.
        const std::vector<float> mid = Values(2 * (kStart + made / 3), 2 * (made / 3));
        float peak = 0;
        for (float v : mid) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(20 * std::log10(peak / 16423.0), 0.0, 1.0);
        ExpectUndoRestores();
        pi_->pi_RangeInfo.ri_Left = kStart;
        pi_->pi_RangeInfo.ri_Right = kEnd;
    }
}

TEST(ResamLimitsTest, FactorAndPitchBoundsPerOperation) {
    struct Case {
        int32_t op, mode;
        double lo, hi, pitchLo, pitchHi;
    };
    const Case cases[] = {
        {kStretchOpResample, kStretchModeStandard, 0.1, 10.0, -36, 24},
        {kStretchOpTime, kStretchModeSmooth, 0.2, 50.0, -36, 24},
        {kStretchOpTime, kStretchModeStandard, 0.5, 2.0, -12, 12},
        {kStretchOpPitch, kStretchModeStandard, 0.5, 2.0, -12, 12},
    };
    for (const Case& c : cases) {
        double lo, hi;
        ResamFactorLimits(c.op, c.mode, &lo, &hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
        ResamPitchLimits(c.op, c.mode, &lo, &hi);
        EXPECT_EQ(lo, c.pitchLo);
        EXPECT_EQ(hi, c.pitchHi);
    }
}

} // namespace

namespace {

// The "Beat" markers of the project, positions in order.
std::vector<int32_t> BeatMarkers(ProjektInfo* pi) {
    std::vector<int32_t> at;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m))
        if (std::string(FromNode<PlayListEntry>(m)->ple_Name) == "Beat") at.push_back(FromNode<PlayListEntry>(m)->ple_SourceStart);
    return at;
}

// Frames where the left channel rises above a twentieth of full scale after 2000 quiet ones.
std::vector<int64_t> OnsetsOf(const std::vector<float>& v) {
    std::vector<int64_t> on;
    int64_t quiet = 2000;
    for (size_t i = 0; 2 * i < v.size(); ++i) {
        if (std::fabs(v[2 * i]) > 1638.0f) {
            if (quiet >= 2000) on.push_back(int64_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return on;
}

// Beat-marker slicing and stretching of a 120 BPM click track at 1.25: "Find Beat Markers"
// puts a "Beat" marker on every click (and the range's ends), OK moves every click onto its
// beat at 96 BPM within 1 ms; "Reset Beat Marker " gives back the markers there were (a
// "Beat" marker whole, with its comment), other markers are never touched; undo restores.
// "Monophonic Voice" shows the formant controls in place of the crossfade and the beat and
// anti-aliasing controls; OK shifts the range's pitch by its grains at the new length, with the
// formants kept or, "formant factor correction" cleared, following the pitch; the fader and
// the edit show one formant; one undo step.
TEST_F(ProgramStretchTest, MonophonicVoiceShiftsThePitchWithItsFormantControls) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* factor;
        const char* pitch;
        double f, semitones;
        bool correction;
    };
    for (const Case& c : {Case{"1.2", "7", 1.2, 7.0, true}, Case{"0.8", "-5", 0.8, -5.0, false}}) {
        SCOPED_TRACE(c.pitch);
        ASSERT_TRUE(Run([&](HWND dlg) {
            if (c.correction) {
                EXPECT_FALSE(Visible(dlg, kRsFormant)) << "the formant belongs to the voice";
            }
            Choose(dlg, kRsAlgorithm, kRsItemVoice);
            EXPECT_EQ(dlgtest::ComboItems(dlg, kRsAlgorithm).back(), "Monophonic Voice");
            for (int32_t id : {kRsFormant, kRsFormantFader, kRsFormantCorrection}) EXPECT_TRUE(Visible(dlg, id)) << id;
            EXPECT_TRUE(dlgtest::Checked(dlg, kRsFormantCorrection)) << "formants kept at every opening";
            for (int32_t id : {kRsCrossfade, kRsFindBeats, kRsSmoothness, kRsSwitchA, kRsSwitchB})
                EXPECT_FALSE(Enabled(dlg, id)) << id;
            TypeText(dlg, kRsFormant, "2.5");
            ui::SetFocus(ui::GetDlgItem(dlg, kRsFormant));
            ui::SetFocus(ui::GetDlgItem(dlg, kRsFactor));
            ui::PumpPendingMessages();
            EXPECT_NEAR(GlobalStretchParams().sp_Formant, 2.5f, 1e-6);
            EXPECT_EQ(ui::SendDlgItemMessage(dlg, kRsFormantFader, TBM_GETPOS, 0, 0), 145) << "2.5 semitones on the fader";
            ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(dlg, kRsFormantFader), SB_TOP));
            EXPECT_EQ(Text(dlg, kRsFormant), "-12.000");
            EXPECT_EQ(GlobalStretchParams().sp_Formant, -12.0f);
            TypeText(dlg, kRsFormant, "0");
            TypeText(dlg, kRsFactor, c.factor);
            TypeText(dlg, kRsPitch, c.pitch);
            if (!c.correction) Click(dlg, kRsFormantCorrection);
            if (c.correction) Png(dlg, "resample_dialog_voice.png");
            Click(dlg, IDOK);
        }));
        EXPECT_EQ(GlobalStretchParams().sp_Mode, kStretchModeVoice);
        EXPECT_EQ(GlobalStretchParams().sp_FormantOff, c.correction ? 0 : 1);
        const int32_t made = int32_t((kEnd - kStart) * c.f);
        EXPECT_EQ(pi_->pi_Length, kFrames - (kEnd - kStart) + made);
        EXPECT_EQ(pi_->pi_WaveUndoCount, 1);
        // 2 cents.
        const double period = kPeriod440 / std::exp2(c.semitones / 12.0);
        EXPECT_NEAR(Period(kStart + 3000, kStart + made - 3000), period, period * 0.0012);
        std::vector<float> after = Values(2 * (kStart + made), 2 * (kFrames - kEnd));
        EXPECT_TRUE(after == std::vector<float>(original_.begin() + 2 * kEnd, original_.end()))
            << "after the range the file goes on unchanged";
        ExpectUndoRestores();
        pi_->pi_RangeInfo.ri_Left = kStart;
        pi_->pi_RangeInfo.ri_Right = kEnd;
    }
}

TEST_F(ProgramStretchTest, BeatMarkerModesFindMarkersAndKeepOnsetsOnTheBeat) {
    const std::string clicks = dir_ + "clicks.wav";
    ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + dir_ + "click.wav' synth 0.02 sine 1000 fade 0 0.02 0.015 pad 0 0.48"));
    ASSERT_TRUE(Sh("sox -R '" + dir_ + "click.wav' '" + clicks + "' repeat 7"));
    OpenMarked(clicks, 0, -1);
    ASSERT_FALSE(HasFatalFailure());
    ProjektInfo* pi = pi_;
    const int32_t length = int32_t(pi->pi_Length);
    NewCursorEntry(pi, {33075, "Other", 1});
    for (int item : {kRsItemSlicing, kRsItemBeatStretch}) {
        SCOPED_TRACE(item);
        for (int32_t at : BeatMarkers(pi)) DeleteMarker(pi, FindMarkerAt(pi, at));
        PlayListEntry* kept = NewCursorEntry(pi, {30000, "Beat", 1});
        ASSERT_NE(kept, nullptr);
        kept->ple_Flags = 0x40;
        std::vector<int32_t> found, afterReset;
        uint32_t resetFlags = 0;
        ASSERT_TRUE(Run([&](HWND dlg) {
            Choose(dlg, kRsAlgorithm, item);
            EXPECT_FALSE(Enabled(dlg, kRsCrossfade));
            EXPECT_TRUE(Enabled(dlg, kRsFindBeats));
            Click(dlg, kRsFindBeats);
            found = BeatMarkers(pi);
            Click(dlg, kRsResetBeats);
            afterReset = BeatMarkers(pi);
            resetFlags = FindMarkerAt(pi, 30000) ? FindMarkerAt(pi, 30000)->ple_Flags : 0;
            Click(dlg, kRsFindBeats);
            TypeText(dlg, kRsFactor, "1.25");
            Png(dlg, item == kRsItemSlicing ? "resample_dialog_slicing.png" : "resample_dialog_beat_stretch.png");
            Click(dlg, IDOK);
        }));
        // Clicks at every 22050 frames from 0; the ends are markers of their own.
        ASSERT_EQ(found.size(), 9u) << testing::PrintToString(found);
        EXPECT_EQ(found.front(), 0);
        EXPECT_EQ(found.back(), length);
        for (size_t k = 1; k + 1 < found.size(); ++k) EXPECT_NEAR(found[k], 22050.0 * double(k), 44.0) << k;
        EXPECT_EQ(afterReset, std::vector<int32_t>{30000});
        EXPECT_EQ(resetFlags, 0x40u) << "the record comes back whole";
        EXPECT_NE(FindMarkerByName(pi, "Other", 0), nullptr);
        EXPECT_EQ(pi->pi_Length, int64_t(length * 1.25f));
        const std::vector<int64_t> on = OnsetsOf(Values(0, int32_t(pi->pi_Length) * 2));
        ASSERT_EQ(on.size(), 8u);
        for (size_t k = 0; k < on.size(); ++k) EXPECT_NEAR(double(on[k]), 22050.0 * 1.25 * double(k), 44.1) << k;
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdUndo));
        EXPECT_EQ(pi->pi_Length, length);
        EXPECT_TRUE(Values(0, length * 2) == original_);
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = length;
    }
    // The threshold is kept; a reset of the dialog state gives the default back.
    ResetResamDialogState();
}

// A click track at 120 BPM: "Detect Tempo" finds it, a new tempo of 100 gives the factor 1.2,
// and the stretched range plays at 100 BPM.
// "Detect Tempo" over a swung pulse (0.3 s, 0.2 s, ...) shows its beat, 120 BPM, and the tempi
// of its two intervals as the other candidates.
// "DSP 4" from its menu item: time stretching by 1.5 makes "RESAMPLE" half as long again at the
// tone's pitch (within the block's frequency grid); "Resampling 1" by 2 doubles length and
// rate; pitch shifting by 2 makes "PITCHSHF" of the source's length an octave up.
TEST_F(ProgramStretchTest, Dsp4MakesTheResampledStretchedOrShiftedProject) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    ProjektInfo* source = pi_;
    struct Case {
        int32_t radio;
        const char* factor;
        const char* name;
        int64_t length;
        int32_t rate;
        double freq, tolerance;
    } cases[] = {
        {kD4TimeStretching, "1.5", "RESAMPLE.HDP", int64_t(kFrames * 1.5 + 0.5), 44100, 440.0, 44100.0 / 2048},
        {kD4Resampling1, "2", "RESAMPLE.HDP", kFrames * 2, 88200, 440.0, 1.0},
        {kD4PitchShifting, "2", "PITCHSHF.HDP", kFrames, 44100, 880.0, 44100.0 / 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        CurrentProjekt = source;
        bool seen = false;
        std::string newLength;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            EXPECT_EQ(Text(dlg, kD4OldLength), std::to_string(kFrames));
            Click(dlg, c.radio);
            TypeText(dlg, kD4Factor, c.factor);
            ui::SetFocus(ui::GetDlgItem(dlg, kD4Factor));
            ui::SetFocus(ui::GetDlgItem(dlg, kD4BlockSize));
            ui::PumpPendingMessages();
            newLength = Text(dlg, kD4NewLength);
            Click(dlg, IDOK);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 1559));
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_TRUE(seen);
        if (c.radio != kD4PitchShifting) {
            EXPECT_EQ(newLength, std::to_string(c.length));
        }
        ProjektInfo* made = CurrentProjekt;
        ASSERT_NE(made, source);
        EXPECT_EQ(std::string(made->pi_Name), c.name);
        EXPECT_EQ(made->pi_Length, c.length);
        EXPECT_EQ(made->pi_Rate, c.rate);
        pi_ = made;
        const double period = Period(int32_t(c.length / 4), int32_t(c.length * 3 / 4));
        EXPECT_NEAR(double(c.rate) / period, c.freq, c.tolerance) << period;
        pi_ = source;
        // Closed again, so that the next command finds the source's window in front.
        if (c.radio != kD4PitchShifting) {
            made->pi_EditCount = 0;
            FindProjectDocument(made)->OnCloseDocument();
            ui::PumpPendingMessages();
        }
    }
    EXPECT_TRUE(Values(0, kFrames * 2) == original_) << "the source is untouched";
}

// "DSP 4": "Get Length" takes the marked range's length (and says so when none is marked); OK
// shares factor, algorithm and range length with the resampling dialog, and the window overlap,
// "FFTOn" and phase come back at the next opening as they were left.
TEST_F(ProgramStretchTest, Dsp4GetsTheRangeLengthAndKeepsItsParameters) {
    OpenMarked(source_);
    ASSERT_FALSE(HasFatalFailure());
    ProjektInfo* source = pi_;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Click(dlg, kD4GetLength);
        EXPECT_EQ(Text(dlg, kD4RangeLength), std::to_string(kEnd - kStart));
        Click(dlg, kD4Resampling1);
        TypeText(dlg, kD4Factor, "2");
        TypeText(dlg, kD4Overlap, "7");  // beyond 4
        TypeText(dlg, kD4Phase, "0.25");
        Click(dlg, kD4FftOn);
        Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 1559));
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "ResaFaktor", 0), 2.0);
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "ResaAlgorithmus", -1), 0.0);
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "ResaDelta", 0), double(kEnd - kStart));
    ASSERT_NE(CurrentProjekt, source);
    EXPECT_EQ(CurrentProjekt->pi_Length, kFrames * 2);
    CurrentProjekt->pi_EditCount = 0;
    FindProjectDocument(CurrentProjekt)->OnCloseDocument();
    ui::PumpPendingMessages();

    CurrentProjekt = source;
    source->pi_RangeInfo.ri_Right = source->pi_RangeInfo.ri_Left;
    apptest::RecordingUser user;
    UserServices* previous = GetUserServices();
    InstallUserServices(&user);
    seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        EXPECT_EQ(Text(dlg, kD4Overlap), "4");
        EXPECT_FALSE(dlgtest::Checked(dlg, kD4FftOn));
        EXPECT_EQ(Text(dlg, kD4Phase), "0.250000");
        EXPECT_EQ(Text(dlg, kD4RangeLength), std::to_string(kEnd - kStart));
        EXPECT_TRUE(dlgtest::Checked(dlg, kD4Resampling1));
        EXPECT_EQ(Text(dlg, kD4Factor), "2.000000");
        Click(dlg, kD4GetLength);
        EXPECT_EQ(Text(dlg, kD4RangeLength), std::to_string(kEnd - kStart)) << "no range changes nothing";
        Click(dlg, IDCANCEL);
    });
    const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 1559);
    ui::test::OnNextModalDialog(nullptr);
    InstallUserServices(previous);
    ASSERT_TRUE(chosen && seen);
    ASSERT_EQ(user.texts.size(), 1u);
    EXPECT_EQ(user.texts[0], "No range marked!");
    EXPECT_EQ(CurrentProjekt, source) << "Cancel makes nothing";
}

TEST_F(ProgramStretchTest, DetectTempoShowsTheOtherCandidateTempi) {
    const std::string swung = dir_ + "swung.wav";
    const std::string click = "synth 0.02 sine 1000 fade 0 0.02 0.015";
    ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + dir_ + "long.wav' " + click + " pad 0 0.28"));
    ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + dir_ + "short.wav' " + click + " pad 0 0.18"));
    ASSERT_TRUE(Sh("sox -R '" + dir_ + "long.wav' '" + dir_ + "short.wav' '" + dir_ + "pair.wav'"));
    ASSERT_TRUE(Sh("sox -R '" + dir_ + "pair.wav' '" + swung + "' repeat 11"));
    OpenMarked(swung, 0, -1);
    ASSERT_FALSE(HasFatalFailure());
    std::string shown;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Click(dlg, kRsDetectTempo);
        shown = Text(dlg, kRsTempoText);
        EXPECT_EQ(Text(dlg, kRsOldBpm), "120");
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(shown.rfind("Tempo 120.0 BPM, confidence ", 0), 0u) << shown;
    const size_t at = shown.find("; also ");
    ASSERT_NE(at, std::string::npos) << shown;
    std::vector<double> others;
    for (const char* p = shown.c_str() + at + 7; *p;) {
        char* end = nullptr;
        others.push_back(std::strtod(p, &end));
        p = *end == ',' ? end + 2 : end;
        if (end == p) break;
    }
    ASSERT_GE(others.size(), 2u) << shown;
    std::sort(others.begin(), others.begin() + 2);
    EXPECT_NEAR(others[0], 100.0, 0.5) << shown;
    EXPECT_NEAR(others[1], 150.0, 0.5) << shown;
}

// The click track at 120 BPM: "Detect Tempo" finds it (its scored candidate locks it), a new
// tempo of 100 gives the factor 1.2, and the Standard stretch plays every click at 100 BPM
// (within 2 ms).
TEST_F(ProgramStretchTest, DetectTempoAndStretchToANewTempo) {
    const std::string clicks = dir_ + "clicks.wav";
    // 8 s of 20 ms bursts every half second.
    ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + dir_ + "click.wav' synth 0.02 sine 1000 fade 0 0.02 0.015 pad 0 0.48"));
    ASSERT_TRUE(Sh("sox -R '" + dir_ + "click.wav' '" + clicks + "' repeat 15"));
    OpenMarked(clicks, 0, -1);
    ASSERT_FALSE(HasFatalFailure());
    ProjektInfo* pi = pi_;
    const int32_t length = int32_t(pi->pi_Length);
    std::string shown;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Choose(dlg, kRsAlgorithm, kRsItemStandard);
        Click(dlg, kRsDetectTempo);
        shown = Text(dlg, kRsTempoText);
        EXPECT_EQ(Text(dlg, kRsOldBpm), "120");
        TypeText(dlg, kRsNewBpm, "100");
        EXPECT_EQ(Text(dlg, kRsFactor), "1.2");
        Png(dlg, "resample_dialog_tempo.png");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(shown.rfind("Tempo 120.0 BPM, confidence ", 0), 0u) << shown;
    EXPECT_EQ(shown.find("also"), std::string::npos) << "a steady pulse has one tempo: " << shown;
    EXPECT_NE(shown.find(", locked at 120.0"), std::string::npos) << "the scored candidate locks it: " << shown;
    EXPECT_EQ(pi->pi_Length, int64_t(length * 1.2f));
    const TempoEstimate after = DetectRangeTempo(pi, 0, int32_t(pi->pi_Length)).tc_Estimate;
    // Beats sit on their attacks whatever the dither of the quiet before them.
    EXPECT_NEAR(after.te_Bpm, 100.0, 0.5);
    // The Standard stretch moves every click onto its beat at 100 BPM, each heard once.
    const std::vector<int64_t> on = OnsetsOf(Values(0, int32_t(pi->pi_Length) * 2));
    ASSERT_EQ(on.size(), 16u) << testing::PrintToString(on);
    for (size_t k = 0; k < on.size(); ++k) EXPECT_NEAR(double(on[k]), (22050.0 * double(k) + 1) * 1.2, 89.0) << k;
}

uint32_t g_TapNow = 0;
uint32_t TapNow() { return g_TapNow; }

// "Detect Tempo" follows the click track window by window and says how often the tempo held;
// "Tap" (on a stepped clock) shows the tapped tempo from the second tap, takes the detected
// tempo it matches from the fifth, and starts again after a pause; each becomes the old tempo.
TEST_F(ProgramStretchTest, TheTempoHeldOverTimeAndTapTempo) {
    const std::string clicks = dir_ + "clicks.wav";
    ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + dir_ + "click.wav' synth 0.02 sine 1000 fade 0 0.02 0.015 pad 0 0.48"));
    ASSERT_TRUE(Sh("sox -R '" + dir_ + "click.wav' '" + clicks + "' repeat 15"));
    OpenMarked(clicks, 0, -1);
    ASSERT_FALSE(HasFatalFailure());
    TempoTapClock.TickCount = TapNow;
    std::vector<std::string> shown, old;
    auto tap = [&](HWND dlg, uint32_t at) {
        g_TapNow = at;
        Click(dlg, kRsTapTempo);
        shown.push_back(Text(dlg, kRsTempoText));
        old.push_back(Text(dlg, kRsOldBpm));
    };
    ASSERT_TRUE(Run([&](HWND dlg) {
        for (uint32_t at : {1000u, 1520u, 2040u}) tap(dlg, at);
        Click(dlg, kRsDetectTempo);
        shown.push_back(Text(dlg, kRsTempoText));
        for (uint32_t at : {10000u, 10505u, 11010u, 11515u, 12020u, 20000u}) tap(dlg, at);
        Click(dlg, IDCANCEL);
    }));
    TempoTapClock.TickCount = nullptr;
    const std::vector<std::string> want = {
        "Tap on the beat", "Tap tempo 115.4 BPM (2 taps)", "Tap tempo 115.4 BPM (3 taps)",
        "Tempo 120.0 BPM, confidence 0.60, held 6/6, locked at 120.0",
        "Tap on the beat", "Tap tempo 118.8 BPM (2 taps)", "Tap tempo 118.8 BPM (3 taps)",
        "Tap tempo 118.8 BPM (4 taps)", "Matched tempo 120.0 BPM (5 taps)", "Tap on the beat",
    };
    EXPECT_EQ(shown, want);
    const std::vector<std::string> wantOld = {"120", "115.4", "115.4", "120", "118.8", "118.8", "118.8", "120", "120"};
    EXPECT_EQ(old, wantOld);
}

} // namespace

#include "ProgramVipFixture.h"
#include "SteppedProgramFixture.h"
#include "core/OpenProjekts.h"
#include "edit/ObjectCommands.h"
#include "core/Locks.h"
#include "engine/render/ObjectResampler.h"
#include "engine/render/VipObjects.h"
#include "core/ByteOrder.h"
#include "core/ProjektTexts.h"
#include "core/services/EngineService.h"
#include <algorithm>

namespace {

// A VIP over a 440 Hz song on the stepped virtual device, one object over the song's
// [kSongStart, kSongStart + kObjectFrames), selected.
class ProgramVipStretchTest : public apptest::SteppedProgramFixture {
protected:
    static constexpr int32_t kObjectFrames = 44100, kSongStart = 11025;
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        wav_ = dir_ + "song.wav";
        ASSERT_TRUE(Sh("sox -R -n -r 44100 -c 2 -b 16 '" + wav_ + "' " + synth_));
        // The arrangement opens as the one window; the song it plays has none.
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + wav_ + "\"\nTrack 1 \"Lead\"\n1 1 0 " +
                                                std::to_string(kObjectFrames) + " " + std::to_string(kSongStart) + " " +
                                                std::to_string(kSongStart + kObjectFrames) + "\n");
        wav_ = dir_ + "arr.edl";
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        vip_ = doc->m_Projekt;
        ASSERT_EQ(vip_->pi_Kind, kProjektVip);
        object_ = apptest::ObjectAt(FirstTrack(vip_), 0);
        ASSERT_NE(object_, nullptr);
        song_ = object_->ple_PI;
        ASSERT_NE(song_, nullptr);
        ASSERT_EQ(song_->pi_Window, nullptr);
        songValues_ = Values(FirstTrack(song_), 0, int32_t(song_->pi_Length) * 2);
        SetObjectSelected(vip_, object_, 1);
        vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
        ui::PumpPendingMessages();
    }
    static std::vector<float> Values(SampleInfo* si, int32_t at, int32_t n) {
        std::vector<float> v;
        VPointer* vp = CreateSamplePointer(si, uint32_t(at), kVpRead, __FILE__, __LINE__, 0);
        for (int32_t i = 0; vp && i < n; ++i) v.push_back(ReadSampleFwd(vp));
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
        return v;
    }
    // The mean period (frames) of the left channel of interleaved stereo values.
    template <typename T>
    static double Period(const std::vector<T>& v) {
        std::vector<double> ups;
        for (size_t i = 1; 2 * i < v.size(); ++i) {
            const double a = v[2 * (i - 1)], b = v[2 * i];
            if (a < 0 && b >= 0) ups.push_back(double(i - 1) + a / (a - b));
        }
        return ups.size() < 3 ? 0.0 : (ups.back() - ups.front()) / double(ups.size() - 1);
    }
    // The left channel's period near `expected` (within 10 %): the normalised autocorrelation's
    // peak there, refined by a parabola, and its height.
    static double AcPeriod(const std::vector<int16_t>& v, double expected, double* height) {
        const size_t n = v.size() / 2;
        auto ac = [&](size_t lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 0; i + lag < n; ++i) {
                const double a = v[2 * i], b = v[2 * (i + lag)];
                xy += a * b, xx += a * a, yy += b * b;
            }
            return xy / std::sqrt(xx * yy + 1e-30);
        };
        size_t best = size_t(0.9 * expected);
        for (size_t lag = best; lag <= size_t(1.1 * expected); ++lag)
            if (ac(lag) > ac(best)) best = lag;
        const double a = ac(best - 1), b = ac(best), c = ac(best + 1);
        *height = b;
        return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
    }
    // The stretch dialog from the VIP's menu bar: Standard at `factor`, OK.
    bool StretchSelected(const char* factor) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            Choose(dlg, kRsAlgorithm, kRsItemStandard);
            TypeText(dlg, kRsFactor, factor);
            Click(dlg, IDOK);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdResample);
        ui::test::OnNextModalDialog(nullptr);
        ui::PumpPendingMessages();
        return chosen && seen;
    }
    ProjektInfo* song_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    PlayListEntry* object_ = nullptr;
    std::vector<float> songValues_;
    std::string synth_ = "synth 2 sine 440 gain -6";
};

// The stretch of a VIP's selected object goes into a result file the object then plays: half
// as long again at the tone's pitch, heard so on the device; the song keeps every value and
// its window.
TEST_F(ProgramVipStretchTest, StandardStretchOfTheSelectedObjectPlaysAResultFile) {
    ASSERT_TRUE(StretchSelected("1.5"));
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&FirstTrack(vip_)->si_PlayList));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->ple_PI, song_) << "the object plays the result file";
    const int32_t made = int32_t(kObjectFrames * 1.5);
    EXPECT_EQ(o->ple_PI->pi_Length, made);
    EXPECT_EQ(o->ple_SourceEnd - o->ple_SourceStart, made);
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, made);
    EXPECT_NEAR(Period(Values(FirstTrack(o->ple_PI), 4000, 2 * (made - 8000))), kPeriod440, kPeriod440 * 0.0012);
    EXPECT_TRUE(Values(FirstTrack(song_), 0, int32_t(songValues_.size())) == songValues_) << "the song is untouched";

    vip_->pi_RangeInfo.ri_Left = 0;
    vip_->pi_RangeInfo.ri_Right = made + 4096;
    const std::vector<int16_t> heard = apptest::PlayWithSpaceBar(DocOf(vip_), 120, kDeviceFrames);
    ASSERT_GE(int32_t(heard.size() / 2), made);
    int32_t last = 0;
    for (int32_t i = 0; i < int32_t(heard.size() / 2); ++i)
        if (std::abs(heard[size_t(2 * i)]) > 300) last = i;
    EXPECT_NEAR(last, made, 200) << "heard for 1.5 times the object's length";
    EXPECT_NEAR(Period(std::vector<int16_t>(heard.begin() + 8000, heard.begin() + 2 * (made - 4000))), kPeriod440,
                kPeriod440 * 0.0012);
    apptest::DrainPlayback(kDeviceFrames, true);

    // The song no object plays any more goes with the VIP's window.
    vip_->pi_EditCount = 0;
    DocOf(vip_)->OnCloseDocument();
    ui::PumpPendingMessages();
    EXPECT_EQ(IsOpenWaveProjekt(song_), 0) << "the song is closed with the VIP";
}

} // namespace

namespace {

// Objects in a time-stretch mode play at their own length through a stretcher: the speed
// sets how much of the song they cover, the pitch setting alone moves the tone (varispeed
// would give 440 Hz x speed).
TEST_F(ProgramVipStretchTest, StretchedObjectsAreHeardAtTheirLengthAndPitch) {
    struct Case {
        float speed;
        int32_t cents;
    };
    // The Standard stretch, and the monophonic voice (the formant option) with its formants
    // kept and following the pitch.
    struct Option {
        uint32_t flags2, resampleFlags;
        int32_t mode;
    };
    for (const Option option : {Option{0, 0, kResampleStretch8}, Option{0x10000, 2, kResampleFormant},
                                Option{0x10000, 0, kResampleFormant}})
        for (const Case c : {Case{0.75f, 0}, Case{1.0f, 700}, Case{1.5f, -500}}) {
            SCOPED_TRACE(testing::Message() << "option " << option.flags2 << "/" << option.resampleFlags << " speed "
                                            << c.speed << " cents " << c.cents);
            {
                PlayLockGuard guard(1);
                object_->ple_Flags2 = (object_->ple_Flags2 & ~0x10000u) | option.flags2;
                object_->ple_Resampler.rs_Flags = (object_->ple_Resampler.rs_Flags & ~2u) | option.resampleFlags;
                object_->ple_Stretch = c.speed;
                object_->ple_Resampler.rs_Words[0] = c.cents;
                UpdateObjectResampleMode(object_);
            }
            EXPECT_EQ(object_->ple_Resampler.rs_Mode, option.mode);
            vip_->pi_RangeInfo.ri_Left = 0;
            vip_->pi_RangeInfo.ri_Right = kObjectFrames + 4096;
            const std::vector<int16_t> heard = apptest::PlayWithSpaceBar(DocOf(vip_), 80, kDeviceFrames);
            apptest::DrainPlayback(kDeviceFrames, true);
            ASSERT_GE(int32_t(heard.size() / 2), kObjectFrames);
            int32_t last = 0;
            for (int32_t i = 0; i < int32_t(heard.size() / 2); ++i)
                if (std::abs(heard[size_t(2 * i)]) > 300) last = i;
            EXPECT_NEAR(last, kObjectFrames, 200) << "heard for the object's length";
            const double period = kPeriod440 / std::exp2(c.cents / 1200.0);
            const std::vector<int16_t> middle(heard.begin() + 4000, heard.begin() + 2 * (kObjectFrames - 2000));
            if (option.resampleFlags) {
                // Formants kept: a sine's energy stays near 440 Hz, so its zero crossings do not
                // show the pitch; the grains' spacing does, as the period of the whole wave.
                double correlation = 0;
                EXPECT_NEAR(AcPeriod(middle, period, &correlation), period, period * 0.0012);
                EXPECT_GT(correlation, 0.9);
            } else {
                EXPECT_NEAR(Period(middle), period, period * 0.0012);
            }
        }
}

} // namespace

namespace {

// A 440 Hz burst every quarter second (240 BPM), the object over the song's second to
// sixth beat.
class ProgramVipBeatStretchTest : public ProgramVipStretchTest {
protected:
    ProgramVipBeatStretchTest() { synth_ = "synth 0.05 sine 440 gain -6 pad 0 0.2 repeat 7"; }
    static constexpr int32_t kBeat = 11025;
    void AddBeatMarkers() {
        for (int32_t at = 0; at < int32_t(song_->pi_Length); at += kBeat) NewCursorEntry(song_, {at, "Beat", 1});
    }
    // The object's stream run through an ObjectStretcher of its own from the song's values
    // (looped as the object says): what the device must give.
    std::vector<float> Direct(const ObjectStretchSetup& setup, int64_t frames) {
        struct Source {
            const std::vector<float>* values;
            int64_t loopStart, loopEnd;
        } source{&songValues_, object_->ple_LoopStart, (object_->ple_Flags & kObjLoop) ? object_->ple_LoopEnd : 0};
        ObjectStretcher st;
        EXPECT_TRUE(st.Prepare(setup));
        st.Restart(object_->ple_SourceStart, setup.os_Frames);
        auto read = [](void* c, int64_t at, int32_t n, float* out) {
            const auto* s = static_cast<const Source*>(c);
            for (int32_t i = 0; i < n; ++i) {
                int64_t q = at + i;
                if (s->loopEnd > s->loopStart && q >= s->loopStart)
                    q = s->loopStart + (q - s->loopStart) % (s->loopEnd - s->loopStart);
                const bool in = q >= 0 && 2 * q + 1 < int64_t(s->values->size());
                out[2 * i] = in ? (*s->values)[size_t(2 * q)] : 0.0f;
                out[2 * i + 1] = in ? (*s->values)[size_t(2 * q + 1)] : 0.0f;
            }
            return true;
        };
        std::vector<float> out(size_t(frames) * 2);
        for (int64_t done = 0; done < frames; done += setup.os_Block)
            st.Render(out.data() + 2 * done, int32_t(std::min<int64_t>(setup.os_Block, frames - done)), read, &source);
        return out;
    }
    // The beats the tracker finds in the song's frames [from, to), in song frames.
    std::vector<int64_t> TrackerBeats(int64_t from, int64_t to) {
        BeatTracker t;
        t.Reset(50, true);
        std::vector<float> v(songValues_.begin() + 2 * from, songValues_.begin() + 2 * to);
        for (float& x : v) x /= 32768.0f;
        t.Track(v.data(), int32_t(to - from), 2);
        std::vector<int64_t> beats;
        for (int64_t b : t.Beats()) beats.push_back(from + b);
        return beats;
    }
    std::vector<int16_t> PlayObject(int32_t frames) {
        vip_->pi_RangeInfo.ri_Left = 0;
        vip_->pi_RangeInfo.ri_Right = frames + 4096;
        std::vector<int16_t> heard = apptest::PlayWithSpaceBar(DocOf(vip_), frames / kDeviceFrames + 8, kDeviceFrames);
        apptest::DrainPlayback(kDeviceFrames, true);
        return heard;
    }
    // Every frame heard equals the direct run (a gain stage may round it).
    static void ExpectHeard(const std::vector<int16_t>& heard, const std::vector<float>& direct) {
        ASSERT_GE(heard.size(), direct.size());
        int32_t loud = 0;
        for (size_t i = 0; i < direct.size(); ++i) {
            const double want = std::clamp(std::lrint(direct[i]), -32768L, 32767L);
            ASSERT_NEAR(heard[i], want, std::max(4.0, 0.02 * std::fabs(want))) << "value " << i;
            loud += std::abs(heard[i]) > 1000;
        }
        EXPECT_GT(loud, int32_t(direct.size() / 50)) << "not silent";
    }
};

// An object of each stretch option plays through its own algorithm: every frame heard is the
// stretch of its source run directly. The beat modes cut at the song's "Beat" markers when the
// object uses them, at the tracker's beats when it has fewer than two.
TEST_F(ProgramVipBeatStretchTest, EveryStretchModeIsHeardAsItsAlgorithm) {
    struct Case {
        const char* name;
        uint32_t flags2;
        bool markers;
        int32_t mode, algorithm;
        int32_t formantCents = 0;
        bool keepFormants = false;
    };
    const Case cases[] = {
        {"standard", 0, false, kResampleStretch8, kObjectStretchStandard},
        {"smooth", 0x200000, false, kResampleStretch512, kObjectStretchSmooth},
        {"slicing_at_markers", 0x10, true, kResampleStretch4, kObjectStretchSlicing},
        {"beat_stretch_at_markers", 0x20000, true, kResampleStretch32, kObjectStretchBeatMarker},
        {"beat_stretch_at_tracked_beats", 0x20000, false, kResampleStretch32, kObjectStretchBeatMarker},
        {"voice_formant_shifted", 0x10000, false, kResampleFormant, kObjectStretchVoice, 200, true},
        {"voice_grains_follow_the_pitch", 0x10000, false, kResampleFormant, kObjectStretchVoice, 200, false},
    };
    AddBeatMarkers();
    const uint32_t base = object_->ple_Flags2 & ~(0x10u | 0x200000u | 0x20000u | 0x10000u | kPle2BeatMarkers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PlayLockGuard guard(1);
            object_->ple_Flags2 = base | c.flags2 | (c.markers ? kPle2BeatMarkers : 0u);
            object_->ple_Stretch = 0.8f;
            object_->ple_Resampler.rs_Words[0] = 300;
            object_->ple_Resampler.rs_Words[1] = c.formantCents;
            object_->ple_Resampler.rs_Flags = (object_->ple_Resampler.rs_Flags & ~2u) | (c.keepFormants ? 2u : 0u);
            UpdateObjectResampleMode(object_);
        }
        ASSERT_EQ(object_->ple_Resampler.rs_Mode, c.mode);
        const std::vector<int16_t> heard = PlayObject(kObjectFrames);
        ObjectStretchSetup setup;
        setup.os_Algorithm = c.algorithm;
        setup.os_Speed = 0.8;
        setup.os_Semitones = 3.0;
        setup.os_Block = GetPlayBlockSize();
        setup.os_First = kSongStart;
        setup.os_Frames = int64_t(kObjectFrames * 0.8);
        setup.os_Formant = c.formantCents / 100.0;
        setup.os_KeepFormants = c.keepFormants;
        if (c.algorithm == kObjectStretchSlicing || c.algorithm == kObjectStretchBeatMarker) {
            if (c.markers) {
                for (int64_t at = 2 * kBeat; at < kSongStart + setup.os_Frames; at += kBeat) setup.os_Cuts.push_back(at);
            } else {
                setup.os_Cuts = TrackerBeats(kSongStart, kSongStart + kObjectFrames);
                EXPECT_GE(setup.os_Cuts.size(), 3u) << "the tracker finds the bursts";
            }
        }
        ExpectHeard(heard, Direct(setup, kObjectFrames));
    }
}

// A looped object in a stretch mode runs through its loop stretched, its burst at the loop's
// start heard again every loop length / speed, at the tone's pitch.
TEST_F(ProgramVipBeatStretchTest, LoopedObjectsPlayStretchedThroughTheirLoop) {
    {
        PlayLockGuard guard(1);
        object_->ple_Flags |= kObjLoop;
        object_->ple_LoopStart = kSongStart;
        object_->ple_LoopEnd = kSongStart + kBeat;
        object_->ple_Stretch = 1.25f;
        object_->ple_Resampler.rs_Words[0] = 0;
        UpdateObjectResampleMode(object_);
    }
    ASSERT_EQ(object_->ple_Resampler.rs_Mode, kResampleStretch8);
    const std::vector<int16_t> heard = PlayObject(kObjectFrames);
    ObjectStretchSetup setup;
    setup.os_Speed = 1.25;
    setup.os_Block = GetPlayBlockSize();
    setup.os_Frames = int64_t(kObjectFrames * 1.25);
    ExpectHeard(heard, Direct(setup, kObjectFrames));
    // Bursts start every 11025 / 1.25 = 8820 frames (within the Standard stretch's segment
    // search), the first ones heard whole at 440 Hz (varispeed would give 550 Hz).
    std::vector<int32_t> onsets;
    for (int32_t i = 1; i < kObjectFrames; ++i)
        if (std::abs(heard[size_t(2 * i)]) > 2000 && (onsets.empty() || i - onsets.back() > 4000)) onsets.push_back(i);
    ASSERT_GE(onsets.size(), 4u);
    for (size_t k = 1; k < onsets.size(); ++k) {
        EXPECT_NEAR(onsets[k] - onsets[k - 1], 8820, 460) << k;
        const auto burst = heard.begin() + 2 * (onsets[k] + 200);
        if (k <= 3) {
            EXPECT_NEAR(Period(std::vector<int16_t>(burst, burst + 2 * 1000)), kPeriod440, kPeriod440 * 0.01) << k;
        }
    }
}

// A source patched with an algorithm gives it to a new object: SetBeatMode (the object's
// insertion for equal rates) takes the code and the source's "Beat" markers.
TEST_F(ProgramVipBeatStretchTest, ANewObjectTakesThePatchedAlgorithmOfItsSource) {
    struct Case {
        int32_t code;
        uint32_t bit;
    };
    AddBeatMarkers();
    for (const Case c : {Case{1, 0x10}, Case{3, 0x200000}, Case{5, 0x20000}, Case{2, 0}}) {
        SCOPED_TRACE(c.code);
        PutI32(song_->pi_ZelbBlock, kZelbBytes - 4, c.code | 0x100);
        object_->ple_Flags2 &= ~(0x10u | 0x200000u | 0x20000u | 0x10000u | kPle2BeatMarkers);
        object_->ple_Stretch = 1.2f;
        svc::engine::SetBeatMode(object_);
        EXPECT_EQ(object_->ple_Flags2 & (0x10u | 0x200000u | 0x20000u | 0x10000u), c.bit);
        EXPECT_TRUE(object_->ple_Flags2 & kPle2BeatMarkers) << "the song has its beat markers";
    }
    EXPECT_EQ(object_->ple_Resampler.rs_Mode, kResampleStretch8) << "code 2 is the Standard stretch";
    // Not patched: the object keeps its option.
    PutI32(song_->pi_ZelbBlock, kZelbBytes - 4, 0);
    object_->ple_Flags2 |= 0x200000;
    svc::engine::SetBeatMode(object_);
    EXPECT_TRUE(object_->ple_Flags2 & 0x200000);
}

} // namespace
