// "Con&volution..." (effect 31) in the running program on a stereo WAV range with a second open
// sample, "Impulseresponse": the dialog lists it first with the first opening's mix, OK writes
// the range as ffmpeg's afir convolves it, mixed at "&Result: (dB)" with the unprocessed signal
// at "Original: %", the range's length kept; Ctrl+Z gives the source back. A picture is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "project/SpecialProjects.h"
#include "platform/ui/TestInput.h"
#include "platform/base/Ini.h"
#include "platform/base/File.h"
#include "controls/Requesters.h"
#include "controls/MessageBoxes.h"
#include "ProgramRangeEffectFixture.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include "engine/playback/PlayUnits.h"
#include <cstring>
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/PageCache.h"
#include "engine/playback/PlayCache.h"
#include "core/services/WindowsService.h"
#include "project/WavTestEnv.h"
#include "support/Shell.h"
#include "DSP/room/CombEcho.h"
#include "ui/spectral/CombEchoDialog.h"
#include "ui/spectral/ConvolutionDialog.h"
#include "ui/spectral/RoomGlobalDialog.h"
#include "view/OpenFiles.h"

namespace {

constexpr UINT kCmdConvolution = 33276;

int16_t Chord(int32_t i) {
    return int16_t(std::lrint(9000 * (0.6 * std::sin(i * 0.013) + 0.3 * std::sin(i * 0.37 + 0.5))));
}

std::vector<float> ReadFloats(const std::string& path) {
    std::vector<float> v;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        float x = 0;
        while (std::fread(&x, sizeof x, 1, f) == 1) v.push_back(x);
        std::fclose(f);
    }
    return v;
}

class ProgramConvolutionTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramConvolutionTest() : ProgramRangeEffectFixture("chord.wav", Chord) { channels_ = 2; }
};

TEST_F(ProgramConvolutionTest, OkConvolvesTheRangeAsAfirAndMixesTheOriginal) {
    // A stereo response of 0.1 s, each side its own decaying noise.
    const std::string ir = dir_ + "Impulseresponse.wav";
    ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + ir + "' synth 0.1 whitenoise fade q 0 0.1 0.09 vol 0.01"));
    ASSERT_NE(OpenFileByPath(ir.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    bool enabled = false, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(main_, kCmdConvolution, &enabled, &checked, &text));
    EXPECT_TRUE(enabled) << text;
    std::vector<std::string> samples;
    std::string result, original;
    ASSERT_TRUE(RunEffectDialog(31, [&](HWND dlg) {
        samples = dlgtest::ComboItems(dlg, kCvSampleListId);
        result = dlgtest::Text(dlg, kCvResultEditId);
        original = dlgtest::Text(dlg, kCvOriginalEditId);
        TypeValueThenFocus(dlg, kCvResultEditId, "-6", IDCANCEL);
        TypeValueThenFocus(dlg, kCvOriginalEditId, "50", IDCANCEL);
        dlgtest::Png(dlg, "convolution.png");
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0], "Impulseresponse");
    for (const std::string& s : samples) EXPECT_NE(s, "chord") << "the edited project is not offered";
    EXPECT_EQ(result, "-10");
    EXPECT_EQ(original, "0");

    // ffmpeg's convolution of the range alone (wet 0.5 gives afir's plain sum of products).
    const std::string range = dir_ + "range.wav", out = dir_ + "afir.f32";
    {
        std::vector<float> part(original_.begin() + 2 * kRangeStart, original_.begin() + 2 * kRangeEnd);
        const std::string raw = dir_ + "range.s16";
        if (FILE* f = std::fopen(raw.c_str(), "wb")) {
            for (float v : part) {
                const int16_t s = int16_t(v);
                std::fwrite(&s, sizeof s, 1, f);
            }
            std::fclose(f);
        }
        ASSERT_TRUE(kortest::Sh("sox -t raw -r 44100 -c 2 -e signed -b 16 '" + raw + "' '" + range + "'"));
    }
    ASSERT_TRUE(kortest::Sh("ffmpeg -hide_banner -loglevel error -y -i '" + range + "' -i '" + ir +
                            "' -filter_complex '[0:a][1:a]afir=gtype=none:wet=0.5' -f f32le -acodec pcm_f32le '" + out +
                            "'"));
    const std::vector<float> wet = ReadFloats(out);
    ASSERT_GE(wet.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    const double g = std::pow(10.0, -6.0 / 20.0);
    double worst = 0, energy = 0, loud = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        if (frame < kRangeStart || frame >= kRangeEnd) {
            ASSERT_EQ(after[i], original_[i]) << "outside the range " << i;
            continue;
        }
        const double want = 0.5 * original_[i] + g * 32768.0 * wet[i - 2 * size_t(kRangeStart)];
        const double d = after[i] - want;
        worst = std::max(worst, std::abs(d));
        energy += d * d;
        loud = std::max(loud, std::abs(want));
    }
    const double rmsDb = 10 * std::log10(energy / double(2 * (kRangeEnd - kRangeStart)) / (32768.0 * 32768.0) + 1e-30);
    EXPECT_LT(rmsDb, -90.0) << "the difference from afir, dB of full scale";
    EXPECT_LE(worst, 1.5) << "16-bit steps";
    EXPECT_GT(loud, 2000.0);
    // The response's window came last: the range's comes to the front for Ctrl+Z.
    svc::windows::ActivateProjektWindow(pi_, 2);
    ui::PumpPendingMessages();
    EXPECT_TRUE(UndoEnabled()) << "one undo step";
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// "DSP 7" (1562): the comb echo typed in the dialog over each channel of the range, as the
// echo computes it directly; the range's last 3 D[11] samples keep theirs; Ctrl+Z undoes it.
TEST_F(ProgramConvolutionTest, DspSevenEchoesTheRangeInOneUndoStep) {
    CombEchoSettings typed;
    ASSERT_TRUE(RunDialog(
        [this] {
            ui::SendMessage(main_, WM_COMMAND, 1562, 0);
            return true;
        },
        [&](HWND dlg) {
            TypeValueThenFocus(dlg, kCeDelayId, "120", IDCANCEL);
            TypeValueThenFocus(dlg, kCeFeedbackId, "0.7", IDCANCEL);
            TypeValueThenFocus(dlg, kCeToId, "4", IDCANCEL);
            dlgtest::Click(dlg, kCeAllpassId);
            typed = CombEchoDialogSettings();
            dlgtest::Click(dlg, IDOK);
        }));
    EXPECT_EQ(typed.delay, 120);
    EXPECT_FLOAT_EQ(typed.feedback, 0.7f);
    EXPECT_EQ(typed.from, 0);
    EXPECT_EQ(typed.to, 4);
    EXPECT_EQ(typed.algorithm, 2);
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(typed, d, g);
    const int32_t lead = d[kCombCount - 1];
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (int32_t c = 0; c < 2; ++c) {
        std::vector<int16_t> v;
        for (int32_t f = kRangeStart - lead; f < kRangeEnd; ++f) v.push_back(int16_t(original_[size_t(2 * f + c)]));
        ASSERT_EQ(ProcessCombEcho(typed, v.data(), int32_t(v.size())), kRangeEnd - kRangeStart - 3 * lead);
        for (int32_t f = 0; f < kFrames; ++f) {
            const bool inside = f >= kRangeStart && f < kRangeEnd;
            const float want = inside ? float(v[size_t(f - kRangeStart + lead)]) : original_[size_t(2 * f + c)];
            ASSERT_EQ(after[size_t(2 * f + c)], want) << "channel " << c << " frame " << f;
        }
    }
    EXPECT_NE(after, original_);
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// "DSP 7"'s "TEST" (preview kind 31, mono): each preview buffer is the echo of its frames of
// the left channel, the combs starting from silence and primed by the D[11] frames before the
// buffer, exactly as the echo computes that piece directly; a second click stops it.
TEST_F(ProgramConvolutionTest, DspSevenTestPlaysEachBufferAsTheEchoOfItsFrames) {
    CombEchoSettings typed;
    std::vector<int16_t> heard;
    int32_t frames = 0, channels = 0;
    bool stopped = false;
    ASSERT_TRUE(RunDialog(
        [this] {
            ui::SendMessage(main_, WM_COMMAND, 1562, 0);
            return true;
        },
        [&](HWND dlg) {
            TypeValueThenFocus(dlg, kCeDelayId, "150", IDCANCEL);
            TypeValueThenFocus(dlg, kCeFeedbackId, "0.8", IDCANCEL);
            typed = CombEchoDialogSettings();
            for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
            plat::VirtualTakeOutput(0);
            dlgtest::Click(dlg, kCeTestId);
            EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
            frames = std::max(PlayUnits[0].pu_Frames, 1);
            channels = PlayUnits[0].pu_Channels;
            for (int32_t b = 0; b < 4 && PlaybackRunning; ++b) {
                plat::VirtualStep(frames);
                WaitPlaybackThreadIdle(10000);
                ui::PumpPendingMessages();
            }
            const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
            heard.resize(bytes.size() / 2);
            if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
            dlgtest::Click(dlg, kCeTestId);
            apptest::DrainPlayback(frames, true);
            stopped = PlaybackRunning == 0;
            dlgtest::Click(dlg, IDCANCEL);
        }));
    EXPECT_EQ(channels, 1) << "in mono";
    EXPECT_TRUE(stopped) << "the second click stops it";
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "the preview changes nothing";
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(typed, d, g);
    const int32_t lead = d[kCombCount - 1];
    ASSERT_GT(frames, 3 * lead) << "a buffer long enough for the echo";
    // The device plays the unit's one channel.
    const size_t played = heard.size();
    ASSERT_GE(played, size_t(2 * frames));
    double changed = 0;
    for (int32_t at = 0; at + frames <= int32_t(played) && kRangeStart + at + frames <= kRangeEnd; at += frames) {
        std::vector<int16_t> v;
        for (int32_t f = kRangeStart + at - lead; f < kRangeStart + at + frames; ++f) v.push_back(int16_t(original_[size_t(2 * f)]));
        ASSERT_GT(ProcessCombEcho(typed, v.data(), int32_t(v.size())), 0);
        for (int32_t f = 0; f < frames; ++f) {
            ASSERT_EQ(heard[size_t(at + f)], v[size_t(lead + f)]) << "frame " << at + f;
            changed = std::max(changed, std::fabs(double(v[size_t(lead + f)]) - original_[size_t(2 * (kRangeStart + at + f))]));
        }
    }
    EXPECT_GT(changed, 100.0) << "the echo is heard";
}


// A decaying response, the same on both sides.
int16_t HallSample(int32_t i) {
    const uint32_t h = uint32_t(i) * 2654435761u ^ 0x9E3779B9u;
    return int16_t(std::lround(20000.0 * std::exp(-double(i) / 900.0) * (double(h % 2001u) / 1000.0 - 1.0)));
}

// The room simulator on the program-wide values (effect 30) with an open "rev_" project as the
// response: "Early Reflect." 50, "Late Reverb." 30, "Length %" 50, "Original %" 40 and "Reverb
// dB" -6 typed; the graph draws the hall envelope at its pixels; OK writes the range as ffmpeg's
// afir convolves it with the response cut to 2205 samples and shaped by the hall envelope (the
// early segment 10 % of the whole response), plus 40 % of the unprocessed signal; one undo step.
// "Pre&view" made and played the start of the same result.
TEST_F(ProgramConvolutionTest, RoomSimulatorOnTheGlobalValuesConvolvesTheShapedResponseAsAfir) {
    constexpr int32_t kIr = 4410, kShown = 2205, kEarly = 441;
    const std::string ir = dir_ + "rev_Hall.wav";
    apptest::WriteToneWav(ir, kIr, 2, HallSample);
    ASSERT_NE(OpenFileByPath(ir.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    std::vector<std::string> impulses;
    COLORREF envelope = 0;
    int32_t envelopeY = 0;
    bool previewPlayed = false;
    std::vector<int16_t> heard;
    std::vector<float> made;
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        impulses = dlgtest::ComboItems(dlg, kRgImpulseListId);
        const auto hall = std::find_if(impulses.begin(), impulses.end(), [](const std::string& n) { return n.rfind("rev_Hall", 0) == 0; });
        ASSERT_NE(hall, impulses.end());
        dlgtest::Choose(dlg, kRgImpulseListId, int(hall - impulses.begin()));
        TypeValueThenFocus(dlg, kRgEarlyEditId, "50", IDCANCEL);
        TypeValueThenFocus(dlg, kRgLateEditId, "30", IDCANCEL);
        TypeValueThenFocus(dlg, kRgLengthEditId, "50", IDCANCEL);
        TypeValueThenFocus(dlg, kRgOrigEditId, "40", IDCANCEL);
        TypeValueThenFocus(dlg, kRgDbEditId, "-6", IDCANCEL);
        // The envelope at the graph's middle column: the late segment, 0.405 ^ 2.25.
        HWND graph = ui::GetDlgItem(dlg, kRgGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t left = 20, top = 15, span = rc.right - 4 - left, c = span / 2;
        const int64_t d = int64_t(kEarly) * span / kShown;
        const double g = std::pow(0.405, double(c - d) * 0.3 / (double(span - d) * 0.05));
        envelopeY = int32_t(top + 168.0 - 167.0 * g);
        envelope = apptest::WindowPixel(graph, left + c, envelopeY);
        dlgtest::Png(dlg, "roomsimulator_global.png");
        // "Pre&view": a piece of the range made the same way, played.
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kRgPreviewId);
        previewPlayed = PlaybackRunning == 1;
        for (int32_t b = 0; b < 6 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        heard.resize(bytes.size() / 2);
        if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
        apptest::DrainPlayback(kDeviceFrames, true);
        if (ProjektInfo* preview = GetPreviewProject()) made = wavtest::TrackValues(FirstTrack(preview));
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_FALSE(impulses.empty());
    EXPECT_EQ(impulses[0].rfind("rev_Hall.", 0), 0u) << "a \"rev_\" response first: " << impulses[0];
    for (const std::string& s : impulses) EXPECT_NE(s.rfind("chord.", 0), 0u) << "the edited project is not offered";
    EXPECT_EQ(envelope, RGB(0, 255, 255)) << "the hall envelope at y " << envelopeY;
    const RoomSimGlobalState& state = RoomGlobalState();
    EXPECT_EQ(state.orig, 40);
    EXPECT_EQ(state.db, -6);

    // The shaped response as a float file, then ffmpeg's convolution of the range with it.
    const std::string shaped = dir_ + "shaped.wav", raw = dir_ + "shaped.f32";
    {
        std::vector<float> h;
        for (int32_t i = 0; i < kShown; ++i) {
            const double g = i < kEarly ? std::pow(0.5, double(kEarly - i) * 0.3 / (kEarly * 0.05))
                                        : std::pow(0.405, double(i - kEarly) * 0.3 / (double(kShown - kEarly) * 0.05));
            h.push_back(float(HallSample(i) / 32768.0 * g)), h.push_back(h.back());
        }
        FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(h.data(), sizeof(float), h.size(), f);
        std::fclose(f);
        ASSERT_TRUE(kortest::Sh("sox -t raw -r 44100 -c 2 -e float -b 32 '" + raw + "' '" + shaped + "'"));
    }
    const std::string range = dir_ + "range.wav", out = dir_ + "afir.f32";
    {
        const std::string s16 = dir_ + "range.s16";
        FILE* f = std::fopen(s16.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 2 * kRangeStart; i < 2 * size_t(kRangeEnd); ++i) {
            const int16_t v = int16_t(original_[i]);
            std::fwrite(&v, sizeof v, 1, f);
        }
        std::fclose(f);
        ASSERT_TRUE(kortest::Sh("sox -t raw -r 44100 -c 2 -e signed -b 16 '" + s16 + "' '" + range + "'"));
    }
    ASSERT_TRUE(kortest::Sh("ffmpeg -hide_banner -loglevel error -y -i '" + range + "' -i '" + shaped +
                            "' -filter_complex '[0:a][1:a]afir=gtype=none:wet=0.5' -f f32le -acodec pcm_f32le '" + out +
                            "'"));
    const std::vector<float> wet = ReadFloats(out);
    ASSERT_GE(wet.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    const double g = std::pow(10.0, -6.0 / 20.0);
    double worst = 0, energy = 0, loud = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        if (frame < kRangeStart || frame >= kRangeEnd) {
            ASSERT_EQ(after[i], original_[i]) << "outside the range " << i;
            continue;
        }
        const double want = 0.4 * original_[i] + g * 32768.0 * wet[i - 2 * size_t(kRangeStart)];
        const double diff = after[i] - want;
        worst = std::max(worst, std::abs(diff)), energy += diff * diff, loud = std::max(loud, std::abs(want));
    }
    const double rmsDb = 10 * std::log10(energy / double(2 * (kRangeEnd - kRangeStart)) / (32768.0 * 32768.0) + 1e-30);
    EXPECT_LT(rmsDb, -90.0) << "the difference from afir, dB of full scale";
    EXPECT_LE(worst, 1.5) << "16-bit steps";
    EXPECT_GT(loud, 2000.0);
    // The preview's piece is the start of what OK wrote (the convolution looks only back), and
    // it is what was heard.
    EXPECT_TRUE(previewPlayed);
    ASSERT_GT(made.size(), size_t(8 * kDeviceFrames));
    ASSERT_LE(made.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    for (size_t i = 0; i < made.size(); ++i) ASSERT_NEAR(made[i], after[2 * size_t(kRangeStart) + i], 1.0f) << "preview " << i;
    ASSERT_GT(heard.size(), size_t(4 * kDeviceFrames));
    for (size_t i = 0; i < std::min(heard.size(), made.size()); ++i) ASSERT_NEAR(heard[i], made[i], 1.0f) << "heard " << i;
    svc::windows::ActivateProjektWindow(pi_, 2);
    ui::PumpPendingMessages();
    EXPECT_TRUE(UndoEnabled()) << "one undo step";
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

// Without another open project there is no response: OK shows message 208 and processes
// nothing.
TEST_F(ProgramConvolutionTest, RoomSimulatorWithoutAResponseShowsMessage208) {
    std::string message;
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND box) {
            message = dlgtest::Text(box, controls::kBoxTextId);
            ui::SendMessage(box, WM_COMMAND, IDOK, 0);
        });
        dlgtest::Click(dlg, IDOK);
        ui::test::OnNextModalDialog(nullptr);
    }));
    EXPECT_EQ(message, "There is no impulseresponse sample selectet!");
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_);
}


// The global room's whole presets: saved with the seven hall values, the scale, the quality
// and the response's path, listed by name and read back; one whose response is gone asks
// question 304, and "&Cancel" keeps the response chosen; "Unsaved Parameters  " gives the
// values of the last OK back.
TEST_F(ProgramConvolutionTest, RoomSimulatorPresetsKeepTheValuesAndAskForAMissingResponse) {
    const std::string ir = dir_ + "rev_Hall.wav";
    apptest::WriteToneWav(ir, 4410, 2, HallSample);
    ASSERT_NE(OpenFileByPath(ir.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    // This case's own last OK: the confirmed values live as long as the program's process, and
    // a case before it in this one confirmed its own.
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        TypeValueThenFocus(dlg, kRgLateEditId, "45", IDCANCEL);
        dlgtest::Click(dlg, IDOK);
    }));
    const std::string folder = plat::DataFolder() + "fx-preset/RoomSim/";
    plat::CreateFolders(folder.c_str());
    apptest::WriteAll(folder + "Gone.rms", "[Reverb]\ndb=-20\nImpulseResponseFile=/nowhere/gone.wav\n");
    std::vector<std::string> listed;
    std::string late, length, db, question, response, unsavedLate;
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        TypeValueThenFocus(dlg, kRgLateEditId, "33", IDCANCEL);
        TypeValueThenFocus(dlg, kRgLengthEditId, "250", IDCANCEL);  // clamped to 100
        AnswerFileDialog(folder, "Mine");
        dlgtest::Click(dlg, kRgWholeSaveId);
        listed = dlgtest::ComboItems(dlg, kRgWholeListId);
        ui::test::OnNextModalDialog([&](HWND box) {
            question = dlgtest::Text(box, controls::kReqTextId);
            ui::test::ClickControl(ui::GetDlgItem(box, IDCANCEL));
        });
        dlgtest::Choose(dlg, kRgWholeListId, int(std::find(listed.begin(), listed.end(), "Gone") - listed.begin()));
        ui::test::OnNextModalDialog(nullptr);
        db = dlgtest::Text(dlg, kRgDbEditId);
        TypeValueThenFocus(dlg, kRgLateEditId, "80", IDCANCEL);
        TypeValueThenFocus(dlg, kRgLengthEditId, "7", IDCANCEL);
        dlgtest::Choose(dlg, kRgWholeListId, int(std::find(listed.begin(), listed.end(), "Mine") - listed.begin()));
        late = dlgtest::Text(dlg, kRgLateEditId);
        length = dlgtest::Text(dlg, kRgLengthEditId);
        dlgtest::Choose(dlg, kRgWholeListId, 0);
        unsavedLate = dlgtest::Text(dlg, kRgLateEditId);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kRgImpulseListId);
        response = items[size_t(dlgtest::Selected(dlg, kRgImpulseListId))];
        dlgtest::Click(dlg, IDCANCEL);
    }));
    const std::string mine = folder + "Mine.rms";
    ASSERT_TRUE(plat::FileExists(mine.c_str()));
    EXPECT_EQ(listed, (std::vector<std::string>{"Unsaved Parameters  ", "Gone", "Mine"}));
    EXPECT_EQ(plat::IniGetInt(mine.c_str(), "Reverb", "diffusdamp", 0), 33);
    EXPECT_EQ(plat::IniGetInt(mine.c_str(), "Reverb", "lenght", 0), 100);
    EXPECT_EQ(plat::IniGetInt(mine.c_str(), "Reverb", "Quality", 0), 2);
    char path[300] = {};
    plat::IniGetString(mine.c_str(), "Reverb", "ImpulseResponseFile", "", path, int(sizeof path));
    EXPECT_EQ(std::string(path).rfind(dir_ + "rev_Hall.", 0), 0u) << path;
    EXPECT_EQ(late, "33");
    EXPECT_EQ(length, "100");
    EXPECT_EQ(unsavedLate, "45") << "\"Unsaved Parameters  \": the values of the last OK";
    EXPECT_EQ(question, "The file wich contains the impulseresponse used by this preset doesn't exist. Do you want to load "
                        "another sample? ");
    EXPECT_EQ(db, "-20") << "the preset's values stay";
    EXPECT_EQ(response.rfind("rev_Hall.", 0), 0u) << "the response chosen stays: " << response;
    plat::DeleteFile(mine.c_str());
    plat::DeleteFile((folder + "Gone.rms").c_str());
}

// A preset saved or loaded outside the room folder is listed as the outside entry (Delete
// off) and read again from its path when chosen; each of the file dialogs opens where it was
// left, also at the next opening, the room folder the first time.
TEST_F(ProgramConvolutionTest, RoomSimulatorPresetsOutsideTheRoomFolderAndTheFoldersRemembered) {
    const std::string ir = dir_ + "rev_Hall.wav";
    apptest::WriteToneWav(ir, 4410, 2, HallSample);
    ASSERT_NE(OpenFileByPath(ir.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    // The folders of a case before it in this process lie in that case's data folder.
    for (std::string& f : RoomGlobalState().folders) f.clear();
    const std::string room = plat::DataFolder() + "fx-preset/RoomSim", elsewhere = dir_ + "elsewhere";
    plat::CreateFolders(elsewhere.c_str());
    const std::string outside = "Preset from another directory  (not from \"eff\" directory)";
    auto trimmed = [](std::string f) {
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        return f;
    };
    // The file dialog: its starting folder noted, then the file in `folder` chosen (or Cancel).
    auto answer = [&](std::string* start, const std::string& folder, const char* name) {
        ui::test::OnNextModalDialog([=](HWND f) {
            *start = trimmed(dlgtest::Text(f, controls::kFileFolderId));
            if (!name) {
                ui::test::ClickControl(ui::GetDlgItem(f, IDCANCEL));
                return;
            }
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileFolderId), folder.c_str()));
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), name));
            ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(f, IDOK)));
        });
    };
    std::string firstSave, secondSave, firstLoad, shown, late, reloaded;
    std::vector<std::string> listed;
    bool deletable = true;
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        TypeValueThenFocus(dlg, kRgLateEditId, "33", IDCANCEL);
        answer(&firstSave, elsewhere, "Out");
        dlgtest::Click(dlg, kRgWholeSaveId);
        listed = dlgtest::ComboItems(dlg, kRgWholeListId);
        const int at = dlgtest::Selected(dlg, kRgWholeListId);
        shown = at >= 0 && size_t(at) < listed.size() ? listed[size_t(at)] : "";
        deletable = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kRgWholeDeleteId));
        TypeValueThenFocus(dlg, kRgLateEditId, "70", IDCANCEL);
        dlgtest::Choose(dlg, kRgWholeListId, 0);
        dlgtest::Choose(dlg, kRgWholeListId, at);
        late = dlgtest::Text(dlg, kRgLateEditId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        answer(&secondSave, "", nullptr);
        dlgtest::Click(dlg, kRgWholeSaveId);
        TypeValueThenFocus(dlg, kRgLateEditId, "70", IDCANCEL);
        answer(&firstLoad, elsewhere, "Out.rms");
        dlgtest::Click(dlg, kRgWholeLoadId);
        reloaded = dlgtest::Text(dlg, kRgLateEditId);
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kRgWholeListId);
        const int at = dlgtest::Selected(dlg, kRgWholeListId);
        shown = at >= 0 && size_t(at) < items.size() ? items[size_t(at)] : "";
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ui::test::OnNextModalDialog(nullptr);
    const std::string saved = elsewhere + "/Out.rms";
    ASSERT_TRUE(plat::FileExists(saved.c_str()));
    EXPECT_FALSE(plat::FileExists((room + "/Out.rms").c_str()));
    EXPECT_EQ(plat::IniGetInt(saved.c_str(), "Reverb", "diffusdamp", 0), 33);
    EXPECT_EQ(listed, (std::vector<std::string>{"Unsaved Parameters  ", outside}));
    EXPECT_FALSE(deletable) << "the outside entry cannot be deleted";
    EXPECT_EQ(late, "33") << "the outside entry reads its file again";
    EXPECT_EQ(firstSave, room) << "the first Save starts in the room folder";
    EXPECT_EQ(secondSave, elsewhere) << "Save opens where it was left, at the next opening too";
    EXPECT_EQ(firstLoad, room) << "Load keeps a folder of its own";
    EXPECT_EQ(reloaded, "33");
    EXPECT_EQ(shown, outside);
}

// "Pre&view" plays the preview it made again while nothing changed (a value written into the
// preview project after it was made is what is heard), and makes it again after a change.
TEST_F(ProgramConvolutionTest, RoomSimulatorPreviewPlaysAgainUntilAValueChanges) {
    const std::string ir = dir_ + "rev_Hall.wav";
    apptest::WriteToneWav(ir, 4410, 2, HallSample);
    ASSERT_NE(OpenFileByPath(ir.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    std::vector<int16_t> first, again, remade;
    std::vector<float> made;
    bool same = false;
    ASSERT_TRUE(RunEffectDialog(30, [&](HWND dlg) {
        const std::vector<std::string> items = dlgtest::ComboItems(dlg, kRgImpulseListId);
        const auto hall = std::find_if(items.begin(), items.end(), [](const std::string& n) { return n.rfind("rev_Hall", 0) == 0; });
        ASSERT_NE(hall, items.end());
        dlgtest::Choose(dlg, kRgImpulseListId, int(hall - items.begin()));
        first = CapturePreview(dlg, kRgPreviewId, 3);
        ProjektInfo* preview = GetPreviewProject();
        ASSERT_NE(preview, nullptr);
        VPointer* vp = CreateSamplePointer(FirstTrack(preview), 0, kVpWrite, __FILE__, __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        for (int i = 0; i < 16; ++i) WriteSampleFwd(vp, 12345.0f);
        FreeVPointer(vp, __FILE__, __LINE__);
        // Written through to what playback reads.
        WriteAllPagesForProjekt(preview);
        DropWaveProjectCaches(preview);
        again = CapturePreview(dlg, kRgPreviewId, 3);
        same = GetPreviewProject() == preview;
        TypeValueThenFocus(dlg, kRgOrigEditId, "41", IDCANCEL);
        remade = CapturePreview(dlg, kRgPreviewId, 3);
        if (GetPreviewProject()) made = wavtest::TrackValues(FirstTrack(GetPreviewProject()));
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_GE(first.size(), size_t(16));
    EXPECT_NE(first[0], 12345);
    ASSERT_GE(again.size(), size_t(16));
    EXPECT_TRUE(same);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(again[i], 12345) << "the preview played again, not made again: " << i;
    ASSERT_GE(remade.size(), size_t(16));
    ASSERT_GE(made.size(), size_t(16));
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(remade[i], made[i], 1.0f) << "made again after a change: " << i;
    EXPECT_NE(remade[0], 12345);
}

}  // namespace

#include "ProgramVipFixture.h"
#include "controls/services/EffectsUiService.h"
#include "edit/ObjectCommands.h"
#include "edit/TrackProperties.h"
#include "edit/VipViews.h"
#include "core/FileNames.h"
#include "edit/EffectProcess.h"
#include "AudioEffects/EffChain.h"
#include "DSP/room/RoomSimulation.h"
#include "ui/edit/RoomSimDialog.h"

namespace {

// A VIP of one object on one track, and a surround set HallFRONTSURROUND / HallREARSURROUND
// beside it (the front open, the rear only on disk).
class ProgramRoomObjectsTest : public apptest::SteppedProgramFixture {
protected:
    static constexpr int32_t kObject = 4410, kSourceStart = 1000, kIr = 64;
    static int16_t Front(int32_t i) { return int16_t(i == 0 ? 16000 : i == 10 ? -8000 : i == 63 ? 4000 : 0); }
    static int16_t Rear(int32_t i) { return int16_t(i == 5 ? 12000 : i == 40 ? 6000 : 0); }
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        const std::string song = dir_ + "song.wav";
        apptest::WriteToneWav(song, 8820, 2, Chord);
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + song + "\"\nTrack 1 \"Lead\"\n1 1 0 " +
                                                std::to_string(kObject) + " " + std::to_string(kSourceStart) + " " +
                                                std::to_string(kSourceStart + kObject) + "\n");
        apptest::WriteToneWav(dir_ + "HallFRONTSURROUND.wav", kIr, 2, Front);
        apptest::WriteToneWav(dir_ + "HallREARSURROUND.wav", kIr, 2, Rear);
        wav_ = dir_ + "arr.edl";
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        vip_ = doc->m_Projekt;
        ASSERT_EQ(vip_->pi_Kind, kProjektVip);
        object_ = apptest::ObjectAt(FirstTrack(vip_), 0);
        ASSERT_NE(object_, nullptr);
        song_ = object_->ple_PI;
        ASSERT_NE(OpenFileByPath((dir_ + "HallFRONTSURROUND.wav").c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
        SetObjectSelected(vip_, object_, 1);
        ui::PumpPendingMessages();
    }
    // The room of the global values over the object's range: orig % of the source plus the
    // convolution with h at db, the response's length of tail kept (16-bit steps).
    static std::vector<double> Expected(int16_t (*h)(int32_t), int32_t orig, int32_t db) {
        const double g = std::pow(10.0, db / 20.0);
        std::vector<double> v;
        for (int32_t f = 0; f < kObject + kIr; ++f) {
            double wet = 0;
            for (int32_t k = 0; k < kIr; ++k)
                if (f - k >= 0 && f - k < kObject) wet += Chord(kSourceStart + f - k) * (h(k) / 32768.0);
            const double dry = f < kObject ? Chord(kSourceStart + f) : 0.0;
            v.push_back(orig * 0.01 * dry + g * wet), v.push_back(v.back());
        }
        return v;
    }
    // The global values' room with the front half chosen and "Surround" ticked, question 1035
    // answered "No Change" (its text kept); whether "Surround" was offered.
    struct SurroundRun {
        bool seen = false, enabled = false;
        std::string question;
    };
    static void ArmSurroundPass(SurroundRun* run) {
        RoomSimGlobalState& state = RoomGlobalState();
        state.frefl = state.diffusdamp = state.lenght = state.lowfreqdamp = state.highfreqdamp = 100;
        state.orig = 25, state.db = -6;
        state.surroundRequest = false;
        ui::test::OnNextModalDialog([run](HWND dlg) {
            run->seen = true;
            const std::vector<std::string> items = dlgtest::ComboItems(dlg, kRgImpulseListId);
            const auto front =
                std::find_if(items.begin(), items.end(), [](const std::string& n) { return n.rfind("HallFRONT", 0) == 0; });
            ASSERT_NE(front, items.end());
            dlgtest::Choose(dlg, kRgImpulseListId, int(front - items.begin()));
            run->enabled = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kRgSurroundId));
            dlgtest::Click(dlg, kRgSurroundId);
            AnswerQuestion(IDCANCEL, &run->question);
            dlgtest::Click(dlg, IDOK);
        });
    }
    // The next box (question 1035) answered with button, its text kept.
    static void AnswerQuestion(int32_t button, std::string* text) {
        ui::test::OnNextModalDialog([button, text](HWND box) {
            *text = dlgtest::Text(box, controls::kReqTextId);
            ui::test::ClickControl(ui::GetDlgItem(box, button));
        });
    }
    // Question 1035 was asked; after "Continue" the first track stands front and the second
    // rear in the middle of the field, heard through the stereo project's two-channel surround.
    void ExpectSurroundPlaces(const std::string& question, bool placed) {
        EXPECT_EQ(question, "New objects with the surround signal was generated and added to VIP.\nWould you change the "
                            "surround panning settings of the VIP track so that the new surround objects are correct "
                            "assigned to each surround channel ?");
        struct Want { int32_t track, y; };
        for (const Want& w : {Want{0, 33}, Want{1, 533}}) {
            const SampleInfo* t = TrackAt(vip_, w.track);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->si_Panner.tp.XSourcePositionStatic[0] == 500 && t->si_Panner.tp.YSourcePositionStatic[0] == w.y,
                      placed)
                << "track " << w.track;
            EXPECT_EQ((t->si_Flags & kTrackTwoChannelSurround) != 0, placed) << "track " << w.track;
        }
    }
    ProjektInfo* vip_ = nullptr;
    ProjektInfo* song_ = nullptr;
    PlayListEntry* object_ = nullptr;
};

// Effect 30 with a surround half and "Surround" checked: the object plays the front result, a
// new second track plays a copy of it with the rear result, both a response longer than the
// range; one VIP undo step; the device plays the two results mixed; the song is untouched.
// "No Change" to question 1035 leaves the tracks' surround places as they were.
TEST_F(ProgramRoomObjectsTest, SurroundRendersTheFrontAndTheRearHalfOntoTwoObjects) {
    SurroundRun run;
    const std::vector<float> songBefore = wavtest::TrackValues(FirstTrack(song_));
    const int32_t undoBefore = apptest::UndoCopies(vip_);
    ArmSurroundPass(&run);
    svc::effectsui::RunEffectCommand(vip_, 30, 0, 0, nullptr);
    ui::test::OnNextModalDialog(nullptr);
    ui::PumpPendingMessages();
    ASSERT_TRUE(run.seen);
    EXPECT_TRUE(run.enabled) << "a surround half over a VIP's object offers \"Surround\"";
    EXPECT_TRUE(RoomGlobalState().surroundRequest);
    ASSERT_EQ(TrackCount(vip_), 2) << "the rear copy's track was made";
    PlayListEntry* front = apptest::ObjectAt(FirstTrack(vip_), 0);
    SampleInfo* second = FromNode<SampleInfo>(ListNext(reinterpret_cast<ListNode*>(FirstTrack(vip_))));
    PlayListEntry* rear = apptest::ObjectAt(second, 0);
    ASSERT_TRUE(front && rear);
    ASSERT_TRUE(front->ple_PI && rear->ple_PI);
    EXPECT_NE(front->ple_PI, song_);
    EXPECT_NE(rear->ple_PI, front->ple_PI);
    for (PlayListEntry* o : {front, rear}) {
        EXPECT_EQ(o->ple_PI->pi_Length, kObject + kIr);
        EXPECT_EQ(o->ple_StartZeit, 0);
        EXPECT_EQ(o->ple_EndZeit, kObject + kIr) << "the object plays the tail";
    }
    const std::vector<double> wantFront = Expected(Front, 25, -6), wantRear = Expected(Rear, 25, -6);
    const std::vector<float> gotFront = wavtest::TrackValues(FirstTrack(front->ple_PI)),
                             gotRear = wavtest::TrackValues(FirstTrack(rear->ple_PI));
    ASSERT_EQ(gotFront.size(), wantFront.size());
    ASSERT_EQ(gotRear.size(), wantRear.size());
    for (size_t i = 0; i < wantFront.size(); ++i) {
        ASSERT_NEAR(gotFront[i], wantFront[i], 1.0) << "front " << i;
        ASSERT_NEAR(gotRear[i], wantRear[i], 1.0) << "rear " << i;
    }
    EXPECT_EQ(apptest::UndoCopies(vip_), undoBefore + 1) << "one undo step";
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(song_)), songBefore);
    ExpectSurroundPlaces(run.question, false);

    vip_->pi_RangeInfo.ri_Left = 0;
    vip_->pi_RangeInfo.ri_Right = kObject + kIr + 2048;
    const std::vector<int16_t> heard = apptest::PlayWithSpaceBar(DocOf(vip_), 12, kDeviceFrames);
    apptest::DrainPlayback(kDeviceFrames, true);
    ASSERT_GE(heard.size(), wantFront.size());
    for (size_t i = 0; i < wantFront.size(); ++i)
        ASSERT_NEAR(heard[i], gotFront[i] + gotRear[i], 1.0) << "heard " << i;
}

// Effect 30 with a surround half and "Surround" checked in a mono wave project's view (the
// project switched out of destructive editing with its command): the view's object first plays
// a stereo copy of its range (a new counted file beside the wave), then it plays the front
// result and a new second track of the view the rear one, both stereo and a response longer
// than the range; one undo step of the view; the wave project's own file is untouched.
TEST_F(ProgramRoomObjectsTest, SurroundInAMonoWaveProjectsViewRendersBothHalvesInStereo) {
    const std::string mono = dir_ + "mono.wav";
    apptest::WriteToneWav(mono, kObject, 1, [](int32_t i) { return Chord(kSourceStart + i); });
    ProjektInfo* wave = OpenFileByPath(mono.c_str(), 1, 1, nullptr, nullptr, 0);
    ASSERT_NE(wave, nullptr);
    ActivateProjekt(wave, 1);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33890, 0), 0);  // "Destructive Editing Mode"
    ui::PumpPendingMessages();
    ProjektInfo* shown = FindProject(nullptr, 1, 0, mono.c_str());
    ASSERT_NE(shown, nullptr) << "the wave project opened again under its view";
    ProjektInfo* view = FindVIPOfWaveProjekt(shown);
    ASSERT_NE(view, nullptr) << "the wave project shows its view";
    ASSERT_TRUE(view->pi_State & kPsVipView);
    ASSERT_EQ(TrackCount(view), 1);
    view->pi_RangeInfo.ri_Left = 0, view->pi_RangeInfo.ri_Right = kObject;
    SurroundRun run;
    const int32_t undoBefore = apptest::UndoCopies(view);
    ArmSurroundPass(&run);
    svc::effectsui::RunEffectCommand(view, 30, 0, 0, nullptr);
    ui::test::OnNextModalDialog(nullptr);
    ui::PumpPendingMessages();
    ASSERT_TRUE(run.seen);
    EXPECT_TRUE(run.enabled) << "a surround half over the view's object offers \"Surround\"";
    ASSERT_EQ(TrackCount(view), 2) << "the rear copy's track was made";
    PlayListEntry* front = apptest::ObjectAt(FirstTrack(view), 0);
    PlayListEntry* rear = apptest::ObjectAt(FromNode<SampleInfo>(ListNext(reinterpret_cast<ListNode*>(FirstTrack(view)))), 0);
    ASSERT_TRUE(front && rear && front->ple_PI && rear->ple_PI);
    EXPECT_NE(rear->ple_PI, front->ple_PI);
    const std::vector<double> wantFront = Expected(Front, 25, -6), wantRear = Expected(Rear, 25, -6);
    for (PlayListEntry* o : {front, rear}) {
        EXPECT_NE(std::string(o->ple_PI->pi_Name), "mono.wav");
        EXPECT_EQ(FirstTrack(o->ple_PI)->si_Channels, 2) << "rendered in stereo";
        EXPECT_EQ(o->ple_PI->pi_Length, kObject + kIr);
        EXPECT_EQ(o->ple_EndZeit, kObject + kIr) << "the object plays the tail";
    }
    const std::vector<float> gotFront = wavtest::TrackValues(FirstTrack(front->ple_PI)),
                             gotRear = wavtest::TrackValues(FirstTrack(rear->ple_PI));
    ASSERT_EQ(gotFront.size(), wantFront.size());
    ASSERT_EQ(gotRear.size(), wantRear.size());
    for (size_t i = 0; i < wantFront.size(); ++i) {
        ASSERT_NEAR(gotFront[i], wantFront[i], 1.0) << "front " << i;
        ASSERT_NEAR(gotRear[i], wantRear[i], 1.0) << "rear " << i;
    }
    EXPECT_FALSE(run.question.empty()) << "question 1035 was asked";
    EXPECT_EQ(apptest::UndoCopies(view), undoBefore + 1) << "one undo step";
    bool stereoCopy = false;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        stereoCopy = stereoCopy || e.path().filename().string().rfind("mono_Stereo", 0) == 0;
    EXPECT_TRUE(stereoCopy) << "the stereo copy of the range beside the wave";
    std::vector<int16_t> file(static_cast<size_t>(kObject), 0);
    if (FILE* f = std::fopen(mono.c_str(), "rb")) {
        std::fseek(f, 44, SEEK_SET);
        EXPECT_EQ(std::fread(file.data(), 2, file.size(), f), file.size());
        std::fclose(f);
    }
    for (int32_t i = 0; i < kObject; ++i) ASSERT_EQ(file[size_t(i)], Chord(kSourceStart + i)) << "the wave's file " << i;
}

// Effect 200 with the room simulation (a real-time effect applied offline) in its object mode:
// a front half chosen and "Surround Batch Processing" checked, OK renders each half by the
// effect itself onto the object and a copy of it on a new second track (the response's length
// of tail kept, one undo step), the effect's response put back; "Continue" to question 1035
// places the two tracks front and rear.
TEST_F(ProgramRoomObjectsTest, TheRealTimeRoomInObjectModeRendersBothHalvesOntoObjects) {
    bool seen = false, offered = false;
    std::string question, chosen;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        dlgtest::Choose(dlg, kRsBankId, 1);  // the loaded projects
        const std::vector<std::string> files = dlgtest::ComboItems(dlg, kRsFileId);
        const auto front = std::find_if(files.begin(), files.end(), [](const std::string& n) { return n.rfind("HallFRONT", 0) == 0; });
        if (front == files.end()) {
            ADD_FAILURE() << "the open front half is listed";
            return dlgtest::Click(dlg, IDCANCEL);
        }
        dlgtest::Choose(dlg, kRsFileId, int(front - files.begin()));
        EXPECT_TRUE(ui::test::ClickTab(ui::GetDlgItem(dlg, kRsTabId), 1));
        ui::PumpPendingMessages();
        // A half of a set over a VIP's object: the batch is offered, and on.
        offered = ui::IsWindowEnabled(ui::GetDlgItem(dlg, kRsSurroundId)) && dlgtest::Checked(dlg, kRsSurroundId);
        AnswerQuestion(IDOK, &question);
        dlgtest::Click(dlg, IDOK);
    });
    const int32_t undoBefore = apptest::UndoCopies(vip_);
    // "Room &Simulator..." of the VIP's window.
    svc::windows::ActivateProjektWindow(vip_, 2);
    apptest::ViewOf(DocOf(vip_))->SetFocus();
    ui::PumpPendingMessages();
    ui::SendMessage(DocOf(vip_)->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(33277, 0), 0);
    ui::test::OnNextModalDialog(nullptr);
    ui::PumpPendingMessages();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(offered) << "a surround half offers the batch, checked";
    ASSERT_EQ(TrackCount(vip_), 2) << "the rear copy's track was made";
    PlayListEntry* front = apptest::ObjectAt(TrackAt(vip_, 0), 0);
    PlayListEntry* rear = apptest::ObjectAt(TrackAt(vip_, 1), 0);
    ASSERT_TRUE(front && rear && front->ple_PI && rear->ple_PI);
    EXPECT_NE(front->ple_PI, song_);
    EXPECT_NE(rear->ple_PI, front->ple_PI);
    CAudioEffChain* slot = GetRtEffectChain(30, 0);
    ASSERT_TRUE(slot && slot->GetEffectCount() > 0);
    auto* room = dynamic_cast<CConvolutionRT*>(slot->GetEffectAt(0));
    ASSERT_NE(room, nullptr);
    char path[260] = {};
    room->RelocateImpulseFile(nullptr, path);
    EXPECT_EQ(std::string(path), dir_ + "HallFRONTSURROUND.wav") << "the effect's response put back";

    // The source range and then the response's used length of silence, through the effect
    // with each half's response.
    const int32_t tail = RoomUsedFrames(room->GetParameterValue(1007), kIr);
    EXPECT_GE(tail, kIr - 1);
    std::vector<float> padded;
    for (int32_t f = 0; f < kSourceStart + kObject + tail; ++f)
        padded.push_back(f < kSourceStart + kObject ? Chord(f) : 0.0f), padded.push_back(padded.back());
    auto expected = [&](const char* half) {
        return apptest::PullEffectOverRange(
            [&]() -> CAudioEffect* {
                CAudioEffect* fx = room->Duplicate(0);
                auto* copy = dynamic_cast<CConvolutionRT*>(fx);
                if (!copy) return fx;
                copy->RelocateImpulseFile((dir_ + half).c_str(), nullptr);
                copy->ReloadImpulse(true);
                copy->SetEnabled(true, false, false);
                return fx;
            },
            padded, kSourceStart, kSourceStart + kObject + tail, 2, 44100);
    };
    const std::vector<float> wantFront = expected("HallFRONTSURROUND.wav"), wantRear = expected("HallREARSURROUND.wav");
    for (auto [o, want] : {std::pair{front, &wantFront}, std::pair{rear, &wantRear}}) {
        EXPECT_EQ(o->ple_PI->pi_Length, kObject + tail);
        EXPECT_EQ(o->ple_EndZeit, kObject + tail) << "the object plays the tail";
        const std::vector<float> got = wavtest::TrackValues(FirstTrack(o->ple_PI));
        ASSERT_EQ(got.size(), want->size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], (*want)[i], 1.0) << (o == front ? "front " : "rear ") << i;
    }
    EXPECT_GT(apptest::Peak(wantRear, 0, wantRear.size()), 0.0f);
    EXPECT_NE(wantFront, wantRear);
    EXPECT_EQ(apptest::UndoCopies(vip_), undoBefore + 1) << "one undo step";
    ExpectSurroundPlaces(question, true);
}

}  // namespace

#include "AudioEffects/ProjectChains.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "project/ObjectValues.h"

namespace {

// An object's own chain of one volume effect at -12 dB on both sides: the chain runs (the
// effect enabled, its gains 0.251), yet the volume effect only holds values for other code and
// processes no audio, and nothing in the object's render reads them: the object is heard as
// its source (its own volume, 65535, is unity).
TEST_F(ProgramRoomObjectsTest, AnObjectsChainVolumeEffectHoldsValuesAndLeavesTheSound) {
    const int32_t ids[1] = {kEffectTypeVolume};
    CreateObjectEffectChain(object_, ids, 1);
    auto* chain = static_cast<CAudioEffect*>(object_->ple_Effects[0]);
    ASSERT_TRUE(chain && chain->LockSubEffects());
    CAudioEffect* volume = chain->FindFirstEffect(kEffectTypeVolume, 0x40);
    ASSERT_NE(volume, nullptr);
    volume->SetParameterValue(0, -12.0f, true, false);
    volume->SetParameterValue(1, -12.0f, true, false);
    EXPECT_TRUE(volume->IsEnabled());
    EXPECT_NEAR(volume->GetParameterValue(2), 0.251f, 0.001f);
    EXPECT_NEAR(volume->GetParameterValue(3), 0.251f, 0.001f);
    chain->UnlockSubEffects();
    ObjectChanged(object_, 3, 0);
    vip_->pi_RangeInfo.ri_Left = 0;
    vip_->pi_RangeInfo.ri_Right = kObject;
    const std::vector<int16_t> heard = apptest::PlayWithSpaceBar(DocOf(vip_), 8, kDeviceFrames);
    apptest::DrainPlayback(kDeviceFrames, true);
    ASSERT_GE(heard.size(), size_t(2 * kObject));
    for (int32_t f = 0; f < kObject; ++f)
        ASSERT_NEAR(heard[size_t(2 * f)], Chord(kSourceStart + f), 1.0) << "frame " << f;
}

}  // namespace
