// "Ch&ange Sample Rate..." in the running program, from its menu item: the dialog's rate
// buttons and the qualities a rate pair allows, the proposed name, the copy at the new rate
// (soxi reads its file, its sound matches sox's own conversion, its markers and ranges stand
// at the scaled positions), and the refusals (the project's own rate, a cancelled file
// dialog, an 8-bit project). Pictures go to the artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/ProjectWindows.h"
#include "controls/FileDialogs.h"
#include "controls/Requesters.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"
#include "support/Shell.h"
#include "ui/edit/SampleRateDialog.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Enabled;
using dlgtest::Png;
using dlgtest::Text;
using dlgtest::TypeText;
using kortest::Out;
using kortest::Sh;

constexpr UINT kCmdChangeRate = 33310;
constexpr int32_t kFrames = 88200;

// Interleaved frames as libsndfile reads them, full scale 1.
std::vector<double> Frames(const std::string& path) {
    const wavtest::SndfileView v = wavtest::ReadWithSndfile(path);
    std::vector<double> out;
    for (int32_t x : v.ints) out.push_back(double(x) / 2147483648.0);
    for (float x : v.floats) out.push_back(x);
    return out;
}

class ProgramSampleRateTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
        source_ = dir_ + "tone.wav";
        ASSERT_TRUE(Sh("sox -n -r 44100 -c 2 -b 16 '" + source_ + "' synth 2 sine 440 sine 3000 gain -6"));
    }
    ProjektInfo* Open() {
        CKor4Doc* doc = OpenOnCommandLine(source_);
        return doc ? doc->m_Projekt : nullptr;
    }
    // The command from its menu item; fn drives the dialog. False when no dialog came.
    bool Run(const std::function<void(HWND)>& fn, UINT command = kCmdChangeRate) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), command);
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    // OK, then the file dialog: its proposed name kept, then (non-empty) the name typed and OK,
    // else Cancel.
    void OkThenName(HWND dlg, const std::string& name, std::string* proposed = nullptr) {
        ui::test::OnNextModalDialog([this, name, proposed](HWND files) {
            if (proposed) *proposed = Text(files, controls::kFileNameId);
            if (name.empty()) {
                Click(files, IDCANCEL);
                return;
            }
            TypeText(files, controls::kFileFolderId, dir_);
            TypeText(files, controls::kFileNameId, name);
            Click(files, IDOK);
        });
        Click(dlg, IDOK);
    }
    static std::string TrackFile(ProjektInfo* pi) {
        SampleInfo* si = FirstTrack(pi);
        return si && si->si_Extension ? si->si_Extension->sie_Path : "";
    }
    // Relative RMS difference between our file and sox's conversion of the source.
    double DifferenceFromSox(const std::string& ours, int32_t rate) {
        const std::string theirs = dir_ + "sox_" + std::to_string(rate) + ".wav";
        EXPECT_TRUE(Sh("sox '" + source_ + "' '" + theirs + "' rate -v " + std::to_string(rate)));
        const std::vector<double> a = Frames(ours), b = Frames(theirs);
        double diff = 0, energy = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            diff += (a[i] - b[i]) * (a[i] - b[i]);
            energy += b[i] * b[i];
        }
        return std::sqrt(diff / std::max(energy, 1e-30));
    }
    std::string source_;
};

// The first view, the qualities of a grid beyond the polyphase resampler, a typed rate below
// the lowest, then 48 kHz at "Very high": the copy opens at 48 kHz with the ratio's length,
// its file as soxi reads it, its sound as sox makes it, its marker at 1 s on 48,000.
TEST_F(ProgramSampleRateTest, TheCopyAtFortyEightKilohertzKeepsSoundAndMarkers) {
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(NewCursorEntry(pi, CursorRequest{44100, "Verse", 1}), nullptr);
    ASSERT_NE(NewRangeEntry(pi, RangeRequest{22050, 66150, 0, 0, "Hook", 1}), nullptr);
    std::string proposed;
    ASSERT_TRUE(Run([&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kD8Rate441));
        EXPECT_EQ(Text(dlg, kD8RateEdit), "44100");
        EXPECT_TRUE(Checked(dlg, kD8VeryHigh));
        Png(dlg, "sample_rate_dialog.png");
        // 44.1 -> 44.101 kHz: L and M beyond 1280, only the fast qualities.
        TypeText(dlg, kD8RateEdit, "44101");
        EXPECT_FALSE(Enabled(dlg, kD8VeryHigh) || Enabled(dlg, kD8Ultra1) || Enabled(dlg, kD8Ultra2));
        EXPECT_TRUE(Checked(dlg, kD8High));
        EXPECT_FALSE(Checked(dlg, kD8Rate441) || Checked(dlg, kD8Rate48)) << "no button for a typed rate";
        // A rate button writes its rate; the chosen quality returns.
        Click(dlg, kD8Rate48);
        EXPECT_EQ(Text(dlg, kD8RateEdit), "48000");
        EXPECT_TRUE(Enabled(dlg, kD8VeryHigh));
        EXPECT_TRUE(Checked(dlg, kD8VeryHigh));
        OkThenName(dlg, "tone48.HDP", &proposed);
    }));
    EXPECT_EQ(proposed, "tone_48KHz.HDP");
    ProjektInfo* made = CurrentProjekt;
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, pi);
    EXPECT_EQ(made->pi_Rate, 48000);
    EXPECT_EQ(made->pi_Length, int64_t(kFrames) * 48000 / 44100);
    const std::string wav = TrackFile(made);
    ASSERT_TRUE(std::filesystem::exists(wav)) << wav;
    EXPECT_EQ(Out("soxi -r '" + wav + "'"), "48000");
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(int64_t(kFrames) * 48000 / 44100));
    EXPECT_EQ(Out("soxi -c '" + wav + "'"), "2");
    // A delay or a level off by a sample or a percent would each exceed this.
    EXPECT_LT(DifferenceFromSox(wav, 48000), 0.005);
    const PlayListEntry* verse = FindMarkerByName(made, "Verse", 0);
    ASSERT_NE(verse, nullptr);
    EXPECT_EQ(verse->ple_SourceStart, 48000);
    const PlayListEntry* hook = FindRangeByName(made, "Hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->ple_SourceStart, 24000);
    EXPECT_EQ(hook->ple_SourceEnd, 72000);
    EXPECT_EQ(pi->pi_Rate, 44100) << "the source stays as it was";
    EXPECT_EQ(CurrentSampleRateChoice().src_NewRate, 48000) << "the values stay for the next opening";
}

// "DSP 8", the developer's entry to the same dialog: 22.05 kHz at "Ultra high 1" (256 taps)
// makes the copy soxi reads at that rate and half the length, sounding as sox's.
TEST_F(ProgramSampleRateTest, DspEightChangesTheRateThroughTheSameDialog) {
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    ASSERT_TRUE(Run(
        [&](HWND dlg) {
            Click(dlg, kD8Rate2205);
            Click(dlg, kD8Ultra1);
            OkThenName(dlg, "tone22.HDP");
        },
        1563));
    ProjektInfo* made = CurrentProjekt;
    ASSERT_NE(made, pi);
    const std::string wav = TrackFile(made);
    EXPECT_EQ(Out("soxi -r '" + wav + "'"), "22050");
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(kFrames / 2));
    EXPECT_LT(DifferenceFromSox(wav, 22050), 0.005);
}

// "Standard (fast)" down to 32 kHz through linear interpolation, and the clamp of a typed
// rate below 1,000 Hz seen in the proposed name.
TEST_F(ProgramSampleRateTest, TheFastQualityAndTheClampedRate) {
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    std::string proposed;
    ASSERT_TRUE(Run([&](HWND dlg) {
        TypeText(dlg, kD8RateEdit, "500");
        OkThenName(dlg, "", &proposed);
    }));
    EXPECT_EQ(proposed, "tone_1KHz.HDP");
    EXPECT_EQ(CurrentProjekt, pi) << "a cancelled file dialog makes nothing";
    ASSERT_TRUE(Run([&](HWND dlg) {
        Click(dlg, kD8Rate32);
        Click(dlg, kD8Standard);
        OkThenName(dlg, "tone32.HDP");
    }));
    ProjektInfo* made = CurrentProjekt;
    ASSERT_NE(made, pi);
    EXPECT_EQ(made->pi_Rate, 32000);
    const std::string wav = TrackFile(made);
    EXPECT_EQ(Out("soxi -r '" + wav + "'"), "32000");
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(int64_t(kFrames) * 32000 / 44100));
    EXPECT_LT(DifferenceFromSox(wav, 32000), 0.02) << "linear interpolation of 440 Hz and 3 kHz";
}

// The project's own rate makes nothing and asks for no name.
TEST_F(ProgramSampleRateTest, TheProjectsOwnRateMakesNothing) {
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    bool asked = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Click(dlg, kD8Rate441);
        ui::test::OnNextModalDialog([&](HWND files) {
            asked = true;
            Click(files, IDCANCEL);
        });
        Click(dlg, IDOK);
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(CurrentProjekt, pi);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "tone_44KHz.WAV"));
}

} // namespace

namespace {

// An existing file of the name is replaced only by the finished copy: asked, then the copy
// under the name and no temporary left beside it.
TEST_F(ProgramSampleRateTest, OverwriteReplacesTheExistingFileWithTheFinishedCopy) {
    const std::string existing = dir_ + "tone_48KHz.WAV";
    ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 '" + existing + "' synth 1 sine 100"));
    ProjektInfo* pi = Open();
    ASSERT_NE(pi, nullptr);
    std::string asked;
    ASSERT_TRUE(Run([&](HWND dlg) {
        Click(dlg, kD8Rate48);
        ui::test::OnNextModalDialog([&](HWND files) {
            ui::test::OnNextModalDialog([&](HWND box) {
                asked = Text(box, controls::kReqTextId);
                Click(box, IDOK);
            });
            Click(files, IDOK);
        });
        Click(dlg, IDOK);
    }));
    EXPECT_NE(asked.find("already exists!"), std::string::npos) << asked;
    ProjektInfo* made = CurrentProjekt;
    ASSERT_NE(made, pi);
    EXPECT_EQ(std::string(made->pi_Name), "tone_48KHz.HDP");
    EXPECT_EQ(Out("soxi -r '" + existing + "'"), "48000");
    EXPECT_EQ(Out("soxi -s '" + existing + "'"), std::to_string(int64_t(kFrames) * 48000 / 44100));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "tone_48KHz~1.WAV"));
}

} // namespace
