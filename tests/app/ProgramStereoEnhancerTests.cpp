// The global stereo enhancer over a WAV range through the effect dispatcher (number 36, as the
// batch page calls it): the dialog's first opening, widths typed, Play / Stop heard through the
// preview of unit kind 36 as the enhancer's own stream computes it, OK writing the range in one
// undo step, Ctrl+Z giving the source back; a preset saved and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/multiband/Enhancer.h"
#include "DSP/room/StereoEnhancer.h"
#include "DialogInput.h"
#include "ProgramRangeEffectFixture.h"
#include "project/SpecialProjects.h"
#include "core/SampleInfo.h"
#include "engine/playback/PlayUnits.h"
#include "project/WavTestEnv.h"
#include "ui/spectral/EnhancerDialog.h"

namespace {

constexpr int32_t kAmplitude = 9000;

// A low tone in the bass band and a high one in the mid band.
int16_t Chord(int32_t i) {
    return int16_t(std::lrint(kAmplitude * (0.5 * std::sin(i * 0.011) + 0.4 * std::sin(i * 0.9))));
}

// The enhancer's own stream with the parameters over frames [start, end) of a stereo source
// (16-bit values, zeros outside it), aligned: one value pair per frame.
std::vector<float> Enhanced(const std::vector<float>& source, int64_t start, int64_t end,
                            const StereoEnhancerParams& p) {
    SetStereoEnhancerParams(p);
    EnhancerStream* s = NewEnhancerStream(44100);
    if (!s) return {};
    const int64_t d = EnhancerStreamDelay(s), frames = source.size() / 2;
    const int64_t from = start - d, n = end - start + 2 * d;
    std::vector<float> in(2 * size_t(n), 0.0f), out(2 * size_t(n), 0.0f);
    for (int64_t k = 0; k < n; ++k)
        if (from + k >= 0 && from + k < frames)
            for (int c = 0; c < 2; ++c) in[size_t(2 * k + c)] = source[size_t(2 * (from + k) + c)];
    RunEnhancerStream(s, in.data(), int32_t(n), out.data(), 0);
    FreeEnhancerStream(s);
    return std::vector<float>(out.begin() + 2 * (2 * d), out.begin() + 2 * (2 * d + end - start));
}

class ProgramStereoEnhancerTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramStereoEnhancerTest() : ProgramRangeEffectFixture("chord.wav", Chord) { channels_ = 2; }
    void SetUp() override {
        ResetEnhancerDialogState();
        ProgramRangeEffectFixture::SetUp();
    }
    std::vector<float> Values() { return wavtest::TrackValues(FirstTrack(pi_)); }
    // Play / Stop pressed, `buffers` of the preview unit's buffers played, pressed again: what
    // the device played.
    static std::vector<int16_t> Listen(HWND dlg, int32_t buffers) {
        // The dialog's activation settles first (a focused track view would end the preview).
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kEnhPlayId);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview runs";
        const int32_t frames = std::max(PlayUnits[0].pu_Frames, 1);
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(frames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> heard(bytes.size() / 2);
        if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
        dlgtest::Click(dlg, kEnhPlayId);
        apptest::DrainPlayback(frames, true);
        return heard;
    }
};

TEST_F(ProgramStereoEnhancerTest, FirstOpeningPreviewAndOkWriteTheRangeAsTheEnhancerComputesIt) {
    std::string freq1, freq2, mid, caption, setup1Mid, setup2Mid;
    bool multiband = false, normal = false, soloBass = false, soloCleared = false;
    StereoEnhancerParams used;
    std::vector<int16_t> preview;
    ASSERT_TRUE(RunEffectDialog(36, [&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        freq1 = dlgtest::Text(dlg, kEnhFreq1EditId);
        freq2 = dlgtest::Text(dlg, kEnhFreq2EditId);
        mid = dlgtest::Text(dlg, kEnhWidthMidEditId);
        multiband = dlgtest::Checked(dlg, kEnhMultibandId);
        normal = dlgtest::Checked(dlg, kEnhQualityNormId);
        dlgtest::TypeText(dlg, kEnhWidthBassEditId, "0");
        dlgtest::TypeText(dlg, kEnhWidthMidEditId, "50");
        used = StereoEnhancerParamsNow();
        preview = Listen(dlg, 4);
        // Solo: one band at a time, a second click clears it.
        dlgtest::Click(dlg, kEnhSoloMidId);
        dlgtest::Click(dlg, kEnhSoloBassId);
        soloBass = StereoEnhancerParamsNow().mutechannel == 1 && dlgtest::Checked(dlg, kEnhSoloBassId) &&
                   !dlgtest::Checked(dlg, kEnhSoloMidId);
        dlgtest::Click(dlg, kEnhSoloBassId);
        soloCleared = StereoEnhancerParamsNow().mute == 0 && StereoEnhancerParamsNow().mutechannel == 0;
        // The quick-compare setups: the second holds the first opening's values, the first ours.
        dlgtest::Click(dlg, kEnhSetup2Id);
        setup2Mid = dlgtest::Text(dlg, kEnhWidthMidEditId);
        dlgtest::Click(dlg, kEnhSetup1Id);
        setup1Mid = dlgtest::Text(dlg, kEnhWidthMidEditId);
        dlgtest::Png(dlg, "stereo_enhancer_range.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Multiband Stereo Enhancer - destructive");
    EXPECT_EQ(freq1, "400");
    EXPECT_EQ(freq2, "10000");
    EXPECT_EQ(mid, "100.0");
    EXPECT_TRUE(multiband);
    EXPECT_TRUE(normal);
    ASSERT_EQ(used.stereo[0], 0.0f);
    ASSERT_EQ(used.stereo[1], 50.0f);
    EXPECT_TRUE(soloBass) << "solo moves to the band clicked last";
    EXPECT_TRUE(soloCleared);
    EXPECT_EQ(setup2Mid, "100.0");
    EXPECT_EQ(setup1Mid, "50.0");

    const std::vector<float> want = Enhanced(original_, kRangeStart, kRangeEnd, used);
    ASSERT_EQ(want.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    // The preview plays the range in a loop from its start through the same enhancer; only
    // the crossovers' few hundred frames at the loop's seam hear the other end of the range.
    ASSERT_GT(preview.size(), want.size()) << "played buffers";
    for (size_t i = 2 * 1000; i + 2 * 1000 < want.size(); ++i)
        ASSERT_NEAR(preview[i], want[i], 1.0) << "preview value " << i;

    ASSERT_TRUE(UndoEnabled()) << "OK processed the range with one undo step";
    const std::vector<float> after = Values();
    ASSERT_EQ(after.size(), original_.size());
    float loudest = 0;
    for (int32_t i = 0; i < kFrames * 2; ++i) {
        const int32_t frame = i / 2;
        const bool inside = frame >= kRangeStart && frame < kRangeEnd;
        const float w = inside ? want[size_t(i - 2 * kRangeStart)] : original_[size_t(i)];
        ASSERT_NEAR(after[size_t(i)], w, inside ? 1.0 : 0.0) << "value " << i;
        if (inside) loudest = std::max(loudest, std::fabs(w));
    }
    // Both sides alike: a band at width S gets (1 - e / 3)(1 + e), e = (100 - S) / 100.
    EXPECT_NEAR(loudest, kAmplitude * (0.5 * 4.0 / 3.0 + 0.4 * 1.25), 0.03 * kAmplitude);
    UndoWithCtrlZ();
    EXPECT_EQ(Values(), original_);
}

// "Phas&e Correlator" opens the program's phase correlator beside the dialog and shows itself
// checked while it is open; a second click closes it, and so does the end of the dialog; it
// moves with the dialog.
TEST_F(ProgramStereoEnhancerTest, ThePhaseCorrelatorOpensBesideTheDialogAndClosesWithIt) {
    HWND opened = nullptr, reopened = nullptr;
    bool checked = false, closedByClick = false, uncheckedAfter = false, followed = false;
    RECT dialogAt{}, correlatorAt{}, correlatorClient{};
    ASSERT_TRUE(RunEffectDialog(36, [&](HWND dlg) {
        dlgtest::Click(dlg, kEnhCorrelatorId);
        opened = EnhancerDialogCorrelator(dlg);
        checked = dlgtest::Checked(dlg, kEnhCorrelatorId);
        ui::GetWindowRect(dlg, &dialogAt);
        if (opened) ui::GetWindowRect(opened, &correlatorAt);
        if (opened) ui::GetClientRect(opened, &correlatorClient);
        dlgtest::Click(dlg, kEnhCorrelatorId);
        closedByClick = opened && !ui::IsWindow(opened) && !EnhancerDialogCorrelator(dlg);
        uncheckedAfter = !dlgtest::Checked(dlg, kEnhCorrelatorId);
        dlgtest::Click(dlg, kEnhCorrelatorId);
        reopened = EnhancerDialogCorrelator(dlg);
        // The dialog moved: the correlator follows it.
        RECT d{}, c{};
        ui::GetWindowRect(dlg, &d);
        if (reopened) ui::GetWindowRect(reopened, &c);
        ui::MoveWindow(dlg, int(d.left) + 30, int(d.top) + 20, int(d.right - d.left), int(d.bottom - d.top));
        ui::PumpPendingMessages();
        RECT moved{};
        if (reopened) ui::GetWindowRect(reopened, &moved);
        followed = moved.left == c.left + 30 && moved.top == c.top + 20 && moved.right - moved.left == c.right - c.left;
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_NE(opened, nullptr) << "the correlator opened";
    EXPECT_TRUE(checked);
    EXPECT_TRUE(correlatorAt.left >= dialogAt.right || correlatorAt.right <= dialogAt.left) << "beside the dialog";
    EXPECT_EQ(correlatorAt.top, dialogAt.top);
    // The display is the square; its own caption and border lie around it.
    EXPECT_EQ(correlatorClient.right, (dialogAt.bottom - dialogAt.top) / 3) << "a square";
    EXPECT_EQ(correlatorClient.bottom, (dialogAt.bottom - dialogAt.top) / 3);
    EXPECT_TRUE(closedByClick);
    EXPECT_TRUE(uncheckedAfter);
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(followed) << "the correlator moves with the dialog";
    EXPECT_FALSE(ui::IsWindow(reopened)) << "closed with the dialog";
}

// "Pre&view" (498): the marked range copied into the "Preview" project, processed there by the
// enhancer as OK would process it (the copy has nothing before or after it) and played; the
// range itself is left alone.
TEST_F(ProgramStereoEnhancerTest, PreviewProcessesTheRangeIntoThePreviewProjectAndPlaysIt) {
    StereoEnhancerParams used;
    std::vector<int16_t> heard;
    ASSERT_TRUE(RunEffectDialog(36, [&](HWND dlg) {
        dlgtest::TypeText(dlg, kEnhWidthBassEditId, "0");
        dlgtest::TypeText(dlg, kEnhWidthHighEditId, "200");
        used = StereoEnhancerParamsNow();
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
        plat::VirtualTakeOutput(0);
        dlgtest::Click(dlg, kEnhPreviewId);
        EXPECT_EQ(PlaybackRunning, 1) << "the preview plays";
        for (int32_t b = 0; b < 6 && PlaybackRunning; ++b) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        heard.resize(bytes.size() / 2);
        if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
        apptest::DrainPlayback(kDeviceFrames, true);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ProjektInfo* preview = GetPreviewProject();
    ASSERT_NE(preview, nullptr) << "the Preview project was made";
    const std::vector<float> made = wavtest::TrackValues(FirstTrack(preview));
    const int64_t length = int64_t(made.size() / 2);
    ASSERT_GT(length, 4 * kDeviceFrames);
    ASSERT_LE(length, kRangeEnd - kRangeStart);
    std::vector<float> alone(original_.size(), 0.0f);
    for (int64_t f = kRangeStart; f < kRangeStart + length; ++f)
        for (int c = 0; c < 2; ++c) alone[size_t(2 * f + c)] = original_[size_t(2 * f + c)];
    const std::vector<float> want = Enhanced(alone, kRangeStart, kRangeStart + length, used);
    ASSERT_EQ(want.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) ASSERT_NEAR(made[i], want[i], 1.0f) << "preview value " << i;
    ASSERT_GT(heard.size(), size_t(4 * kDeviceFrames));
    for (size_t i = 0; i < std::min(heard.size(), made.size()); ++i)
        ASSERT_NEAR(heard[i], made[i], 1.0f) << "heard value " << i;
    EXPECT_EQ(Values(), original_) << "the range is left alone";
}

TEST_F(ProgramStereoEnhancerTest, PresetWrittenAndReadBackKeepsEveryParameterButTheSteepness) {
    StereoEnhancerParams p;
    p.freq1 = 650, p.freq2 = 7000, p.quality = 4, p.mute = 1, p.mutechannel = 2, p.twochannel = 0, p.dirpan = 1;
    p.stereo[0] = 12.5f, p.stereo[1] = 150, p.stereo[2] = 0;
    p.pan[0] = 0, p.pan[1] = 200, p.pan[2] = 75.5f;
    p.flankensteil = 20, p.volume = 140, p.scalex = 1, p.scaley = 2;
    const std::string path = dir_ + "Mine.ste";
    ASSERT_TRUE(WriteEnhancerPreset(path.c_str(), p));
    StereoEnhancerParams r;
    ASSERT_TRUE(ReadEnhancerPreset(path.c_str(), &r));
    EXPECT_EQ(r.freq1, p.freq1);
    EXPECT_EQ(r.freq2, p.freq2);
    EXPECT_EQ(r.quality, 4);
    EXPECT_EQ(r.mute, 1);
    EXPECT_EQ(r.mutechannel, 2);
    EXPECT_EQ(r.twochannel, 0);
    EXPECT_EQ(r.dirpan, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(r.stereo[k], p.stereo[k]);
        EXPECT_FLOAT_EQ(r.pan[k], p.pan[k]);
    }
    EXPECT_EQ(r.volume, 140.0f);
    EXPECT_EQ(r.scalex, 1);
    EXPECT_EQ(r.scaley, 2);
    EXPECT_EQ(r.flankensteil, StereoEnhancerParams{}.flankensteil) << "the steepness is written, not read";
    // A file of other keys reads the defaults; values out of range are clamped.
    const std::string odd = dir_ + "Odd.ste";
    apptest::WriteAll(odd, "[StereoEnhancer]\nFreq_1=5\nStereo2=900\nQuality=77\nPan1=nan\n");
    ASSERT_TRUE(ReadEnhancerPreset(odd.c_str(), &r));
    EXPECT_EQ(r.freq1, 100.0f);
    EXPECT_EQ(r.freq2, 10000.0f);
    EXPECT_EQ(r.stereo[1], 200.0f);
    EXPECT_EQ(r.quality, 4);
    EXPECT_EQ(r.pan[0], 100.0f);
    EXPECT_EQ(r.twochannel, 1);
    EXPECT_FALSE(ReadEnhancerPreset((dir_ + "missing.ste").c_str(), &r));
}

TEST_F(ProgramStereoEnhancerTest, SplitFaderLawRoundsToItsOwnPositions) {
    const struct {
        int32_t f, position;
    } rows[] = {{275, 0}, {400, 127}, {1000, 202}, {10000, 314}, {18000, 340}};
    for (const auto& row : rows) {
        EXPECT_EQ(EnhancerFaderPosition(row.f, 275, 18000), row.position) << row.f;
        const int32_t back = EnhancerFaderFrequency(row.position, 275, 18000);
        EXPECT_EQ(EnhancerFaderPosition(back, 275, 18000), row.position) << "position " << row.position;
    }
}

// Effects > "Stereo Enhancer..." (33323: the real-time enhancer, 235, applied offline): the same
// dialog on the effect's own parameters, not on the global enhancer; OK writes the range as the
// effect run directly with the width typed (single band, so width 0 leaves both channels
// equal), Cancel puts back the effect's values of the opening (the dispatcher keeps its effect
// between runs).
class ProgramRtEnhancerEditorTest : public ProgramStereoEnhancerTest {
protected:
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialogFollowingTheProject(33323, fn); }
};

TEST_F(ProgramRtEnhancerEditorTest, StereoEnhancerEditsTheEffectAndOkWritesWhatItComputes) {
    const float globalMid = StereoEnhancerParamsNow().stereo[1];
    std::string caption, first;
    bool multiband = true;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        multiband = dlgtest::Checked(dlg, kEnhMultibandId);
        first = dlgtest::ComboItems(dlg, kEnhPresetListId).at(0);
        dlgtest::TypeText(dlg, kEnhWidthMidEditId, "0");
        dlgtest::Png(dlg, "stereo_enhancer_effect.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Multiband Stereo Enhancer");
    EXPECT_FALSE(multiband) << "the effect's own default: single band";
    EXPECT_EQ(first, "Parameters from Mixer or from Object Editor ");
    EXPECT_EQ(StereoEnhancerParamsNow().stereo[1], globalMid) << "the global enhancer is left alone";

    auto make = []() -> CAudioEffect* {
        auto* fx = new CMultibandEnhancer();
        fx->SetParameterValue(13, 0.0f, false, false);
        fx->SetEnabled(true, false, false);
        return fx;
    };
    const std::vector<float> want = apptest::PullEffectOverRange(make, original_, kRangeStart, kRangeEnd, 2, 44100);
    ASSERT_EQ(want.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    const std::vector<float> after = Values();
    ASSERT_EQ(after.size(), original_.size());
    double loud = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        const bool inside = frame >= kRangeStart && frame < kRangeEnd;
        ASSERT_NEAR(after[i], inside ? want[i - 2 * kRangeStart] : original_[i], inside ? 1.0f : 0.0f) << "value " << i;
        if (inside && i % 2 == 0) {
            ASSERT_NEAR(after[i], after[i + 1], 1.0f) << "width 0: both channels alike at " << i;
            loud = std::max(loud, double(std::fabs(after[i])));
        }
    }
    EXPECT_GT(loud, 1000.0);
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(Values(), original_);

    std::string mid;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::TypeText(dlg, kEnhWidthMidEditId, "30");
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(Values(), original_) << "Cancel processes nothing";
    ASSERT_TRUE(Run([&](HWND dlg) {
        mid = dlgtest::Text(dlg, kEnhWidthMidEditId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(mid, "0.0") << "Cancel put back the value the effect had at opening";
}

}  // namespace
