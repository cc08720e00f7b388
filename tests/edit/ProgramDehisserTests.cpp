// "Dehissing..." in the running program on the stepped virtual device: a sox-made 1 kHz tone
// for a second, over a hiss of about one 16-bit step. The dialog lists a ".deh" preset of the preset folder
// and takes its values when chosen; Play / Stop plays the marked range through the dehisser
// (the samples OK writes, the bank's latency later, and no heap call in the fill); Links plays
// the left channel alone on one output; OK dehisses the range in one undo step (equal to the
// engine run directly; outside the range nothing changes; sox's stats: the hiss after the tone
// at least 10 dB down, the tone within 0.5 dB); Ctrl+Z gives every sample back.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../app/DialogInput.h"
#include "../app/SteppedProgramFixture.h"
#include "../project/WavTestEnv.h"
#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "controls/ColorScheme.h"
#include "controls/Presets.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "engine/devices/PlayUnit.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "project/SpecialProjects.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Png.h"
#include "support/AllocationCount.h"
#include "support/Shell.h"
#include "ui/spectral/DehisserDialog.h"
#include "ui/spectral/DehisserGraph.h"
#include "ui/spectral/DehisserRun.h"

namespace {

constexpr UINT kDehissingCommand = 33322;
constexpr int32_t kFrames = 3 * 44100;
constexpr int32_t kRangeEnd = 2 * 44100;
constexpr int32_t kPreviewFrames = 8192;

std::vector<int16_t> Values(SampleInfo* si) {
    std::vector<int16_t> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    for (int64_t i = 0; vp && i < si->si_Size; ++i) out.push_back(int16_t(ReadSampleFwd(vp)));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

double StatDb(const std::string& file, const std::string& effect) {
    const std::string out = kortest::Out("sox '" + file + "' -n " + effect + " stats 2>&1");
    const size_t at = out.find("RMS lev dB");
    if (at == std::string::npos) return 999;
    return std::strtod(out.c_str() + at + std::strlen("RMS lev dB"), nullptr);
}

class ProgramDehisserTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        ini("Factors", "RealTimeBufferSize", std::to_string(kPreviewFrames).c_str());
        // One second of tone, then hiss alone: the hiss is measured where the tone is not.
        const std::string tone = dir_ + "tone_only.wav", hiss = dir_ + "hiss_only.wav";
        wav_ = dir_ + "hissy.wav";
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 vol 0.25 pad 0 2"));
        ASSERT_TRUE(kortest::Sh("sox -R -n -r 44100 -c 2 -e float -b 32 '" + hiss + "' synth 3 whitenoise vol 0.00006"));
        ASSERT_TRUE(kortest::Sh("sox -R -D -m -v 1 '" + tone + "' -v 1 '" + hiss + "' -b 16 -e signed '" + wav_ + "'"));
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    static void Click(HWND dlg, int32_t id) {
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id;
        Pump();
    }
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
};

// The dehisser run directly over the range's samples with the record's parameters.
std::vector<int16_t> DirectRun(const std::vector<int16_t>& src, int32_t frames) {
    const DehisserState& d = DehissState();
    WolaGeometry geo;
    EXPECT_TRUE(WolaGeometryFor(d.FftSize, d.Overlap, &geo));
    WolaFilterBank bank;
    EXPECT_EQ(1, bank.Start(geo, 2));
    DehisserRule rule;
    EXPECT_EQ(1, rule.Prepare(geo.n));
    DehissFrameParams p;
    p.absorption = d.Absorption, p.reduction = d.Reduction;
    rule.SetParams(p);
    const int32_t latency = bank.Latency();
    std::vector<float> in(size_t(frames + latency) * 2, 0.0f), out(in.size());
    // After the range the track's samples follow (the run reads past its end).
    for (size_t i = 0; i < in.size() && i < src.size(); ++i) in[i] = src[i];
    bank.Process(in.data(), out.data(), frames + latency, rule);
    std::vector<int16_t> r(size_t(frames) * 2);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = int16_t(std::clamp(std::lrint(out[i + size_t(latency) * 2]), -32768L, 32767L));
    return r;
}

TEST_F(ProgramDehisserTest, PresetListenAndDehissTheRange) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = FirstTrack(pi);
    const std::vector<int16_t> original = Values(si);
    ASSERT_EQ(size_t(2 * kFrames), original.size());
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = kRangeEnd;
    // A preset of the folder: the strongest setting.
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    ASSERT_TRUE(plat::CreateFolders(folder));
    const std::string preset = controls::PresetFilePath("Strong Hiss", 3, "deh");
    ASSERT_FALSE(preset.empty());
    plat::IniWriteString(preset.c_str(), "Dehisser", "Resolution", "2048");
    plat::IniWriteString(preset.c_str(), "Dehisser", "Filter_Precision", "8");
    plat::IniWriteString(preset.c_str(), "Dehisser", "Absorption", "100");
    plat::IniWriteString(preset.c_str(), "Dehisser", "Mix", "30");

    std::vector<int16_t> heard, left;
    long long fillAllocations = -1;
    bool seen = false, previewPlayed = false;
    int32_t latency = 0;
    // Whatever fails inside, the dialog ends.
    auto inside = [&](HWND dlg) {
        seen = true;
        Pump();
        // The first opening's values, then the preset from the list.
        EXPECT_EQ("10", dlgtest::Text(dlg, kDhAbsorptionEditId));
        EXPECT_EQ("15", dlgtest::Text(dlg, kDhReductionEditId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kDhResNormalId));
        HWND list = ui::GetDlgItem(dlg, kDhPresetListId);
        // "Unsaved Parameters" first, then the preset.
        ASSERT_EQ(2, int(ui::SendMessage(list, CB_GETCOUNT, 0, 0)));
        ASSERT_TRUE(ui::test::SelectItem(list, 1));
        Pump();
        EXPECT_EQ(100.0f, DehissState().Absorption);
        EXPECT_EQ(30.0f, DehissState().Reduction);
        EXPECT_EQ("100", dlgtest::Text(dlg, kDhAbsorptionEditId));
        EXPECT_EQ("30", dlgtest::Text(dlg, kDhReductionEditId));
        EXPECT_EQ(BST_CHECKED, ui::IsDlgButtonChecked(dlg, kDhOverlapLowId));

        // The graph: the threshold line in blue at its level, kept as a PNG.
        HWND graph = ui::GetDlgItem(dlg, kDhGraphId);
        ASSERT_NE(graph, nullptr);
        RedrawGlobalDehisserGraph(graph, DialogColor);
        {
            GlobalSpectralState& g = SpectralState();
            ui::DC* dc = ui::GetDC(graph);
            RECT rc{};
            ui::GetClientRect(graph, &rc);
            ui::WritePng((std::string(kortest::ArtifactsDir()) + "/dehisser-graph.png").c_str(), dc, &rc);
            const int32_t bin = 300;
            const int32_t x = int32_t(std::lround(GlobalBinToGraphX(g, float(bin))));
            const int32_t y = int32_t(std::lround(GlobalLevelToGraphY(g, DehissState().ThresholdLine[bin])));
            EXPECT_EQ(kDehissThresholdColour, ui::GetPixel(dc, x, y)) << x << "," << y;
            ui::ReleaseDC(graph, dc);
        }

        // Play / Stop: the looping range through the dehisser.
        plat::VirtualTakeOutput(0);
        Click(dlg, kDhPlayId);
        EXPECT_EQ(1, PlaybackRunning);
        heard = Step(8);
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int i = 0; i < 3; ++i) FillDehisserPreview(&PlayUnits[0]);
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        fillAllocations = kortest::RenderAllocations();
        Click(dlg, kDhPlayId);
        apptest::DrainPlayback(kPreviewFrames, true);
        EXPECT_EQ(0, PlaybackRunning);

        // Links: the left channel alone, on one output.
        plat::VirtualTakeOutput(0);
        Click(dlg, kDhLeftId);
        EXPECT_EQ(1, PlayUnits[0].pu_Channels);
        left = Step(4);
        Click(dlg, kDhLeftId);
        apptest::DrainPlayback(kPreviewFrames, true);

        // Preview: a rendered piece of the range plays.
        Click(dlg, kDhPreviewId);
        previewPlayed = PlaybackRunning == 1 && GetPreviewProject() != nullptr;
        apptest::DrainPlayback(kPreviewFrames, true);

        WolaGeometry geo;
        WolaGeometryFor(DehissState().FftSize, DehissState().Overlap, &geo);
        latency = 2 * geo.half;
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        inside(dlg);
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kDehissingCommand, 0), 0);
    Pump();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(previewPlayed);
    EXPECT_EQ(0, fillAllocations) << "the preview fill";

    // One undo step; the range as the engine run directly, the rest untouched.
    EXPECT_EQ(1, pi->pi_WaveUndoCount);
    const std::vector<int16_t> dehissed = Values(si);
    ASSERT_EQ(original.size(), dehissed.size());
    const std::vector<int16_t> direct = DirectRun(original, kRangeEnd);
    int32_t worst = 0;
    for (size_t i = 0; i < direct.size(); ++i) worst = std::max(worst, std::abs(direct[i] - dehissed[i]));
    EXPECT_LE(worst, 1) << "against the engine run directly";
    EXPECT_TRUE(std::equal(original.begin() + 2 * kRangeEnd, original.end(), dehissed.begin() + 2 * kRangeEnd))
        << "outside the range";

    // The preview played what OK wrote, the bank's latency later.
    ASSERT_GT(heard.size(), size_t(2 * (latency + 20000)));
    worst = 0;
    for (size_t i = 0; i < 2 * 20000; ++i) worst = std::max(worst, std::abs(heard[size_t(2 * latency) + i] - dehissed[i]));
    EXPECT_LE(worst, 1) << "preview against the range step";
    // Links: the left channel, dehissed alone, on one output.
    ASSERT_GT(left.size(), size_t(latency + 20000));
    worst = 0;
    for (size_t i = 0; i < 20000; ++i) worst = std::max(worst, std::abs(left[size_t(latency) + i] - dehissed[2 * i]));
    EXPECT_LE(worst, 1) << "Links against the range's left channel";

    // sox on the range: the hiss (after the tone) at least 10 dB down, the tone within 0.5 dB.
    const std::string before = dir_ + "before.wav", after = dir_ + "after.wav";
    auto write = [&](const std::string& path, const std::vector<int16_t>& v) {
        std::vector<double> d(v.begin(), v.begin() + 2 * kRangeEnd);
        for (double& x : d) x /= 32768.0;
        return wavtest::WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, d);
    };
    ASSERT_TRUE(write(before, original));
    ASSERT_TRUE(write(after, dehissed));
    const double hissBefore = StatDb(before, "trim 1.2 0.7"), hissAfter = StatDb(after, "trim 1.2 0.7");
    EXPECT_LT(hissAfter, hissBefore - 10) << hissBefore << " -> " << hissAfter;
    EXPECT_NEAR(StatDb(before, "trim 0.2 0.6 sinc 900-1100"), StatDb(after, "trim 0.2 0.6 sinc 900-1100"), 0.5);

    // Ctrl+Z: every sample back.
    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL);
    Pump();
    EXPECT_TRUE(Values(si) == original);
}

TEST(DehisserGraph, LabelsOfTheAxes) {
    const std::pair<double, const char*> hz[] = {{0, "0"}, {500, "0.50"}, {21.5, "0.02"}, {1500, "1.5"}, {12000, "12.0"}};
    for (const auto& [f, text] : hz) EXPECT_EQ(text, DehisserFrequencyLabel(f)) << f;
    const std::pair<double, const char*> db[] = {{0, "0.0"}, {-9.5, "-9.5"}, {-10, "-10"}, {-37.8, "-37"}, {6, "6.0"}};
    for (const auto& [v, text] : db) EXPECT_EQ(text, DehisserLevelLabel(v)) << v;
}

}  // namespace
