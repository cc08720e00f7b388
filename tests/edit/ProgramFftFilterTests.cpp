// "FFT Filter / Analyzer..." in the running program on the stepped virtual device: a WAV of
// sox's white noise opened from the command line, the dialog analyses it, a stroke in the graph
// changes the filter, a preset from the list brings a brick-wall curve (1 below 4 kHz, 0 above),
// "Settings ..." opens beside it with OK and Settings disabled until it closes (its own OK waits
// while a preview plays), Play / Stop plays the range through the filter (the samples the offline
// filter writes, later by the bank's latency, and without a heap call in the fill; on one output
// the right channel or the mix), Preview plays a rendered piece, OK filters the
// range in one undo step (sox's sinc filters and stats on the written file: pass band as the
// input, above 5 kHz at least 40 dB down), Ctrl+Z gives the samples back, and the next opening
// brings back the settings and the curves.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../app/SteppedProgramFixture.h"
#include "../project/WavTestEnv.h"
#include "DSP/fftfilter/SpectralState.h"
#include "DSP/fftfilter/SpectrumView.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/GlobalInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "engine/devices/PlayUnit.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "support/AllocationCount.h"
#include "support/Shell.h"
#include "support/TestPaths.h"
#include "ui/spectral/FftFilterDialog.h"
#include "ui/spectral/SpectralRun.h"

namespace {

constexpr UINT kFftFilterCommand = 226;
constexpr int32_t kFrames = 3 * 44100;

std::vector<int16_t> Values(SampleInfo* si) {
    std::vector<int16_t> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(int16_t(ReadSampleFwd(vp)));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

// The "RMS lev dB" of the whole file after a sox effect.
double RmsDb(const std::string& file, const std::string& effect) {
    const std::string out = kortest::Out("sox '" + file + "' -n " + effect + " stats");
    const size_t at = out.find("RMS lev dB");
    if (at == std::string::npos) return 999;
    return std::strtod(out.c_str() + at + std::strlen("RMS lev dB"), nullptr);
}

class ProgramFftFilterTest : public apptest::SteppedProgramFixture {
protected:
    static constexpr int32_t kPreviewFrames = 8192;

    void SetUp() override {
        SteppedProgramFixture::SetUp();
        ini("Factors", "RealTimeBufferSize", std::to_string(kPreviewFrames).c_str());
        wav_ = dir_ + "noise.wav";
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + wav_ + "' synth 3 whitenoise vol 0.5"));
        // The program edits the opened file in place: the input is measured on a copy.
        input_ = dir_ + "input.wav";
        std::filesystem::copy_file(wav_, input_);
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Click(HWND dlg, int32_t id) {
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id;
        Pump();
    }
    // The brick-wall preset "brick" in the preset folder (all three sets alike).
    static void WriteBrickPreset() {
        const std::string settings = controls::PresetFilePath("brick", 3, "fff");
        const std::string curves = controls::PresetFilePath("brick", 3, "ffx");
        std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
        apptest::WriteAll(settings, "[Spektral-Filter-Parameter]\nResolution=2048\nEdit_Mode=2\nFilter_Precision=3\n"
                                    "Mode=1\nVol=0.000000\nVolold=1.000000\n");
        std::vector<float> f(3 * 1024);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < 1024; ++i) f[size_t(k * 1024 + i)] = i * 44100.0 / 2048 < 4000 ? 1.0f : 0.0f;
        apptest::WriteAll(curves, std::string(reinterpret_cast<const char*>(f.data()), f.size() * 4));
    }
    // The preview unit's output over `buffers` device buffers.
    static std::vector<int16_t> Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kPreviewFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    std::string input_;
};

TEST_F(ProgramFftFilterTest, AnalyseDrawListenAndFilterTheRange) {
    WriteBrickPreset();
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    const std::vector<int16_t> original = Values(si);
    ASSERT_EQ(size_t(2 * kFrames), original.size());
    GlobalSpectralState& g = SpectralState();

    std::vector<int16_t> heard;
    long long fillAllocations = -1;
    std::vector<int16_t> originalHeard;
    bool settingsModeless = false, reenabled = false, previewPlayed = false;
    bool settingsOkRefused = false, settingsOkClosed = false;
    // One output: the right channel alone, then the mix of both (the service's channel count).
    std::vector<int16_t> rightHeard, mixHeard;
    int32_t monoChannels[2] = {};
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Pump();
        // Analysed on opening: a flat white spectrum in the Static set.
        EXPECT_EQ(1, g.BuffersValid);
        EXPECT_GT(g.LevelMax, 1.0f);
        const float mid = g.Spectrum[0][500];
        EXPECT_GT(mid, g.LevelMax / 4) << "white noise";

        // A stroke across the graph at the level of -20 dB changes the filter under it.
        HWND graph = FftFilterGraphWindow();
        ASSERT_NE(graph, nullptr);
        // Where the graph's own view puts the gain of 0.1 and the bins 100 and 200.
        SpectrumView* view = FftFilterGraphView();
        ASSERT_NE(view, nullptr);
        UpdateSpectrumScale(*view);
        UpdateFilterGainScale(*view);
        const int32_t y = int32_t(GainToSpectrumY(*view, 0.1f));
        const int32_t x0 = view->layout.left + int32_t(SpectrumBinOffset(*view, 100));
        const int32_t x1 = view->layout.left + int32_t(SpectrumBinOffset(*view, 200));
        ASSERT_TRUE(ui::test::SendMouse(graph, ui::test::kLeftDown, x0, y, MK_LBUTTON));
        for (int32_t x = x0; x <= x1; x += 7) ASSERT_TRUE(ui::test::SendMouse(graph, ui::test::kMouseMove, x, y, MK_LBUTTON));
        ASSERT_TRUE(ui::test::SendMouse(graph, ui::test::kLeftUp, x1, y, 0));
        Pump();
        EXPECT_NEAR(0.1f, g.Filter[0][150], 0.02f);
        EXPECT_EQ(1.0f, g.Filter[0][50]) << "left of the stroke";
        EXPECT_EQ(1.0f, g.Filter[0][400]) << "right of the stroke";
        {
            ui::DC* dc = ui::GetDC(graph);
            RECT rc{};
            ui::GetClientRect(graph, &rc);
            ui::WritePng((std::string(kortest::ArtifactsDir()) + "/fft-filter-stroke.png").c_str(), dc, &rc);
            ui::ReleaseDC(graph, dc);
        }

        // The brick-wall preset from the list.
        HWND list = ui::GetDlgItem(dlg, kFfPresetListId);
        const int count = int(ui::SendMessage(list, CB_GETCOUNT, 0, 0));
        int index = -1;
        for (int i = 0; i < count; ++i) {
            char text[260] = {};
            ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (std::string(text) == "brick") index = i;
        }
        ASSERT_GT(index, 0);
        ASSERT_TRUE(ui::test::SelectItem(list, int(index)));
        Pump();
        EXPECT_EQ(1.0f, g.Filter[0][150]);
        EXPECT_EQ(0.0f, g.Filter[0][400]);

        // "Settings ..." beside the dialog; OK and Settings wait for it.
        Click(dlg, kFfSettingsId);
        HWND settings = FftFilterSettingsWindow();
        settingsModeless = settings && !ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK)) &&
                           !ui::IsWindowEnabled(ui::GetDlgItem(dlg, kFfSettingsId));
        if (settings) {
            Click(settings, kFsPrecHighId);
            // Edits clamp what is typed and show it.
            ui::test::TypeText(ui::GetDlgItem(settings, kFsThresholdId), "150");
            Pump();
            EXPECT_EQ(100, g.s.Threshold);
            char shown[16] = {};
            ui::GetWindowText(ui::GetDlgItem(settings, kFsThresholdId), shown, sizeof shown);
            EXPECT_STREQ("100", shown);
            // 4096 analyses the sets again at that size; 2048 back.
            const HWND resolution = ui::GetDlgItem(settings, kFsResolutionId);
            ASSERT_TRUE(ui::test::SelectItem(resolution, 4));
            Pump();
            EXPECT_EQ(4096, g.s.Resolution);
            EXPECT_EQ(4, g.ResolutionIndex);
            EXPECT_EQ(4096, g.AllocatedFftSize);
            EXPECT_GT(g.Spectrum[0][1000], g.LevelMax / 4) << "analysed at 4096";
            ASSERT_TRUE(ui::test::SelectItem(resolution, 3));
            Pump();
            EXPECT_EQ(2048, g.s.Resolution);
            // The hidden "Save Setup...": a name without an extension gets ".fff", the
            // companion ".ffx" holds the three filters.
            ui::test::OnNextModalDialog([](HWND files) {
                ui::test::TypeText(ui::GetDlgItem(files, controls::kFileNameId), "Mine");
                ui::test::ClickControl(ui::GetDlgItem(files, IDOK));
            });
            ui::SendMessage(settings, WM_COMMAND, MAKEWPARAM(kFsSaveSetupId, BN_CLICKED),
                            reinterpret_cast<LPARAM>(ui::GetDlgItem(settings, kFsSaveSetupId)));
            Pump();
            const std::string mine = controls::PresetFilePath("Mine", 3, "fff");
            EXPECT_TRUE(plat::FileExists(mine.c_str()));
            EXPECT_EQ(3 * 1024 * 4, plat::FileSize(controls::PresetFilePath("Mine", 3, "ffx").c_str()));
            // Its OK waits while Play / Stop plays; stopped, it closes and the stream starts anew.
            Click(dlg, kFfPlayId);
            EXPECT_EQ(1, PlaybackRunning);
            ui::SendMessage(settings, WM_COMMAND, IDOK, 0);
            Pump();
            settingsOkRefused = FftFilterSettingsWindow() == settings;
            Click(dlg, kFfPlayId);
            apptest::DrainPlayback(kPreviewFrames, true);
            g.RingPos = 5;
            ui::SendMessage(settings, WM_COMMAND, IDOK, 0);
            Pump();
            settingsOkClosed = !FftFilterSettingsWindow() && g.RealtimeMode == 0 && g.RingPos == 0;
        }
        reenabled = !FftFilterSettingsWindow() && ui::IsWindowEnabled(ui::GetDlgItem(dlg, IDOK));
        EXPECT_EQ(4, g.s.Filter_Precision);

        // Play / Stop: the looping range through the filter.
        plat::VirtualTakeOutput(0);
        Click(dlg, kFfPlayId);
        EXPECT_EQ(1, PlaybackRunning);
        heard = Step(6);
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int i = 0; i < 3; ++i) FillFftFilterPreview(&PlayUnits[0]);
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        fillAllocations = kortest::RenderAllocations();
        Click(dlg, kFfPlayId);
        apptest::DrainPlayback(kPreviewFrames, true);
        EXPECT_EQ(0, PlaybackRunning);

        for (int32_t mode : {0, 1}) {
            plat::VirtualTakeOutput(0);
            g.PreviewInputMode = mode, g.PreviewChannel = 1;
            ASSERT_EQ(1, ToggleSpectralPreview(pi, kFftFilterPreviewKind, 1));
            monoChannels[mode] = PlayUnits[0].pu_Channels;
            (mode == 0 ? rightHeard : mixHeard) = Step(6);
            ToggleSpectralPreview(pi, kFftFilterPreviewKind, 1);
            apptest::DrainPlayback(kPreviewFrames, true);
        }
        g.PreviewInputMode = 2, g.PreviewChannel = 0;

        // Preview: a rendered piece of the range plays.
        Click(dlg, kFfPreviewId);
        previewPlayed = PlaybackRunning == 1 && GetPreviewProject() != nullptr;
        apptest::DrainPlayback(kPreviewFrames, true);

        // "Play Original": the range as it is, unfiltered; a second click stops it.
        plat::VirtualTakeOutput(0);
        Click(dlg, kFfPlayOriginalId);
        EXPECT_EQ(1, PlaybackRunning);
        originalHeard = Step(3);
        Click(dlg, kFfPlayOriginalId);
        apptest::DrainPlayback(kPreviewFrames, true);
        EXPECT_EQ(0, PlaybackRunning);

        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kFftFilterCommand, 0), 0);
    Pump();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(settingsModeless);
    EXPECT_TRUE(settingsOkRefused) << "Settings' OK while a preview plays";
    EXPECT_TRUE(settingsOkClosed);
    EXPECT_TRUE(reenabled);
    EXPECT_TRUE(previewPlayed);
    EXPECT_EQ(0, fillAllocations) << "the preview fill";

    // OK filtered the range in one undo step; every sample written, the last one too.
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    const std::vector<int16_t> filtered = Values(si);
    ASSERT_EQ(original.size(), filtered.size());
    EXPECT_NE(original.back(), filtered.back());

    // "Play Original" played the samples as they were before OK.
    ASSERT_GT(originalHeard.size(), size_t(2 * 8192));
    int32_t originalWorst = 0;
    for (size_t i = 0; i < 2 * 8192; ++i) originalWorst = std::max(originalWorst, std::abs(originalHeard[i] - original[i]));
    EXPECT_LE(originalWorst, 1) << "Play Original";

    // The preview played what the offline filter wrote, the bank's latency (frames) later.
    const size_t latency = 2 * 1023;
    ASSERT_GT(heard.size(), 2 * (latency + 20000));
    int32_t worst = 0;
    for (size_t i = 0; i < 2 * 20000; ++i) worst = std::max(worst, std::abs(heard[2 * latency + i] - filtered[i]));
    EXPECT_LE(worst, 1) << "preview against the offline filter";
    // One output: the right channel, or the mix, through the filter (linear: the offline
    // result's right channel, or the mean of its two).
    EXPECT_EQ(1, monoChannels[0]);
    EXPECT_EQ(1, monoChannels[1]);
    ASSERT_GT(rightHeard.size(), latency + 20000);
    ASSERT_GT(mixHeard.size(), latency + 20000);
    int32_t rightWorst = 0, mixWorst = 0;
    for (size_t i = 0; i < 20000; ++i) {
        rightWorst = std::max(rightWorst, std::abs(rightHeard[latency + i] - filtered[2 * i + 1]));
        const double mean = (double(filtered[2 * i]) + filtered[2 * i + 1]) / 2;
        mixWorst = std::max(mixWorst, int32_t(std::lround(std::abs(mixHeard[latency + i] - mean))));
    }
    EXPECT_LE(rightWorst, 1) << "the right channel alone";
    EXPECT_LE(mixWorst, 2) << "the mix of both";

    // sox on the written file: the pass band as the input, above 5 kHz at least 40 dB down.
    const std::string out = dir_ + "filtered.wav";
    std::vector<double> asDouble(filtered.begin(), filtered.end());
    for (double& d : asDouble) d /= 32768.0;
    ASSERT_TRUE(wavtest::WriteWithSndfile(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, asDouble));
    EXPECT_NEAR(RmsDb(input_, "sinc -3500"), RmsDb(out, "sinc -3500"), 0.5);
    EXPECT_LT(RmsDb(out, "sinc 5000"), RmsDb(input_, "sinc 5000") - 40);

    // Ctrl+Z: every sample back.
    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL);
    Pump();
    EXPECT_TRUE(Values(si) == original);

    // The next opening: the settings and the curves of the last one. A real-time spectral tool
    // that held the record's buffers gives them up first.
    RealtimeSpectralToolMark = 1;
    bool restored = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Pump();
        restored = g.s.Filter_Precision == 4 && g.Filter[0][150] == 1.0f && g.Filter[0][400] == 0.0f &&
                   RealtimeSpectralToolMark == 0 && g.BuffersValid == 1;
        ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kFftFilterCommand, 0), 0);
    Pump();
    EXPECT_TRUE(restored);
    EXPECT_TRUE(Values(si) == original) << "Cancel changes nothing";
}

}  // namespace
