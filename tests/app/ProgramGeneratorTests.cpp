// "Waveform Generator..." in the running program: a sine written to a new hard-disk wave
// project that soxi, sox and libsndfile read back; from a virtual project the new project
// becomes an object with one undo step, its frequency kept below the project's Nyquist
// frequency; typed values are limited as they are left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "core/Progress.h"
#include "ProgramVipFixture.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/ProgramState.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "edit/Generator.h"
#include "edit/Timecode.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "project/WavTestEnv.h"
#include "ui/edit/GeneratorDialogs.h"

#include <ltc.h>

namespace {

constexpr UINT kCmdGenerator = 33279, kCmdTimecode = 33636, kCmdUndo = 32968;

int32_t ObjectCount(ProjektInfo* vip) {
    int32_t n = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) ++n;
    return n;
}

class ProgramGeneratorTest : public apptest::ProgramVipFixture {
protected:
    // The dialog's steps, then the file dialog answered with the folder and name.
    void Generate(UINT from, std::function<void(HWND)> steps, const std::string& folder, const char* name) {
        bool seen = false;
        ui::test::OnNextModalDialog([&, steps, folder, name](HWND dlg) {
            seen = true;
            steps(dlg);
            ui::test::OnNextModalDialog([folder, name](HWND f) {
                EXPECT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileFolderId), folder.c_str()));
                EXPECT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), name));
                ui::test::ClickControl(ui::GetDlgItem(f, IDOK));
            });
            dlgtest::Click(dlg, IDOK);
            if (ui::IsWindow(dlg)) ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Menu(from);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen) << "the generator opened";
    }
    // A typed value taken like the user leaves the edit.
    static void TypeValue(HWND dlg, int32_t id, const char* text) {
        dlgtest::TypeText(dlg, id, text);
        HWND edit = ui::GetDlgItem(dlg, id);
        ui::SetFocus(edit);
        ui::SetFocus(ui::GetDlgItem(dlg, IDCANCEL));
        ui::PumpPendingMessages();
    }
};

// A -6 dB sine of 1 kHz, mono, 16 bits, 44100 Hz, one second on hard disk: the file has that
// format and length, its peak is 32767 * 10^-0.3 and the other tools agree.
TEST_F(ProgramGeneratorTest, ASineOnHardDiskIsReadBackBySoxAndLibsndfile) {
    apptest::WriteWav(dir_ + "any.wav", 1000);
    StartWith(dir_ + "any.wav");
    std::string samplesShown;
    bool canUseProperties = false;
    const std::string folder = dir_.substr(0, dir_.size() - 1);
    Generate(kCmdGenerator, [&](HWND dlg) {
        canUseProperties = dlgtest::Enabled(dlg, kGnUseProperties);
        dlgtest::Click(dlg, kGnSine);
        TypeValue(dlg, kGnFrequency, "1000");
        TypeValue(dlg, kGnLevel, "-6");
        dlgtest::Click(dlg, kGnMono);
        dlgtest::Click(dlg, kGnHd);
        dlgtest::Click(dlg, kGn16);
        dlgtest::Click(dlg, kGn44k);
        TypeValue(dlg, kGnMs, "1000");
        samplesShown = dlgtest::Text(dlg, kGnSamples);
        dlgtest::Png(dlg, "generator_sine.png");
    }, folder, "tone");
    EXPECT_EQ(samplesShown, "44.100") << "one second at 44100 Hz";
    EXPECT_TRUE(canUseProperties) << "a wave project is active";
    const std::string wav = dir_ + "tone.WAV";
    ASSERT_TRUE(plat::FileExists(wav.c_str())) << wav;
    ProjektInfo* made = apptest::FindOpenProject("tone.HDP");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pi_Length, 44100);
    EXPECT_EQ(wavtest::Soxi(wav, "-r"), "44100");
    EXPECT_EQ(wavtest::Soxi(wav, "-c"), "1");
    EXPECT_EQ(wavtest::Soxi(wav, "-s"), "44100");
    EXPECT_EQ(wavtest::Soxi(wav, "-b"), "16");
    const std::string stat = wavtest::Run("sox '" + wav + "' -n stat 2>&1 | cat");
    const size_t at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::stod(stat.substr(at + 18)), 16423.0 / 32768.0, 1.5 / 32768.0) << stat;
    const wavtest::SndfileView view = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(view.opened);
    ASSERT_EQ(view.info.frames, 44100);
    int32_t peak = 0;
    for (int32_t v : view.ints) peak = std::max(peak, std::abs(v >> 16));
    EXPECT_NEAR(peak, 16423, 1);
    // A quarter period in, the sine is at its peak.
    EXPECT_NEAR(view.ints[11] >> 16, 16423 * std::sin(11 * 2 * M_PI / 44.1), 2);
}

// From a virtual project: the new RAM project (stereo noise here, frequency out of reach)
// becomes one object on the edit track at the marked range, one undo step; the 30000 Hz typed
// is kept as 22049 Hz for this 44100 Hz project. A level above 0 is shown as 0.
TEST_F(ProgramGeneratorTest, FromAVirtualProjectTheSignalBecomesAnObjectWithOneUndoStep) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 20000 0 20000\n");
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 60000;
    const int32_t objects = ObjectCount(pi_);
    const int32_t copies = apptest::UndoCopies(pi_);
    std::string levelShown;
    const std::string folder = dir_.substr(0, dir_.size() - 1);
    Generate(kCmdGenerator, [&](HWND dlg) {
        dlgtest::Click(dlg, kGnRectangle);
        TypeValue(dlg, kGnFrequency, "30000");
        TypeValue(dlg, kGnLevel, "5");
        levelShown = dlgtest::Text(dlg, kGnLevel);
        dlgtest::Click(dlg, kGnStereo);
        dlgtest::Click(dlg, kGnRam);
        TypeValue(dlg, kGnSamples, "22050");
    }, folder, "square");
    EXPECT_EQ(levelShown, "0");
    EXPECT_EQ(Generator().frequency, 22049.0);
    ASSERT_EQ(ObjectCount(pi_), objects + 1);
    EXPECT_EQ(apptest::UndoCopies(pi_), copies + 1);
    PlayListEntry* placed = nullptr;
    for (ListNode* t = ListFirst(&pi_->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            if (FromNode<PlayListEntry>(o)->ple_StartZeit == 60000) placed = FromNode<PlayListEntry>(o);
    ASSERT_NE(placed, nullptr) << "at the marked range";
    ASSERT_NE(placed->ple_PI, nullptr);
    EXPECT_EQ(placed->ple_EndZeit - placed->ple_StartZeit, 22050);
    // A rectangle at P = 44100 / 22049: it flips every frame between +S and -S.
    const std::vector<float> v = wavtest::TrackValues(FirstTrack(placed->ple_PI));
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], v[1]) << "both channels alike";
    EXPECT_EQ(v[0], 32767.0f);
    EXPECT_EQ(v[2], -32767.0f);
    Menu(kCmdUndo);
    EXPECT_EQ(ObjectCount(pi_), objects) << "undone";
}

// The length edits: a count beyond the largest length is cut to it.
TEST_F(ProgramGeneratorTest, TheLengthIsLimitedAndCancelMakesNothing) {
    apptest::WriteWav(dir_ + "any.wav", 1000);
    StartWith(dir_ + "any.wav");
    const size_t docs = GetProjectTemplate()->GetDocuments().size();
    std::string shown;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        TypeValue(dlg, kGnSamples, "2000000000");
        shown = dlgtest::Text(dlg, kGnSamples);
        dlgtest::Click(dlg, IDCANCEL);
    });
    Menu(kCmdGenerator);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(shown, "1.073.741.824");
    EXPECT_EQ(GetProjectTemplate()->GetDocuments().size(), docs);
    EXPECT_EQ(Generator().length, 441000.0) << "Cancel keeps the settings";
}

// "SMPTE Generator...": a start hour of 25 is refused with a message and the dialog stays; 30 fps
// drop frame from 00:00:59:00 for two seconds at 48 kHz makes a mono 16-bit file whose time code
// libltc reads back frame by frame, 00:01:00:00 and :01 left out.
TEST_F(ProgramGeneratorTest, TimeCodeFileDecodesWithDropFrameAndABadStartIsRefused) {
    apptest::WriteWav(dir_ + "any.wav", 1000);
    StartWith(dir_ + "any.wav");
    std::string refusal, rateShown;
    const std::string folder = dir_.substr(0, dir_.size() - 1);
    Generate(kCmdTimecode, [&](HWND dlg) {
        dlgtest::Click(dlg, kTcType30Drop);
        dlgtest::Click(dlg, kTc48k);
        rateShown = dlgtest::Text(dlg, kTcRate);
        TypeValue(dlg, kTcHours, "25");
        ui::test::OnNextModalDialog([&](HWND box) {
            refusal = dlgtest::Text(box, controls::kBoxTextId);
            ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
        });
        dlgtest::Click(dlg, IDOK);
        ASSERT_TRUE(ui::IsWindow(dlg)) << "still open";
        TypeValue(dlg, kTcHours, "0");
        TypeValue(dlg, kTcSeconds, "59");
        TypeValue(dlg, kTcMs, "2000");
        dlgtest::Png(dlg, "timecode_30drop.png");
    }, folder, "ltc");
    EXPECT_EQ(rateShown, "48000");
    EXPECT_NE(refusal.find("start time"), std::string::npos) << refusal;
    const std::string wav = dir_ + "ltc.WAV";
    ASSERT_TRUE(plat::FileExists(wav.c_str())) << wav;
    EXPECT_EQ(wavtest::Soxi(wav, "-r"), "48000");
    EXPECT_EQ(wavtest::Soxi(wav, "-c"), "1");
    EXPECT_EQ(wavtest::Soxi(wav, "-b"), "16");
    EXPECT_EQ(wavtest::Soxi(wav, "-s"), "96000");
    const wavtest::SndfileView view = wavtest::ReadWithSndfile(wav);
    ASSERT_TRUE(view.opened);
    std::vector<uint8_t> bytes(view.ints.size());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((view.ints[i] >> 24) + 128);
    EXPECT_EQ(*std::max_element(view.ints.begin(), view.ints.end()) >> 16, 16384) << "the levels";
    LTCDecoder* d = ltc_decoder_create(1600, 128);
    ltc_decoder_write(d, bytes.data(), bytes.size(), 0);
    std::vector<std::string> got;
    LTCFrameExt fx;
    while (ltc_decoder_read(d, &fx)) {
        SMPTETimecode st;
        ltc_frame_to_time(&st, &fx.ltc, 0);
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d%s", st.hours, st.mins, st.secs, st.frame,
                      fx.ltc.dfbit ? ";" : "");
        got.push_back(text);
    }
    ltc_decoder_free(d);
    ASSERT_GE(got.size(), 59u);
    EXPECT_EQ(got[0], "00:00:59:00;");
    EXPECT_EQ(got[29], "00:00:59:29;");
    EXPECT_EQ(got[30], "00:01:00:02;") << "frames 0 and 1 are left out at the minute";
    EXPECT_EQ(got[58], "00:01:01:00;") << "and only there";
}

// Presses Escape at the generation's first pump and lets it go once the abort question asks.
class EscapeKey : public ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1) {
            ui::test::SendKey(Handle(), VK_ESCAPE, true);
            PostMessage(WM_USER + 2);
        } else if (message == WM_USER + 2) {
            if (AbortQuestionOpen) ui::test::SendKey(Handle(), VK_ESCAPE, false);
            else PostMessage(WM_USER + 2);
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

// Escape while a ten-minute signal or time code is written, the abort confirmed: the new
// project is closed and its files deleted, no window is left for it.
TEST_F(ProgramGeneratorTest, EscapeDuringGenerationDeletesTheNewFiles) {
    apptest::WriteWav(dir_ + "any.wav", 1000);
    StartWith(dir_ + "any.wav");
    const size_t docs = GetProjectTemplate()->GetDocuments().size();
    const std::string folder = dir_.substr(0, dir_.size() - 1);
    EscapeKey key;
    ASSERT_TRUE(key.Create("escape", WS_VISIBLE, RECT{10, 10, 60, 60}, nullptr));
    struct Case {
        const char* what;
        UINT command;
        const char* name;
    };
    for (const Case& c : {Case{"waveform", kCmdGenerator, "long"}, Case{"time code", kCmdTimecode, "longltc"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> questions;
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            if (c.command == kCmdGenerator) {
                dlgtest::Click(dlg, kGnSine);
                dlgtest::Click(dlg, kGnHd);
                TypeValue(dlg, kGnMs, "600000");
            } else {
                TypeValue(dlg, kTcMs, "600000");
            }
            ui::test::OnNextModalDialog([&](HWND f) {
                EXPECT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileFolderId), folder.c_str()));
                EXPECT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), c.name));
                ui::test::OnNextModalDialog([&](HWND first) {
                    questions.push_back(dlgtest::Text(first, controls::kReqTextId));
                    ui::test::OnNextModalDialog([&](HWND second) {
                        questions.push_back(dlgtest::Text(second, controls::kReqTextId));
                        dlgtest::Click(second, IDCANCEL);
                    });
                    dlgtest::Click(first, IDCANCEL);
                });
                key.PostMessage(WM_USER + 1);
                ui::test::ClickControl(ui::GetDlgItem(f, IDOK));
            });
            dlgtest::Click(dlg, IDOK);
            if (ui::IsWindow(dlg)) ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Menu(c.command);
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_TRUE(seen);
        ASSERT_EQ(questions.size(), 2u) << "the abort asked and confirmed";
        EXPECT_EQ(questions[0], "Abort action ?");
        const std::string base = dir_ + c.name;
        for (const char* ext : {".WAV", ".HDP"})
            EXPECT_FALSE(plat::FileExists((base + ext).c_str())) << base + ext << " deleted";
        EXPECT_EQ(GetProjectTemplate()->GetDocuments().size(), docs) << "no window for it";
        EXPECT_EQ(ContinueProcessing, 1);
    }
}

}  // namespace
